// The world boundaries the build makes: every country of the source, China's
// divisions under it with Chinese names, rings as the source has them; and
// the readers of the name lists they come from.

#include "IsoNames.h"

#include "app/panels/AdminPolyAdo.h"

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <set>

namespace {

struct DatasetClose {
    void operator()(GDALDatasetH ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<void, DatasetClose>;
struct FeatureDestroy {
    void operator()(OGRFeatureH f) const { OGR_F_Destroy(f); }
};
using FeaturePtr = std::unique_ptr<void, FeatureDestroy>;

// Registering the drivers again is harmless, so each test can call this on its own. The result is
// null when the file cannot be opened, which the callers assert on.
DatasetPtr OpenSource()
{
    GDALAllRegister();
    return DatasetPtr(GDALOpenEx(WORLD_MAP_GPKG, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
}

// The rings of a geometry in the order a shapefile keeps them: polygon by
// polygon, outer ring first.
ADMIN_RINGS SourceRings(OGRGeometryH g)
{
    ADMIN_RINGS out;
    // A polygon's children are its rings. The coordinates are narrowed to float here so that they
    // can be compared for exact equality with the library's points.
    const auto addPolygon = [&](OGRGeometryH polygon) {
        for (int r = 0; r < OGR_G_GetGeometryCount(polygon); ++r) {
            OGRGeometryH ring = OGR_G_GetGeometryRef(polygon, r);
            std::vector<Gdiplus::PointF> points;
            for (int i = 0; i < OGR_G_GetPointCount(ring); ++i)
                points.emplace_back(float(OGR_G_GetX(ring, i)), float(OGR_G_GetY(ring, i)));
            out.push_back(points);
        }
    };
    // wkbFlatten drops the Z and M variants of the type, so a multipolygon with heights takes this
    // branch as well.
    if (wkbFlatten(OGR_G_GetGeometryType(g)) == wkbMultiPolygon)
        for (int p = 0; p < OGR_G_GetGeometryCount(g); ++p)
            addPolygon(OGR_G_GetGeometryRef(g, p));
    else
        addPolygon(g);
    return out;
}

// Equal point for point, in either direction (a shapefile turns rings to
// its own orientation).
bool SameRing(const std::vector<Gdiplus::PointF>& a, const std::vector<Gdiplus::PointF>& b)
{
    if (a.size() != b.size())
        return false;
    // Both directions are checked in one pass: with 4 points a[0] is held against b[0] and b[3].
    // No other starting point is tried, which is enough because a closed ring repeats its first
    // point at its end, so reversing it keeps the start.
    bool forward = true, backward = true;
    for (size_t i = 0; i < a.size(); ++i) {
        forward = forward && a[i].X == b[i].X && a[i].Y == b[i].Y;
        const auto& r = b[b.size() - 1 - i];
        backward = backward && a[i].X == r.X && a[i].Y == r.Y;
    }
    return forward || backward;
}

struct RECORD {
    std::string name;
    int id;
};
// Leaves ado standing at the end of this query, so a caller has to select again before reading
// another record.
std::vector<RECORD> Children(CAdminPolyAdo& ado, int parent)
{
    std::vector<RECORD> out;
    for (ado.Select("SELECT name,id FROM ap WHERE parent=%d ORDER BY name ", parent); !ado.IsEOF(); ado.MoveNext())
        out.push_back({ado.GetString("name").str(), int(ado.GetLong("id"))});
    return out;
}

// The rings must agree in number and order, not just in shape. A failed ASSERT leaves this helper
// alone, and the calling test goes on.
void ExpectRingsOf(CAdminPolyAdo& ado, int id, OGRGeometryH source, const char* what)
{
    ASSERT_TRUE(ado.Select("SELECT * FROM ap WHERE id=%d", id)) << what;
    ADMIN_RINGS rings;
    ASSERT_TRUE(ado.GetPolygon(rings)) << what;
    const ADMIN_RINGS expected = SourceRings(source);
    ASSERT_EQ(rings.size(), expected.size()) << what;
    for (size_t k = 0; k < rings.size(); ++k)
        EXPECT_TRUE(SameRing(rings[k], expected[k])) << what << " ring " << k;
}

} // namespace

TEST(WorldBoundaries, EveryCountryOfTheSource)
{
    DatasetPtr source = OpenSource();
    ASSERT_TRUE(source);
    const GIntBig countries = OGR_L_GetFeatureCount(GDALDatasetGetLayerByName(source.get(), "countries"), TRUE);
    const GIntBig divisions = OGR_L_GetFeatureCount(GDALDatasetGetLayerByName(source.get(), "states_provinces"), TRUE);
    ASSERT_GT(countries, 200);
    // The source has two levels, so the four deeper databases must exist and be empty.
    const struct {
        int level;
        GIntBig count;
    } rows[] = {{0, countries}, {1, divisions}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    for (const auto& row : rows) {
        CAdminPolyAdo ado;
        ASSERT_EQ(ado.OpenLevelDatabase(row.level, WORLD_BOUNDARY_PROGRAM), 1) << row.level;
        // The query may report failure for a level expected to be empty. The count read afterwards
        // must then still be 0.
        ASSERT_TRUE(ado.Select("SELECT count(*) AS n FROM ap") || row.count == 0) << row.level;
        EXPECT_EQ(ado.GetLong("n"), row.count) << row.level;
    }
}

TEST(WorldBoundaries, ChinaWithItsDivisionsInChinese)
{
    CAdminPolyAdo countries, divisions;
    ASSERT_EQ(countries.OpenLevelDatabase(0, WORLD_BOUNDARY_PROGRAM), 1);
    ASSERT_EQ(divisions.OpenLevelDatabase(1, WORLD_BOUNDARY_PROGRAM), 1);
    // 0 serves as "not found", as it is the parent number under which the countries themselves are
    // listed.
    int china = 0;
    for (const RECORD& r : Children(countries, 0))
        if (r.name == "中国")
            china = r.id;
    ASSERT_NE(china, 0);
    std::set<std::string> names;
    int chinese = 0;
    for (const RECORD& r : Children(divisions, china)) {
        names.insert(r.name);
        // In UTF-8 a first byte of 0x80 or more begins a character outside ASCII, so this counts
        // names that do not start with a Latin letter. An empty name reads as the terminating 0
        // and is not counted.
        chinese += static_cast<unsigned char>(r.name[0]) >= 0x80;
    }
    EXPECT_GE(names.size(), 30u);
    EXPECT_TRUE(names.count("北京市"));
    EXPECT_TRUE(names.count("广东省"));
    EXPECT_GE(chinese, 30);
}

TEST(WorldBoundaries, RingsAreTheSourceGeometryInSinglePrecision)
{
    DatasetPtr source = OpenSource();
    ASSERT_TRUE(source);
    CAdminPolyAdo countries, divisions;
    ASSERT_EQ(countries.OpenLevelDatabase(0, WORLD_BOUNDARY_PROGRAM), 1);
    ASSERT_EQ(divisions.OpenLevelDatabase(1, WORLD_BOUNDARY_PROGRAM), 1);
    ASSERT_TRUE(countries.SelectParams("SELECT id FROM ap WHERE name=?", {"中国"}));
    const int china = int(countries.GetLong("id"));
    // The parent is an id from the level-0 database, which is how records in two separate files
    // are tied together.
    ASSERT_TRUE(divisions.SelectParams("SELECT id FROM ap WHERE name=? AND parent=?", {"北京市", china}));
    const int beijing = int(divisions.GetLong("id"));

    OGRLayerH layer = GDALDatasetGetLayerByName(source.get(), "countries");
    // The filter must be set before the first feature is fetched. The features declared below are
    // destroyed before the dataset they come from, since locals go in reverse order.
    OGR_L_SetAttributeFilter(layer, "iso_a2 = 'CN'");
    FeaturePtr cn(OGR_L_GetNextFeature(layer));
    ASSERT_TRUE(cn);
    ExpectRingsOf(countries, china, OGR_F_GetGeometryRef(cn.get()), "China");

    layer = GDALDatasetGetLayerByName(source.get(), "states_provinces");
    OGR_L_SetAttributeFilter(layer, "iso_a2 = 'CN' AND name = 'Beijing'");
    FeaturePtr bj(OGR_L_GetNextFeature(layer));
    ASSERT_TRUE(bj);
    ExpectRingsOf(divisions, beijing, OGR_F_GetGeometryRef(bj.get()), "Beijing");
}

TEST(IsoNames, CountriesAndDivisionsByName)
{
    CIsoNames iso;
    ASSERT_TRUE(iso.Load(ISO_CODES_JSON, ISO_CODES_LOCALE));
    const struct {
        const char* code;
        std::vector<std::string> names; // empty: the country itself
        const char* expected;
    } rows[] = {
        {"CN", {}, "中国"},
        {"TW", {}, "台湾"},              // its common name's translation
        {"CI", {}, "科特迪瓦"},
        {"QQ", {}, ""},                  // no such country
        {"CN", {"Beijing", "Beijing Shi"}, "北京市"},
        {"CN", {"Xizang", "Tibet Autonomous Region"}, "西藏自治区"}, // the ISO name extends it
        {"CN", {"Nowhere"}, ""},
        {"CN", {""}, ""},
        {"QQ", {"Beijing"}, ""},
    };
    // An empty name list picks the country lookup and any other list the division lookup, so {""}
    // still tests a division with an empty name.
    for (const auto& row : rows) {
        const std::string got = row.names.empty() ? iso.CountryName(row.code) : iso.DivisionName(row.code, row.names);
        EXPECT_EQ(got, row.expected) << row.code << " " << (row.names.empty() ? "" : row.names[0]);
    }
}

namespace {

// A catalogue of the pairs in that byte order; cut: the last entry's text
// offset points past the end.
std::string Catalogue(const std::vector<std::pair<std::string, std::string>>& pairs, bool big, bool cut = false)
{
    std::string out;
    // Appends four bytes. The value 0x950412de goes out as 95 04 12 de in the big order and as de
    // 12 04 95 in the little one.
    const auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char(big ? v >> (24 - 8 * i) : v >> (8 * i));
    };
    const uint32_t n = uint32_t(pairs.size());
    // The header is seven words, 28 bytes, and each table entry two words. With 2 pairs the tables
    // start at 28 and 44 and the strings at 60.
    const uint32_t originals = 28, translations = originals + 8 * n;
    uint32_t text = translations + 8 * n;
    word(0x950412deu), word(0), word(n), word(originals), word(translations), word(0), word(0);
    std::string strings;
    // Holds the offsets of the n ids first and of the n translations after them, hence at[n + i]
    // below. The terminating zero is stored with each string but not counted in its length.
    std::vector<uint32_t> at;
    for (const auto& [id, _] : pairs)
        at.push_back(text + uint32_t(strings.size())), strings += id + '\0';
    for (const auto& [_, tr] : pairs)
        at.push_back(text + uint32_t(strings.size())), strings += tr + '\0';
    for (uint32_t i = 0; i < n; ++i)
        word(uint32_t(pairs[i].first.size())), word(at[i]);
    for (uint32_t i = 0; i < n; ++i)
        word(uint32_t(pairs[i].second.size())), word(cut && i + 1 == n ? 0x7fffffffu : at[n + i]);
    return out + strings;
}

} // namespace

TEST(IsoNames, CatalogueInBothByteOrders)
{
    // The ids are in ascending order, as the catalogue format wants its table of originals.
    const std::vector<std::pair<std::string, std::string>> pairs = {{"China", "中国"}, {"Hebei Sheng", "河北省"}};
    const std::map<std::string, std::string> expected(pairs.begin(), pairs.end());
    EXPECT_EQ(CIsoNames::ReadCatalogue(Catalogue(pairs, false)), expected);
    EXPECT_EQ(CIsoNames::ReadCatalogue(Catalogue(pairs, true)), expected);
    // An entry pointing past the end is left out, the ones before it kept.
    EXPECT_EQ(CIsoNames::ReadCatalogue(Catalogue(pairs, false, true)),
              (std::map<std::string, std::string>{{"China", "中国"}}));
    EXPECT_TRUE(CIsoNames::ReadCatalogue("not a catalogue at all").empty());
    // 30 bytes hold the whole 28-byte header but just two bytes of the first table, so the header
    // is recognised and no entry fits.
    EXPECT_TRUE(CIsoNames::ReadCatalogue(Catalogue(pairs, false).substr(0, 30)).empty());
}

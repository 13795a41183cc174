// The offline place names as the build writes them: checked against their
// sources, found by the address box with no network and no host set, and
// imported into the place-name page.

// glib names a member "signals", which Qt defines: glib first.
#include <geonames.h>

#include "sidepane/tests/AddressTestSupport.h"

#include "basekit/JTabCtrlBar.h"
#include "sidepane/CmbAddress.h"
#include "sidepane/TCLocAddr.h"

#include <gdal.h>
#include <ogr_api.h>
#include <sqlite3.h>

#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace address_test;

namespace {

// The output folder of offline-places, with 110_adr.kw and adn_kml in it.
const std::filesystem::path kData = OFFLINE_DATA_FOLDER;

// Runs a query on the built database, opened read-only, and gives each row as one string with "|"
// between its columns. A query that can't be prepared is reported as a test failure and gives an
// empty list.
std::vector<std::string> Column(const std::string& sql)
{
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2((kData / "110_adr.kw").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sqlite3_errmsg(db);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            row += (c ? "|" : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
        out.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// West, south, east, north of a division of Natural Earth.
OGREnvelope RegionBox(const char* name)
{
    GDALAllRegister();
    // The box stays all zero when no division has the name; the caller notices by checking that
    // MaxX is greater than MinX.
    OGREnvelope box{};
    GDALDatasetH ds = GDALOpenEx(WORLD_MAP_FILE, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, "states_provinces");
    OGR_L_SetAttributeFilter(layer, (std::string("name = '") + name + "'").c_str());
    if (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        OGR_G_GetEnvelope(OGR_F_GetGeometryRef(f), &box);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return box;
}

class Offline : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh program folder, seeded with what the install ships.
        std::filesystem::create_directories(world.Program() / "data");
        // The database has to be in place before box.OnCreate(), so that the box starts with the
        // shipped names at hand.
        std::filesystem::copy_file(kData / "110_adr.kw", world.Program() / "data" / "110_adr.kw");
        box.OnCreate();
        // The box starts on source 8, not on 110, so offline names turn up in a search although
        // their source was not chosen.
        ASSERT_EQ(box.GetSource(), 8);
    }
    std::vector<std::string> Search(const char* text)
    {
        box.lineEdit()->setText(QString::fromUtf8(text));
        // The list is read straight after this call. That works because no query is left running,
        // which the next line checks.
        box.OnGetAddress(1);
        EXPECT_FALSE(box.IsQuerying()) << "no host: no query";
        std::vector<std::string> out;
        for (int i = 0; i < box.count(); ++i)
            out.push_back(box.itemText(i).toStdString());
        return out;
    }
    // Members are built in this order and destroyed in reverse, so the world outlives the view and
    // the box.
    CAddressWorld world; // every host empty
    CMapView view;
    CCmbAddress box;
};

} // namespace

TEST(OfflineData, CountsAndAPositionAgreeWithTheSources)
{
    // Every country of Natural Earth with a name, once by its English name.
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(WORLD_MAP_FILE, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    std::set<std::string> names;
    OGRLayerH countries = GDALDatasetGetLayerByName(ds, "countries");
    while (OGRFeatureH f = OGR_L_GetNextFeature(countries)) {
        const std::string name = OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "NAME"));
        if (!name.empty())
            names.insert(name);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    std::set<std::string> stored;
    for (const std::string& n : Column("SELECT name FROM addr5"))
        stored.insert(n);
    // Checked in one direction only: the table also holds the Chinese names, so it has more
    // entries than the source has countries.
    for (const std::string& n : names)
        EXPECT_TRUE(stored.count(n)) << n;
    EXPECT_TRUE(stored.count("中国"));
    EXPECT_TRUE(stored.count("法国"));

    // The provinces, autonomous regions and municipalities of mainland China
    // that the catalogues name in Chinese (31 exist; Inner Mongolia's names
    // differ between Natural Earth and ISO).
    const std::vector<std::string> provinces =
        Column("SELECT a.name FROM addr6 a JOIN addr5 c ON c.id = a.parent_id WHERE c.name = '中国'");
    // The query takes the children of the record named 中国, so it counts divisions stored in
    // Chinese. One without a translation hangs under the English record alone and is not among
    // them.
    EXPECT_GE(provinces.size(), 30u);
    EXPECT_LE(provinces.size(), 31u);
    for (const char* p : {"广东省", "北京市", "新疆维吾尔自治区", "陕西省", "西藏自治区"})
        EXPECT_NE(std::find(provinces.begin(), provinces.end(), p), provinces.end()) << p;

    // Guangzhou where libgeonames puts it, under Guangdong.
    const std::vector<std::string> guangzhou = Column(
        "SELECT c.lng, c.lat, p.name FROM addr10 c JOIN addr6 p ON p.id = c.parent_id WHERE c.name = 'Guangzhou'");
    // One row is expected, since the city's Chinese record has a different name and a different
    // parent.
    ASSERT_EQ(guangzhou.size(), 1u);
    double lng = 0, lat = 0;
    for (int i = 0; i < geonames_get_n_cities(); ++i) {
        GeonamesCity* city = geonames_get_city(i);
        if (std::string(geonames_city_get_name(city)) == "Guangzhou") {
            lng = geonames_city_get_longitude(city);
            lat = geonames_city_get_latitude(city);
        }
        geonames_city_free(city);
    }
    char expected[64];
    // Builds the same text as Column does, so that the two compare as strings. %.12g drops
    // trailing zeros: 113.25 stays 113.25 and doesn't become 113.250000.
    std::snprintf(expected, sizeof expected, "%.12g|%.12g|Guangdong", lng, lat);
    EXPECT_EQ(guangzhou[0], expected);
}

TEST_F(Offline, TheBoxFindsProvincesAndCitiesWithoutANetwork)
{
    const std::vector<std::string> listed = Search("广东");
    auto it = std::find(listed.begin(), listed.end(), "中国广东省");
    ASSERT_NE(it, listed.end());
    // OnSelchange takes the index in the list and moves the view to the place. The stored position
    // is a point inside the province's shape, so the centre has to lie within the shape's box.
    box.OnSelchange(int(it - listed.begin()));
    const OGREnvelope guangdong = RegionBox("Guangdong");
    ASSERT_GT(guangdong.MaxX, guangdong.MinX);
    EXPECT_GT(view.m_vCenter.x, guangdong.MinX);
    EXPECT_LT(view.m_vCenter.x, guangdong.MaxX);
    EXPECT_GT(view.m_vCenter.y, guangdong.MinY);
    EXPECT_LT(view.m_vCenter.y, guangdong.MaxY);

    const std::vector<std::string> city = Search("Guangzhou");
    // The entry joins the names from the country down without a separator. All three are English
    // because each record hangs under a parent of its own language.
    EXPECT_NE(std::find(city.begin(), city.end(), "ChinaGuangdongGuangzhou"), city.end());
}

TEST_F(Offline, TheShippedPlaceNameFilesImport)
{
    CJTabCtrlBar bar;
    // The global points at a local object, so it is reset at the end of the test. The checks in
    // between are EXPECT, which carry on after a failure; an ASSERT would return before the reset.
    theLeftBar = &bar;
    auto* panel = new CTCLocAddr();
    panel->m_strDataFolder = (world.Program() / "data").string().append("/").c_str();
    panel->OnCreate();
    bar.AddView(CTCLocAddr::CAPTION, panel);
    panel->Import((kData / "adn_kml").string().c_str());
    // There is one file for each province with a Chinese name, hence the same lower bound as in
    // the count of the database.
    EXPECT_GE(panel->GetCount(), 30) << "a top item a province";

    box.OnCommand(CCmbAddress::ID_ADDR_NAME);
    // The place-name files use a city's English name where the catalogue has no Chinese one, and
    // that is how Dongguan is found here. The entry is the bare name, without the country and
    // province in front.
    EXPECT_EQ(Search("Dongguan"), std::vector<std::string>{"Dongguan"});
    box.OnSelchange(0);
    EXPECT_NEAR(view.m_vCenter.x, 113.74, 0.1);
    theLeftBar = nullptr;
}

/*
 * Checks how the map schemes turn longitude, latitude and level into pixels and back, how they
 * normalize a view, and how the Baidu scheme reads its latitude tables. Some tests call the static
 * converters of one class directly; others go through GetPixelFromCoord, GetCoordFromPixel and
 * GetCroodinateByPosition, which choose a class from a COORD_MAP value. Baidu latitudes also
 * depend on the global theCoordMgr, whose table loads are answered by a ScopedTableHook. A test
 * that needs tables therefore sets up the hook first, then the manager, and sets theCoordMgr back
 * to null at the end.
 */
#include "TableHook.h"

#include "geodex/CoordMgr.h"
#include "geodex/Coordinate.h"
#include "geodex/Coordinate_arcgis.h"
#include "geodex/Coordinate_baidu.h"
#include "geodex/Coordinate_edushi.h"
#include "geodex/Coordinate_geflat.h"
#include "geodex/Coordinate_mapfan.h"
#include "geodex/Coordinate_sogou.h"
#include "geodex/Coordinate_tianditu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// A coordinate manager for the test's life, reading through the given hook.
class SchemeTest : public ::testing::Test {
protected:
    // m_hook is constructed with the fixture, before SetUp runs, so it is in place before the
    // manager can load a table.
    void SetUp() override { theCoordMgr = new CCoordMgr; }
    void TearDown() override
    {
        // Runs while m_hook still exists, because fixture members are destroyed after TearDown.
        delete theCoordMgr;
        // The tests outside this fixture share the global, so it must not keep pointing at the
        // deleted manager.
        theCoordMgr = nullptr;
    }
    ScopedTableHook m_hook;
};

using Converter = double (*)(double, int);

// One row for the tests that loop over schemes. The converters are plain function pointers, so
// they must be static functions; value is the number the free functions take, and the loops also
// use it to pick out Baidu (4) and Edushi (11).
struct Scheme {
    const char* name;
    COORD_MAP value;
    Converter lonToPx, latToPx, pxToLon, pxToLat;
};

// The order of the four addresses must follow the fields of Scheme. They all have the same type,
// so a swapped pair would still compile.
template <class C>
Scheme Make(const char* name, COORD_MAP value)
{
    return {name, value, &C::LongitudeToPixel, &C::LatitudeToPixel, &C::PixelToLongitude, &C::PixelToLatitude};
}

// Values such as 0, 7 and 12 have no row: GetPixelFromCoord treats them as Web Mercator, while
// GetCroodinateByPosition takes 0 as no scheme at all.
const Scheme SCHEMES[] = {
    Make<CCoordinate>("web mercator", 1),      Make<CCoordinate_arcgis>("arcgis", 2),
    Make<CCoordinate_geflat>("geflat", 3),     Make<CCoordinate_baidu>("baidu", 4),
    Make<CCoordinate_tianditu>("tianditu", 5), Make<CCoordinate_mapfan>("mapfan", 6),
    Make<CCoordinate_sogou>("sogou", 8),       Make<CCoordinate_edushi>("edushi", 11),
};

} // namespace

// The documented edge cases of the Web Mercator converters.
TEST(WebMercatorTest, EdgeCases)
{
    struct Case {
        const char* what;
        Converter f;
        double in;
        int level;
        double expected, tolerance;
    };
    // W is the world's width, 256 * 2^level pixels. At level 3 it is 2048, so the equator lies at
    // 1024; at level 26 longitude 90 is (90 + 180) / 360 = 0.75 of 17179869184, which is
    // 12884901888. A tolerance of 0 demands the exact value.
    const Case cases[] = {
        {"top of the world", CCoordinate::LatitudeToPixel, 85.05112878, 0, 0, 1e-6},
        {"south clamps to W - 1", CCoordinate::LatitudeToPixel, -89, 0, 255, 0},
        {"equator", CCoordinate::LatitudeToPixel, 0, 3, 1024, 1e-9},
        {"540 wraps to 180, clamps", CCoordinate::LongitudeToPixel, 540, 0, 255, 0},
        {"-180 stays", CCoordinate::LongitudeToPixel, -180, 0, 0, 0},
        {"-190 wraps to 170", CCoordinate::LongitudeToPixel, -190, 0, (170 + 180) * 256 / 360.0, 1e-9},
        {"pixel -10 wraps to 246", CCoordinate::PixelToLongitude, -10, 0, 165.9375, 1e-12},
        {"pixel W wraps to 0", CCoordinate::PixelToLongitude, 256, 0, -180, 0},
        {"pixel 0 is the top", CCoordinate::PixelToLatitude, 0, 0, 85.0511287798066, 1e-9},
        // 256 << 23 overflowed a 32-bit int.
        {"level 23 longitude", CCoordinate::LongitudeToPixel, 0, 23, 1073741824.0, 0},
        {"level 26 longitude", CCoordinate::LongitudeToPixel, 90, 26, 12884901888.0, 0},
        {"level 24 latitude", CCoordinate::LatitudeToPixel, 0, 24, 2147483648.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.f(c.in, c.level), c.expected, c.tolerance) << c.what;

    // A huge value wraps in one step instead of looping.
    EXPECT_TRUE(std::isfinite(CCoordinate::LongitudeToPixel(1e300, 5)));
    EXPECT_TRUE(std::isfinite(CCoordinate::PixelToLongitude(-1e300, 5)));
    // Values whose one step rounds by more than a period (here by about
    // 3e125): the rest of the loop would never end.
    for (double huge : {2.579391035843341e+141, -2.579391035843341e+141, 1e34, -1e34}) {
        // At level 5 W is 256 * 32 = 8192, so the clamp ends at 8191.
        const double px = CCoordinate::LongitudeToPixel(huge, 5);
        EXPECT_GE(px, 0) << huge;
        EXPECT_LE(px, 256 * 32 - 1) << huge;
        // The range is half open: pixel W wraps to 0 and gives -180, so 180 itself is not a
        // result.
        const double lon = CCoordinate::PixelToLongitude(huge, 5);
        EXPECT_GE(lon, -180) << huge;
        EXPECT_LT(lon, 180) << huge;
    }
}

// Level n here equals level n - 1 of Web Mercator. Level 0 thus has a world of 256 / 2 = 128
// pixels, with longitude 0 in its middle at 64.
TEST(WebMercatorTest, ArcgisIsOneLevelDown)
{
    for (int level : {1, 5, 17}) {
        EXPECT_DOUBLE_EQ(CCoordinate_arcgis::LongitudeToPixel(33.3, level), CCoordinate::LongitudeToPixel(33.3, level - 1));
        EXPECT_DOUBLE_EQ(CCoordinate_arcgis::PixelToLatitude(777, level), CCoordinate::PixelToLatitude(777, level - 1));
    }
    // Level 0 is a 128-pixel world, not the overflow of a shift by -1.
    EXPECT_DOUBLE_EQ(CCoordinate_arcgis::LongitudeToPixel(0, 0), 64);
}

// The metre grid counts from -180 and from -90, so both give 0. Longitude 0 lies half the
// equator's length further on, and latitude 0 at half of that number.
TEST(WebMercatorTest, MetreGridAndImageCenter)
{
    EXPECT_EQ(CCoordinate::LongitudeToMeter(0), 20037508);
    EXPECT_EQ(CCoordinate::LongitudeToMeter(-180), 0);
    EXPECT_EQ(CCoordinate::LongitudeToMeter(540), CCoordinate::LongitudeToMeter(180));
    EXPECT_EQ(CCoordinate::LatitudeToMeter(0), 10018754);
    EXPECT_EQ(CCoordinate::LatitudeToMeter(-90), 0);
    // Past the pole the latitude is held, not mirrored (-100 used to become 80).
    EXPECT_EQ(CCoordinate::LatitudeToMeter(-100), 0);
    EXPECT_EQ(CCoordinate::LatitudeToMeter(100), CCoordinate::LatitudeToMeter(90));
    // Whole metres cannot hit 0 exactly; one metre is about 9e-6 degrees, just inside the
    // tolerance.
    EXPECT_NEAR(CCoordinate::MeterToLongitude(20037508), 0, 1e-5);
    EXPECT_NEAR(CCoordinate::MeterToLatitude(10018754), 0, 1e-5);
    // Snapping to 256 metres, as the elevation export does.
    const int m = CCoordinate::LongitudeToMeter(116.4f) / 256 * 256;
    EXPECT_EQ(m % 256, 0);
    // The integer division rounds down to a multiple of 256, so the position may move by almost
    // one cell: 256 metres at 8.98e-6 degrees each, about 0.0023 degrees.
    EXPECT_NEAR(CCoordinate::MeterToLongitude(m), 116.4, 256 * 8.983152841195214e-6);

    CVec2Temp<double> c;
    // With all arguments 0 the result is the top left corner of the world. At level 1 the world is
    // 512 pixels wide, so index 1 starts at pixel 256, the middle, and gives 0, 0.
    CCoordinate::CalcImageCenter(0, 0, 0, c);
    EXPECT_DOUBLE_EQ(c.x, -180);
    EXPECT_NEAR(c.y, 85.0511287798066, 1e-9);
    CCoordinate::CalcImageCenter(1, 1, 1, c);
    EXPECT_NEAR(c.x, 0, 1e-12);
    EXPECT_NEAR(c.y, 0, 1e-12);
}

TEST_F(SchemeTest, NormalizeTable)
{
    using Normalizer = void (*)(CVec3Temp<double>&);
    struct Case {
        const char* what;
        Normalizer f;
        CVec3Temp<double> in, out;
    };
    // x is the longitude, y the latitude and z the level. The limits differ by scheme: 23 stays in
    // Web Mercator but is lowered in Tianditu, where 22.95 stays. The long fractions matter
    // because the comparison allows only a few units in the last place: 22.899999998509884 is 23 -
    // 0.1f and 22.899999976158142 is 22 + 0.9f, both in double.
    const Case cases[] = {
        {"web mercator level above 23", CCoordinate::Normalize, {10, 10, 24.3}, {10, 10, 22.899999998509884}},
        {"web mercator level 23 stays", CCoordinate::Normalize, {10, 10, 23}, {10, 10, 23}},
        {"web mercator level below 2", CCoordinate::Normalize, {10, 10, 1.5}, {10, 10, 2}},
        {"web mercator lon 190", CCoordinate::Normalize, {190, 0, 5}, {-170, 0, 5}},
        {"web mercator lon -180 to 180", CCoordinate::Normalize, {-180, 0, 5}, {180, 0, 5}},
        // Latitudes are held at the pole: -90 stays -90 and 100 is not mirrored to -80.
        {"web mercator lat -90 stays", CCoordinate::Normalize, {0, -90, 5}, {0, -90, 5}},
        {"web mercator lat 100 held", CCoordinate::Normalize, {0, 100, 5}, {0, 90, 5}},
        {"arcgis level above 23", CCoordinate_arcgis::Normalize, {0, 0, 24.3}, {0, 0, 23}},
        {"arcgis level below 3", CCoordinate_arcgis::Normalize, {0, 0, 2.5}, {0, 0, 3}},
        {"geflat level above 23", CCoordinate_geflat::Normalize, {0, 0, 24.3}, {0, 0, 23}},
        {"tianditu level 23", CCoordinate_tianditu::Normalize, {0, 0, 23}, {0, 0, 22.899999976158142}},
        {"tianditu level 22.95 stays", CCoordinate_tianditu::Normalize, {0, 0, 22.95}, {0, 0, 22.95}},
        {"mapfan shares tianditu", CCoordinate_mapfan::Normalize, {370, -95, 1}, {10, -90, 2}},
        {"baidu lat 200 held at 74", CCoordinate_baidu::Normalize, {0, 200, 10}, {0, 74, 10}},
        {"baidu lat -200 held at -74", CCoordinate_baidu::Normalize, {0, -200, 10}, {0, -74, 10}},
        {"baidu lat 80 held at 74", CCoordinate_baidu::Normalize, {0, 80, 10}, {0, 74, 10}},
        {"baidu level 3.5", CCoordinate_baidu::Normalize, {0, 0, 3.5}, {0, 0, 4}},
        {"baidu level 20.2", CCoordinate_baidu::Normalize, {0, 0, 20.2}, {0, 0, 19.9}},
        {"edushi keeps x and y", CCoordinate_edushi::Normalize, {500, -300, 11.5}, {500, -300, 10.9}},
        {"edushi level below 0", CCoordinate_edushi::Normalize, {1, 1, -1}, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        // The normalizers change their argument in place, so each works on a copy of the row.
        CVec3Temp<double> v = c.in;
        c.f(v);
        EXPECT_DOUBLE_EQ(v.x, c.out.x) << c.what;
        EXPECT_DOUBLE_EQ(v.y, c.out.y) << c.what;
        EXPECT_DOUBLE_EQ(v.z, c.out.z) << c.what;
    }
}

// Every scheme at several levels: pixel and back gives the same position.
TEST_F(SchemeTest, RoundTripsOfEveryScheme)
{
    // The tightest case is ArcGIS at level 1, a world of 256 pixels: the last pixel, 255, is
    // longitude 178.59, so 178.5 still comes back but 179.5 would not.
    const double lons[] = {-179.5, -120.25, -3.7, 0, 45.5, 116.391, 178.5}; // inside the clamp at W - 1
    // The values near 18 and 54 lie on both sides of the limits of Baidu table 1, and 73.9 is just
    // inside the end of table 0 at 74.
    const double lats[] = {-73.9, -50.5, -17.99, 0, 18.0001, 30.25, 39.9, 53.9999, 54.0001, 73.9};
    for (const Scheme& s : SCHEMES) {
        for (int level : {1, 4, 10, 18, 21, 25}) {
            // Edushi levels end below 11, as its Normalize shows, so it runs at 1, 4 and 10 only.
            if (s.value == 11 && level > 10)
                continue;
            for (double lon : lons) {
                // The pixel stays a double in between, so no rounding to whole pixels hides in the
                // tolerance.
                const double back = s.pxToLon(s.lonToPx(lon, level), level);
                EXPECT_NEAR(back, lon, 1e-9) << s.name << " level " << level << " lon " << lon;
            }
            for (double lat : lats) {
                const double back = s.pxToLat(s.latToPx(lat, level), level);
                // The Baidu tables hold float northings: a few centimetres.
                const double tolerance = s.value == 4 ? 2e-6 : 1e-9;
                EXPECT_NEAR(back, lat, tolerance) << s.name << " level " << level << " lat " << lat;
            }
        }
    }
}

TEST_F(SchemeTest, PixelFunctionsUseTheSchemeOrWebMercator)
{
    struct Case {
        COORD_MAP scheme;
        Converter lonToPx, latToPx;
    };
    const Case cases[] = {
        {0, CCoordinate::LongitudeToPixel, CCoordinate::LatitudeToPixel},
        {1, CCoordinate::LongitudeToPixel, CCoordinate::LatitudeToPixel},
        {2, CCoordinate_arcgis::LongitudeToPixel, CCoordinate_arcgis::LatitudeToPixel},
        {3, CCoordinate_geflat::LongitudeToPixel, CCoordinate_geflat::LatitudeToPixel},
        {4, CCoordinate_baidu::LongitudeToPixel, CCoordinate_baidu::LatitudeToPixel},
        {5, CCoordinate_tianditu::LongitudeToPixel, CCoordinate_tianditu::LatitudeToPixel},
        {6, CCoordinate_mapfan::LongitudeToPixel, CCoordinate_mapfan::LatitudeToPixel},
        {7, CCoordinate::LongitudeToPixel, CCoordinate::LatitudeToPixel},
        {8, CCoordinate_sogou::LongitudeToPixel, CCoordinate_sogou::LatitudeToPixel},
        {11, CCoordinate_edushi::LongitudeToPixel, CCoordinate_edushi::LatitudeToPixel},
        {12, CCoordinate::LongitudeToPixel, CCoordinate::LatitudeToPixel},
    };
    const CVec2Temp<double> where(116.391, 39.907);
    for (const auto& c : cases) {
        // Level 12 is beyond Edushi's range.
        const int level = c.scheme == 11 ? 7 : 12;
        CPoint p;
        GetPixelFromCoord(where, p, c.scheme, level);
        // The cast drops the fraction, as the function under test must do; rounding to the nearest
        // pixel would differ by one for many positions.
        EXPECT_EQ(p.x, LONG(c.lonToPx(where.x, level))) << c.scheme;
        EXPECT_EQ(p.y, LONG(c.latToPx(where.y, level))) << c.scheme;
        // This overload takes the level before the scheme, the reverse of the one above.
        EXPECT_EQ(GetPixelFromCoord(where.x, where.y, level, c.scheme), p) << c.scheme;
        CVec2Temp<double> back;
        GetCoordFromPixel(back, p, c.scheme, level);
        if (c.scheme != 11) {
            // Dropping the fraction costs up to a pixel. At level 12 that is 360 / 1048576 =
            // 0.00034 degrees in Web Mercator and twice that in ArcGIS, which is one level
            // coarser.
            EXPECT_NEAR(back.x, where.x, 0.001) << c.scheme;
            EXPECT_NEAR(back.y, where.y, 0.001) << c.scheme;
        }
    }
    // Pixels beyond 32 bits are held at the largest CPoint value.
    CPoint far;
    // At level 30 the world is 2^38 pixels wide and longitude 179 lies near 2.7e11.
    GetPixelFromCoord(CVec2Temp<double>(179, 0), far, 1, 30);
    EXPECT_EQ(far.x, std::numeric_limits<LONG>::max());
}

TEST_F(SchemeTest, ScreenPointToCoordinate)
{
    CSize size(800, 600);
    // The scale between levels is linear, 1 + 0.5 = 1.5, and not 2^0.5, which would make 150
    // screen pixels about 106 instead of 100.
    CVec3Temp<double> view(116.4, 39.9, 12.5);
    CVec2Temp<double> out;

    // 150 screen pixels at zoom 12.5 are 100 pixels of level 12.
    CPoint right(400 + 150, 300);
    GetCroodinateByPosition(out, right, view, size, 1);
    EXPECT_NEAR(out.x, CCoordinate::PixelToLongitude(CCoordinate::LongitudeToPixel(116.4, 12) + 100, 12), 1e-12);
    EXPECT_NEAR(out.y, 39.9, 1e-9);

    // y grows upward in the Baidu scheme: a point above the centre lies north.
    CPoint above(400, 200);
    GetCroodinateByPosition(out, above, view, size, 4);
    EXPECT_GT(out.y, 39.9);
    GetCroodinateByPosition(out, above, view, size, 1);
    EXPECT_GT(out.y, 39.9);
    CPoint below(400, 400);
    GetCroodinateByPosition(out, below, view, size, 4);
    EXPECT_LT(out.y, 39.9);

    // A value that names no scheme: the scaled x offset, the latitude untouched.
    out = CVec2Temp<double>(-1, -2);
    // The preset -2 shows that y is not written; x is the bare offset 150 / 1.5.
    GetCroodinateByPosition(out, right, view, size, 0);
    EXPECT_DOUBLE_EQ(out.x, 100);
    EXPECT_DOUBLE_EQ(out.y, -2);

    // The centre of the window is the view's centre in every scheme.
    CPoint centre(400, 300);
    for (const Scheme& s : SCHEMES) {
        // Edushi gets a view of its own because level 12.5 is above its limit.
        CVec3Temp<double> v = s.value == 11 ? CVec3Temp<double>(3.5, 4.25, 6) : view;
        GetCroodinateByPosition(out, centre, v, size, s.value);
        EXPECT_NEAR(out.x, v.x, 1e-7) << s.name;
        EXPECT_NEAR(out.y, v.y, 1e-7) << s.name;
    }
}

TEST_F(SchemeTest, BaiduBeyondLevel19)
{
    // 2^(19 - level) as an int was 0 from level 20 on.
    for (int level : {19, 20, 21, 22}) {
        const double x = CCoordinate_baidu::LongitudeToPixel(116.4, level);
        // 222641.4 is the number of level-19 pixels per degree: two per metre on a radius of
        // 6378206.4. Each further level doubles it, so level 20 has the factor 2 and level 22 the
        // factor 8.
        EXPECT_DOUBLE_EQ(x, 116.4 * 222641.4 * std::ldexp(1.0, level - 19)) << level;
        EXPECT_NEAR(CCoordinate_baidu::PixelToLongitude(x, level), 116.4, 1e-9) << level;
        CPoint p;
        GetPixelFromCoord(CVec2Temp<double>(116.4, 39.9), p, 4, level);
        CVec2Temp<double> back;
        GetCoordFromPixel(back, p, 4, level);
        // Whole pixels cost at most one pixel, about 4.5e-6 degrees at level 19 and less above it.
        EXPECT_NEAR(back.y, 39.9, 1e-5) << level;
    }
}

TEST_F(SchemeTest, BaiduTablesMatchTheirProjection)
{
    // The generated northings: Clarke 1866 Mercator, doubled into level-19 pixels.
    auto northing = [](double lat) {
        // a and b are the half axes in metres and e is the eccentricity; the second logarithm
        // corrects the spherical Mercator formula for the ellipsoid.
        const double a = 6378206.4, b = 6356583.8, e = std::sqrt(1 - b * b / (a * a));
        const double phi = lat * M_PI / 180, es = e * std::sin(phi);
        return a * (std::log(std::tan(M_PI / 4 + phi / 2)) - e / 2 * std::log((1 + es) / (1 - es)));
    };
    for (double lat : {-74.0, -30.0, 0.0, 18.0, 36.0, 54.0, 60.0, 74.0})
        EXPECT_NEAR(CCoordinate_baidu::LatitudeToPixel(lat, 19), 2 * northing(lat), 1.0) << lat;
    // Eight latitudes over both tables cause one request each, so a loaded table is kept by the
    // manager.
    EXPECT_EQ(m_hook.Requests("bdcd0"), 1);
    EXPECT_EQ(m_hook.Requests("bdcd1"), 1);
}

// The last latitude of a table (54 for table 1, 74 for table 0) used to read
// the entry behind the table. A NaN is placed there: the read would show.
TEST(BaiduTableTest, LastLatitudeStaysInsideTheTable)
{
    auto withCanary = [](const std::string& name) {
        ScopedTableHook::Table t;
        t.values = ScopedTableHook::GeneratedTable(name);
        // Must come before the push_back: the reported size then covers the real entries only, and
        // the NaN lies just behind them.
        t.reportedBytes = long(t.values.size() * sizeof(float));
        t.values.push_back(std::numeric_limits<float>::quiet_NaN());
        return t;
    };
    ScopedTableHook hook({{"bdcd0", withCanary("bdcd0")}, {"bdcd1", withCanary("bdcd1")}});
    CCoordMgr mgr;
    // The global points at a local object, so it has to be cleared before the test returns. An
    // ASSERT that fails in between would return early and leave it dangling.
    theCoordMgr = &mgr;
    const std::vector<float> t0 = ScopedTableHook::GeneratedTable("bdcd0");
    const std::vector<float> t1 = ScopedTableHook::GeneratedTable("bdcd1");
    // A level-19 pixel is twice the table's northing. Latitude 54 is entry (54 - 18) / 0.00018 =
    // 200000, the last one, with no neighbour above to interpolate with.
    EXPECT_DOUBLE_EQ(CCoordinate_baidu::LatitudeToPixel(54, 19), 2.0 * t1.back());
    EXPECT_DOUBLE_EQ(CCoordinate_baidu::LatitudeToPixel(74, 19), 2.0 * t0.back());
    EXPECT_DOUBLE_EQ(CCoordinate_baidu::LatitudeToPixel(-74, 19), 2.0 * t0.front());
    // Beyond the tables: the end values, never a read outside.
    EXPECT_DOUBLE_EQ(CCoordinate_baidu::LatitudeToPixel(89, 19), 2.0 * t0.back());
    EXPECT_DOUBLE_EQ(CCoordinate_baidu::LatitudeToPixel(-1000, 19), 2.0 * t0.front());
    EXPECT_DOUBLE_EQ(CCoordinate_baidu::PixelToLatitude(2.0 * t0.back(), 19), 74);
    EXPECT_DOUBLE_EQ(CCoordinate_baidu::PixelToLatitude(4.0 * t0.back(), 19), 74);
    EXPECT_DOUBLE_EQ(CCoordinate_baidu::PixelToLatitude(4.0 * t0.front(), 19), -74);
    theCoordMgr = nullptr;
}

// Bisection and interpolation on tables whose values are known exactly.
TEST(BaiduTableTest, BackwardLookupOnASyntheticTable)
{
    ScopedTableHook::Table t0, t1;
    // Both tables have 200001 entries. Their values are whole numbers below 2^24, which a float
    // holds exactly, so the expected latitudes carry no rounding from the table.
    for (int i = 0; i <= 200000; ++i) {
        t0.values.push_back(float(i) * 16); // doubled: 32 a step
        t1.values.push_back(2100000.0f + float(i) * 8);
    }
    ScopedTableHook hook({{"bdcd0", t0}, {"bdcd1", t1}});
    CCoordMgr mgr;
    theCoordMgr = &mgr;
    struct Case {
        const char* what;
        double pixel;
        double lat;
    };
    // Table 1 starts at pixel 4200000 and overlaps table 0, which reaches 6400000. Pixel 4280000
    // is entry 5000 of table 1, latitude 18.9; read from table 0 it would give 24.975, so these
    // rows also check the choice of table. Between entries, 8 of 32 pixels or 4 of 16 make the
    // quarter step in 1000.25 and 5000.25.
    const Case cases[] = {
        {"table 0, on an entry", 32 * 1000, -74 + 1000 * 0.00074},
        {"table 0, between entries", 32 * 1000 + 8, -74 + 1000.25 * 0.00074},
        {"table 1, on an entry", 4200000 + 16 * 5000, 18 + 5000 * 0.00018},
        {"table 1, between entries", 4200000 + 16 * 5000 + 4, 18 + 5000.25 * 0.00018},
        {"table 0, first entry", 0, -74},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CCoordinate_baidu::PixelToLatitude(c.pixel, 19), c.lat, 1e-10) << c.what;
    // Forward on the same tables, and one level up halves the pixel.
    EXPECT_NEAR(CCoordinate_baidu::LatitudeToPixel(-74 + 1000.25 * 0.00074, 19), 32 * 1000 + 8, 1e-6);
    EXPECT_NEAR(CCoordinate_baidu::LatitudeToPixel(18 + 5000.25 * 0.00018, 18), (4200000 + 16 * 5000 + 4) / 2.0, 1e-6);
    theCoordMgr = nullptr;
}

TEST(BaiduTableTest, ShortOrMissingTablesConvertNothing)
{
    ScopedTableHook::Table shortTable;
    shortTable.values.assign(1000, 1.0f);
    ScopedTableHook::Table lyingTable; // a full block, but the file was shorter
    lyingTable.values = ScopedTableHook::GeneratedTable("bdcd1");
    // A full table of 200001 floats takes 800004 bytes, so this is one float short.
    lyingTable.reportedBytes = 800000;
    ScopedTableHook hook({{"bdcd0", shortTable}, {"bdcd1", lyingTable}});
    CCoordMgr mgr;
    theCoordMgr = &mgr;
    EXPECT_EQ(mgr.LoadCoordMap0(), nullptr);
    EXPECT_EQ(mgr.LoadCoordMap1(), nullptr);
    // Latitude 30 belongs to table 1, yet these two conversions together ask for table 0 twice
    // more. With the direct load above that makes the three requests counted below, so another
    // lookup added here changes the count.
    EXPECT_EQ(CCoordinate_baidu::LatitudeToPixel(30, 19), 0);
    EXPECT_EQ(CCoordinate_baidu::PixelToLatitude(7e6, 19), 0);
    // A failed load is tried again on the next use.
    EXPECT_EQ(hook.Requests("bdcd0"), 3);
    // mgr is still alive here; clearing the global early is what lets the last check run without a
    // manager.
    theCoordMgr = nullptr;
    // Without a manager the Baidu latitudes are 0 as well.
    EXPECT_EQ(CCoordinate_baidu::LatitudeToPixel(30, 19), 0);
}

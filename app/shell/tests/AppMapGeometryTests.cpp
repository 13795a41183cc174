// The 2D map's position file and the numbers it computes.

#include "app/shell/CenterFile.h"
#include "app/shell/MapGeometry.h"

#include "geodex/Coordinate.h"
#include "geodex/CoordMgr.h"
#include "testing/Testing.h"
#include "win/Afx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using P = CVec3Temp<double>;

namespace {

// Writes a center.dat with the given header values and cameras.
std::string WriteCenter(const char* name, int version, int schema, P centre, P a, int rowA, P b, int rowB,
                        size_t cutTo = size_t(-1))
{
    // Writes the fields one by one instead of through CENTER_FILE, so a test can store versions,
    // rows and cameras that the class itself might not produce. A cutTo other than size_t(-1)
    // shortens the finished file to that many bytes.
    const auto path = testing_support::MakeTempFolder("center") / name;
    {
        CFile file;
        EXPECT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        ar << std::int32_t(version) << std::int32_t(schema) << centre << a << std::int32_t(rowA) << b
           << std::int32_t(rowB);
        // The archive is closed here and the file at the end of the block, so all bytes are on
        // disk before they are read back or cut.
        ar.Close();
    }
    if (cutTo != size_t(-1)) {
        auto bytes = testing_support::ReadFileBytes(path);
        bytes.resize(cutTo);
        testing_support::WriteFileBytes(path, bytes);
    }
    return path.string();
}

} // namespace

TEST(CenterFile, RoundTripKeepsEveryField)
{
    CENTER_FILE out = CENTER_FILE::Defaults();
    out.center = P(121.5, 31.2, 12);
    out.camera[0] = P(10, 20, 3);
    out.row[0] = 5;
    out.camera[1] = P(30, 40, 2);
    // The highest valid row: a case further down uses CITY3D_COUNT, the first row past the table.
    out.row[1] = 146;
    const auto path = testing_support::MakeTempFolder("center") / "center.dat";
    ASSERT_TRUE(out.Write(path.c_str()));
    // 88 bytes: version, schema, the centre as three doubles, then each camera as three doubles
    // followed by its row. There is no padding, so a changed field shows up here.
    EXPECT_EQ(testing_support::ReadFileBytes(path).size(), 4 + 4 + 24 + 24 + 4 + 24 + 4);

    CENTER_FILE in = CENTER_FILE::Defaults();
    ASSERT_TRUE(in.Read(path.c_str()));
    EXPECT_EQ(in.center, out.center);
    EXPECT_EQ(in.camera[0], out.camera[0]);
    EXPECT_EQ(in.camera[1], out.camera[1]);
    EXPECT_EQ(in.row[0], 5);
    EXPECT_EQ(in.row[1], 146);
}

TEST(CenterFile, AWriteOntoAFullDiskKeepsTheLastPlace)
{
    CENTER_FILE out = CENTER_FILE::Defaults();
    out.center = P(121.5, 31.2, 12);
    const auto path = testing_support::MakeTempFolder("center-full") / "center.dat";
    ASSERT_TRUE(out.Write(path.c_str()));
    out.center = P(1, 2, 3);
    {
        // 40 of the 88 bytes fit. The centre ends at byte 32, so a write straight over the old
        // file would already have lost the old place. The block lifts the limit before the file is
        // read again.
        testing_support::ScopedFileSizeLimit full(40);
        EXPECT_FALSE(out.Write(path.c_str()));
    }
    CENTER_FILE in = CENTER_FILE::Defaults();
    ASSERT_TRUE(in.Read(path.c_str()));
    // The failed write must leave the earlier file whole, not a mixture of both.
    EXPECT_EQ(in.center, P(121.5, 31.2, 12));
}

TEST(CenterFile, RejectionCases)
{
    // Two grades of refusal are checked. A wrong version, a wrong schema or a short file refuses
    // everything; a row out of range or a camera at the origin drops only that camera together
    // with its row, and the centre and the other camera are still taken.
    const CENTER_FILE defaults = CENTER_FILE::Defaults();
    EXPECT_EQ(defaults.center, P(116.4, 39.8, 6));
    const P centre(100, 30, 9), a(10, 20, 3), b(30, 40, 2);
    struct Case {
        const char* name;
        std::string path;
        bool taken;      // the file is read at all
        bool keepA;      // camera A taken from the file
        bool keepB;
    };
    // The truncated file ends at byte 40, after a complete centre, and yet the centre must stay at
    // its default: Read may not hand over part of a file.
    const std::vector<Case> cases = {
        {"good", WriteCenter("good", 2, 38, centre, a, 4, b, 7), true, true, true},
        {"wrong version", WriteCenter("version", 3, 38, centre, a, 4, b, 7), false, false, false},
        {"wrong schema", WriteCenter("schema", 2, 37, centre, a, 4, b, 7), false, false, false},
        {"row 2000", WriteCenter("row2000", 2, 38, centre, a, 2000, b, 7), true, false, true},
        {"row past the table", WriteCenter("row147", 2, 38, centre, a, CCoordMgr::CITY3D_COUNT, b, 7), true, false, true},
        {"negative row", WriteCenter("rowneg", 2, 38, centre, a, 4, b, -1), true, true, false},
        {"camera at (0, 0, 0)", WriteCenter("zero", 2, 38, centre, P(0, 0, 0), 4, b, 7), true, false, true},
        {"truncated", WriteCenter("cut", 2, 38, centre, a, 4, b, 7, 40), false, false, false},
        {"missing", (testing_support::MakeTempFolder("center") / "none.dat").string(), false, false, false},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh defaults, so whatever is refused must show up as an
        // unchanged default, with row 1.
        CENTER_FILE in = CENTER_FILE::Defaults();
        EXPECT_EQ(in.Read(c.path.c_str()) != 0, c.taken) << c.name;
        EXPECT_EQ(in.center, c.taken ? centre : defaults.center) << c.name;
        EXPECT_EQ(in.camera[0], c.keepA ? a : defaults.camera[0]) << c.name;
        EXPECT_EQ(in.row[0], c.keepA ? 4 : 1) << c.name;
        EXPECT_EQ(in.camera[1], c.keepB ? b : defaults.camera[1]) << c.name;
        EXPECT_EQ(in.row[1], c.keepB ? 7 : 1) << c.name;
    }
}

TEST(MapGeometry, LocateRules)
{
    const P current(116.4, 39.8, 7);
    struct Case {
        const char* name;
        P requested;
        bool moves;
        P expected;
    };
    // Zoom 0 takes the current 7, 8.7 is cut to 8 and longitude 190 becomes 190 - 360 = -170. For
    // the cases that do not move, only the return value is checked.
    for (const Case& c : {
             Case{"the same position", current, false, {}},
             Case{"a negative zoom", P(10, 10, -1), false, {}},
             Case{"zoom 0 keeps the zoom", P(10, 20, 0), true, P(10, 20, 7)},
             Case{"a fractional zoom is cut", P(10, 20, 8.7), true, P(10, 20, 8)},
             Case{"the longitude is normalised", P(190, 20, 5), true, P(-170, 20, 5)},
         }) {
        P result;
        EXPECT_EQ(MapGeometry::LocateCentre(current, c.requested, result) != 0, c.moves) << c.name;
        if (c.moves) {
            EXPECT_NEAR(result.x, c.expected.x, 1e-9) << c.name;
            EXPECT_NEAR(result.y, c.expected.y, 1e-9) << c.name;
            EXPECT_EQ(result.z, c.expected.z) << c.name;
        }
    }
}

TEST(MapGeometry, LocateBoundLevels)
{
    // A point fits at every level: 22.
    EXPECT_EQ(MapGeometry::FitBound({116.4, 39.9}, {116.4, 39.9}, CSize(900, 640)).z, 22);
    // One degree by one around (116.5, 40) in 900 x 640: the longitude span
    // (256 * 2^n / 360 pixels) first exceeds 900 at n = 11, the latitude
    // span (about 1.3 times that at 40 degrees) exceeds 640 at n = 10: level 9.
    const P fit = MapGeometry::FitBound({116, 40.5}, {117, 39.5}, CSize(900, 640));
    // At level 9 the box is about 364 pixels wide and 475 high, which fits; at level 10 it is 728
    // by 950, and the height no longer fits into 640.
    EXPECT_EQ(fit.z, 9);
    // The tolerance is the width of one pixel at level 9, about 0.0027 degrees.
    EXPECT_NEAR(fit.x, 116.5, 360.0 / (256 << 9));
    // A middle taken in degrees and one taken in Mercator differ by about 0.002 degrees here, so
    // either passes.
    EXPECT_NEAR(fit.y, 40.0, 0.01);
    // The whole world does not fit at level 2 (1024 pixels in 900): level 1.
    EXPECT_EQ(MapGeometry::FitBound({-180, 85}, {180, -85}, CSize(900, 640)).z, 1);
}

TEST(MapGeometry, WheelSteps)
{
    struct Case {
        double zoom;
        int step;
        bool up;
        double expected;
    };
    // A step counts tenths of a level: 5 turns 10.3 into 10.8 or 9.8. A step of 10 lands on whole
    // levels, cutting 10.3 to 10 first and then giving 11 or 9, not 11.3 or 9.3.
    for (const Case& c : {Case{10.3, 5, true, 10.8}, Case{10.3, 5, false, 9.8}, Case{10.3, 10, true, 11},
                          Case{10.3, 10, false, 9}, Case{6, 1, true, 6.1}}) {
        EXPECT_NEAR(MapGeometry::WheelZoom(c.zoom, c.step, c.up), c.expected, 1e-9) << c.zoom << " " << c.step;
    }
}

TEST(MapGeometry, RulerTable)
{
    // Metres per pixel at level 0 on the equator, divided by 2^10 for level 10, times the ruler's
    // pixels.
    const double unit = 156543.03828424774 / 1024 * 37.795; // 5777.9 m at level 10
    struct Case {
        double latitude, zoom, pixels, metres, tolerance;
    };
    // Between levels the scale grows linearly: at 10.5 the divisor is 1.5 and not 2^0.5. At 10.999
    // it is 1.999, which gives about 2890.4 m against 2888.9 m at level 11, hence the tolerance of
    // 3. At latitude 60 the cosine halves the length.
    for (const Case& c : {
             Case{0, 10.0, 37.795, 5778, 1},
             Case{0, 10.5, 37.795, unit / 1.5, 0.01}, // level-10 pixels drawn 1.5 times
             Case{0, 11.0, 37.795, unit / 2, 0.01},
             Case{0, 10.999, 37.795, unit / 2, 3},              // no jump just below a level
             Case{60, 10.0, 100, 156543.03828424774 / 1024 * 100 * 0.5, 0.01},
         }) {
        EXPECT_NEAR(MapGeometry::RulerMetres(c.latitude, c.zoom, c.pixels), c.metres, c.tolerance) << c.zoom;
    }
    // Unit 0 gives metres with one decimal, unit 1 kilometres with three, and an unknown unit an
    // empty text.
    EXPECT_STREQ(MapGeometry::ScaleText(5777.9f, 0), "5777.9 m");
    EXPECT_STREQ(MapGeometry::ScaleText(5777.9f, 1), "5.778 km");
    EXPECT_STREQ(MapGeometry::ScaleText(5777.9f, 2), "");
}

TEST(MapGeometry, GraticuleTable)
{
    struct Case {
        int size, cells;
        std::vector<int> lines;
    };
    // The spacing is a whole number of pixels, so 250 / 4 gives 62 and lines at 62, 124 and 186;
    // the window's edges get no line. One cell or none gives no lines, and neither does 5 / 10,
    // where the spacing falls to 0.
    for (const Case& c : {Case{300, 3, {100, 200}}, Case{250, 4, {62, 124, 186}}, Case{300, 1, {}},
                          Case{300, 0, {}}, Case{5, 10, {}}}) {
        EXPECT_EQ(MapGeometry::GraticuleLines(c.size, c.cells), c.lines) << c.size << "/" << c.cells;
    }
}

// The ruler must say what the map shows: two screen points a ruler apart, put
// through the view's own conversion, lie the ruler's metres apart.
TEST(MapGeometry, RulerMatchesTheMapBetweenLevels)
{
    const double metresPerDegree = 6378137.0 * M_PI / 180; // along the equator, Web Mercator's sphere
    // Whole levels alone would not tell a linear scale from an exponential one; at 10.5 the two
    // differ by about 6 percent, far beyond the tolerance of 0.1 percent below.
    for (double zoom : {10.0, 10.25, 10.5, 10.75, 10.999, 3.5}) {
        CVec3Temp<double> view(116.0, 0.0, zoom);
        CSize size(800, 600);
        // Both points lie on the window's middle row, which is the equator in this view, so
        // degrees of longitude turn into metres without a cosine.
        CPoint left(400, 300), right(500, 300);
        CVec2Temp<double> a, b;
        GetCroodinateByPosition(a, left, view, size, COORD_MAP(1));
        GetCroodinateByPosition(b, right, view, size, COORD_MAP(1));
        const double shown = (b.x - a.x) * metresPerDegree;
        EXPECT_NEAR(MapGeometry::RulerMetres(0.0, zoom, 100), shown, shown * 1e-3) << zoom;
    }
}

TEST(MapRules, BoxZoomLevel)
{
    struct Case {
        double zoom;
        int client, band;
        double expected;
    } cases[] = {
        {10, 1000, 250, 12},   // q 4 -> 2 after one halving, then + (2 - 1)
        {10, 1000, 500, 11},   // q 2: no halving
        {10, 1000, 1000, 10},  // the band is the window
        {8.5, 1000, 125, 11.5}, // q 8 -> 2 after two halvings
        {10, 1000, 400, 11.25}, // q 2.5 -> 1.25, z 11, then + 0.25
    };
    // q is client / band. Each halving adds one level and the rest above 1 is added as a fraction.
    // Leaving 2 unhalved changes nothing, since 1 level + 0 equals 0 levels + 1.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MapGeometry::BoxZoomLevel(c.zoom, c.client, c.band), c.expected) << c.band;
}

TEST(MapRules, BandCornersAndTheBoxTest)
{
    using V = CVec2Temp<double>;
    struct Case {
        V lt, br, expectedBr;
    } cases[] = {
        {{10, 40}, {20, 30}, {20, 30}},    // already a box
        {{170, 10}, {-170, 0}, {190, 0}},  // across the date line
        {{10, -80}, {20, 95}, {20, -85}},  // a south edge past the north one
    };
    for (const Case& c : cases) {
        V lt = c.lt, br = c.br;
        // Works in place and moves only the second corner: -170 + 360 = 190 keeps east greater
        // than west, and 95 - 180 = -85 brings the south edge below -80.
        MapGeometry::BandCorners(lt, br);
        EXPECT_EQ(lt, c.lt);
        EXPECT_EQ(br, c.expectedBr);
    }
    const V lt(10, 40), br(20, 30);
    // Touching the edge is not inside: a corner at longitude 10 fails against a box that starts at
    // 10. Across the date line both bounds have to use the same unwrapped longitudes, here up to
    // 190.
    EXPECT_TRUE(MapGeometry::BoundInBox({12, 38}, {18, 32}, lt, br));
    EXPECT_FALSE(MapGeometry::BoundInBox({10, 38}, {18, 32}, lt, br)) << "the first corner strictly inside";
    EXPECT_FALSE(MapGeometry::BoundInBox({12, 38}, {21, 32}, lt, br)) << "the second corner inside";
    EXPECT_TRUE(MapGeometry::BoundInBox({175, 5}, {185, 2}, V(170, 10), V(190, 0))) << "across the date line";
}

TEST(MapRules, MeasuringTextsOfEveryUnit)
{
    struct Case {
        bool area;
        double value;
        int unit;
        const char* text;
    } cases[] = {
        {true, 1.0, 0, "1000000.0㎡"}, {true, 1.0, 1, "1.000k㎡"}, {true, 1.0, 2, "1500.0亩"},
        {true, 1.0, 3, "100.000公顷"},  {false, 1.0, 0, "1000.0m"},  {false, 1.0, 1, "1.000㎞"},
        {false, 0.25, 0, "250.0m"},
    };
    for (const Case& c : cases) {
        CString text;
        // Areas come in square kilometres and lengths in kilometres: 1 square kilometre is 1000000
        // square metres, 1500 mu or 100 hectares.
        EXPECT_TRUE(c.area ? MapGeometry::AreaText(c.value, c.unit, text) : MapGeometry::LengthText(c.value, c.unit, text));
        EXPECT_STREQ(text, c.text);
    }
    // Other units leave the text as it was.
    CString kept = "x";
    // Area units end at 3 and length units at 1, so these are the first values refused; the
    // caller's text has to survive.
    EXPECT_FALSE(MapGeometry::AreaText(1.0, 4, kept));
    EXPECT_FALSE(MapGeometry::LengthText(1.0, 2, kept));
    EXPECT_STREQ(kept, "x");
}

TEST(MapRules, StatusBarWrapAndResolution)
{
    struct Wrap {
        double lon, lat, wlon, wlat;
    } wraps[] = {{190, 10, -170, 10}, {-540, 95, -180, -85}, {725, -100, 5, 80}, {180, 90, 180, 90}};
    // Longitude moves by whole turns (725 - 720 = 5), latitude by 180 (95 becomes -85, -100
    // becomes 80). The limits 180 and 90 themselves stay as they are.
    for (const Wrap& w : wraps) {
        double lon = w.lon, lat = w.lat;
        MapGeometry::WrapCoord(lon, lat);
        EXPECT_DOUBLE_EQ(lon, w.wlon) << w.lon;
        EXPECT_DOUBLE_EQ(lat, w.wlat) << w.lat;
    }
    struct Res {
        double zoom;
        int metres;
    } res[] = {{0, 156543}, {10, 152}, {10.9, 152}, {17, 1}, {22, 1}};
    // The zoom is cut to its level and the metres to a whole number: 10.9 counts as 10, and 156543
    // / 1024 gives 152. At level 22 a pixel is about 0.04 m, but the result is held at 1, so it
    // cannot become 0.
    for (const Res& r : res)
        EXPECT_EQ(MapGeometry::PixelResolution(r.zoom), r.metres) << r.zoom;
}

TEST(MapRules, RotateTurnsAboutTheCentreAndBack)
{
    using V = CVec2Temp<double>;
    const V centre(116, 40);
    std::vector<V> points = {{116.1, 40}, {116, 40.05}, {115.9, 39.98}};
    const std::vector<V> original = points;
    MapGeometry::RotateCoords(points, centre, 90);
    // East of the centre turns to south of it (clockwise on the map).
    EXPECT_NEAR(points[0].x, 116, 1e-9);
    // Only the direction is checked, because 0.1 degrees of longitude at latitude 40 is shorter on
    // the ground than 0.1 degrees of latitude.
    EXPECT_LT(points[0].y, 40);
    // The opposite turn about the same centre must restore the points, including the third, which
    // lies on neither axis.
    MapGeometry::RotateCoords(points, centre, -90);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].x, original[i].x, 1e-9);
        EXPECT_NEAR(points[i].y, original[i].y, 1e-9);
    }
}

/*
 * Checks the parts of the job code that turn text or coordinates into plain values; no job is
 * started and no tile is fetched. The state file tests cover key and value lines, point lists and
 * layer lists, with damaged input beside good input. The tile tests state their boxes and polygons
 * in pixels of a level, so the expected tile numbers follow from dividing by 256.
 */
#include "jobdesk/StcWork.h"
#include "jobdesk/StcWorkTileDown.h"
#include "jobdesk/WorkLayers.h"

#include "geodex/Coordinate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Turns a pixel position of a level into longitude and latitude, so a case can be placed by tile:
// at level 2, x = 300 lies in column 300 / 256 = 1.
CVec2Temp<double> AtPixel(double px, double py, int level)
{
    return {CCoordinate::PixelToLongitude(px, level), CCoordinate::PixelToLatitude(py, level)};
}

// Drops the order and any repeats, so a comparison through it shows which tiles were found but not
// whether one was listed twice.
std::set<std::pair<int, int>> AsSet(const std::vector<CPoint>& tiles)
{
    std::set<std::pair<int, int>> s;
    for (const CPoint& p : tiles)
        s.insert({int(p.x), int(p.y)});
    return s;
}

} // namespace

TEST(WorkState, ParsesKeyValueLinesAfterTheHeaderAndRefusesTheRest)
{
    // Blank lines and carriage returns are tolerated, and the header alone is a valid state with
    // no values. The count of 0 in the refused rows also requires that nothing is left in v after
    // a failure.
    struct Case {
        std::string text;
        bool ok;
        size_t count;
    } cases[] = {
        {"KelvarJob\nnext=3\npoints=1,2\n", true, 2},
        {"KelvarJob\r\nnext=3\r\n\r\n", true, 1},
        {"KelvarJob\n", true, 0},
        {"KelvarJob\nnext=a=b\n", true, 1},
        {"", false, 0},
        {"Other\nnext=3\n", false, 0},
        {"KelvarJob\nno equals sign\n", false, 0},
        {"KelvarJob\n=3\n", false, 0},
    };
    for (const Case& c : cases) {
        WORK_VALUES v;
        EXPECT_EQ(ParseWorkState(c.text.data(), c.text.size(), v) != FALSE, c.ok) << c.text;
        EXPECT_EQ(v.size(), c.count) << c.text;
    }
    WORK_VALUES v;
    const std::string text = "KelvarJob\nnext=a=b\n";
    ASSERT_TRUE(ParseWorkState(text.data(), text.size(), v));
    // Only the first equals sign separates key and value; later ones belong to the value.
    EXPECT_EQ(v["next"], "a=b");
}

TEST(WorkState, PointsReadBackExactlyAndBadPointsAreRefused)
{
    const std::vector<CVec2Temp<double>> points{{116.391234567891, 39.907654321987}, {-0.1, -51.5}, {180, 85}};
    std::vector<CVec2Temp<double>> back;
    ASSERT_TRUE(ParseWorkPoints(FormatWorkPoints(points), back));
    ASSERT_EQ(back.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // Compared without a margin, so the text form must carry enough digits to give back the
        // same double.
        EXPECT_EQ(back[i].x, points[i].x);
        EXPECT_EQ(back[i].y, points[i].y);
    }
    // Covers half pairs, an empty last entry after the semicolon, trailing characters, a latitude
    // of 95, and nan and inf, which number parsers such as strtod would accept.
    for (const char* bad : {"1", "1,", ",2", "1,2;", "a,2", "1,95", "nan,1", "1,inf", "1,2x"})
        EXPECT_FALSE(ParseWorkPoints(bad, back)) << bad;
}

TEST(BoundTile, GivesTheTilesUnderTheBoxWhateverTheCornerOrder)
{
    struct Case {
        CVec2Temp<double> a, b;
        int level;
        CPoint first, last;
    } cases[] = {
        // Level 2 is 4 x 4 tiles of 256 pixels.
        {AtPixel(300, 20, 2), AtPixel(700, 530, 2), 2, CPoint(1, 0), CPoint(2, 2)},
        {AtPixel(700, 530, 2), AtPixel(300, 20, 2), 2, CPoint(1, 0), CPoint(2, 2)},
        // A box ending on a tile edge does not reach into the next tile.
        {AtPixel(0, 0, 1), AtPixel(256, 256, 1), 1, CPoint(0, 0), CPoint(0, 0)},
        {AtPixel(10, 10, 3), AtPixel(10, 10, 3), 3, CPoint(0, 0), CPoint(0, 0)},
    };
    // In the first case x runs from 300 to 700 and y from 20 to 530, which gives columns 1 to 2
    // and rows 0 to 2. A box without any extent still gives the one tile it lies in.
    for (const Case& c : cases) {
        CPoint first, last;
        ASSERT_TRUE(CStcWork::GetBoundTile(1, c.a, c.b, c.level, first, last));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
    CPoint first, last;
    // A corner that is not a number must be refused, since no tile number can be derived from it.
    EXPECT_FALSE(CStcWork::GetBoundTile(1, {NAN, 0}, {1, 1}, 2, first, last));
}

TEST(RegionTiles, OnlyTheTilesTouchingThePolygonNotItsWholeBox)
{
    // A right triangle over the 4 x 4 tiles of level 2: the hypotenuse
    // x + y = 1010 reaches the tiles with column + row <= 3.
    const std::vector<CVec2Temp<double>> triangle{AtPixel(10, 10, 2), AtPixel(1000, 10, 2), AtPixel(10, 1000, 2)};
    // The upper left corner of a tile has x + y = 256 * (column + row). For a sum of 3 that is
    // 768, inside the hypotenuse at 1010; for 4 it is 1024, outside. That leaves 4 + 3 + 2 + 1 =
    // 10 of the 16 tiles.
    std::set<std::pair<int, int>> expected;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; x + y <= 3; ++y)
            expected.insert({x, y});
    EXPECT_EQ(AsSet(CStcWorkTileDown::GetRegionTiles(1, triangle, 2)), expected);
    EXPECT_EQ(expected.size(), 10u);

    // A closed ring gives the same tiles.
    std::vector<CVec2Temp<double>> ring = triangle;
    ring.push_back(triangle.front());
    EXPECT_EQ(AsSet(CStcWorkTileDown::GetRegionTiles(1, ring, 2)), expected);

    // A region of two points is a line: the tiles it runs through.
    const std::vector<CVec2Temp<double>> line{AtPixel(10, 30, 2), AtPixel(1000, 1020, 2)};
    EXPECT_EQ(AsSet(CStcWorkTileDown::GetRegionTiles(1, line, 2)),
              (std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}}));

    // A tile wholly inside a large polygon touches it.
    const std::vector<CVec2Temp<double>> big{AtPixel(1, 1, 2), AtPixel(1020, 1, 2), AtPixel(1020, 1020, 2),
                                             AtPixel(1, 1020, 2)};
    // No edge of the polygon passes through this tile, so looking for crossed edges alone would
    // miss it.
    EXPECT_TRUE(CStcWorkTileDown::TileTouchesRegion(1, big, 2, 1, 2));
    EXPECT_EQ(CStcWorkTileDown::GetRegionTiles(1, big, 2).size(), 16u);
    // A single point is no region and gives no tiles, unlike the two points of the line above.
    EXPECT_TRUE(CStcWorkTileDown::GetRegionTiles(1, {AtPixel(1, 1, 2)}, 2).empty());
}

TEST(WorkLayers, AStateFilesLayerListIsTakenWholeOrNotAtAll)
{
    auto server = [](int id) {
        auto s = std::make_shared<MAPSERVER>();
        s->id = id;
        return MAPSERVER_PTR(s);
    };
    const std::vector<MAPSERVER_PTR> given = {server(3), server(7)};
    // GONE is a well-formed list naming an id that is not among the given servers; DAMAGED is text
    // that is not a list of numbers, down to a trailing space. An empty text is a valid empty
    // list.
    struct Case {
        const char* text;
        WorkLayers::RESULT result;
        std::vector<int> ids;
    } cases[] = {
        {"3,7", WorkLayers::FOUND, {3, 7}},
        {"7", WorkLayers::FOUND, {7}},
        {"", WorkLayers::FOUND, {}},
        {"3,9", WorkLayers::GONE, {}},
        {"3,x", WorkLayers::DAMAGED, {}},
        {"3,,7", WorkLayers::DAMAGED, {}},
        {"3 ", WorkLayers::DAMAGED, {}},
    };
    for (const Case& c : cases) {
        // The list starts with an id that is in no row, so an untouched list can be told from one
        // that was cleared.
        std::vector<MAPSERVER_PTR> layers = {server(99)};
        EXPECT_EQ(WorkLayers::Parse(c.text, given, layers), c.result) << c.text;
        std::vector<int> ids;
        for (const auto& s : layers)
            ids.push_back(s->id);
        // A list that fails leaves the caller's layers as they were.
        EXPECT_EQ(ids, c.result == WorkLayers::FOUND ? c.ids : std::vector<int>{99}) << c.text;
    }
    // The levels are put in ascending order and then held within 0 and MAX_LEVEL, so -2 becomes 0
    // and 40 becomes MAX_LEVEL.
    EXPECT_EQ(WorkLayers::OrderedLevels(CPoint(9, 4)), CPoint(4, 9));
    EXPECT_EQ(WorkLayers::OrderedLevels(CPoint(-2, 40)), CPoint(0, WorkLayers::MAX_LEVEL));
}

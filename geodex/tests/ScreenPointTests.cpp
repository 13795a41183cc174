/*
 * Checks the conversions between screen points and map coordinates. A fixture gives each test a
 * fresh global CCoordMgr and a table hook. The tests then call the free functions
 * GetCroodinateByPosition, which takes a scheme number, and GetPositionByCroodinate, which takes a
 * pair of degree-to-pixel functions. Number and pair must belong together, or a round trip
 * compares two different projections.
 */
#include "TableHook.h"

#include "gdiplus/GdiplusTypes.h"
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

#include <array>

namespace {

// The hook is a member, so it is in place before SetUp creates the manager and goes only after
// TearDown has deleted it. Any table the manager asks for in between comes from the hook.
class ScreenPointTest : public ::testing::Test {
protected:
    void SetUp() override { theCoordMgr = new CCoordMgr; }
    void TearDown() override
    {
        delete theCoordMgr;
        theCoordMgr = nullptr;
    }
    ScopedTableHook m_hook;
};

using Pair = double (*)(double, int);

// Longitude function first, latitude second: the conversion gets only a bare pointer to the two,
// so the order carries the meaning.
template <class C>
std::array<Pair, 2> PairOf()
{
    return {&C::LongitudeToPixel, &C::LatitudeToPixel};
}

} // namespace

// A screen point to longitude/latitude and back gives the same screen point.
TEST_F(ScreenPointTest, ScreenPointsRoundTripThroughEveryScheme)
{
    struct Case {
        COORD_MAP scheme;
        std::array<Pair, 2> pair;
        CVec3Temp<double> view;
    };
    const Case cases[] = {
        {1, PairOf<CCoordinate>(), {116.4, 39.9, 12.5}},
        {2, PairOf<CCoordinate_arcgis>(), {-73.9, 40.7, 9.25}},
        {3, PairOf<CCoordinate_geflat>(), {10, -20, 6}},
        {4, PairOf<CCoordinate_baidu>(), {121.47, 31.23, 15.7}},
        {5, PairOf<CCoordinate_tianditu>(), {104.06, 30.67, 11}},
        {6, PairOf<CCoordinate_mapfan>(), {139.7, 35.7, 8.5}},
        {8, PairOf<CCoordinate_sogou>(), {113.3, 23.1, 13}},
        {11, PairOf<CCoordinate_edushi>(), {3.5, 4.25, 7.5}},
    };
    CSize size(1024, 768);
    const CPoint screen[] = {{0, 0}, {1023, 767}, {512, 384}, {100, 700}, {900, 20}};
    for (auto c : cases) {
        for (const CPoint& s : screen) {
            CPoint p = s;
            CVec2Temp<double> coord;
            GetCroodinateByPosition(coord, p, c.view, size, c.scheme);
            Gdiplus::PointF back;
            GetPositionByCroodinate(&coord, &back, 1, c.view, size, c.pair.data());
            // The result is held in floats, so it is compared within a thousandth of a pixel
            // instead of exactly.
            EXPECT_NEAR(back.X, s.x, 1e-3) << c.scheme << " at " << s.x << "," << s.y;
            EXPECT_NEAR(back.Y, s.y, 1e-3) << c.scheme << " at " << s.x << "," << s.y;
        }
    }
}

TEST_F(ScreenPointTest, BaiduPairTurnsTheYDifference)
{
    CSize size(800, 600);
    CVec3Temp<double> view(116.4, 39.9, 12);
    CVec2Temp<double> north(116.4, 39.95);
    Gdiplus::PointF web, baidu;
    auto webPair = PairOf<CCoordinate>();
    auto baiduPair = PairOf<CCoordinate_baidu>();
    GetPositionByCroodinate(&north, &web, 1, view, size, webPair.data());
    GetPositionByCroodinate(&north, &baidu, 1, view, size, baiduPair.data());
    // The view is centred on latitude 39.9 in a window 600 high, so the centre is at Y 300. A
    // point at 39.95 lies north of it and must come out above, with a smaller Y, under both pairs.
    EXPECT_LT(web.Y, 300);
    EXPECT_LT(baidu.Y, 300);
}

TEST_F(ScreenPointTest, VectorFormThinsOutClosePoints)
{
    // One edushi unit is 256 level-10 pixels: exact screen distances.
    CSize size(800, 600);
    CVec3Temp<double> view(0, 0, 10);
    auto pair = PairOf<CCoordinate_edushi>();
    // In pixels from the centre these are (0,0), (2,0), (2.5,0) and (2.5,3). With spacing 2 the
    // second is dropped, as a distance of exactly 2 is not enough. The third is measured from the
    // last kept point, 2.5 away, and stays.
    std::vector<CVec2Temp<double>> coords = {{0, 0}, {2 / 256.0, 0}, {2.5 / 256.0, 0}, {2.5 / 256.0, 3 / 256.0}};
    // A leftover entry shows that the call replaces the vector's contents instead of appending.
    std::vector<Gdiplus::PointF> points = {Gdiplus::PointF(-1, -1)};
    GetPositionByCroodinate(coords, points, 2, view, size, pair.data());
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], Gdiplus::PointF(400, 300));
    EXPECT_EQ(points[1], Gdiplus::PointF(402.5f, 300));
    EXPECT_EQ(points[2], Gdiplus::PointF(402.5f, 303));
    // Spacing 0 keeps everything but exact repeats.
    coords.push_back(coords.back());
    GetPositionByCroodinate(coords, points, 0, view, size, pair.data());
    EXPECT_EQ(points.size(), 4u);
}

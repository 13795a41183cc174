/*
 * Checks the bounds in map coordinates, where y grows upwards: lt holds the smallest x and largest
 * y, br the largest x and smallest y. The first tests cover growing, containing and converting a
 * plain bound; the DI_Bound ones add the zoom range, its middle, its widening and its derivation
 * from the size of the box.
 */
#include "planview/Bound.h"
#include "planview/DI_Bound.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

using V2 = CVec2Temp<double>;

TEST(Bound, NullBoundAndGrowingIt)
{
    CBound bound;
    EXPECT_TRUE(bound.IsNull());
    // A null bound is inside out, with each side at the far opposite extreme, so the first point
    // added replaces all four values.
    EXPECT_EQ(bound.lt, V2(double(FLT_MAX), -double(FLT_MAX)));
    EXPECT_EQ(bound.br, V2(-double(FLT_MAX), double(FLT_MAX)));

    bound.ExpandBound(V2(116, 40));
    EXPECT_FALSE(bound.IsNull());
    EXPECT_EQ(bound.lt, V2(116, 40));
    EXPECT_EQ(bound.br, V2(116, 40));

    bound.ExpandBound(V2(117, 39));
    EXPECT_EQ(bound.lt, V2(116, 40));
    EXPECT_EQ(bound.br, V2(117, 39));
    EXPECT_DOUBLE_EQ(bound.BoundWidth(), 1);
    EXPECT_DOUBLE_EQ(bound.BoundHeight(), 1);
    V2 centre;
    bound.GetBoundCenter(centre);
    EXPECT_EQ(centre, V2(116.5, 39.5));

    // Any one corner value still null makes the bound null.
    CBound half = bound;
    // FLT_MAX is the null value of this one side only; the other three still hold real
    // coordinates.
    half.br.y = FLT_MAX;
    EXPECT_TRUE(half.IsNull());
}

TEST(Bound, ExpandingByANullBoundAddsNothing)
{
    CBound bound(V2(1, 2), V2(3, 1));
    bound.ExpandBound(CBound());
    EXPECT_EQ(bound.lt, V2(1, 2));
    EXPECT_EQ(bound.br, V2(3, 1));

    // Reaches further left, up and down but not right, so the result takes three sides from it and
    // keeps x = 3.
    CBound other(V2(0, 5), V2(2, 0));
    bound.ExpandBound(other);
    EXPECT_EQ(bound.lt, V2(0, 5));
    EXPECT_EQ(bound.br, V2(3, 0));
}

TEST(Bound, IncludeIsStrictOnEverySide)
{
    const CBound box(V2(10, 20), V2(30, 0));
    const struct {
        V2 point;
        int inside;
    } rows[] = {
        {{20, 10}, 1},  // centre
        {{10, 10}, 0},  // left edge
        {{30, 10}, 0},  // right edge
        {{20, 20}, 0},  // top edge
        {{20, 0}, 0},   // bottom edge
        {{10, 20}, 0},  // corner
        {{10.000001, 19.999999}, 1},
        {{31, 10}, 0},
        {{20, -1}, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(box.Include(row.point), row.inside) << row.point.x << "," << row.point.y;
        // The third component, 99 here, plays no part.
        EXPECT_EQ(box.Include(CVec3Temp<double>(row.point, 99)), row.inside);
    }
    EXPECT_EQ(box.Include(CBound(V2(11, 19), V2(29, 1))), 1);
    // One shared edge is enough to fail, which is also why a box does not include itself.
    EXPECT_EQ(box.Include(CBound(V2(10, 19), V2(29, 1))), 0);
    EXPECT_EQ(box.Include(box), 0);
}

TEST(Bound, CoordsToBoundAndBack)
{
    std::vector<V2> points;
    // Starts as a real point, so the null result shows that an empty list overwrites the corners
    // instead of leaving them.
    V2 lt(5, 5), br(5, 5);
    Get_CoordsToBound(points, lt, br);
    EXPECT_TRUE(CBound(lt, br).IsNull());

    points = {{3, 4}, {-1, 7}, {2, -2}};
    Get_CoordsToBound(points, lt, br);
    EXPECT_EQ(lt, V2(-1, 7));
    EXPECT_EQ(br, V2(3, -2));

    // Starts with a stray point: a size of 5 shows that it is replaced, not added to. The ring
    // runs from lt over the top right, br and the bottom left back to lt.
    std::vector<V2> ring = {{9, 9}};
    Get_BoundToCoords(lt, br, ring);
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring[0], ring[4]);
    EXPECT_EQ(ring[0], lt);
    EXPECT_EQ(ring[1], V2(3, 7));
    EXPECT_EQ(ring[2], br);
    EXPECT_EQ(ring[3], V2(-1, -2));
}

TEST(DI_Bound, DefaultsAndCentre)
{
    CDI_Bound bound;
    EXPECT_TRUE(bound.IsNull());
    EXPECT_EQ(bound.zmin, 2.0f);
    EXPECT_EQ(bound.zmax, 23.0f);
    bound.lt = V2(100, 30);
    bound.br = V2(110, 20);
    bound.zmin = 5;
    bound.zmax = 8;
    CVec3Temp<double> centre;
    bound.GetBoundCenter(centre);
    // The third component is the middle of the zoom range, (5 + 8) / 2.
    EXPECT_EQ(centre, CVec3Temp<double>(105, 25, 6.5));
    CDI_Bound copy;
    copy = bound;
    EXPECT_EQ(copy.lt, bound.lt);
    EXPECT_EQ(copy.zmax, 8.0f);
}

// Widened evenly about the middle to every level, a wider range kept.
TEST(DI_Bound, ShowAtAllLevels)
{
    // The middle stays and both ends move by the larger of its distances to 0 and 23. From 12 that
    // is 12, giving 0 to 24; from 4 it is 19, giving -15 to 23.
    const struct {
        float zmin, zmax, wantMin, wantMax;
    } cases[] = {
        {11, 13, 0, 24},    // drawn at 12
        {3, 5, -15, 23},    // drawn at 4: up to level 23
        {19, 21, 0, 40},    // drawn at 20
        {-40, 60, -40, 60}, // already wider
    };
    for (const auto& c : cases) {
        CDI_Bound bound;
        bound.zmin = c.zmin;
        bound.zmax = c.zmax;
        bound.ShowAtAllLevels();
        EXPECT_EQ(bound.zmin, c.wantMin) << c.zmin;
        EXPECT_EQ(bound.zmax, c.wantMax) << c.zmin;
        EXPECT_TRUE(bound.IsShownAt(CDI_Bound::ALL_LEVELS_LOW) && bound.IsShownAt(CDI_Bound::ALL_LEVELS_HIGH));
    }
}

TEST(DI_Bound, CalcZoomFromBound)
{
    // A bound of 0.8 * 2^25 times less than the world: z would be 25.8.
    const double tiny = 360.0 / (0.8 * std::pow(2.0, 25));
    // In the first row 360 / 1 is halved nine times to 0.703125, so the middle is 9.703125 and the
    // range one level to either side. A single point has no size to divide by and is expected to
    // give 0 to 2.
    const struct {
        const char* what;
        V2 lt, br;
        double zmin, zmax, tolerance;
    } rows[] = {
        {"1 x 0.5 degrees: 9 + 360/512", {116, 40}, {117, 39.5}, 8.703125, 10.703125, 1e-6},
        {"one point", {116, 40}, {116, 40}, 0, 2, 1e-6},
        {"720 x 360 degrees: h = 0.5", {-360, 180}, {360, -180}, 0.5, 2.5, 1e-6},
        {"tiny: 25.8 ends at 17.8", {116, 40}, {116 + tiny, 40 - tiny / 2}, 16.8, 18.8, 1e-4},
        {"whole world", {-180, 90}, {180, -90}, 0, 2, 1e-6},
    };
    for (const auto& row : rows) {
        CDI_Bound bound;
        bound.lt = row.lt;
        bound.br = row.br;
        bound.CalcZoomFromBound();
        EXPECT_NEAR(bound.zmin, row.zmin, row.tolerance) << row.what;
        EXPECT_NEAR(bound.zmax, row.zmax, row.tolerance) << row.what;
        EXPECT_FLOAT_EQ(bound.zmax - bound.zmin, 2.0f) << row.what;
    }
}

} // namespace

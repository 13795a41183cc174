/*
 * Fixes the geometry rules of CRect: the left and top edges belong to the rectangle, the right and
 * bottom do not, and width is right minus left, so it may be negative. Methods such as
 * NormalizeRect, InflateRect and IntersectRect change the object they are called on, so later
 * expectations on the same rectangle depend on the earlier calls.
 */
#include "win/Rect.h"

#include <gtest/gtest.h>

TEST(CRectTest, PtInRectExcludesRightAndBottom)
{
    const CRect r(10, 20, 30, 40);
    struct Case {
        int x, y;
        bool inside;
    };
    // The point (29, 39) is the last one inside; (30, 20) and (10, 40) already lie on the excluded
    // edges.
    const Case cases[] = {
        {10, 20, true}, {29, 39, true}, {30, 20, false}, {10, 40, false},
        {9, 25, false}, {15, 19, false}, {30, 40, false}, {20, 30, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.PtInRect(CPoint(c.x, c.y)), c.inside) << c.x << "," << c.y;
    // An upside-down rectangle contains nothing until normalised.
    CRect flipped(30, 40, 10, 20);
    EXPECT_FALSE(flipped.PtInRect(CPoint(20, 30)));
    flipped.NormalizeRect();
    EXPECT_EQ(flipped, r);
}

TEST(CRectTest, SizeAndEmptiness)
{
    struct Case {
        CRect r;
        int w, h;
        bool empty, null;
    };
    // Null needs all four coordinates to be zero, while empty needs only a width or height of zero
    // or less: (1, 1, 1, 5) is empty but not null.
    const Case cases[] = {
        {CRect(0, 0, 0, 0), 0, 0, true, true},
        {CRect(1, 1, 1, 5), 0, 4, true, false},
        {CRect(5, 5, 1, 1), -4, -4, true, false},
        {CRect(-3, -3, 3, 3), 6, 6, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.r.Width(), c.w);
        EXPECT_EQ(c.r.Height(), c.h);
        EXPECT_EQ(c.r.IsRectEmpty(), c.empty);
        EXPECT_EQ(c.r.IsRectNull(), c.null);
    }
}

TEST(CRectTest, InflateOffsetCentre)
{
    CRect r(10, 10, 20, 30);
    r.InflateRect(2, 3);
    EXPECT_EQ(r, CRect(8, 7, 22, 33));
    r.DeflateRect(2, 3);
    EXPECT_EQ(r, CRect(10, 10, 20, 30));
    // Each edge moves out by its own amount: 10-1, 10-2, 20+3 and 30+4.
    r.InflateRect(1, 2, 3, 4);
    EXPECT_EQ(r, CRect(9, 8, 23, 34));
    r.OffsetRect(-9, -8);
    EXPECT_EQ(r, CRect(0, 0, 14, 26));
    EXPECT_EQ(r.CenterPoint(), CPoint(7, 13));
    EXPECT_EQ(CRect(CPoint(1, 2), CSize(3, 4)), CRect(1, 2, 4, 6));
}

TEST(CRectTest, IntersectAndUnion)
{
    struct Case {
        CRect a, b;
        BOOL meets;
        CRect inter;
        CRect uni;
    };
    const Case cases[] = {
        {CRect(0, 0, 10, 10), CRect(5, 5, 15, 15), TRUE, CRect(5, 5, 10, 10), CRect(0, 0, 15, 15)},
        // Touching edges do not intersect.
        {CRect(0, 0, 10, 10), CRect(10, 0, 20, 10), FALSE, CRect(0, 0, 0, 0), CRect(0, 0, 20, 10)},
        {CRect(0, 0, 10, 10), CRect(0, 0, 0, 0), FALSE, CRect(0, 0, 0, 0), CRect(0, 0, 10, 10)},
        {CRect(2, 2, 4, 4), CRect(0, 0, 10, 10), TRUE, CRect(2, 2, 4, 4), CRect(0, 0, 10, 10)},
    };
    for (const auto& c : cases) {
        CRect i;
        EXPECT_EQ(i.IntersectRect(c.a, c.b), c.meets);
        // Without overlap the result must be all zeros, besides the FALSE return.
        EXPECT_EQ(i, c.inter);
        CRect u;
        u.UnionRect(c.a, c.b);
        EXPECT_EQ(u, c.uni);
    }
}

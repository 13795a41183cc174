/*
 * Checks the ellipse and rectangle draw items; the rectangle class derives from the ellipse, so
 * one pointer type serves both. An item keeps its place twice: as the coordinates lt and br, and
 * as the pixel box m_rcScreen, which a projection computes from them. Picking and drawing work
 * from the pixel box, so those tests set it by hand, while the others project first. Records and
 * pictures are compared with ones built separately here.
 */
#include "planview/DIEllipse.h"
#include "planview/DIRect.h"
#include "planview/tests/DrawCheck.h"
#include "planview/tests/ItemTestSupport.h"

#include "basekit/ObjBase.h"
#include "geodex/Coordinate.h"
#include "paintkit/GdiArchive.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace ts = testing_support;
using V2 = CVec2Temp<double>;

// Order matters: the longitude function comes first, the latitude function second, as UpdatePoints
// takes them.
double (*kWebMercator[2])(double, int) = {&CCoordinate::LongitudeToPixel, &CCoordinate::LatitudeToPixel};

} // namespace

TEST(Ellipse, FactoryAndRecordOfBothKinds)
{
    struct Row {
        long type;
        const char* name;
    } rows[] = {{DI_ELLIPSE, "圆"}, {DI_RECT, "矩形"}};
    for (const Row& row : rows) {
        std::unique_ptr<CDI_Base> made(CDI_Base::GetDrawItem(row.type));
        auto* shape = dynamic_cast<CDIEllipse*>(made.get());
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->Type(), row.type);
        EXPECT_STREQ(shape->m_strName, row.name);
        EXPECT_EQ(shape->m_clrFill.GetValue(), 0x6400ff7du);
        EXPECT_EQ(shape->lt, V2(0, 0));

        // Each field gets its own value, so two fields swapped in the record would show up in the
        // byte comparison.
        shape->m_strName = "名&";
        shape->m_bFill = 1;
        shape->m_clrFill = Gdiplus::Color(0x01020304);
        shape->m_clrLine = Gdiplus::Color(0x05060708);
        shape->m_nLineWidth = 9;
        shape->lt = V2(116.5, 40.25);
        shape->br = V2(117.125, 39.5);
        // Spells out the record layout by hand: the base part with the name, then fill flag, fill
        // colour, line colour, line width and the corners as lt.x, lt.y, br.x, br.y. A change of
        // order or of a field's size breaks files already saved.
        const std::vector<BYTE> expected = ts::StoreArchive([&](CArchive& ar) {
            CObjBase base;
            base.m_strName = "名&";
            base.Serialize(ar);
            ar << int(1) << Gdiplus::Color(0x01020304) << Gdiplus::Color(0x05060708) << int(9);
            ar << 116.5 << 40.25 << 117.125 << 39.5;
        });
        EXPECT_EQ(RecordOf(*shape), expected) << row.type;
        ExpectRecordRoundTrip(row.type, expected);
    }
}

TEST(Ellipse, SetCoordSpans100By50PixelsAtTheMiddleZoom)
{
    CDIEllipse ellipse;
    ellipse.zmin = 9;
    ellipse.zmax = 11;
    // Close to the equator a Web Mercator pixel spans nearly the same number of degrees in both
    // directions, so 50 * d of latitude really projects to about 50 pixels. Further north the box
    // would come out taller.
    V2 click(10, 0.01);
    ellipse.SetCoord(click);
    // Degrees per pixel at zoom 10, the middle of 9 and 11: the world is 256 * 2^10 = 262144
    // pixels wide. That makes br.x about 10 + 0.1373.
    const double d = 360.0 / 262144;
    EXPECT_EQ(ellipse.lt, click);
    EXPECT_DOUBLE_EQ(ellipse.br.x, 10 + 100 * d);
    EXPECT_DOUBLE_EQ(ellipse.br.y, 0.01 - 50 * d);

    // Viewed at the same zoom 10, the box must come back as 100 by 50, give or take a pixel of
    // rounding.
    CVec3Temp<double> view(10, 0, 10);
    CSize size(800, 600);
    ellipse.UpdatePoints(view, size, kWebMercator);
    EXPECT_NEAR(ellipse.m_rcScreen.Width, 100, 1);
    EXPECT_NEAR(ellipse.m_rcScreen.Height, 50, 1);
    CRect tracker;
    ellipse.GetTrackerRect(tracker);
    EXPECT_EQ(tracker.right - tracker.left, ellipse.m_rcScreen.Width);
}

TEST(Ellipse, TheWholeBoxHits)
{
    CDIEllipse ellipse;
    // Covers x from 10 to 109 and y from 20 to 69. Right and bottom edges are exclusive, so (109,
    // 69) hits while x = 110 or y = 70 misses.
    ellipse.m_rcScreen = Gdiplus::Rect(10, 20, 100, 50);
    struct Row {
        CPoint at;
        int hit;
    } rows[] = {{{11, 21}, 1},  // corner: outside the ellipse, inside the box
                {{10, 20}, 1},  {{109, 69}, 1}, {{110, 40}, 0}, {{50, 70}, 0}, {{9, 40}, 0}};
    for (Row& row : rows)
        EXPECT_EQ(ellipse.IsPicked(row.at), row.hit) << row.at.x << "," << row.at.y;
}

TEST(Ellipse, EqualityAndClone)
{
    CDIEllipse ellipse;
    CDIRect rect;
    ellipse.m_strName = rect.m_strName = "same";
    ellipse.lt = rect.lt = V2(1, 2);
    ellipse.br = rect.br = V2(3, 1);
    // Name and corners agree, so only the kind can make the two unequal, and it must do so from
    // both sides.
    EXPECT_EQ(ellipse == &rect, 0);
    EXPECT_EQ(rect == &ellipse, 0);
    CDIEllipse twin = ellipse;
    EXPECT_EQ(ellipse == &twin, 1);
    twin.br.y = 1.5;
    EXPECT_EQ(ellipse == &twin, 0);

    rect.m_bFill = 1;
    rect.m_nLineWidth = 4;
    // Clone is not a full copy like the copy constructor used for twin: it takes over the style
    // (fill flag, line width), but name and corners go back to the defaults of the kind.
    std::unique_ptr<CDI_Base> copy(rect.Clone());
    auto* rectCopy = dynamic_cast<CDIRect*>(copy.get());
    ASSERT_NE(rectCopy, nullptr);
    EXPECT_STREQ(rectCopy->m_strName, "矩形");
    EXPECT_EQ(rectCopy->lt, V2(0, 0));
    EXPECT_EQ(rectCopy->m_nLineWidth, 4);
    EXPECT_EQ(rectCopy->m_bFill, 1);
    std::unique_ptr<CDI_Base> ellipseCopy(ellipse.Clone());
    EXPECT_EQ(ellipseCopy->Type(), DI_ELLIPSE);
    EXPECT_STREQ(ellipseCopy->m_strName, "圆");

    char info[64];
    ellipse.GetDetailInfo(info);
    // Width by height in degrees: 3 - 1 = 2 and 2 - 1 = 1.
    EXPECT_STREQ(info, "2.000000×1.000000");
}

TEST(Ellipse, DrawingWithAndWithoutOutline)
{
    // No line colour is set in this test, so green is the default one of both kinds.
    const QRgb green = qRgb(0, 255, 0);
    CDIEllipse ellipse;
    ellipse.m_rcScreen = Gdiplus::Rect(20, 20, 80, 40);
    CDIRect rect;
    rect.m_rcScreen = ellipse.m_rcScreen;

    // Line width 0 means different things: the ellipse still gets a hairline, the rectangle gets
    // no outline at all. The expected pictures are drawn with QPainter, where a pen of width 0 is
    // also one pixel wide.
    struct Row {
        CDIEllipse* item;
        int width;
        const char* name;
        std::function<void(QPainter&)> expected;
    } rows[] = {
        {&ellipse, 0, "ellipse-hairline",
         [](QPainter& p) {
             p.setPen(QPen(QColor(0, 255, 0), 0));
             p.drawEllipse(QRect(20, 20, 80, 40));
         }},
        {&ellipse, 3, "ellipse-width-3",
         [](QPainter& p) {
             p.setPen(QPen(QColor(0, 255, 0), 3));
             p.drawEllipse(QRect(20, 20, 80, 40));
         }},
        {&rect, 0, "rect-none", [](QPainter&) {}},
        {&rect, 1, "rect-width-1",
         [](QPainter& p) {
             p.setPen(QPen(QColor(0, 255, 0), 1));
             p.drawRect(QRect(20, 20, 80, 40));
         }},
    };
    for (Row& row : rows) {
        row.item->m_nLineWidth = row.width;
        const QImage picture = draw_check::Render(*row.item);
        EXPECT_TRUE(draw_check::Same(row.name, picture, draw_check::Expect(row.expected), 8, 4, 1)) << row.name;
        if (row.item == &rect && row.width == 0) {
            EXPECT_EQ(draw_check::CountColour(picture, green), 0);
        } else {
            // Keeps two blank pictures from passing as equal. The outline of the 80 by 40 box is
            // about 240 pixels long, so 150 leaves some room.
            EXPECT_GT(draw_check::CountColour(picture, green), 150) << row.name;
        }
    }

    // Filled: the inside takes the fill colour.
    rect.m_bFill = 1;
    rect.m_clrFill = Gdiplus::Color(0xff0000ff);
    const QImage filled = draw_check::Render(rect);
    // The counted area lies two pixels inside the box, clear of the width 1 outline left over from
    // the last row.
    EXPECT_EQ(draw_check::CountColour(filled, qRgb(0, 0, 255), QRect(22, 22, 76, 36)), 76 * 36);
    ellipse.m_bFill = 1;
    ellipse.m_clrFill = Gdiplus::Color(0xff0000ff);
    const QImage ellipseFilled = draw_check::Render(ellipse);
    // The square around the centre (60, 40) lies well inside: its corner (50, 30) gives (10/40)^2
    // + (10/20)^2 = 0.31, below 1. The 5 by 5 corner of the box checked next is outside the curve
    // and must stay unfilled.
    EXPECT_EQ(draw_check::CountColour(ellipseFilled, qRgb(0, 0, 255), QRect(50, 30, 20, 20)), 400);
    EXPECT_EQ(draw_check::CountColour(ellipseFilled, qRgb(0, 0, 255), QRect(20, 20, 5, 5)), 0);
}

TEST(Ellipse, MoveKeepsTheBoundInStep)
{
    CDIEllipse ellipse;
    ellipse.lt = V2(116.3, 40);
    ellipse.br = V2(116.4, 39.95);
    // Without a 2D map nothing moves and nothing is marked.
    ellipse.Move(10, 10);
    EXPECT_EQ(ellipse.lt, V2(116.3, 40));
    EXPECT_EQ(ellipse.m_bModified, 0);

    // Created only now, since the Move above needs the2dMap unset; the previous map comes back
    // when the test ends.
    Scoped2dMap map;
    ellipse.UpdatePDViewPoints();
    const Gdiplus::Rect before = ellipse.m_rcScreen;
    // Screen y grows downwards, so -20 moves the item up, towards higher latitude.
    ellipse.Move(30, -20);
    EXPECT_EQ(ellipse.m_bModified, 1);
    EXPECT_EQ(ellipse.m_rcScreen.X, before.X + 30);
    EXPECT_EQ(ellipse.m_rcScreen.Y, before.Y - 20);
    EXPECT_GT(ellipse.lt.x, 116.3);
    EXPECT_LT(ellipse.lt.y, 40.01 + 1);
    // The next projection keeps the moved place.
    ellipse.UpdatePDViewPoints();
    // The projection recomputes the pixel box from lt and br, so this passes only if Move shifted
    // the coordinates as well as the box. One pixel is allowed for rounding.
    EXPECT_NEAR(ellipse.m_rcScreen.X, before.X + 30, 1);
    EXPECT_NEAR(ellipse.m_rcScreen.Y, before.Y - 20, 1);
    EXPECT_NEAR(ellipse.m_rcScreen.Width, before.Width, 1);
    EXPECT_NEAR(ellipse.m_rcScreen.Height, before.Height, 1);
}

/*
 * Tests the arrow and flow items, and the ellipse where it shares the arrow's zoom rule. Records
 * are compared byte for byte with a stream written by hand, geometry with numbers worked out from
 * pixels per degree, and pictures with the same shape drawn by QPainter. For the flow, RunAt turns
 * screen points and a time into arrow positions and dash lengths, which Render then draws; the
 * tests therefore set m_vPoints, call RunAt and only then look at the arrows or the picture.
 */
#include "planview/DIArrow.h"
#include "planview/DIEllipse.h"
#include "planview/DIFlow.h"
#include "planview/tests/DrawCheck.h"
#include "planview/tests/ItemTestSupport.h"

#include "basekit/ObjBase.h"
#include "geodex/Coordinate.h"
#include "paintkit/GdiArchive.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

namespace ts = testing_support;
using V2 = CVec2Temp<double>;

// Longitude first, latitude second: UpdatePoints gets the pair as one array.
double (*kWebMercator[2])(double, int) = {&CCoordinate::LongitudeToPixel, &CCoordinate::LatitudeToPixel};

// A straight flow line of 100 pixels along y = 40, from x = 10.
CDIFlow StraightFlow()
{
    CDIFlow flow;
    V2 a(0, 0), b(1, 0);
    flow.SetCoord(a);
    flow.SetCoord(b);
    // Set directly, so no view or projection affects the result. The middle point splits the line
    // into two segments of 50 pixels, but positions count along the whole length.
    flow.m_vPoints = {{10, 40}, {60, 40}, {110, 40}};
    return flow;
}

} // namespace

TEST(Arrow, RecordAndFactory)
{
    std::unique_ptr<CDI_Base> made(CDI_Base::GetDrawItem(DI_ARROW));
    auto* arrow = dynamic_cast<CDIArrow*>(made.get());
    ASSERT_NE(arrow, nullptr);
    EXPECT_STREQ(arrow->m_strName, "arrow");
    arrow->m_fHeadAngle = 25;
    arrow->m_fHeadLength = 6.5f;
    arrow->m_fLength = 30;
    arrow->m_clrColor = Gdiplus::Color(0xff102030);
    arrow->m_vCoord = V2(116.25, 39.5);
    arrow->m_fDirection = 135;
    arrow->m_nWidth = 3;
    // The stream takes its widths from the C++ types, so the f suffixes and the int cast belong to
    // the format: 25.0f is written as a float, 116.25 as a double. The base part with the name
    // comes before the arrow's own fields.
    const std::vector<BYTE> expected = ts::StoreArchive([&](CArchive& ar) {
        CObjBase base;
        base.m_strName = "arrow";
        base.Serialize(ar);
        ar << 25.0f << 6.5f << 30.0f << Gdiplus::Color(0xff102030) << 116.25 << 39.5 << 135.0f << int(3);
    });
    EXPECT_EQ(RecordOf(*arrow), expected);
    ExpectRecordRoundTrip(DI_ARROW, expected);

    CDIArrow same = *arrow;
    // The operator takes a pointer and compares values: a copy is equal until its direction
    // changes.
    EXPECT_EQ(*arrow == &same, 1);
    same.m_fDirection = 136;
    EXPECT_EQ(*arrow == &same, 0);

    char info[128];
    arrow->GetDetailInfo(info);
    EXPECT_STREQ(info, "116.250000,39.500000 ↑:135.000000)");

    arrow->zmin = 9;
    arrow->zmax = 11;
    arrow->CalcBound();
    // Degrees per pixel at level 10, the middle of 9 and 11, where the world is 256 * 1024 =
    // 262144 pixels wide. The length of 30 pixels becomes about 0.0412 degrees, to the right and
    // downwards from the coordinate although the direction is 135.
    const double d = 360.0 / 262144;
    EXPECT_EQ(arrow->lt, V2(116.25, 39.5));
    EXPECT_DOUBLE_EQ(arrow->br.x, 116.25 + 30 * d);
    EXPECT_DOUBLE_EQ(arrow->br.y, 39.5 - 30 * d);
    // Four different values, so a change to any side would show; the arrow leaves the rectangle as
    // it got it.
    CRect kept(1, 2, 3, 4);
    arrow->GetTrackerRect(kept);
    EXPECT_EQ(kept, CRect(1, 2, 3, 4));
    CPoint at(0, 0);
    EXPECT_EQ(arrow->IsPicked(at), 0);
}

// A pasted or stored item can carry any zoom range: its pixel-sized shapes
// are measured at the nearest level the map has, never at a shift past 64.
TEST(Arrow, ZoomRangesBeyondTheMapsLevelsGiveTheNearestLevelsSize)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The middle of the range is held between 0 and 40: -4 gives 0, 55 gives 40, and NaN gives 0.
    // The last row is an ordinary range for comparison.
    const struct {
        float zmin, zmax;
        int level;
    } rows[] = {
        {-5, -3, 0}, {float(nan), float(nan), 0}, {-1e30f, -1e30f, 0}, {50, 60, 40}, {1e30f, 1e30f, 40}, {9, 11, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zmin);
        const double d = 360.0 / (256.0 * std::ldexp(1.0, row.level));
        CDIArrow arrow;
        arrow.m_vCoord = V2(116.25, 39.5);
        arrow.zmin = row.zmin;
        arrow.zmax = row.zmax;
        arrow.CalcBound();
        EXPECT_DOUBLE_EQ(arrow.br.x, 116.25 + arrow.m_fLength * d);

        CDIEllipse ellipse;
        // The range must be set before SetCoord, which already makes the box 100 pixels wide from
        // the clicked point; CalcBound is not called here.
        ellipse.zmin = row.zmin;
        ellipse.zmax = row.zmax;
        V2 click(10, 0.01);
        ellipse.SetCoord(click);
        EXPECT_DOUBLE_EQ(ellipse.br.x, 10 + 100 * d);
    }
}

TEST(Arrow, PointsEastAndDownTheScreen)
{
    // The arrow is centred on m_ptScreen: 20 pixels around (60, 40) run from x = 50 to 70. Screen
    // y grows downwards, so 90 degrees points down.
    struct Row {
        float direction;
        const char* name;
        QPointF tail, tip;
    } rows[] = {
        {0, "arrow-east", {50, 40}, {70, 40}},
        {90, "arrow-down", {60, 30}, {60, 50}},
    };
    for (const Row& row : rows) {
        CDIArrow arrow;
        arrow.m_fLength = 20;
        arrow.m_fHeadLength = 8;
        arrow.m_fHeadAngle = 30;
        arrow.m_nWidth = 1;
        arrow.m_fDirection = row.direction;
        arrow.m_ptScreen = Gdiplus::PointF(60, 40);
        const QImage picture = draw_check::Render(arrow);
        const QImage expected = draw_check::Expect([&](QPainter& p) {
            p.setPen(QPen(QColor(255, 0, 0), 1));
            // The barbs run back from the tip at 30 degrees to either side of the shaft. For
            // direction 0 they end near (63.07, 44) and (63.07, 36).
            const double a = row.direction * M_PI / 180, g = M_PI / 6;
            p.drawLine(row.tail, row.tip);
            p.drawLine(row.tip - QPointF(8 * std::cos(a - g), 8 * std::sin(a - g)), row.tip);
            p.drawLine(row.tip - QPointF(8 * std::cos(a + g), 8 * std::sin(a + g)), row.tip);
        });
        EXPECT_TRUE(draw_check::Same(row.name, picture, expected, 8, 2, 1));
        // The head is at the tip's end: red next to the tip, none behind the tail.
        const QPoint tip = row.tip.toPoint(), tail = row.tail.toPoint();
        // A quarter of the length behind the tail: for the east arrow (45, 40), whose 5 x 5 window
        // ends at x = 47, short of the tail at 50.
        const QPoint back = tail - (tip - tail) / 4;
        EXPECT_EQ(draw_check::CountColour(picture, qRgb(255, 0, 0), QRect(back - QPoint(2, 2), QSize(5, 5))), 0);
        // The shaft alone fills about seven pixels of this window, so more than 12 needs the barbs
        // as well.
        EXPECT_GT(draw_check::CountColour(picture, qRgb(255, 0, 0), QRect(tip - QPoint(6, 6), QSize(13, 13))), 12);
    }
}

TEST(Flow, RecordDropsTheSpeed)
{
    std::unique_ptr<CDI_Base> made(CDI_Base::GetDrawItem(DI_FLOW));
    auto* flow = dynamic_cast<CDIFlow*>(made.get());
    ASSERT_NE(flow, nullptr);
    EXPECT_STREQ(flow->m_strName, "流向");
    flow->m_vCoords = {{1, 2}, {3, 4}, {5, 6}};
    flow->m_clrLine = Gdiplus::Color(0x11111111);
    flow->m_nLineWidth = 3;
    // Differs from the 8 that a reader ends up with, which is how the test sees that the speed is
    // not in the record.
    flow->m_nSpeed = 20;
    flow->m_clrArrow = Gdiplus::Color(0x22222222);
    flow->m_nArrowThick = 4;
    flow->m_nArrowWidth = 5;
    flow->m_nArrowLength = 6;
    flow->m_nArrowSpacing = 7;
    flow->m_nArrowAngle = 45;
    // The coordinate count goes first as 32 bits, then the pairs; between line width and arrow
    // colour nothing stands for the speed.
    const std::vector<BYTE> expected = ts::StoreArchive([&](CArchive& ar) {
        CObjBase base;
        base.m_strName = "流向";
        base.Serialize(ar);
        ar << std::uint32_t(3) << 1.0 << 2.0 << 3.0 << 4.0 << 5.0 << 6.0;
        ar << Gdiplus::Color(0x11111111) << int(3) << Gdiplus::Color(0x22222222) << int(4) << int(5) << int(6)
           << int(7) << int(45);
    });
    EXPECT_EQ(RecordOf(*flow), expected);
    ExpectRecordRoundTrip(DI_FLOW, expected);
    CDIFlow read;
    std::vector<BYTE> bytes = expected;
    ASSERT_EQ(read.SetDIData(bytes.data(), int(bytes.size())), 1);
    EXPECT_EQ(read.m_nSpeed, 8);
    // Reading the record also gives one screen point per coordinate, before any UpdatePoints.
    EXPECT_EQ(read.m_vPoints.size(), 3u);
}

TEST(Flow, ValidityCoordsAndThinning)
{
    CDIFlow flow;
    V2 a(116, 40), b(116.1, 40), c(116.1, 40.00001);
    flow.SetCoord(a);
    // The same coordinate twice in a row is stored once. Two different ones are still not valid;
    // the third makes the flow valid.
    flow.SetCoord(a);
    flow.SetCoord(b);
    EXPECT_EQ(flow.m_vCoords.size(), 2u);
    EXPECT_EQ(flow.IsValid(), 0);
    flow.SetCoord(c);
    EXPECT_EQ(flow.IsValid(), 1);
    char info[32];
    flow.GetDetailInfo(info);
    EXPECT_STREQ(info, "点数:3");
    // c lies less than 5 pixels from b at zoom 10: dropped from the screen points.
    CVec3Temp<double> view(116.05, 40, 10);
    CSize size(800, 600);
    // At zoom 10, a and b are 0.1 * 262144 / 360, about 73 pixels, apart and both stay; c is about
    // a hundredth of a pixel from b.
    flow.UpdatePoints(view, size, kWebMercator);
    EXPECT_EQ(flow.m_vPoints.size(), 2u);
    flow.CalcBound();
    EXPECT_EQ(flow.br.x, 116.1);

    CDIFlow other;
    EXPECT_EQ(flow == &other, 1); // names only
    other.m_strName = "x";
    EXPECT_EQ(flow == &other, 0);
}

TEST(Flow, ArrowsPlacedFromTheElapsedTime)
{
    // The flow moves 8 pixels a second and the arrows stand 23 apart. An arrow exactly at the end
    // is left out: after 1000 ms the fifth would be at 8 + 92 = 100. The first dash is 16 less the
    // whole pixels travelled mod 16. It counts the full distance, while the arrows wrap at the
    // line's length: at 12500 ms the arrows are back at 0 but the dash is 16 - 100 mod 16 = 12.
    struct Row {
        std::uint32_t ms;
        std::vector<float> at; // pixels from the start
        float dash0;
    } rows[] = {
        {0, {0, 23, 46, 69, 92}, 16},
        {1000, {8, 31, 54, 77}, 8},
        {2000, {16, 39, 62, 85}, 16}, // floor(16) mod 16 = 0: the first dash starts again at 16
        {2125, {17, 40, 63, 86}, 15},
        {12500, {0, 23, 46, 69, 92}, 12}, // 100 px travelled: the whole line, back to the start
        {13000, {4, 27, 50, 73, 96}, 8},
    };
    for (const Row& row : rows) {
        CDIFlow flow = StraightFlow();
        // The time is handed in relative to m_nStartTime, so the result does not depend on the
        // clock.
        EXPECT_EQ(flow.RunAt(flow.m_nStartTime + row.ms), 1);
        // Must be an ASSERT: the loop below indexes m_vArrows by the expected count.
        ASSERT_EQ(flow.m_vArrows.size(), row.at.size()) << row.ms;
        for (size_t i = 0; i < row.at.size(); ++i) {
            EXPECT_NEAR(flow.m_vArrows[i].x, 10 + row.at[i], 1e-3) << row.ms << " " << i;
            EXPECT_NEAR(flow.m_vArrows[i].y, 40, 1e-3);
            EXPECT_NEAR(flow.m_vArrows[i].angle, 0, 1e-6);
        }
        EXPECT_EQ(flow.m_fDash[0], row.dash0) << row.ms;
        EXPECT_EQ(flow.m_fDash[1], 6);
        EXPECT_EQ(flow.m_fDash[2], 10);
        EXPECT_EQ(flow.m_fDash[3], 6);
    }
}

TEST(Flow, ArrowsFollowTheSegments)
{
    CDIFlow flow;
    // Segments of 30 and 60 pixels. The arrow at 46 is 16 into the second one, so at (40, 26) and
    // turned by 90 degrees; the next after 69 would be at 92, beyond the 90.
    flow.m_vPoints = {{10, 10}, {40, 10}, {40, 70}};
    ASSERT_EQ(flow.RunAt(flow.m_nStartTime), 1);
    ASSERT_EQ(flow.m_vArrows.size(), 4u); // 0, 23, 46, 69 of 90
    EXPECT_NEAR(flow.m_vArrows[1].x, 33, 1e-4);
    EXPECT_NEAR(flow.m_vArrows[1].y, 10, 1e-4);
    EXPECT_NEAR(flow.m_vArrows[2].x, 40, 1e-4);
    EXPECT_NEAR(flow.m_vArrows[2].y, 26, 1e-4);
    EXPECT_NEAR(flow.m_vArrows[2].angle, M_PI / 2, 1e-6);
}

TEST(Flow, NoPitchNoArrows)
{
    // Spacing plus width is 0, 0 and -17: a step that never gets to the end of the line. RunAt
    // must still succeed, without arrows, and the line must still be drawn.
    struct Row {
        int spacing, width;
    } rows[] = {{0, 0}, {-8, 8}, {-20, 3}};
    for (const Row& row : rows) {
        CDIFlow flow = StraightFlow();
        flow.m_nArrowSpacing = row.spacing;
        flow.m_nArrowWidth = row.width;
        EXPECT_EQ(flow.RunAt(flow.m_nStartTime + 500), 1);
        EXPECT_TRUE(flow.m_vArrows.empty());
        flow.m_clrLine = Gdiplus::Color(0xff0000ff);
        flow.m_nLineWidth = 1;
        EXPECT_GT(draw_check::CountColour(draw_check::Render(flow), qRgb(0, 0, 255)), 50);
    }
    // One point has no segment to move along, so RunAt reports 0.
    CDIFlow one;
    one.m_vPoints = {{1, 1}};
    EXPECT_EQ(one.RunAt(one.m_nStartTime), 0);
}

TEST(Flow, LineWidthZeroDrawsOnlyArrowsAndThicknessZeroOnlyTheDashes)
{
    const QRgb blue = qRgb(0, 0, 255), red = qRgb(255, 0, 0);
    CDIFlow flow = StraightFlow();
    flow.m_clrLine = Gdiplus::Color(0xff0000ff);
    flow.m_nLineWidth = 2;
    flow.m_nArrowThick = 1;
    // Run once for both pictures: arrows and dash lengths stay in the flow while the widths are
    // changed below.
    ASSERT_EQ(flow.RunAt(flow.m_nStartTime), 1);

    flow.m_nLineWidth = 0;
    const QImage arrows = draw_check::Render(flow);
    EXPECT_EQ(draw_check::CountColour(arrows, blue), 0);
    EXPECT_GT(draw_check::CountColour(arrows, red), 60);
    const QImage expected = draw_check::Expect([&](QPainter& p) {
        p.setPen(QPen(QColor(255, 0, 0), 1));
        const double g = M_PI / 6;
        for (float at : {0.0f, 23.0f, 46.0f, 69.0f, 92.0f}) {
            // Each arrow is centred on its position, 5 pixels to either side, with barbs of 8
            // pixels at 30 degrees.
            const QPointF q(10 + at, 40), tip = q + QPointF(5, 0);
            p.drawLine(q - QPointF(5, 0), tip);
            p.drawLine(tip - QPointF(8 * std::cos(-g), 8 * std::sin(-g)), tip);
            p.drawLine(tip - QPointF(8 * std::cos(g), 8 * std::sin(g)), tip);
        }
    });
    EXPECT_TRUE(draw_check::Same("flow-arrows", arrows, expected, 8, 4, 1));

    flow.m_nLineWidth = 2;
    flow.m_nArrowThick = 0;
    const QImage dashes = draw_check::Render(flow);
    EXPECT_EQ(draw_check::CountColour(dashes, red), 0);
    // Dashes 16, 6, 10, 6 line widths: 32, 12, 20, 12 pixels along y = 40.
    int runs = 0;
    bool inDash = false;
    for (int x = 10; x < 110; ++x) {
        const bool on = draw_check::Near(dashes.pixel(x, 40), blue, 40);
        // Counts a dash at its first blue pixel after one that is not blue.
        runs += on && !inDash;
        inDash = on;
    }
    EXPECT_EQ(runs, 3); // [0, 32), [44, 64), [76, 108) of the 100 pixels
    EXPECT_TRUE(draw_check::Near(dashes.pixel(20, 40), blue, 40));
    // 38 pixels along lies in the first gap, from 32 to 44.
    EXPECT_FALSE(draw_check::Near(dashes.pixel(10 + 38, 40), blue, 40));

    // Before the first step: a solid line.
    CDIFlow fresh;
    // RunAt is not called for this one, so its dash lengths are still 0 and the whole row of 100
    // pixels must be blue.
    fresh.m_vPoints = {{10, 40}, {110, 40}};
    fresh.m_nArrowThick = 0;
    fresh.m_nLineWidth = 2;
    fresh.m_clrLine = Gdiplus::Color(0xff0000ff);
    ASSERT_EQ(fresh.m_fDash[0], 0);
    const QImage solid = draw_check::Render(fresh);
    EXPECT_EQ(draw_check::CountColour(solid, blue, QRect(10, 40, 100, 1)), 100);
}

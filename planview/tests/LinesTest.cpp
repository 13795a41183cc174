/*
 * Checks CDILines through its public fields: the stored record, date line breaks, run state,
 * drawing, picking, vertex editing, projection and KML. Vertices live in m_vCoords and their
 * screen positions in m_vPoints, which ProjectLine fills from a view or a test sets by hand to
 * test drawing and picking alone. The run state sits behind m_runItem, where the arrow reads and
 * Edit() gives access for changes. Tests that move the run marker first set up a Scoped2dMap, and
 * those that depend on time a ScopedPlayback clock. Pictures are compared with ones painted by
 * QPainter.
 */
#include "planview/DILines.h"
#include "planview/kml_style_id.h"
#include "planview/tests/DrawCheck.h"
#include "planview/tests/ItemTestSupport.h"

#include "basekit/ObjBase.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "paintkit/GdiArchive.h"
#include "terrainkit/SRTM.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <string>

namespace {

namespace ts = testing_support;
using V2 = CVec2Temp<double>;

// Index 0 projects x from a longitude and index 1 projects y from a latitude; both take the zoom
// level as second argument.
double (*kWebMercator[2])(double, int) = {&CCoordinate::LongitudeToPixel, &CCoordinate::LatitudeToPixel};

// The vertices projected into a draw_check picture centred on the view point.
void ProjectLine(CDILines& line, V2 centre, int level)
{
    // The third component of the view is the zoom level, not a height.
    CVec3Temp<double> view(centre.x, centre.y, level);
    CSize size(draw_check::W, draw_check::H);
    line.UpdatePoints(view, size, kWebMercator);
}

// Without altitudes m_vAltitudes stays empty, which several tests below rely on. The name "line"
// comes back as "line_clone" in the clone test.
CDILines Line(std::vector<V2> vertices)
{
    return CDILines(vertices, nullptr, "line");
}

} // namespace

// Both kinds give a CDILines that reports DI_LINES, so DI_NEWLINES is accepted as input but is not
// what Type() answers.
TEST(Lines, FactoryMakesLinesForBothKinds)
{
    for (long type : {long(DI_LINES), long(DI_NEWLINES)}) {
        std::unique_ptr<CDI_Base> item(CDI_Base::GetDrawItem(type));
        ASSERT_NE(dynamic_cast<CDILines*>(item.get()), nullptr) << type;
        EXPECT_EQ(item->Type(), DI_LINES);
        EXPECT_STREQ(item->m_strName, "折线");
    }
}

// The expected bytes are put together field by field, independently of the line's own Serialize,
// so a change in order, type or width of a field shows up here. Each field has a value of its own
// where possible, so that swapped fields are noticed.
TEST(Lines, RecordFieldsInOrderAndByteForByte)
{
    std::vector<V2> vertices{{116.25, 39.5}, {116.75, 40.125}, {117, 40}};
    std::vector<float> altitudes{10.5f, -3.25f, 800};
    CDILines line(vertices, &altitudes, "京&<线");
    line.m_strText = "text";
    line.m_nLineWidth = 3;
    line.m_clrLine = Gdiplus::Color(0x80112233);
    line.m_nPointWidth = 2;
    line.m_clrPoint = Gdiplus::Color(0xff445566);
    CDILines::RUN_ITEM& run = line.m_runItem.Edit();
    run.m_fSpeed = 250;
    run.m_nRepeat = 2;
    run.m_clrColor = Gdiplus::Color(0xff00aa00);
    run.m_nWidth = 6;
    run.m_bAutoDir = 1;
    run.m_strPicture = "/no/such/路径.png";
    run.m_bShowPic = 1;
    run.m_ptAlign = CPoint(7, -9);
    run.m_nMoveMode = 2;
    run.m_nStartTime = 1700000000;
    run.m_vTimes = {0, 10, 20};

    // The order is: base name and text, run state, vertices, line and point style, altitudes. Each
    // list is preceded by its count.
    const std::vector<BYTE> expected = ts::StoreArchive([&](CArchive& ar) {
        CObjBase base;
        base.m_strName = "京&<线";
        base.m_strText = "text";
        base.Serialize(ar);
        ar << int(0) << 250.0f << int(2) << Gdiplus::Color(0xff00aa00) << int(6) << int(1);
        ar << CString("/no/such/路径.png");
        // Show-picture flag 1, alignment point 7 and -9, move mode 2 and the start time, then
        // three time steps after their count.
        ar << int(1) << int(7) << int(-9) << int(2) << int(1700000000) << int(3) << int(0) << int(10) << int(20);
        ar << std::uint32_t(3);
        for (const V2& v : vertices)
            ar << v.x << v.y;
        ar << int(3) << Gdiplus::Color(0x80112233) << int(2) << Gdiplus::Color(0xff445566);
        ar << std::uint32_t(3) << 10.5f << -3.25f << 800.0f;
    });
    EXPECT_EQ(RecordOf(line), expected);
    ExpectRecordRoundTrip(DI_LINES, expected);

    CDILines read;
    std::vector<BYTE> bytes = expected;
    ASSERT_EQ(read.SetDIData(bytes.data(), int(bytes.size())), 1);
    EXPECT_EQ(read.m_vPoints.size(), 3u);
    // Three vertices make two segments, and there is one length for each. Reading the record works
    // them out, as it holds no lengths.
    EXPECT_EQ(read.m_runItem->m_vLengths.size(), 2u);
    EXPECT_EQ(read.m_runItem->GetPicture(), nullptr); // the file is not there: the circle is drawn
    EXPECT_EQ(read.m_runItem->m_ptAlign.y, -9);
}

TEST(Lines, ARecordWithAHugeTimeStepCountFails)
{
    CDILines line = Line({{1, 1}, {2, 2}});
    std::vector<BYTE> bytes = RecordOf(line);
    // The time-step count sits after the start time: patch it to a count no record can hold.
    CDILines probe = Line({{1, 1}, {2, 2}});
    // An easily recognised value, used to find the step's position in the record without fixing an
    // offset here.
    probe.m_runItem.Edit().m_vTimes = {0x7eadbeef};
    std::vector<BYTE> withStep = RecordOf(probe);
    // One step adds exactly four bytes. The first line's run state was not edited, yet its record
    // has the same fields.
    ASSERT_EQ(withStep.size(), bytes.size() + 4);
    // Find the count (1) followed by the step and make it huge.
    for (size_t i = 0; i + 8 <= withStep.size(); ++i) {
        // Little-endian layout: the count 1 is 01 00 00 00 and the step 7eadbeef is ef be ad 7e,
        // so the bytes at i + 4 and i + 7 must be ef and 7e.
        if (withStep[i] == 1 && withStep[i + 1] == 0 && withStep[i + 4] == 0xef && withStep[i + 7] == 0x7e) {
            // Changing the top byte turns the count from 1 into 0x70000001, about 1.9 billion
            // steps, while the record still holds one. Reading must then return 0.
            withStep[i + 3] = 0x70;
            CDILines read;
            EXPECT_EQ(read.SetDIData(withStep.data(), int(withStep.size())), 0);
            return;
        }
    }
    FAIL() << "time-step count not found";
}

// A break is the index of the vertex that follows a crossing. From 179 to -179 the longitudes
// differ by 358 degrees, more than half a turn, so vertex 1 is a break; from 10 to -100 they
// differ by 110 and there is none.
TEST(Lines, BreaksOnlyWhereTheLineCrossesTheDateLine)
{
    struct Row {
        std::vector<V2> vertices;
        std::vector<int> breaks;
    } rows[] = {
        {{{179, 0}, {-179, 0}, {-178, 1}}, {1}},
        {{{-1, 0}, {1, 0}}, {}},                     // the prime meridian is crossed, not broken
        {{{-170, 5}, {170, 5}, {-170, 6}}, {1, 2}},
        {{{10, 0}, {-100, 0}}, {}},                  // 110 degrees the short way, not across ±180
        {{{0, 0}}, {}},
    };
    for (Row& row : rows) {
        CDILines line = Line(row.vertices);
        EXPECT_EQ(line.m_vBreaks.List(), row.breaks) << row.vertices.size();
    }
}

// The break list belongs to each line by value: copying, cloning and assigning carry it over, and
// a later change in one line must not reach another.
TEST(Lines, BreaksTravelWithCopiesEachItsOwn)
{
    const std::vector<int> one = {1}, none;
    CDILines crossing = Line({{179, 0}, {-179, 0}, {-178, 1}});
    CDILines plain = Line({{1, 0}, {2, 0}});
    CDILines copy(crossing);
    std::unique_ptr<CDI_Base> clone(crossing.Clone());
    EXPECT_EQ(copy.m_vBreaks.List(), one);
    EXPECT_EQ(static_cast<CDILines*>(clone.get())->m_vBreaks.List(), one);
    // The original moved off the date line: its copies keep their break.
    std::vector<V2> moved = {{170, 0}, {171, 0}, {172, 1}};
    crossing.SetCoords(moved);
    // The list is worked out from the current vertices, so it is recalculated after they change
    // and before it is read.
    crossing.CalcBreaks();
    EXPECT_EQ(crossing.m_vBreaks.List(), none);
    EXPECT_EQ(copy.m_vBreaks.List(), one);
    EXPECT_EQ(static_cast<CDILines*>(clone.get())->m_vBreaks.List(), one);
    // Assignment carries the list both ways, and a cleared line has none.
    plain = copy;
    EXPECT_EQ(plain.m_vBreaks.List(), one);
    copy = crossing;
    EXPECT_EQ(copy.m_vBreaks.List(), none);
    EXPECT_EQ(plain.m_vBreaks.List(), one);
    plain.ClearCoords();
    EXPECT_EQ(plain.m_vBreaks.List(), none);
}

TEST(Lines, RunStateIsMadeByItsFirstChangeAndTravelsWithCopies)
{
    CDILines line = Line({{116, 40}, {116.1, 40.1}, {116.2, 40}});
    // Until it is made it reads as a new run state, and neither playback,
    // projection, drawing nor storing makes it.
    EXPECT_FALSE(line.m_runItem.IsMade());
    // A default run state serves as the reference, so the test does not repeat the default values.
    const CDILines::RUN_ITEM fresh;
    EXPECT_EQ(line.m_runItem->m_fSpeed, fresh.m_fSpeed);
    EXPECT_EQ(line.m_runItem->m_clrColor.GetValue(), fresh.m_clrColor.GetValue());
    EXPECT_EQ(line.m_runItem->m_nWidth, fresh.m_nWidth);
    EXPECT_EQ(line.Run(), 0);
    ProjectLine(line, V2(116.1, 40), 10);
    draw_check::Render(line);
    CByteArray unmade;
    line.GetDIData(unmade);
    EXPECT_FALSE(line.m_runItem.IsMade());
    // Its record is that of a new run state.
    CDILines made = Line({{116, 40}, {116.1, 40.1}, {116.2, 40}});
    // Calling Edit() is enough to make the state, even when no field is changed.
    made.m_runItem.Edit();
    CByteArray record;
    made.GetDIData(record);
    // The records hold zero bytes, so the strings are built with explicit lengths; a plain C
    // string comparison would stop at the first zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unmade.GetData()), size_t(unmade.GetSize())),
              std::string(reinterpret_cast<const char*>(record.GetData()), size_t(record.GetSize())));

    // Copies carry it, each its own; a copy of an unmade one is unmade.
    CDILines copy(line);
    EXPECT_FALSE(copy.m_runItem.IsMade());
    made.m_runItem.Edit().m_fSpeed = 42;
    CDILines second(made);
    second.m_runItem.Edit().m_fSpeed = 7;
    EXPECT_EQ(made.m_runItem->m_fSpeed, 42);
    EXPECT_EQ(second.m_runItem->m_fSpeed, 7);
    // Assigning from a line whose run state is unmade drops the one that the target had, and reads
    // give the defaults again.
    second = line;
    EXPECT_FALSE(second.m_runItem.IsMade());
    EXPECT_EQ(second.m_runItem->m_fSpeed, fresh.m_fSpeed);
    copy = made;
    EXPECT_EQ(copy.m_runItem->m_fSpeed, 42);
}

TEST(Lines, ScreenPointsComeWithTheFirstProjection)
{
    // Without a map that projects them, a line made from vertices holds
    // none; the first projection gives one per vertex.
    CDILines line = Line({{116, 40}, {116.1, 40.1}, {116.2, 40}});
    EXPECT_TRUE(line.m_vPoints.empty());
    EXPECT_EQ(line.GetLastDrawPoint(), nullptr);
    CPoint anywhere(0, 0);
    // A line with vertices but no screen points cannot be hit, so picking before the first
    // projection returns 0.
    EXPECT_EQ(line.IsPicked(anywhere), 0);
    ProjectLine(line, V2(116.1, 40), 4);
    EXPECT_EQ(line.m_vPoints.size(), 3u);
    EXPECT_EQ(line.m_bOnScreen, 1);
}

TEST(Lines, DrawsAcrossThePrimeMeridian)
{
    CDILines line = Line({{-2, 0.5}, {-1, 0}, {1, 0}});
    line.m_nPointWidth = 0;
    line.m_clrLine = Gdiplus::Color(0xff0000ff);
    ProjectLine(line, V2(0, 0), 4);
    const QImage picture = draw_check::Render(line);
    // The expected picture uses the line's own projected points, so this compares the drawing and
    // not the projection.
    const QImage expected = draw_check::Expect([&](QPainter& p) {
        p.setPen(QPen(QColor(0, 0, 255), 1));
        QPointF points[3];
        for (int i = 0; i < 3; ++i)
            points[i] = QPointF(line.m_vPoints[i].X, line.m_vPoints[i].Y);
        p.drawPolyline(points, 3);
    });
    EXPECT_TRUE(draw_check::Same("lines-prime-meridian", picture, expected, 8, 4));
    // The middle segment itself is there.
    EXPECT_GE(draw_check::CountColour(picture, qRgb(0, 0, 255), QRect(55, 35, 10, 10)), 8);
}

// The vertices give a break at index 1, so the segment from vertex 0 to vertex 1 is left out and
// the one from vertex 1 to vertex 2 remains.
TEST(Lines, DoesNotDrawTheLongWayRoundTheDateLine)
{
    CDILines line = Line({{179, 0}, {-179, 0}, {-178, 1}});
    line.m_nPointWidth = 0;
    line.m_clrLine = Gdiplus::Color(0xff0000ff);
    line.m_vPoints = {{100, 40}, {10, 40}, {20, 30}}; // as a map west of the date line shows them
    const QImage picture = draw_check::Render(line);
    const QImage expected = draw_check::Expect([&](QPainter& p) {
        p.setPen(QPen(QColor(0, 0, 255), 1));
        p.drawLine(QPointF(10, 40), QPointF(20, 30));
    });
    EXPECT_TRUE(draw_check::Same("lines-date-line", picture, expected, 8, 2));
    // This strip lies on the straight way from (100, 40) to (10, 40), where the omitted segment
    // would have been.
    EXPECT_EQ(draw_check::CountColour(picture, qRgb(0, 0, 255), QRect(30, 38, 60, 5)), 0);
}

TEST(Lines, VertexMarks)
{
    // Line width 0 turns the connecting line off, which leaves the marks alone in the picture.
    CDILines line = Line({{0, 0}, {1, 1}});
    line.m_nLineWidth = 0;
    line.m_nPointWidth = 1;
    line.m_clrPoint = Gdiplus::Color(0xffff0000);
    line.m_vPoints = {{30, 30}, {90, 50}};
    const QImage picture = draw_check::Render(line);
    const QImage expected = draw_check::Expect([&](QPainter& p) {
        p.setPen(QPen(QColor(255, 0, 0), 1));
        // A ring of one pixel around each vertex.
        p.drawRect(QRect(29, 29, 2, 2));
        // With a pen of one pixel this covers 89 to 91 across and 49 to 51 down, a ring that
        // leaves the vertex at (90, 50) open.
        p.drawRect(QRect(89, 49, 2, 2));
    });
    EXPECT_TRUE(draw_check::Same("lines-vertex-marks", picture, expected, 8, 6));
    EXPECT_GE(draw_check::CountColour(picture, qRgb(255, 0, 0), QRect(28, 28, 5, 5)), 4);
    // A connecting line from (30, 30) to (90, 50) would pass through this box at (60, 40), so it
    // must hold no red.
    EXPECT_EQ(draw_check::CountColour(picture, qRgb(255, 0, 0), QRect(40, 20, 40, 40)), 0);
}

// No picture is loaded, so the marker is drawn as a circle around m_ptPos. Both line and point
// width are 0 to keep everything else out of the picture.
TEST(Lines, RunMarkerAsACircle)
{
    CDILines line = Line({{0, 0}, {1, 1}});
    line.m_nLineWidth = 0;
    line.m_nPointWidth = 0;
    line.m_runItem.Edit().m_bEnable = 1;
    line.m_runItem.Edit().m_ptPos = Gdiplus::PointF(60, 40);
    const QImage picture = draw_check::Render(line);
    const QImage expected = draw_check::Expect([&](QPainter& p) {
        p.setPen(QPen(QColor(0, 0, 255), 4));
        p.drawEllipse(QRectF(59, 39, 2, 2));
    });
    EXPECT_TRUE(draw_check::Same("lines-run-circle", picture, expected, 8, 6));
    EXPECT_GE(draw_check::CountColour(picture, qRgb(0, 0, 255), QRect(56, 36, 9, 9)), 12);
}

TEST(Lines, RunMarkerAsAPictureTurnedByTheDirection)
{
    // A 10 x 4 red bar whose alignment point is the middle of its left end.
    const auto dir = ts::MakeTempFolder("run-picture");
    QImage bar(10, 4, QImage::Format_ARGB32);
    bar.fill(Qt::red);
    const std::string path = (dir / "bar.png").string();
    ASSERT_TRUE(bar.save(QString::fromStdString(path)));

    CDILines line = Line({{0, 0}, {1, 1}});
    line.m_nLineWidth = 0;
    line.m_nPointWidth = 0;
    // The reference stays bound to the line's own run state, so the changes made in the loop show
    // in the next render.
    CDILines::RUN_ITEM& run = line.m_runItem.Edit();
    run.m_bEnable = 1;
    run.m_bShowPic = 1;
    ASSERT_EQ(run.LoadPicture(path.c_str()), 1);
    // The alignment point is the place in the picture that lands on m_ptPos and about which it
    // turns. Unturned, the bar covers x 60 to 69 and y 38 to 41. Turned by 90 degrees, its length
    // runs down from y 40 and its height of 4 is spread around x 60, giving x 58 to 61.
    run.m_ptAlign = CPoint(0, 2);
    run.m_ptPos = Gdiplus::PointF(60, 40);

    struct Row {
        int autoDir;
        double angle;
        QRect red; // where the bar must lie
    } rows[] = {
        {0, 90, QRect(60, 38, 10, 4)}, // not turned: the angle is ignored
        {1, 0, QRect(60, 38, 10, 4)},
        {1, 90, QRect(58, 40, 4, 10)}, // down the screen
    };
    for (const Row& row : rows) {
        run.m_bAutoDir = row.autoDir;
        run.m_dAngle = row.angle;
        const QImage picture = draw_check::Render(line);
        const QImage expected = draw_check::Expect([&](QPainter& p) { p.fillRect(row.red, Qt::red); });
        EXPECT_TRUE(draw_check::Same("lines-run-picture", picture, expected, 8, 4))
            << row.autoDir << " " << row.angle;
    }

    // A copy holds its own picture.
    CDILines copy(line);
    ASSERT_NE(copy.m_runItem->GetPicture(), nullptr);
    EXPECT_NE(copy.m_runItem->GetPicture(), run.GetPicture());
    // A failed load returns 0 and also drops the picture held before, while the copy made earlier
    // keeps its own.
    EXPECT_EQ(run.LoadPicture((dir / "none.png").string().c_str()), 0);
    EXPECT_EQ(run.GetPicture(), nullptr);
    EXPECT_NE(copy.m_runItem->GetPicture(), nullptr);
}

TEST(Lines, UniformRunAlongTheLine)
{
    ScopedPlayback clock;
    Scoped2dMap map;
    // Two vertices 10 km apart on the equator.
    const double east = 10.0 / CMath::CalculateDistance(0, 0, 1, 0);
    CDILines line = Line({{0, 0}, {east, 0}});
    line.m_runItem.Edit().m_bEnable = 1;
    line.m_runItem.Edit().m_fSpeed = 1000;
    line.m_runItem.Edit().m_bAutoDir = 1;
    // Passes the vertices to the run state, which then holds the total length of 10 km.
    line.m_runItem.Edit().SetLines(line.m_vCoords);
    ASSERT_NEAR(line.m_runItem->m_fTotal, 10, 1e-3);

    // At 1000 km/h the 10 km take 36 seconds. After 18 seconds the marker is at 5 km. After 54
    // seconds it has run 15 km, that is 5 km into the way back, with the angle at 180 degrees.
    // After 63 seconds it has run 17.5 km and is 2.5 km from the start.
    struct Row {
        std::uint64_t ms;
        double km;     // from the first vertex
        double angle;  // degrees
    } rows[] = {
        {18000, 5, 0},    // half-way out
        {27000, 7.5, 0},
        {54000, 5, 180},  // half-way back on the second pass
        {63000, 2.5, 180},
    };
    for (const Row& row : rows) {
        clock.At(row.ms);
        EXPECT_EQ(line.Run(), 1) << row.ms;
        V2 pos = line.m_runItem->m_vPos;
        EXPECT_NEAR(CMath::CalculateDistance(0, 0, pos.x, pos.y), row.km, 0.01) << row.ms;
        EXPECT_NEAR(line.m_runItem->m_dAngle, row.angle, 1e-6) << row.ms;
        Gdiplus::PointF screen;
        map.m_view.GetPosByCrood(pos, screen);
        EXPECT_FLOAT_EQ(line.m_runItem->m_ptPos.X, screen.X);
    }
    // The same time again moves nothing.
    EXPECT_EQ(line.Run(), 0);

    // One vertex has no segment to run along, so Run returns 0 and leaves the position as it was
    // set.
    CDILines single = Line({{5, 5}});
    single.m_runItem.Edit().m_bEnable = 1;
    single.m_runItem.Edit().m_vPos = V2(1, 2);
    EXPECT_EQ(single.Run(), 0);
    EXPECT_EQ(single.m_runItem->m_vPos, V2(1, 2));

    line.m_runItem.Edit().m_bEnable = 0;
    // The time differs from the last call, so the 0 comes from the disabled marker and not from an
    // unchanged clock.
    clock.At(1000);
    EXPECT_EQ(line.Run(), 0);
}

TEST(Lines, RecordedTimesRun)
{
    Scoped2dMap map;
    CDILines line = Line({{1, 1}, {2, 2}, {3, 3}});
    // The absolute times become a start time of 1000 and steps from one time to the next: 0, 10
    // and 20. Setting them also switches the move mode to 2.
    std::vector<unsigned long> times{1000, 1010, 1030};
    line.SetTimes(times);
    EXPECT_EQ(line.m_runItem->m_nMoveMode, 2);
    EXPECT_EQ(line.m_runItem->m_nStartTime, 1000u);
    EXPECT_EQ(line.m_runItem->m_vTimes, (std::vector<unsigned long>{0, 10, 20}));
    line.m_runItem.Edit().m_bEnable = 1;

    // The steps add up to a pass of 30 seconds, and the milliseconds are cut to whole seconds.
    // Seconds 1 to 10 of a pass give vertex 1 and seconds 11 to 30 give vertex 2. So 10999 counts
    // as 10 and stays at vertex 1, 31000 is second 1 of the next pass, and 60500 counts as 60, the
    // end of the second pass.
    struct Row {
        std::uint64_t ms;
        int vertex;
    } rows[] = {
        {15000, 2}, {31000, 1}, {5000, 1}, {10000, 1}, {10999, 1}, {11000, 2}, {30000, 2}, {60500, 2}, {61000, 1},
    };
    for (const Row& row : rows) {
        // Each row gets a clock of its own, as the times do not rise from row to row.
        ScopedPlayback clock;
        clock.At(row.ms);
        EXPECT_EQ(line.Run(), 1) << row.ms;
        EXPECT_EQ(line.m_runItem->m_nCurrent, row.vertex) << row.ms;
        EXPECT_EQ(line.m_runItem->m_vPos, line.m_vCoords[size_t(row.vertex)]) << row.ms;
    }
    // Appending: a second call adds three more steps.
    line.SetTimes(times);
    EXPECT_EQ(line.m_runItem->m_vTimes.size(), 6u);

    // Recorded mode without any steps has no pass to run through, so Run returns 0 even though the
    // marker is enabled.
    CDILines none = Line({{1, 1}, {2, 2}});
    none.m_runItem.Edit().m_bEnable = 1;
    none.m_runItem.Edit().m_nMoveMode = 2;
    EXPECT_EQ(none.Run(), 0);
}

TEST(Lines, StopAndStepsClampAtBothEnds)
{
    Scoped2dMap map;
    CDILines line = Line({{1, 1}, {2, 2}, {3, 3}});
    // The rows build on each other, each one starting at the vertex the last one reached. Steps
    // beyond an end stop there: 5 from vertex 2 stays at 2, and -9 from vertex 1 ends at 0. The
    // last row leaves the marker at vertex 2, so that Stop has a way to go back.
    struct Row {
        int steps;
        int vertex;
    } rows[] = {{1, 1}, {1, 2}, {5, 2}, {-1, 1}, {-9, 0}, {-1, 0}, {2, 2}};
    for (const Row& row : rows) {
        line.RunStepMove(row.steps);
        EXPECT_EQ(line.m_runItem->m_nCurrent, row.vertex) << row.steps;
        EXPECT_EQ(line.m_runItem->m_vPos, line.m_vCoords[size_t(row.vertex)]);
    }
    line.Stop();
    EXPECT_EQ(line.m_runItem->m_nCurrent, 0);
    EXPECT_EQ(line.m_runItem->m_vPos, V2(1, 1));
    Gdiplus::PointF screen;
    V2 first(1, 1);
    map.m_view.GetPosByCrood(first, screen);
    EXPECT_FLOAT_EQ(line.m_runItem->m_ptPos.Y, screen.Y);

    // With no vertices, stepping and stopping must leave the index at 0 instead of reading a
    // vertex.
    CDILines empty;
    empty.RunStepMove(3);
    empty.Stop();
    EXPECT_EQ(empty.m_runItem->m_nCurrent, 0);
}

// A hit near a vertex selects that vertex, while a hit on the segment between them returns 1 with
// the selection at -1.
TEST(Lines, PickedBesideASegmentSelectsTheNearerEnd)
{
    CDILines line = Line({{0, 0}, {1, 0}, {2, 0}});
    line.m_nLineWidth = 1;
    line.m_vPoints = {{10, 40}, {60, 40}, {110, 40}};
    struct Row {
        CPoint at;
        int hit;
        int selected;
    } rows[] = {
        {{35, 42}, 1, -1}, // 2 px beside the first segment
        {{35, 44}, 0, -1}, // 4 px beside
        {{11, 41}, 1, 0},  // near its first end
        {{58, 38}, 1, 1},  // near its second end
        {{108, 40}, 1, 2},
        {{5, 40}, 0, -1},  // beyond the end by more than r
        {{60, 10}, 0, -1},
    };
    for (Row& row : rows) {
        // A vertex is selected before each pick, so an expected -1 shows that the pick cleared the
        // selection, on a miss as well as on a hit along the segment.
        line.SelectPoint(1);
        EXPECT_EQ(line.IsPicked(row.at), row.hit) << row.at.x << "," << row.at.y;
        EXPECT_EQ(line.GetSelected(), row.selected) << row.at.x << "," << row.at.y;
    }
    // A line of width 0 is not drawn and cannot be picked, even by a point exactly on it.
    line.m_nLineWidth = 0;
    CPoint on(35, 40);
    EXPECT_EQ(line.IsPicked(on), 0);
}

TEST(Lines, VertexEditing)
{
    // AddPoint with and without altitudes, inserting before the selection.
    std::vector<V2> three{{1, 1}, {2, 2}, {3, 3}};
    std::vector<float> heights{10, 20, 30};
    CDILines withHeights(three, &heights, "a");
    // With nothing selected the vertex is appended; once vertex 1 is selected, the next one goes
    // in before it. Altitudes move along with the vertices, so both lists keep the same length.
    withHeights.AddPoint(V2(4, 4), 40);
    EXPECT_EQ(withHeights.m_vCoords.size(), 4u);
    EXPECT_EQ(withHeights.m_vAltitudes, (std::vector<float>{10, 20, 30, 40}));
    withHeights.SelectPoint(1);
    withHeights.AddPoint(V2(1.5, 1.5), 15);
    EXPECT_EQ(withHeights.m_vCoords[1], V2(1.5, 1.5));
    EXPECT_EQ(withHeights.m_vAltitudes, (std::vector<float>{10, 15, 20, 30, 40}));
    EXPECT_EQ(withHeights.m_vPoints.size(), 5u);

    CDILines plain = Line(three);
    // The line has no altitudes, so the height passed here is dropped. Storing it would leave one
    // altitude for four vertices.
    plain.AddPoint(V2(4, 4), 40);
    EXPECT_EQ(plain.m_vCoords.size(), 4u);
    EXPECT_TRUE(plain.m_vAltitudes.empty());

    // DeleteSelectedPoint of the last vertex moves the selection to the first.
    plain.SelectPoint(3);
    plain.DeleteSelectedPoint();
    EXPECT_EQ(plain.m_vCoords.size(), 3u);
    EXPECT_EQ(plain.GetSelected(), 0);
    plain.SelectPoint(1);
    plain.DeleteSelectedPoint();
    // Deleting a vertex that is not the last keeps the index, which now names the vertex that
    // followed, (3, 3).
    EXPECT_EQ(plain.GetSelected(), 1);
    EXPECT_EQ(plain.GetSelectedPoint(), V2(3, 3));
    plain.SetSelectedCoord(V2(9, 9));
    EXPECT_EQ(plain.m_vCoords[1], V2(9, 9));
    // An index past the end is no error; reading the selected point then gives DBL_MAX in both
    // coordinates.
    plain.SelectPoint(7);
    EXPECT_EQ(plain.GetSelectedPoint(), V2(DBL_MAX, DBL_MAX));

    // SetCoord of the same point twice adds one vertex.
    CDILines drawn;
    V2 p(5, 6);
    drawn.SetCoord(p);
    drawn.SetCoord(p);
    EXPECT_EQ(drawn.m_vCoords.size(), 1u);
    EXPECT_EQ(drawn.m_vPoints.size(), 1u);

    CRect tracker;
    CDILines empty;
    empty.GetTrackerRect(tracker);
    // With no vertices the rectangle stays inverted, minimum sides at INT_MAX and maximum sides at
    // INT_MIN, so callers must not take it for a real area.
    EXPECT_EQ(tracker, CRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN));
    EXPECT_EQ(empty.GetLastDrawPoint(), nullptr);

    std::vector<CVec3Temp<double>> elevations;
    // Removes the vertex together with its altitude 10, so the first elevation is now 15.
    withHeights.DeletePoint(0);
    withHeights.GetElvations(elevations);
    ASSERT_EQ(elevations.size(), 4u);
    EXPECT_EQ(elevations[0].z, 15);
    // The vector still holds the other line's values. A line without altitudes gives 0, which must
    // replace the 15 in the first entry.
    plain.GetElvations(elevations);
    EXPECT_EQ(elevations[0].z, 0);

    char info[64];
    // Four vertices less the two deleted leave two; replacing a coordinate did not change the
    // count.
    plain.GetDetailInfo(info);
    EXPECT_STREQ(info, "点数:2");
}

// At latitude 40 the second vertex is less than a metre from the first, and the fourth about 5.5 m
// from the third. Vertices 1 and 3 go, and the same indices must go from the altitudes and time
// steps, or later vertices would get their neighbour's values.
TEST(Lines, DeleteSamePointsKeepsAltitudesAndTimesInStep)
{
    // The second and fourth vertices lie within 10 m of the one before them.
    CDILines line = Line({{116, 40}, {116.00001, 40}, {116.1, 40}, {116.1, 40.00005}, {116.2, 40}});
    line.m_vAltitudes = {1, 2, 3, 4, 5};
    line.m_runItem.Edit().m_vTimes = {0, 1, 2, 3, 4};
    line.DeleteSamePoints(0);
    EXPECT_EQ(line.m_vCoords, (std::vector<V2>{{116, 40}, {116.1, 40}, {116.2, 40}}));
    EXPECT_EQ(line.m_vAltitudes, (std::vector<float>{1, 3, 5}));
    EXPECT_EQ(line.m_runItem->m_vTimes, (std::vector<unsigned long>{0, 2, 4}));
    EXPECT_EQ(line.m_vPoints.size(), 3u);
}

TEST(Lines, MoveAndScaleAboutACentre)
{
    CDILines line = Line({{116, 40}, {117, 39}});
    const double x0 = CCoordinate::LongitudeToPixel(116, 10), y0 = CCoordinate::LatitudeToPixel(40, 10);
    // The shift is in screen pixels at level 10.5. At level 10 it comes to 10 x 1.5 = 15 to the
    // right and 20 x 1.5 = 30 upwards.
    line.Move(10, -20, 10.5f); // k = 1.5
    EXPECT_NEAR(CCoordinate::LongitudeToPixel(line.m_vCoords[0].x, 10), x0 + 15, 1e-6);
    EXPECT_NEAR(CCoordinate::LatitudeToPixel(line.m_vCoords[0].y, 10), y0 - 30, 1e-6);
    // The bound has to follow the vertices after a move, as it does after the scaling below.
    EXPECT_EQ(line.lt.x, line.m_vCoords[0].x);

    CDILines square = Line({{10, 10}, {12, 8}});
    const V2 centre(11, 9);
    square.Scale(centre, 2, 0.5f);
    // Scaling is checked in projected pixels because latitude is not linear in Web Mercator. The
    // distance from the centre is doubled in x and halved in y, and the centre itself stays in
    // place.
    const double cx = CCoordinate::LongitudeToPixel(11, 20), cy = CCoordinate::LatitudeToPixel(9, 20);
    for (size_t i = 0; i < 2; ++i) {
        const double before_x = CCoordinate::LongitudeToPixel(i ? 12 : 10, 20);
        const double before_y = CCoordinate::LatitudeToPixel(i ? 8 : 10, 20);
        EXPECT_NEAR(CCoordinate::LongitudeToPixel(square.m_vCoords[i].x, 20), cx + 2 * (before_x - cx), 1e-3);
        EXPECT_NEAR(CCoordinate::LatitudeToPixel(square.m_vCoords[i].y, 20), cy + 0.5 * (before_y - cy), 1e-3);
    }
    EXPECT_EQ(square.br.x, square.m_vCoords[1].x);
}

TEST(Lines, ProjectionFlags)
{
    // A thousandth of a degree is far below one pixel at level 4, which sets m_bOnePixel, and well
    // over a hundred pixels at level 18, which clears it.
    CDILines line = Line({{0, 0}, {0.001, 0}});
    ProjectLine(line, V2(0, 0), 4);
    EXPECT_EQ(line.m_bOnePixel, 1);
    EXPECT_EQ(line.m_bOnScreen, 1);
    ProjectLine(line, V2(0, 0), 18);
    EXPECT_EQ(line.m_bOnePixel, 0);
    ProjectLine(line, V2(50, 0), 10);
    EXPECT_EQ(line.m_bOnScreen, 0);
    // Every vertex is outside this view, but an enabled run marker inside it is enough to count
    // the line as on screen.
    line.m_runItem.Edit().m_bEnable = 1;
    line.m_runItem.Edit().m_vPos = V2(50, 0);
    ProjectLine(line, V2(50, 0), 10);
    EXPECT_EQ(line.m_bOnScreen, 1);
}

TEST(Lines, EqualityCloneAndStyle)
{
    CDILines a = Line({{1, 1}, {2, 2}});
    CDILines b = Line({{1, 1}, {2, 2}});
    EXPECT_EQ(a == &b, 1);
    // Coordinates are compared without a tolerance, so a difference of one ten-millionth of a
    // degree makes the lines unequal.
    b.m_vCoords[1].x = 2.0000001;
    EXPECT_EQ(a == &b, 0);

    // Owner and enabled marker are set to values other than 0, so the checks below can show that a
    // clone resets both while it keeps vertices and altitudes.
    a.m_nOwner = 7;
    a.m_runItem.Edit().m_bEnable = 1;
    a.m_vAltitudes = {1, 2};
    std::unique_ptr<CDI_Base> clone(a.Clone());
    auto* copy = dynamic_cast<CDILines*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->m_strName, "line_clone");
    EXPECT_EQ(copy->m_vCoords, a.m_vCoords);
    EXPECT_EQ(copy->m_vAltitudes, a.m_vAltitudes);
    EXPECT_EQ(copy->m_nOwner, 0);
    EXPECT_EQ(copy->m_runItem->m_bEnable, 0);
    EXPECT_EQ(copy->zmin, CDI_Bound::DEFAULT_ZMIN);

    _kml_style_id style;
    style.width = 4;
    // Alpha 80, blue ff, green 00 and red 10 become ARGB 801000ff in the line's colour.
    style.lineColor = 0x80ff0010; // aabbggrr
    a.SetKmlStyle(&style);
    EXPECT_EQ(a.m_nLineWidth, 4);
    EXPECT_EQ(a.m_clrLine.GetValue(), 0x801000ffu);
    // A null style is accepted and leaves the line as it was.
    a.SetKmlStyle(nullptr);
    EXPECT_EQ(a.m_nLineWidth, 4);
}

TEST(Lines, KmlWritesNothingWithoutLineOrMarks)
{
    const auto path = ts::MakeTempFolder("lines-kml-none") / "x.kml";
    // Opened with plain fopen, because ExportKmlOpen would write a document head; a position of 0
    // then shows that the line itself wrote nothing.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    CDILines line = Line({{1, 1}, {2, 2}});
    line.m_nLineWidth = 0;
    line.m_nPointWidth = 0;
    // Collects any message box the export might raise; the check at the end expects none.
    ts::ScopedMessageBoxAnswers answers;
    line.ExportKml(file);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
    EXPECT_TRUE(answers.Asked().empty());
}

// The 2D map's mouse tools driven by mouse and key events on the offscreen
// window over the offline world map: drawing, selecting, editing, measuring,
// boxing, the layer offset drag, cursors and tips.

#include "app/shell/tests/RealMapTest.h"

#include "app/shell/MapGeometry.h"
#include "app/shell/PDView.h"
#include "jobdesk/DlgWorkTileDown.h"
#include "planview/Bound.h"
#include "planview/DlgBarDesign.h"
#include "planview/DlgRegion.h"
#include "planview/DrawItemsLock.h"

#include "assetlib/ResMgr.h"
#include "basekit/Tracker.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DIEllipse.h"
#include "planview/DIFlow.h"
#include "planview/DIMarker.h"
#include "planview/DIPolySelect.h"
#include "planview/DIPolygon.h"
#include "planview/DILines.h"
#include "prefpages/AccelFile.h"
#include "basekit/Timer.h"
#include "terrainkit/SRTM.h"
#include "testing/Testing.h"
#include "tilestore/ImageFile.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

using app_testing::TestApp;
using P = CVec3Temp<double>;
using V = CVec2Temp<double>;
namespace fs = std::filesystem;

namespace {

// The fixture pins centre, zoom and units, so a pixel position converts to a known coordinate
// through At and the tests can state expected degrees. Its helpers send synthetic mouse events and
// commands to the view, and do not call the handlers directly.
class MapTools : public app_testing::RealMapTest {
protected:
    void SetUp() override
    {
        RealMapTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so without this check the
        // lines below would go on with a view that may not have been set up.
        if (HasFatalFailure())
            return;
        theOption->m_bQualityFirst = 0;
        W = view->width();
        H = view->height();
        theOption->m_bNavBar = 0; // the slider stays out of the clicks
        // The units are fixed because the measuring texts depend on them. The area unit 1 set here
        // must match the 1 passed to AreaText in MeasuringTextsFollowTheUnits.
        theOption->m_nLengthUnit = 0;
        theOption->m_nAreaUnit = 1;
        // Zoom 10 is the level that PIXEL is computed for; starting elsewhere would break every
        // expectation written as a number of pixels.
        view->Locate(P(116.5, 39.5, 10), 0);
        // Commands depend on this flag: with 0 even the move tool's command is reported as
        // disabled, as CommandsAreTickedAndEnabledByTheirTable shows.
        view->m_bMapReady = 1;
    }

    // What a real double click delivers: press, release, press, double
    // click, release.
    void DoubleClick(QPoint p)
    {
        // Click supplies the first press and release of the sequence.
        Click(p);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, p);
    }
    // The moves go in quarter steps, so the tool sees intermediate points and not one jump. From
    // (200, 100) to (400, 300) they are (250, 150), (300, 200), (350, 250) and (400, 300), and the
    // last one falls on the release point. The modifiers go with the press and the release only.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mousePress(view, Qt::LeftButton, mods, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(view, from + (to - from) * i / 4);
        QTest::mouseRelease(view, Qt::LeftButton, mods, to);
    }
    // The null second argument makes OnCmdMsg run the command; with a CCmdUI it reports the
    // command's state instead. The assertion leaves just this helper, so a caller carries on after
    // a failure.
    void Command(UINT id) { ASSERT_TRUE(view->OnCmdMsg(id, nullptr)) << id; }
    // Answers the next modal dialog by the command, after look has seen it.
    void AnswerModal(UINT command, std::function<void(QWidget*)> look = {})
    {
        // Call this before the action that opens the dialog: a modal dialog holds that action
        // until it closes, and the timer fires inside the dialog's own event loop. The captures
        // are by value because this function has returned by then. As a child of the view, a poll
        // that meets no dialog ends with the view.
        auto* poll = new QTimer(view);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, command, look] {
            // Until a modal dialog of this class is active the cast gives null and the poll tries
            // again 10 ms later.
            auto* dlg = dynamic_cast<CDialogEx*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            // The poll stops before the callbacks run, so an event loop started by look or by the
            // command cannot answer a second time. The timer is inside its own signal here, hence
            // deleteLater and not delete.
            poll->stop();
            poll->deleteLater();
            if (look)
                look(dlg);
            // The command goes straight to the dialog's handler, so no button has to be found or
            // clicked.
            dlg->OnCommand(command);
        });
        poll->start(10);
    }

    int W = 0, H = 0;
};

// Each axis is checked on its own, so a failure tells whether the longitude or the latitude is
// off.
void ExpectNear(const V& a, const V& b, double tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
}

// Shown at every zoom (an item made from vertices is shown near the zoom
// that fits it).
template <class T>
T* Everywhere(T* item)
{
    // The range includes zoom 10, where the tests click; an item hidden at that zoom could not be
    // hit.
    item->zmin = 2;
    item->zmax = 23;
    return item;
}

// A pixel at zoom 10, in degrees of longitude.
constexpr double PIXEL = 360.0 / (256 << 10);

} // namespace

// Both kinds share tool mode 4 and differ in the command, which the view keeps as the kind of the
// next item.
TEST_F(MapTools, PolylineAndPolygonAreDrawnByClicksAndFinishedByTheRightButton)
{
    struct Case {
        UINT command;
        int type;
    } cases[] = {{40021, DI_LINES}, {40022, DI_POLYGON}};
    for (const Case& c : cases) {
        // The count before drawing is also the index of the item about to be made, since new items
        // are appended.
        const size_t before = ItemCount();
        Command(c.command);
        EXPECT_EQ(view->GetToolMode(), 4);
        EXPECT_EQ(view->m_nNewItemType, int(c.command));
        const QPoint clicks[] = {{200, 200}, {400, 220}, {300, 400}};
        for (QPoint p : clicks)
            Click(p);
        // Three clicks must give one item with three vertices, not three items.
        ASSERT_EQ(ItemCount(), before + 1) << c.command;
        auto* item = dynamic_cast<CDILines*>(Item(before));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Type(), c.type);
        ASSERT_EQ(item->m_vCoords.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            ExpectNear(item->m_vCoords[i], At(clicks[i].x(), clicks[i].y()), 1e-9, "vertex");
        // Stored in the background as soon as it is made.
        EXPECT_TRUE(item->m_bModified == 1 || item->m_nID != 0) << "a new item is marked for the database";
        // The item being drawn stays selected between clicks; the right button drops the selection
        // but keeps the drawing tool active.
        EXPECT_EQ(view->m_pSelected, item);
        Click({500, 500}, Qt::NoModifier, Qt::RightButton);
        EXPECT_EQ(view->m_pSelected, nullptr);
        EXPECT_EQ(view->GetToolMode(), 4);
        // The next click starts another item.
        Click({600, 300});
        EXPECT_EQ(ItemCount(), before + 2);
        Click({600, 300}, Qt::NoModifier, Qt::RightButton);
        // Only the finished three-vertex item is left, so the second pass starts with a count of 1
        // and finds its own item at index 1.
        view->RemoveDrawItem(Item(before + 1), 1);
    }
}

TEST_F(MapTools, FreehandFlowLineByDraggingAndRemovedWhenInvalid)
{
    Command(40028);
    Drag({100, 100}, {300, 200});
    ASSERT_EQ(ItemCount(), 1u);
    auto* flow = dynamic_cast<CDIFlow*>(Item(0));
    ASSERT_NE(flow, nullptr);
    // The drag delivers a press and four moves, but only a lower bound is checked, not how many of
    // them become vertices.
    EXPECT_GE(flow->m_vCoords.size(), 3u);
    EXPECT_TRUE(flow->IsValid());
    // A press and release in place leaves one point: too little to be a line.
    Click({500, 500});
    EXPECT_EQ(ItemCount(), 1u);
    // The pointer is compared as well as the count, so the item that survives must be the dragged
    // one and not a replacement.
    EXPECT_EQ(Item(0), flow);
}

TEST_F(MapTools, EllipseByABandAndByAClick)
{
    Command(40020);
    Drag({200, 150}, {400, 300});
    ASSERT_EQ(ItemCount(), 1u);
    CDI_Base* ellipse = Item(0);
    ASSERT_EQ(ellipse->Type(), DI_ELLIPSE);
    // Two pixels are about 0.0027 degrees here (PIXEL is 360 / 262144, about 0.00137). The top
    // left corner is the north-west one, so lt carries the larger latitude.
    ExpectNear(ellipse->lt, At(200, 150), 2 * PIXEL, "band's top left");
    ExpectNear(ellipse->br, At(400, 300), 2 * PIXEL, "band's bottom right");
    // A click (a band of 10 pixels or less) places the default ellipse at the point.
    Click({600, 400});
    ASSERT_EQ(ItemCount(), 2u);
    CDI_Base* small = Item(1);
    // Only the corner is checked; the size of the default ellipse is not pinned by this test.
    ExpectNear(small->lt, At(600, 400), 2 * PIXEL, "a click places the item at the point");
}

TEST_F(MapTools, SelectionByClickAndByBandsInBothDirections)
{
    // The square spans pixels 300 to 400 and lies wholly within the band from 250 to 450, while
    // the second polygon starts at x 700, well outside it.
    std::vector<V> ring = {At(300, 300), At(400, 300), At(400, 400), At(300, 400)};
    auto* inside = Everywhere(new CDIPolygon(ring, nullptr, "a"));
    std::vector<V> far = {At(700, 100), At(750, 100), At(750, 150)};
    auto* outside = Everywhere(new CDIPolygon(far, nullptr, "b"));
    view->AddDrawItem(inside, 0, 0);
    view->AddDrawItem(outside, 0, 0);
    Command(32757);
    ASSERT_EQ(view->GetToolMode(), 6);

    struct Case {
        QPoint from, to;
        const char* what;
    } bands[] = {{{250, 250}, {450, 450}, "left to right"}, {{450, 450}, {250, 250}, "right to left"}};
    for (const Case& band : bands) {
        // Bit 2 marks an item as chosen by a band. Both flags start out wrong on purpose, so the
        // band has to set the one and clear the other to pass.
        inside->m_nFlags &= ~2;
        outside->m_nFlags |= 2;
        Drag(band.from, band.to);
        EXPECT_TRUE(inside->m_nFlags & 2) << band.what;
        EXPECT_FALSE(outside->m_nFlags & 2) << band.what << ": only what lies in the band";
        // A band marks items by their flags and leaves m_pSelected null; that pointer belongs to
        // selection by a click.
        EXPECT_EQ(view->m_pSelected, nullptr);
    }
    Click({350, 350});
    EXPECT_EQ(view->m_pSelected, inside);
    ASSERT_NE(view->m_pSelectedCopy, nullptr);
    // The copy must be a separate object, or edits made to the one would show in the other at
    // once.
    EXPECT_NE(view->m_pSelectedCopy.get(), inside);
    // The design bar works on an item and its copy.
    ASSERT_NE(theDesignBar, nullptr);
    auto* operation = theDesignBar->findChild<QComboBox*>();
    ASSERT_NE(operation, nullptr);
    // The combo box stands for the whole bar: it is enabled while an item is selected and disabled
    // after a click on empty map.
    EXPECT_TRUE(operation->isEnabled());
    Click({600, 600});
    EXPECT_EQ(view->m_pSelected, nullptr);
    EXPECT_FALSE(operation->isEnabled());
    // The dialogs edit vertices under the map's own item lock.
    EXPECT_EQ(CDrawItemsLock::Get(), &view->m_lockItems);
}

TEST_F(MapTools, DoubleClickInModifyModeOpensThePropertyDialogOfTheSelectedItem)
{
    std::vector<V> ring = {At(300, 300), At(400, 300), At(400, 400), At(300, 400)};
    auto* polygon = Everywhere(new CDIPolygon(ring, nullptr, "a"));
    view->AddDrawItem(polygon, 0, 0);
    Command(32754);
    Click({350, 350});
    ASSERT_EQ(view->m_pSelected, polygon);
    QString shown;
    // The closer is queued before the double click, because a modal dialog would hold DoubleClick
    // until it is closed. If no dialog is up when it fires, shown stays empty and the check below
    // fails.
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            shown = dialog->metaObject()->className();
            dialog->close();
        }
    });
    DoubleClick({350, 350});
    EXPECT_FALSE(shown.isEmpty()) << "no property dialog";
    // Opening and closing the dialog must not leave modify mode.
    EXPECT_EQ(view->GetToolMode(), 5);
}

TEST_F(MapTools, ModifyMovesAndResizesByTheTracker)
{
    // A polygon moves by its tracker's middle.
    std::vector<V> ring = {At(300, 300), At(400, 300), At(400, 400), At(300, 400)};
    auto* polygon = Everywhere(new CDIPolygon(ring, nullptr, "p"));
    view->AddDrawItem(polygon, 0, 0);
    Command(32754);
    ASSERT_EQ(view->GetToolMode(), 5);
    Click({350, 350});
    ASSERT_EQ(view->m_pSelected, polygon);
    // The selection has to give the tracker a rectangle, since the drag below starts inside it.
    ASSERT_FALSE(view->m_pTracker->m_rect.IsRectEmpty());
    // A handle size of 0 leaves nothing to resize by: a polygon is moved as a whole, unlike the
    // ellipse below with its size of 8.
    EXPECT_EQ(view->m_pTracker->m_nHandleSize, 0);
    const V lt = polygon->lt;
    Drag({350, 350}, {400, 380});
    // 50 pixels to the right are about 0.069 degrees; the tolerance of two pixels leaves room for
    // rounding to whole pixels.
    EXPECT_NEAR(polygon->lt.x, lt.x + 50 * PIXEL, 2 * PIXEL);
    EXPECT_TRUE(polygon->m_bModified == 1 || polygon->m_nID != 0);
    // A drag without Ctrl moves the item itself, so the count stays at one.
    EXPECT_EQ(ItemCount(), 1u);

    // An ellipse resizes by its bottom-right handle.
    view->SetToolMode(1);
    Command(40020);
    Drag({100, 100}, {200, 200});
    // The polygon is still item 0, so the ellipse just drawn is item 1.
    auto* ellipse = Item(1);
    Command(32754);
    Click({150, 150});
    ASSERT_EQ(view->m_pSelected, ellipse);
    const CRect r = view->m_pTracker->m_rect;
    EXPECT_EQ(view->m_pTracker->m_nHandleSize, 8);
    const V before = ellipse->br;
    // Three pixels beyond the corner is within the handle, which is 8 pixels wide and drawn
    // outside the rectangle.
    const CPoint handle(r.right + 3, r.bottom + 3); // the handles lie outside
    // The hit is asserted before the drag, so a missed handle is reported as such and not as a
    // wrong size afterwards.
    ASSERT_EQ(view->m_pTracker->HitTest(handle), CTracker::hitBottomRight);
    Drag({handle.x, handle.y}, {handle.x + 60, handle.y + 40});
    EXPECT_NEAR(ellipse->br.x, before.x + 60 * PIXEL, 3 * PIXEL) << "the bound follows the tracker";
    // Dragging down lowers the latitude. PIXEL measures longitude, so the vertical change is
    // checked by direction only.
    EXPECT_LT(ellipse->br.y, before.y);
}

TEST_F(MapTools, CtrlDragCopiesAPolygonAndMovesAMarker)
{
    std::vector<V> ring = {At(300, 300), At(400, 300), At(400, 400), At(300, 400)};
    auto* polygon = Everywhere(new CDIPolygon(ring, nullptr, "p"));
    view->AddDrawItem(polygon, 0, 0);
    Command(32754);
    Click({350, 350});
    const V lt = polygon->lt;
    // Only the modifier differs from a plain move. The copy ends 100 pixels, about 0.137 degrees,
    // east of the original.
    Drag({350, 350}, {450, 350}, Qt::ControlModifier);
    ASSERT_EQ(ItemCount(), 2u) << "a copy";
    // The tolerance is far below one pixel, so even a one-pixel shift of the original would fail.
    ExpectNear(polygon->lt, lt, 1e-9, "the original stays");
    CDI_Base* copy = Item(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Type(), DI_POLYGON);
    EXPECT_NEAR(copy->lt.x, lt.x + 100 * PIXEL, 2 * PIXEL);
    // The selection passes to the copy, so a further edit would act on the copy and not on the
    // original.
    EXPECT_EQ(view->m_pSelected, copy);

    // A marker has no copy: it is moved, and nothing null enters the list.
    view->SetToolMode(1);
    CDI_Base* marker = CDI_Base::GetDrawItem(DI_MARKER);
    ASSERT_NE(marker, nullptr);
    V at = At(600, 500);
    marker->SetCoord(at);
    view->AddDrawItem(marker, 0, 0);
    Command(32754);
    // The click lands ten pixels above the marker's coordinate and must still hit it.
    Click({600, 490});
    ASSERT_EQ(view->m_pSelected, marker);
    const CRect r = view->m_pTracker->m_rect;
    // The grip is taken from the tracker's centre, so the test does not depend on the size of the
    // marker's picture.
    const QPoint grip(r.CenterPoint().x, r.CenterPoint().y);
    Drag(grip, grip + QPoint(40, 0), Qt::ControlModifier);
    // Three items: the polygon, its copy and the marker.
    EXPECT_EQ(ItemCount(), 3u);
    for (size_t i = 0; i < ItemCount(); ++i)
        EXPECT_NE(Item(i), nullptr);
    EXPECT_NEAR(static_cast<CDIMarker*>(marker)->m_vPos.x, at.x + 40 * PIXEL, 3 * PIXEL);
    view->update();
    QCoreApplication::processEvents(); // paints without a null item
}

TEST_F(MapTools, AddVertexTakesTheGroundHeightOfTheTile)
{
    // A flat SRTM tile of 1234 m under the view.
    const fs::path dir = fs::path(theOption->m_strCachePath.GetString()) / "dem" / "srtm";
    // The tile is written below the cache path before any height is asked for.
    fs::create_directories(dir);
    // A three-second SRTM tile has 1201 x 1201 samples of two bytes, 2884802 bytes in all.
    std::vector<unsigned char> bytes(1201 * 1201 * 2);
    // The samples are big-endian: 0x04 then 0xD2 is 0x04D2, which is 1234.
    for (size_t i = 0; i < bytes.size(); i += 2)
        bytes[i] = 0x04, bytes[i + 1] = 0xD2;
    // The name gives the tile's south-west corner: it covers 39 to 40 north and 116 to 117 east,
    // which contains the view's centre at 116.5, 39.5.
    testing_support::WriteFileBytes(dir / "N39E116.hgt", bytes);
    theOption->m_nDemSource = 1;

    std::vector<V> points = {At(300, 300), At(400, 300)};
    // The existing heights are 0, so a value of 1234 can only have come from the tile.
    std::vector<float> heights = {0, 0};
    auto* line = Everywhere(new CDILines(points, &heights, "l"));
    view->AddDrawItem(line, 0, 0);
    // The order matters: the add-vertex command needs a selection, and going from mode 6 to 16 is
    // a change that keeps it.
    view->SetToolMode(6);
    view->SelectDrawItem(line);
    Command(32752);
    ASSERT_EQ(view->GetToolMode(), 16);
    EXPECT_EQ(view->m_pSelected, line) << "mode 16 keeps the selection";
    // The point lies 60 pixels below the line, so it is taken as a new vertex position and not as
    // one that exists.
    Click({350, 360});
    ASSERT_EQ(line->m_vCoords.size(), 3u);
    // Altitudes run parallel to the coordinates: each new vertex must add one to both, or the
    // indices drift apart.
    ASSERT_EQ(line->m_vAltitudes.size(), 3u);
    EXPECT_FLOAT_EQ(line->m_vAltitudes.back(), 1234.0f);
    EXPECT_TRUE(line->m_bModified == 1 || line->m_nID != 0); // or stored already
}

TEST_F(MapTools, DeleteVertexAndTakeBack)
{
    std::vector<V> points = {At(300, 300), At(400, 300), At(400, 400)};
    auto* line = Everywhere(new CDILines(points, nullptr, "l"));
    view->AddDrawItem(line, 0, 0);
    Command(32757);
    Click({400, 300}); // selects the item
    Click({400, 300}); // and its vertex
    ASSERT_EQ(view->m_pSelected, line);
    // With a CCmdUI the call only asks for the command's state and deletes nothing; the plain
    // Command further down does the work.
    CCmdUI ui(32755);
    ASSERT_TRUE(view->OnCmdMsg(32755, &ui));
    ASSERT_TRUE(ui.m_bEnabled) << "a selected vertex";
    Command(32755);
    ASSERT_EQ(line->m_vCoords.size(), 2u);
    // With the middle vertex gone, the former third point moves up to index 1.
    ExpectNear(line->m_vCoords[1], points[2], 1e-12, "the middle vertex went");

    // Take back: the measurement loses its last point, one point deletes it.
    view->SetToolMode(14);
    Click({100, 100});
    Click({200, 100});
    // The measurement lives in m_pTempItem, apart from the map's item list, so taking back points
    // does not touch the line above.
    ASSERT_NE(view->m_pTempItem, nullptr);
    Command(32944);
    EXPECT_EQ(static_cast<CDILines*>(view->m_pTempItem.get())->m_vCoords.size(), 1u);
    // One remaining point has no length, so the text is cleared along with the second point.
    EXPECT_TRUE(view->m_strTempText.IsEmpty());
    Command(32944);
    EXPECT_EQ(view->m_pTempItem, nullptr);
}

TEST_F(MapTools, FreeRegionClosedByADoubleClickAndByEsc)
{
    struct Case {
        bool esc;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        // Each pass starts again from the move tool, so the second does not depend on how the
        // first ended.
        Command(32749);
        Command(32779);
        ASSERT_EQ(view->GetToolMode(), 3);
        Click({100, 100});
        Click({300, 100});
        ASSERT_NE(view->m_pFreeRegion, nullptr);
        ASSERT_EQ(view->m_pFreeRegion->m_vCoords.size(), 2u);
        if (c.esc) {
            // With Esc the third corner needs its own click; in the other branch the double click
            // supplies it.
            Click({300, 300});
            QTest::keyClick(view, Qt::Key_Escape);
            EXPECT_EQ(view->GetToolMode(), 3) << "Esc ends the region, not the tool";
        } else {
            // The double click's point is added once and the region closed.
            DoubleClick(QPoint(300, 300));
        }
        ASSERT_NE(view->m_pFreeRegion, nullptr);
        EXPECT_FALSE(view->m_pFreeRegion->IsAdding()) << (c.esc ? "Esc" : "double click");
        // The ring holds three corners and the first one repeated at the end, so 4 points. A
        // double click that added its point twice would give 5.
        EXPECT_EQ(view->m_pFreeRegion->m_vCoords.size(), 3u + 1) << "a closed ring of three";
        // The right button deletes it.
        Click({500, 500}, Qt::NoModifier, Qt::RightButton);
        EXPECT_EQ(view->m_pFreeRegion, nullptr);
    }
}

TEST_F(MapTools, BoxZoomOfAQuarterWidthAtZoomTenGivesTwelve)
{
    Command(32780);
    ASSERT_EQ(view->GetToolMode(), 2);
    // A band a quarter of the view wide fits four times into it. Four is two doublings, hence 10 +
    // 2 = 12.
    const int w = W / 4;
    // The corners are converted before the drag, since At depends on the view and the drag changes
    // it.
    const V lt = At(100, 100), br = At(100 + w, 300);
    Drag({100, 100}, {100 + w, 300});
    EXPECT_EQ(view->GetViewCenter().z, 12);
    EXPECT_NEAR(view->GetViewCenter().x, (lt.x + br.x) / 2, 1e-6);
    EXPECT_EQ(view->GetToolMode(), 1) << "then the move tool";
    // A band of 10 x 30 pixels is ignored.
    Command(32780);
    // The height of 30 would do, but the width of 10 does not exceed the limit: both sides have to
    // be larger than 10 pixels.
    Drag({100, 100}, {110, 130});
    EXPECT_EQ(view->GetViewCenter().z, 12);
    // An ignored band also keeps the box tool, so the user can simply draw again; only a completed
    // zoom returns to the move tool.
    EXPECT_EQ(view->GetToolMode(), 2);
}

TEST_F(MapTools, RegionBandsGiveTheirCornersNormalised)
{
    for (int mode = 7; mode <= 13; ++mode) {
        // All the box modes share one band routine, so the same corners are expected from each of
        // them.
        view->SetToolMode(mode);
        if (mode == 7 || mode == 8 || mode == 9 || mode == 10 || mode == 11 || mode == 12 || mode == 13)
            AnswerModal(IDCANCEL);
        // The press is at the south-east and the release at the north-west, so raw start and end
        // points would give swapped corners. The view has to sort each axis.
        Drag({400, 300}, {200, 100}); // right to left, bottom to top
        // The box remembers the mode it was drawn in, which is needed because the tool can change
        // once the band is done.
        EXPECT_EQ(view->m_nBoxMode, mode);
        ExpectNear(view->m_vBoxLt, At(200, 100), 1e-9, "west and north");
        ExpectNear(view->m_vBoxBr, At(400, 300), 1e-9, "east and south");
        view->SetToolMode(1);
    }
}

TEST_F(MapTools, DownloadBoxHandsItsRectangleAndLevelsToTheTileDownload)
{
    // Cancelled: nothing starts, and the move tool follows all the same.
    Command(32714);
    EXPECT_EQ(view->GetToolMode(), 7);
    AnswerModal(IDCANCEL);
    Drag({200, 100}, {400, 300});
    EXPECT_EQ(view->GetToolMode(), 1);
    // The work window exists after the cancel, but it stays hidden and its work has no points.
    auto* dlg = dynamic_cast<CDlgWorkTileDown*>(view->GetWorkDialog(DW_TILE_DOWN));
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->GetStcWork()->GetPoints().empty());

    // A band of 10 pixels or less in one direction asks nothing.
    Command(32714);
    // The band is 200 pixels high but only 10 wide. No answer is armed, since no dialog is
    // expected to open.
    Drag({200, 100}, {210, 300});
    EXPECT_EQ(view->GetToolMode(), 7);

    // OK: the band's rectangle at the levels from the whole zoom to three more.
    V lt, br;
    // The corners are copied out while the dialog is still open, because OK is sent right after
    // this callback. Capturing by reference works because the drag below does not return before
    // the answer.
    AnswerModal(IDOK, [&](QWidget* w) {
        auto* region = dynamic_cast<CDlgRegion*>(w);
        ASSERT_NE(region, nullptr);
        lt = region->m_lt;
        br = region->m_br;
    });
    Drag({400, 300}, {200, 100});
    ExpectNear(lt, At(200, 100), 1e-9, "west and north");
    ExpectNear(br, At(400, 300), 1e-9, "east and south");
    EXPECT_EQ(view->GetToolMode(), 1);
    // The window from the cancelled attempt is used again, so the pointer taken there stays valid
    // here.
    EXPECT_EQ(view->GetWorkDialog(DW_TILE_DOWN), dlg) << "one window of the kind";
    EXPECT_TRUE(dlg->isVisible());
    std::vector<V> ring;
    // The expected ring is built by the shared helper from the dialog's corners, so its point
    // order and closing follow the same rule as the work's own.
    Get_BoundToCoords(lt, br, ring);
    const std::vector<V> points = dlg->GetStcWork()->GetPoints();
    // The sizes must agree before the loop indexes both vectors.
    ASSERT_EQ(points.size(), ring.size());
    for (size_t i = 0; i < ring.size(); ++i)
        ExpectNear(points[i], ring[i], 1e-9, "ring point");
    // The first level is the current zoom 10 and the last is 10 + 3 = 13.
    EXPECT_EQ(dlg->GetStcWork()->GetLevels(), CPoint(10, 13));
    // The offline map has no web layer: the window says why nothing runs.
    EXPECT_FALSE(dlg->GetStcWork()->IsRunning());
    EXPECT_FALSE(dlg->GetStcWork()->GetMessage().IsEmpty());
    // The corners are kept for the next region dialog.
    CDlgRegion next(1, view, nullptr);
    // A new dialog reads the corners back from the profile under the same key, which shows they
    // were stored and not just held by the old dialog.
    next.ReadProfile("down");
    ExpectNear(next.m_lt, lt, 1e-6, "kept west and north");
    ExpectNear(next.m_br, br, 1e-6, "kept east and south");
}

TEST_F(MapTools, OffsetDragIsStoredForBothOffsetTypes)
{
    CMapLayer* layer = nullptr;
    {
        // The layer list is shared, so it is read under its lock; the inner block releases the
        // lock before any mouse event is sent.
        CSingleLock lock(&view->m_lockLayers, TRUE);
        ASSERT_FALSE(view->m_layers.empty());
        layer = view->m_layers.back();
    }
    CImageFile* file = layer->m_pImageFile;
    ASSERT_NE(file, nullptr);
    for (int type : {0, 1}) {
        // Earlier offsets are removed first, so the single entry expected after the drag must be
        // the new one.
        for (CImageFile::IMAGE_OFFSET* o : file->GetOffsets())
            file->DeleteOffset(o);
        // The layout is computed again without offsets, which makes originX a true starting point
        // for the comparison after the drag.
        view->CalcLayout(1);
        const double originX = layer->m_dOriginX;
        // Type 0 stores the shift in pixels and type 1 in degrees; the drag itself is the same for
        // both.
        view->m_nOffsetType = type;
        Command(32977);
        ASSERT_EQ(view->GetToolMode(), 17);
        Drag({500, 400}, {540, 400});
        const auto offsets = file->GetOffsets();
        ASSERT_EQ(offsets.size(), 1u) << type;
        if (type == 0) {
            EXPECT_EQ(offsets[0]->bPixel, 1);
            EXPECT_EQ(offsets[0]->px, 40);
            EXPECT_EQ(offsets[0]->py, 0);
        } else {
            EXPECT_EQ(offsets[0]->bDegree, 1);
            // 40 pixels are about 0.055 degrees at zoom 10, and the check allows a quarter of a
            // pixel.
            EXPECT_NEAR(offsets[0]->dlon, 40 * PIXEL, PIXEL / 4);
            EXPECT_NEAR(offsets[0]->dlat, 0, 1e-9);
        }
        // The picture stays where it was dropped.
        EXPECT_NEAR(layer->m_dOriginX, originX + 40, 1.0) << type;
        // The live drag distance is back at zero once the stored offset carries the move.
        EXPECT_EQ(layer->m_ptDrag, CPoint(0, 0));
        view->SetToolMode(1);
    }
}

TEST_F(MapTools, AMeasurementStaysOnARightClickAndGoesWithItsToolOrTheClearCommand)
{
    std::vector<V> points = {At(300, 300), At(400, 300)};
    view->AddDrawItem(new CDILines(points, nullptr, "keep"), 0, 0);
    struct Case {
        UINT tool;
        UINT ends; // the command that ends it
    } cases[] = {{32748, 32749}, {32747, 32748}, {32748, 32710}};
    for (const Case& c : cases) {
        Command(c.tool);
        Click({100, 100});
        Click({300, 100});
        Click({300, 300});
        ASSERT_NE(view->m_pTempItem, nullptr);
        // The text is kept before the right click, so an unchanged measurement can be told from
        // one that was worked out again.
        const CString text = view->m_strTempText;
        EXPECT_FALSE(text.IsEmpty());
        Click({300, 100}, Qt::NoModifier, Qt::RightButton);
        ASSERT_NE(view->m_pTempItem, nullptr) << c.tool;
        EXPECT_EQ(view->m_strTempText, text);
        // Command 32748 measures in mode 14 and 32747 in mode 15; the right button changes
        // neither.
        EXPECT_EQ(view->GetToolMode(), c.tool == 32748 ? 14 : 15);
        // Esc's move tool, the other measuring tool, the clear command.
        if (c.ends == 32710)
            app.OnCmdMsg(c.ends, nullptr);
        else
            Command(c.ends);
        // The clear command is sent to the application and the other two to the view, but each
        // must drop the item and its text together.
        EXPECT_EQ(view->m_pTempItem, nullptr) << c.ends;
        EXPECT_TRUE(view->m_strTempText.IsEmpty()) << c.ends;
        view->SetToolMode(1);
    }
}

TEST_F(MapTools, MeasuringTextsFollowTheUnits)
{
    Command(32747);
    ASSERT_EQ(view->GetToolMode(), 15);
    Click({100, 100});
    Click({300, 100});
    EXPECT_TRUE(view->m_strTempText.IsEmpty()) << "two points are no area";
    Click({300, 300});
    std::vector<V> ring = {At(100, 100), At(300, 100), At(300, 300)};
    CString expected;
    // The expected text comes from the same formatter, so this checks the ring and the unit the
    // view uses, not the wording.
    MapGeometry::AreaText(CMath::CalculateAcreagePolygon(ring), 1, expected);
    EXPECT_STREQ(view->m_strTempText, expected);
    // 32746 turns the measuring tool off again; the profile value picks the tool.
    Command(32746);
    EXPECT_EQ(view->GetToolMode(), 1);
    // The value 0 picks mode 14 when the toggle turns measuring on.
    theRegFile->SetLong("measure", 0);
    Command(32746);
    EXPECT_EQ(view->GetToolMode(), 14);
}

TEST_F(MapTools, CursorFollowsTheMode)
{
    struct Case {
        int mode;
        const HCURSOR* cursor;
    } cases[] = {{1, &theRes->m_hCursor111}, {2, &theRes->m_hCursor113},  {3, &theRes->m_hCursor114},
                 {4, &theRes->m_hCursor112}, {9, &theRes->m_hCursor113},  {14, &theRes->m_hCursor110},
                 {15, &theRes->m_hCursor110}, {17, &theRes->m_hCursorHand}};
    for (const Case& c : cases) {
        // Setting the mode alone is not enough for the check: the cursor is compared after a mouse
        // move over the map.
        view->SetToolMode(c.mode);
        QTest::mouseMove(view, QPoint(500, 400));
        EXPECT_EQ(view->cursor().shape(), c.cursor->shape()) << c.mode;
        // All picture cursors share the shape BitmapCursor, so equal shapes prove little and the
        // images have to be compared too.
        if (c.cursor->shape() == Qt::BitmapCursor)
            EXPECT_EQ(view->cursor().pixmap().toImage(), c.cursor->pixmap().toImage()) << c.mode;
        view->SetToolMode(1);
    }
}

TEST_F(MapTools, TipShowsAMarkersNameAndClearsWhenItGoes)
{
    CDI_Base* marker = CDI_Base::GetDrawItem(DI_MARKER);
    ASSERT_NE(marker, nullptr);
    marker->m_strName = "灯塔";
    V at = At(500, 400);
    marker->SetCoord(at);
    view->AddDrawItem(marker, 0, 0);
    // The tip is tested with the move tool, the mode the fixture starts in.
    ASSERT_EQ(view->GetToolMode(), 1);
    QTest::mouseMove(view, QPoint(500, 390));
    ASSERT_EQ(view->m_pTipItem, marker);
    ASSERT_NE(view->m_tip, nullptr);
    EXPECT_TRUE(view->m_tip->isVisible());
    EXPECT_EQ(view->m_tip->text(), QString::fromUtf8("灯塔"));
    EXPECT_LE(view->m_tip->maximumWidth(), CPDView::TIP_MAX_WIDTH);
    view->RemoveDrawItem(marker, 1);
    // The view keeps a plain pointer to the item under the mouse. Removing the item must clear it,
    // or the next move or click would use a deleted object.
    EXPECT_EQ(view->m_pTipItem, nullptr);
    EXPECT_FALSE(view->m_tip->isVisible());
    // A click now opens nothing and crashes nothing.
    Click({500, 390});
}

TEST_F(MapTools, ToolModeTransitions)
{
    // The two points differ in both x and y on purpose: a level line would give a tracker
    // rectangle without height, which IsRectEmpty reports as empty even with a selection.
    std::vector<V> points = {At(300, 300), At(400, 380)};
    auto* line = new CDILines(points, nullptr, "l");
    view->AddDrawItem(line, 0, 0);
    struct Case {
        int from, to;
        bool keepsSelection; // and the tracker
        bool keepsMeasure;
        // Of the changes listed, only the one to mode 1 clears the tip item.
        bool clearsTip;
    } cases[] = {
        {6, 5, true, false, false},  {6, 16, true, false, false}, {5, 6, false, false, false},
        {14, 15, false, false, false}, {14, 1, false, false, true}, {15, 4, false, false, false},
    };
    for (const Case& c : cases) {
        // The starting mode is set first, because a mode change can itself clear the selection,
        // measurement and tip that are planted next.
        view->SetToolMode(c.from);
        view->SelectDrawItem(line);
        view->m_pTempItem.reset(new CDILines);
        view->m_pTipItem = line;
        view->SetToolMode(c.to);
        EXPECT_EQ(view->GetToolMode(), c.to);
        EXPECT_EQ(view->m_pSelected == line, c.keepsSelection) << c.from << "->" << c.to;
        // The tracker must follow the selection: a rectangle left behind without an item would
        // still offer something to grab.
        EXPECT_EQ(view->m_pTracker->m_rect.IsRectEmpty(), !c.keepsSelection) << c.from << "->" << c.to;
        EXPECT_EQ(view->m_pTempItem != nullptr, c.keepsMeasure) << c.from << "->" << c.to;
        EXPECT_EQ(view->m_pTipItem == nullptr, c.clearsTip) << c.from << "->" << c.to;
        // The pointer was planted by hand, so it is removed before the next case.
        view->m_pTipItem = nullptr;
    }
    // The other bits of the mode stay.
    view->m_nToolMode |= 0x100;
    view->SetToolMode(3);
    // Only the mode number is replaced: 0x100 with mode 3 gives 0x103.
    EXPECT_EQ(view->m_nToolMode, 0x100 | 3);
    view->SetToolMode(1);
}

TEST_F(MapTools, CommandsAreTickedAndEnabledByTheirTable)
{
    struct Case {
        UINT id;
        int mode;
    } cases[] = {{32749, 1}, {32780, 2}, {32779, 3}, {32756, 4}, {32754, 5},
                 {32757, 6}, {32748, 14}, {32747, 15}, {32752, 16}, {32714, 7}, {32716, 8}};
    for (const Case& c : cases) {
        view->SetToolMode(c.mode);
        // The CCmdUI asks for the command's state, so checking a row does not switch the tool.
        CCmdUI ui(c.id);
        ASSERT_TRUE(view->OnCmdMsg(c.id, &ui)) << c.id;
        EXPECT_EQ(ui.m_nCheck, 1) << c.id;
    }
    view->SetToolMode(1);
    // The selection is cleared directly, so the result depends on the pointer the commands check
    // and not on a mode change.
    view->m_pSelected = nullptr;
    for (UINT id : {32752u, 32753u, 32755u}) {
        CCmdUI ui(id);
        ASSERT_TRUE(view->OnCmdMsg(id, &ui));
        EXPECT_FALSE(ui.m_bEnabled) << id << " needs a selection";
    }
    // The move tool is enabled in normal use, so a disabled answer here comes from the map not
    // being ready.
    view->m_bMapReady = 0;
    CCmdUI move(32749);
    view->OnCmdMsg(32749, &move);
    EXPECT_FALSE(move.m_bEnabled);
    // The new-item kinds: ticked by the chosen kind.
    view->OnNewItemType(40022);
    // Two kinds are asked, so the tick must be on the chosen one and off the other.
    CCmdUI polygon(40022), ellipse(40020);
    ASSERT_TRUE(view->OnCmdMsg(40022, &polygon));
    ASSERT_TRUE(view->OnCmdMsg(40020, &ellipse));
    EXPECT_EQ(polygon.m_nCheck, 1);
    EXPECT_EQ(ellipse.m_nCheck, 0);
}

namespace {

// The Qt key and modifiers of a key of the shortcut table.
std::pair<Qt::Key, Qt::KeyboardModifiers> QtKeyOf(DWORD value)
{
    // The virtual key is in the high word and the modifier flags are in the low one. A value of
    // 0x00740000, for example, has key 0x74 and no modifiers, which becomes F5.
    const int vk = int(value >> 16);
    Qt::KeyboardModifiers mods;
    if (value & FCONTROL)
        mods |= Qt::ControlModifier;
    if (value & FSHIFT)
        mods |= Qt::ShiftModifier;
    if (value & FALT)
        mods |= Qt::AltModifier;
    // A key not handled below stays unknown, and press fails on it with the row's text.
    Qt::Key key = Qt::Key_unknown;
    // Function keys and letters are consecutive in both numberings, so an offset is enough: 0x74 -
    // 0x70 = 4 steps on from F1 is F5.
    if (vk >= 0x70 && vk <= 0x7B)
        key = Qt::Key(Qt::Key_F1 + (vk - 0x70));
    else if (vk >= 0x41 && vk <= 0x5A)
        key = Qt::Key(Qt::Key_A + (vk - 0x41));
    else
        switch (vk) {
        case 0x08: key = Qt::Key_Backspace; break;
        case 0x1B: key = Qt::Key_Escape; break;
        case 0x25: key = Qt::Key_Left; break;
        case 0x26: key = Qt::Key_Up; break;
        case 0x27: key = Qt::Key_Right; break;
        case 0x28: key = Qt::Key_Down; break;
        case 0x2E: key = Qt::Key_Delete; break;
        default: break;
        }
    return {key, mods};
}

} // namespace

// Every row of the shortcut table, pressed on the map as a user presses it,
// does what its caption says; a row added without a check here fails.
TEST_F(MapTools, EveryShortcutKeyDoesWhatItsCaptionSays)
{
    testing_support::ScopedMessageBoxAnswers answers;
    auto* frame = app.GetMainWnd();
    // The key is looked up in the table by its command, so changing a key there needs no change
    // here. The return after the first match means FAIL is reached only when no row has the
    // command.
    auto press = [&](UINT id) {
        for (const auto& row : CAccelFile::COMMANDS)
            if (row.cmd == id) {
                const auto [key, mods] = QtKeyOf(row.value);
                ASSERT_NE(key, Qt::Key_unknown) << row.text;
                QTest::keyClick(view, key, mods);
                return;
            }
        FAIL() << "no key for " << id;
    };
    auto centre = [&] { return view->GetViewCenter(); };
    auto selectVertexOf = [&](CDILines* line, QPoint vertex) {
        Command(32757);
        Click(vertex); // the item
        Click(vertex); // its vertex
        ASSERT_EQ(view->m_pSelected, line);
        // An x of DBL_MAX is how a line says that no vertex is selected.
        ASSERT_NE(line->GetSelectedPoint().x, DBL_MAX);
    };
    auto threePointLine = [&] {
        std::vector<V> points = {At(300, 300), At(400, 300), At(400, 400)};
        auto* line = Everywhere(new CDILines(points, nullptr, "l"));
        view->AddDrawItem(line, 0, 0);
        return line;
    };
    // The returned check runs long after this call has ended, so the three parameters are captured
    // by value. The helpers it uses by reference live as long as the test.
    auto pans = [&](UINT id, double dlon, double dlat) {
        return [&, id, dlon, dlat] {
            view->Locate(P(116.5, 39.5, 10), 0);
            view->SetToolMode(1);
            press(id);
            // 16 pixels the way the arrow points, none across it (a pixel's
            // rounding aside).
            EXPECT_EQ(dlon != 0, std::fabs(centre().x - 116.5) > 8 * PIXEL) << id;
            // The 8-pixel limit sits halfway between the 16 pixels of a real pan and the 0
            // expected across it, so rounding cannot tip the result.
            EXPECT_EQ(dlat != 0, std::fabs(centre().y - 39.5) > 8 * PIXEL) << id;
            // The product is positive only if the centre moved the expected way. For the left
            // arrow, a longitude change of about -0.022 times -1 gives 0.022.
            EXPECT_GT((centre().x - 116.5) * dlon + (centre().y - 39.5) * dlat, 0) << id << ": the way the arrow points";
        };
    };
    // The checks are keyed by command; the order they run in comes from the shortcut table, not
    // from this map.
    const std::map<UINT, std::function<void()>> effects = {
        {32728, [&] { // 回首页
             view->Locate(P(100.25, 30.5, 7), 0);
             Command(32729); // 设置为首页
             // The view is moved away after the home position is stored, so only the key can bring
             // it back.
             view->Locate(P(116.5, 39.5, 10), 0);
             press(32728);
             EXPECT_EQ(centre(), P(100.25, 30.5, 7));
         }},
        {32723, [&] { // 全屏
             press(32723);
             EXPECT_TRUE(frame->IsFullScreen());
             EXPECT_TRUE(frame->menuBar()->isHidden());
             // The second press tests the way back and also leaves the window normal for the rows
             // that follow.
             press(32723);
             EXPECT_FALSE(frame->IsFullScreen());
         }},
        {32765, [&] { // 刷新
             struct Paints : QObject {
                 int n = 0;
                 // The comma returns false after counting, so the paint event still reaches the
                 // view.
                 bool eventFilter(QObject*, QEvent* e) override { return n += e->type() == QEvent::Paint, false; }
             } paints;
             // Paints already waiting are processed before the filter is installed, so they are
             // not counted for the key.
             QCoreApplication::processEvents();
             view->installEventFilter(&paints);
             press(32765);
             EXPECT_TRUE(QTest::qWaitFor([&] { return paints.n > 0; }, 5000));
             view->removeEventFilter(&paints);
         }},
        {32786, [&] { // the map and the outside globe program's view by turns
             // Visiting the other view and coming back gives the key a known pair of views to
             // alternate between.
             app.m_viewMgr.SwitchView(VIEW_GEAPP);
             app.m_viewMgr.SwitchView(VIEW_PD);
             press(32786);
             EXPECT_EQ(theActiveView->GetViewType(), VIEW_GEAPP);
             // The second press goes to the window of the view now active. The key is taken from
             // row 3 by position and without its modifiers, so moving that row or giving it a
             // modifier needs a change here.
             QTest::keyClick(theActiveView->GetWnd(), QtKeyOf(CAccelFile::COMMANDS[3].value).first);
             EXPECT_EQ(theActiveView->GetViewType(), VIEW_PD);
         }},
        {32749, [&] { // 拖拉地图模式
             view->SetToolMode(14);
             press(32749);
             EXPECT_EQ(view->GetToolMode(), 1);
         }},
        {32755, [&] { // 删除点
             CDILines* line = threePointLine();
             selectVertexOf(line, {400, 300});
             press(32755);
             EXPECT_EQ(line->m_vCoords.size(), 2u);
         }},
        {32909, [&] { // playback: the next frame
             CDILines* line = threePointLine();
             line->m_runItem.Edit().m_bEnable = 1;
             // Playback is stopped, so the frame can only advance by the key.
             theTimer->m_drawItemRun.m_nRunning = 0;
             press(32909);
             // The frame number is read under the item lock, since items are shared with other
             // users of the list.
             CSingleLock lock(&view->m_lockItems, TRUE);
             EXPECT_EQ(line->m_runItem->m_nCurrent, 1);
         }},
        {32908, [&] { // playback: the frame before
             CDILines* line = threePointLine();
             line->m_runItem.Edit().m_bEnable = 1;
             press(32909);
             press(32909);
             press(32908);
             CSingleLock lock(&view->m_lockItems, TRUE);
             // Two steps forward and one back: 0, 1, 2, then 1.
             EXPECT_EQ(line->m_runItem->m_nCurrent, 1);
         }},
        {32944, [&] { // 回退: the measurement's last point
             view->SetToolMode(14);
             Click({100, 100});
             Click({200, 100});
             ASSERT_NE(view->m_pTempItem, nullptr);
             press(32944);
             EXPECT_EQ(static_cast<CDILines*>(view->m_pTempItem.get())->m_vCoords.size(), 1u);
             view->SetToolMode(1);
         }},
        {32945, [&] { // 删除: the selected vertex, else the selected item
             CDILines* line = threePointLine();
             selectVertexOf(line, {400, 300});
             press(32945);
             EXPECT_EQ(line->m_vCoords.size(), 2u);
             // The second line has all three vertices. The first has lost its middle one and now
             // runs diagonally, about 35 pixels from the click at (350, 300), so the click picks
             // the second.
             CDILines* other = threePointLine();
             const size_t before = ItemCount();
             Click({350, 300}); // on a segment, between its vertices
             ASSERT_EQ(view->m_pSelected, other);
             // With no vertex selected the same key must remove the whole item, which is the other
             // half of its meaning.
             ASSERT_EQ(other->GetSelectedPoint().x, DBL_MAX);
             press(32945);
             EXPECT_EQ(ItemCount(), before - 1);
             EXPECT_EQ(view->m_pSelected, nullptr);
         }},
        {32937, [&] { // 放大
             view->Locate(P(116.5, 39.5, 10), 0);
             press(32937);
             EXPECT_EQ(centre().z, 11);
         }},
        {32938, [&] { // 缩小
             view->Locate(P(116.5, 39.5, 10), 0);
             press(32938);
             EXPECT_EQ(centre().z, 9);
         }},
        // The view goes the way the arrow points.
        {32940, pans(32940, -1, 0)}, // ←
        {32941, pans(32941, 1, 0)},  // →
        {32900, pans(32900, 0, 1)},  // ↑
        {32901, pans(32901, 0, -1)}, // ↓
    };
    for (const auto& row : CAccelFile::COMMANDS) {
        SCOPED_TRACE(row.text);
        const auto effect = effects.find(row.cmd);
        // A fatal assertion stops at a row without a check, before effect is dereferenced.
        ASSERT_NE(effect, effects.end()) << "no check for the key of " << row.cmd;
        // Each row starts from the same view, whatever the check before it did to the position and
        // zoom.
        view->Locate(P(116.5, 39.5, 10), 0);
        QCoreApplication::processEvents();
        effect->second();
        view->SetToolMode(1);
        view->SelectDrawItem(nullptr);
        // Item(0) gives null once the list is empty, which ends the loop. Removing the first item
        // each time clears the map, so the next row's clicks cannot hit old lines.
        while (CDI_Base* item = Item(0))
            view->RemoveDrawItem(item, 1);
    }
}

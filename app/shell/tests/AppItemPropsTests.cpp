// Drawn items on the 2D map as the user meets them: a sound point's icon
// where it was clicked, flows only from a drag, the selection rectangle on
// its item after a zoom, and an import's duplicate test over stored items.

#include "app/shell/tests/RealMapTest.h"

#include "app/shell/PDView.h"
#include "basekit/Tracker.h"
#include "opt/Option.h"
#include "planview/3DSound.h"
#include "planview/DIFlow.h"
#include "planview/DIPolygon.h"
#include "planview/DrawItemDB.h"
#include "testing/Testing.h"
#include "transfile/DlgKmz.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using app_testing::TestApp;
using P = CVec3Temp<double>;
using V = CVec2Temp<double>;

namespace {

class MapItemProps : public app_testing::RealMapTest {
protected:
    void SetUp() override
    {
        RealMapTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before the view is used.
        if (HasFatalFailure())
            return;
        theOption->m_bQualityFirst = 0;
        theOption->m_bNavBar = 0; // the slider stays out of the clicks
        view->Locate(P(116.5, 39.5, 10), 0);
        view->m_bMapReady = 1;
    }
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
    // next line.
    void Command(UINT id) { ASSERT_TRUE(view->OnCmdMsg(id, nullptr)) << id; }
};

// A pixel at zoom 10, in degrees of longitude.
constexpr double PIXEL = 360.0 / (256 << 10);

} // namespace

TEST_F(MapItemProps, ASoundPointDrawsItsIconWhereItWasClicked)
{
    const QImage icon(QString::fromUtf8((theOption->m_strExePath + C3DSound::kIconFile).GetString()));
    ASSERT_FALSE(icon.isNull()) << "the program's sound icon";
    Command(40027);
    // Far enough from the window's left and top edges for the icon, which reaches 14 pixels left
    // of and 31 above the clicked point.
    const QPoint at(420, 330);
    Click(at);
    ASSERT_EQ(ItemCount(), 1u);
    auto* sound = dynamic_cast<C3DSound*>(Item(0));
    ASSERT_NE(sound, nullptr);
    // One pixel of tolerance: at zoom 10 the world is 256 << 10 = 262144 pixels wide, so PIXEL is
    // about 0.00137 degrees.
    EXPECT_NEAR(sound->m_vPos.x, At(at.x(), at.y()).x, PIXEL);
    EXPECT_NEAR(sound->m_vPos.y, At(at.x(), at.y()).y, PIXEL);
    // The icon's opaque pixels are on the map with their top-left corner at
    // (x - 14, y - 31).
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Both images are brought to the same format so that their pixels can be compared channel by
    // channel.
    const QImage expected = icon.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0, same = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            // Pixels that are not fully opaque are mixed with the map beneath, so their colour on
            // the screen cannot be foretold from the icon.
            if (qAlpha(want) != 255)
                continue;
            ++opaque;
            const QRgb got = shown.pixel(at.x() - C3DSound::kIconOffsetX + x, at.y() - C3DSound::kIconOffsetY + y);
            if (std::abs(qRed(got) - qRed(want)) <= 8 && std::abs(qGreen(got) - qGreen(want)) <= 8 &&
                std::abs(qBlue(got) - qBlue(want)) <= 8)
                ++same;
        }
    // Without a lower limit an icon with no opaque pixels would pass the next check as 0 of 0.
    ASSERT_GT(opaque, 50);
    // Up to five percent may differ: of 200 opaque pixels at least 190 must match within 8 per
    // channel.
    EXPECT_GE(same, opaque * 95 / 100) << same << " of " << opaque << " icon pixels";
}

TEST_F(MapItemProps, TheFlowToolsClicksMakeNothingAndADragMakesAFlow)
{
    // The command is given once for the three gestures, so the tool has to stay active after the
    // two that make nothing.
    Command(40028);
    Click({300, 300});
    EXPECT_EQ(ItemCount(), 0u) << "a click";
    // A click whose hand shook: three points within two pixels.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QTest::mouseMove(view, QPoint(301, 300));
    QTest::mouseMove(view, QPoint(302, 301));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(302, 301));
    EXPECT_EQ(ItemCount(), 0u) << "a shaken click";
    // A drag.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // The moves run from (150, 125) to (300, 200); the last one is already where the button is
    // released.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(view, QPoint(100 + 50 * i, 100 + 25 * i));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    ASSERT_EQ(ItemCount(), 1u);
    auto* flow = dynamic_cast<CDIFlow*>(Item(0));
    ASSERT_NE(flow, nullptr);
    EXPECT_TRUE(flow->IsValid());
    EXPECT_GE(flow->m_vPoints.size(), 2u) << "drawn on screen";
}

TEST_F(MapItemProps, TheSelectionRectangleFollowsItsItemThroughAZoom)
{
    // The corners are picked as pixels at zoom 10 but kept as map coordinates, so the same ring
    // can be projected again after each wheel step.
    std::vector<V> ring = {At(400, 300), At(500, 300), At(500, 380), At(400, 380)};
    auto* polygon = new CDIPolygon(ring, nullptr, "p");
    // The range 2 to 23 keeps the item shown at the levels this test passes through.
    polygon->zmin = 2;
    polygon->zmax = 23;
    view->AddDrawItem(polygon, 0, 0);
    Command(32754);
    // The middle of the ring, which spans 400 to 500 by 300 to 380.
    Click({450, 340});
    ASSERT_EQ(view->m_pSelected, polygon);
    theOption->m_nWheelAction = 1; // about the centre
    theOption->m_nWheelStep = 10;
    // 120 is one wheel notch: two in and one out take the view from 10 to 11, 12 and back to 11,
    // so the rectangle is checked in both directions.
    for (int delta : {120, 120, -120}) {
        const QPointF where(view->width() / 2.0, view->height() / 2.0);
        QWheelEvent wheel(where, view->mapToGlobal(where), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        // Where the item's corners are on the screen now.
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
        // The box starts inside out at plus and minus 1e9, so the first corner sets its four sides
        // and the order of the corners does not matter.
        for (V corner : ring) {
            Gdiplus::PointF p;
            view->GetPosByCrood(corner, p);
            left = std::min(left, p.X), right = std::max(right, p.X);
            top = std::min(top, p.Y), bottom = std::max(bottom, p.Y);
        }
        const CRect r = view->m_pTracker->m_rect;
        // The projected corners are fractions of a pixel while the tracker's rectangle has whole
        // ones, hence the tolerance of 1.
        EXPECT_NEAR(r.left, left, 1) << delta;
        EXPECT_NEAR(r.top, top, 1) << delta;
        EXPECT_NEAR(r.right, right, 1) << delta;
        EXPECT_NEAR(r.bottom, bottom, 1) << delta;
    }
    EXPECT_EQ(int(view->m_vCenter.z), 11);
}

namespace {

class StoredItems : public MapItemProps {
protected:
    // Set in the constructor because googletest runs it before SetUp, so the base SetUp already
    // finds the flag.
    StoredItems() { m_bDrawItems = true; }
};

// The rows of the dialog added by its row menu's "逐个加入".
void AddRowsOneByOne(CDlgKmz& dialog)
{
    // The menu acts on the selected rows, so the selection has to come before the menu is built
    // and its action triggered.
    dialog.SelectAll();
    QMenu menu;
    dialog.BuildRowMenu(menu);
    for (QAction* action : menu.actions())
        if (action->text() == QString::fromUtf8("逐个加入")) {
            action->trigger();
            return;
        }
    ADD_FAILURE() << "no 逐个加入";
}

} // namespace

TEST_F(StoredItems, AGpxImportedAgainWithDuplicateDetectionAddsNothing)
{
    const auto folder = testing_support::MakeTempFolder("gpx-twice");
    const std::string csv = (folder / "points.csv").string(), gpx = (folder / "points.gpx").string();
    // The stream is a temporary: it is closed at the end of this statement, so gpsbabel finds the
    // complete file.
    std::ofstream(csv) << "name,lat,lon\nAlpha,39.9,116.3\nBeta,40.0,116.4\n";
    QProcess babel;
    babel.start("gpsbabel", {"-i", "unicsv", "-f", QString::fromStdString(csv), "-o", "gpx", "-F",
                             QString::fromStdString(gpx)});
    ASSERT_TRUE(babel.waitForFinished() && babel.exitCode() == 0) << "gpsbabel";
    ASSERT_NE(theDrawItemsDB, nullptr);
    // Earlier tests of this program may have stored items of their own.
    const auto stored = theDrawItemsDB->GetRecordCount();

    CDlgKmz dialog;
    dialog.ImportFile(gpx.c_str(), 0);
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 2) << "two waypoints";
    // The second import depends on this box; it is checked here so that a changed default is not
    // mistaken for a failure of the comparison.
    ASSERT_TRUE(dialog.findChild<QCheckBox*>("1218")->isChecked()) << "重复检测";
    AddRowsOneByOne(dialog);
    ASSERT_EQ(ItemCount(), 2u);
    theDrawItemsDB->SetSaveEvent();
    // The second import must find the waypoints in the database, so the test waits for both rows
    // to arrive; the count is relative to what was stored before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return theDrawItemsDB->GetRecordCount() == stored + 2; }, 30000));
    // Made in this session, they stay listed where the view goes.
    view->Locate(P(10, 10, 10), 0);
    std::vector<CDI_Base*> before;
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        // A copy of the pointers, taken under the lock. The later comparison therefore fails if an
        // item was added, removed or replaced by an equal one.
        before = view->m_items;
    }

    dialog.ImportFile(gpx.c_str(), 0);
    AddRowsOneByOne(dialog);
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        EXPECT_EQ(view->m_items, before) << "the waypoints are there already";
    }
    // The map's list and the database are checked separately: two rows more than at the start, as
    // after the first import.
    EXPECT_EQ(theDrawItemsDB->GetRecordCount(), stored + 2);
}

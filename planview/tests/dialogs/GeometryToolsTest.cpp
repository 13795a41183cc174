// The geometric construction dialog and the design bar.

#include "planview/DIPolygon.h"
#include "planview/DlgBarDesign.h"
#include "planview/DlgGeoBuild.h"
#include "planview/tests/dialogs/DialogTestSupport.h"

#include "geodex/Coordinate.h"
#include "paintkit/StcColor.h"
#include "testing/Testing.h"
#include "win/WindowMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <geodesic.h>
#include <gtest/gtest.h>

namespace {

namespace ts = testing_support;
using V2 = CVec2Temp<double>;

// A parent that stores window messages in arrival order and reports them as handled. Qt events
// that are not window messages give a null pointer here and go on to QWidget, so showing and
// painting still work.
class CNoticeParent : public QWidget {
public:
    bool event(QEvent* e) override
    {
        if (const CWindowMessageEvent* m = AsWindowMessage(e)) {
            m_notices.push_back({m->m_message, m->m_wParam, m->m_lParam});
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> m_notices;
};

TEST(DlgGeoBuild, BuildsARingOfTheGivenRadiusAndSlicesAroundTheCentre)
{
    CRecordingView map;
    ScopedViews views(&map, &map);
    // The corners lie 0.1 degree to each side of 120/36, so the middle that the dialog proposes is
    // known in advance.
    std::vector<V2> square{{119.9, 36.1}, {120.1, 36.1}, {120.1, 35.9}, {119.9, 35.9}};
    CDIPolygon polygon(square, nullptr, "p");
    CNoticeParent parent;
    CDlgGeoBuild dlg(&polygon, &parent);
    ShowAndSettle(dlg);
    EXPECT_EQ(dlg.windowTitle(), "几何构建");
    EXPECT_EQ(Control<QComboBox>(&dlg, 1216)->currentText(), "圆");
    EXPECT_EQ(Control<QLineEdit>(&dlg, 1347)->text(), "1");
    EXPECT_EQ(Control<QLineEdit>(&dlg, 1309)->text(), "360");
    EXPECT_NEAR(Control<QLineEdit>(&dlg, 1349)->text().toDouble(), 120.0, 1e-9);
    EXPECT_NEAR(Control<QLineEdit>(&dlg, 1350)->text().toDouble(), 36.0, 1e-9);
    // The proposed centre is checked only to within 1e-9. Typing the plain numbers fixes the point
    // from which the distances below are measured.
    Control<QLineEdit>(&dlg, 1349)->setText("120");
    Control<QLineEdit>(&dlg, 1350)->setText("36");

    // This button builds the ring but does not close the dialog, so further values can be tried in
    // the same window.
    QTest::mouseClick(Control<QPushButton>(&dlg, 1), Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    // One vertex per slice: 360 slices give 360 vertices, with no repeated vertex at the end to
    // close the ring.
    ASSERT_EQ(polygon.m_vCoords.size(), 360u);
    geod_geodesic g;
    geod_init(&g, 6378137, 1 / 298.257223563);
    for (const V2& v : polygon.m_vCoords) {
        double metres = 0;
        // GeographicLib takes latitude before longitude, hence y before x. The radius field holds
        // kilometres, so "1" has to come out as 1000 metres on the WGS84 ellipsoid.
        geod_inverse(&g, 36, 120, v.y, v.x, &metres, nullptr, nullptr);
        EXPECT_NEAR(metres, 1000, 1);
    }
    // The bounds follow the new ring. At latitude 36 a degree of longitude is about 90 km, so 1 km
    // moves the west edge by about 0.011 degrees.
    EXPECT_NEAR(polygon.lt.x, 120 - 0.0112, 0.0005);
    EXPECT_EQ(map.m_layouts, std::vector<int>{1});
    // Lets queued events through before the parent's notices are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(parent.m_notices.size(), 1u);
    EXPECT_EQ(parent.m_notices[0], std::make_tuple(UINT(WM_USER + 4), WPARAM(0), LPARAM(0)));

    // A slice count that is no unsigned number keeps the previous one.
    ts::ScopedMessageBoxAnswers answers;
    // The radius of 2 is valid on its own. The refused slice count brings up one message box and
    // the ring still has its 360 vertices.
    Control<QLineEdit>(&dlg, 1309)->setText("-5");
    Control<QLineEdit>(&dlg, 1347)->setText("2");
    dlg.OnCommand(IDOK);
    EXPECT_EQ(polygon.m_vCoords.size(), 360u);
    EXPECT_EQ(answers.Asked().size(), 1u);
    dlg.reject();
}

TEST(DlgGeoBuild, TheCentreIsPickedWithAClickOnTheMap)
{
    QWidget main;
    main.resize(800, 600);
    auto* mapWnd = new QWidget(&main);
    mapWnd->setGeometry(0, 0, 800, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    CRecordingView map;
    // The dialog takes its pick from this widget, so the mouse press below must be sent to the
    // same one.
    map.m_wnd = mapWnd;
    ScopedViews views(&map, &map);
    std::vector<V2> square{{119.9, 36.1}, {120.1, 36.1}, {120.1, 35.9}};
    CDIPolygon polygon(square, nullptr, "p");
    CDlgGeoBuild dlg(&polygon, nullptr);
    bool hidden = false;
    // DoModal blocks, so the steps are queued before it and run inside its event loop.
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(Control<QPushButton>(&dlg, 1043), Qt::LeftButton);
        // While a point is being picked the dialog is hidden, yet its modal loop goes on. The flag
        // is noted here because the state is gone by the time DoModal returns.
        hidden = !dlg.isVisible() && dlg.IsPicking();
        QTest::mousePress(mapWnd, Qt::LeftButton, {}, QPoint(250, 150));
        // Closing waits for a later turn of the event loop, after the press has been handled.
        QTimer::singleShot(0, [&] { dlg.reject(); });
    });
    dlg.DoModal();
    EXPECT_TRUE(hidden);
    V2 expected;
    CPoint at(250, 150);
    // The same conversion the map uses, so the stored centre can be compared exactly. The text
    // field has passed through decimal digits and gets a tolerance.
    GetCroodinateByPosition(expected, at, map.m_vCenter, map.m_szClient, map.m_nCoordMap);
    EXPECT_EQ(dlg.m_vCenter.x, expected.x);
    EXPECT_EQ(dlg.m_vCenter.y, expected.y);
    EXPECT_NEAR(Control<QLineEdit>(&dlg, 1349)->text().toDouble(), expected.x, 1e-9);
    // The vertices stay until "生成".
    EXPECT_EQ(polygon.m_vCoords.size(), 3u);
}

TEST(DlgBarDesign, LinkedValuesGoToTheActiveViewAndRangesFollowTheOperation)
{
    CRecordingView map;
    ScopedViews views(&map, &map);
    ASSERT_EQ(theDesignBar, nullptr);
    {
        // The inner block ends the bar's life before the last check, which expects the global
        // pointer to be null again.
        CDlgBarDesign bar;
        ASSERT_EQ(bar.Create(nullptr, 0, 315), 1);
        EXPECT_EQ(theDesignBar, &bar);
        ShowAndSettle(bar);
        auto* x = Control<QSpinBox>(&bar, 1411);
        auto* y = Control<QSpinBox>(&bar, 1412);
        EXPECT_FALSE(x->isEnabled());
        bar.Enable(1);
        EXPECT_TRUE(x->isEnabled());
        EXPECT_TRUE(y->isEnabled());
        // Linking the axes leaves x as the one field to type in; the other two are disabled and
        // follow it.
        Control<QCheckBox>(&bar, 1414)->click();
        EXPECT_FALSE(y->isEnabled());
        EXPECT_FALSE(Control<QSpinBox>(&bar, 1413)->isEnabled());

        const struct {
            int op;
            int limit;
        } ranges[] = {{CDlgBarDesign::OP_SCALE, 10}, {CDlgBarDesign::OP_ROTATE, 180}, {CDlgBarDesign::OP_MOVE, 1000}};
        for (const auto& r : ranges) {
            // setCurrentIndex does not emit activated, the signal of a user's choice, so the
            // handler is called directly. The limits are symmetric: rotation, for example, runs
            // from -180 to 180.
            Control<QComboBox>(&bar, 1410)->setCurrentIndex(r.op);
            bar.OnSelchangeChangeType();
            for (unsigned id : {1411u, 1412u, 1413u}) {
                EXPECT_EQ(Control<QSpinBox>(&bar, id)->minimum(), -r.limit) << r.op;
                EXPECT_EQ(Control<QSpinBox>(&bar, id)->maximum(), r.limit) << r.op;
            }
        }
        Control<QComboBox>(&bar, 1410)->setCurrentIndex(CDlgBarDesign::OP_ROTATE);
        bar.OnSelchangeChangeType();
        x->setFocus();
        // With the old text selected, the typed 2 replaces it instead of being added to its
        // digits.
        x->selectAll();
        QTest::keyClicks(x, "2");
        ASSERT_FALSE(map.m_shapes.empty());
        // One typed value reaches the view for all three axes, and the disabled fields show it
        // too.
        EXPECT_EQ(map.m_shapes.back(), std::make_tuple(1, 2, 2, 2));
        EXPECT_EQ(y->value(), 2);
        EXPECT_EQ(Control<QSpinBox>(&bar, 1413)->value(), 2);

        // Disabling the bar also puts the values back to zero, so an old rotation is not left in
        // the fields.
        bar.Enable(0);
        EXPECT_EQ(x->value(), 0);
        EXPECT_FALSE(x->isEnabled());
    }
    EXPECT_EQ(theDesignBar, nullptr);
}

} // namespace

// The globe in the program: made by the view switch for its command, the
// command's state, the 2D map's polylines in its object list, and the
// satellites of the satellite page in its frames.

#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"
#include "app/views/GlobeView.h"

#include "planview/DILines.h"
#include "planview/DIOrbit.h"
#include "scenecore/DXApp.h"
#include "sidepane/TCOrbit.h"
#include "basekit/JTabCtrlBar.h"
#include "spherend/3DOrbit.h"
#include "testing/Testing.h"
#include "testing/Gate.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace app_testing;

namespace {
constexpr UINT ID_VIEW_2D = 32700;
constexpr UINT ID_VIEW_3D = 32702;
}

TEST(GlobeSwitch, CommandMakesTheGlobeWithTheMapsPolylines)
{
    TestApp app;
    app.m_bRealMap = true;
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_NE(DirectX::p3dDevice, nullptr) << "no compatibility-profile OpenGL context";
    auto* map = dynamic_cast<CPDView*>(theActiveView);
    ASSERT_NE(map, nullptr);
    app.GetMainWnd()->resize(1000, 800);
    app.GetMainWnd()->show();
    QCoreApplication::processEvents();
    {
        std::vector<CVec2Temp<double>> coords = {{116, 39}, {117, 40}, {118, 39}};
        CSingleLock lock(&map->m_lockItems, TRUE);
        map->m_items.push_back(new CDILines(coords, nullptr, "line"));
    }

    CCmdUI before(ID_VIEW_3D);
    ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_3D, &before));
    EXPECT_TRUE(before.m_bEnabled);
    EXPECT_FALSE(before.m_nCheck);

    app.OnCmdMsg(ID_VIEW_3D, nullptr);
    auto* globe = dynamic_cast<C3DGlobeView*>(theActiveView);
    ASSERT_NE(globe, nullptr);
    EXPECT_EQ(globe->GetViewType(), VIEW_3D);
    CCmdUI after(ID_VIEW_3D);
    app.OnCmdMsg(ID_VIEW_3D, &after);
    EXPECT_TRUE(after.m_bEnabled);
    EXPECT_TRUE(after.m_nCheck);
    {
        std::lock_guard lock(globe->m_lockObjects);
        ASSERT_EQ(globe->m_objects.size(), 1u);
        EXPECT_EQ(globe->m_objects[0]->Type(), DirectX::E3D_LINE);
    }
    // The heights are read behind the window; the surface follows.
    EXPECT_TRUE(testing_support::WaitFor([&] { return !globe->IsTerrainLoading(); }));
    EXPECT_GT(globe->m_terrain.m_nColumns, 0);

    // Back to the 2D map and again: the same globe, its list rebuilt once more.
    app.OnCmdMsg(ID_VIEW_2D, nullptr);
    EXPECT_EQ(theActiveView, map);
    app.OnCmdMsg(ID_VIEW_3D, nullptr);
    EXPECT_EQ(theActiveView, globe);
    {
        std::lock_guard lock(globe->m_lockObjects);
        EXPECT_EQ(globe->m_objects.size(), 1u);
    }
    app.ExitInstance();
}

namespace {

// Two satellites in planes 20 degrees apart, seen at 12:30 UTC of their
// elements' day.
const char* const kTwoSatellites = "SAT-A\r\n"
                                   "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\r\n"
                                   "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\r\n"
                                   "SAT-B\r\n"
                                   "1 25545U 98067B   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\r\n"
                                   "2 25545  51.6416 267.4627 0006703 130.5360 325.0288 15.72125391563537\r\n";
std::time_t FixedUtc() { return 1221913800; } // 2008-09-20 12:30:00 UTC

using app_testing::MenuItem;

bool Near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

int CountNear(const QImage& frame, QRect box, QColor colour)
{
    int count = 0;
    box = box.intersected(frame.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            count += Near(frame.pixelColor(x, y), colour, 40);
    return count;
}

const QColor kLineA(0, 255, 255), kLineB(255, 0, 255), kIconA(255, 128, 0), kYellow(255, 255, 0);

} // namespace

TEST(GlobeSwitch, CheckedSatellitesShowTheirOrbitsAndThemselvesAndKeepThemOverLocateAndBack)
{
    const CDIOrbit::UtcClock previousClock = CDIOrbit::SetUtcClock(FixedUtc);
    const auto folder = testing_support::MakeTempFolder("globe-satellites");
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(kIconA);
    const QString iconPath = QString::fromStdString((folder / "a.png").string());
    ASSERT_TRUE(icon.save(iconPath));

    TestApp app;
    app.m_bRealMap = true;
    app.m_bPanelPages = true;
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_NE(DirectX::p3dDevice, nullptr) << "no compatibility-profile OpenGL context";
    auto* frame = app.GetMainWnd();
    frame->resize(1000, 800);
    frame->show();
    QCoreApplication::processEvents();
    auto* map = dynamic_cast<CPDView*>(theActiveView);
    ASSERT_NE(map, nullptr);
    auto* page = dynamic_cast<CTCOrbit*>(theLeftBar->GetView(CTCOrbit::CAPTION));
    ASSERT_NE(page, nullptr);
    page->SetClock([] { return QDateTime::fromSecsSinceEpoch(FixedUtc(), Qt::UTC); });
    ASSERT_TRUE(page->ParseTLEData("test", kTwoSatellites, kTwoSatellites + std::strlen(kTwoSatellites)));
    HTREEITEM group = page->topLevelItem(page->topLevelItemCount() - 1);
    ASSERT_EQ(group->childCount(), 2);
    CTLE& a = static_cast<CTLE_Item*>(page->GetObject(group->child(0)))->m_tle;
    CTLE& b = static_cast<CTLE_Item*>(page->GetObject(group->child(1)))->m_tle;
    a.m_nColor = int(0xff00ffff);
    a.m_strIconPath = iconPath.toUtf8().constData();
    b.m_nColor = int(0xffff00ff);
    b.m_strIconPath.Empty();
    page->ToggleCheck(group);

    // The whole earth on the 2D map, then centred on the first satellite.
    map->Locate(CVec3Temp<double>(0, 0, 3), 1);
    page->SelectItem(group->child(0));
    ASSERT_TRUE(page->OnLocate());

    QAction* globeItem = MenuItem(frame, "视图", "三维地球");
    ASSERT_NE(globeItem, nullptr);
    globeItem->trigger();
    auto* globe = dynamic_cast<C3DGlobeView*>(theActiveView);
    ASSERT_NE(globe, nullptr);

    auto expectSatellites = [&](const char* when) {
        // The camera follows the surface once it is in.
        ASSERT_TRUE(testing_support::WaitFor([&] { return !globe->IsTerrainLoading(); })) << when;
        const QImage shot = globe->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        EXPECT_GT(CountNear(shot, shot.rect(), kLineA), 20) << when << ": the first orbit";
        EXPECT_GT(CountNear(shot, shot.rect(), kLineB), 20) << when << ": the second orbit";
        std::vector<DirectX::C3DOrbit*> orbits;
        {
            std::lock_guard lock(globe->m_lockObjects);
            for (DirectX::C3DObject* object : globe->m_objects)
                if (object->Type() == DirectX::E3D_ORBIT)
                    orbits.push_back(static_cast<DirectX::C3DOrbit*>(object));
        }
        ASSERT_EQ(orbits.size(), 2u) << when;
        D3DVIEWPORT9 viewport;
        viewport.Width = DWORD(shot.width());
        viewport.Height = DWORD(shot.height());
        for (DirectX::C3DOrbit* orbit : orbits) {
            D3DXVECTOR3 at;
            D3DXVec3Project(&at, &orbit->m_vPosition, &viewport, &globe->m_matProj, &globe->m_matView, nullptr);
            const QPoint p(int(at.x), int(at.y));
            ASSERT_TRUE(shot.rect().contains(p)) << when << ": " << orbit->CTLE::m_strName.GetString();
            const bool first = orbit->m_nCatalog == 25544;
            // Its icon, or the ring of a satellite without one; its name beside.
            EXPECT_GE(CountNear(shot, QRect(p.x() - 8, p.y() - 8, 17, 17), first ? kIconA : kYellow), 3)
                << when << ": " << orbit->CTLE::m_strName.GetString();
            EXPECT_GE(CountNear(shot, QRect(p.x() + 16, p.y() - 10, 50, 20), kYellow), 8)
                << when << ": the name of " << orbit->CTLE::m_strName.GetString();
        }
    };
    expectSatellites("opened from the menu");

    page->SelectItem(group->child(1));
    ASSERT_TRUE(page->OnLocate());
    expectSatellites("after a locate");

    QAction* back = MenuItem(frame, "视图", "后退");
    ASSERT_NE(back, nullptr);
    frame->UpdateCommandUI();
    ASSERT_TRUE(back->isEnabled());
    back->trigger();
    expectSatellites("after a step back");

    app.ExitInstance();
    CDIOrbit::SetUtcClock(previousClock);
}

namespace {

// White pixels around the middle of a frame, where "正在加载" is written.
int WhiteAtTheMiddle(const QImage& frame)
{
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    return CountNear(image, QRect(image.width() / 2 - 40, image.height() / 2 - 30, 120, 50), QColor(255, 255, 255));
}

} // namespace

// The first OpenGL view of a session, reached through its menu item, draws
// into the main window as it was: the window is not destroyed and made again
// for it (a black window meanwhile), and the view's first frame reaches the
// screen.
TEST(GlobeSwitch, FirstSwitchToEachOpenGLViewKeepsTheMainWindow)
{
    for (const char* caption : {"三维地球", "仿真地球", "星空"}) {
        SCOPED_TRACE(caption);
        TestApp app;
        app.m_bRealMap = true;
        ASSERT_TRUE(app.InitInstance({}));
        ASSERT_NE(DirectX::p3dDevice, nullptr) << "no compatibility-profile OpenGL context";
        auto* frame = app.GetMainWnd();
        frame->resize(1000, 800);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        const WId native = frame->internalWinId();
        const QWindow* window = frame->windowHandle();
        QAction* item = MenuItem(frame, "视图", caption);
        ASSERT_NE(item, nullptr);
        frame->UpdateCommandUI();
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        auto* view = theActiveView ? qobject_cast<QOpenGLWidget*>(theActiveView->GetWnd()) : nullptr;
        ASSERT_NE(view, nullptr);
        bool swapped = false;
        QObject::connect(view, &QOpenGLWidget::frameSwapped, view, [&] { swapped = true; });
        EXPECT_TRUE(testing_support::WaitFor([&] { return swapped; }));
        EXPECT_EQ(frame->windowHandle(), window);
        EXPECT_EQ(frame->internalWinId(), native);
        EXPECT_TRUE(frame->windowHandle()->isExposed());
        app.ExitInstance();
    }
}

// Entering the globe at level 10 through its menu item: its map picture and
// heights are made on a worker (held here) while the interface thread goes on
// and the view shows "正在加载"; the surface follows once the worker is let go.
TEST(GlobeSwitch, EnteringTheGlobeShowsLoadingWhileItsWorkerBuildsAndTheInterfaceTurns)
{
    testing_support::Gate go;
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> offThread{false}, held{false};
    TestApp app;
    app.m_bRealMap = true;
    app.m_onNewView = [&](CChildView* view) {
        if (auto* globe = dynamic_cast<C3DGlobeView*>(view))
            globe->m_onTerrainSampling = [&, globe] {
                offThread = std::this_thread::get_id() != ui;
                // A build superseded by a newer one (the switch asks twice) goes.
                held = go.WaitOr([globe] { return globe->m_terrainJob.Thread().IsRequestQuited(0) != 0; });
            };
    };
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_NE(DirectX::p3dDevice, nullptr) << "no compatibility-profile OpenGL context";
    auto* frame = app.GetMainWnd();
    frame->resize(1000, 800);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    auto* map = dynamic_cast<CPDView*>(theActiveView);
    ASSERT_NE(map, nullptr);
    map->Locate(CVec3Temp<double>(116.4, 39.9, 10), 0);

    QAction* item = MenuItem(frame, "视图", "三维地球");
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto* globe = dynamic_cast<C3DGlobeView*>(theActiveView);
    ASSERT_NE(globe, nullptr);
    EXPECT_TRUE(globe->IsTerrainLoading());
    bool swapped = false;
    QObject::connect(globe, &QOpenGLWidget::frameSwapped, globe, [&] { swapped = true; });
    // A posted event and a frame go through while the worker is held.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(testing_support::WaitFor([&] { return turned && swapped; }));
    EXPECT_TRUE(globe->IsTerrainLoading());
    EXPECT_GT(WhiteAtTheMiddle(globe->grabFramebuffer()), 10);

    go.Open();
    ASSERT_TRUE(testing_support::WaitFor([&] { return !globe->IsTerrainLoading(); }));
    EXPECT_TRUE(offThread);
    EXPECT_TRUE(held);
    const QImage built = globe->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(WhiteAtTheMiddle(built), 0);
    EXPECT_GT(globe->m_terrain.m_nColumns, 0);
    EXPECT_FALSE(Near(built.pixelColor(built.width() / 2, built.height() / 2), QColor(0, 0, 0), 10))
        << "the surface at the middle";
    app.ExitInstance();
}

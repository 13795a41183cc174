// The 3D tile view in the program: made by the view switch for command
// 32701, with copies of the 2D map's layers; its state kept at exit; its
// globe built on a worker while the window goes on.

#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"
#include "app/views/TileView.h"

#include "scenecore/DXApp.h"
#include "layerhub/MapServer.h"
#include "opt/Option.h"
#include "testing/Gate.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/MapLayer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

using namespace app_testing;

namespace {
constexpr UINT ID_VIEW_2D = 32700;
constexpr UINT ID_VIEW_3DTILE = 32701;
}

TEST(TileSwitch, CommandMakesTheTileViewWithTheMapsLayers)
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

    CCmdUI before(ID_VIEW_3DTILE);
    ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_3DTILE, &before));
    EXPECT_TRUE(before.m_bEnabled);
    EXPECT_FALSE(before.m_nCheck);
    app.OnCmdMsg(ID_VIEW_3DTILE, nullptr);
    auto* view = dynamic_cast<C3DTileView*>(theActiveView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetViewType(), VIEW_3DTILE);
    EXPECT_STREQ(view->GetViewName(), "3DTileView");
    ASSERT_EQ(view->m_layers.size(), map->m_layers.size());
    if (!map->m_layers.empty()) {
        EXPECT_EQ(view->m_layers.front()->m_pServer, map->m_layers.front()->m_pServer);
        EXPECT_EQ(view->m_nScheme, map->m_layers.front()->m_pServer->coord);
    }
    CCmdUI after(ID_VIEW_3DTILE);
    app.OnCmdMsg(ID_VIEW_3DTILE, &after);
    EXPECT_TRUE(after.m_nCheck);

    app.OnCmdMsg(ID_VIEW_2D, nullptr);
    EXPECT_EQ(theActiveView, map);
    app.OnCmdMsg(ID_VIEW_3DTILE, nullptr);
    EXPECT_EQ(theActiveView, view);
    app.ExitInstance();
}

namespace {

using app_testing::MenuItem;

bool Near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// White pixels around the middle of a frame, where "正在加载" is written.
int WhiteAtTheMiddle(const QImage& frame)
{
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    const QRect box = QRect(image.width() / 2 - 40, image.height() / 2 - 30, 120, 50).intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            count += Near(image.pixelColor(x, y), QColor(255, 255, 255), 40);
    return count;
}

// The average colour of a square around a point.
QColor Around(const QImage& image, QPoint at, int r)
{
    int red = 0, green = 0, blue = 0, n = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (image.rect().contains(at + QPoint(dx, dy))) {
                const QColor c = image.pixelColor(at + QPoint(dx, dy));
                red += c.red(), green += c.green(), blue += c.blue(), ++n;
            }
    return n ? QColor(red / n, green / n, blue / n) : QColor();
}

using testing_support::ThreadNames;

// The program with its real 2D map at 1000 x 800, the shipped world picture
// in its program folder, and a hook on every tile view it makes.
class TileViewProgram {
public:
    explicit TileViewProgram(std::function<void(C3DTileView*)> onView)
    {
        m_app.m_bRealMap = true;
        m_app.m_onNewView = [onView](CChildView* view) {
            if (auto* tiles = dynamic_cast<C3DTileView*>(view))
                onView(tiles);
        };
    }
    // False when the program or its window could not start.
    bool Start()
    {
        if (!m_app.InitInstance({}) || !DirectX::p3dDevice)
            return false;
        const QString images = QString::fromUtf8(theOption->m_strExePath.GetString()) + "images/";
        QDir().mkpath(images);
        QFile::copy(QStringLiteral(KELVAR_SHARE "/images/world.jpg"), images + "world.jpg");
        m_frame = m_app.GetMainWnd();
        m_frame->resize(1000, 800);
        m_frame->show();
        return QTest::qWaitForWindowExposed(m_frame);
    }
    // The view through its menu item, from the 2D map at a place.
    C3DTileView* Enter(CVec3Temp<double> place)
    {
        // The view takes the 2D map's place.
        theOption->m_bSyncViews = 1;
        if (theActiveView)
            theActiveView->Locate(place, 0);
        QAction* item = MenuItem(m_frame, "视图", "仿真地球");
        if (!item)
            return nullptr;
        m_frame->UpdateCommandUI();
        item->trigger();
        return dynamic_cast<C3DTileView*>(theActiveView);
    }
    app_testing::TestApp m_app;
    CMainFrame* m_frame = nullptr;
};

} // namespace

// Entering the tile view through its menu item: its globe (the heights, the
// meshes and the world picture) is built on a worker, held here, while the
// interface thread goes on and the view shows "正在加载"; the globe follows
// once the worker is let go.
TEST(TileSwitch, EnteringShowsLoadingWhileAWorkerBuildsTheGlobeAndTheInterfaceTurns)
{
    testing_support::Gate go;
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> offThread{false}, held{false};
    TileViewProgram program([&](C3DTileView* view) {
        view->m_onEarthBuilding = [&, view] {
            offThread = std::this_thread::get_id() != ui;
            // Held only off the interface thread, which must go on.
            if (offThread)
                held = go.WaitOr([view] { return view->m_earthJob.Thread().IsRequestQuited(0) != 0; });
        };
    });
    ASSERT_TRUE(program.Start()) << "no program window or no compatibility-profile OpenGL context";
    // The Atlantic at level 3: the globe is what the view shows.
    C3DTileView* view = program.Enter(CVec3Temp<double>(-30, 0, 3));
    ASSERT_NE(view, nullptr);
    ASSERT_LT(view->m_vCenter.z, C3DTileView::GLOBE_LEVEL);
    EXPECT_TRUE(view->IsEarthLoading());
    bool swapped = false;
    QObject::connect(view, &QOpenGLWidget::frameSwapped, view, [&] { swapped = true; });
    // A posted event and a frame go through while the worker is held.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(testing_support::WaitFor([&] { return turned && swapped; }));
    EXPECT_TRUE(view->IsEarthLoading());
    EXPECT_EQ(view->m_earth.m_pMesh, nullptr);
    EXPECT_GT(WhiteAtTheMiddle(view->grabFramebuffer()), 10);
    // Nothing to pick yet: the middle is no place on the globe.
    const CPoint middle(view->width() / 2, view->height() / 2);
    CVec2Temp<double> picked;
    EXPECT_FALSE(view->PickPoint(middle, picked));

    go.Open();
    ASSERT_TRUE(testing_support::WaitFor([&] { return !view->IsEarthLoading(); }));
    EXPECT_TRUE(offThread);
    EXPECT_TRUE(held);
    ASSERT_NE(view->m_earth.m_pMesh, nullptr);
    ASSERT_TRUE(view->PickPoint(middle, picked));
    EXPECT_NEAR(picked.x, -30, 0.5);
    EXPECT_NEAR(picked.y, 0, 0.5);
    const QImage built = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(WhiteAtTheMiddle(built), 0);
    // The world picture at the middle (the view's centre), beside the "+" written there.
    const QImage world(QStringLiteral(KELVAR_SHARE "/images/world.jpg"));
    ASSERT_FALSE(world.isNull());
    const QPoint centre(int((view->m_vCenter.x + 180) * world.width() / 360),
                        int((90 - view->m_vCenter.y) * world.height() / 180));
    const QColor expected = Around(world, centre, 3);
    EXPECT_TRUE(Near(Around(built, QPoint(built.width() / 2 - 8, built.height() / 2 - 8), 2), expected, 40));
    program.m_app.ExitInstance();
}

// Leaving the program while the globe is still being built: the worker is
// told to stop and has ended when the view has gone.
TEST(TileSwitch, LeavingWhileTheGlobeIsBuiltStopsItsWorker)
{
    testing_support::Gate reached;
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> stopSeen{false};
    TileViewProgram program([&](C3DTileView* view) {
        view->m_onEarthBuilding = [&, view] {
            if (std::this_thread::get_id() == ui)
                return; // the interface thread is never held
            reached.Open();
            testing_support::Gate never;
            stopSeen = !never.WaitOr([view] { return view->m_earthJob.Thread().IsRequestQuited(0) != 0; });
        };
    });
    ASSERT_TRUE(program.Start()) << "no program window or no compatibility-profile OpenGL context";
    C3DTileView* view = program.Enter(CVec3Temp<double>(-30, 0, 3));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(reached.Wait());
    EXPECT_TRUE(view->IsEarthLoading());
    EXPECT_TRUE(ThreadNames().count("EarthThread"));
    program.m_app.ExitInstance();
    EXPECT_TRUE(stopSeen);
    EXPECT_FALSE(ThreadNames().count("EarthThread"));
}

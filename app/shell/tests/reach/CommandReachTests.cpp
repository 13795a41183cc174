// Every command the program handles has a way in: the running program's
// menus, tool bars, drop-downs, shortcuts and context menus are walked as a
// user meets them and every id the command routing answers for must be among
// what they reach. And every map view opens from its item of the "视图" menu.
// On a real X display (xvfb-run): the 3D views need their GL context.

#include "app/shell/CommandTable.h"
#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"
#include "app/views/GlobeView.h"
#include "app/views/MapTileScheme.h"

#include "opt/ColorToolBar.h"
#include "planview/DILines.h"
#include "prefpages/AccelFile.h"
#include "basekit/Timer.h"
#include "scenecore/DXApp.h"
#include "testing/Testing.h"
#include "testing/WebEngineTesting.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>

using app_testing::TestApp;

namespace {

// As the program's main does, before the application object (the web
// library makes the tile scheme known as it loads).
const bool g_webEngineReady = testing_support::TurnOffWebEngineSandbox();

// Handled ids that have no way in, and why.
const std::map<UINT, const char*> kNoWayIn = {
    {32787, "a bar id without a bar: a no-op the frame keeps"},
    {32789, "a bar id without a bar: a no-op the frame keeps"},
    {32910, "a bar id without a bar: a no-op the frame keeps"},
    {32978, "a bar id without a bar: a no-op the frame keeps"},
    {32985, "does nothing at the application; only a view may give it a meaning"},
    {32975, "only an enabled state at the application; only a view may give it a meaning"},
    {32977, "sent by the layer-offset dialog to start its drag, not a user's command"},
    {32881, "the map service: its menu item and button come with its option, which is off here"},
    {57667, "the framework's help finder: opens the help index, as the help menu's \"本地教程\" does"},
    {57671, "the framework's help index: the same page as \"本地教程\""},
    {40024, "a bus route is made from the bus-line panel's line; clicks give it no route"},
    {40029, "an arrow is made by the importers with its place and direction; clicks set neither"},
};

// The command of an action, 0 for none.
UINT IdOf(const QAction* action)
{
    bool ok = false;
    const UINT id = action->data().toUInt(&ok);
    return ok ? id : 0;
}

// The ids a visible menu reaches through its visible items, sub-menus included.
void Walk(const QMenu* menu, std::set<UINT>& reached)
{
    for (QAction* action : menu->actions()) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        if (action->menu())
            Walk(action->menu(), reached);
        else if (UINT id = IdOf(action))
            reached.insert(id);
    }
}

// What a user reaches in the frame as it stands: the menus, the visible bars
// with their drop-downs, the shortcut keys and the active view's context menus.
std::set<UINT> Reached(CMainFrame* frame)
{
    frame->UpdateCommandUI();
    std::set<UINT> reached;
    for (QAction* top : frame->menuBar()->actions())
        if (top->isVisible() && top->menu())
            Walk(top->menu(), reached);
    std::vector<CColorToolBar*> bars = frame->GetToolBars();
    bars.push_back(frame->Get3dToolBar());
    for (CColorToolBar* bar : bars) {
        if (!bar || bar->isHidden())
            continue;
        for (QAction* action : bar->actions()) {
            if (!action->isVisible())
                continue;
            if (UINT id = IdOf(action))
                reached.insert(id);
            if (action->menu())
                Walk(action->menu(), reached);
        }
    }
    if (const HACCEL& keys = frame->GetAccelTable())
        for (const ACCEL& accel : *keys)
            reached.insert(accel.cmd);
    QMenu context;
    if (auto* map = dynamic_cast<CPDView*>(theActiveView))
        map->FillContextMenu(context, CTX_MAP | CTX_MAP_NODEM | CTX_RUN_ITEM);
    else if (auto* globe = dynamic_cast<C3DGlobeView*>(theActiveView))
        globe->FillContextMenu(context);
    Walk(&context, reached);
    return reached;
}

// The ids the routing answers for with the active view as it is, tried one
// by one over the whole command range.
std::set<UINT> Handled(CMainFrame* frame)
{
    std::set<UINT> handled;
    for (UINT id = 1; id < 0xF000; ++id)
        if (frame->IsCommandHandled(id))
            handled.insert(id);
    return handled;
}

// The handled ids no way reaches, with their captions where the table has one.
std::string Unreached(const std::set<UINT>& handled, const std::set<UINT>& reached)
{
    std::ostringstream out;
    for (UINT id : handled) {
        if (reached.count(id) || kNoWayIn.count(id))
            continue;
        const COMMAND_ROW* row = FindCommand(id);
        out << id << (row ? " \"" + std::string(row->caption) + "\"" : std::string()) << "; ";
    }
    return out.str();
}

QMenu* TopMenu(CMainFrame* frame, const char* text)
{
    for (QAction* top : frame->menuBar()->actions())
        if (top->text() == QString::fromUtf8(text))
            return top->menu();
    return nullptr;
}

QAction* ItemOf(const QMenu* menu, const char* caption)
{
    for (QAction* action : menu->actions())
        if (action->text() == QString::fromUtf8(caption))
            return action;
    return nullptr;
}

QMenu* SubMenu(const QMenu* menu, const char* text)
{
    QAction* item = menu ? ItemOf(menu, text) : nullptr;
    return item ? item->menu() : nullptr;
}

// Runs check on the next popup window that opens.
void OnNextPopup(std::function<void(QMenu*)> check)
{
    QTimer::singleShot(50, [check] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup) {
            OnNextPopup(check);
            return;
        }
        check(popup);
    });
}

// The title of the next modal window that opens; the window is then closed.
void CloseNextModal(QString* title)
{
    QTimer::singleShot(50, [title] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            CloseNextModal(title);
            return;
        }
        *title = modal->windowTitle();
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
}

// The web engine starts its helper processes by forking, and a fork while a
// worker holds a SQLite lock hangs the child (PROJ closes its database in the
// child). The program starts the engine with its script window before any
// worker runs; the tests' frame has none, so the engine starts here, once.
void StartWebEngineFirst()
{
    static const bool started = [] {
        QWebEnginePage page;
        return true;
    }();
    (void)started;
}

class Reach : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartWebEngineFirst();
        app_testing::UseTestSettings();
        app.m_bRealMap = true;
        app.m_bSideBarPages = true;
        app.m_bPanelPages = true;
        app.m_bDrawItems = true;
        ASSERT_TRUE(app.InitInstance({}));
        frame = app.GetMainWnd();
        ASSERT_NE(frame, nullptr);
        frame->resize(1200, 900);
        frame->show();
        QApplication::processEvents();
    }
    void TearDown() override { app.ExitInstance(); }

    testing_support::ScopedMessageBoxAnswers answers;
    TestApp app;
    CMainFrame* frame = nullptr;
};

} // namespace

TEST_F(Reach, EveryCommandTheProgramHandlesHasAWayIn)
{
    auto* map = dynamic_cast<CPDView*>(theActiveView);
    ASSERT_NE(map, nullptr);
    // An animated line selected, as its playback menu needs.
    {
        std::vector<CVec2Temp<double>> coords = {{116, 39}, {117, 40}};
        auto* line = new CDILines(coords, nullptr, "run");
        line->m_runItem.Edit().m_bEnable = 1;
        CSingleLock lock(&map->m_lockItems, TRUE);
        map->m_items.push_back(line);
        map->m_pSelected = line;
    }
    std::set<UINT> handled = Handled(frame);
    ASSERT_GT(handled.size(), 100u) << "the routing answers for the program's commands";
    std::set<UINT> reached = Reached(frame);
    EXPECT_EQ(Unreached(handled, reached), "") << "handled by the 2D map's program, but on no menu, bar, key or context menu";
    // The list of exceptions stays true.
    for (const auto& [id, why] : kNoWayIn) {
        EXPECT_TRUE(handled.count(id)) << id << " is handled no more: " << why;
        EXPECT_FALSE(reached.count(id)) << id << " has a way in now: " << why;
    }

    // The 3D views add their own commands; their bar and menus reach them.
    ASSERT_NE(DirectX::p3dDevice, nullptr) << "no compatibility-profile OpenGL context";
    for (const char* caption : {"三维地球", "仿真地球"}) {
        QMenu* views = TopMenu(frame, "视图");
        ASSERT_NE(views, nullptr);
        QAction* item = ItemOf(views, caption);
        ASSERT_NE(item, nullptr) << caption;
        item->trigger();
        handled = Handled(frame);
        reached = Reached(frame);
        EXPECT_TRUE(handled.count(32925) && handled.count(32956)) << caption << ": its fill and cull modes";
        EXPECT_EQ(Unreached(handled, reached), "") << "handled with " << caption << " active, but with no way in";
    }
    // Back on the 2D map the 3D bar goes.
    QAction* flat = ItemOf(TopMenu(frame, "视图"), "平面地图");
    ASSERT_NE(flat, nullptr);
    flat->trigger();
    EXPECT_TRUE(frame->Get3dToolBar()->isHidden());
}

TEST_F(Reach, EachViewOpensFromItsMenuItemAndItsViewBarButton)
{
    const struct {
        const char* caption;
        VIEW_TYPE type;
        bool bar3d; // the 3D views' bar shows with it
    } rows[] = {
        {"三维地球", VIEW_3D, true},     {"仿真地球", VIEW_3DTILE, true}, {"谷歌地球", VIEW_GEAPP, false},
        {"地球插件", VIEW_GEPLUGIN, false}, {"虚拟地球", VIEW_VE, false},  {"星空", VIEW_OGL, false},
        {"网页地图", VIEW_MAP, false},   {"平面地图", VIEW_PD, false},
    };
    for (const auto& row : rows) {
        QMenu* views = TopMenu(frame, "视图");
        ASSERT_NE(views, nullptr);
        frame->UpdateCommandUI();
        QAction* item = ItemOf(views, row.caption);
        ASSERT_NE(item, nullptr) << row.caption;
        EXPECT_TRUE(item->isVisible() && item->isEnabled()) << row.caption;
        item->trigger();
        ASSERT_NE(theActiveView, nullptr);
        EXPECT_EQ(theActiveView->GetViewType(), row.type) << row.caption;
        EXPECT_TRUE(theActiveView->GetWnd() && theActiveView->GetWnd()->isVisible()) << row.caption;
        frame->UpdateCommandUI();
        EXPECT_TRUE(item->isChecked()) << row.caption;
        EXPECT_EQ(!frame->Get3dToolBar()->isHidden(), row.bar3d) << row.caption;
    }
    // And from its button on the view bar, each made view again.
    const CColorToolBar* bar = frame->GetToolBars()[1];
    for (const auto& row : rows) {
        QAction* item = ItemOf(TopMenu(frame, "视图"), row.caption);
        ASSERT_NE(item, nullptr);
        const int index = bar->CommandToIndex(IdOf(item));
        ASSERT_GE(index, 0) << row.caption << " on the view bar";
        QAction* button = bar->GetButtonAction(index);
        ASSERT_NE(button, nullptr);
        frame->UpdateCommandUI();
        EXPECT_TRUE(button->isVisible() && button->isEnabled()) << row.caption;
        button->trigger();
        ASSERT_NE(theActiveView, nullptr);
        EXPECT_EQ(theActiveView->GetViewType(), row.type) << row.caption << " from the view bar";
        EXPECT_EQ(!frame->Get3dToolBar()->isHidden(), row.bar3d) << row.caption;
    }
}

TEST_F(Reach, TheFillModeDropDownOfThe3dBarSetsTheMode)
{
    QAction* globe = ItemOf(TopMenu(frame, "视图"), "三维地球");
    ASSERT_NE(globe, nullptr);
    globe->trigger();
    ASSERT_FALSE(frame->Get3dToolBar()->isHidden());
    frame->UpdateCommandUI();
    QAction* fill = nullptr;
    for (QAction* action : frame->Get3dToolBar()->actions())
        if (action->iconText() == "填充" || action->toolTip() == "填充")
            fill = action;
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(fill->menu(), nullptr);
    QAction* wire = ItemOf(fill->menu(), "线");
    ASSERT_NE(wire, nullptr);
    wire->trigger();
    EXPECT_EQ(DirectX::the3dApp->m_nFillMode, 2);
    frame->UpdateCommandUI();
    EXPECT_TRUE(wire->isChecked());
    QAction* solid = ItemOf(fill->menu(), "面");
    ASSERT_NE(solid, nullptr);
    solid->trigger();
    EXPECT_EQ(DirectX::the3dApp->m_nFillMode, 3);
}

TEST_F(Reach, PlaybackStartsFromItsMenuAndFromAnAnimatedLinesMenu)
{
    auto* map = dynamic_cast<CPDView*>(theActiveView);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(theTimer, nullptr);
    CTimer::DRAW_ITEM_RUN& play = theTimer->m_drawItemRun;
    frame->UpdateCommandUI();
    QMenu* playMenu = SubMenu(TopMenu(frame, "工具"), "播放");
    ASSERT_NE(playMenu, nullptr);
    QAction* start = ItemOf(playMenu, "播放");
    QAction* faster = ItemOf(playMenu, "加速");
    ASSERT_TRUE(start && faster);
    EXPECT_FALSE(faster->isEnabled()) << "only while it runs";
    start->trigger();
    EXPECT_TRUE(play.m_nRunning);
    frame->UpdateCommandUI();
    EXPECT_TRUE(start->isChecked());
    ASSERT_TRUE(faster->isEnabled());
    faster->trigger();
    EXPECT_FLOAT_EQ(play.m_fSpeed, 1.5f);
    start->trigger();
    EXPECT_FALSE(play.m_nRunning);
    play.m_fSpeed = 1.0f;

    // The map's own menu offers playback only with an animated line selected.
    const CPoint centre(map->width() / 2, map->height() / 2);
    EXPECT_FALSE(map->GetContextsAt(centre) & CTX_RUN_ITEM);
    std::vector<CVec2Temp<double>> coords = {{116, 39}, {117, 40}};
    auto* line = new CDILines(coords, nullptr, "run");
    {
        CSingleLock lock(&map->m_lockItems, TRUE);
        map->m_items.push_back(line);
        map->m_pSelected = line;
    }
    EXPECT_FALSE(map->GetContextsAt(centre) & CTX_RUN_ITEM) << "a line that does not move";
    line->m_runItem.Edit().m_bEnable = 1;
    ASSERT_TRUE(map->GetContextsAt(centre) & CTX_RUN_ITEM);
    // The right button's menu, an item picked from it as a user does.
    bool offered = false;
    OnNextPopup([&offered](QMenu* popup) {
        QAction* item = ItemOf(popup, "播放");
        offered = item != nullptr;
        if (item)
            popup->setActiveAction(item);
        QTest::keyClick(popup, item ? Qt::Key_Return : Qt::Key_Escape);
    });
    QTest::mouseClick(map, Qt::RightButton, Qt::NoModifier, QPoint(centre.x, centre.y));
    EXPECT_TRUE(offered);
    EXPECT_TRUE(play.m_nRunning);
    play.Stop();
}

TEST_F(Reach, TheElevationToolsOpenFromTheirMenu)
{
    frame->UpdateCommandUI();
    QMenu* dem = SubMenu(TopMenu(frame, "工具"), "高程");
    ASSERT_NE(dem, nullptr);
    const struct {
        const char* caption;
        const char* title; // of the modal dialog it opens
    } modal[] = {{"高程下载...", "区域设定"}, {"获取高程...", "获取高程"}, {"本地高程检索...", "本地高程检索"}};
    for (const auto& row : modal) {
        QAction* item = ItemOf(dem, row.caption);
        ASSERT_NE(item, nullptr) << row.caption;
        EXPECT_TRUE(item->isVisible() && item->isEnabled()) << row.caption;
        QString title;
        CloseNextModal(&title);
        item->trigger();
        EXPECT_EQ(title, QString::fromUtf8(row.title)) << row.caption;
    }
    // The contour window stays open beside the map.
    QAction* contours = ItemOf(dem, "等高线提取...");
    ASSERT_NE(contours, nullptr);
    contours->trigger();
    bool shown = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        shown = shown || (window->isVisible() && window->windowTitle() == QString::fromUtf8("等高线提取"));
    EXPECT_TRUE(shown);
}

TEST(CommandTable, ShortcutRowsAreThoseOfTheUsersShortcutFile)
{
    // The user's keys are stored by row: the table's row k must be the
    // command the shortcut page lists at row k.
    std::set<int> rows;
    for (const COMMAND_ROW& row : GetCommandTable()) {
        if (row.accel < 0)
            continue;
        ASSERT_LT(row.accel, CAccelFile::ACCEL_COUNT) << row.id;
        EXPECT_EQ(CAccelFile::COMMANDS[size_t(row.accel)].cmd, row.id) << row.caption;
        EXPECT_TRUE(rows.insert(row.accel).second) << "row " << row.accel << " twice";
    }
    EXPECT_EQ(int(rows.size()), CAccelFile::ACCEL_COUNT);
}

TEST(CommandTable, EveryRowHasACaptionAndOneRowACommand)
{
    std::set<UINT> ids;
    for (const COMMAND_ROW& row : GetCommandTable()) {
        EXPECT_NE(row.caption, nullptr) << row.id;
        EXPECT_TRUE(ids.insert(row.id).second) << row.id << " has two rows";
    }
}

// The main frame: tool bars, menu rebuild, command routing, user shortcuts
// and edit boxes, bars and the dock layout.

#include "app/shell/tests/AppTestSupport.h"

#include "audiokit/SoundApp.h"
#include "basekit/AppProfile.h"
#include "basekit/JChildBar.h"
#include "basekit/JTabCtrlBar.h"
#include "layerhub/LayerMgr.h"
#include "opt/ColorToolBar.h"
#include "opt/Option.h"
#include "paintkit/StcPathImage.h"
#include "prefpages/AccelFile.h"
#include "scenecore/DXApp.h"
#include "spherend/3DXWnd.h"
#include "testing/Testing.h"
#include "planview/DlgBarDesign.h"
#include "planview/ChildView.h"
#include "transfile/DlgKmz.h"
#include "transfile/FileDialogKmzImport.h"

#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>

#include <filesystem>
#include <map>
#include <QTest>
#include <gtest/gtest.h>

using app_testing::FakeView;
using app_testing::TestApp;

namespace {

// Lists the command ids in button order, so one comparison with a layout's list catches a missing,
// extra or moved button.
std::vector<int> Buttons(const CColorToolBar* bar)
{
    std::vector<int> ids;
    for (int i = 0; i < bar->GetCount(); ++i)
        ids.push_back(bar->GetButton(i).idCommand);
    return ids;
}

// A menu as text lines: "text:id", one indent per level, "-" for separators.
void Dump(const std::vector<MENU_ITEM>& items, int depth, std::vector<std::string>& out)
{
    // Walks depth first and writes a parent's line before its children's, so the order of lines
    // alone fixes the whole tree. An item at depth 2 gets four spaces, and a popup is written
    // without an id because its children carry the commands.
    for (const MENU_ITEM& item : items) {
        std::string line(size_t(depth) * 2, ' ');
        if (item.IsSeparator())
            line += "-";
        else
            line += std::string(item.text.GetString()) + (item.popup ? "" : ":" + std::to_string(item.id));
        out.push_back(line);
        Dump(item.sub, depth + 1, out);
    }
}

// Starts a whole test application for each test and keeps borrowed pointers to its main frame and
// its fake map view. Both pointers belong to the running application and must not be used once
// ExitInstance has ended it.
class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The frame and the active view exist after InitInstance has succeeded, so this comes
        // first. A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(app.InitInstance({}));
        frame = app.GetMainWnd();
        ASSERT_NE(frame, nullptr);
        // The cast is unchecked: it relies on TestApp having made a FakeView the active view. The
        // assertion below catches a null pointer, not a view of another type.
        view = static_cast<FakeView*>(theActiveView);
        ASSERT_NE(view, nullptr);
    }
    // Some tests have already called ExitInstance or closed the frame by the time this runs, so
    // ExitInstance has to stand being called a second time.
    void TearDown() override { app.ExitInstance(); }

    TestApp app;
    CMainFrame* frame = nullptr;
    FakeView* view = nullptr;
};

} // namespace

TEST(FrameLayout, ToolBarButtonsAfterSetUp)
{
    const auto bars = CMainFrame::GetToolBarLayouts(0);
    // Fatal on purpose, since the lines below index up to bars[4] and would read past the end of a
    // shorter list.
    ASSERT_EQ(bars.size(), 5u);
    using V = std::vector<UINT>;
    EXPECT_EQ(bars[0].buttons, (V{32722, 32706, 32728, 32721, 0, 32723, 32765, 32710, 0, 32749, 32780, 57669, 57664}));
    EXPECT_EQ(bars[1].buttons, (V{32700, 32702, 32701, 32725, 32726, 32914, 32708, 32717})) << "every view";
    EXPECT_EQ(bars[2].buttons, (V{32779, 32716, 32714, 32915, 0, 32782, 32791}));
    EXPECT_EQ(bars[3].buttons, (V{32784, 0, 32959, 32935, 32946, 32984, 0, 32739, 32746, 32756}));
    // The argument is the map service switch. The converter bar keeps index 3 whichever way it is
    // set, and just the presence of the extra button is checked here, not its place.
    const V withService = CMainFrame::GetToolBarLayouts(1)[3].buttons;
    EXPECT_NE(std::find(withService.begin(), withService.end(), 32881u), withService.end()) << "WMTS only with the map service";
    EXPECT_STREQ(bars[4].title, "地址搜索栏");
}

TEST(FrameLayout, MenuRebuildGivesTheExpectedTree)
{
    // Runs all four combinations of the two switches, because each one adds its own lines to the
    // tree independently of the other.
    for (int layerLib : {0, 1}) {
        for (int mapService : {0, 1}) {
            // RebuildMainMenu edits the tree in place, so each combination has to start from a
            // freshly loaded resource.
            std::vector<MENU_ITEM> menu = LoadMainMenuResource();
            MENU_REBUILD how;
            how.bLayerLib = layerLib;
            how.bMapService = mapService;
            // Bar ids are passed through as menu ids: 0xE800 is 59392, the number expected beside
            // the first bar's name below.
            how.toolBars = {{"显示栏", 0xE800}, {"视图栏", 32960}};
            // Import items are numbered from 40004 in list order, so KML becomes 40004 and GPX
            // becomes 40005 whatever the formats are called.
            how.importFormats = {"KML", "GPX"};
            RebuildMainMenu(menu, how);
            std::vector<std::string> got;
            Dump(menu, 0, got);
            std::vector<std::string> expected = {
                "文件(&F)", "  导入", "    KML:40004", "    GPX:40005", "  -", "  退出(&X):57665",
                "编辑(&E)", "  撤消(&U)\tCtrl+Z:57643", "  -", "  剪切(&T)\tCtrl+X:57635", "  复制(&C)\tCtrl+C:57634",
                "  粘贴(&P)\tCtrl+V:57637", "  -", "  新建图元", "    不规则区域:40022", "    圆:40020",
                "    矩形:40023", "    折线:40021", "    文本:40025", "    图片:40026", "    标注:40030", "    声音:40027",
                "    流向:40028", "    三维模型:40031", "    铅笔", "      曲线:40032", "      区域:40033", "  选择图元:32757",
                "  修改图元:32754", "  添加节点:32752", "  删除图元:32753", "  删除节点\tF3:32755", "  回退\tBackspace:32944",
                "查看(&V)", "  工具条", "    显示栏:59392", "    视图栏:32960", "  侧边栏:32721", "  状态栏(&S):59393", "  -",
                "  设置为首页:32729", "  刷新:32765", "  -", "  坐标定位:32744", "  GPS定位:32981", "  -",
                "  谷歌最近更新...:32976"};
            // Without the layer library the whole top-level menu is absent, not merely empty. With
            // it, the menu stands between the view menu and the tools menu.
            if (layerLib)
                expected.insert(expected.end(), {"图层", "  图层设置:32743"});
            expected.insert(expected.end(), {"工具", "  拼图:32770", "  下载:32769", "  -", "  脱机浏览:32758",
                                             "  更新数据:32745", "  -", "  使用代理:32784", "  切换代理:32709", "  -"});
            // The service item joins the group after the separator pushed just above, so leaving
            // it out must not produce two separators in a row.
            if (mapService)
                expected.push_back("  地图服务:32881");
            expected.insert(expected.end(), {"  批量下载:32903", "  -", "  坐标系转换:32935", "  坐标格式转换:32946",
                                             "  KML/XLS转换:32959", "选项", "  系统:32760", "  天气:32790",
                                             "帮助(&H)", "  本地教程:57670", "  在线视频:32891", "  在线资源:32783",
                                             "  -", "  版本说明:32785", "  -", "  关于 Orvanta(&A)...:57664"});
            EXPECT_EQ(got, expected) << "layer library " << layerLib << ", map service " << mapService;
        }
    }
}

TEST(FrameLayout, SeparatorsAreTrimmed)
{
    // Covers the three places where a separator is superfluous: at the start, doubled in the
    // middle and at the end. Six items shrink to a, one separator and b.
    std::vector<MENU_ITEM> items = {MENU_ITEM::Separator(), MENU_ITEM::Item("a", 1), MENU_ITEM::Separator(),
                                    MENU_ITEM::Separator(), MENU_ITEM::Item("b", 2), MENU_ITEM::Separator()};
    TrimSeparators(items);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[1].IsSeparator());
    EXPECT_EQ(items[2].id, 2u);
}

TEST(FrameLayout, BuiltInShortcutsMatchTheirKeys)
{
    // No shortcut file: the built-in keys.
    const HACCEL table = CAccelFile().GetAccel();
    ASSERT_EQ(table->size(), 16u);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int cmd; // 0: none
    };
    for (const Case& c : {Case{Qt::Key_H, Qt::ControlModifier, 32728}, Case{Qt::Key_H, Qt::NoModifier, 0},
                          Case{Qt::Key_F11, Qt::NoModifier, 32723}, Case{Qt::Key_Escape, Qt::NoModifier, 32749},
                          Case{Qt::Key_Right, Qt::ControlModifier, 32909}, Case{Qt::Key_Right, Qt::NoModifier, 32941},
                          Case{Qt::Key_I, Qt::NoModifier, 32937}, Case{Qt::Key_I, Qt::ShiftModifier, 0},
                          Case{Qt::Key_Backspace, Qt::NoModifier, 32944}}) {
        // A null result means that no entry fits; it is turned into 0 so that it can be compared
        // with the table's command.
        const ACCEL* accel = MatchAccelerator(*table, c.key, c.modifiers);
        EXPECT_EQ(accel ? int(accel->cmd) : 0, c.cmd) << c.key;
    }
}

TEST_F(Frame, BarsMenusAndSideBar)
{
    // Fatal because the next lines index the bars. The second bar must hold the same buttons as
    // the layout table gives, which ties the real frame to that table.
    ASSERT_EQ(frame->GetToolBars().size(), 5u);
    EXPECT_EQ(Buttons(frame->GetToolBars()[1]), (std::vector<int>{32700, 32702, 32701, 32725, 32726, 32914, 32708, 32717}));
    EXPECT_EQ(frame->GetToolBars()[2]->windowTitle(), QString("导出栏"));
    ASSERT_NE(frame->GetAddressBox(), nullptr);
    EXPECT_EQ(frame->GetAddressBox()->width(), 225);
    EXPECT_EQ(frame->GetHotKeyCount(), 3);
    // No side-bar page is made in the test application: the bar is removed.
    EXPECT_EQ(theLeftBar, nullptr);
    ASSERT_NE(frame->GetAttrBar(), nullptr);
    // The bar is created with the frame but starts hidden; CommandsGoToTheActiveViewFirst depends
    // on this state to see whether the frame ran the command.
    EXPECT_TRUE(frame->GetAttrBar()->isHidden());
    // The menu bar shows one action for each top-level entry of the model, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(frame->menuBar()->actions().size(), int(frame->GetMenuModel().size()));
    EXPECT_EQ(frame->windowTitle(), QString("Orvanta"));
}

TEST_F(Frame, TheDesignBarIsDockedDisabledAndForgottenWhenItGoes)
{
    ASSERT_NE(theDesignBar, nullptr);
    // The dock is found by its object name, so renaming it breaks this lookup.
    auto* dock = frame->findChild<QDockWidget*>("315-dock");
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->widget(), static_cast<QWidget*>(theDesignBar));
    EXPECT_EQ(frame->dockWidgetArea(dock), Qt::TopDockWidgetArea);
    // Qt hands the popup menu to the caller, hence the unique_ptr. Its entries carry the titles of
    // the dock widgets and tool bars, which is how the design bar's title can be looked for.
    std::unique_ptr<QMenu> bars(frame->createPopupMenu());
    QStringList listed;
    for (QAction* a : bars->actions())
        listed << a->text();
    EXPECT_TRUE(listed.contains("设计"));
    EXPECT_FALSE(theDesignBar->findChild<QWidget*>("1411")->isEnabled());
    // Deleting the dock also deletes the bar inside it, as Qt parents delete their children. The
    // global pointer must be cleared on that path, or later code would reach a destroyed widget.
    delete dock;
    EXPECT_EQ(theDesignBar, nullptr);
}

TEST_F(Frame, TheSoundEngineLivesFromCreationToClose)
{
    ASSERT_NE(theSoundApp, nullptr);
    EXPECT_TRUE(theSoundApp->IsCreated());
    // Closing the frame is enough to end the sound engine; the check comes before TearDown calls
    // ExitInstance.
    frame->CloseFrame();
    EXPECT_EQ(theSoundApp, nullptr);
}

TEST_F(Frame, LayerMenuListsTheCatalogue)
{
    // The menu is built when the frame is created, so changing the option has no effect on the
    // running frame. The value has to survive the exit and the next InitInstance for the second
    // application to see it.
    theOption->m_SideBar.m_bLayerLib = 1;
    // A fresh frame reads the option at its creation.
    app.ExitInstance();
    // Made after the first application has ended, because both work through the same globals, such
    // as theLayers and theActiveView.
    app_testing::TestApp again;
    ASSERT_TRUE(again.InitInstance({}));
    ASSERT_NE(theLayers, nullptr);
    const auto& menu = again.GetMainWnd()->GetMenuModel();
    const auto layers = std::find_if(menu.begin(), menu.end(), [](const MENU_ITEM& m) { return m.text == "图层"; });
    ASSERT_NE(layers, menu.end());
    ASSERT_FALSE(layers->sub.empty());
    EXPECT_EQ(layers->sub[0].id, ID_LAYER_SETTINGS);
    // One settings item comes first, then one item per layer up to MAX_MENU_LAYERS. An empty
    // catalogue gives a size of 1, which is why the next check is conditional.
    EXPECT_EQ(int(layers->sub.size()), 1 + std::min(theLayers->GetLayerCount(), MAX_MENU_LAYERS));
    if (layers->sub.size() > 1) {
        EXPECT_EQ(layers->sub[1].id, ID_LAYER_FIRST);
    }
    again.ExitInstance();
}

TEST_F(Frame, HotKeysAreApplicationShortcuts)
{
    // Looking up a name that is not in the map yields an empty key sequence, so a missing hot key
    // fails the comparison instead of passing unnoticed.
    std::map<QString, QKeySequence> keys;
    // The search goes through all descendants of the frame, so any other QShortcut added below it
    // must have the application context too.
    for (QShortcut* shortcut : frame->findChildren<QShortcut*>()) {
        EXPECT_EQ(shortcut->context(), Qt::ApplicationShortcut);
        keys[shortcut->objectName()] = shortcut->key();
    }
    EXPECT_EQ(keys["KELVAR_SNAP"], QKeySequence(Qt::CTRL | Qt::Key_F11));
    EXPECT_EQ(keys["KELVAR_AVIR"], QKeySequence(Qt::CTRL | Qt::Key_F12));
    EXPECT_EQ(keys["KELVAR_HIDE"], QKeySequence(Qt::META | Qt::Key_F11));
}

TEST_F(Frame, TextButtonsFollowTheOption)
{
    const CColorToolBar* display = frame->GetToolBars()[0];
    // Buttons are addressed by position, so the command id is first turned into an index.
    const int home = display->CommandToIndex(32728);
    EXPECT_EQ(display->GetButtonAction(home)->iconText(), QString("首页"));
    // The button text is set whatever the option says; the option decides just the style that
    // shows or hides it. Either value of the option is therefore accepted here.
    EXPECT_EQ(display->toolButtonStyle(), theOption->m_bTextButtons ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}

TEST_F(Frame, CommandsGoToTheActiveViewFirst)
{
    // The view claims the side-bar command that the frame also handles.
    view->m_nClaimed = CMainFrame::ID_ATTR_BAR;
    // Routing asks the active view, then the frame, then the application, and stops at the first
    // that handles the command. The run count and the bar that stays hidden together show that it
    // stopped at the view.
    EXPECT_TRUE(frame->OnCommand(CMainFrame::ID_ATTR_BAR));
    EXPECT_EQ(view->m_nRuns, 1);
    EXPECT_TRUE(frame->GetAttrBar()->isHidden()) << "the frame never saw it";

    // Unclaimed: the frame shows the bar.
    view->m_nClaimed = 0;
    EXPECT_TRUE(frame->OnCommand(CMainFrame::ID_ATTR_BAR));
    EXPECT_FALSE(frame->GetAttrBar()->isHidden());
    // Then the application: the back command.
    app.AddBrowsePosition(1, 2, 3);
    // Going back leads to the entry before the newest one: with (1,2,3) and (4,5,6) recorded, the
    // view is sent to (1,2,3).
    app.AddBrowsePosition(4, 5, 6);
    EXPECT_TRUE(frame->OnCommand(32706));
    ASSERT_EQ(view->m_located.size(), 1u);
    EXPECT_EQ(view->m_located[0], CVec3Temp<double>(1, 2, 3));
    // Nobody: not handled.
    EXPECT_FALSE(frame->OnCommand(40999));
}

TEST_F(Frame, UpdateRequestsDisableWhatNobodyHandles)
{
    // Button states are refreshed by this call, so it has to precede every look at them. A handler
    // that disables a command leaves the button visible but grey, while a command without a
    // handler is hidden as well.
    frame->UpdateCommandUI();
    const CColorToolBar* display = frame->GetToolBars()[0];
    QAction* back = display->GetButtonAction(display->CommandToIndex(32706));
    QAction* boxZoom = display->GetButtonAction(display->CommandToIndex(32780));
    EXPECT_FALSE(back->isEnabled()) << "empty history";
    EXPECT_TRUE(back->isVisible()) << "handled, only not possible now";
    EXPECT_FALSE(boxZoom->isEnabled()) << "the fake view has no box zoom";
    EXPECT_FALSE(boxZoom->isVisible()) << "a command nobody handles is left out";
    // Claiming the command changes nothing on the bar until the next update. The update works on
    // the same action, so the pointer fetched above stays good.
    view->m_nClaimed = 32780;
    frame->UpdateCommandUI();
    EXPECT_TRUE(boxZoom->isEnabled());
    EXPECT_TRUE(boxZoom->isVisible());
}

TEST_F(Frame, MenusOfCommandsNobodyHandlesAreLeftOut)
{
    frame->UpdateCommandUI();
    for (QAction* top : frame->menuBar()->actions()) {
        ASSERT_NE(top->menu(), nullptr);
        if (!top->isVisible())
            continue;
        // A menu that shows has at least one item that shows.
        bool any = false;
        // Separators do not count, since a menu showing nothing else would still look empty. A
        // submenu counts through its own action's visibility.
        for (QAction* item : top->menu()->actions())
            any = any || (item->isVisible() && !item->isSeparator());
        EXPECT_TRUE(any) << top->text().toStdString();
    }
    // The frame handles its bars, so the view menu stays.
    QAction* viewMenu = nullptr;
    for (QAction* top : frame->menuBar()->actions())
        if (top->text().startsWith(QString::fromUtf8("查看")))
            viewMenu = top;
    ASSERT_NE(viewMenu, nullptr);
    EXPECT_TRUE(viewMenu->isVisible());

    // The drop-down buttons (region and measuring tools): no item of theirs is
    // handled yet, so they are left out too, and come back with a handler.
    const CColorToolBar* tools = frame->GetToolBars()[3];
    // The button has a drop-down menu of its own, yet its visibility follows from whether its
    // commands have a handler, not from having a menu.
    QAction* measure = tools->GetButtonAction(tools->CommandToIndex(32746));
    ASSERT_NE(measure, nullptr);
    ASSERT_NE(measure->menu(), nullptr);
    EXPECT_FALSE(measure->isVisible());
    view->m_nClaimed = 32746;
    frame->UpdateCommandUI();
    EXPECT_TRUE(measure->isVisible());
}

TEST_F(Frame, ImportCommandsOpenTheImportDialog)
{
    // "导入" lists the import dialog's formats that have a reader.
    const MENU_ITEM* import = nullptr;
    // The import submenu belongs to the first top-level menu. The pointer leads into the frame's
    // own model, so it holds only as long as that model is not rebuilt.
    for (const MENU_ITEM& item : frame->GetMenuModel().front().sub)
        if (item.text == "导入")
            import = &item;
    ASSERT_NE(import, nullptr);
    std::vector<UINT> ids;
    for (const MENU_ITEM& item : import->sub)
        ids.push_back(item.id);
    // Menu ids are 40004 plus the dialog's row number, so 40005 is row 1, 40016 is row 12 and
    // 40017 is row 13. Rows without a reader are left out without renumbering the rest.
    EXPECT_NE(std::find(ids.begin(), ids.end(), 40005u), ids.end()) << "the KML/KMZ row";
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 32739u), ids.end()) << "the resource's item is replaced";
    EXPECT_NE(std::find(ids.begin(), ids.end(), 40016u), ids.end()) << "the DXF/DWG row";
    EXPECT_NE(std::find(ids.begin(), ids.end(), 40017u), ids.end()) << "the OSM row";

    // Update: every row on in a map view; only KML/KMZ in a Google Earth view.
    for (VIEW_TYPE type : {VIEW_PD, VIEW_GEAPP, VIEW_GEPLUGIN}) {
        // Each pass puts a local view in place of the active one, so the previous pointer must be
        // put back before this object dies. The checks in between are non-fatal, which guarantees
        // that the restoring line is reached.
        FakeView fake(type, nullptr);
        CChildView* previous = theActiveView;
        theActiveView = &fake;
        for (UINT id : {32739u, 40004u, 40005u, 40006u, 40015u, 40016u, 40017u}) {
            // Passing a CCmdUI asks about the command's state without running it. The return value
            // says whether anybody handles the command, and m_bEnabled whether it is possible now.
            CCmdUI ui(id);
            // A row without its reader is nobody's command.
            const bool reader = id == 32739u || CDlgKmz::HasRowImporter(int(id - 40004));
            EXPECT_EQ(frame->OnCmdMsg(id, &ui), reader) << id;
            if (!reader)
                continue;
            const bool earth = type != VIEW_PD;
            // For the two earth views just the general import and row 1 stay enabled. The others
            // are still handled, so they must return true with a disabled state.
            EXPECT_EQ(ui.m_bEnabled, !earth || id == 32739u || id == 40005u) << type << " " << id;
        }
        // 40018 would be row 14, which does not exist, so the range of import commands has to end
        // before it.
        CCmdUI beyond(40018);
        EXPECT_FALSE(frame->OnCmdMsg(40018, &beyond));
        theActiveView = previous;
    }

    // 32739 shows the file dialog for every format; cancelled, the import
    // dialog stays hidden.
    QString filter;
    // The command below waits in the file dialog until that closes. The timer is therefore set
    // beforehand: it fires in the dialog's event loop, notes the filters and cancels. Without it
    // the test would hang.
    QTimer::singleShot(0, [&filter] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogKmzImport*>(w); fd && fd->isVisible()) {
                filter = fd->nameFilters().join("|");
                fd->reject();
            }
    });
    EXPECT_TRUE(frame->OnCommand(32739));
    // The import dialog is a child of the frame and exists even though the user cancelled; it
    // merely has not been shown.
    auto* dialog = frame->findChild<CDlgKmz*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(filter.contains("*.kml")) << filter.toStdString();

    // 40005 goes to the same dialog with the KML/KMZ row.
    QTimer::singleShot(0, [&filter] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogKmzImport*>(w); fd && fd->isVisible()) {
                filter = fd->nameFilters().join("|");
                fd->reject();
            }
    });
    EXPECT_TRUE(frame->OnCommand(40005));
    // The second command must reuse the dialog of the first; a new one for each command would pile
    // up as children of the frame.
    EXPECT_EQ(frame->findChildren<CDlgKmz*>().size(), 1);
    // The filters were joined with '|', so no such character means that a single filter was
    // offered, where two would give one.
    EXPECT_EQ(filter.count('|'), 0) << filter.toStdString();
}

TEST(FrameSeparators, ShowOnlyBetweenVisibleGroups)
{
    QObject owner;
    // The actions are children of the local owner object, which deletes them when the test ends.
    auto make = [&](bool separator, bool visible) {
        auto* a = new QAction(&owner);
        a->setSeparator(separator);
        a->setVisible(visible);
        return a;
    };
    // a | (hidden) | b | | (hidden) |
    QList<QAction*> actions = {make(false, true), make(true, true), make(false, false), make(true, true),
                               make(false, true), make(true, true), make(true, true),  make(false, false),
                               make(true, true)};
    // Of two separators with nothing visible between them, the later one stays: index 1 is hidden
    // and index 3 is kept, directly before b. Those at 5, 6 and 8 have no visible item after them,
    // so all three go. Hidden ordinary items stay hidden.
    CMainFrame::HideLoneSeparators(actions);
    std::vector<bool> shown;
    for (QAction* a : actions)
        shown.push_back(a->isVisible());
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false, true, true, false, false, false, false}));
}

TEST_F(Frame, KeysInEditBoxesAreNotTakenByShortcuts)
{
    // A widget in a hidden window does not take the keyboard focus, so the frame is shown before
    // the edit box is focused.
    frame->show();
    view->m_nClaimed = 32944; // Backspace
    QLineEdit* edit = frame->GetAddressBox()->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, "abc");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_I);
    EXPECT_EQ(edit->text(), QString("abi"));
    EXPECT_EQ(view->m_nRuns, 0);

    // The same key on the map view is the shortcut.
    QTest::keyClick(view->GetWnd(), Qt::Key_Backspace);
    EXPECT_EQ(view->m_nRuns, 1);
}

TEST_F(Frame, KeysAnEditBoxPassesOnAreNotTakenByShortcuts)
{
    // An edit box ignores Up and Escape; Qt then offers the key to its parents,
    // which must not turn it into the user's shortcut either.
    frame->show();
    // Placed inside the central widget, so that a key it does not accept travels up through the
    // parents that also serve the map view.
    auto* edit = new QLineEdit(frame->centralWidget());
    edit->show();
    edit->setFocus();
    struct CASE {
        Qt::Key key;
        UINT command;
    };
    for (const CASE& c : {CASE{Qt::Key_Up, 32900}, CASE{Qt::Key_Escape, 32749}}) {
        view->m_nClaimed = c.command;
        // The counter adds up over the loop, so it is cleared for each key before the two counts
        // of 0 and 1 are checked.
        view->m_nRuns = 0;
        QTest::keyClick(edit, c.key);
        EXPECT_EQ(view->m_nRuns, 0) << c.command;
        QTest::keyClick(view->GetWnd(), c.key);
        EXPECT_EQ(view->m_nRuns, 1) << c.command;
    }
    delete edit;
}

TEST(FrameDock, LayoutIsSavedAndRestored)
{
    {
        TestApp app;
        ASSERT_TRUE(app.InitInstance({}));
        // The hidden state is written when the application exits; the inner block makes sure that
        // the first application is completely gone before the second one reads it.
        app.GetMainWnd()->GetToolBars()[2]->hide();
        app.ExitInstance();
    }
    TestApp app;
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_TRUE(app.GetMainWnd()->GetToolBars()[2]->isHidden());
    EXPECT_FALSE(app.GetMainWnd()->GetToolBars()[1]->isHidden());
    // Shown again before the exit, because this exit saves the layout too and would otherwise
    // leave the bar hidden for the next application that starts.
    app.GetMainWnd()->GetToolBars()[2]->show();
    app.ExitInstance();
}

// The dock layout and the picture picker's last file share one settings
// file, in the one form.
TEST(FrameDock, LayoutSharesTheOneSettingsFile)
{
    {
        TestApp app;
        ASSERT_TRUE(app.InitInstance({}));
        app.ExitInstance();
    }
    // Written after the application has saved its layout, so the check below also shows that a
    // later write through the profile keeps the values already there.
    WriteAppProfileString("Recent", "PthImage", "/pictures/a.png");
    const QString file = OpenAppProfile()->fileName();
    EXPECT_TRUE(file.endsWith("/Kestsoft/" + QCoreApplication::applicationName() + ".ini")) << file.toStdString();
    // Opens the file by its path in INI format, so the test reads what a plain reader of that file
    // would find under both keys.
    QSettings read(file, QSettings::IniFormat);
    EXPECT_FALSE(read.value("ToolBar/state").toByteArray().isEmpty());
    EXPECT_EQ(read.value("Recent/PthImage").toString(), QString("/pictures/a.png"));
    const QFileInfo info(file);
    EXPECT_EQ(info.dir().entryList(QDir::Files), QStringList{info.fileName()}) << "no second settings file";
}

namespace {
// A 3D view as the globe and tile views will be: the shared 3D commands
// come from its window part.
class Test3dView : public DirectX::C3DXWnd {
public:
    VIEW_TYPE GetViewType() override { return VIEW_3D; }
    const char* GetViewName() override { return "3DView"; }
    void GetViewLayers(std::vector<int>& out) override { out.push_back(VIEW_3D); }
};
} // namespace

TEST_F(Frame, TheFillAndCullCommandsReachTheActive3dView)
{
    ASSERT_NE(DirectX::the3dApp, nullptr);
    Test3dView view3d;
    CChildView* previous = theActiveView;
    theActiveView = &view3d;
    // Starts from a value that neither command sets, so the change to 1 and then to 2 can be seen.
    // The cull command then changes the other field.
    DirectX::the3dApp->m_nFillMode = 3;
    EXPECT_TRUE(frame->OnCommand(32924));
    EXPECT_EQ(DirectX::the3dApp->m_nFillMode, 1);
    EXPECT_TRUE(frame->OnCommand(32926));
    EXPECT_EQ(DirectX::the3dApp->m_nFillMode, 2);
    EXPECT_TRUE(frame->OnCommand(32956));
    EXPECT_EQ(DirectX::the3dApp->m_nCullMode, 1);
    // Put back before the last check, which needs a view without 3D commands, and before view3d is
    // destroyed at the end of the test.
    theActiveView = previous;
    EXPECT_FALSE(frame->OnCommand(32924)) << "no 3D view, nobody handles it";
    // The modes live in the shared 3D object, not in the view, so they are set back by hand.
    DirectX::the3dApp->m_nFillMode = 3;
    DirectX::the3dApp->m_nCullMode = 3;
}

namespace {

// A frame made after the user gave "刷新" (32765) the key Ctrl+F5.
class FrameWithUserKeys : public Frame {
protected:
    // Writes the shortcut file first and starts the application afterwards, because the frame
    // picks up the user's keys while it is being made.
    void SetUp() override
    {
        // The tests' cache folder (TestApp::LoadOptions).
        const std::filesystem::path cache = std::filesystem::path(GetProgramFolder().GetString()) / "cache";
        std::filesystem::create_directories(cache);
        m_file = (cache / CAccelFile::FILE_NAME).string();
        std::vector<unsigned char> bytes;
        for (const CAccelFile::COMMAND_ROW& row : CAccelFile::COMMANDS) {
            const DWORD value = row.cmd == 32765 ? 0x00740008 : row.value;
            // The file holds four bytes per command, lowest byte first, in the order of the
            // COMMANDS table. The value 0x00740008 is thus stored as 08 00 74 00. Other rows keep
            // their built-in value, so a single key differs.
            for (int b = 0; b < 4; ++b)
                bytes.push_back((unsigned char)(value >> (8 * b)));
        }
        testing_support::WriteFileBytes(m_file, bytes);
        Frame::SetUp();
    }
    void TearDown() override
    {
        Frame::TearDown();
        // The file would give every later application in the same cache folder these keys, so it
        // has to go after each test.
        std::filesystem::remove(m_file);
    }

    std::string m_file;
};

} // namespace

TEST_F(FrameWithUserKeys, TheUsersKeysReplaceTheBuiltInOnes)
{
    frame->show();
    // The view claims the command and counts its runs, so the count tells which key press reached
    // it as a shortcut.
    view->m_nClaimed = 32765;
    QTest::keyClick(view->GetWnd(), Qt::Key_F5);
    EXPECT_EQ(view->m_nRuns, 0) << "plain F5 is no longer a shortcut";
    QTest::keyClick(view->GetWnd(), Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(view->m_nRuns, 1);

    QLineEdit* edit = frame->GetAddressBox()->lineEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(view->m_nRuns, 1) << "not from an edit box";
}

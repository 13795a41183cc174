// The application's and the 2D map window's commands in the running
// program (offscreen): states before and after through the frame's routing,
// the layer rules over a test catalogue, export projects, help, the about
// box and the map window's tile and position commands.

#include "app/shell/tests/AppTestSupport.h"

#include "app/dialogs/DlgAbout.h"
#include "app/panels/ListLayers.h"
#include "app/shell/ExportProject.h"
#include "app/shell/FileAsk.h"
#include "app/shell/PDView.h"
#include "app/shell/SidepanePages.h"
#include "app/views/GEAppView.h"

#include "basekit/AppHelp.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/ShellOpen.h"
#include "basekit/Timer.h"
#include "globelink/DlgGeExport.h"
#include "layerhub/LayerMgr.h"
#include "opt/ColorToolBar.h"
#include "opt/HtmlViewEx.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "sidepane/TCLayers.h"
#include "testing/Testing.h"
#include "testing/WebEngineTesting.h"
#include "tilestore/ImageMgr.h"
#include "transfile/DlgGGDemQuery.h"
#include "transfile/FileDialogExport.h"
#include "app/panels/DlgContourExtract.h"
#include "app/panels/DlgDemFetch.h"
#include "webfetch/Proxy.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenuBar>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>

using app_testing::TestApp;
using P = CVec3Temp<double>;

namespace {

// The help window's pages load only without WebEngine's sandbox (as root).
const bool g_webEngineReady = testing_support::TurnOffWebEngineSandbox();

// These are the catalogue's ids, not positions. SetLayerVisible and the layer menu's commands work
// with a position, so the tests pass an id through LayerPos first; ShowLayers and GetEnableLayers
// use the ids themselves.
constexpr int ID_A = 101, ID_B = 102, ID_CITY = 103, ID_D = 104;

// Four web layers that are never fetched (the tests run offline); C is a
// 3D-city layer. Display order: D, B, A, C.
const char* kCatalogue =
    "{\n"
    "  \"companies\": [\"测试\"],\n"
    "  \"layers\": [\n"
    "    {\"id\": 101, \"index\": 101, \"name\": \"A\", \"company\": 0, \"kind\": 0, \"coord\": 1, \"format\": \"png\", \"online\": 1, \"shown\": 1,\n"
    "     \"url\": \"http://127.0.0.1:9/a/{z}/{x}/{y}.png\"},\n"
    "    {\"id\": 102, \"index\": 102, \"name\": \"B\", \"company\": 0, \"kind\": 0, \"coord\": 1, \"format\": \"png\", \"online\": 1, \"shown\": 0,\n"
    "     \"url\": \"http://127.0.0.1:9/b/{z}/{x}/{y}.png\"},\n"
    "    {\"id\": 103, \"index\": 103, \"name\": \"C\", \"company\": 0, \"kind\": 11, \"coord\": 1, \"format\": \"png\", \"online\": 1, \"shown\": 0,\n"
    "     \"url\": \"http://127.0.0.1:9/c/{z}/{x}/{y}.png\"},\n"
    "    {\"id\": 104, \"index\": 104, \"name\": \"D\", \"company\": 0, \"kind\": 0, \"coord\": 1, \"format\": \"png\", \"online\": 1, \"shown\": 0,\n"
    "     \"url\": \"http://127.0.0.1:9/d/{z}/{x}/{y}.png\"}\n"
    "  ],\n"
    "  \"order\": [104, 102, 101, 103]\n"
    "}\n";

// The favourites page as the side bar holds it: it answers Select3D.
class FakeFavourites : public QWidget {
    Q_OBJECT
public:
    // Q_INVOKABLE lets the page be called by name through Qt's meta-object, so the caller needs no
    // knowledge of this class. Every argument is kept, and the tests look at the last one: 1 after
    // a 3D-city layer came up, 0 after another layer replaced it.
    Q_INVOKABLE void Select3D(int city3d) { calls.push_back(city3d); }
    std::vector<int> calls;
};

// What a command's update handler left in its CCmdUI. enabled and check are copied even when no
// target took the command, so handled has to be looked at separately.
struct CMD_STATE {
    bool handled = false;
    bool enabled = false;
    int check = 0;
};

class AppCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set ahead of InitInstance, so that start-up already runs with it.
        app.m_bRealMap = true;
        ASSERT_TRUE(app.InitInstance({}));
        frame = app.GetMainWnd();
        view = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        frame->resize(1000, 800);
        frame->show();
        // Lets the events queued by the resize and show arrive before a test asks the view for its
        // bounds or sends it commands.
        QCoreApplication::processEvents();
        theImageMgr->m_offline = 1; // nothing goes to the network
        const auto folder = testing_support::MakeTempFolder("catalogue");
        const std::string path = (folder / "layers.json").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before LoadLayers opens it.
        std::ofstream(path) << kCatalogue;
        ASSERT_EQ(theLayers->LoadLayers(path.c_str()), 4);
        // Both options are given a known value here, because the rules under test depend on them:
        // the first decides whether opening a layer closes the others, the second puts the layer
        // names into the window title.
        theOption->m_bSingleLayer = 0;
        theOption->m_bLayerNameInTitle = 1;
        // Returning true tells the program that the desktop took the address, so no browser starts
        // and the tests read the addresses from opened. The opener that was set before is kept for
        // TearDown.
        previousOpener = SetShellOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        // The file question is answered without a dialog. The answer is read through this at the
        // moment of asking, so a test may fill it in at any time before it sends the command.
        previousAsk = SetFileAskAnswerer([this](const FILE_ASK& ask) {
            asked.push_back(ask);
            return answer;
        });
    }
    void TearDown() override
    {
        // Both callbacks capture this fixture, which is destroyed after the test, so they must not
        // stay installed. They go before ExitInstance, so the shutdown already runs with the
        // earlier ones.
        SetShellOpener(previousOpener);
        SetFileAskAnswerer(previousAsk);
        app.ExitInstance();
    }

    // The state the frame's routing gives: the active view, the frame, the application.
    CMD_STATE State(UINT id)
    {
        // One CCmdUI travels along the whole route. The || chain stops at the first target that
        // handles the id, so the state read below is the one that target set, and a later target
        // cannot overwrite it.
        CCmdUI ui(id);
        // The active view is reached as a command target by a cast; if that gives null, the route
        // simply begins at the frame.
        auto* target = dynamic_cast<CCmdTarget*>(theActiveView);
        CMD_STATE s;
        s.handled = (target && target->OnCmdMsg(id, &ui)) || frame->OnCmdMsg(id, &ui) || app.OnCmdMsg(id, &ui);
        s.enabled = ui.m_bEnabled;
        s.check = ui.m_nCheck;
        return s;
    }
    std::vector<int> MapLayerIds()
    {
        std::vector<int> ids;
        // The layer list is read under its own lock, held until the function returns, so the list
        // cannot change between two steps of the loop by code that takes the same lock.
        CSingleLock lock(&view->m_lockLayers, TRUE);
        for (CMapLayer* layer : view->m_layers)
            ids.push_back(layer->m_pServer->id);
        return ids;
    }
    // Puts the recording page under the name of the real favourites page and returns it, so that a
    // test can read the Select3D calls. The earlier page is deleted first, so that the name leads
    // to the new one only.
    FakeFavourites* AddFavouritesPage()
    {
        if (!theLeftBar)
            theLeftBar = new CJTabCtrlBar(frame);
        // In place of the frame's own favourites page.
        delete theLeftBar->GetView(CKelvarHomeExApp::FAVOURITES_PAGE);
        auto* page = new FakeFavourites;
        theLeftBar->AddView(CKelvarHomeExApp::FAVOURITES_PAGE, page);
        return page;
    }
    int LayerPos(int id) { return theLayers->GetLayerPos(id); }

    TestApp app;
    CMainFrame* frame = nullptr;
    CPDView* view = nullptr;
    std::vector<QUrl> opened;
    std::vector<FILE_ASK> asked;
    CString answer;
    SHELL_OPENER previousOpener;
    FILE_ASK_ANSWERER previousAsk;
};

} // namespace

TEST_F(AppCommands, SwitchesThroughTheFramesRouting)
{
    struct Row {
        UINT id;
        std::function<bool()> on;
    };
    // The loop below expects each switch to be off before its first command, so all of them are
    // cleared here. SetUp had turned m_offline on.
    theProxy.m_bUsed = 0;
    theTimer->m_drawItemRun.m_nRunning = 0;
    theImageMgr->m_offline = 0; // (the layers' server does not exist: nothing arrives)
    // Each row pairs a command with a direct look at the variable it switches. That keeps the
    // check on the program's state apart from the check mark that the routing reports.
    const Row rows[] = {
        {32758, [] { return theImageMgr->m_offline == 1; }},
        {32745, [] { return theImageMgr->m_update == 1; }},
        {32784, [] { return theProxy.m_bUsed == 1; }},
        {32715, [] { return theTimer->m_drawItemRun.m_nRunning != 0; }},
    };
    // Every command is sent twice, off to on and back to off. The variable and the check mark are
    // compared at each stage, so a command that only ever sets its switch would fail on the second
    // round.
    for (const Row& row : rows) {
        const CMD_STATE before = State(row.id);
        ASSERT_TRUE(before.handled) << row.id;
        EXPECT_EQ(before.check, 0) << row.id;
        EXPECT_FALSE(row.on()) << row.id;
        ASSERT_TRUE(frame->OnCommand(row.id)) << row.id;
        EXPECT_TRUE(row.on()) << row.id;
        EXPECT_EQ(State(row.id).check, 1) << row.id;
        frame->OnCommand(row.id);
        EXPECT_FALSE(row.on()) << row.id << " again";
        EXPECT_EQ(State(row.id).check, 0) << row.id;
    }
    // Back to the offline state that SetUp chose, before the application is shut down.
    theImageMgr->m_offline = 1;
}

TEST_F(AppCommands, PlaybackSpeedCommands)
{
    CTimer::DRAW_ITEM_RUN& play = theTimer->m_drawItemRun;
    play.m_nRunning = 0;
    for (UINT id : {32904u, 32905u, 32911u, 32913u})
        EXPECT_FALSE(State(id).enabled) << id << " is enabled only while running";
    // This command switches the run on, and the same four commands must then become available.
    frame->OnCommand(32715);
    ASSERT_TRUE(play.m_nRunning);
    for (UINT id : {32904u, 32905u, 32911u, 32913u})
        EXPECT_TRUE(State(id).enabled) << id;
    // The speed is written directly before each command, so no row depends on the one before it.
    // 32905 has a lower limit of 0.000001: at the limit it changes nothing, and from 0.0000015 it
    // stops at the limit instead of going below it. 32911 returns to 1.0 from whatever was set.
    struct Row {
        UINT id;
        float from, to;
    } const rows[] = {
        {32904, 1.0f, 1.5f}, {32905, 1.0f, 0.5f}, {32905, 0.000001f, 0.000001f}, {32905, 0.0000015f, 0.000001f}, {32911, 7.0f, 1.0f},
    };
    for (const Row& row : rows) {
        play.m_fSpeed = row.from;
        frame->OnCommand(row.id);
        EXPECT_FLOAT_EQ(play.m_fSpeed, row.to) << row.id << " from " << row.from;
    }
    frame->OnCommand(32913); // the map window's stop
    EXPECT_FALSE(play.m_nRunning);
}

TEST_F(AppCommands, PlaybackStartAndPauseSayWhatTheyWant)
{
    // These two commands name the state they lead to, while 32715 reverses the present one. All
    // three work on the same m_nRunning.
    constexpr UINT START = 32996, PAUSE = 32997;
    CTimer::DRAW_ITEM_RUN& play = theTimer->m_drawItemRun;
    play.m_nRunning = 0;
    // The rows form one sequence, each starting from the state the previous one left: stopped,
    // running, stopped, running, stopped by the switch, running. Changing the order changes which
    // of START and PAUSE should be enabled.
    struct Row {
        UINT id;
        int running;
    } const rows[] = {{START, 1}, {PAUSE, 0}, {START, 1}, {32715, 0}, {START, 1}};
    for (const Row& row : rows) {
        EXPECT_TRUE(State(START).enabled != bool(play.m_nRunning)) << "start while stopped or paused";
        EXPECT_TRUE(State(PAUSE).enabled == bool(play.m_nRunning)) << "pause while running";
        ASSERT_TRUE(frame->OnCommand(row.id)) << row.id;
        EXPECT_EQ(play.m_nRunning, row.running) << row.id;
        EXPECT_EQ(State(32715).check, row.running) << "the switch shows what start and pause did";
    }
    // The last row left the run going, so the first pause stops it and the second meets a stopped
    // run. A command that merely reversed the state would start it again here.
    frame->OnCommand(PAUSE);
    frame->OnCommand(PAUSE);
    EXPECT_EQ(play.m_nRunning, 0) << "pause never starts";
}

TEST_F(AppCommands, ProxyChangeTriesEachOnceAndSays)
{
    // Message boxes are recorded in Asked() for as long as this object lives, so the test can
    // count them and read their text.
    testing_support::ScopedMessageBoxAnswers answers;
    theProxy.SetProxies({});
    // Use of the proxy stays on through both halves of the test. Only the list changes, so the
    // disabled state here comes from the empty list.
    theProxy.m_bUsed = 1;
    EXPECT_FALSE(State(32709).enabled) << "no proxies";
    // Sent although the command is disabled: OnCommand does not stop at that state, so the handler
    // itself has to cope with an empty list and come to an end.
    frame->OnCommand(32709);
    ASSERT_EQ(answers.Asked().size(), 1u) << "an empty list ends at once and says so";
    EXPECT_EQ(answers.Asked()[0].text, CKelvarHomeExApp::NO_PROXY_WORKS);
    theProxy.SetProxies({"127.0.0.1:1", "127.0.0.1:2"});
    EXPECT_TRUE(State(32709).enabled);
    const CString first = theProxy.GetCurrentProxy();
    frame->OnCommand(32709);
    // With two entries the command has moved on to the other one. The count of messages stays at
    // one, which shows that this second change was silent.
    EXPECT_NE(theProxy.GetCurrentProxy(), first);
    EXPECT_EQ(answers.Asked().size(), 1u);
    // theProxy is global, so the test's addresses are taken out of it again.
    theProxy.m_bUsed = 0;
    theProxy.SetProxies({});
}

TEST_F(AppCommands, ViewAndOtherCommandStates)
{
    theOption->m_nDemSource = 0;
    EXPECT_FALSE(State(32975).enabled) << "the 2D map without an elevation source";
    theOption->m_nDemSource = 1;
    EXPECT_TRUE(State(32975).enabled);
    EXPECT_TRUE(State(32985).handled);
    EXPECT_TRUE(State(32974).handled) << "the tile-coordinate dialog";
    // The batch download: one window, made on first use and shown again.
    EXPECT_TRUE(State(32903).handled);
    frame->OnCommand(32903);
    ASSERT_TRUE(app.m_pBatDownload);
    QWidget* batch = app.m_pBatDownload;
    EXPECT_TRUE(batch->isVisible());
    batch->hide();
    frame->OnCommand(32903);
    EXPECT_EQ(app.m_pBatDownload, batch);
    EXPECT_TRUE(batch->isVisible());
    batch->hide();
    // Contact book: only in the new-item tool with the marker kind.
    EXPECT_FALSE(State(32943).enabled);
    // The item kind is chosen through the view, which also switches it to tool mode 4; the contact
    // book's command is available in that state. Mode 1 is set again below, so the remaining
    // checks do not run inside the new-item tool.
    view->OnNewItemType(40030);
    EXPECT_EQ(view->GetToolMode(), 4);
    EXPECT_TRUE(State(32943).enabled);
    view->SetToolMode(1);
    // Zoom by whole levels.
    view->Locate(P(116, 40, 8.4), 0);
    // The z of the view's centre is its level. From 8.4 the command goes up to the next whole
    // level, 9, and not by a full step to 9.4.
    frame->OnCommand(32937);
    EXPECT_DOUBLE_EQ(view->GetViewCenter().z, 9);
    // The export projects go to the 2D map's mosaic export, and wait for it
    // without one.
    EXPECT_TRUE(State(32896).handled);
    app.m_fnExportMosaic = nullptr;
    EXPECT_FALSE(State(32896).handled);
    app.m_fnExportMosaic = [](const EXPORT_PROJECT&) {};
    EXPECT_TRUE(State(32896).handled);
    // The layer dialogs are the application's.
    EXPECT_TRUE(State(32743).handled);
    EXPECT_TRUE(State(32732).handled);
}

TEST_F(AppCommands, DemQueryOpensWithTheViewBound)
{
    EXPECT_TRUE(State(CPDView::ID_DEM_QUERY).handled);
    view->Locate(P(116.4, 39.9, 12), 0);
    CVec2Temp<double> lt, br;
    view->GetViewBound(lt, br);
    int seen = 0;
    CVec2Temp<double> seenLt, seenBr;
    // The dialog runs its own event loop inside OnCommand, so this call has to be queued
    // beforehand. It fires while the dialog is open, copies the corners and rejects it; without
    // that OnCommand would not return. The captured locals are still alive, since the function is
    // waiting in OnCommand at that time.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = dynamic_cast<CDlgGGDemQuery*>(w); dlg && dlg->isVisible()) {
                ++seen;
                seenLt = dlg->m_lt;
                seenBr = dlg->m_br;
                dlg->reject();
            }
    });
    frame->OnCommand(CPDView::ID_DEM_QUERY);
    EXPECT_EQ(seen, 1);
    EXPECT_DOUBLE_EQ(seenLt.x, lt.x);
    EXPECT_DOUBLE_EQ(seenLt.y, lt.y);
    EXPECT_DOUBLE_EQ(seenBr.x, br.x);
    EXPECT_DOUBLE_EQ(seenBr.y, br.y);
    // The two corners lie on either side of the longitude the map was moved to, so the comparison
    // above was not made between two empty bounds.
    EXPECT_LT(lt.x, 116.4);
    EXPECT_GT(br.x, 116.4);
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<CDlgGGDemQuery*>(w), nullptr) << "the dialog is gone after its run";
}

TEST_F(AppCommands, ContourAndElevationFetchWindows)
{
    EXPECT_TRUE(State(CPDView::ID_CONTOUR).handled);
    EXPECT_TRUE(State(CPDView::ID_DEM_FETCH).handled);
    view->Locate(P(116.4, 39.9, 12), 0);
    // One contour window, made on first use and shown each time.
    auto contourWindows = [] {
        // Hidden windows are left out. A contour window that was closed is therefore not counted,
        // and a size of 1 means that one is really on the screen.
        std::vector<CDlgContourExtract*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = dynamic_cast<CDlgContourExtract*>(w); dlg && dlg->isVisible())
                found.push_back(dlg);
        return found;
    };
    frame->OnCommand(CPDView::ID_CONTOUR);
    ASSERT_EQ(contourWindows().size(), 1u);
    CDlgContourExtract* first = contourWindows()[0];
    CVec2Temp<double> lt, br;
    view->GetViewBound(lt, br);
    EXPECT_DOUBLE_EQ(first->m_lt.x, lt.x);
    EXPECT_DOUBLE_EQ(first->m_br.y, br.y);
    // Closing must only hide the window. The next command has to bring back the same object, which
    // the pointer comparison below shows.
    first->close();
    frame->OnCommand(CPDView::ID_CONTOUR);
    ASSERT_EQ(contourWindows().size(), 1u);
    EXPECT_EQ(contourWindows()[0], first);

    // The fetch dialog over a segment of 0.2 degrees through the centre.
    const P centre = view->GetViewCenter();
    int seen = 0;
    CVec2Temp<double> a, b;
    // Queued before the command for the same reason as with the elevation query: the handler runs
    // within the dialog's own event loop and ends it.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = dynamic_cast<CDlgDemFetch*>(w); dlg && dlg->isVisible()) {
                ++seen;
                a = dlg->m_pt1;
                b = dlg->m_pt2;
                dlg->reject();
            }
    });
    frame->OnCommand(CPDView::ID_DEM_FETCH);
    EXPECT_EQ(seen, 1);
    // With the centre at longitude 116.4 the segment runs from 116.3 to 116.5, and both ends keep
    // the latitude of the centre.
    EXPECT_DOUBLE_EQ(a.x, centre.x - 0.1);
    EXPECT_DOUBLE_EQ(b.x, centre.x + 0.1);
    EXPECT_DOUBLE_EQ(a.y, centre.y);
    EXPECT_DOUBLE_EQ(b.y, centre.y);
}

TEST_F(AppCommands, CacheStatusIsShown)
{
    testing_support::ScopedMessageBoxAnswers answers;
    frame->OnCommand(32751);
    ASSERT_EQ(answers.Asked().size(), 1u);
    // Find gives -1 when the text does not occur, so this asks only that the phrase is somewhere
    // in the message and leaves the figures around it open.
    EXPECT_NE(answers.Asked()[0].text.Find("tiles in memory"), -1);
}

TEST_F(AppCommands, LayerMenuChecksAndToggles)
{
    // A layer's menu command is ID_LAYER_FIRST plus its position in the catalogue. Four layers
    // take the offsets 0 to 3, so offset 4 below is the first that no layer answers.
    const UINT idB = ID_LAYER_FIRST + UINT(LayerPos(ID_B));
    EXPECT_EQ(State(idB).check, 0);
    frame->OnCommand(idB);
    EXPECT_EQ(State(idB).check, 1);
    frame->OnCommand(idB);
    EXPECT_EQ(State(idB).check, 0);
    EXPECT_FALSE(State(ID_LAYER_FIRST + 4).handled) << "past the catalogue";
}

TEST_F(AppCommands, LayerRules)
{
    FakeFavourites* favourites = AddFavouritesPage();
    auto shown = [] { return theLayers->GetEnableLayers(); };
    // A 3D-city layer alone.
    app.SetLayerVisible(LayerPos(ID_A), TRUE);
    app.SetLayerVisible(LayerPos(ID_B), TRUE);
    app.SetLayerVisible(LayerPos(ID_CITY), TRUE);
    EXPECT_EQ(shown(), std::vector<int>{ID_CITY});
    EXPECT_EQ(MapLayerIds(), std::vector<int>{ID_CITY});
    // Stops the test here when nothing was recorded, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(favourites->calls.empty());
    EXPECT_EQ(favourites->calls.back(), 1);
    // Another layer hides the 3D-city ones.
    app.SetLayerVisible(LayerPos(ID_A), TRUE);
    EXPECT_EQ(shown(), std::vector<int>{ID_A});
    EXPECT_EQ(favourites->calls.back(), 0);
    // Display order: D, B, A.
    app.SetLayerVisible(LayerPos(ID_D), TRUE);
    app.SetLayerVisible(LayerPos(ID_B), TRUE);
    // The layers were opened in the order A, D, B. The result follows the catalogue's "order"
    // list, 104, 102, 101, and the map and the window title must agree with it.
    EXPECT_EQ(shown(), (std::vector<int>{ID_D, ID_B, ID_A}));
    EXPECT_EQ(MapLayerIds(), (std::vector<int>{ID_D, ID_B, ID_A}));
    EXPECT_EQ(frame->windowTitle().toStdString(), "Orvanta - D, B, A");
    // Hiding one keeps the others.
    app.SetLayerVisible(LayerPos(ID_B), FALSE);
    EXPECT_EQ(MapLayerIds(), (std::vector<int>{ID_D, ID_A}));
    // The single-layer option.
    theOption->m_bSingleLayer = 1;
    // D and A are open at this point. With the option set, opening B closes both.
    app.SetLayerVisible(LayerPos(ID_B), TRUE);
    EXPECT_EQ(shown(), std::vector<int>{ID_B});
    // ShowLayers: more than one clears the option; exactly those, in display order.
    app.ShowLayers({ID_A, ID_D});
    // B was open before the call and is not in the given set, so it has to be closed. The set is
    // passed as A, D and comes out as D, A, in display order.
    EXPECT_EQ(theOption->m_bSingleLayer, 0);
    EXPECT_EQ(MapLayerIds(), (std::vector<int>{ID_D, ID_A}));
    app.ShowLayers({ID_CITY});
    EXPECT_EQ(favourites->calls.back(), 1);
}

// With the single-layer option a layer opened from the main menu, from the
// layer list's state menu or from the side bar's layer tree closes the others.
TEST_F(AppCommands, SingleLayerHoldsWhicheverWayALayerIsOpened)
{
    frame->RebuildMenu(); // the test catalogue into the layer menu
    // Searches every menu below the menu bar for an exact caption and gives the first match, or
    // null when there is none.
    auto menuItem = [&](const char* caption) -> QAction* {
        for (QMenu* menu : frame->menuBar()->findChildren<QMenu*>())
            for (QAction* action : menu->actions())
                if (action->text() == QString::fromUtf8(caption))
                    return action;
        return nullptr;
    };
    CListLayers list;
    list.resize(500, 300);
    list.Fill();
    list.show();
    // The page is made by the same function that makes the side bar's pages, and the unique_ptr
    // owns it. tree is only a typed pointer to the same widget and must not be deleted.
    std::unique_ptr<QWidget> page(CreateSidepanePage(CTCLayers::CAPTION));
    auto* tree = dynamic_cast<CTCLayers*>(page.get());
    ASSERT_NE(tree, nullptr);
    tree->resize(300, 400);
    // An item under a collapsed parent has no rectangle on the screen, and the icon search further
    // down needs one to click on.
    tree->expandAll();
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree));

    struct Way {
        const char* name;
        // The function returns nothing because gtest's ASSERT macros can only be used in void
        // functions. A failed ASSERT leaves this function alone; the loop over the ways carries on
        // with its own checks.
        std::function<void(const char* layer)> open;
    };
    const Way ways[] = {
        {"main menu", [&](const char* layer) {
             QAction* item = menuItem(layer);
             ASSERT_NE(item, nullptr) << layer;
             item->trigger();
         }},
        {"list state menu", [&](const char* layer) {
             int row = -1;
             for (int r = 0; r < list.GetItemCount(); ++r)
                 if (list.GetRowServer(r) && list.GetRowServer(r)->name == layer)
                     row = r;
             ASSERT_GE(row, 0) << layer;
             QString chosen;
             // The click below opens a popup menu that waits in its own event loop, so the choice
             // is queued first. It finds the open popup, makes the entry with this caption active
             // and confirms it with the Return key.
             QTimer::singleShot(0, [&] {
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 ASSERT_NE(menu, nullptr);
                 for (QAction* a : menu->actions())
                     if (a->text() == QString::fromUtf8("打开")) {
                         chosen = a->text();
                         menu->setActiveAction(a);
                     }
                 QTest::keyClick(menu, Qt::Key_Return);
             });
             // Item views receive their mouse events on the viewport, and visualRect is given in
             // the viewport's coordinates. The state menu belongs to column 3.
             QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                               list.visualRect(list.model()->index(row, 3)).center());
             // chosen stays empty if the popup did not have the entry, so a failure is reported at
             // the menu and not only later at the layers.
             EXPECT_EQ(chosen, QString::fromUtf8("打开"));
         }},
        {"side bar icon", [&](const char* layer) {
             QTreeWidgetItem* found = nullptr;
             QTreeWidgetItemIterator it(tree);
             for (; *it; ++it)
                 if (tree->GetItemText(*it) == layer)
                     found = *it;
             ASSERT_NE(found, nullptr) << layer;
             const QRect rect = tree->visualItemRect(found);
             QPoint icon;
             // Goes along the middle of the row, one pixel at a time, until HitTest reports the
             // icon and nothing else. The point is then taken two pixels further in, to be clear
             // of the icon's edge.
             for (int x = rect.left(); x < rect.right() && icon.isNull(); ++x) {
                 UINT flags = 0;
                 if (tree->HitTest(QPoint(x, rect.center().y()), &flags) && flags == TVHT_ONITEMICON)
                     icon = QPoint(x + 2, rect.center().y());
             }
             ASSERT_FALSE(icon.isNull()) << layer;
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, icon);
         }},
    };
    for (const Way& way : ways) {
        // Each way starts from the same two open layers, A and D. The option is set only after
        // ShowLayers, because showing more than one layer clears it.
        theOption->m_bSingleLayer = 0;
        app.ShowLayers({ID_A, ID_D});
        // The layers were changed through the application and not in the list, so the list is told
        // to bring its check marks up to date before it is clicked.
        list.RefreshChecks();
        ASSERT_EQ(MapLayerIds(), (std::vector<int>{ID_D, ID_A})) << way.name;
        theOption->m_bSingleLayer = 1;
        way.open("B");
        EXPECT_EQ(theLayers->GetEnableLayers(), std::vector<int>{ID_B}) << way.name;
        EXPECT_EQ(MapLayerIds(), std::vector<int>{ID_B}) << way.name;
        // Without the option the others stay.
        theOption->m_bSingleLayer = 0;
        app.ShowLayers({ID_A, ID_D});
        list.RefreshChecks();
        way.open("B");
        EXPECT_EQ(MapLayerIds(), (std::vector<int>{ID_D, ID_B, ID_A})) << way.name;
    }
}

TEST_F(AppCommands, ExportProjectOf2dMap)
{
    // Keeps the map's layers as they were at the moment of the call. That shows the project's
    // layers were already on the map when the export began, which a look after the command could
    // not tell.
    struct CALL {
        EXPORT_PROJECT project;
        std::vector<int> shownAtCall;
    };
    std::vector<CALL> calls;
    app.m_fnExportMosaic = [&](const EXPORT_PROJECT& project) { calls.push_back({project, MapLayerIds()}); };
    FakeFavourites* favourites = AddFavouritesPage();
    // Set on purpose: the project names two layers, and opening it has to clear the option.
    theOption->m_bSingleLayer = 1;
    const auto folder = testing_support::MakeTempFolder("kep");
    const std::string path = (folder / "a.kep").string();
    std::ofstream(path) << "LAYER: B, C\nNAME: 拼图\nCENTER: 116.5,39.5,9\nZOOM: 14\nPAGE: 2,3\nTEST: 1\nSINGLE: 1\nCOORD: 2\n"
                           "BOUNDS: 116,39;117,39;117,40\n";
    // The path that the recorded file question gives back when the command asks for a project. It
    // stays in place, so the second run below reads the same file with new contents.
    answer = path.c_str();
    frame->OnCommand(32896);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].defaultExt, "kep");
    EXPECT_EQ(asked[0].filter.Find("ktm"), -1) << "the CAD replay is not offered yet";
    ASSERT_EQ(calls.size(), 1u);
    const EXPORT_PROJECT& p = calls[0].project;
    EXPECT_EQ(p.name, "拼图");
    EXPECT_EQ(p.zoom, 14);
    EXPECT_EQ(p.page, CPoint(2, 3));
    EXPECT_EQ(p.test, 1);
    EXPECT_EQ(p.single, 1);
    EXPECT_EQ(p.coord, 2);
    ASSERT_EQ(p.bounds.size(), 3u);
    // BOUNDS separates points by semicolons and coordinates by commas: "116,39;117,39;117,40"
    // gives three points, and the second is 117, 39.
    EXPECT_EQ(p.bounds[1], CVec2Temp<double>(117, 39));
    EXPECT_EQ(theOption->m_bSingleLayer, 0) << "two layers";
    EXPECT_EQ(theLayers->GetEnableLayers(), (std::vector<int>{ID_B, ID_CITY}));
    EXPECT_EQ(calls[0].shownAtCall, (std::vector<int>{ID_B, ID_CITY}));
    EXPECT_EQ(favourites->calls.back(), 1);
    // CENTER's third number becomes the view's level, 9. The project's ZOOM of 14 goes to the
    // export and leaves the view alone.
    EXPECT_EQ(view->GetViewCenter(), P(116.5, 39.5, 9));

    // A centre of zeros does not move the map.
    std::ofstream(path) << "LAYER: A\nCENTER: 0,0,0\n";
    frame->OnCommand(32896);
    EXPECT_EQ(view->GetViewCenter(), P(116.5, 39.5, 9));
    EXPECT_EQ(theLayers->GetEnableLayers(), std::vector<int>{ID_A});
}

// A project of the outside globe program goes to its view, which asks for the
// file with the project's values, or says the program is not there.
TEST_F(AppCommands, ExportProjectOfGoogleEarthGoesToItsView)
{
    // Counts calls of the 2D map's export. It has to stay at 0 throughout, since these projects
    // belong to the other view.
    int exports = 0;
    app.m_fnExportMosaic = [&](const EXPORT_PROJECT&) { ++exports; };
    testing_support::ScopedMessageBoxAnswers answers;
    const auto folder = testing_support::MakeTempFolder("kep-ge");
    const std::string path = (folder / "ge.kep").string();
    std::ofstream(path) << "LAYER: GE, B\nNAME: ge.jpg\nDELAY: 300\nFULLSCREEN: 1\nBOUND: 100,40;100.5,39.5;0,0,2500;0,0\n";
    // The project also names layer B. The list is kept to show that a project for the globe
    // program does not touch the 2D map's layers.
    const std::vector<int> before = theLayers->GetEnableLayers();
    app.OpenExportProject(path.c_str());
    EXPECT_EQ(exports, 0);
    EXPECT_EQ(theLayers->GetEnableLayers(), before);
    ASSERT_EQ(theActiveView->GetViewType(), VIEW_GEAPP);
    // The view made for it could not start the program and says so, once.
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_STREQ(answers.Asked()[0].text, CGEAppView::MSG_NOT_ON_LINUX);
    // With the view there already, the export says so itself.
    app.OpenExportProject(path.c_str());
    ASSERT_EQ(answers.Asked().size(), 2u);
    EXPECT_STREQ(answers.Asked()[1].text, CGEAppView::MSG_NOT_ON_LINUX);

    auto* ge = dynamic_cast<CGEAppView*>(theActiveView);
    ASSERT_NE(ge, nullptr);
    // From here the view has a program that answers, so the same project gets as far as the file
    // dialog instead of the message.
    ge->AttachApplication(std::make_shared<app_testing::AnsweringGE>());
    CString initial;
    float altitude = 0;
    uint32_t delay = 0;
    // Starts at -1, a value that neither setting of the flag has, so a dialog that was never read
    // cannot pass for one.
    int single = -1, files = 0;
    // The dialog comes up at some point during the call below, so a timer looks for it every 10
    // ms; a single shot might come too early. The pointer is captured by value and the timer is
    // also the connection's context. If it never finds the dialog, the frame deletes it as its
    // parent.
    auto* poll = new QTimer(frame);
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        auto* dlg = dynamic_cast<CFileDialogExport*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        // Stopped before the dialog is read and rejected, so the handler cannot run a second time
        // for the same dialog.
        poll->stop();
        poll->deleteLater();
        ++files;
        initial = dlg->InitialName();
        altitude = dlg->m_fViewAltitude;
        delay = dlg->m_dwDelay;
        single = dlg->m_bSingle;
        dlg->reject();
    });
    poll->start(10);
    app.OpenExportProject(path.c_str());
    EXPECT_EQ(files, 1);
    EXPECT_NE(initial.Find("ge"), -1);
    // The 2500 in the third group of BOUND reaches the dialog as 2.5, a thousandth of it.
    EXPECT_FLOAT_EQ(altitude, 2.5f);
    EXPECT_EQ(delay, 300u);
    EXPECT_EQ(single, 1);
    EXPECT_EQ(answers.Asked().size(), 2u) << "a cancelled file dialog says nothing";
    ge->Disconnect();

    // An unreadable or layerless project does nothing.
    app.OpenExportProject((folder / "none.kep").string().c_str());
    // Opening the stream again empties the old file, so the project now has a name and no LAYER
    // line.
    std::ofstream(path) << "NAME: x\n";
    app.OpenExportProject(path.c_str());
    EXPECT_EQ(exports, 0);
    EXPECT_EQ(answers.Asked().size(), 2u);
}

// The globe program's view takes the export bar's box tools: offered, and
// usable only while the program answers.
TEST_F(AppCommands, TheGlobeProgramsToolsAreOnTheToolBars)
{
    testing_support::ScopedMessageBoxAnswers answers;
    frame->OnCommand(32725);
    auto* ge = dynamic_cast<CGEAppView*>(theActiveView);
    ASSERT_NE(ge, nullptr);
    // The tool bar actions carry their command id as data. The first action with this id on any of
    // the frame's bars is returned, or null.
    auto button = [&](UINT id) -> QAction* {
        for (CColorToolBar* bar : frame->GetToolBars())
            for (QAction* action : bar->actions())
                if (action->data().toUInt() == id)
                    return action;
        return nullptr;
    };
    // The buttons take over their state in this call, so it is repeated after each change before a
    // button is read.
    frame->UpdateCommandUI();
    for (UINT id : {32716u, 32782u}) {
        QAction* action = button(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_TRUE(action->isVisible()) << id;
        EXPECT_FALSE(action->isEnabled()) << id << " without the program";
    }
    // This command belongs to tool mode 1, which the view has from the start; it is usable and
    // checked even before a program is attached.
    ASSERT_NE(button(32749), nullptr);
    EXPECT_TRUE(button(32749)->isEnabled());
    EXPECT_TRUE(button(32749)->isChecked());

    ge->AttachApplication(std::make_shared<app_testing::AnsweringGE>());
    frame->UpdateCommandUI();
    EXPECT_TRUE(button(32716)->isEnabled());
    frame->OnCommand(32716);
    // 32716 puts the view into mode 8 and 32749 returns it to mode 1. The check mark moves with
    // the mode, so only one of the two buttons is checked at a time.
    EXPECT_EQ(ge->GetToolMode(), 8);
    frame->UpdateCommandUI();
    EXPECT_TRUE(button(32716)->isChecked());
    EXPECT_FALSE(button(32749)->isChecked());
    frame->OnCommand(32749);
    EXPECT_EQ(ge->GetToolMode(), 1);
    ge->Disconnect();
}

TEST_F(AppCommands, HelpOpensTheTopicsPage)
{
    // With command 1 the data is an id that is looked up for its page, using the low word only:
    // 0x00017FD1 becomes 0x7FD1, which is 32721. With command 15 the data is the page's own
    // number. Command 2 opens the index, 10000.html, whatever the data; so do an id without a
    // topic and a number without a page.
    struct Row {
        DWORD data;
        UINT command;
        const char* page;
    } const rows[] = {
        {40123, 1, "10044.html"},         {40020, 1, "10084.html"},      {57664, 1, "10137.html"},
        {0x00017FD1, 1, "10025.html"},    // 32721 in the low word
        {32721, 1, "10025.html"},         {32765, 1, "10000.html"},      // no topic: the index
        {10122, 15, "10122.html"},        {12345, 15, "10000.html"},     // a topic without its page
        {10122, 2, "10000.html"},
    };
    for (const Row& row : rows) {
        opened.clear();
        app.WinHelp(row.data, row.command);
        ASSERT_EQ(opened.size(), 1u) << row.data;
        EXPECT_TRUE(opened[0].isLocalFile());
        EXPECT_EQ(opened[0].fileName().toStdString(), row.page) << row.data << "/" << row.command;
        // The name alone would also fit a page that was never installed, so the file itself is
        // looked for.
        EXPECT_TRUE(QFile::exists(opened[0].toLocalFile()));
    }
    // The libraries' dialogs reach it through basekit.
    opened.clear();
    EXPECT_TRUE(AppWinHelp(10128, HELP_CONTEXT_COMMAND));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].fileName(), "10128.html");
    // The menu's help commands.
    struct Command {
        UINT id;
        const char* page;
    } const commands[] = {{32785, "10137.html"}, {32783, "10138.html"}, {32891, "tutorial.html"}};
    for (const Command& c : commands) {
        opened.clear();
        ASSERT_TRUE(frame->OnCommand(c.id));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].fileName().toStdString(), c.page);
    }
}

TEST_F(AppCommands, AboutBoxAtStartAndFromTheMenu)
{
    {
        // The box shown at the start has no button for the system information; the one from the
        // menu, further down, must have it.
        CDlgAbout atStart(true);
        atStart.show();
        EXPECT_EQ(atStart.findChild<QPushButton*>(ControlName(CDlgAbout::IDC_SYSINFO)), nullptr);
        EXPECT_EQ(atStart.windowTitle().toStdString(), CDlgAbout::CAPTION);
    }
    // Compared with the earlier count, so it does not matter whether start-up has already shown a
    // box.
    const int before = app.m_nAboutBoxes;
    frame->OnCommand(57664);
    EXPECT_EQ(app.m_nAboutBoxes, before + 1);
    CDlgAbout fromMenu(false, frame);
    fromMenu.show();
    auto* sysInfo = fromMenu.findChild<QPushButton*>(ControlName(CDlgAbout::IDC_SYSINFO));
    ASSERT_NE(sysInfo, nullptr);
    auto* check = fromMenu.findChild<QCheckBox*>(ControlName(CDlgAbout::IDC_START_SHOW));
    ASSERT_NE(check, nullptr);
    // "startabout" as the box leaves it.
    theRegFile->SetLong(CDlgAbout::START_KEY, 1);
    // The stored value was set to 1 just before, so the 0 read after IDOK can only come from the
    // box. The default of -1 would show a key that was not there.
    check->setChecked(false);
    fromMenu.OnCommand(IDOK);
    EXPECT_EQ(theRegFile->GetLong(CDlgAbout::START_KEY, -1), 0);
    // The system information, written and opened.
    sysInfo->click();
    // The click writes the text into the cache folder and hands the file to the shell opener, so
    // the path to read is taken from the recorded address.
    ASSERT_EQ(opened.size(), 1u);
    QFile file(opened[0].toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), (theOption->m_strCachePath + CDlgAbout::SYSINFO_FILE).GetString());
    const QString text = QString::fromUtf8(file.readAll());
    // Only these parts are looked for, because the library versions and folders in the text differ
    // from one machine to the next.
    for (const char* part : {"Orvanta V2.4.0.1", "Qt ", "GDAL ", "PROJ ", "SQLite ", "libcurl", "程序目录", "缓存目录",
                             "临时目录", "选项文件"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    EXPECT_TRUE(text.contains(QString::fromUtf8(theOption->m_strCachePath.GetString())));
}

TEST_F(AppCommands, HelpWithoutABrowserShowsInTheProgramsOwnWindow)
{
    // This opener records the address and then refuses it, as a desktop without a browser would,
    // and the program has to fall back on its own window. TearDown still restores the opener from
    // before SetUp.
    SetShellOpener([this](const QUrl& url) {
        opened.push_back(url);
        return false;
    });
    const auto menuItem = [&](const char* caption) { return app_testing::MenuItem(frame, "帮助(&H)", caption); };
    frame->UpdateCommandUI();
    const struct {
        const char* caption;
        const char* page;
    } rows[] = {{"本地教程", "10000.html"}, {"在线视频", "tutorial.html"}};
    // Both menu items run in turn. On the second round the search by object name must again find
    // exactly one window, which shows that the first one was reused.
    for (const auto& r : rows) {
        opened.clear();
        QAction* item = menuItem(r.caption);
        ASSERT_NE(item, nullptr) << r.caption;
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        ASSERT_EQ(opened.size(), 1u) << "the desktop is asked first";
        const auto windows = frame->findChildren<CHtmlViewEx*>(CKelvarHomeExApp::HELP_WINDOW);
        ASSERT_EQ(windows.size(), 1) << "one window, used again";
        CHtmlViewEx* window = windows[0];
        EXPECT_TRUE(window->isVisible());
        // The window is a child of the frame, which is how findChildren reaches it, but it still
        // has to stand as a window of its own.
        EXPECT_TRUE(window->isWindow());
        EXPECT_EQ(opened[0].fileName().toStdString(), r.page);
        // WebEngine loads in the background, so the address is waited for, up to 30 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->url() == opened[0]; }, 30000))
            << window->url().toString().toStdString();
    }
    // The page itself comes up.
    menuItem("本地教程")->trigger();
    // The title is set by the loaded page, so waiting for it shows that the content arrived, which
    // the address alone does not.
    CHtmlViewEx* window = frame->findChild<CHtmlViewEx*>(CKelvarHomeExApp::HELP_WINDOW);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->title() == QString::fromUtf8("Orvanta 帮助"); }, 30000))
        << window->title().toStdString();
    // F1 over the map: the same window.
    opened.clear();
    frame->activateWindow();
    // The key press is meant for the map with the frame in front, because the help window opened
    // above may have taken the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    QTest::keyClick(view, Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1u) << "F1";
    EXPECT_EQ(frame->findChildren<CHtmlViewEx*>(CKelvarHomeExApp::HELP_WINDOW).size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->url() == opened[0]; }, 30000));
}

TEST_F(AppCommands, SystemInfoIntoAFolderThatCannotBeMade)
{
    testing_support::ScopedMessageBoxAnswers answers;
    const auto folder = testing_support::MakeTempFolder("sysinfo");
    // A plain file takes the place of the parent folder, so "file/sub/" cannot be created whatever
    // rights the user has, even as root.
    std::ofstream(folder / "file") << "x"; // a file where the folder should be
    // The failure shows in three ways: an empty path comes back, one message is given, and nothing
    // is handed to the shell opener.
    EXPECT_TRUE(CDlgAbout::WriteSystemInfo((folder / "file").string().append("/sub/").c_str()).IsEmpty());
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_TRUE(opened.empty());
}

#include "AppCommandTests.moc"

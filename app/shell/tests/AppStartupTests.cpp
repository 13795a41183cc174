// Start-up and exit of the application: the order of the globals, the
// free-space check, the single instance, the restart wait, the quit notice.

#include "app/shell/tests/AppTestSupport.h"

#include "app/shell/SingleInstance.h"
#include "app/dialogs/DlgAbout.h"

#include "assetlib/ResMgr.h"
#include "geodex/CoordMgr.h"
#include "basekit/Timer.h"
#include "layerhub/LayerMgr.h"
#include "scenecore/DXApp.h"
#include "tileserve/SrvHttp.h"
#include "tilestore/ImageMgr.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "paintkit/Gdiplus.h"
#include "testing/Testing.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using app_testing::TestApp;

namespace {

// Used after a full run and after starts that stopped part way, so it must hold whichever globals
// were made. EXPECT reports every one left over, not just the first. theViewMgr is not checked
// here: it points into the application object, and the first test looks at it after that object is
// gone.
void ExpectGlobalsNull()
{
    EXPECT_EQ(theTimer, nullptr);
    EXPECT_EQ(theOption, nullptr);
    EXPECT_EQ(theGdiplus, nullptr);
    EXPECT_EQ(theRegFile, nullptr);
    EXPECT_EQ(theRegFilePlanview, nullptr);
    EXPECT_EQ(theRes, nullptr);
    EXPECT_EQ(theServices, nullptr);
    EXPECT_EQ(theLayers, nullptr);
    EXPECT_EQ(theImageMgr, nullptr);
    EXPECT_EQ(theActiveView, nullptr);
}

// Keeps the order of the log and drops entries of other kinds. rfind with position 0 is a test for
// a prefix, so "+theTimer" passes, while "+frame" must match in full.
std::vector<std::string> Globals(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const std::string& s : log)
        if (s.rfind("+the", 0) == 0 || s.rfind("-the", 0) == 0 || s.rfind("~view", 0) == 0 || s == "+frame")
            out.push_back(s);
    return out;
}

} // namespace

TEST(AppStartup, GlobalsAreCreatedAndDeletedInOrderAndEndNull)
{
    {
        TestApp app;
        // Asks for the map service, so that theWmts has its place in the expected order.
        app.m_mapService = 1;
        ASSERT_TRUE(app.InitInstance({}));
        ASSERT_NE(app.GetMainWnd(), nullptr);
        EXPECT_NE(theActiveView, nullptr) << "the frame switched to the 2D map";
        app.ExitInstance();
        // The exit is not the plain reverse of the start: theImageMgr goes before theLayers, and
        // theRegFile before theRegFilePlanview, although each was made first. theTimer is the
        // first made and the last deleted. theStatusBar has no "+" entry because TestApp logs
        // creation in NewGlobal, and the status bar is not made through it.
        const std::vector<std::string> expected = {
            "+theTimer", "+theOption", "+theGdiplus", "+theRegFile", "+theRegFilePlanview", "+theServices", "+theRes",
            "+theImageMgr", "+theLayers", "+frame", "+theWmts",
            // the views go before the image manager they use
            "~view0", "-theImageMgr", "-theWmts", "-theLayers", "-theRes", "-theServices", "-theRegFile", "-theRegFilePlanview",
            "-theOption", "-theStatusBar", "-theGdiplus", "-theTimer"};
        EXPECT_EQ(Globals(app.m_log), expected);
        ExpectGlobalsNull();
    }
    // Looked at after the scope, because the view manager is a member of the application object
    // and the pointer must not outlive it.
    EXPECT_EQ(theViewMgr, nullptr);
}

TEST(AppStartup, OptionsNotLoadedEndsQuietlyAndExitDeletesWhatExists)
{
    TestApp app;
    // Makes the loading of the options fail. The start returns FALSE without a message and before
    // the frame is tried, and ExitInstance must cope with the few globals that exist.
    app.m_loadOptions = 0;
    testing_support::ScopedMessageBoxAnswers answers;
    EXPECT_FALSE(app.InitInstance({}));
    app.ExitInstance();
    EXPECT_TRUE(answers.Asked().empty());
    EXPECT_EQ(std::count(app.m_log.begin(), app.m_log.end(), "+frame"), 0);
    ExpectGlobalsNull();
}

TEST(AppStartup, FreeSpaceBoundary)
{
    // The limit is 100 * 1024 * 1024 = 104857600 bytes and counts as enough; one byte less does
    // not.
    EXPECT_TRUE(CKelvarHomeExApp::HasEnoughFreeSpace(104857600));
    EXPECT_FALSE(CKelvarHomeExApp::HasEnoughFreeSpace(104857599));

    struct Case {
        ULONGLONG free;
        bool starts;
    };
    // The same two values again, now through a whole start with the free space given by the test.
    for (const Case& c : {Case{104857600, true}, Case{104857599, false}}) {
        TestApp app;
        app.m_freeBytes = c.free;
        testing_support::ScopedMessageBoxAnswers answers;
        EXPECT_EQ(app.InitInstance({}), c.starts ? TRUE : FALSE) << c.free;
        if (!c.starts) {
            // A refused start shows one message, runs the options command once so that another
            // data folder can be set, and makes no frame.
            ASSERT_EQ(answers.Asked().size(), 1u);
            EXPECT_STREQ(answers.Asked()[0].text, "硬盘空间不足,请重新设置数据目录!");
            EXPECT_EQ(app.m_nOptionsCommands, 1);
            EXPECT_EQ(app.GetMainWnd(), nullptr);
        }
        app.ExitInstance();
        ExpectGlobalsNull();
    }
}

TEST(AppStartup, StartAboutShowsTheAboutBoxOnlyWhenOne)
{
    for (long startAbout : {0L, 1L}) {
        // The profile file is read at step 8: write it first.
        {
            // The writer lives in its own scope, so it is gone before the application opens the
            // same profile.
            CRegFile reg;
            reg.Open("Kelvar%d.krg", 0);
            reg.SetLong("startabout", startAbout);
        }
        TestApp app;
        ASSERT_TRUE(app.InitInstance({}));
        EXPECT_EQ(app.m_nAboutBoxes, int(startAbout));
        app.ExitInstance();
    }
}

TEST(AppStartup, TheAboutBoxShowsAtTheFirstStartAndWhenTheUserAsks)
{
    std::string path;
    {
        // Opened just to learn the path of the profile, and closed again before the file is
        // removed. Without the file no "startabout" is stored, which is what makes the next start
        // a first one.
        CRegFile reg;
        reg.Open("Kelvar%d.krg", 0);
        path = reg.GetPath().str();
    }
    std::filesystem::remove(path);
    // Starts and ends the program once and returns how many about boxes the start showed. The
    // count is taken before the box is made by hand below, so that one is not included.
    const auto start = [](bool tick) {
        TestApp app;
        EXPECT_TRUE(app.InitInstance({}));
        const int shown = app.m_nAboutBoxes;
        if (tick) {
            // The box from the help menu, its check box ticked.
            CDlgAbout box(false, app.GetMainWnd());
            box.show();
            auto* check = box.findChild<QCheckBox*>(ControlName(CDlgAbout::IDC_START_SHOW));
            EXPECT_NE(check, nullptr);
            if (check) {
                EXPECT_FALSE(check->isChecked()) << "shown once, it starts unticked";
                check->setChecked(true);
            }
            // The tick is confirmed with OK before the exit, so that the next start can find it.
            box.OnCommand(IDOK);
        }
        app.ExitInstance();
        return shown;
    };
    // The results run 1, 0, 0, 1, 1. The third start still shows nothing, because the box is
    // ticked after its count was taken; the fourth shows it. The fifth proves that a ticked choice
    // is not used up by one showing, unlike the first start's.
    EXPECT_EQ(start(false), 1) << "first start";
    EXPECT_EQ(start(false), 0);
    EXPECT_EQ(start(true), 0);
    EXPECT_EQ(start(false), 1) << "ticked";
    EXPECT_EQ(start(false), 1) << "kept";
}

TEST(AppStartup, AMapServicePortTakenIsToldOnce)
{
    QTcpServer taken;
    // Port 0 lets the system pick a free port. It stays taken until close, so the service is sure
    // to meet an occupied one.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const int port = taken.serverPort();
    {
        CRegFile reg;
        reg.Open("Kelvar%d.krg", 0);
        // TestApp::NewGlobal writes port 0 when the key reads -1. A port stored here is therefore
        // left alone and reaches the service.
        reg.SetLong(CSrvHttp::KEY_PORT, port);
    }
    // The answers are made before the application and outlive it, so messages of the exit are
    // caught too. The running state is read before ExitInstance, which deletes theWmts. The list
    // of messages is replaced on every call.
    const auto start = [](std::vector<MessageBoxRequest>& asked) {
        testing_support::ScopedMessageBoxAnswers answers;
        TestApp app;
        app.m_mapService = 1;
        EXPECT_TRUE(app.InitInstance({}));
        const bool running = theWmts && theWmts->IsRunning();
        app.ExitInstance();
        asked = answers.Asked();
        return running;
    };
    std::vector<MessageBoxRequest> asked;
    // A taken port does not stop the start: InitInstance still returns TRUE inside the helper, and
    // just the service is not running.
    EXPECT_FALSE(start(asked));
    ASSERT_EQ(asked.size(), 1u);
    const std::string text = asked[0].text.str();
    // The text must begin with the notice, while the address and the cause may stand anywhere
    // after it.
    EXPECT_EQ(text.rfind("地图发布服务没有启动", 0), 0u) << text;
    EXPECT_NE(text.find("127.0.0.1:" + std::to_string(port) + " 上监听: 端口已被其它程序占用"), std::string::npos)
        << text;
    // The port free again: the service runs and nothing is said.
    taken.close();
    EXPECT_TRUE(start(asked));
    EXPECT_TRUE(asked.empty());
    CRegFile reg;
    reg.Open("Kelvar%d.krg", 0);
    // Puts the port back to 0, the value PrepareStart writes, so that later starts do not ask for
    // this one.
    reg.SetLong(CSrvHttp::KEY_PORT, 0);
}

TEST(AppStartup, FailedFrameEndsCleanly)
{
    TestApp app;
    // TestApp::NewMainFrame then returns null after logging the attempt. The globals made before
    // the frame exist by that time, and the exit must delete them.
    app.m_bFrameFails = true;
    EXPECT_FALSE(app.InitInstance({}));
    app.ExitInstance();
    ExpectGlobalsNull();
}

TEST(AppStartup, SecondInstanceIsRefusedWithTheMessage)
{
    TestApp first;
    ASSERT_TRUE(first.InitInstance({}));
    // Saved because making a second application object changes the globals that point to the
    // active one.
    CChildView* active = theActiveView;
    {
        TestApp second;
        // TestApp gives every object a name of its own from a counter, so the two collide only
        // when the name is copied. It must be set before InitInstance, which claims it.
        second.m_strMutexName = first.m_strMutexName;
        testing_support::ScopedMessageBoxAnswers answers;
        EXPECT_FALSE(second.InitInstance({}));
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_STREQ(answers.Asked()[0].text, "\tOrvanta\n已经存在一个运行实例!");
        EXPECT_EQ(std::count(second.m_log.begin(), second.m_log.end(), "+theTimer"), 0) << "nothing else is created";
        // (Its exit would delete the globals this process shares with the first.)
    }
    // One process has one application: give the first back what the second
    // object's construction took over.
    theApp = &first;
    // Set after the second object's scope and not inside it, since its destruction touches these
    // globals as well. The first one's exit needs them whole.
    theViewMgr = &first.m_viewMgr;
    theActiveView = active;
    // The first one is still whole.
    EXPECT_NE(theOption, nullptr);
    first.ExitInstance();
}

TEST(AppStartup, RestartWaitEndsWhenTheOldInstanceEndsAndIsBounded)
{
    // The process id in the name keeps test programs that run at the same time apart.
    const QString name = QString("KelvarHomeEx-restart-%1").arg(::getpid());
    QProcess holder;
    // A separate process holds the name, as an old instance would. The test goes on after reading
    // "held", so the name is surely claimed before the first wait begins.
    holder.start(SINGLE_INSTANCE_PROBE, {name, "x", "hold"});
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    ASSERT_TRUE(holder.readAll().contains("held"));

    // Held: the wait gives up after its bound.
    EXPECT_FALSE(CKelvarHomeExApp::WaitForInstanceEnd(name.toUtf8().constData(), 200));
    // Released while waiting: the wait ends.
    holder.closeWriteChannel();
    // The holder lets go when its input is closed, and the wait must then return TRUE within the
    // larger bound.
    EXPECT_TRUE(CKelvarHomeExApp::WaitForInstanceEnd(name.toUtf8().constData(), 5000));
    holder.waitForFinished(5000);
    // With the holder ended, this process can claim the name itself.
    EXPECT_TRUE(ClaimSingleInstance(name.toUtf8().constData()));
}

TEST(AppStartup, QuitNoticeIsSentOnceAtExit)
{
    QLocalServer server;
    const QString name = QString("KelvarHomeEx_Quited-test-%1").arg(::getpid());
    // A socket file left by a process that died under the same name would make listen fail.
    QLocalServer::removeServer(name);
    ASSERT_TRUE(server.listen(name));
    int notices = 0;
    // Counts bytes, not connections: one notice is one byte, so a second notice would make the sum
    // 2. A connection can arrive before its data, hence the wait for up to 500 ms.
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* s = server.nextPendingConnection()) {
            s->waitForReadyRead(500);
            notices += int(s->readAll().size());
            s->deleteLater();
        }
    });
    {
        TestApp app;
        EXPECT_STREQ(CKelvarHomeExApp::QUIT_EVENT_NAME, "KelvarHomeEx_Quited"); // the program's own name
        // The server listens under the name that TestApp builds from the process id. If the two
        // forms drift apart, the notice goes nowhere and the count below stays 0.
        ASSERT_EQ(app.m_strQuitEventName, CString(name.toUtf8().constData()));
        ASSERT_TRUE(app.InitInstance({}));
        app.ExitInstance();
        app.ExitInstance(); // a second call does nothing
    }
    // The connection is handed over by the event loop, so it is turned up to 50 times for at most
    // 10 ms, and left at the first notice.
    for (int i = 0; i < 50 && notices == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(notices, 1);
    // With nobody listening the notice is simply not delivered.
    server.close();
    // The return value tells whether the notice was delivered.
    EXPECT_FALSE(CKelvarHomeExApp::SignalQuitEvent(name.toUtf8().constData()));
}

TEST(AppStartup, ProgramFolderIsSeededWithoutReplacingTheUsersFiles)
{
    const auto install = testing_support::MakeTempFolder("install");
    const auto home = testing_support::MakeTempFolder("home");
    std::filesystem::create_directories(install / "images");
    testing_support::WriteFileBytes(install / "images" / "logo.png", {1, 2, 3});
    testing_support::WriteFileBytes(install / "bdcd0.kwp", {4});
    // The user's copy differs from the shipped one in size and content, so an overwrite would
    // show.
    testing_support::WriteFileBytes(home / "bdcd0.kwp", {9, 9});
    const std::vector<std::string> copied =
        CKelvarHomeExApp::SeedProgramFolder((install.string() + "/").c_str(), (home.string() + "/").c_str());
    EXPECT_EQ(testing_support::ReadFileBytes(home / "images" / "logo.png"), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(testing_support::ReadFileBytes(home / "bdcd0.kwp"), (std::vector<unsigned char>{9, 9}));
    // The result names, with full paths in the home folder, the files really copied. The kept
    // bdcd0.kwp is not among them, and the same list is what FlushFiles takes.
    EXPECT_EQ(copied, (std::vector<std::string>{(home / "images" / "logo.png").string()}));
    EXPECT_EQ(CKelvarHomeExApp::FlushFiles(copied), 1u);
    // Once there, nothing is copied again.
    EXPECT_TRUE(
        CKelvarHomeExApp::SeedProgramFolder((install.string() + "/").c_str(), (home.string() + "/").c_str()).empty());
}

// A start that died while it copied left a part of a file under the part's
// name: the next start copies the file whole, and no part stays.
TEST(AppStartup, APartLeftByADeadSeedIsReplacedByTheWholeFile)
{
    namespace fs = std::filesystem;
    const auto install = testing_support::MakeTempFolder("install");
    const auto home = testing_support::MakeTempFolder("home");
    fs::create_directories(install / "data");
    // 100000 bytes against the 3 of the leftover part, so that a part taken for the finished file
    // would be noticed.
    const std::vector<unsigned char> whole(100000, 7);
    testing_support::WriteFileBytes(install / "data" / "table.kw", whole);
    fs::create_directories(home / "data");
    // A part bears the final name plus a suffix. A copy that was cut off therefore never stands
    // under the name the program reads.
    const fs::path part = home / "data" / (std::string("table.kw") + CKelvarHomeExApp::SEED_PART_SUFFIX);
    testing_support::WriteFileBytes(part, {7, 7, 7});
    const std::vector<std::string> copied =
        CKelvarHomeExApp::SeedProgramFolder((install.string() + "/").c_str(), (home.string() + "/").c_str());
    EXPECT_EQ(copied, (std::vector<std::string>{(home / "data" / "table.kw").string()}));
    EXPECT_EQ(testing_support::ReadFileBytes(home / "data" / "table.kw"), whole);
    EXPECT_FALSE(fs::exists(part));
    // The user may change the copy: it is the user's own.
    EXPECT_NE(fs::status(home / "data" / "table.kw").permissions() & fs::perms::owner_write, fs::perms::none);
}

// The start copies what the program folder lacks before anything reads it,
// and the copies reach the disk behind the shown window, by the exit at the
// latest.
TEST(AppStartup, AMissingDataFileIsBackAtTheStartAndFlushedByTheExit)
{
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(KELVAR_SHARE) / "services.ini";
    const fs::path copy = fs::path(GetProgramFolder().GetString()) / "services.ini";
    {
        // This first start fills the program folder. After it services.ini is the one file
        // missing, which is why the second start must flush exactly 1.
        TestApp app;
        ASSERT_TRUE(app.InitInstance({}));
        app.ExitInstance();
    }
    ASSERT_TRUE(fs::exists(copy));
    fs::remove(copy);
    {
        TestApp app;
        ASSERT_TRUE(app.InitInstance({}));
        ASSERT_NE(theServices, nullptr);
        EXPECT_EQ(testing_support::ReadFileBytes(copy), testing_support::ReadFileBytes(shipped));
        app.ExitInstance();
        // Read after ExitInstance, when the flush must be finished, and while the application
        // object still exists.
        EXPECT_EQ(app.GetSeededFilesFlushed(), 1u);
    }
}

// A layer catalogue the user broke: the start tells which file and where,
// keeps it as ".bad" and shows the catalogue the install ships.
TEST(AppStartup, BrokenLayerCatalogueIsToldAndTheShippedOneIsUsed)
{
    namespace fs = std::filesystem;
    const fs::path catalogue = fs::path(GetProgramFolder().GetString()) / "layers" / "layers.json";
    const fs::path shipped = fs::path(KELVAR_SHARE) / "layers" / "layers.json";
    fs::create_directories(catalogue.parent_path());
    // The comma after the 1 is missing. In the third line four spaces, {"id": and a space take 11
    // columns, the 1 is column 12 and a space column 13, so the reader stumbles over the quote at
    // column 14. The message checked below names that place.
    const std::string broken = "{\n  \"layers\": [\n    {\"id\": 1 \"name\": \"mine\"}\n";
    // The unnamed stream is closed at the end of the statement, so the whole text is in the file
    // before the start reads it.
    std::ofstream(catalogue, std::ios::trunc) << broken;

    testing_support::ScopedMessageBoxAnswers answers;
    {
        TestApp app;
        ASSERT_TRUE(app.InitInstance({}));
        ASSERT_NE(theLayers, nullptr);
        // Compared with a fresh count of the shipped catalogue and not with a fixed number, so the
        // test holds when layers are added to it.
        EXPECT_EQ(theLayers->GetLayerCount(), CLayerMgr().LoadLayers(shipped.c_str()));
        EXPECT_GT(theLayers->GetLayerCount(), 0);
        app.ExitInstance();
    }
    ASSERT_EQ(answers.Asked().size(), 1u);
    const std::string text = answers.Asked()[0].text.GetString();
    // Fixed up to the line and column; the reader's own words for the error follow and are not
    // compared.
    EXPECT_EQ(text.rfind("图层目录文件 " + catalogue.string() + " 有错误, 无法读取:\n第 3 行, 第 14 列: ", 0), 0u) << text;
    const auto kept = testing_support::ReadFileBytes(catalogue.string() + ".bad");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), broken);
    const auto now = testing_support::ReadFileBytes(catalogue), original = testing_support::ReadFileBytes(shipped);
    EXPECT_EQ(now, original);
    // The kept copy is removed so that later tests do not find it in the shared program folder.
    fs::remove(catalogue.string() + ".bad");
}

// A coordinate table of the program folder cut to half its size: the first
// conversion that needs it gets the whole table, the user is told once, and
// the cut file is kept beside the one copied again from the install.
TEST(AppStartup, AHalvedDataFileIsCopiedAgainFromTheInstall)
{
    namespace fs = std::filesystem;
    const fs::path table = fs::path(GetProgramFolder().GetString()) / "bdcd0.kwp";
    const fs::path shipped = fs::path(KELVAR_SHARE) / "bdcd0.kwp";
    const auto whole = testing_support::ReadFileBytes(shipped);
    // Guards the test itself: with an empty or tiny table, half of it would prove little.
    ASSERT_GT(whole.size(), 1000u);
    const std::vector<unsigned char> halved(whole.begin(), whole.begin() + long(whole.size() / 2));
    testing_support::WriteFileBytes(table, halved);

    testing_support::ScopedMessageBoxAnswers answers;
    {
        TestApp app;
        ASSERT_TRUE(app.InitInstance({}));
        EXPECT_TRUE(answers.Asked().empty()) << "nothing is read at the start";
        // Two managers load the table one after the other, and both must get it. The single
        // message expected below shows that the second load no longer meets the damage.
        CCoordMgr coordinates;
        EXPECT_NE(coordinates.LoadCoordMap0(), nullptr);
        CCoordMgr again;
        EXPECT_NE(again.LoadCoordMap0(), nullptr);
        app.ExitInstance();
    }
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CString("数据文件 " + table.string() +
                                               " 已损坏, 已从安装目录重新复制; 原文件已另存为 " + table.string() +
                                               ".bad."));
    EXPECT_EQ(testing_support::ReadFileBytes(table.string() + ".bad"), halved);
    EXPECT_EQ(testing_support::ReadFileBytes(table), whole);
    fs::remove(table.string() + ".bad");
}

TEST(AppStartup, WithoutA3dDeviceThe3dObjectAnswersAndThe3dViewsStayDisabled)
{
    {
        TestApp app;
        // TestApp::NewMainFrame then asks for 3D version 99.0, which cannot be had. The 3D object
        // is still made, but without a device.
        app.m_bNo3d = true;
        ASSERT_TRUE(app.InitInstance({}));
        ASSERT_NE(DirectX::the3dApp, nullptr);
        EXPECT_EQ(DirectX::p3dDevice, nullptr);
        D3DXMATERIAL material;
        EXPECT_NE(DirectX::the3dApp->GetMaterial(material), nullptr);
        for (UINT id : {32702u, 32701u}) {
            // With a CCmdUI the call asks for the state of the command and does not run it. TRUE
            // means that the command is known, and the state must still come out disabled.
            CCmdUI ui(id);
            EXPECT_TRUE(app.OnCmdMsg(id, &ui)) << id;
            EXPECT_FALSE(ui.m_bEnabled) << id;
        }
        const auto log = testing_support::ReadFileBytes(testing_support::HomeFolder() / "KelvarHomeEx.log");
        EXPECT_NE(std::string(log.begin(), log.end()).find("3D DirectX Created"), std::string::npos);
        app.ExitInstance();
        EXPECT_EQ(DirectX::the3dApp, nullptr);
    }
    ExpectGlobalsNull();
}

namespace {

// The options command with the sheet's answer given and the restart counted.
class OptionsApp : public TestApp {
public:
    // What the sheet returns: 1 stands for OK and 0 for cancel, as the cases below use it.
    int m_sheet = 1;
    int m_nSheets = 0;
    int m_nRestarts = 0;

protected:
    // Names the program's class outright, so the real command runs whatever TestApp puts in its
    // place.
    void RunOptionsCommand() override { CKelvarHomeExApp::RunOptionsCommand(); }
    int OpenOptionSheet() override
    {
        ++m_nSheets;
        return m_sheet;
    }
    // Counts the request and starts nothing, so the test process goes on.
    void RestartProgram() override { ++m_nRestarts; }
};

} // namespace

TEST(AppOptions, OkSavesAndRestartsCancelAndAFailedSaveDoNot)
{
    struct Case {
        const char* name;
        int sheet;
        bool saveFails;
        int restarts;
    };
    for (const Case& c : {Case{"ok", 1, false, 1}, Case{"cancel", 0, false, 0}, Case{"save fails", 1, true, 0}}) {
        OptionsApp app;
        app.m_sheet = c.sheet;
        ASSERT_TRUE(app.InitInstance({})) << c.name;
        const std::filesystem::path file = std::filesystem::path(theOption->m_strExePath.GetString()) / "kelvar0.opt";
        // remove_all takes a plain file as well as a folder, so whatever stands under the name is
        // gone before the case begins.
        std::filesystem::remove_all(file);
        if (c.saveFails)
            std::filesystem::create_directory(file); // nothing can replace a folder
        theOption->m_nRetries = 77;
        // Made after the start, so that just the messages of the command are counted.
        testing_support::ScopedMessageBoxAnswers answers;
        // Without a CCmdUI the command is carried out.
        EXPECT_TRUE(app.OnCmdMsg(32760, nullptr)) << c.name;
        EXPECT_EQ(app.m_nSheets, 1) << c.name;
        EXPECT_EQ(app.m_nRestarts, c.restarts) << c.name;
        // True for the OK case alone: cancel writes nothing after the removal above, and in the
        // failing case the name belongs to a folder, which is not a regular file.
        EXPECT_EQ(std::filesystem::is_regular_file(file), c.sheet == 1 && !c.saveFails) << c.name;
        EXPECT_EQ(answers.Asked().size(), c.saveFails ? 1u : 0u) << c.name;
        app.ExitInstance();
        std::filesystem::remove_all(file);
        ExpectGlobalsNull();
    }
}

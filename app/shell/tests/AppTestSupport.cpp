#include "app/shell/tests/AppTestSupport.h"

#include "opt/Option.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"
#include "testing/WebEngineSandbox.h"
#include "tileserve/SrvHttp.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include <atomic>

namespace app_testing {

namespace {
// The frame's views and windows may start WebEngine (a key that switches to
// a web view), which as root runs only without its sandbox: turned off before
// the application object, as the program's main does, in every program of
// the frame's tests (without it Chromium ends the process from a test).
const bool g_webEngineWithoutSandbox = testing_support::TurnOffWebEngineSandbox();
} // namespace

void UseTestSettings()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QCoreApplication::setOrganizationName("KelvarTest");
    QCoreApplication::setApplicationName("app_tests");
    const auto dir = testing_support::MakeTempFolder("settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.string()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir.string()));
}

bool PrepareStart()
{
    UseTestSettings();
    COption options;
    options.m_strCachePath = options.m_strExePath + "cache/";
    if (!options.SaveOption())
        return false;
    CRegFile profile;
    profile.Open("Kelvar%d.krg", 0);
    profile.SetLong("startabout", 0);
    profile.SetLong(CSrvHttp::KEY_PORT, 0);
    return true;
}

QAction* MenuItem(CMainFrame* frame, const char* menu, const char* caption)
{
    for (QAction* top : frame->menuBar()->actions())
        if (top->text() == QString::fromUtf8(menu) && top->menu())
            for (QAction* item : top->menu()->actions())
                if (item->text() == QString::fromUtf8(caption))
                    return item;
    return nullptr;
}

const char* GlobalName(APP_GLOBAL which)
{
    static const char* const names[] = {"theTimer",    "theOption",   "theGdiplus", "theRegFile", "theRegFilePlanview",
                                        "theRes",      "theImageMgr", "theLayers",  "theWmts",    "theStatusBar",
                                        "theServices"};
    return names[which];
}

TestApp::TestApp()
{
    UseTestSettings();
    static std::atomic<int> counter{0};
    m_strMutexName.Format("KelvarHomeEx-test-%d-%d", int(::getpid()), ++counter);
    m_strQuitEventName.Format("KelvarHomeEx_Quited-test-%d", int(::getpid()));
}

TestApp::~TestApp() = default;

BOOL TestApp::NewGlobal(APP_GLOBAL which)
{
    m_log.push_back(std::string("+") + GlobalName(which));
    if (which == G_TIMER && m_playbackClock) {
        theTimer = new CTimer(m_playbackClock);
        return TRUE;
    }
    // 8765 may be taken on a test machine, and a taken port is told: the
    // map service on a free port unless a test names one.
    if (which == G_WMTS && theRegFile && theRegFile->GetLong(CSrvHttp::KEY_PORT, -1) == -1)
        theRegFile->SetLong(CSrvHttp::KEY_PORT, 0);
    return CKelvarHomeExApp::NewGlobal(which);
}

void TestApp::DeleteGlobal(APP_GLOBAL which)
{
    m_log.push_back(std::string("-") + GlobalName(which));
    CKelvarHomeExApp::DeleteGlobal(which);
}

CMainFrame* TestApp::NewMainFrame()
{
    m_log.push_back("+frame");
    if (m_bFrameFails)
        return nullptr;
    auto* frame = new CMainFrame;
    frame->m_bScriptWindow = false;
    if (m_bNo3d)
        frame->m_3dRequired.setVersion(99, 0);
    if (!frame->Create()) {
        delete frame;
        return nullptr;
    }
    return frame;
}

} // namespace app_testing

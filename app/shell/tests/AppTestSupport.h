#pragma once
// Shared pieces of the program's tests: a fake map view and an application
// whose globals log their creation and deletion.

#include "app/shell/KelvarHomeExApp.h"
#include "app/shell/MainFrame.h"

#include "basekit/FileUtil.h"
#include "basekit/Timer.h"
#include "globelink/GEAppCom.h"
#include "opt/Option.h"
#include "planview/ChildView.h"
#include "planview/DrawItemDB.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include <QSettings>
#include <QWidget>

#include <string>
#include <vector>

namespace app_testing {

// Keeps the dock layout of the tests out of the user's settings.
void UseTestSettings();

// The test settings, and the files of a program started in a test as its
// first run leaves them, so that nothing asks: the options with the cache
// folder, no about box at start, the map service on a free port (8765 may be
// taken on a test machine). False when the options could not be saved.
bool PrepareStart();

// The item of the frame's menu bar with these captions, as a user finds it;
// null when there is none.
QAction* MenuItem(CMainFrame* frame, const char* menu, const char* caption);

// A map view of any kind whose window is a plain widget; it claims one
// command id and records the moves it was given.
class FakeView : public CChildView, public CCmdTarget {
public:
    FakeView(VIEW_TYPE type, std::vector<std::string>* log, bool createFails = false)
        : m_type(type), m_log(log), m_bCreateFails(createFails)
    {
    }
    ~FakeView() override
    {
        if (m_log)
            m_log->push_back("~view" + std::to_string(int(m_type)));
        delete m_pWnd;
    }
    VIEW_TYPE GetViewType() override { return m_type; }
    const char* GetViewName() override { return "FakeView"; }
    int CreateWnd(unsigned long, QWidget* parent, unsigned int id) override
    {
        if (m_bCreateFails)
            return 0;
        m_pWnd = new QWidget(parent);
        SetDlgCtrlID(m_pWnd, id);
        ++m_nCreated;
        return 1;
    }
    QWidget* GetWnd() override { return m_pWnd; }
    void GetViewLayers(std::vector<int>& out) override { out.push_back(m_type); }
    void UpdateView(CChildView* previous) override { m_pPrevious = previous; }
    void Locate(CVec3Temp<double> centre, int record) override
    {
        m_located.push_back(centre);
        m_records.push_back(record);
    }
    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override
    {
        if (id != m_nClaimed)
            return FALSE;
        if (!ui)
            ++m_nRuns;
        return TRUE;
    }

    VIEW_TYPE m_type;
    std::vector<std::string>* m_log;
    bool m_bCreateFails;
    QWidget* m_pWnd = nullptr;
    int m_nCreated = 0;
    CChildView* m_pPrevious = nullptr;
    std::vector<CVec3Temp<double>> m_located;
    std::vector<int> m_records;
    UINT m_nClaimed = 0;
    int m_nRuns = 0;
};

// The application with logging globals, a chosen free space and answers for
// the options file; the frame is the real one without the web engine.
class TestApp : public CKelvarHomeExApp {
public:
    TestApp();
    ~TestApp() override;

    std::vector<std::string> m_log;
    ULONGLONG m_freeBytes = 1ULL << 40;
    int m_loadOptions = 1;
    int m_mapService = 0; // COption::m_bMapService after loading
    int m_nAboutBoxes = 0;
    int m_nOptionsCommands = 0;
    bool m_bFrameFails = false;
    bool m_bNo3d = false;     // the frame asks for a 3D context no machine gives
    bool m_bViewFails = false;
    bool m_bRealMap = false; // the real 2D map window instead of a fake view
    // The side-bar pages the frame makes only when a test asks for them:
    // they narrow the map.
    bool m_bSideBarPages = false;
    // The drawing items (their workers and the page "图元库").
    bool m_bDrawItems = false;
    // Every start finds an empty item database (the program stores every
    // item it draws), unless the test put one there or restarts to find what
    // it stored.
    bool m_bKeepStoredItems = false;
    // The favourites, layer, satellite and flight pages, made only when a
    // test asks for them: they narrow the map too.
    bool m_bPanelPages = false;
    // The time source of the playback clock when a test gives one.
    CTimer::Clock m_playbackClock;
    // Called with each real view made, before its window is.
    std::function<void(CChildView*)> m_onNewView;

protected:
    BOOL NewGlobal(APP_GLOBAL which) override;
    void DeleteGlobal(APP_GLOBAL which) override;
    int LoadOptions() override
    {
        theOption->m_bMapService = m_mapService;
        if (m_bDrawItems)
            theOption->m_DrawItem.m_bEnabled = 1;
        if (!m_bSideBarPages) {
            theOption->m_SideBar.m_bWorldBoundary = 0;
            theOption->m_SideBar.m_bBusQuery = 0;
            theOption->m_SideBar.m_bBoundaryQuery = 0;
        }
        // The cache folder of the tests is their own (the default one is shared).
        theOption->m_strCachePath = theOption->m_strExePath + "cache/";
        CreatePath(theOption->m_strCachePath);
        if (!m_bKeepStoredItems)
            for (const char* suffix : {"", "-journal", "-wal", "-shm"})
                std::remove((theOption->m_strCachePath + CDrawItemDB::FILE_NAME + suffix).GetString());
        return m_loadOptions;
    }
    ULONGLONG GetFreeBytes(const char*) override { return m_freeBytes; }
    CMainFrame* NewMainFrame() override;
    void ShowAboutBox() override { ++m_nAboutBoxes; }
    void RunOptionsCommand() override { ++m_nOptionsCommands; }
    QWidget* NewSidepanePage(const char* caption) override
    {
        for (const char* panel : {"地标收藏", "图层库", "卫星库", "航班", "谷歌地球", "地球插件"})
            if (!m_bPanelPages && caption && std::strcmp(caption, panel) == 0)
                return nullptr;
        return CKelvarHomeExApp::NewSidepanePage(caption);
    }
    CChildView* NewView(VIEW_TYPE type) override
    {
        if (m_bRealMap) {
            CChildView* view = CKelvarHomeExApp::NewView(type);
            if (view && m_onNewView)
                m_onNewView(view);
            return view;
        }
        return new FakeView(type, &m_log, m_bViewFails);
    }
};

const char* GlobalName(APP_GLOBAL which);

// An outside globe program that answers every call and places nothing.
class AnsweringGE : public IApplicationGE {
public:
    globelink::HRESULT get_StreamingProgressPercentage(int* p) override { return *p = 100, 0; }
    globelink::HRESULT get_VersionAppType(int* t) override { return *t = 5, 0; }
    globelink::HRESULT SetCameraParams(double, double, double, int, double, double, double, double) override { return 0; }
    globelink::HRESULT GetCameraParams(double*, double*, double*, double*) override { return 0; }
    globelink::HRESULT GetPointOnTerrainFromScreenCoords(double, double, double*, double*, double*) override { return 0; }
    globelink::HRESULT OpenKmlFile(const char*) override { return 0; }
    globelink::HRESULT ClearTemporaryPlaces(const char*) override { return 0; }
};

} // namespace app_testing

#pragma once
// CKelvarHomeExApp: the program's application object. It brings the process
// up in a fixed order (single instance, the process-wide objects of the
// libraries, the splash window, the free-space check, the main frame) and
// tears the same objects down in a fixed order at exit, every global pointer
// back to null. It holds the view manager and the browse history.

#include "app/shell/AppViewMgr.h"
#include "app/shell/BrowseHistory.h"
#include "app/shell/CmdTarget.h"

#include "win/String.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CExitSignals;
class CMainFrame;
struct EXPORT_PROJECT;
class QLocalServer;
class QWidget;

// The process-wide objects the application creates and deletes.
enum APP_GLOBAL : int {
    G_TIMER,
    G_OPTION,
    G_GDIPLUS,
    G_REGFILE,
    G_REGFILE_PLANVIEW,
    G_RES,
    G_IMAGEMGR,
    G_LAYERS,
    G_WMTS,
    G_STATUSBAR,
    G_SERVICES,
};

class CKelvarHomeExApp : public CCmdTarget {
public:
    static constexpr const char* APP_NAME = "Orvanta";
    static constexpr const char* MUTEX_NAME = "KelvarHomeEx";
    static constexpr const char* INSTANCE_MESSAGE = "\tOrvanta\n已经存在一个运行实例!";
    static constexpr const char* QUIT_EVENT_NAME = "KelvarHomeEx_Quited";
    static constexpr const char* LOW_SPACE_MESSAGE = "硬盘空间不足,请重新设置数据目录!";
    // 100 MiB; exactly this much free passes.
    static constexpr ULONGLONG MIN_FREE_BYTES = 104857600;
    // How long a restarted instance waits for the old one to end.
    static constexpr int RESTART_WAIT_MS = 15000;

    CKelvarHomeExApp();
    virtual ~CKelvarHomeExApp();
    CKelvarHomeExApp(const CKelvarHomeExApp&) = delete;
    CKelvarHomeExApp& operator=(const CKelvarHomeExApp&) = delete;

    // TRUE only when the main window is up. args: the arguments after the
    // program's name.
    BOOL InitInstance(const QStringList& args);
    // Closes and destroys the main window when it is still there, then tears
    // the process down; the exit code.
    int ExitInstance();
    // From now on SIGTERM, SIGINT and SIGHUP end the program as a close of
    // the main window does (the program's main calls it; tests need not).
    void RouteExitSignals();
    // A signal asked the program to end (the main loop is not to be entered).
    bool IsExitRequested() const { return m_bExitRequested; }
    // The web engine refuses to run as root with its sandbox on, and ends the
    // process: as root (effective user id 0) it is turned off, before the
    // engine starts. TRUE when it was turned off.
    static BOOL TurnOffWebSandboxForRoot(unsigned int effectiveUserId);

    void UpdateTitle(const char* caption);
    void AddBrowsePosition(double lon, double lat, double zoom);
    void OnBrowseBack();
    void OnBrowseForward();

    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;
    // The application's menu commands besides the views and the history
    // (about, help, tiles, proxy, tools, playback, layers, export projects).
    BOOL OnAppCommand(UINT id, CCmdUI* ui);

    // Layer i of the catalogue shown or hidden, with the rules that keep
    // 3D-city layers alone and the single-layer option; the 2D map follows.
    void SetLayerVisible(int layer, BOOL show);
    // Shows exactly the layers of these ids (more than one clears the
    // single-layer option); the 2D map follows.
    void ShowLayers(const std::vector<int>& ids);
    // A side-bar page of the side-bar library (CreateSidepanePage), or null;
    // the frame asks for each page.
    virtual QWidget* NewSidepanePage(const char* caption);
    // Opens the help page of a topic (HH_HELP_CONTEXT) or the index (any
    // other command) through ShowHelpPage; non-zero when it was shown.
    BOOL OpenHelp(QWidget* wnd, DWORD data, UINT command);
    // A help page in the desktop's browser or, without one, in the
    // program's own HTML window (object name HELP_WINDOW).
    BOOL ShowHelpPage(const CString& page);
    static BOOL ShowHelpInWindow(QWidget* frame, const CString& page);
    static constexpr const char* HELP_WINDOW = "helpWindow";
    // The help entry of the program and of the libraries' dialogs: a
    // HELP_CONTEXT id goes to its topic.
    void WinHelp(DWORD data, UINT command);
    // The address of a topic's page (the index for 0).
    CString GetHelpPage(UINT topic) const;
    // Command 32896 on a chosen file.
    void OpenExportProject(const char* path);
    // The 2D map's mosaic export of a project (NAME, ZOOM, PAGE, TEST,
    // SINGLE, COORD, BOUNDS); until it is set, command 32896 is not offered.
    std::function<void(const EXPORT_PROJECT& project)> m_fnExportMosaic;
    // The favourites page of the side bar, when it answers Select3D(int).
    void Select3DOnFavourites(BOOL city3d);
    static constexpr const char* FAVOURITES_PAGE = "地标收藏";
    static constexpr const char* NO_PROXY_WORKS = "代理列表中没有可用的代理。";
    // %s: the map service's reason.
    static constexpr const char* MAP_SERVICE_FAILED = "地图发布服务没有启动:\n%s\n可以在工具菜单的\"地图服务\"中换一个端口。";

    CMainFrame* GetMainWnd() const { return m_pMainWnd; }

    static BOOL HasEnoughFreeSpace(ULONGLONG freeBytes) { return freeBytes >= MIN_FREE_BYTES; }
    // Waits until no process holds the named lock, at most timeoutMs; TRUE
    // when it was freed in time.
    static BOOL WaitForInstanceEnd(const char* name, int timeoutMs);
    // Tells a process that listens on the named local socket that this
    // instance ended; TRUE when one listened.
    static BOOL SignalQuitEvent(const char* name);
    // Copies every file of the install's data folder that the program folder
    // lacks (the program folder is per user and writable; the install's is not).
    // Each copy is written beside its name and renamed, so a file is there
    // whole or not at all, but not waited onto the disk (a wait per file
    // held a first start for most of a second): the paths of the new files.
    static std::vector<std::string> SeedProgramFolder(const char* installFolder, const char* programFolder);
    // The name of a copy while it is written: the file's own and this.
    static constexpr const char* SEED_PART_SUFFIX = ".seeding";
    // Waits until each file's data is on the disk; how many were.
    static size_t FlushFiles(const std::vector<std::string>& paths);
    // How many of the files this start copied into the program folder are on
    // the disk: they are flushed behind the shown window, and waited for at
    // the exit.
    size_t GetSeededFilesFlushed() const { return m_nSeedFlushed; }
    // <folder of the executable>/../share/KelvarHomeEx/
    static CString GetInstallDataFolder();

    CAppViewMgr m_viewMgr;
    CBrowseHistory m_history;
    QWidget* m_pDlgImageLayer = nullptr; // the image-layer dialog, made on first use
    QPointer<QWidget> m_pBatDownload;    // the batch download, made on first use
    // The single-instance lock's and the quit notice's names (tests use their
    // own); the lock's is MUTEX_NAME and a digest of the program folder.
    CString m_strMutexName = MUTEX_NAME;
    CString m_strQuitEventName = QUIT_EVENT_NAME;

protected:
    // The steps that tests replace: each global's creation (with its first
    // call) and deletion, the options file, the free space, the frame.
    virtual BOOL NewGlobal(APP_GLOBAL which);
    virtual void DeleteGlobal(APP_GLOBAL which);
    virtual int LoadOptions();
    virtual ULONGLONG GetFreeBytes(const char* path);
    virtual CMainFrame* NewMainFrame();
    // The about box (command 57664) and the options command (32760).
    virtual void ShowAboutBox();
    virtual void RunOptionsCommand();
    // The options sheet (1 on OK) and the restart that applies it.
    virtual int OpenOptionSheet();
    virtual void RestartProgram();
    // The view object of a kind, without a window; null for kinds the
    // program does not have.
    virtual CChildView* NewView(VIEW_TYPE type);
    // Whether NewView makes views of that kind: their switch commands are
    // enabled before the first view of the kind exists.
    static bool CanMakeView(VIEW_TYPE type);

    void Splash(const char* text);

    // The exit steps for a signal: the main window closes, the main loop ends.
    void OnExitSignal(int signal);
    // A second start of the same user's program asks the running one to
    // bring its window forward.
    void ListenForSecondStart();
    static void AskRunningInstanceForward(const char* name);

    CMainFrame* m_pMainWnd = nullptr;
    int m_nExitCode = 0;
    bool m_bExited = false;
    bool m_bExitRequested = false;
    std::unique_ptr<CExitSignals> m_pExitSignals;
    std::unique_ptr<QLocalServer> m_pSecondStart;

private:
    // The files the seed copied, flushed on a worker once the window shows.
    void FlushSeededFiles(bool wait);
    std::vector<std::string> m_seeded;
    std::thread m_seedFlush;
    size_t m_nSeedFlushed = 0;
};

// The one application object, made by main.
extern CKelvarHomeExApp* theApp;

#include "app/shell/KelvarHomeExApp.h"

#include "3d/OpenGL.h"
#include "scenecore/DXApp.h"
#include "starfield/VRApp.h"
#include "webfetch/NetStatusBar.h"

#include "app/dialogs/DlgAbout.h"
#include "app/dialogs/DlgDaeTest.h"
#include "app/shell/DataLoader.h"
#include "app/shell/ExitSignals.h"
#include "basekit/JTabCtrlBar.h"
#include "sidepane/DlgSidepaneFavorite.h"
#include "sidepane/TCFavorite.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PDView.h"
#include "app/views/GEAppView.h"
#include "app/views/GlobeView.h"
#include "app/views/TileView.h"
#include "app/views/OglView.h"
#include "app/shell/SingleInstance.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppHelp.h"
#include "basekit/FileUtil.h"
#include "basekit/Resource.h"
#include "basekit/Timer.h"
#include "basekit/Trace.h"
#include "jobdesk/DlgOfflineMapSync.h"
#include "layerhub/LayerImage.h"
#include "layerhub/LayerMgr.h"
#include "airwatch/Pm25.h"
#include "airwatch/Weather.h"
#include "tilestore/ImageMgr.h"
#include "tileserve/SrvHttp.h"
#include "tileserve/WmtsMgr.h"
#include "opt/WebParts.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "paintkit/Gdiplus.h"
#include "paintkit/SplashWnd.h"
#include "prefpages/ShOption.h"
#include "win/MessageBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

CKelvarHomeExApp* theApp = nullptr;

namespace {

// Command ids of the application's view and history commands.
constexpr UINT ID_VIEW_2D = 32700;
constexpr UINT ID_VIEW_3D = 32702;
constexpr UINT ID_VIEW_3DTILE = 32701;
constexpr UINT ID_VIEW_GEAPP = 32725;
constexpr UINT ID_VIEW_GEPLUGIN = 32726;
constexpr UINT ID_VIEW_VE = 32914;
constexpr UINT ID_VIEW_OGL = 32708;
constexpr UINT ID_VIEW_MAP = 32717;
constexpr UINT ID_VIEW_TOGGLE_GE = 32786;
constexpr UINT ID_OPTIONS = 32760;
constexpr UINT ID_CLEAR_ALL_ITEMS = 32710; // the active view's items
constexpr UINT ID_MODEL_TEST = 32973;
constexpr UINT ID_BROWSE_BACK = 32706;
constexpr UINT ID_BROWSE_FORWARD = 32722;
constexpr UINT ID_APP_EXIT = 57665;
constexpr UINT ID_IMAGE_EXPORT = 32736;     // cached tiles of the bottom layer as z/x/y files
constexpr UINT ID_OFFLINE_MAP_SYNC = 32920; // offline map packages to another folder
constexpr UINT ID_MAP_SERVICE = 32881;
constexpr UINT ID_PM25_SETTINGS = 32982;

struct VIEW_COMMAND {
    UINT id;
    VIEW_TYPE type;
};
constexpr VIEW_COMMAND kViewCommands[] = {
    {ID_VIEW_2D, VIEW_PD},         {ID_VIEW_3D, VIEW_3D},   {ID_VIEW_3DTILE, VIEW_3DTILE},
    {ID_VIEW_GEAPP, VIEW_GEAPP},   {ID_VIEW_GEPLUGIN, VIEW_GEPLUGIN},
    {ID_VIEW_VE, VIEW_VE},         {ID_VIEW_OGL, VIEW_OGL}, {ID_VIEW_MAP, VIEW_MAP},
};

} // namespace

CKelvarHomeExApp::CKelvarHomeExApp()
{
    theApp = this;
    theActiveView = nullptr;
    const CString folder = GetProgramFolder();
    CreatePath(folder);
    LogOpen(folder + "KelvarHomeEx.log");
    m_strMutexName = GetInstanceName(MUTEX_NAME, folder);
    m_viewMgr.m_newView = [this](VIEW_TYPE type) { return NewView(type); };
    m_viewMgr.m_onSwitched = [this](const char* caption) {
        UpdateTitle(caption);
        if (m_pMainWnd)
            m_pMainWnd->OnViewSwitched();
    };
}

CKelvarHomeExApp::~CKelvarHomeExApp()
{
    if (m_seedFlush.joinable())
        m_seedFlush.join();
    m_pExitSignals.reset();
    if (theViewMgr == &m_viewMgr)
        theViewMgr = nullptr;
    if (theApp == this)
        theApp = nullptr;
    LogClose();
}

void CKelvarHomeExApp::Splash(const char* text)
{
    CSplashWnd::PutSplashInfo(text);
}

BOOL CKelvarHomeExApp::InitInstance(const QStringList& args)
{
    // A restarted instance waits for the old one, but not for ever: a hung
    // old instance then meets the single-instance message below.
    if (!args.isEmpty() && args.first() == QLatin1String(KELVAR_RESTART_TOKEN)) {
        if (!WaitForInstanceEnd(m_strMutexName, RESTART_WAIT_MS))
            AfxTraceTime("the previous instance did not end within %d ms", RESTART_WAIT_MS);
    }
    theViewMgr = &m_viewMgr;
    if (InstallDataLoaders(m_strMutexName, INSTANCE_MESSAGE,
                           [name = m_strMutexName] { AskRunningInstanceForward(name); }))
        return FALSE;
    ListenForSecondStart();
    m_seeded = SeedProgramFolder(GetInstallDataFolder(), GetProgramFolder());
    // A damaged data file is copied again from the install when it is read.
    SetInstalledDataFolder(GetInstallDataFolder());
    AfxRegisterResourceModule(GetProgramFolder() + "res");
    // (OLE has no counterpart.)
    QCoreApplication::setApplicationName(APP_NAME);
    NewGlobal(G_TIMER);
    AfxTraceTime("startup");
    // Without options (the first-run question declined) the program ends
    // quietly.
    NewGlobal(G_OPTION);
    if (!LoadOptions())
        return FALSE;
    // The libraries' dialogs reach the program's help through basekit.
    SetAppHelp([this](UINT id, UINT command) { WinHelp(id, command); });
    CSplashWnd::SplashScreenShow(nullptr);
    Splash("启动");
    NewGlobal(G_GDIPLUS);
    CSplashWnd::LoadImageA(theOption->m_strExePath + "images/logo.png");
    NewGlobal(G_REGFILE);
    NewGlobal(G_REGFILE_PLANVIEW);
    NewGlobal(G_SERVICES);
    NewGlobal(G_RES);
    NewGlobal(G_IMAGEMGR);
    NewGlobal(G_LAYERS);
    const long startAbout = theRegFile->GetLong("startabout", -1);
    if (startAbout == 1 || startAbout == -1) {
        // A first start shows the box once; from then on only a user who
        // ticks its check box sees it again.
        if (startAbout == -1)
            theRegFile->SetLong("startabout", 0);
        CSplashWnd::HideSplashScreen();
        ShowAboutBox();
    }
    // "kst.ds" is not written: SQLite is a system library here.
    if (!HasEnoughFreeSpace(GetFreeBytes(theOption->m_strCachePath))) {
        CSplashWnd::HideSplashScreen();
        AfxMessageBox(LOW_SPACE_MESSAGE, MB_OK);
        RunOptionsCommand();
        return FALSE;
    }
    Splash("加载图层...");
    m_pMainWnd = NewMainFrame();
    if (!m_pMainWnd) {
        CSplashWnd::HideSplashScreen();
        AfxTraceTime("main window not created");
        return FALSE;
    }
    AfxTraceTime("Initialize finish");
    if (theOption->m_bMapService) {
        Splash("创建地图发布服务...");
        NewGlobal(G_WMTS);
    }
    m_pMainWnd->ShowFrame();
    FlushSeededFiles(false);
    UpdateTitle(nullptr);
    Splash("初始化完毕");
    CSplashWnd::HideSplashScreen();
    m_pMainWnd->raise();
    m_pMainWnd->activateWindow();
    if (theWmts && !theWmts->IsRunning()) {
        CString text;
        text.Format(MAP_SERVICE_FAILED, theWmts->GetError().GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    }
    AfxTraceTime("ok");
    return TRUE;
}

int CKelvarHomeExApp::ExitInstance()
{
    if (m_bExited)
        return m_nExitCode;
    m_bExited = true;
    FlushSeededFiles(true);
    m_pSecondStart.reset();
    SetAppHelp({});
    // The frame's close and destroy come first, as when the user closes it.
    if (m_pMainWnd) {
        m_pMainWnd->CloseFrame();
        delete m_pMainWnd;
        m_pMainWnd = nullptr;
    }
    Splash("保存页面...");
    Splash("开始退出...");
    // The views before the image manager: they use it until they are gone.
    Splash("关闭页面...");
    m_viewMgr.DeleteViews();
    // The frame made the 3D application objects; they go after the views.
    delete OpenGL::theVRApp;
    OpenGL::theVRApp = nullptr;
    delete theOglApp;
    theOglApp = nullptr;
    delete DirectX::the3dApp;
    DirectX::the3dApp = nullptr;
    // Its jobs end before the tile engine they fetch into.
    delete m_pBatDownload;
    DeleteGlobal(G_IMAGEMGR);
    DeleteGlobal(G_WMTS);
    AfxTraceTime("CWinApp::ExitInstance");
    delete m_pDlgImageLayer;
    m_pDlgImageLayer = nullptr;
    // Deleted, the profile files write back what changed; the options are
    // saved only by the options command.
    DeleteGlobal(G_LAYERS);
    DeleteGlobal(G_RES);
    DeleteGlobal(G_SERVICES);
    DeleteGlobal(G_REGFILE);
    DeleteGlobal(G_REGFILE_PLANVIEW);
    DeleteGlobal(G_OPTION);
    DeleteGlobal(G_STATUSBAR);
    CSplashWnd::HideSplashScreen();
    DeleteGlobal(G_GDIPLUS);
    // A restarted instance waits for this notice.
    SignalQuitEvent(m_strQuitEventName);
    AfxTraceTime("CWinApp::ExitInstance ok");
    DeleteGlobal(G_TIMER);
    return m_nExitCode;
}

void CKelvarHomeExApp::RouteExitSignals()
{
    if (!m_pExitSignals)
        m_pExitSignals = std::make_unique<CExitSignals>([this](int signal) { OnExitSignal(signal); });
}

void CKelvarHomeExApp::OnExitSignal(int)
{
    m_bExitRequested = true;
    // Nobody may be there to answer: the favourites are kept as a "是" to
    // their question keeps them, and any other question of the exit takes
    // the answer that changes nothing.
    SetMessageBoxAnswerer([](const MessageBoxRequest& request) {
        AfxTraceTime("exit on a signal, not asked: %s", request.text.GetString());
        return DefaultMessageBoxAnswer(request.type);
    });
    if (theLeftBar)
        if (auto* page = dynamic_cast<CDlgSidepaneFavorite*>(theLeftBar->GetView(CDlgSidepaneFavorite::CAPTION)))
            if (page->m_pFavorite && page->m_pFavorite->IsModified())
                page->m_pFavorite->OnFileSave();
    if (m_pMainWnd)
        m_pMainWnd->close();
    // Also ends a dialog's loop that runs meanwhile; before the main loop
    // runs, the flag keeps it from being entered.
    QCoreApplication::exit(0);
}

BOOL CKelvarHomeExApp::TurnOffWebSandboxForRoot(unsigned int effectiveUserId)
{
    if (effectiveUserId != 0)
        return FALSE;
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    return TRUE;
}

BOOL CKelvarHomeExApp::NewGlobal(APP_GLOBAL which)
{
    switch (which) {
    case G_TIMER:
        theTimer = new CTimer;
        return TRUE;
    case G_OPTION:
        theOption = new COption;
        return TRUE;
    case G_GDIPLUS:
        theGdiplus = new CGdiplus;
        theGdiplus->InitGdiplus();
        return TRUE;
    case G_REGFILE:
        theRegFile = new CRegFile;
        theRegFile->Open("Kelvar%d.krg", 0);
        return TRUE;
    case G_REGFILE_PLANVIEW:
        theRegFilePlanview = new CRegFile;
        theRegFilePlanview->Open("planview%d.krg", 0);
        return TRUE;
    case G_SERVICES:
        theServices = new CServices(GetProgramFolder());
        // The script pages' addresses lived in the profile before.
        if (theRegFile)
            theServices->CarryOverFromProfile(*theRegFile, SCRIPT_PAGE_KEYS, std::size(SCRIPT_PAGE_KEYS));
        return TRUE;
    case G_RES:
        theRes = new CResMgr;
        theRes->m_hLogoIcon = AfxLoadIcon(123);
        return TRUE;
    case G_IMAGEMGR:
        theImageMgr = new CImageMgr;
        theImageMgr->OnInitialize();
        // The reverse-geocoding address follows services.ini.
        if (theServices) {
            CImageMgr::SetAddressUrl(theServices->GetValue(CImageMgr::ADDRESS_SERVICE_KEY));
            QObject::connect(theServices, &CServices::Changed, theServices, [] {
                CImageMgr::SetAddressUrl(theServices->GetValue(CImageMgr::ADDRESS_SERVICE_KEY));
            });
        }
        return TRUE;
    case G_LAYERS:
        theLayers = new CLayerMgr;
        theLayers->LoadLayers();
        // The user's image layer lives as long as the catalogue.
        theImageLayer = new CLayerImage;
        return TRUE;
    case G_WMTS:
        // A port that cannot be listened on is told once the frame shows;
        // the manager (32881) can start it on another.
        theWmts = new CSrvHttp;
        theWmts->Create();
        return TRUE;
    // The main frame makes the status bar.
    case G_STATUSBAR:
        return FALSE;
    }
    return FALSE;
}

void CKelvarHomeExApp::DeleteGlobal(APP_GLOBAL which)
{
    switch (which) {
    case G_TIMER:
        delete theTimer;
        theTimer = nullptr;
        break;
    case G_OPTION:
        delete theOption;
        theOption = nullptr;
        break;
    case G_GDIPLUS:
        delete theGdiplus;
        theGdiplus = nullptr;
        break;
    case G_REGFILE:
        delete theRegFile;
        theRegFile = nullptr;
        break;
    case G_REGFILE_PLANVIEW:
        delete theRegFilePlanview;
        theRegFilePlanview = nullptr;
        break;
    case G_RES:
        delete theRes;
        theRes = nullptr;
        break;
    case G_SERVICES:
        delete theServices;
        theServices = nullptr;
        break;
    case G_LAYERS:
        delete theImageLayer;
        theImageLayer = nullptr;
        delete theLayers;
        theLayers = nullptr;
        break;
    case G_IMAGEMGR:
        delete theImageMgr;
        theImageMgr = nullptr;
        break;
    case G_STATUSBAR:
        // Null already when it went with its frame.
        delete theStatusBar;
        theStatusBar = nullptr;
        break;
    case G_WMTS:
        delete theWmts;
        theWmts = nullptr;
        break;
    }
}

int CKelvarHomeExApp::LoadOptions()
{
    return theOption->LoadOption();
}

ULONGLONG CKelvarHomeExApp::GetFreeBytes(const char* path)
{
    return GetDiskFreeSpaceA(path);
}

CMainFrame* CKelvarHomeExApp::NewMainFrame()
{
    auto* frame = new CMainFrame;
    if (!frame->Create()) {
        delete frame;
        return nullptr;
    }
    return frame;
}

void CKelvarHomeExApp::ShowAboutBox()
{
    CDlgAbout dialog(m_pMainWnd == nullptr, m_pMainWnd);
    dialog.DoModal();
}

void CKelvarHomeExApp::RunOptionsCommand()
{
    // OK means "restart to apply"; a save that failed has said why, and the
    // program keeps running on what it has.
    if (OpenOptionSheet() != 1)
        return;
    if (!theOption->SaveOption())
        return;
    RestartProgram();
}

int CKelvarHomeExApp::OpenOptionSheet()
{
    return SetOption(m_pMainWnd);
}

void CKelvarHomeExApp::RestartProgram()
{
    RebootMyself();
}

bool CKelvarHomeExApp::CanMakeView(VIEW_TYPE type)
{
    return type == VIEW_PD || type == VIEW_3D || type == VIEW_3DTILE || type == VIEW_VE || type == VIEW_OGL || type == VIEW_MAP ||
           type == VIEW_GEAPP || type == VIEW_GEPLUGIN;
}

namespace {

// The views on web pages come with the web library's views part, loaded at
// the first of them.
CChildView* NewWebView(VIEW_TYPE type)
{
    static const auto make =
        reinterpret_cast<CChildView* (*)(int)>(WebLibrarySymbol("libkelvarwebviews.so", "KelvarNewWebView"));
    return make ? make(int(type)) : nullptr;
}

} // namespace

CChildView* CKelvarHomeExApp::NewView(VIEW_TYPE type)
{
    if (!CanMakeView(type))
        return nullptr;
    // The other kinds come with their own libraries.
    switch (type) {
    case VIEW_PD:
        return new CPDView;
    case VIEW_VE:
    case VIEW_GEPLUGIN:
    case VIEW_MAP:
        return NewWebView(type);
    case VIEW_GEAPP:
        return new CGEAppView;
    case VIEW_3D:
        return new C3DGlobeView;
    case VIEW_3DTILE:
        return new C3DTileView;
    case VIEW_OGL:
        return new COglView;
    default:
        return nullptr;
    }
}

void CKelvarHomeExApp::UpdateTitle(const char* caption)
{
    if (!m_pMainWnd)
        return;
    CString title = APP_NAME;
    if (theOption && theOption->m_bLayerNameInTitle) {
        if (caption) {
            title += " - ";
            title += caption;
        } else if (auto* map = dynamic_cast<CMapMgr*>(the2dMap)) {
            map->GetLayersCaption(title);
        }
    }
    m_pMainWnd->setWindowTitle(QString::fromUtf8(title.GetString()));
}

void CKelvarHomeExApp::AddBrowsePosition(double lon, double lat, double zoom)
{
    m_history.Add(lon, lat, zoom);
}

void CKelvarHomeExApp::OnBrowseBack()
{
    CVec3Temp<double> position;
    if (theActiveView && m_history.Back(position))
        theActiveView->Locate(position, 0);
}

void CKelvarHomeExApp::OnBrowseForward()
{
    CVec3Temp<double> position;
    if (theActiveView && m_history.Forward(position))
        theActiveView->Locate(position, 0);
}

BOOL CKelvarHomeExApp::OnCmdMsg(UINT id, CCmdUI* ui)
{
    for (const VIEW_COMMAND& command : kViewCommands) {
        if (command.id != id)
            continue;
        if (ui) {
            // Kinds the program cannot make stay disabled; the others are
            // made by the switch.
            const bool known = m_viewMgr.GetChildView(command.type) || CanMakeView(command.type);
            // The Direct3D views need the 3D device.
            const bool device = (command.type != VIEW_3D && command.type != VIEW_3DTILE) || DirectX::p3dDevice;
            ui->Enable(known && device);
            ui->SetCheck(theActiveView && theActiveView->GetViewType() == command.type);
        } else {
            m_viewMgr.SwitchView(command.type);
        }
        return TRUE;
    }
    switch (id) {
    case ID_OPTIONS:
        if (!ui)
            RunOptionsCommand();
        return TRUE;
    case ID_CLEAR_ALL_ITEMS:
        if (!theActiveView) {
            if (ui)
                ui->Enable(FALSE);
        } else if (ui) {
            // The view answers through an action of its own.
            QAction state;
            state.setEnabled(false);
            theActiveView->OnUpdateClearAllDrawitems(&state);
            ui->Enable(state.isEnabled());
        } else {
            theActiveView->OnClearAllDrawitems();
        }
        return TRUE;
    case ID_MODEL_TEST:
        if (!ui) {
            CDlgDaeTest dialog(m_pMainWnd);
            dialog.exec();
        }
        return TRUE;
    case ID_VIEW_TOGGLE_GE:
        if (ui)
            ui->Enable(m_viewMgr.GetChildView(VIEW_GEAPP) != nullptr);
        else
            m_viewMgr.SwitchView(theActiveView && theActiveView->GetViewType() == VIEW_GEAPP ? VIEW_PD : VIEW_GEAPP);
        return TRUE;
    case ID_BROWSE_BACK:
        if (ui)
            ui->Enable(theActiveView && theActiveView->LocateCanCanceled() && m_history.CanBack());
        else
            OnBrowseBack();
        return TRUE;
    case ID_BROWSE_FORWARD:
        if (ui)
            ui->Enable(theActiveView && theActiveView->LocateCanCanceled() && m_history.CanForward());
        else
            OnBrowseForward();
        return TRUE;
    case ID_APP_EXIT:
        if (!ui && m_pMainWnd)
            m_pMainWnd->close();
        return TRUE;
    case ID_IMAGE_EXPORT:
        if (ui)
            ui->Enable(theImageMgr != nullptr);
        else if (theImageMgr)
            theImageMgr->ImageExport(m_pMainWnd);
        return TRUE;
    case ID_OFFLINE_MAP_SYNC:
        if (!ui) {
            CDlgOfflineMapSync dialog(m_pMainWnd);
            dialog.DoModal();
        }
        return TRUE;
    case ID_MAP_SERVICE:
        if (!ui)
            WmtsMgr(m_pMainWnd);
        return TRUE;
    case ID_PM25_SETTINGS:
        // The readings come with the weather layer.
        if (ui)
            ui->Enable(thePm25 != nullptr);
        else if (thePm25 && thePm25->OptionSet(m_pMainWnd)) {
            if (theWeather && thePm25->m_bShow)
                theWeather->Refresh();
            if (the2dMap && the2dMap->GetWnd())
                the2dMap->GetWnd()->update();
        }
        return TRUE;
    default:
        return OnAppCommand(id, ui);
    }
}

BOOL CKelvarHomeExApp::WaitForInstanceEnd(const char* name, int timeoutMs)
{
    const CString path = GetInstanceLockPath(name);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return TRUE; // no lock file: nobody holds it
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd); // also drops the probe's own lock
        if (free)
            return TRUE;
        if (std::chrono::steady_clock::now() >= end)
            return FALSE;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CKelvarHomeExApp::ListenForSecondStart()
{
    const CString path = GetInstanceSocketPath(m_strMutexName);
    if (path.IsEmpty())
        return;
    // The lock is ours: a socket file left there is from an ended instance.
    const QString name = QString::fromUtf8(path.GetString());
    QLocalServer::removeServer(name);
    m_pSecondStart = std::make_unique<QLocalServer>();
    m_pSecondStart->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pSecondStart->listen(name)) {
        AfxTraceTime("no socket for a second start: %s", m_pSecondStart->errorString().toUtf8().constData());
        m_pSecondStart.reset();
        return;
    }
    QObject::connect(m_pSecondStart.get(), &QLocalServer::newConnection, m_pSecondStart.get(), [this] {
        while (QLocalSocket* socket = m_pSecondStart->nextPendingConnection()) {
            socket->disconnectFromServer();
            socket->deleteLater();
        }
        if (!m_pMainWnd || !m_pMainWnd->isVisible())
            return;
        if (m_pMainWnd->isMinimized())
            m_pMainWnd->showNormal();
        m_pMainWnd->raise();
        m_pMainWnd->activateWindow();
        AfxTraceTime("a second start: the window is brought forward");
    });
}

void CKelvarHomeExApp::AskRunningInstanceForward(const char* name)
{
    const CString path = GetInstanceSocketPath(name);
    if (path.IsEmpty())
        return;
    QLocalSocket socket;
    socket.connectToServer(QString::fromUtf8(path.GetString()), QIODevice::WriteOnly);
    if (socket.waitForConnected(1000))
        socket.disconnectFromServer();
}

BOOL CKelvarHomeExApp::SignalQuitEvent(const char* name)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromUtf8(name), QIODevice::WriteOnly);
    if (!socket.waitForConnected(200))
        return FALSE;
    socket.write("1", 1);
    const bool written = socket.waitForBytesWritten(200);
    socket.disconnectFromServer();
    return written;
}

std::vector<std::string> CKelvarHomeExApp::SeedProgramFolder(const char* installFolder, const char* programFolder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> copied;
    std::error_code walk;
    const fs::path from(installFolder), to(programFolder);
    if (!fs::is_directory(from, walk))
        return copied;
    for (fs::recursive_directory_iterator it(from, walk), end; !walk && it != end; it.increment(walk)) {
        std::error_code failed;
        if (!it->is_regular_file(failed))
            continue;
        const fs::path target = to / it->path().lexically_relative(from);
        const fs::file_status present = fs::symlink_status(target, failed);
        if (present.type() != fs::file_type::not_found)
            continue; // there, or not to be told (not the seed's to replace)
        failed.clear();
        // A part left by a start that died while copying is written over.
        fs::path part = target;
        part += SEED_PART_SUFFIX;
        fs::create_directories(target.parent_path(), failed);
        if (!failed)
            fs::copy_file(it->path(), part, fs::copy_options::overwrite_existing, failed);
        if (!failed)
            fs::permissions(part, fs::perms::owner_write, fs::perm_options::add, failed);
        if (!failed)
            fs::rename(part, target, failed);
        if (failed) {
            std::error_code ignored;
            fs::remove(part, ignored);
            AfxTraceTime("cannot copy %s: %s", target.c_str(), failed.message().c_str());
            continue;
        }
        copied.push_back(target.string());
    }
    return copied;
}

size_t CKelvarHomeExApp::FlushFiles(const std::vector<std::string>& paths)
{
    size_t flushed = 0;
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::fdatasync(fd) == 0)
            ++flushed;
        ::close(fd);
    }
    return flushed;
}

void CKelvarHomeExApp::FlushSeededFiles(bool wait)
{
    if (!m_seedFlush.joinable() && !m_seeded.empty())
        m_seedFlush = std::thread([this, files = std::move(m_seeded)] { m_nSeedFlushed = FlushFiles(files); });
    m_seeded.clear();
    if (wait && m_seedFlush.joinable())
        m_seedFlush.join();
}

CString CKelvarHomeExApp::GetInstallDataFolder()
{
    const QString dir = QCoreApplication::applicationDirPath() + "/../share/KelvarHomeEx/";
    return CString(QDir::cleanPath(dir).toUtf8().toStdString()) + "/";
}

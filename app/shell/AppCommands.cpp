// The application's commands of the menus: the about box, help, the tile
// store's switches, the proxy, the libraries' settings, playback, the layer
// menu and export projects; and the help entry of the whole program.

#include "app/shell/KelvarHomeExApp.h"

#include "app/dialogs/DlgAbout.h"
#include "app/dialogs/DlgBatDownload.h"
#include "app/dialogs/DlgEmpty.h"
#include "app/dialogs/DlgNetTest.h"
#include "app/panels/DlgImageLayer.h"
#include "app/panels/DlgLayerShow.h"
#include "app/shell/ExportProject.h"
#include "app/shell/FileAsk.h"
#include "app/shell/HelpTopics.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PDView.h"
#include "app/views/GEAppView.h"

#include "basekit/FileUtil.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/ShellOpen.h"
#include "basekit/Timer.h"
#include "basekit/Trace.h"
#include "geodex/DlgImgPrjCvt.h"
#include "layerhub/LayerImage.h"
#include "layerhub/LayerMgr.h"
#include "opt/WebParts.h"
#include "opt/Option.h"
#include "satfix/ComGPS.h"
#include "tilestore/DlgTileCoord.h"
#include "tilestore/ImageMgr.h"
#include "webfetch/Proxy.h"
#include "win/MessageBox.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <set>

namespace {

constexpr UINT ID_ABOUT = 57664;
constexpr UINT ID_HELP_VERSION = 32785;
constexpr UINT ID_HELP_RESOURCES = 32783;
constexpr UINT ID_HELP_VIDEO = 32891;
constexpr UINT ID_OFFLINE = 32758;
constexpr UINT ID_MAP_UPDATE = 32745;
constexpr UINT ID_CACHE_STATUS = 32751;
constexpr UINT ID_TILE_COORD = 32974;
constexpr UINT ID_BAT_DOWNLOAD = 32903;
constexpr UINT ID_PROXY_USE = 32784;
constexpr UINT ID_PROXY_CHANGE = 32709;
constexpr UINT ID_IMAGE_PROJECT = 32984;
constexpr UINT ID_GPS_SETTINGS = 32981;
constexpr UINT ID_IMAGE_LAYER_SETTINGS = 32742;
constexpr UINT ID_LAYER_SHOW = 32743;
constexpr UINT ID_IMAGE_LAYER = 32732;
constexpr UINT ID_DEM_VIEW = 32975;
constexpr UINT ID_NOOP = 32985;
constexpr UINT ID_PLAY = 32715;
// Start and pause of their own beside 32715's switch, which the items'
// context menu uses for the run settings.
constexpr UINT ID_PLAY_START = 32996;
constexpr UINT ID_PLAY_PAUSE = 32997;
constexpr UINT ID_PLAY_FASTER = 32904;
constexpr UINT ID_PLAY_SLOWER = 32905;
constexpr UINT ID_PLAY_NORMAL = 32911;
constexpr UINT ID_ZOOM_IN = 32937;
constexpr UINT ID_ZOOM_OUT = 32938;
constexpr UINT ID_EXPORT_PROJECT = 32896;
constexpr UINT ID_NET_TEST = 32942;
constexpr UINT ID_EMPTY_DIALOG = 32781;
// Both ends belong to the range, hence the minus one. An id's distance from ID_LAYER_FIRST is the
// layer's position in theLayers.
constexpr UINT ID_LAYER_LAST = ID_LAYER_FIRST + MAX_MENU_LAYERS - 1; // 40750

constexpr UINT TOPIC_VERSION = 10137;
constexpr UINT TOPIC_RESOURCES = 10138;
constexpr const char* TUTORIAL_PAGE = "tutorial.html";

// Casting a null the2dMap gives null too, so callers need one test for both no map and a map of
// another class.
CPDView* The2dMap()
{
    return dynamic_cast<CPDView*>(the2dMap);
}

bool IsShown(const std::vector<int>& shownIds, int id)
{
    return std::find(shownIds.begin(), shownIds.end(), id) != shownIds.end();
}

} // namespace

// Serves two requests: with ui set it only reports an item's check mark or enabled state, with ui
// null it carries the command out. A case must therefore test ui before it acts, or merely
// updating the menu would run the command. FALSE means the id is not handled here or the object it
// needs does not exist.
BOOL CKelvarHomeExApp::OnAppCommand(UINT id, CCmdUI* ui)
{
    if (id >= ID_LAYER_FIRST && id <= ID_LAYER_LAST) {
        // ID_LAYER_FIRST + 3 asks for position 3. A position that yields no layer leaves the
        // command unhandled.
        MAPSERVER_PTR server = theLayers ? theLayers->GetLayer(int(id - ID_LAYER_FIRST)) : nullptr;
        if (!server)
            return FALSE;
        // Positions and server ids are different numbers: the menu counts positions, the enabled
        // list holds ids. A click asks for the opposite of the state found here.
        const bool shown = IsShown(theLayers->GetEnableLayers(), server->id);
        if (ui)
            ui->SetCheck(shown);
        else
            SetLayerVisible(int(id - ID_LAYER_FIRST), !shown);
        return TRUE;
    }
    // Null without a timer; the playback cases below test it before they report a state or act.
    CTimer::DRAW_ITEM_RUN* play = theTimer ? &theTimer->m_drawItemRun : nullptr;
    switch (id) {
    case ID_ABOUT:
        if (!ui)
            ShowAboutBox();
        return TRUE;
    case ID_HELP_VERSION:
    case ID_HELP_RESOURCES:
        if (!ui)
            OpenHelp(m_pMainWnd, id == ID_HELP_VERSION ? TOPIC_VERSION : TOPIC_RESOURCES, HH_HELP_CONTEXT);
        return TRUE;
    case ID_HELP_VIDEO:
        // There is no video: the tutorial page of the help stands in for it.
        if (!ui && theOption)
            ShowHelpPage(theOption->m_strExePath + "help/" + TUTORIAL_PAGE);
        return TRUE;
    case ID_OFFLINE:
    case ID_MAP_UPDATE:
        if (!theImageMgr)
            return FALSE;
        if (ui)
            ui->SetCheck(id == ID_OFFLINE ? theImageMgr->m_offline.load() : theImageMgr->m_update.load());
        else if (id == ID_OFFLINE)
            theImageMgr->OnOffline();
        else
            theImageMgr->OnMapUpdate();
        return TRUE;
    case ID_CACHE_STATUS:
        if (!theImageMgr)
            return FALSE;
        if (!ui)
            AfxMessageBox(theImageMgr->OutputCacheStatus(), MB_OK | MB_ICONINFORMATION);
        return TRUE;
    case ID_NET_TEST:
        if (!ui) {
            CDlgNetTest dialog(nullptr);
            dialog.DoModal();
        }
        return TRUE;
    case ID_EMPTY_DIALOG:
        if (!ui) {
            CDlgEmpty dialog(nullptr);
            dialog.DoModal();
        }
        return TRUE;
    case ID_TILE_COORD:
        if (!ui) {
            CDlgTileCoord dialog(m_pMainWnd);
            dialog.DoModal();
        }
        return TRUE;
    case ID_BAT_DOWNLOAD:
        if (!ui) {
            // Modeless, unlike the dialogs above: it is made at the first use and kept in the
            // member, so later commands bring the same window to the front.
            if (!m_pBatDownload)
                m_pBatDownload = new CDlgBatDownload(m_pMainWnd);
            m_pBatDownload->show();
            m_pBatDownload->raise();
        }
        return TRUE;
    case ID_PROXY_USE:
        if (ui)
            ui->SetCheck(theProxy.m_bUsed != 0);
        else
            theProxy.SwitchUsed();
        return TRUE;
    case ID_PROXY_CHANGE:
        if (ui) {
            ui->Enable(theProxy.m_bUsed && theProxy.GetProxyCount() > 0);
        } else {
            // Each entry is tried once at most: with none that works the
            // command ends and says so.
            const int count = theProxy.GetProxyCount();
            bool changed = false;
            // Stops at the first change that succeeds: with three entries of which the second
            // works, ChangeProxy runs twice. An empty list runs it not at all and goes straight to
            // the message.
            for (int i = 0; i < count && !changed; ++i)
                changed = theProxy.ChangeProxy() != 0;
            if (!changed)
                AfxMessageBox(NO_PROXY_WORKS, MB_OK | MB_ICONWARNING);
        }
        return TRUE;
    case ID_IMAGE_PROJECT:
        if (!ui)
            ImageProjectConvert();
        return TRUE;
    case ID_GPS_SETTINGS:
        if (!theGps)
            return FALSE;
        if (!ui)
            theGps->OptionSet(m_pMainWnd);
        return TRUE;
    case ID_IMAGE_LAYER_SETTINGS:
        if (!theImageLayer)
            return FALSE;
        if (!ui)
            theImageLayer->OptionSet(m_pMainWnd);
        return TRUE;
    case ID_LAYER_SHOW:
        if (!theLayers)
            return FALSE;
        if (!ui) {
            CDlgLayerShow dialog(m_pMainWnd);
            dialog.DoModal();
        }
        return TRUE;
    case ID_IMAGE_LAYER:
        if (!theImageLayer)
            return FALSE;
        if (!ui) {
            // Made once without a parent, kept until exit.
            if (!m_pDlgImageLayer)
                m_pDlgImageLayer = new CDlgImageLayer(nullptr);
            // The cast is unchecked, so m_pDlgImageLayer must never be given a dialog of another
            // class.
            auto* dialog = static_cast<CDlgImageLayer*>(m_pDlgImageLayer);
            // Filled at each opening, because the kept dialog may have been made long before the
            // layers last changed.
            dialog->FillList();
            dialog->show();
            dialog->raise();
        }
        return TRUE;
    case ID_DEM_VIEW:
        // A view other than VIEW_PD enables the item by itself; VIEW_PD also needs a nonzero
        // m_nDemSource. With no active view it is greyed.
        if (ui)
            ui->Enable(theActiveView &&
                       (theActiveView->GetViewType() != VIEW_PD || (theOption && theOption->m_nDemSource != 0)));
        return TRUE;
    case ID_NOOP:
        return TRUE;
    case ID_PLAY:
        if (!play)
            return FALSE;
        if (ui)
            ui->SetCheck(play->m_nRunning != 0);
        else
            play->Switch();
        return TRUE;
    case ID_PLAY_START:
    case ID_PLAY_PAUSE:
        if (!play)
            return FALSE;
        // Comparing the two truths enables exactly one of the pair. While running, pause gives
        // true == true and start gives true == false; while stopped it is the other way round.
        if (ui)
            ui->Enable((play->m_nRunning != 0) == (id == ID_PLAY_PAUSE));
        else if (id == ID_PLAY_START)
            play->Start();
        else
            play->Pause();
        return TRUE;
    case ID_PLAY_FASTER:
    case ID_PLAY_SLOWER:
    case ID_PLAY_NORMAL:
        if (!play)
            return FALSE;
        if (ui) {
            ui->Enable(play->m_nRunning != 0);
        } else if (id == ID_PLAY_FASTER) {
            play->Faster();
        } else if (id == ID_PLAY_SLOWER) {
            play->Slower();
        } else {
            play->NormalSpeed();
        }
        return TRUE;
    case ID_ZOOM_IN:
    case ID_ZOOM_OUT:
        if (ui)
            ui->Enable(theActiveView != nullptr);
        else if (theActiveView)
            theActiveView->ZoomInt(id == ID_ZOOM_IN ? 1 : -1); // by one level out, not by none
        return TRUE;
    case ID_EXPORT_PROJECT:
        // Tested before the file is asked for, so that nobody chooses a project which cannot then
        // be exported.
        if (!m_fnExportMosaic)
            return FALSE;
        if (!ui) {
            // The CAD replay of ".dxf.ktm" files comes with the DXF writer.
            FILE_ASK ask;
            ask.open = 1;
            ask.defaultExt = "kep";
            ask.filter = "Orvanta 导出文件 (*.kep)|*.kep||";
            const CString path = AskFileName(ask, m_pMainWnd);
            if (!path.IsEmpty())
                OpenExportProject(path);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// Calls the page by method name through Qt's meta object, so this code needs no knowledge of the
// page's class. The signature must match "Select3D(int)" exactly, which is why the BOOL is passed
// as an int of 1 or 0. A page without that method is passed over, and the direct connection
// finishes the call before this returns.
void CKelvarHomeExApp::Select3DOnFavourites(BOOL city3d)
{
    if (!theLeftBar)
        return;
    QWidget* page = theLeftBar->GetView(FAVOURITES_PAGE);
    if (page && page->metaObject()->indexOfMethod("Select3D(int)") >= 0)
        QMetaObject::invokeMethod(page, "Select3D", Qt::DirectConnection, Q_ARG(int, city3d ? 1 : 0));
}

// Shows or hides one layer, given by position. The new set of ids is worked out in full first and
// handed over once, so theLayers never holds a half-changed mix of 3D-city and other layers.
void CKelvarHomeExApp::SetLayerVisible(int layer, BOOL show)
{
    MAPSERVER_PTR target = theLayers ? theLayers->GetLayer(layer) : nullptr;
    if (!target)
        return;
    const bool city3d = target->kind == MAPSERVER_KIND_CITY3D;
    // A set drops duplicates and makes showing a shown layer harmless. It also means that
    // EnableLayers gets the ids in ascending order, not in menu order.
    std::set<int> shown;
    for (int id : theLayers->GetEnableLayers())
        shown.insert(id);
    if (show)
        shown.insert(target->id);
    else
        shown.erase(target->id);
    if (show) {
        // Only showing a layer drops the free region; hiding one leaves it as it is.
        if (CPDView* map = The2dMap())
            map->RemoveFreeRegion();
        // With ids 2 and 5 shown, turning on 3D-city layer 9 erases both and leaves 9. Turning on
        // 2 after that erases 9 and leaves 2.
        for (int pos = 0; pos < theLayers->GetLayerCount(); ++pos) {
            MAPSERVER_PTR other = theLayers->GetLayer(pos);
            if (!other || other->id == target->id)
                continue;
            // A 3D-city layer is shown alone; any other layer hides them.
            if (city3d || other->kind == MAPSERVER_KIND_CITY3D)
                shown.erase(other->id);
        }
    }
    Select3DOnFavourites(city3d);
    // One-layer mode discards whatever the rules above kept. Hiding is exempt, so the last layer
    // can still be turned off.
    if (theOption && theOption->m_bSingleLayer && show)
        shown = {target->id};
    theLayers->EnableLayers(std::vector<int>(shown.begin(), shown.end()));
    // The map is given the list read back from theLayers, not the set passed in, so the two agree
    // on what is enabled.
    if (CPDView* map = The2dMap())
        map->SelectLayers(theLayers->GetEnableLayers());
    UpdateTitle(nullptr);
}

// Replaces the whole selection by a list of server ids. Unlike SetLayerVisible it does not
// separate 3D-city layers from others: the list is taken as the caller made it.
void CKelvarHomeExApp::ShowLayers(const std::vector<int>& ids)
{
    if (!theLayers)
        return;
    // Several ids contradict one-layer mode, so the option itself is turned off and stays off
    // after this call. A single id or an empty list leaves it alone.
    if (ids.size() > 1 && theOption)
        theOption->m_bSingleLayer = 0;
    theLayers->EnableLayers(ids);
    const std::vector<int> shown = theLayers->GetEnableLayers();
    // One 3D-city layer among those enabled is enough to set the page to 3D.
    bool city3d = false;
    for (int id : shown)
        if (MAPSERVER_PTR server = theLayers->GetMapServerById(id))
            city3d = city3d || server->kind == MAPSERVER_KIND_CITY3D;
    Select3DOnFavourites(city3d);
    if (CPDView* map = The2dMap())
        map->SelectLayers(shown);
    UpdateTitle(nullptr);
}

// Topic 10137 gives "help/10137.html" under the program's folder, and topic 0 gives the index. The
// folder is joined without a separator, so it must already end in one.
CString CKelvarHomeExApp::GetHelpPage(UINT topic) const
{
    CString page;
    page.Format("%shelp/%u.html", theOption ? theOption->m_strExePath.GetString() : GetProgramFolder().GetString(),
                topic ? topic : HELP_INDEX_TOPIC);
    return page;
}

// Only HH_HELP_CONTEXT makes data a topic number. FALSE comes back when the index page is missing
// as well, or when nothing could display the page. The window argument is ignored; the main window
// is used instead.
BOOL CKelvarHomeExApp::OpenHelp(QWidget*, DWORD data, UINT command)
{
    // A topic without its page (or any other request) opens the index.
    CString page = GetHelpPage(command == HH_HELP_CONTEXT ? data : HELP_INDEX_TOPIC);
    if (!QFileInfo::exists(QString::fromUtf8(page.GetString())))
        page = GetHelpPage(HELP_INDEX_TOPIC);
    if (!QFileInfo::exists(QString::fromUtf8(page.GetString()))) {
        AfxTraceTime("no help page %s", page.GetString());
        return FALSE;
    }
    return ShowHelpPage(page);
}

BOOL CKelvarHomeExApp::ShowHelpPage(const CString& page)
{
    // No desktop browser, or one that found nothing to show it with: the
    // program's own HTML window shows it.
    // The opener's answer may come after this frame is gone.
    const QPointer<QWidget> frame(m_pMainWnd);
    // The lambda holds its own copy of the page and a guarded pointer, and does not capture this,
    // so it can run after the present call has returned. If the frame has been destroyed, the
    // pointer reads as null and ShowHelpInWindow gives up.
    if (ShellOpenPath(page, [frame, page] { ShowHelpInWindow(frame, page); }))
        return TRUE;
    return ShowHelpInWindow(m_pMainWnd, page);
}

BOOL CKelvarHomeExApp::ShowHelpInWindow(QWidget* frame, const CString& page)
{
    if (!frame)
        return FALSE;
    // The object name is what makes the help window single: a later request finds the open one and
    // only loads another page into it. Casting from QWidget to CPageView works because the view's
    // widget is expected to be both.
    auto* view = dynamic_cast<CPageView*>(frame->findChild<QWidget*>(HELP_WINDOW));
    if (!view) {
        view = WebParts() ? WebParts()->NewPageView(frame) : nullptr;
        if (!view)
            return FALSE;
        QWidget* window = view->Widget();
        // Must be the name searched for above; without it each request would open one more window.
        window->setObjectName(HELP_WINDOW);
        // A child widget would otherwise be drawn inside the frame. As a window it stands alone,
        // yet the frame still owns it and destroys it at the end.
        window->setWindowFlag(Qt::Window);
        // Closing destroys the window, so the next request finds none and makes a new one.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QString::fromUtf8("帮助"));
        window->resize(900, 700);
    }
    view->LoadUrl(QUrl::fromLocalFile(QString::fromUtf8(page.GetString())));
    QWidget* window = view->Widget();
    // A reused window may be hidden behind others, so it is shown, raised and activated each time.
    window->show();
    window->raise();
    window->activateWindow();
    return TRUE;
}

// Translates a help request of the framework's kind into one for OpenHelp. Other commands than
// HELP_CONTEXT_ID pass through unchanged.
void CKelvarHomeExApp::WinHelp(DWORD data, UINT command)
{
    AfxTraceTime("CKelvarHomeExApp::WinHelp nCmd: %d, dwData: 0x%x(%d)", int(command), unsigned(data), int(data & 0xFFFF));
    if (command != HELP_CONTEXT_ID) {
        OpenHelp(m_pMainWnd, data, command);
        return;
    }
    // Only the low 16 bits are looked up: 0x1E101 becomes 0xE101, that is 57601. A topic found
    // goes on as HH_HELP_CONTEXT, the one command under which OpenHelp reads data as a topic.
    const UINT topic = GetHelpTopic(data & 0xFFFF);
    if (topic)
        OpenHelp(m_pMainWnd, topic, HH_HELP_CONTEXT);
    else
        OpenHelp(m_pMainWnd, data, HELP_CONTEXT_ID);
}

// Opens a saved export project in the view it was made for and starts its export. A null path, an
// unreadable file or a project without layers ends it silently, before a view is switched or a
// layer changed.
void CKelvarHomeExApp::OpenExportProject(const char* path)
{
    QFile file(QString::fromUtf8(path ? path : ""));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    const EXPORT_PROJECT project = ParseExportProject(bytes.constData(), size_t(bytes.size()));
    if (project.layers.empty())
        return;
    if (project.IsGoogleEarth()) {
        // The program's view says itself whether the program is there; a
        // view made just now has said so already, once is enough.
        const bool existed = m_viewMgr.GetChildView(VIEW_GEAPP) != nullptr;
        m_viewMgr.SwitchView(VIEW_GEAPP);
        // Looked up again after the switch: a view whose window could not be made is not listed,
        // and the null then skips the export.
        auto* view = dynamic_cast<CGEAppView*>(m_viewMgr.GetChildView(VIEW_GEAPP));
        if (view && (existed || view->IsConnected()))
            view->ExportMosaic(project.name, CVec2Temp<float>(float(project.boundLt.x), float(project.boundLt.y)),
                               CVec2Temp<float>(float(project.boundRb.x), float(project.boundRb.y)), 0.0f,
                               project.boundAltitude, project.delay, project.fullScreen, project.coord);
        return;
    }
    m_viewMgr.SwitchView(VIEW_PD);
    // As in ShowLayers, a project of several layers ends one-layer mode.
    if (project.layers.size() > 1 && theOption)
        theOption->m_bSingleLayer = 0;
    // Fetched only after the switch, which may be what first creates the 2D map.
    CPDView* map = The2dMap();
    // A centre of exactly 0, 0, 0 counts as not given and leaves the map where it stands.
    if (map && project.center != CVec3Temp<double>(0, 0, 0))
        map->Locate(project.center, 1);
    if (map)
        map->RemoveFreeRegion();
    // Projects name their layers, so names are matched to ids here, in the order of theLayers. A
    // name without a match is dropped; if none matches, the empty list turns every layer off.
    std::vector<int> ids;
    bool city3d = false;
    if (theLayers) {
        for (int pos = 0; pos < theLayers->GetLayerCount(); ++pos) {
            MAPSERVER_PTR server = theLayers->GetLayer(pos);
            if (!server || std::find(project.layers.begin(), project.layers.end(), server->name) == project.layers.end())
                continue;
            ids.push_back(server->id);
            city3d = city3d || server->kind == MAPSERVER_KIND_CITY3D;
        }
        theLayers->EnableLayers(ids);
    }
    Select3DOnFavourites(city3d);
    if (map)
        map->SelectLayers(ids);
    UpdateTitle(nullptr);
    // Comes last, so that view, position and layers are already those of the project when the
    // export begins.
    if (m_fnExportMosaic)
        m_fnExportMosaic(project);
}

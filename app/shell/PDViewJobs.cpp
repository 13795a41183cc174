// CPDView's region jobs: the hand-over of an area (the free region, a box
// of a box tool or the rectangle of a region dialog) and the job's settings
// to the work windows, the mosaic program for a fast export, the free region
// and its files, and the mosaic prompt after a download.

#include "app/shell/PDView.h"

#include "app/shell/ExportProject.h"
#include "app/shell/KelvarHomeExApp.h"
#include "app/shell/MosaicProcess.h"

#include "basekit/Trace.h"
#include "basekit/Tracker.h"
#include "jobdesk/DlgWorkTileDown.h"
#include "jobdesk/DlgWorkTileExport.h"
#include "jobdesk/MosaicMessage.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/Bound.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgRegion.h"
#include "transfile/DlgKmz.h"
#include "transfile/FileDialogExport.h"
#include "transfile/ShpFile.h"
#include "win/MessageBox.h"
#include "win/WindowMessage.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// Turns an area of the map into a mosaic export or a tile download, and keeps the free region both
// can start from. OnDownload and OnMosaic first ask ShowRunningJob whether a job is under way,
// then gather area, levels and settings in modal dialogs and pass a point list to the work window.
// Rectangles become such lists through Get_BoundToCoords. The shared state is m_pFreeRegion: with
// more than one point it takes the place of the rectangle dialog. Whenever its points are
// replaced, CalcBound runs before ProjectItem, and the view is updated last.
constexpr int COORD_MAP_CITY3D = 11;
constexpr const char* REGION_FILTER =
    "任选区域文件(*.kpy)|*.kpy|坐标点集(*.csv)|*.csv|Shape 文件(*.shp)|*.shp|KML 文件(*.kml)|*.kml||";
constexpr const char* REGION_SAVE_FILTER = "任选区域文件(*.kpy)|*.kpy||";

CString Lower(CString text)
{
    text.MakeLower();
    return text;
}

// Gives the extension in lower case, so callers can compare with plain "kml" or "shp". The dot
// must have at least one character before it in the file name: "/a/b.KML" gives "kml", while
// "/a/.kml" and a dot that belongs to a folder, as in "/a.b/c", give an empty string.
CString ExtOf(const CString& path)
{
    const int dot = path.ReverseFind('.');
    const int slash = path.ReverseFind('/');
    return dot > slash + 1 ? Lower(path.Mid(dot + 1)) : CString();
}

} // namespace

// Defined here because delete needs the complete CMosaicProcess from MosaicProcess.h; with this
// deleter the owning pointer can be declared where the class is only forward declared.
void CPDView::MosaicProcessDeleter::operator()(CMosaicProcess* process) const
{
    delete process;
}

// ------------------------------------------------------------ the common rule

BOOL CPDView::ShowRunningJob(DW_TYPE kind)
{
    CDlgWork* dlg = GetWorkDialog(kind);
    if (!dlg || !dlg->GetStcWork())
        return FALSE;
    CStcWork* work = dlg->GetStcWork();
    bool there = false;
    switch (kind) {
    case DW_TILE_DOWN:
        // The two tile jobs differ on purpose of the operators: a download that is not running is
        // still asked through ContinueDowndload and may count as present, while ContinueExport is
        // asked only of a running export.
        there = work->IsRunning() || static_cast<CStcWorkTileDown*>(work)->ContinueDowndload();
        break;
    case DW_TILE_EXPORT:
        there = work->IsRunning() && static_cast<CStcWorkTileExport*>(work)->ContinueExport();
        break;
    case DW_WEB_EXPORT:
    case DW_OFFLINE_MAP:
        // Shown, and the command goes on to its settings all the same.
        if (work->IsRunning())
            dlg->Show();
        return FALSE;
    default:
        there = work->IsRunning();
        break;
    }
    if (there)
        dlg->Show();
    return there ? TRUE : FALSE;
}

// Packs two levels into a point: x is the level the export dialog starts with, y the highest it is
// given. A map centre with z 14.7 yields (14, 22), since the cast drops the fraction; in the 3D
// city map the range is 0 up to the camera's level.
CPoint CPDView::ExportLevels()
{
    if (m_nCoordMap == COORD_MAP_CITY3D) {
        CVec3Temp<double> camera;
        int row = 0;
        GetCity3dCamera(camera, row);
        return CPoint(0, int(camera.z));
    }
    return CPoint(int(m_vCenter.z), 22);
}

// ------------------------------------------------------------ the mosaic

void CPDView::StartTileExport(const char* path, const std::vector<CVec2Temp<double>>& points, int level,
                              const CSize& pages, int probe, int single, int geographic, int hollow)
{
    auto* dlg = static_cast<CDlgWorkTileExport*>(GetWorkDialog(DW_TILE_EXPORT));
    dlg->Show();
    dlg->GetStcWork()->SetExport(path, points, level, pages, probe, single, geographic, hollow, 0.0f);
    dlg->UpdateData(FALSE);
}

// Export along a line of points: the only one here that enables the line width in the dialog and
// passes it on. The fast choice is off, as RunMosaicProcess takes only a rectangle.
void CPDView::StartMosaicExport(const std::vector<CVec2Temp<double>>& points)
{
    if (ShowRunningJob(DW_TILE_EXPORT))
        return;
    CFileDialogExport file(215, nullptr, this);
    const CPoint levels = ExportLevels();
    file.m_nLevel = levels.x;
    file.m_nMaxLevel = levels.y;
    file.m_bEnableFast = 0;
    file.m_bEnableLineWidth = 1;
    if (file.exec() != QDialog::Accepted)
        return;
    auto* dlg = static_cast<CDlgWorkTileExport*>(GetWorkDialog(DW_TILE_EXPORT));
    dlg->Show();
    dlg->GetStcWork()->SetExport(file.GetPathName(), points, file.m_nLevel, CSize(file.m_nWidth, file.m_nHeight),
                                 file.m_bProbe, file.m_bSingle, file.m_bGeographic, file.m_bHollow,
                                 float(file.m_nLineWidth), 1);
    dlg->UpdateData(FALSE);
    OnCmdMsg(ID_TOOL_MOVE, nullptr);
}

void CPDView::ExportProjectMosaic(const char* name, int level, const CSize& pages, int a, int b, int c,
                                  const std::vector<CVec2Temp<double>>& points)
{
    auto* dlg = static_cast<CDlgWorkTileExport*>(GetWorkDialog(DW_TILE_EXPORT));
    if (dlg->GetStcWork()->IsRunning()) {
        dlg->Show();
        return;
    }
    CFileDialogExport file(215, name, this);
    file.m_nLevel = level;
    // Start level and maximum are both the project's level, so the dialog is offered nothing above
    // the level the project was made for.
    file.m_nMaxLevel = level;
    file.m_nWidth = int(pages.cx);
    file.m_nHeight = int(pages.cy);
    file.m_bProbe = a;
    file.m_bSingle = b;
    file.m_bGeographic = c;
    if (file.exec() != QDialog::Accepted)
        return;
    StartTileExport(file.GetPathName(), points, file.m_nLevel, CSize(file.m_nWidth, file.m_nHeight), file.m_bProbe,
                    file.m_bSingle, file.m_bGeographic, file.m_bHollow);
    OnCmdMsg(ID_TOOL_MOVE, nullptr);
}

void CPDView::ConnectExportProjects(bool connect)
{
    if (!theApp)
        return;
    if (!connect) {
        theApp->m_fnExportMosaic = nullptr;
        return;
    }
    // The callback holds a bare this, so it must be taken off with connect set to false before the
    // view is destroyed.
    theApp->m_fnExportMosaic = [this](const EXPORT_PROJECT& project) {
        ExportProjectMosaic(project.name, project.zoom, CSize(project.page.x, project.page.y), project.test,
                            project.single, project.coord, project.bounds);
    };
}

// Starts the separate mosaic program for one rectangle. FALSE means it did not start, and
// onFailure is not called on the early return, so the caller must fall back itself. After TRUE the
// result arrives later through the callback, which runs onFailure if the program reports failure.
BOOL CPDView::RunMosaicProcess(const char* path, CVec2Temp<double> lt, CVec2Temp<double> br, int level,
                               std::function<void()> onFailure)
{
    // A configured program path wins; otherwise Quiltor is expected in the folder of the
    // application's executable.
    const CString program = !m_strMosaicProgram.IsEmpty()
                                ? m_strMosaicProgram
                                : CString((QCoreApplication::applicationDirPath() + "/Quiltor").toUtf8().constData());
    MOSAIC_ARGS args;
    args.token = MOSAIC_TOKEN;
    args.cacheFolder = theOption ? theOption->m_strCachePath : CString();
    args.picture = MosaicPicturePath(path);
    int scheme = 1;
    {
        // The lock covers just the walk over m_layers, so it is released before the message boxes
        // and the process start below.
        CSingleLock lock(&m_lockLayers, TRUE);
        for (CMapLayer* layer : m_layers)
            if (layer->m_pServer && layer->m_pServer->index >= 0) {
                // The first layer with a usable server sets the tile scheme for the whole picture;
                // layers without a server or with a negative index are left out.
                if (args.layers.empty())
                    scheme = layer->m_pServer->coord;
                args.layers.push_back(layer->m_pServer->id);
            }
    }
    args.level = level;
    // GetBoundTile turns the rectangle into the first and last tile at this level. Without a layer
    // or a tile range there is nothing to hand to the program.
    if (args.layers.empty() || !CStcWork::GetBoundTile(scheme, lt, br, level, args.first, args.last)) {
        AfxMessageBox("无法采用独立的拼图进程!");
        return FALSE;
    }
    const std::vector<std::string> argv = FormatMosaicArgs(args);
    std::string line;
    for (const std::string& a : argv)
        line += " " + a;
    AfxTraceTime("ExpProc : %s", line.c_str());
    if (!m_pMosaicProcess)
        m_pMosaicProcess.reset(new CMosaicProcess);
    const CString picture = args.picture;
    // Picture path and fallback are captured by value, because args and the parameters are gone
    // when the process ends.
    const bool started = m_pMosaicProcess->Start(program, argv, [picture, onFailure](BOOL ok, const CString& text) {
        if (ok) {
            AfxMessageBox(CString("拼图完毕: ") + picture, MB_OK | MB_ICONINFORMATION);
            return;
        }
        AfxMessageBox(CString("拼图进程失败: ") + text + "\n改由本程序拼图.", MB_OK | MB_ICONWARNING);
        if (onFailure)
            onFailure();
    });
    if (!started) {
        AfxMessageBox("无法采用独立的拼图进程!");
        return FALSE;
    }
    return TRUE;
}

void CPDView::OnMosaic()
{
    if (ShowRunningJob(DW_TILE_EXPORT))
        return;
    const CPoint levels = ExportLevels();
    if (m_pFreeRegion && m_pFreeRegion->m_vCoords.size() > 1) {
        CFileDialogExport file(215, nullptr, this);
        file.m_nLevel = levels.x;
        file.m_nMaxLevel = levels.y;
        file.m_bEnableFast = 0;
        file.m_bEnableLineWidth = 0;
        if (file.exec() != QDialog::Accepted)
            return;
        // The drawing of the region is closed only after the dialog is accepted; a cancel leaves a
        // half-drawn region open for more points.
        m_pFreeRegion->EndAdd();
        // Remembered before the switch to the move tool and selected again after it, so that the
        // change of tool does not cost the user the selection.
        CDI_Base* selected = m_pSelected;
        StartTileExport(file.GetPathName(), m_pFreeRegion->m_vCoords, file.m_nLevel,
                        CSize(file.m_nWidth, file.m_nHeight), file.m_bProbe, file.m_bSingle, file.m_bGeographic,
                        file.m_bHollow);
        OnCmdMsg(ID_TOOL_MOVE, nullptr);
        SelectDrawItem(selected);
        return;
    }
    const char* key = m_nCoordMap == COORD_MAP_CITY3D ? "3dexp" : "exp";
    CDlgRegion region(0, this, nullptr);
    region.ReadProfile(key);
    if (region.DoModal() != IDOK)
        return;
    if (ExportRegionMosaic(region.m_lt, region.m_br))
        region.WriteProfile(key);
}

// Asks for file and settings, then exports the rectangle. FALSE means only that the dialog was
// cancelled, and callers then leave the stored rectangle as it was; TRUE does not promise that the
// picture gets finished.
BOOL CPDView::ExportRegionMosaic(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    const CPoint levels = ExportLevels();
    CFileDialogExport file(215, nullptr, this);
    file.m_nLevel = levels.x;
    file.m_nMaxLevel = levels.y;
    file.m_bEnableFast = 1;
    file.m_bEnableLineWidth = 0;
    if (file.exec() != QDialog::Accepted)
        return FALSE;
    // Copied out of the dialog because the fallback below may run long after this method has
    // returned and the dialog is gone.
    const CString path = file.GetPathName();
    const int level = file.m_nLevel;
    const CSize pages(file.m_nWidth, file.m_nHeight);
    const int probe = file.m_bProbe, single = file.m_bSingle, geographic = file.m_bGeographic,
              hollow = file.m_bHollow;
    std::vector<CVec2Temp<double>> points;
    Get_BoundToCoords(lt, br, points);
    // The program's own export runs only when the mosaic program cannot.
    auto own = [this, path, points, level, pages, probe, single, geographic, hollow] {
        StartTileExport(path, points, level, pages, probe, single, geographic, hollow);
    };
    // The fallback runs at once when the fast way is not chosen or cannot start. If the program
    // starts, own is left to its failure callback, so the two do not work on the picture side by
    // side.
    if (!file.m_bFast || !RunMosaicProcess(path, lt, br, level, own))
        own();
    OnCmdMsg(ID_TOOL_MOVE, nullptr);
    return TRUE;
}

void CPDView::BoxMosaic(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    if (ShowRunningJob(DW_TILE_EXPORT))
        return;
    CDlgRegion region(0, this, nullptr);
    region.m_lt = lt;
    region.m_br = br;
    if (region.DoModal() != IDOK)
        return;
    if (ExportRegionMosaic(region.m_lt, region.m_br))
        region.WriteProfile(m_nCoordMap == COORD_MAP_CITY3D ? "3dexp" : "exp");
    else
        OnCmdMsg(ID_TOOL_MOVE, nullptr);
}

// ------------------------------------------------------------ the download

void CPDView::OnDownload()
{
    if (ShowRunningJob(DW_TILE_DOWN))
        return;
    const CPoint levels = DownloadLevels();
    if (m_pFreeRegion && m_pFreeRegion->m_vCoords.size() > 1) {
        CDlgRegion region(1, nullptr, nullptr);
        region.m_nZoomFrom = levels.x;
        region.m_nZoomTo = levels.y;
        if (region.DoModal() != IDOK)
            return;
        m_pFreeRegion->EndAdd();
        CDI_Base* selected = m_pSelected;
        StartTileDownload(m_pFreeRegion->m_vCoords, CPoint(region.m_nZoomFrom, region.m_nZoomTo));
        OnCmdMsg(ID_TOOL_MOVE, nullptr);
        SelectDrawItem(selected);
        return;
    }
    const char* key = m_nCoordMap == COORD_MAP_CITY3D ? "3down" : "down";
    CDlgRegion region(1, this, nullptr);
    region.ReadProfile(key);
    // Set after ReadProfile, so the current download levels replace any levels the profile may
    // have brought in.
    region.m_nZoomFrom = levels.x;
    region.m_nZoomTo = levels.y;
    if (region.DoModal() != IDOK)
        return;
    std::vector<CVec2Temp<double>> points;
    Get_BoundToCoords(region.m_lt, region.m_br, points);
    StartTileDownload(points, CPoint(region.m_nZoomFrom, region.m_nZoomTo));
    region.WriteProfile(key);
}

// Offers a mosaic of the area just downloaded. Returns 1 when the user agrees and the export
// command is queued, 0 when an export is still going on or the offer is declined.
LRESULT CPDView::OnDownloadDone(const std::vector<CVec2Temp<double>>& points)
{
    if (CDlgWork* dlg = GetWorkDialog(DW_TILE_EXPORT))
        if (dlg->GetStcWork()->IsRunning() && static_cast<CStcWorkTileExport*>(dlg->GetStcWork())->ContinueExport())
            return 0;
    if (AfxMessageBox("下载完毕,是否拼图导出?", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    if (CDlgWork* down = GetWorkDialog(DW_TILE_DOWN))
        down->hide();
    if (!m_pFreeRegion)
        m_pFreeRegion = std::make_unique<CDIPolySelect>();
    // SetCoords works on a copy, so the caller's const list stays untouched.
    std::vector<CVec2Temp<double>> copy = points;
    m_pFreeRegion->SetCoords(copy);
    SetToolMode(3);
    if (m_pTracker)
        m_pTracker->m_rect = CRect();
    m_pFreeRegion->CalcBound();
    ProjectItem(m_pFreeRegion.get());
    update();
    // The mosaic then starts from that region (command 32770 with a free region).
    QMetaObject::invokeMethod(this, [this] { OnCmdMsg(ID_MOSAIC, nullptr); }, Qt::QueuedConnection);
    return 1;
}

void CPDView::ShowRunningJobWindows()
{
    for (CDlgWork* dlg : m_vecWorkDlgs)
        if (dlg->isHidden() && dlg->GetStcWork() && dlg->GetStcWork()->IsRunning())
            dlg->Show();
}

// ------------------------------------------------------------ the free region

void CPDView::SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    if (lt.x != DBL_MAX) {
        CVec2Temp<double> vlt, vbr;
        GetViewBound(vlt, vbr);
        const bool outside = lt.x < vlt.x || br.x > vbr.x || lt.y > vlt.y || br.y < vbr.y;
        // The view moves if the box sticks out or looks too small. With a box 1 high, a view 6
        // high is relocated, while one 4 or exactly 5 high that contains the box stays. Only
        // heights are compared.
        if (outside || vlt.y - vbr.y > 5 * (lt.y - br.y))
            LocateBound(lt, br, 1);
        if (!m_pFreeRegion)
            m_pFreeRegion = std::make_unique<CDIPolySelect>();
        m_pFreeRegion->SetRectangle(lt, br);
        m_pFreeRegion->CalcBound();
        ProjectItem(m_pFreeRegion.get());
    } else {
        DeleteFreeRegion();
    }
    update();
}

void CPDView::SetRegionFromPolygon(CDIPolygon* polygon)
{
    if (!polygon)
        return;
    DeleteFreeRegion();
    // The region is built from the polygon before RemoveBoundaryPolygon is called, since the
    // polygon may not be used after that.
    m_pFreeRegion = std::make_unique<CDIPolySelect>(polygon);
    m_pFreeRegion->EndAdd();
    m_pFreeRegion->CalcBound();
    ProjectItem(m_pFreeRegion.get());
    RemoveBoundaryPolygon(polygon); // only when it is one of the kept ones
    if (GetToolMode() != 3)
        SetToolMode(3);
    if (m_pTracker)
        m_pTracker->m_rect = CRect();
    update();
}

void CPDView::OnRegionDelete()
{
    DeleteFreeRegion();
    update();
}

void CPDView::OnRegionOpen()
{
    const CString remembered = theRegFile ? theRegFile->GetString("PlySel", "") : CString();
    CFileDialogEx dialog(0U, TRUE, "kpy", remembered, 4, REGION_FILTER, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CString path = dialog.GetPathName();
    if (theRegFile)
        theRegFile->SetString("PlySel", path);
    const CString ext = ExtOf(path);
    if (ext == "kml") {
        std::vector<CDI_Base*> items;
        CDlgKmz::ParseKmz(path, items, 4);
        DeleteFreeRegion();
        // Only the first item of a KML file counts, and it must be a polygon; the shape file
        // branch below takes the first polygon anywhere in its list. In both, the items are
        // deleted afterwards, so CDIPolySelect must not keep pointers into them.
        if (!items.empty() && items.front()->Type() == DI_POLYGON)
            m_pFreeRegion = std::make_unique<CDIPolySelect>(static_cast<CDIPolygon*>(items.front()));
        for (CDI_Base* item : items)
            delete item;
    } else if (ext == "shp") {
        DeleteFreeRegion();
        CShpFile shp;
        if (!shp.Open(path)) {
            for (CDI_Base* item : shp.items)
                delete item;
            return;
        }
        for (CDI_Base* item : shp.items)
            if (!m_pFreeRegion && item->Type() == DI_POLYGON)
                m_pFreeRegion = std::make_unique<CDIPolySelect>(static_cast<CDIPolygon*>(item));
        for (CDI_Base* item : shp.items)
            delete item;
        shp.items.clear();
    } else {
        // Any other extension, or none, ends up here and is left to Load, which fills the existing
        // region if there is one.
        if (!m_pFreeRegion)
            m_pFreeRegion = std::make_unique<CDIPolySelect>();
        m_pFreeRegion->Load(path);
    }
    if (m_pFreeRegion && !m_pFreeRegion->m_vCoords.empty()) {
        SetToolMode(3);
        if (m_pTracker)
            m_pTracker->m_rect = CRect();
        m_pFreeRegion->CalcBound();
        ProjectItem(m_pFreeRegion.get());
        // Uses the bounds that CalcBound has just set, so it has to follow it.
        LocateBound(m_pFreeRegion->lt, m_pFreeRegion->br, 1);
    } else if (m_pFreeRegion) {
        DeleteFreeRegion();
    }
    // Covers both a file without a suitable polygon and a region that came out without points and
    // was dropped above.
    if (!m_pFreeRegion)
        AfxMessageBox("未识别有效区域");
    update();
}

void CPDView::OnRegionSave()
{
    if (!m_pFreeRegion)
        return;
    const CString remembered = theRegFile ? theRegFile->GetString("PlySel", "") : CString();
    CFileDialogEx dialog(0U, FALSE, "kpy", remembered, 6, REGION_SAVE_FILTER, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CString path = dialog.GetPathName();
    if (theRegFile)
        theRegFile->SetString("PlySel", path);
    if (!m_pFreeRegion->Save(path))
        AfxMessageBox(CString("无法保存 ") + path);
}

// ------------------------------------------------------------ commands

BOOL CPDView::OnJobCmdMsg(UINT id, CCmdUI* ui)
{
    // The box tools of the jobs: off when on; else the running job's window,
    // or the tool (the free region goes).
    auto boxTool = [&](int mode, DW_TYPE kind) {
        if (ui) {
            ui->Enable(m_bMapReady);
            ui->SetCheck(GetToolMode() == mode);
            return TRUE;
        }
        if (m_pTracker)
            m_pTracker->m_rect = CRect();
        if (GetToolMode() == mode) {
            SetToolMode(1);
            return TRUE;
        }
        if (CDlgWork* dlg = GetWorkDialog(kind); dlg && dlg->GetStcWork()->IsRunning()) {
            dlg->Show();
            return TRUE;
        }
        // A free region left in place would be preferred by OnMosaic and OnDownload over a
        // rectangle, so it goes before the box tool starts.
        DeleteFreeRegion();
        SetToolMode(mode);
        return TRUE;
    };
    switch (id) {
    case ID_BOX_DOWNLOAD: return boxTool(7, DW_TILE_DOWN);
    case ID_BOX_MOSAIC: return boxTool(8, DW_TILE_EXPORT);
    case ID_DOWNLOAD:
        if (!ui)
            OnDownload();
        return TRUE;
    case ID_MOSAIC:
        if (!ui)
            OnMosaic();
        return TRUE;
    case ID_REGION_DELETE:
    case ID_REGION_SAVE:
        if (ui)
            ui->Enable(m_pFreeRegion != nullptr);
        else if (id == ID_REGION_DELETE)
            OnRegionDelete();
        else
            OnRegionSave();
        return TRUE;
    case ID_REGION_OPEN:
        if (!ui)
            OnRegionOpen();
        return TRUE;
    default: return FALSE;
    }
}

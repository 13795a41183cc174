// CPDView: the elevation download and export, the address download and the
// elevation-cache query: their commands, box tools and hand-over to the
// work windows.

#include "app/shell/PDView.h"

#include "app/shell/MouseCoord.h"

#include "basekit/AppProfile.h"
#include "basekit/Tracker.h"
#include "jobdesk/DlgWorkAddrDown.h"
#include "jobdesk/DlgWorkDemDown.h"
#include "jobdesk/DlgWorkDemExport.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/Bound.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgRegion.h"
#include "planview/DlgRgnDemDown.h"
#include "planview/DlgRgnDemExp.h"
#include "terrainkit/SQLiteGoogleDEM.h"
#include "transfile/FileDialogEx.h"
#include "webfetch/WebData.h"
#include "win/MessageBox.h"

#include <algorithm>

namespace {

// Carries three kinds of job from the user's request to the work window: elevation download,
// elevation export and address download. A menu command first looks at the work window of its kind
// and only shows it while a job runs; otherwise a modal dialog asks for the settings. The command
// works on the free region when that has at least two points and on the dialog's box when not,
// while the Box methods start from corners dragged on the map. A confirmed request shows the work
// window, hands the area to its work control and ends with UpdateData(FALSE).
constexpr UINT ID_DEM_DOWNLOAD = 32767;
constexpr UINT ID_DEM_EXPORT = 32768;
constexpr UINT ID_ADDR_DOWNLOAD = 32921;
constexpr UINT ID_BOX_DEM_EXPORT = 32782;
constexpr UINT ID_BOX_DEM_DOWNLOAD = 32727;
constexpr UINT ID_BOX_ADDR_DOWNLOAD = 32916;
constexpr int ADDR_COMMAND_TOP = 18;
constexpr int ADDR_BOX_TOP = 23;

// The move tool, the selection kept across it.
void MoveToolKeepingSelection(CPDView& view)
{
    // ID_TOOL_MOVE ends in SetToolMode(1), which clears m_pSelected when the mode changes, so the
    // pointer is saved here and put back. The tracker rectangle emptied by the same call is not
    // restored.
    CDI_Base* selected = view.m_pSelected;
    view.OnCmdMsg(CPDView::ID_TOOL_MOVE, nullptr);
    view.m_pSelected = selected;
}

CString WithoutExtension(const CString& path)
{
    // The dot must lie at least two places after the last slash, so folder dots and leading dots
    // don't count. "a/b.csv" has its dot at 3 and its slash at 1 and becomes "a/b"; "a/.csv" and
    // "a.b/c" come back unchanged. Without a slash the position is -1, and the same test holds.
    const int dot = path.ReverseFind('.');
    const int slash = path.ReverseFind('/');
    return dot > slash + 1 ? path.Left(dot) : path;
}

} // namespace

CSQLiteGoogleDEM* CPDView::MakeWebDem()
{
    auto* store = new CSQLiteGoogleDEM;
    // The function captures nothing, so the store doesn't depend on this view. The caller gets a
    // plain pointer to a new object.
    store->SetWebFetch([](const char* url, char* buf, int size) { return GetWebData(url, buf, size); });
    return store;
}

void CPDView::StartDemDownload(const std::vector<CVec2Temp<double>>& points, int askFile)
{
    CString path;
    if (askFile) {
        // Without a registry file, or without a stored entry, the dialog starts from "ggdem".
        const CString start = theRegFile ? theRegFile->GetString("DemDnPth", "ggdem") : CString("ggdem");
        // The default extension is the filter's: a typed "a" becomes "a.csv".
        CFileDialogEx dialog(0u, FALSE, "csv", start, 6, "CSV 文件(*.csv)|*.csv||", this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        path = dialog.GetPathName();
        if (path.IsEmpty())
            return;
        // Stored without its extension, since the dialog adds "csv" itself the next time.
        if (theRegFile)
            theRegFile->SetString("DemDnPth", WithoutExtension(path));
    }
    auto* dlg = static_cast<CDlgWorkDemDown*>(GetWorkDialog(DW_DEM_DOWN));
    dlg->Show();
    // A null name tells the work control that no file was asked for. Otherwise the pointer leads
    // into the local path string and is valid only until this method returns.
    dlg->GetStcWork()->SetDownload(askFile ? path.GetString() : nullptr, points);
    dlg->UpdateData(FALSE);
}

void CPDView::StartAddrDownload(const std::vector<CVec2Temp<double>>& points, const CPoint& levels)
{
    auto* dlg = static_cast<CDlgWorkAddrDown*>(GetWorkDialog(DW_ADDR_DOWN));
    dlg->Show();
    // levels holds the first zoom level in x and the last in y.
    dlg->GetStcWork()->SetDownload(points, levels);
    dlg->UpdateData(FALSE);
}

// With ui set, a case only reports the state of its command and starts nothing. TRUE means the id
// belongs here, also when the user cancels; FALSE lets OnCmdMsg go on to its next handler.
BOOL CPDView::OnDemJobsCmdMsg(UINT id, CCmdUI* ui)
{
    const bool city3d = m_nCoordMap == MouseCoord::COORD_MAP_CITY3D;
    // A single point encloses nothing, so such a region is ignored and the box dialog is used.
    const bool usableRegion = m_pFreeRegion && m_pFreeRegion->m_vCoords.size() > 1;
    const int zoom = int(m_vCenter.z);
    switch (id) {
    case ID_DEM_DOWNLOAD: {
        if (ui)
            return TRUE;
        CDlgWork* dlg = GetWorkDialog(DW_DEM_DOWN);
        // Tested before any dialog opens, so that nobody fills in settings for a job that can't
        // start yet.
        if (dlg->GetStcWork()->IsRunning()) {
            dlg->Show();
            return TRUE;
        }
        if (usableRegion) {
            CDlgRgnDemDown region(nullptr, nullptr);
            if (region.DoModal() != IDOK)
                return TRUE;
            OpenAppProfile()->setValue("region/dem_distance", region.m_nSampleStep);
            m_pFreeRegion->EndAdd();
            StartDemDownload(m_pFreeRegion->m_vCoords, region.m_bExportFile);
            MoveToolKeepingSelection(*this);
            return TRUE;
        }
        CDlgRgnDemDown region(this, nullptr);
        region.ReadProfile("dem_down");
        if (region.DoModal() != IDOK)
            return TRUE;
        region.WriteProfile("dem_down");
        std::vector<CVec2Temp<double>> points;
        // A grid download gets just the two corners; otherwise the box is turned into a list of
        // outline points. StartDemDownload takes either as the same kind of vector.
        if (region.m_bGrid)
            points = {region.m_lt, region.m_br};
        else
            Get_BoundToCoords(region.m_lt, region.m_br, points);
        StartDemDownload(points, region.m_bExportFile);
        return TRUE;
    }
    case ID_DEM_EXPORT: {
        if (ui) {
            ui->Enable(theOption && theOption->m_nDemSource != 0);
            return TRUE;
        }
        if (theOption && theOption->m_nDemSource == 0)
            return TRUE;
        auto* dlg = static_cast<CDlgWorkDemExport*>(GetWorkDialog(DW_DEM_EXPORT));
        CStcWorkDemExport* work = dlg->GetStcWork();
        if (work->IsRunning()) {
            dlg->Show();
            return TRUE;
        }
        // Method 0 skips both the offer to resume and the free region and goes straight to the box
        // dialog.
        const int method = CDlgWorkDemExport::GetMethod();
        if (method != 0) {
            // The question appears only if Continue() reports something to go on with. After a
            // yes, LoadRecent takes over, and neither area nor output is asked for.
            if (work->Continue() && AfxMessageBox("是否采用上次提取高程?", MB_YESNO | MB_ICONQUESTION) == IDYES) {
                dlg->LoadRecent();
                return TRUE;
            }
            if (usableRegion) {
                CDlgRgnDemExp region(nullptr, nullptr);
                if (region.DoModal() != IDOK)
                    return TRUE;
                m_pFreeRegion->EndAdd();
                // The output is asked for after the area. Cancelling here starts nothing, but the
                // region has already stopped taking points.
                const CString path = CDlgWorkDemExport::AskOutput(method);
                if (path.IsEmpty())
                    return TRUE;
                work->SetOutput(path, method);
                dlg->Show();
                work->SetExportBound(m_pFreeRegion->m_vCoords, float(region.m_nSampleStep));
                dlg->UpdateData(FALSE);
                MoveToolKeepingSelection(*this);
                return TRUE;
            }
        }
        CDlgRgnDemExp region(this, nullptr);
        region.ReadProfile("dem_exp");
        if (region.DoModal() != IDOK)
            return TRUE;
        region.WriteProfile("dem_exp");
        const CString path = CDlgWorkDemExport::AskOutput(method);
        if (path.IsEmpty())
            return TRUE;
        work->SetOutput(path, method);
        dlg->Show();
        // The box goes over as two corners, where the free region above passes its point list.
        work->SetExportBound(region.m_lt, region.m_br, float(region.m_nSampleStep));
        dlg->UpdateData(FALSE);
        return TRUE;
    }
    case ID_ADDR_DOWNLOAD: {
        if (ui)
            return TRUE;
        CDlgWork* dlg = GetWorkDialog(DW_ADDR_DOWN);
        auto* work = static_cast<CStcWorkAddrDown*>(dlg->GetStcWork());
        // A true ContinueDowndload() is treated like a running job: its window is shown and no new
        // area is asked for.
        if (work->IsRunning() || work->ContinueDowndload()) {
            dlg->Show();
            return TRUE;
        }
        // Offers the current level and up to three more, capped at 18: level 12 gives 12 to 15,
        // level 16 gives 16 to 18.
        const CPoint levels(zoom, std::min(zoom + 3, ADDR_COMMAND_TOP));
        if (usableRegion) {
            CDlgRegion region(1, nullptr, nullptr);
            region.m_nZoomFrom = levels.x;
            region.m_nZoomTo = levels.y;
            if (region.DoModal() != IDOK)
                return TRUE;
            m_pFreeRegion->EndAdd();
            StartAddrDownload(m_pFreeRegion->m_vCoords, CPoint(region.m_nZoomFrom, region.m_nZoomTo));
            MoveToolKeepingSelection(*this);
            return TRUE;
        }
        CDlgRegion region(1, this, nullptr);
        region.ReadProfile("addr");
        // Set after ReadProfile, so that the levels follow the current view whatever the profile
        // holds.
        region.m_nZoomFrom = levels.x;
        region.m_nZoomTo = levels.y;
        if (region.DoModal() != IDOK)
            return TRUE;
        std::vector<CVec2Temp<double>> points;
        Get_BoundToCoords(region.m_lt, region.m_br, points);
        StartAddrDownload(points, CPoint(region.m_nZoomFrom, region.m_nZoomTo));
        region.WriteProfile("addr");
        return TRUE;
    }
    case ID_BOX_DEM_EXPORT:
        if (ui) {
            ui->Enable(m_bMapReady && theOption && theOption->m_nDemSource != 0);
            ui->SetCheck(GetToolMode() == 9);
            return TRUE;
        }
        // The box to be dragged takes the place of a free region.
        DeleteFreeRegion();
        SetToolMode(9);
        return TRUE;
    case ID_BOX_DEM_DOWNLOAD:
        if (ui) {
            ui->SetCheck(GetToolMode() == 10);
            return TRUE;
        }
        // SetToolMode would empty the rectangle too, but it returns at once when mode 10 is
        // already on.
        if (m_pTracker)
            m_pTracker->m_rect = CRect();
        SetToolMode(10);
        return TRUE;
    case ID_BOX_ADDR_DOWNLOAD:
        if (ui) {
            ui->Enable(!city3d);
            ui->SetCheck(!city3d && GetToolMode() == 13);
            return TRUE;
        }
        if (city3d)
            return TRUE;
        // Choosing the active tool again returns to the move tool. This is tested before the
        // running job, so the mode can be left while one runs.
        if (GetToolMode() == 13) {
            SetToolMode(1);
            return TRUE;
        }
        if (CDlgWork* dlg = GetWorkDialog(DW_ADDR_DOWN); dlg->GetStcWork()->IsRunning()) {
            dlg->Show();
            return TRUE;
        }
        SetToolMode(13);
        return TRUE;
    default:
        return FALSE;
    }
}

void CPDView::BoxDemExport(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    auto* dlg = static_cast<CDlgWorkDemExport*>(GetWorkDialog(DW_DEM_EXPORT));
    CStcWorkDemExport* work = dlg->GetStcWork();
    if (work->IsRunning()) {
        dlg->Show();
        return;
    }
    CDlgRgnDemExp region(this, nullptr);
    // No ReadProfile here, unlike in the command: the dragged corners are what the dialog has to
    // show.
    region.m_lt = lt;
    region.m_br = br;
    if (region.DoModal() != IDOK)
        return;
    // Saved before the output is asked for, so the settings are kept even if the file choice is
    // cancelled.
    region.WriteProfile("dem_exp");
    const int method = CDlgWorkDemExport::GetMethod();
    const CString path = CDlgWorkDemExport::AskOutput(method);
    if (path.IsEmpty())
        return;
    work->SetOutput(path, method);
    dlg->Show();
    work->SetExportBound(region.m_lt, region.m_br, float(region.m_nSampleStep));
    dlg->UpdateData(FALSE);
}

void CPDView::BoxDemDownload(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    CDlgWork* dlg = GetWorkDialog(DW_DEM_DOWN);
    if (dlg->GetStcWork()->IsRunning()) {
        dlg->Show();
        return;
    }
    CDlgRgnDemDown region(this, nullptr);
    // The dragged corners are only a proposal. What is downloaded is read back from the dialog
    // after OK.
    region.m_lt = lt;
    region.m_br = br;
    if (region.DoModal() != IDOK)
        return;
    region.WriteProfile("dem_down");
    std::vector<CVec2Temp<double>> points;
    if (region.m_bGrid)
        points = {region.m_lt, region.m_br};
    else
        Get_BoundToCoords(region.m_lt, region.m_br, points);
    StartDemDownload(points, region.m_bExportFile);
}

void CPDView::BoxAddrDownload(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    CDlgWork* dlg = GetWorkDialog(DW_ADDR_DOWN);
    if (dlg->GetStcWork()->IsRunning()) {
        dlg->Show();
        return;
    }
    CDlgRegion region(1, this, nullptr);
    region.m_lt = lt;
    region.m_br = br;
    const int zoom = int(m_vCenter.z);
    region.m_nZoomFrom = zoom;
    // Same rule as in the command but with a cap of 23: level 21 gives 21 to 23.
    region.m_nZoomTo = std::min(zoom + 3, ADDR_BOX_TOP);
    if (region.DoModal() != IDOK)
        return;
    std::vector<CVec2Temp<double>> points;
    Get_BoundToCoords(region.m_lt, region.m_br, points);
    StartAddrDownload(points, CPoint(region.m_nZoomFrom, region.m_nZoomTo));
}

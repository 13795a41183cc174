// CPDView's web export (offline tiles) and offline map: the commands, the
// boxes of modes 11 and 12, and the hand-over to their work windows.

#include "app/shell/PDView.h"

#include "basekit/Tracker.h"
#include "jobdesk/DlgFileOfflineMap.h"
#include "jobdesk/DlgFileWebExport.h"
#include "jobdesk/DlgWorkOfflineMap.h"
#include "jobdesk/DlgWorkWebExport.h"
#include "planview/Bound.h"
#include "planview/DIPolySelect.h"

#include <algorithm>
#include <cmath>

namespace {

// Collects the settings for web exports and offline maps and passes them to their work windows. A
// job starts either from a command or from a rectangle dragged in mode 11 or 12, which
// OnBoxJobCommand switches on and off. Both ways open a settings dialog, and after OK a Start
// method shows the work window and hands over the area. That area is made from the dialog's
// corners, except that an offline map can take the free region's points as they are.
constexpr int COORD_MAP_CITY3D = 11;

// The box of the points: the smallest longitude and the largest latitude first.
void PointsBox(const std::vector<CVec2Temp<double>>& points, CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    // The list must not be empty, because front() needs an element; OnWebExport checks this first.
    // The points (12,48) and (10,50) give lt (10,50) and br (12,48).
    lt = br = points.front();
    for (const auto& p : points) {
        lt.x = std::min(lt.x, p.x), lt.y = std::max(lt.y, p.y);
        br.x = std::max(br.x, p.x), br.y = std::min(br.y, p.y);
    }
}

} // namespace

void CPDView::StartWebExport(void** settings)
{
    auto* dlg = static_cast<CDlgWorkWebExport*>(GetWorkDialog(DW_WEB_EXPORT));
    dlg->Show();
    // settings is the caller's local record, and FillRecord was given the address of the caller's
    // local point list. Both exist only until the caller returns.
    dlg->GetStcWork()->SetExport(settings);
    dlg->UpdateData(FALSE);
}

void CPDView::StartOfflineMap(int values, const char* name, std::vector<CVec2Temp<double>>& points, CPoint& levels,
                              int quality, float width)
{
    auto* dlg = static_cast<CDlgWorkOfflineMap*>(GetWorkDialog(DW_OFFLINE_MAP));
    dlg->Show();
    dlg->GetStcWork()->SetOfflineBound(values, name, points, levels, quality, width);
    dlg->UpdateData(FALSE);
}

void CPDView::OnWebExport()
{
    // A running export is shown; the settings are asked all the same.
    CDlgWork* work = GetWorkDialog(DW_WEB_EXPORT);
    if (work->GetStcWork()->IsRunning())
        work->Show();
    std::vector<CVec2Temp<double>> region;
    // Without a free region the list stays empty, which the dialog is told through m_bNoRegion.
    if (m_pFreeRegion)
        m_pFreeRegion->GetPoints(region);
    CDlgFileWebExport dialog(this, nullptr);
    dialog.m_nZoom = int(m_vCenter.z);
    dialog.m_bNoRegion = region.empty() ? 1 : 0;
    if (!region.empty())
        PointsBox(region, dialog.m_lt, dialog.m_br);
    // Cancelling leaves the current tool as it is, because the switch to the move tool comes last.
    if (dialog.DoModal() != IDOK)
        return;
    std::vector<CVec2Temp<double>> points;
    Get_BoundToCoords(dialog.m_lt, dialog.m_br, points);
    void* record[12];
    dialog.FillRecord(record, &points);
    StartWebExport(record);
    OnCmdMsg(ID_TOOL_MOVE, nullptr);
}

void CPDView::OnOfflineMap()
{
    CDlgWork* work = GetWorkDialog(DW_OFFLINE_MAP);
    if (work->GetStcWork()->IsRunning())
        work->Show();
    std::vector<CVec2Temp<double>> region;
    if (m_pFreeRegion)
        m_pFreeRegion->GetPoints(region);
    CDlgFileOfflineMap dialog(this, nullptr);
    // Area 2 stands for the free region and needs two points or more; area 1 stands for the
    // dialog's corners. The user's final choice is read back below.
    dialog.m_nArea = region.size() >= 2 ? 2 : 1;
    if (dialog.DoModal() == IDOK) {
        std::vector<CVec2Temp<double>> points;
        if (dialog.m_nArea == 2)
            points = region;
        else
            Get_BoundToCoords(dialog.m_lt, dialog.m_br, points);
        StartOfflineMap(dialog.m_nValues, dialog.m_strName, points, dialog.m_ptLevels, dialog.m_nQuality, 0.0f);
    }
    OnCmdMsg(ID_TOOL_MOVE, nullptr);
}

void CPDView::BoxWebExport(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    CDlgFileWebExport dialog(this, nullptr);
    dialog.m_nZoom = int(m_vCenter.z);
    dialog.m_bNoRegion = 1;
    dialog.m_lt = lt;
    dialog.m_br = br;
    if (dialog.DoModal() == IDOK) {
        std::vector<CVec2Temp<double>> points;
        Get_BoundToCoords(dialog.m_lt, dialog.m_br, points);
        void* record[12];
        dialog.FillRecord(record, &points);
        StartWebExport(record);
    }
    // Reached after a cancel as well: FinishRegionBox leaves the change of tool to this method for
    // mode 11, and likewise to BoxOfflineMap for mode 12.
    OnCmdMsg(ID_TOOL_MOVE, nullptr);
}

void CPDView::BoxOfflineMap(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    CDlgFileOfflineMap dialog(this, nullptr);
    dialog.m_nArea = 1;
    dialog.m_lt = lt;
    dialog.m_br = br;
    if (dialog.DoModal() == IDOK) {
        std::vector<CVec2Temp<double>> points;
        Get_BoundToCoords(dialog.m_lt, dialog.m_br, points);
        StartOfflineMap(dialog.m_nValues, dialog.m_strName, points, dialog.m_ptLevels, dialog.m_nQuality, 0.0f);
    }
    OnCmdMsg(ID_TOOL_MOVE, nullptr);
}

BOOL CPDView::OnBoxJobCommand(UINT id, CCmdUI* ui)
{
    // OnCmdMsg sends only the two box commands here, so an id that isn't the web export is the
    // offline map.
    const int mode = id == ID_BOX_WEB_EXPORT ? 11 : 12;
    if (ui) {
        if (id == ID_BOX_WEB_EXPORT)
            ui->Enable(m_bMapReady);
        else
            ui->Enable(m_nCoordMap != COORD_MAP_CITY3D);
        ui->SetCheck(GetToolMode() == mode);
        return TRUE;
    }
    // Comes before the test for a running job, so the tool can be switched off while one runs.
    if (GetToolMode() == mode) {
        SetToolMode(1);
        return TRUE;
    }
    // A running job of the kind is shown instead; nothing else changes.
    CDlgWork* work = GetWorkDialog(mode == 11 ? DW_WEB_EXPORT : DW_OFFLINE_MAP);
    if (work->GetStcWork()->IsRunning()) {
        work->Show();
        return TRUE;
    }
    if (m_pTracker)
        m_pTracker->m_rect = CRect();
    if (m_pFreeRegion) {
        // Needs the region's pointer and therefore runs before the region is deleted.
        ClearSelectionIf(m_pFreeRegion.get());
        DeleteFreeRegion();
    }
    SetToolMode(mode);
    update();
    return TRUE;
}

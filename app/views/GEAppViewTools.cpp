// The mouse tools of the outside 3D-globe program's view, its region and
// box exports, and the mosaic of export projects.
#include "app/views/GEAppView.h"

#include "app/shell/PDView.h"
#include "assetlib/ResMgr.h"
#include "basekit/AppProfile.h"
#include "basekit/Tracker.h"
#include "basekit/Trace.h"
#include "geodex/Coordinate.h"
#include "globelink/DlgGeExport.h"
#include "jobdesk/DlgWorkDemExport.h"
#include "jobdesk/StcWorkDemExport.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/Bound.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgRegion.h"
#include "transfile/FileDialogExport.h"
#include "win/MessageBox.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <filesystem>

namespace {

// Fractions of a pixel are cut off towards zero.
CPoint ToPoint(const QPointF& p) { return CPoint(int(p.x()), int(p.y())); }

// The sample step of the elevation export dialog, in metres.
float DemExportStep()
{
    // A missing registry file and a stored value below 1 both lead to 90, so the step is never
    // zero or negative.
    const long step = theRegFile ? theRegFile->GetLong("DDS", 90) : 90;
    return float(step >= 1 ? step : 90);
}

} // namespace

// ------------------------------------------------------------ the commands

BOOL CGEAppView::OnCmdMsg(UINT id, CCmdUI* ui)
{
    // Without the program no point of the view has a place: the region
    // tools have nothing to work on.
    const BOOL connected = IsConnected();
    // A non-null ui only asks for the command's state, a null one runs it. TRUE means the id was
    // handled here, even when nothing could be done.
    switch (id) {
    case ID_TOOL_MOVE:
        if (ui) {
            ui->SetCheck(m_nToolMode == TOOL_MOVE);
            return TRUE;
        }
        SetToolMode(TOOL_MOVE);
        // Only this command and the right button drop the region at once; changing to a box tool
        // leaves it standing.
        DeleteFreeRegion();
        return TRUE;
    case ID_FREE_REGION:
    case ID_BOX_MOSAIC:
    case ID_BOX_DEM_EXPORT: {
        const int tool = id == ID_FREE_REGION ? TOOL_FREE_REGION : id == ID_BOX_MOSAIC ? TOOL_BOX_MOSAIC
                                                                                        : TOOL_BOX_DEM_EXPORT;
        if (ui) {
            ui->Enable(connected);
            ui->SetCheck(m_nToolMode == tool);
            return TRUE;
        }
        if (!connected)
            return TRUE;
        // The tracker is made on first use of a box tool and then kept, so the mouse and paint
        // code must test it for null.
        if (tool != TOOL_FREE_REGION && !m_pTracker) {
            m_pTracker = std::make_unique<CTracker>();
            m_pTracker->m_nStyle = CTracker::solidLine | CTracker::hatchedBorder | CTracker::resizeOutside;
            m_pTracker->m_nHandleSize = 8;
        }
        // Choosing the active tool again switches back to the move tool, but keeps a region
        // already drawn.
        SetToolMode(m_nToolMode == tool ? int(TOOL_MOVE) : tool);
        return TRUE;
    }
    case ID_REGION_DEM_EXPORT:
        if (ui) {
            // The same conditions as in OnRegionDemExport, which tests them again because a
            // command can arrive without this state being asked for.
            ui->Enable(theOption && theOption->m_ContourOutput.m_nMethod != 0 && m_pFreeRegion &&
                       m_pFreeRegion->m_vCoords.size() >= 2);
            return TRUE;
        }
        OnRegionDemExport();
        return TRUE;
    case ID_MOSAIC:
        // The program's mosaic goes through the box tool.
        if (ui)
            ui->Enable(FALSE);
        return TRUE;
    default:
        return FALSE;
    }
}

void CGEAppView::SetToolMode(int mode)
{
    // A band still being dragged is cancelled and its rectangle emptied, so nothing of it carries
    // over to the next tool.
    if (m_pTracker && m_pTracker->IsTracking())
        m_pTracker->EndTrack(TRUE);
    if (m_pTracker)
        m_pTracker->m_rect = CRect();
    m_nToolMode = mode;
    UpdateCursor();
    update();
}

void CGEAppView::DeleteFreeRegion()
{
    if (!m_pFreeRegion)
        return;
    m_pFreeRegion.reset();
    update();
}

void CGEAppView::UpdateCursor()
{
    const HCURSOR* cursor = nullptr;
    if (theRes && m_nToolMode == TOOL_FREE_REGION)
        cursor = &theRes->m_hCursor114;
    else if (theRes && (m_nToolMode == TOOL_BOX_MOSAIC || m_nToolMode == TOOL_BOX_DEM_EXPORT))
        cursor = &theRes->m_hCursor113;
    // Without loaded resources, or with the move tool, the pointer is still null and the default
    // cursor returns.
    if (cursor)
        setCursor(*cursor);
    else
        unsetCursor();
}

// ------------------------------------------------------------ the mouse

void CGEAppView::mousePressEvent(QMouseEvent* event)
{
    const CPoint point = ToPoint(event->position());
    // Drops the region whatever the tool; the tool itself stays, so the next left click can begin
    // a new region.
    if (event->button() == Qt::RightButton) {
        DeleteFreeRegion();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    switch (m_nToolMode) {
    case TOOL_FREE_REGION:
        AddRegionPoint(point);
        break;
    case TOOL_BOX_MOSAIC:
    case TOOL_BOX_DEM_EXPORT:
        if (m_pTracker) {
            m_pTracker->BeginTrack(point, CTracker::hitNothing, TRUE);
            update();
        }
        break;
    default:
        break;
    }
}

void CGEAppView::mouseMoveEvent(QMouseEvent* event)
{
    // Key events need the focus, so hovering is enough for Escape to reach keyPressEvent.
    if (!hasFocus())
        setFocus();
    if (m_pTracker && m_pTracker->IsTracking()) {
        m_pTracker->TrackTo(ToPoint(event->position()));
        update();
    }
}

void CGEAppView::mouseReleaseEvent(QMouseEvent* event)
{
    // After Escape has ended the tracking, the button's release lands here and opens no export.
    if (event->button() != Qt::LeftButton || !m_pTracker || !m_pTracker->IsTracking())
        return;
    // The release may lie beyond the last move event, so its position is taken in before the track
    // ends.
    m_pTracker->TrackTo(ToPoint(event->position()));
    m_pTracker->EndTrack();
    // Copied before the member is emptied. A drag from (200, 150) to (80, 60) has width -120 and
    // would fail the size test in OnBand; normalized it is 120 by 90.
    CRect band = m_pTracker->m_rect;
    band.NormalizeRect();
    m_pTracker->m_rect = CRect();
    // The repaint is requested before OnBand, whose dialogs block until the user answers.
    update();
    OnBand(band);
}

void CGEAppView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_pTracker && m_pTracker->IsTracking()) {
        m_pTracker->EndTrack(TRUE);
        m_pTracker->m_rect = CRect();
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CGEAppView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_szClient = CSize(width(), height());
    SetRenderSize(m_szClient);
}

// ------------------------------------------------------------ the tools

void CGEAppView::AddRegionPoint(CPoint point)
{
    // A point the program could not place is not a vertex.
    CVec2Temp<double> at;
    if (!GetCoordByPos(point, at))
        return;
    // Made only after a point was placed, so a region that exists has at least one vertex.
    if (!m_pFreeRegion)
        m_pFreeRegion = std::make_unique<CDIPolySelect>();
    // The screen points draw the region, the vertices are where it is.
    m_pFreeRegion->m_vCoords.push_back(at);
    // Each click adds one entry to both lists, which keeps screen points and vertices in step.
    m_pFreeRegion->AddDrawPoint(point);
    update();
}

void CGEAppView::OnBand(const CRect& band)
{
    // Both sides must exceed the limit: 11 by 11 pixels counts, 10 by 200 does not.
    if (band.Width() <= MIN_BAND || band.Height() <= MIN_BAND)
        return;
    if (m_nToolMode != TOOL_BOX_MOSAIC && m_nToolMode != TOOL_BOX_DEM_EXPORT)
        return;
    // Corners the program could not place open nothing.
    CVec2Temp<double> lt, rb;
    // Leaving here keeps the box tool active, so the user can draw again at once.
    if (!GetCoordByPos(band.TopLeft(), lt) || !GetCoordByPos(band.BottomRight(), rb))
        return;
    if (m_nToolMode == TOOL_BOX_MOSAIC)
        OnBoxMosaic(lt, rb);
    else
        OnBoxDemExport(lt, rb);
    // A box tool serves for one band: the move tool returns even when the dialogs were cancelled.
    SetToolMode(TOOL_MOVE);
}

void CGEAppView::OnBoxMosaic(CVec2Temp<double> lt, CVec2Temp<double> rb)
{
    CDlgRegion region(0, this, nullptr);
    region.m_lt = lt;
    region.m_br = rb;
    if (region.DoModal() != IDOK)
        return;
    region.WriteProfile("exp");
    std::error_code ec;
    // With an error code the call does not throw; a work file that is not there is no reason to
    // stop.
    std::filesystem::remove(TempFile(EXPORT_WORK_FILE).str(), ec);
    // The corners come from the dialog, where they may have been changed, not from the band.
    BoxMosaicExport(region.m_lt, region.m_br);
}

void CGEAppView::OnBoxDemExport(CVec2Temp<double> lt, CVec2Temp<double> rb)
{
    CDlgRegion region(0, nullptr, nullptr);
    region.m_lt = lt;
    region.m_br = rb;
    if (region.DoModal() != IDOK)
        return;
    region.WriteProfile("dem_exp");
    // The box's corners as places, not as the band's pixels.
    std::vector<CVec2Temp<double>> points;
    Get_BoundToCoords(region.m_lt, region.m_br, points);
    StartDemExport(points);
}

void CGEAppView::OnRegionDemExport()
{
    if (!theOption || theOption->m_ContourOutput.m_nMethod == 0 || !m_pFreeRegion ||
        m_pFreeRegion->m_vCoords.size() < 2)
        return;
    // The region's places; its screen points are only where it was drawn.
    const std::vector<CVec2Temp<double>> points = m_pFreeRegion->m_vCoords;
    // This frees the vertices' owner, which is why they were copied first.
    DeleteFreeRegion();
    StartDemExport(points);
    SetToolMode(TOOL_MOVE);
}

CDlgWorkDemExport* CGEAppView::GetDemExportDialog()
{
    // One elevation export at a time: the 2D map's window holds its job.
    if (auto* map = dynamic_cast<CPDView*>(the2dMap))
        return static_cast<CDlgWorkDemExport*>(map->GetWorkDialog(DW_DEM_EXPORT));
    // Made on first need and owned by the view, so callers must not delete the pointer. The map is
    // looked up on every call, so a 2D map opened later takes precedence.
    if (!m_pDemExport)
        m_pDemExport = std::make_unique<CDlgWorkDemExport>(nullptr);
    return m_pDemExport.get();
}

BOOL CGEAppView::StartDemExport(const std::vector<CVec2Temp<double>>& points)
{
    CDlgWorkDemExport* dlg = GetDemExportDialog();
    CStcWorkDemExport* work = dlg->GetStcWork();
    // A running job is not replaced: its window is shown and the new region is dropped.
    if (work->IsRunning()) {
        dlg->Show();
        return FALSE;
    }
    const int method = CDlgWorkDemExport::GetMethod();
    const CString path = CDlgWorkDemExport::AskOutput(method);
    if (path.IsEmpty())
        return FALSE;
    // The output has to be set before SetExportBound, which starts the job.
    work->SetOutput(path, method);
    dlg->Show();
    const BOOL started = work->SetExportBound(points, DemExportStep());
    dlg->UpdateData(FALSE);
    return started;
}

// ------------------------------------------------------------ the mosaic

void CGEAppView::BoxMosaicExport(CVec2Temp<double> lt, CVec2Temp<double> rb)
{
    LookReset();
    CFileDialogExport file(IDD_EXPORT, nullptr, this);
    // The default altitude is that of three levels closer than the 2D map, or level 3 without a
    // map, scaled from metres to kilometres. A value saved by RunGeExport takes its place.
    const float level = the2dMap ? float(the2dMap->m_vCenter.z) : 0.0f;
    file.m_fViewAltitude =
        float(GetProfileDouble("region", "export_alt", double(CCoordinate::ZoomToLookat(level + 3)) * 0.001));
    if (file.exec() != QDialog::Accepted)
        return;
    RunGeExport(file, lt, rb);
}

BOOL CGEAppView::ExportMosaic(const char* name, CVec2Temp<float> lt, CVec2Temp<float> rb, float, double altitude,
                              int delay, int single, int geographic)
{
    // The export drives the program: without it the user learns so at once,
    // not after choosing a file.
    if (!IsConnected()) {
        CGE::TraceComError(CGE::ApplicationMissing());
        AfxMessageBox(MSG_NOT_ON_LINUX, MB_OK | MB_ICONINFORMATION);
        return FALSE;
    }
    CFileDialogExport file(IDD_EXPORT, name, this);
    file.m_fViewAltitude = float(altitude * 0.001);
    // A negative delay becomes 0, since the unsigned conversion would turn -1 into 4294967295.
    file.m_dwDelay = uint32_t(delay > 0 ? delay : 0);
    file.m_bSingle = single;
    file.m_bGeographic = geographic;
    if (file.exec() != QDialog::Accepted)
        return FALSE;
    return RunGeExport(file, CVec2Temp<double>(lt.x, lt.y), CVec2Temp<double>(rb.x, rb.y));
}

BOOL CGEAppView::RunGeExport(CFileDialogExport& file, CVec2Temp<double> lt, CVec2Temp<double> rb)
{
    // Kept before the export runs, so the chosen altitude and path are remembered even if it is
    // then cancelled.
    WriteProfileDouble("region", "export_alt", double(file.m_fViewAltitude));
    const CString path = file.GetPathName();
    OpenAppProfile()->setValue("recent/export", QString::fromUtf8(path.GetString()));
    // The file dialog holds kilometres and the export takes metres: 12 becomes 12000.
    CDlgGeExport dialog(path, file.m_bSingle, file.m_bGeographic, DWORD(file.m_dwDelay), lt, rb,
                        double(file.m_fViewAltitude) * 1000.0);
    // The program's window takes the screen while it exports.
    QWidget* main = window();
    // Only a visible top-level window other than this view is hidden, and the flag makes sure that
    // just such a window is shown again, whatever the export's result.
    const bool hide = main && main != this && main->isVisible();
    if (hide)
        main->hide();
    const int result = dialog.DoModal();
    if (hide) {
        main->show();
        main->activateWindow();
    }
    // Sets the render size to the view's own again once the export is over.
    SetRenderSize(CSize(width(), height()));
    return result == IDOK;
}

// CPDView's mouse tools: one mode at a time in the low five bits of
// m_nToolMode, the commands that choose them, and what each mouse event does
// in each mode. Bands and tracked rectangles run one mouse event at a time
// (press, moves, release), so the window never waits inside a handler.

#include "app/shell/PDView.h"

#include "app/shell/CommandTable.h"
#include "app/shell/ItemUndoStack.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MapGeometry.h"
#include "app/shell/MouseCoord.h"

#include "airwatch/Weather.h"
#include "assetlib/ResMgr.h"
#include "basekit/Tracker.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DIMarker.h"
#include "planview/DIOrbit.h"
#include "jobdesk/DlgWorkAddrDown.h"
#include "jobdesk/DlgWorkDemDown.h"
#include "jobdesk/DlgWorkDemExport.h"
#include "jobdesk/DlgWorkOfflineMap.h"
#include "jobdesk/DlgWorkTileDown.h"
#include "jobdesk/DlgWorkTileExport.h"
#include "jobdesk/DlgWorkWebExport.h"
#include "planview/Bound.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgRegion.h"
#include "planview/DlgBarDesign.h"
#include "planview/DlgHtmlEdit.h"
#include "terrainkit/SRTM.h"
#include "tilestore/ImageFile.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Turns commands, mouse events and the Escape key into changes of the view, the drawn items and
// the job boxes. OnCmdMsg chooses a mode through SetToolMode, and a left press then goes to
// PressTool, which acts at once or starts a tracker rectangle and notes its purpose in m_nTrack.
// While the tracker runs it takes the moves, and the release calls FinishTrack to carry out that
// purpose, for example by passing a region box to a job dialog. Without a tracker, moves pan,
// hover or drag points according to the mode. Points of listed items are changed under
// m_lockItems, and the layers' drag offset under m_lockLayers.
constexpr int COORD_MAP_CITY3D = 11;

DWORD Ticks()
{
    using namespace std::chrono;
    // The steady clock doesn't jump when the system time is set. As a 32-bit count of milliseconds
    // the value wraps after about 49.7 days, so it is good for differences, not for ordering.
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CPoint ToPoint(const QPointF& p)
{
    return CPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

bool IsFreehand(int type)
{
    // These kinds take further points from mouse moves while the button is down. The release
    // removes the item again if the stroke was too short to see.
    return type == DI_FLOW || type == DI_NEWLINES || type == DI_NEWPOLYGON;
}

CRect Normalised(CRect r)
{
    // A drag to the left or upwards can leave the sides swapped, which would give IsBand a
    // negative width or height.
    r.NormalizeRect();
    return r;
}

bool IsBand(const CRect& r)
{
    // Both sides have to exceed BAND_MIN, so a long thin strip still counts as a click.
    return r.Width() > CPDView::BAND_MIN && r.Height() > CPDView::BAND_MIN;
}

} // namespace

// ------------------------------------------------------------ modes and commands

void CPDView::SetToolMode(int mode)
{
    // Nothing below is reset when the mode stays the same; an item being drawn in mode 4, for
    // instance, remains selected.
    if (mode == GetToolMode())
        return;
    // Only the low five bits change, so modes run from 0 to 31 and the higher bits survive. 0x45
    // (mode 5) set to 16 gives 0x40 | 0x10 = 0x50.
    m_nToolMode = (m_nToolMode & ~0x1F) | (mode & 0x1F);
    // An unfinished drag is cancelled, and m_nTrack is reset with it. Otherwise the next release
    // would finish an action of the old tool.
    if (m_pTracker && m_pTracker->IsTracking())
        m_pTracker->EndTrack(TRUE);
    m_nTrack = TRACK_NONE;
    m_pTrackItem = nullptr;
    // Modes 5 and 16 work on the selected item, so they alone keep the selection and its
    // rectangle.
    if (mode != 5 && mode != 16) {
        if (m_pTracker)
            m_pTracker->m_rect = CRect();
        m_pSelected = nullptr; // the item stays in its list
    }
    // A measurement lasts as long as its tool.
    m_pTempItem.reset();
    m_strTempText.Empty();
    if (mode == 1) {
        HideTip();
        // HoverTest returns early for the item it showed last. Forgetting that item lets its tip
        // appear again.
        m_pTipItem = nullptr;
    }
    UpdateCursor();
    update();
}

void CPDView::OnNewItemType(UINT id)
{
    // If mode 4 is already on, SetToolMode does nothing and the old item stays selected.
    // AddNewItemPoint therefore compares the kinds before it adds to an item.
    m_nNewItemType = int(id);
    SetToolMode(4);
}

void CPDView::OnNewItem()
{
    SetToolMode(GetToolMode() == 4 ? 1 : 4);
}

void CPDView::SelectDrawItem(CDI_Base* item)
{
    if (item == m_pSelected) {
        if (!item)
            return;
        // For the item already selected only the marked vertex can have changed. The tracker is
        // left alone, which is why HitSelect sets it again itself in mode 5.
        const CVec2Temp<double> vertex = item->GetSelectedPoint();
        if (vertex.x == m_ptMarked.x && vertex.y == m_ptMarked.y)
            return;
        m_ptMarked = vertex;
        update();
        return;
    }
    m_pSelected = item;
    if (item) {
        SetTrackerTo(item);
        m_ptMarked = item->GetSelectedPoint();
    } else {
        SetTrackerTo(nullptr);
        // DBL_MAX means that no vertex is marked, the same value GetSelectedPoint is tested for
        // elsewhere.
        m_ptMarked = CVec2Temp<double>(DBL_MAX, DBL_MAX);
    }
    update();
}

// The meaning of a and b depends on the operation: steps of a tenth for scaling, the angle in a
// for rotation, a shift for moving. Only lines and polygons are changed; for other kinds just the
// tracker, the panel and the drawing are refreshed.
void CPDView::ChangeDIShape(int operation, int a, int b, int)
{
    CDI_Base* item = m_pSelected;
    CItemUndoStack::Scope edit(ItemUndo());
    if (item && (item->Type() == DI_LINES || item->Type() == DI_POLYGON)) {
        // Touch comes before the first change to an existing item, as in the other edits here.
        edit.Touch(item);
        auto* lines = static_cast<CDILines*>(item);
        CSingleLock lock(&m_lockItems, TRUE);
        // Each call starts again from the copy taken at selection, so a and b are totals and don't
        // add up: scaling with 2 and then with 3 gives 1.3, not 1.2 times 1.3. Without a copy the
        // item's present shape is changed.
        auto* copy = dynamic_cast<CDILines*>(m_pSelectedCopy.get());
        if (copy && copy != item)
            lines->SetCoords(copy->m_vCoords);
        CVec2Temp<double> centre(0, 0);
        if (copy) {
            copy->CalcBound();
            copy->GetBoundCenter(centre);
        } else {
            lines->GetBoundCenter(centre);
        }
        switch (operation) {
        case 0: {
            // a = 5 gives 1.5 and a = -3 gives 0.7. From a = -12 the factor would be -0.2 and is
            // replaced by 0.01, so the shape can neither collapse to nothing nor turn over.
            float fa = 1 + 0.1f * float(a), fb = 1 + 0.1f * float(b);
            lines->Scale(centre, fa > 0 ? fa : 0.01f, fb > 0 ? fb : 0.01f);
            break;
        }
        case 1: {
            // The rotation works on a copy of the points, which SetCoords then puts in as a whole.
            std::vector<CVec2Temp<double>> points = lines->m_vCoords;
            MapGeometry::RotateCoords(points, centre, a);
            lines->SetCoords(points);
            break;
        }
        case 2: lines->Move(a, b, float(m_vCenter.z)); break;
        default: break;
        }
        lines->CalcBound();
        lines->m_bModified = 1;
        ProjectItem(lines);
    }
    SetTrackerTo(m_pSelected);
    NoticeAttrPanel();
    update();
}

// With ui set, a command only reports whether it is enabled and ticked; with null it runs. FALSE
// means that nobody knows the id, and FillContextMenu uses that to leave entries out.
BOOL CPDView::OnCmdMsg(UINT id, CCmdUI* ui)
{
    // A command may change the selected item (vertices, shape).
    if (!ui && m_pSelected)
        NoticeAttrPanel();
    // The first handler that returns TRUE ends the search, so an id taken by one of these never
    // reaches the switch below.
    if (OnWeatherCommand(id, ui) || OnDemJobsCmdMsg(id, ui) || OnDemQueryCmdMsg(id, ui) ||
        OnContourCmdMsg(id, ui) || OnLayerOffsetCmdMsg(id, ui) || OnItemPanelCmdMsg(id, ui) || OnEditCmdMsg(id, ui))
        return TRUE;
    const bool city3d = m_nCoordMap == COORD_MAP_CITY3D;
    // A tool that toggles with the move tool.
    auto toggle = [&](int mode, bool gated) {
        // In a state query gated ties the button to m_bMapReady. When run, the command switches
        // the mode on, or back to 1 if it was on already.
        if (ui) {
            if (gated)
                ui->Enable(m_bMapReady);
            ui->SetCheck(GetToolMode() == mode);
        } else {
            SetToolMode(GetToolMode() == mode ? 1 : mode);
        }
        return TRUE;
    };
    if (id >= ID_NEW_FIRST && id <= ID_NEW_LAST) {
        // Kinds the factory does not make are not offered (asked once: the
        // menus ask on every idle moment).
        static const std::vector<bool> made = [] {
            // The list has one entry per id, counted from ID_NEW_FIRST. The unique_ptr deletes
            // each sample item straight away; only whether one was made is kept.
            std::vector<bool> out;
            for (UINT kind = ID_NEW_FIRST; kind <= ID_NEW_LAST; ++kind)
                out.push_back(std::unique_ptr<CDI_Base>(CDI_Base::GetDrawItem(long(kind))) != nullptr);
            return out;
        }();
        if (!made[id - ID_NEW_FIRST])
            return FALSE;
        if (ui)
            ui->SetCheck(int(id) == m_nNewItemType);
        else
            OnNewItemType(id);
        return TRUE;
    }
    switch (id) {
    case ID_HOME:
        if (!ui)
            OnHome();
        return TRUE;
    case ID_SET_HOME:
        if (!ui)
            OnSetHome();
        return TRUE;
    case ID_LATEST_UPDATE:
        if (ui)
            ui->Enable(m_nCoordMap != COORD_MAP_CITY3D);
        else
            OnLatestUpdate();
        return TRUE;
    case ID_TOOL_MOVE:
        if (ui) {
            ui->Enable(m_bMapReady);
            ui->SetCheck(GetToolMode() == 1);
        } else {
            if (m_pFreeRegion)
                m_pFreeRegion->EnableAdding();
            SetToolMode(1);
            if (!m_tip)
                m_tip = std::make_unique<QLabel>(this, Qt::ToolTip);
        }
        return TRUE;
    case ID_BOX_ZOOM:
        if (!ui && m_pTracker)
            m_pTracker->m_rect = CRect();
        return toggle(2, true);
    case ID_BOX_WEB_EXPORT:
    case ID_BOX_OFFLINE_MAP:
        return OnBoxJobCommand(id, ui);
    case ID_WEB_EXPORT:
        if (!ui)
            OnWebExport();
        return TRUE;
    case ID_OFFLINE_MAP:
        if (!ui)
            OnOfflineMap();
        return TRUE;
    case ID_FREE_REGION:
        if (!ui && m_pTracker)
            m_pTracker->m_rect = CRect();
        return toggle(3, false);
    case ID_NEW_ITEM:
        if (!ui) {
            OnNewItem();
            return TRUE;
        }
        return toggle(4, true);
    case ID_MODIFY:
        return toggle(5, true);
    case ID_SELECT:
        return toggle(6, false);
    case ID_ADD_VERTEX:
        if (ui)
            ui->Enable(m_pSelected != nullptr);
        return toggle(16, false);
    case ID_LAYER_OFFSET:
        if (!ui)
            SetToolMode(17);
        return TRUE;
    case ID_MEASURE_LENGTH:
    case ID_MEASURE_AREA:
    case ID_MEASURE: {
        if (ui) {
            ui->Enable(!city3d);
            const int mode = GetToolMode();
            // The two specific commands are ticked for their own mode, the drop-down button for
            // either.
            const bool on = id == ID_MEASURE_LENGTH ? mode == 14 : id == ID_MEASURE_AREA ? mode == 15 : (mode == 14 || mode == 15);
            ui->SetCheck(!city3d && on);
            return TRUE;
        }
        if (city3d)
            return TRUE;
        // The drop-down button takes the remembered tool: a stored 1 means area, and a different
        // value or no registry file means length.
        int mode = 14;
        if (id == ID_MEASURE_AREA)
            mode = 15;
        else if (id == ID_MEASURE)
            mode = theRegFile && theRegFile->GetLong("measure", 0) == 1 ? 15 : 14;
        // The drop-down button remembers the last tool chosen.
        if (id != ID_MEASURE && theRegFile)
            theRegFile->SetLong("measure", mode == 15 ? 1 : 0);
        const int current = GetToolMode();
        // Choosing the tool that is on switches it off. With mode 15 on, the length command
        // changes to 14, while the drop-down button goes back to 1.
        const bool off = id == ID_MEASURE ? (current == 14 || current == 15) : current == mode;
        SetToolMode(off ? 1 : mode);
        return TRUE;
    }
    case ID_DELETE_ITEM:
        if (ui)
            ui->Enable(m_pSelected != nullptr);
        else
            OnDeleteItem();
        return TRUE;
    case ID_DELETE_VERTEX:
        if (ui)
            ui->Enable(m_pSelected && m_pSelected->GetSelectedPoint().x != DBL_MAX);
        else
            OnDeleteVertex();
        return TRUE;
    case ID_TAKE_BACK:
        if (!ui)
            OnTakeBack();
        return TRUE;
    case ID_DELETE: {
        // A marked vertex is deleted before the whole item, so deleting twice on a line with a
        // vertex marked need not remove the line.
        const bool vertex = m_pSelected && m_pSelected->GetSelectedPoint().x != DBL_MAX;
        if (ui)
            ui->Enable(m_pSelected != nullptr);
        else if (vertex)
            OnDeleteVertex();
        else if (m_pSelected)
            OnDeleteItem();
        return TRUE;
    }
    default:
        if (OnJobCmdMsg(id, ui))
            return TRUE;
        return OnMapCommand(id, ui);
    }
}

void CPDView::OnDeleteItem()
{
    RemoveDrawItem(m_pSelected, 1);
}

void CPDView::OnDeleteVertex()
{
    CDI_Base* item = m_pSelected;
    if (!item)
        return;
    CItemUndoStack::Scope edit(ItemUndo());
    edit.Touch(item);
    bool gone = false;
    {
        CSingleLock lock(&m_lockItems, TRUE);
        item->DeleteSelectedPoint();
        m_ptMarked = item->GetSelectedPoint();
        std::vector<CVec2Temp<double>> points;
        // No points left means the item has to go as well. It is removed after the lock is
        // released, but still inside the undo scope opened above.
        if (item->GetPoints(points) == 0) {
            gone = true;
        } else {
            item->CalcBound();
            ProjectItem(item);
            item->m_bModified = 1;
            SetTrackerTo(item);
        }
    }
    if (gone)
        RemoveDrawItem(item, 1);
    update();
    TellItemPanel();
}

void CPDView::FreeRegionTakeBack()
{
    if (!m_pFreeRegion)
        return;
    // Taking back the last point deletes the region itself, so no region without points remains.
    if (m_pFreeRegion->m_vCoords.size() <= 1) {
        DeleteFreeRegion();
        return;
    }
    m_pFreeRegion->DeletePoint(int(m_pFreeRegion->m_vCoords.size()) - 1);
    m_pFreeRegion->CalcBound();
    ProjectItem(m_pFreeRegion.get());
}

void CPDView::OnTakeBack()
{
    // One call goes through the free region, the measurement and the selected item in turn and
    // takes a point from whichever exist.
    FreeRegionTakeBack();
    if (auto* lines = dynamic_cast<CDILines*>(m_pTempItem.get())) {
        // As with the free region, a measurement with one point left disappears together with its
        // text.
        if (lines->m_vCoords.size() <= 1) {
            m_pTempItem.reset();
            m_strTempText.Empty();
        } else {
            lines->DeletePoint(int(lines->m_vCoords.size()) - 1);
            lines->CalcBound();
            ProjectItem(lines);
            UpdateMeasureText();
        }
    }
    if (m_pSelected)
        OnDeleteVertex();
    update();
}

// ------------------------------------------------------------ the presses

void CPDView::mousePressEvent(QMouseEvent* event)
{
    const CPoint point = ToPoint(event->position());
    // Key events go to the widget with the focus, and Escape has to reach keyPressEvent while a
    // tool is in use.
    if (!hasFocus())
        setFocus();
    // The weather symbol comes before the tools, so a click on it neither starts a drag nor sets
    // m_ptPress.
    if (event->button() == Qt::LeftButton && WeatherPick(point)) {
        theWeather->Show(this);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_bLeftDown = true;
        // Kept until the release, where FinishTrack uses it as the click position if the band was
        // too small.
        m_ptPress = point;
        CPoint p = point;
        // The zoom bar lies over the map and takes its clicks before the tools, except in mode 17.
        if (GetToolMode() != 17 && theOption && theOption->m_bNavBar && m_zoomBar.OnLButtonDown(p)) {
            // One slider timer, as SetTimer with the same id replaces it.
            if (m_nSliderTimer)
                killTimer(m_nSliderTimer);
            m_nSliderTimer = startTimer(40);
            m_dwLastInput = Ticks();
            return;
        }
        m_ptLast = point;
        // The edit tools record what one press, drag and release did as one step.
        const int mode = GetToolMode();
        // Several moves may each change the item. The gesture opened here is closed in
        // mouseReleaseEvent after the last of them.
        if (mode == 4 || mode == 5 || mode == 6 || mode == 16)
            ItemUndo()->BeginGesture();
        PressTool(point, event->modifiers());
        return;
    }
    if (event->button() != Qt::RightButton)
        return;
    // The right button: the first that applies. A measurement stays.
    if (GetToolMode() == 4) {
        // The mode stays 4, so the next left press begins a new item instead of adding to this
        // one.
        m_pSelected = nullptr; // the item being drawn is finished
        update();
        return;
    }
    if (GetToolMode() == 3) {
        DeleteFreeRegion();
        update();
        return;
    }
    if (WeatherPick(point)) {
        if (theWeather->Option(this))
            update();
        return;
    }
    CPoint p = point;
    if (theOption && theOption->m_bNavBar && m_zoomBar.OnLButtonDown(p))
        return;
    ShowContextMenu(point);
}

void CPDView::PressTool(const CPoint& point, Qt::KeyboardModifiers modifiers)
{
    // Read at the press only: it decides here between marker and pan, and in mode 5 whether the
    // drag will make a copy.
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (GetToolMode()) {
    case 1:
        if (ctrl) {
            // The marker goes into m_vecMarkers, not m_items, and gets the zoom range of the
            // present view. If none can be made the press does nothing, and m_bCaptured stays
            // unset, so no pan starts either.
            if (CDI_Base* marker = CDI_Base::GetDrawItem(DI_MARKER)) {
                const Gdiplus::PointF range = GetZoomRange();
                marker->zmin = range.X;
                marker->zmax = range.Y;
                CVec2Temp<double> at = CoordAt(point);
                marker->SetCoord(at);
                ProjectItem(marker);
                m_vecMarkers.emplace_back(marker);
                update();
            }
        } else if (auto* marker = dynamic_cast<CDIMarker*>(m_pTipItem); marker && marker->m_bPopup) {
            CString html = marker->m_strPopup;
            HtmlEdit(marker->m_strName, html, 0, nullptr);
        } else {
            m_bCaptured = true; // a drag then pans
        }
        return;
    case 2:
        // Starts a new band at the press point. What it is for is known only from m_nTrack, which
        // FinishTrack reads at the release.
        m_pTracker->BeginTrack(point, CTracker::hitNothing, TRUE);
        m_nTrack = TRACK_ZOOM;
        return;
    case 3: {
        if (!m_pFreeRegion)
            m_pFreeRegion = std::make_unique<CDIPolySelect>();
        m_bRegionPointAdded = false;
        if (m_pFreeRegion->IsAdding()) {
            CVec2Temp<double> at = CoordAt(point);
            // SetCoord need not add a point, so the count before and after decides.
            // mouseDoubleClickEvent reads the result to know whether a point must be taken back.
            const size_t before = m_pFreeRegion->m_vCoords.size();
            m_pFreeRegion->SetCoord(at);
            m_bRegionPointAdded = m_pFreeRegion->m_vCoords.size() > before;
            m_pFreeRegion->CalcBound();
            ProjectItem(m_pFreeRegion.get());
        } else {
            CPoint p = point;
            // Once adding has ended, a press on the region with no vertex selected drags it as a
            // whole. With a vertex selected no track starts, and mouseMoveEvent moves that vertex.
            if (m_pFreeRegion->IsPicked(p) && m_pFreeRegion->GetSelectedPoint().x == DBL_MAX) {
                CRect rect;
                m_pFreeRegion->GetTrackerRect(rect);
                // The tracker borrows the region's rectangle for the hit test and the drag;
                // FinishTrack empties it again.
                m_pTracker->m_rect = rect;
                const int hit = m_pTracker->HitTest(point);
                if (hit != CTracker::hitNothing) {
                    m_pTracker->BeginTrack(point, hit, FALSE);
                    m_nTrack = TRACK_FREE_REGION;
                    m_pTrackItem = m_pFreeRegion.get();
                }
            }
        }
        update();
        return;
    }
    case 4:
        AddNewItemPoint(const_cast<CPoint*>(&point));
        return;
    case 5: {
        // An empty rectangle can't be hit, and a press that misses it selects instead of changing
        // the shape.
        const int hit = m_pTracker->m_rect.IsRectEmpty() ? CTracker::hitNothing : m_pTracker->HitTest(point);
        if (!m_pSelected || hit == CTracker::hitNothing) {
            PressSelect(point);
            return;
        }
        m_pTracker->BeginTrack(point, hit, FALSE);
        m_nTrack = TRACK_MODIFY;
        m_bTrackCopy = ctrl;
        // Remembered so that FinishTrack can check that the same item is still selected before
        // changing it.
        m_pTrackItem = m_pSelected;
        return;
    }
    case 6:
        PressSelect(point);
        return;
    case 7: case 8: case 9: case 10: case 11: case 12: case 13:
        m_pTracker->BeginTrack(point, CTracker::hitNothing, TRUE);
        // The seven job boxes share one action; FinishRegionBox tells them apart by the mode still
        // set at the release.
        m_nTrack = TRACK_REGION_BOX;
        return;
    case 14:
    case 15:
        AddMeasurePoint(point);
        return;
    case 16:
        if (m_pSelected) {
            CItemUndoStack::Scope edit(ItemUndo());
            edit.Touch(m_pSelected);
            {
                CSingleLock lock(&m_lockItems, TRUE);
                m_pSelected->AddPoint(CoordAt(point), CSRTM::NO_DATA);
                m_pSelected->CalcBound();
                ProjectItem(m_pSelected);
                m_pSelected->m_bModified = 1;
                SetTrackerTo(m_pSelected);
            }
            update();
            TellItemPanel();
        }
        return;
    default:
        // Marks a drag that began on the map. Mode 17 relies on it both for moving the layer and
        // for storing the offset.
        m_bCaptured = true;
        return;
    }
}

void CPDView::AddNewItemPoint(CPoint* point)
{
    if (!point)
        return;
    const int type = m_nNewItemType;
    CItemUndoStack::Scope edit(ItemUndo());
    // Makes an item of the chosen kind, lists it, records it for undo and selects it. False means
    // the factory has no such kind, and nothing has been changed then.
    auto make = [&]() -> bool {
        CDI_Base* item = CDI_Base::GetDrawItem(type);
        if (!item)
            return false;
        const Gdiplus::PointF range = GetZoomRange();
        item->zmin = range.X;
        item->zmax = range.Y;
        item->ShowAtAllLevels(); // about the level it is drawn at
        item->m_bModified = 1; // not in the database yet
        AppendItem(item);
        edit.Added(item);
        m_pSelected = item;
        return true;
    };
    CVec2Temp<double> at = CoordAt(*point);
    switch (type) {
    case DI_ELLIPSE:
    case DI_RECT:
    case DI_TEXT:
    case DI_PICTURE:
        if (!make())
            return;
        // The band decides on release: a bound, or the point.
        m_pTracker->BeginTrack(*point, CTracker::hitNothing, TRUE);
        // The item is already listed and selected but has no position yet. FinishTrack gives it
        // one: the band if it is large enough, else the press point.
        m_nTrack = TRACK_NEW_ITEM;
        m_pTrackItem = m_pSelected;
        return;
    case DI_LINES:
    case DI_POLYGON:
        // Adds to the selected item only if it is of the kind being drawn. Three clicks for a line
        // make one item with three points; after a right click the next press starts another.
        if (m_pSelected && m_pSelected->Type() == type) {
            // Another vertex of the line being drawn: one step with its making.
            ItemUndo()->Continue(m_pSelected);
            edit.Touch(m_pSelected);
        } else if (!make()) {
            return;
        }
        break;
    case DI_3DSOUND:
    case DI_FLOW:
    case DI_MARKER:
    case DI_MODEL:
    case DI_NEWLINES:
    case DI_NEWPOLYGON:
        // Each press makes an item of its own here. The freehand kinds then receive the rest of
        // their points from mouseMoveEvent.
        if (!make())
            return;
        break;
    default:
        return;
    }
    {
        CSingleLock lock(&m_lockItems, TRUE);
        m_pSelected->SetCoord(at);
        m_pSelected->m_bModified = 1; // the store may have taken it already
    }
    m_pTracker->m_rect = CRect();
    {
        CSingleLock lock(&m_lockItems, TRUE);
        m_pSelected->CalcBound();
        ProjectItem(m_pSelected);
    }
    TellItemPanel();
    update();
}

void CPDView::PressSelect(const CPoint& point)
{
    // With nothing selected the press opens a selection box, which FinishTrack turns back into a
    // click if it stays small. With a selection the item is hit at once, so the same drag can move
    // its vertex in mode 6.
    if (!m_pSelected) {
        m_pTracker->m_nHandleSize = 8;
        m_pTracker->BeginTrack(point, CTracker::hitNothing, TRUE);
        m_nTrack = TRACK_SELECT_BOX;
        return;
    }
    HitSelect(point);
}

void CPDView::HitSelect(const CPoint& point)
{
    // Listed items first, then the kept boundary polygons. A click ends
    // what a box or a paste chose.
    CDI_Base* found = nullptr;
    {
        CSingleLock lock(&m_lockItems, TRUE);
        // Bit 2 marks items chosen by a box. It is cleared in a loop of its own because the search
        // below stops at the first hit.
        for (CDI_Base* item : m_items)
            item->m_nFlags &= ~2;
        for (CDI_Base* item : m_items) {
            // The search takes items in list order, and only those with bit 1 set can be picked.
            CPoint p = point;
            if ((item->m_nFlags & 1) && item->IsPicked(p)) {
                found = item;
                break;
            }
        }
    }
    // A boundary polygon is selected by its address inside m_vecBoundaries, so m_pSelected is
    // valid only as long as that element stays where it is.
    if (!found)
        for (CDIPolygon& polygon : m_vecBoundaries) {
            CPoint p = point;
            if (polygon.IsPicked(p)) {
                found = &polygon;
                break;
            }
        }
    // Must be worked out before SelectDrawItem overwrites m_pSelected.
    const bool changed = found != m_pSelected;
    SelectDrawItem(found);
    if (changed) {
        // This copy is the starting shape for ChangeDIShape. It is renewed only when the selection
        // changes, so another click on the same item keeps the starting shape.
        m_pSelectedCopy.reset(found ? found->Clone() : nullptr);
        std::vector<CDI_Base*> selection;
        if (found)
            selection.push_back(found);
        SelectPanelItems(selection);
        TellItemPanel();
    } else if (found && !m_pSelectedCopy) {
        m_pSelectedCopy.reset(found->Clone());
    }
    if (GetToolMode() == 5) {
        SelectDrawItem(found);
        // The tracker takes the item again, also when it was selected before.
        SetTrackerTo(found);
    }
    // Clone returns null for some kinds, and without a copy the design bar stays disabled.
    if (theDesignBar)
        theDesignBar->Enable(m_pSelected && m_pSelectedCopy);
    update();
}

// ------------------------------------------------------------ moves and releases

void CPDView::mouseMoveEvent(QMouseEvent* event)
{
    const CPoint point = ToPoint(event->position());
    // Any move ends the slider's repeat: it would press the first point again.
    if (m_nSliderTimer) {
        killTimer(m_nSliderTimer);
        m_nSliderTimer = 0;
    }
    m_dwLastInput = Ticks();
    // A running tracker takes the move for itself; the modes below don't see it.
    if (m_pTracker && m_pTracker->IsTracking()) {
        m_pTracker->TrackTo(point);
        m_ptLast = point;
        update();
        return;
    }
    CPoint p = point;
    if (theOption && theOption->m_bNavBar && m_zoomBar.OnMouseMove(0, p)) {
        // Updated even though the bar used the move, so that a later pan starts from here and
        // doesn't jump.
        m_ptLast = point;
        return;
    }
    const bool left = event->buttons() & Qt::LeftButton;
    const bool moved = point != m_ptLast;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (GetToolMode()) {
    case 1:
        if (!ctrl && m_bCaptured) {
            if (left && moved) {
                // The view moves against the mouse: from (100,80) to (110,80) calls Move(-10, 0),
                // and the map follows the pointer to the right.
                Move(m_ptLast.x - point.x, m_ptLast.y - point.y);
                CalcLayout(Quality());
            }
        } else {
            HoverTest(point);
        }
        break;
    case 3:
        // Only a vertex picked by the press, after adding has ended, is moved here.
        if (left && moved && m_pFreeRegion && !m_pFreeRegion->IsAdding() &&
            m_pFreeRegion->GetSelectedPoint().x != DBL_MAX) {
            m_pFreeRegion->SetSelectedCoord(CoordAt(point));
            m_pFreeRegion->CalcBound();
            ProjectItem(m_pFreeRegion.get());
            update();
        }
        break;
    case 4:
        if (left && m_pSelected && IsFreehand(m_nNewItemType)) {
            // A stroke changes the item once per move; the changes belong to the gesture opened by
            // the press.
            ItemUndo()->Touch(m_pSelected);
            CVec2Temp<double> at = CoordAt(point);
            {
                CSingleLock lock(&m_lockItems, TRUE);
                m_pSelected->SetCoord(at);
                m_pSelected->CalcBound();
                ProjectItem(m_pSelected);
                m_pSelected->m_bModified = 1;
            }
            update();
        } else if ((event->buttons() & Qt::MiddleButton) && moved) {
            // The middle button pans, so the map can be shifted without leaving the drawing tool.
            Move(m_ptLast.x - point.x, m_ptLast.y - point.y);
            CalcLayout(Quality());
        }
        break;
    case 6:
        if (left && m_pSelected && moved) {
            ItemUndo()->Touch(m_pSelected);
            {
                CSingleLock lock(&m_lockItems, TRUE);
                m_pSelected->SetSelectedCoord(CoordAt(point));
                m_pSelected->CalcBound();
                ProjectItem(m_pSelected);
                m_pSelected->m_bModified = 1;
                // Keeps the marked vertex on the one being dragged; SelectDrawItem compares the
                // two to see whether the mark changed.
                m_ptMarked = m_pSelected->GetSelectedPoint();
            }
            update();
        }
        break;
    case 17:
        if (left && m_bCaptured && moved) {
            {
                CSingleLock lock(&m_lockLayers, TRUE);
                if (!m_layers.empty()) {
                    // The steps add up in the last layer: moves of 3 and 4 pixels leave 7.
                    // EndLayerOffset turns the sum into a stored offset at the release.
                    m_layers.back()->m_ptDrag.x += point.x - m_ptLast.x;
                    m_layers.back()->m_ptDrag.y += point.y - m_ptLast.y;
                }
            }
            update();
        }
        break;
    default:
        break;
    }
    MouseCoord::Report(CoordAt(point), m_vCenter.z, m_nCoordMap, GetWorkCenter());
    UpdateCursorAt(point);
    if (m_bDebugInfo)
        update();
    // Set last, since the pans and layer drags above need the previous position.
    m_ptLast = point;
}

void CPDView::mouseReleaseEvent(QMouseEvent* event)
{
    const CPoint point = ToPoint(event->position());
    if (event->button() == Qt::LeftButton) {
        m_bLeftDown = false;
        // Copied before it is cleared, because the branch for mode 17 below still needs it.
        const bool captured = m_bCaptured;
        m_bCaptured = false;
        if (theOption && theOption->m_bNavBar && m_zoomBar.m_bHeld) {
            m_zoomBar.OnLButtonUp();
            if (m_nSliderTimer) {
                killTimer(m_nSliderTimer);
                m_nSliderTimer = 0;
            }
        }
        if (m_pTracker && m_pTracker->IsTracking()) {
            // The release position is fed in first, so the band ends where the button was let go.
            m_pTracker->TrackTo(point);
            FinishTrack(false);
        } else if (GetToolMode() == 4 && IsFreehand(m_nNewItemType)) {
            // A freehand press without a visible stroke leaves an item behind, which is removed
            // here.
            if (m_pSelected && (!m_pSelected->IsValid() || !IsDragged(m_pSelected)))
                RemoveDrawItem(m_pSelected, 1);
            TellItemPanel();
        } else if (GetToolMode() == 17 && captured) {
            EndLayerOffset(point);
        }
        if (m_pItemUndo)
            m_pItemUndo->EndGesture();
    }
    m_dwLastInput = Ticks();
}

bool CPDView::IsDragged(CDI_Base* item)
{
    // A press without a drag, or one that stays within a click's reach,
    // draws nothing that could be seen.
    item->SettleBound();
    // SettleBound has to run first, because lt and br are read directly here.
    CVec2Temp<double> corners[2] = {item->lt, item->br};
    Gdiplus::PointF pixels[2];
    GetPosByCrood(corners[0], pixels[0]);
    GetPosByCrood(corners[1], pixels[1]);
    // One side beyond BAND_MIN is enough, unlike in IsBand, so a straight horizontal stroke is
    // kept.
    return std::fabs(pixels[1].X - pixels[0].X) > BAND_MIN || std::fabs(pixels[1].Y - pixels[0].Y) > BAND_MIN;
}

void CPDView::FinishTrack(bool cancelled)
{
    // Action and item are copied and the fields reset before anything is carried out. The actions
    // may open modal dialogs or change the mode, and the track must count as finished by then.
    const TRACK_ACTION action = m_nTrack;
    CDI_Base* item = m_pTrackItem;
    m_nTrack = TRACK_NONE;
    m_pTrackItem = nullptr;
    const BOOL changed = m_pTracker->EndTrack(cancelled);
    const CRect band = Normalised(m_pTracker->m_rect);
    if (cancelled) {
        // After Escape a new band is emptied, while the rectangle around an existing item or
        // region stays with the tracker.
        if (action != TRACK_MODIFY && action != TRACK_FREE_REGION)
            m_pTracker->m_rect = CRect();
        update();
        return;
    }
    switch (action) {
    case TRACK_ZOOM:
        FinishBoxZoom(band);
        break;
    case TRACK_FREE_REGION:
        // The region may have been deleted or replaced since the press, so the remembered pointer
        // is compared before use.
        if (changed && item && item == m_pFreeRegion.get())
            SetItemBound(item, band);
        m_pTracker->m_rect = CRect();
        break;
    case TRACK_NEW_ITEM:
        if (item && item == m_pSelected) {
            {
                CSingleLock lock(&m_lockItems, TRUE);
                // SetItemBound takes m_lockItems again while it is held here, so the lock has to
                // let the same thread in twice.
                if (IsBand(band)) {
                    SetItemBound(item, band);
                } else {
                    CVec2Temp<double> at = CoordAt(m_ptPress);
                    // Too small for a band: the item is placed as a point where the button went
                    // down.
                    item->SetCoord(at);
                }
                item->CalcBound();
                ProjectItem(item);
                item->m_bModified = 1;
            }
            TellItemPanel();
        }
        m_pTracker->m_rect = CRect();
        break;
    case TRACK_MODIFY:
        // Without a change, or with another item selected by now, only the tracker is set again to
        // fit the selection.
        if (changed && item && item == m_pSelected)
            FinishModify(band, m_bTrackCopy);
        else
            SetTrackerTo(m_pSelected);
        break;
    case TRACK_SELECT_BOX:
        m_pTracker->m_rect = CRect();
        if (IsBand(band))
            FinishSelectBox(band);
        else
            HitSelect(m_ptPress);
        break;
    case TRACK_REGION_BOX:
        // Emptied first, so that no band is left standing while FinishRegionBox asks for the job's
        // settings. A band too small is dropped and the tool stays on.
        m_pTracker->m_rect = CRect();
        if (IsBand(band))
            FinishRegionBox(band);
        break;
    case TRACK_NONE:
        break;
    }
    update();
}

void CPDView::FinishBoxZoom(const CRect& band)
{
    if (!IsBand(band))
        return;
    m_pTracker->m_rect = CRect();
    // The new level follows from the widths of window and band; the band's height has no influence
    // on it.
    const double zoom = MapGeometry::BoxZoomLevel(m_vCenter.z, m_szClient.cx, band.Width());
    const CVec2Temp<double> lt = CoordAt(band.TopLeft()), br = CoordAt(band.BottomRight());
    // The centre is the mean of the corner coordinates: longitudes 10 and 20 give 15.
    Locate(CVec3Temp<double>((lt.x + br.x) / 2, (lt.y + br.y) / 2, zoom), 1);
    OnCmdMsg(ID_TOOL_MOVE, nullptr);
}

void CPDView::FinishSelectBox(const CRect& band)
{
    CVec2Temp<double> lt = CoordAt(band.TopLeft()), br = CoordAt(band.BottomRight());
    MapGeometry::BandCorners(lt, br);
    std::vector<CDI_Base*> chosen;
    {
        CSingleLock lock(&m_lockItems, TRUE);
        for (CDI_Base* item : m_items) {
            // Bounds must be settled before they are compared with the box.
            if (item->m_nFlags & 1)
                item->SettleBound();
            if ((item->m_nFlags & 1) && MapGeometry::BoundInBox(item->lt, item->br, lt, br)) {
                item->m_nFlags |= 2;
                chosen.push_back(item);
            } else {
                // Items outside the box, or without bit 1, lose the mark, so a new box replaces
                // the earlier choice. m_pSelected is not touched.
                item->m_nFlags &= ~2;
            }
        }
    }
    // An empty box leaves the panel's selection as it was.
    if (!chosen.empty())
        SelectPanelItems(chosen);
    update();
}

void CPDView::FinishModify(const CRect& rect, bool copy)
{
    CDI_Base* item = m_pSelected;
    CItemUndoStack::Scope edit(ItemUndo());
    if (copy) {
        // Kinds without a copy (markers, orbits, models) are moved instead.
        if (CDI_Base* clone = item->Clone()) {
            // The copy must not share the original's ID. It takes over bit 1 only, so a mark from
            // a selection box is not passed on.
            clone->m_nID = 0;
            clone->m_nFlags = item->m_nFlags & 1;
            // Shown where the original is.
            clone->zmin = item->zmin;
            clone->zmax = item->zmax;
            {
                CSingleLock lock(&m_lockItems, TRUE);
                m_items.push_back(clone);
            }
            edit.Added(clone);
            // The selection moves to the copy, and the new bound below goes to it; the original
            // keeps its place and shape.
            m_pSelected = clone;
            item = clone;
        }
    }
    edit.Touch(item);
    {
        CSingleLock lock(&m_lockItems, TRUE);
        SetItemBound(item, rect);
        item->m_bModified = 1;
    }
    m_ptMarked = item->GetSelectedPoint();
    SetTrackerTo(item);
    update();
    TellItemPanel();
}

void CPDView::FinishRegionBox(const CRect& band)
{
    CVec2Temp<double> lt = CoordAt(band.TopLeft()), br = CoordAt(band.BottomRight());
    MapGeometry::BandCorners(lt, br);
    m_vBoxLt = lt;
    m_vBoxBr = br;
    m_nBoxMode = GetToolMode();
    // Modes 7, 9, 10 and 13 return to the move tool here, also when their dialog was cancelled.
    // Modes 11 and 12 do so in their own methods, and for 8 nothing is switched here.
    switch (m_nBoxMode) {
    case 7:
        BoxTileDownload(lt, br);
        SetToolMode(1);
        break;
    case 8:
        BoxMosaic(lt, br);
        break;
    case 9:
        BoxDemExport(lt, br);
        SetToolMode(1);
        break;
    case 10:
        BoxDemDownload(lt, br);
        SetToolMode(1);
        break;
    case 11:
        BoxWebExport(lt, br);
        break;
    case 12:
        BoxOfflineMap(lt, br);
        break;
    case 13:
        BoxAddrDownload(lt, br);
        SetToolMode(1);
        break;
    default:
        break;
    }
}

CDlgWork* CPDView::GetWorkDialog(DW_TYPE kind)
{
    // There is at most one window per kind, made on first request and then reused, so a running
    // job is found again. This relies on Type() returning the kind the window was made for.
    for (CDlgWork* dlg : m_vecWorkDlgs)
        if (dlg->Type() == kind)
            return dlg;
    CDlgWork* dlg = nullptr;
    // Callers cast the result to the class listed for the kind, so both must be changed together.
    // A kind not listed gives null.
    switch (kind) {
    case DW_TILE_DOWN: dlg = new CDlgWorkTileDown(nullptr); break;
    case DW_DEM_DOWN: dlg = new CDlgWorkDemDown(nullptr); break;
    case DW_ADDR_DOWN: dlg = new CDlgWorkAddrDown(nullptr); break;
    case DW_DEM_EXPORT: dlg = new CDlgWorkDemExport(nullptr); break;
    case DW_TILE_EXPORT: dlg = new CDlgWorkTileExport(nullptr); break;
    case DW_WEB_EXPORT: dlg = new CDlgWorkWebExport(nullptr); break;
    case DW_OFFLINE_MAP: dlg = new CDlgWorkOfflineMap(nullptr); break;
    default: return nullptr;
    }
    m_vecWorkDlgs.push_back(dlg);
    return dlg;
}

// Gives the first level in x and the last in y. Level 12 proposes 12 to 15 and level 21 proposes
// 21 to 23; the city map has the fixed range 0 to 3.
CPoint CPDView::DownloadLevels() const
{
    if (m_nCoordMap == COORD_MAP_CITY3D)
        return CPoint(0, 3);
    const int zoom = int(m_vCenter.z);
    return CPoint(zoom, std::min(zoom + 3, 23));
}

void CPDView::StartTileDownload(const std::vector<CVec2Temp<double>>& points, const CPoint& levels)
{
    auto* dlg = static_cast<CDlgWorkTileDown*>(GetWorkDialog(DW_TILE_DOWN));
    dlg->Show();
    CStcWorkTileDown* work = dlg->GetStcWork();
    // The view is registered for notices before the download is handed over.
    work->SetNotify(this);
    work->SetDownload(points, levels);
    dlg->UpdateData(FALSE);
}

void CPDView::BoxTileDownload(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    auto* dlg = static_cast<CDlgWorkTileDown*>(GetWorkDialog(DW_TILE_DOWN));
    CStcWorkTileDown* work = dlg->GetStcWork();
    // An earlier download that ContinueDowndload() reports is shown like a running one, and the
    // new box is dropped.
    if (work->IsRunning() || work->ContinueDowndload()) {
        dlg->Show();
        return;
    }
    CDlgRegion region(1, this, nullptr);
    region.m_lt = lt;
    region.m_br = br;
    const CPoint levels = DownloadLevels();
    region.m_nZoomFrom = levels.x;
    region.m_nZoomTo = levels.y;
    if (region.DoModal() != IDOK)
        return;
    std::vector<CVec2Temp<double>> points;
    Get_BoundToCoords(region.m_lt, region.m_br, points);
    StartTileDownload(points, CPoint(region.m_nZoomFrom, region.m_nZoomTo));
    // The city map keeps its settings under a key of its own.
    region.WriteProfile(m_nCoordMap == COORD_MAP_CITY3D ? "3down" : "down");
}

// Converts window pixels to map corners and also passes the size in pixels. rect should be
// normalised, as FinishTrack does, so that its top left corner really is the upper left one.
void CPDView::SetItemBound(CDI_Base* item, const CRect& rect)
{
    CVec2Temp<double> lt = CoordAt(rect.TopLeft()), br = CoordAt(rect.BottomRight());
    CSize size(rect.Width(), rect.Height());
    CSingleLock lock(&m_lockItems, TRUE);
    item->SetBound(lt, br, size);
    item->CalcBound();
    ProjectItem(item);
}

void CPDView::EndLayerOffset(const CPoint& point)
{
    {
        CSingleLock lock(&m_lockLayers, TRUE);
        CMapLayer* layer = m_layers.empty() ? nullptr : m_layers.back();
        // A click without movement must not create an offset record.
        if (layer && (layer->m_ptDrag.x != 0 || layer->m_ptDrag.y != 0)) {
            const CPoint drag = layer->m_ptDrag;
            if (CImageFile* file = layer->m_pImageFile) {
                // The layer's own record comes first, then one the file already has for the view
                // centre, and only then a new one.
                CImageFile::IMAGE_OFFSET* record = layer->m_pOffset;
                if (!record)
                    record = file->GetOffset(m_vCenter);
                if (!record)
                    record = file->AddOffset(m_vCenter);
                if (!record) {
                    // A zoom level without a group of records keeps no offset.
                } else if (m_nOffsetType == 0) {
                    // The record counts tile pixels; the window shows them enlarged.
                    const double s = layer->m_dScale > 0 ? layer->m_dScale : 1;
                    // With a scale of 2 a drag of 10 window pixels adds 5, and one of 3 gives 1.5
                    // and adds 2. A scale of zero or less counts as 1. The value adds to earlier
                    // offsets and doesn't replace them.
                    record->px += int(std::lround(drag.x / s));
                    record->py += int(std::lround(drag.y / s));
                    record->bPixel = 1;
                } else {
                    const CVec2Temp<double> now = CoordAt(point);
                    // The point under the mouse before the drag is found by subtracting the whole
                    // drag; the difference in degrees is added to the record.
                    const CVec2Temp<double> before = CoordAt(CPoint(point.x - drag.x, point.y - drag.y));
                    record->dlon += now.x - before.x;
                    record->dlat += now.y - before.y;
                    record->bDegree = 1;
                }
                file->SaveOffset();
            }
            // The record now holds the shift, and leaving the drag in place would count it a
            // second time.
            layer->m_ptDrag = CPoint(0, 0);
        }
    }
    CalcLayout(Quality());
    update();
}

void CPDView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const CPoint point = ToPoint(event->position());
    const int quality = Quality();
    const int mode = GetToolMode();
    if (event->button() == Qt::LeftButton) {
        if (mode == 3 && m_pFreeRegion) {
            if (m_nSliderTimer) {
                killTimer(m_nSliderTimer);
                m_nSliderTimer = 0;
            }
            // The second click added a point: it is taken back.
            if (m_bRegionPointAdded)
                FreeRegionTakeBack();
            m_bRegionPointAdded = false;
            // FreeRegionTakeBack may have deleted the region, so the pointer is tested again.
            if (m_pFreeRegion && m_pFreeRegion->EndAdd())
                update();
            return;
        }
        if (mode != 1 || m_zoomBar.HitTest(point)) {
            // The slider's own clicks come with it.
            if (m_zoomBar.HitTest(point))
                return;
            if (mode == 5 && m_pSelected) {
                // In mode 5 a double click opens the item's attributes; in the other modes it
                // toggles the full screen unless it hit a weather symbol.
                CItemUndoStack::Scope edit(ItemUndo());
                edit.Touch(m_pSelected);
                CDI_Base::OnSetAttribute(m_pSelected, nullptr);
                NoticeAttrPanel();
            } else if (!WeatherPick(point))
                OnDblClickFullScreen();
            return;
        }
        const CVec2Temp<double> at = CoordAt(point);
        if (m_nCoordMap == COORD_MAP_CITY3D) {
            // The camera's z goes down by two where the flat map raises its level: 10.5 becomes 8.
            SetCamera(*m_pCamera, CVec3Temp<double>(at.x, at.y, std::floor(m_pCamera->z - 2)));
        } else {
            // Centres on the clicked point and goes two levels in, rounded down to a whole level:
            // 12.6 becomes 14.
            CVec3Temp<double> centre(at.x, at.y, std::floor(m_vCenter.z + 2));
            CCoordinate::Normalize(centre);
            SetViewCenter(centre);
        }
        CalcLayout(quality);
    } else if (event->button() == Qt::MiddleButton && mode == 1) {
        const CVec2Temp<double> at = CoordAt(point);
        // The reverse of the left button: 12.6 becomes 10, again centred on the clicked point.
        CVec3Temp<double> centre(at.x, at.y, std::floor(m_vCenter.z - 2));
        CCoordinate::Normalize(centre);
        SetViewCenter(centre);
        CalcLayout(quality);
    }
}

bool CPDView::PreTranslateKey(int key)
{
    if (key != Qt::Key_Escape)
        return false;
    // Escape cancels a drag first and only otherwise ends the adding of region points. True means
    // the key was used up; when there was nothing to end it goes on to QWidget.
    if (m_pTracker && m_pTracker->IsTracking()) {
        FinishTrack(true);
        return true;
    }
    if (GetToolMode() == 3 && m_pFreeRegion) {
        if (m_pFreeRegion->EndAdd()) {
            update();
            return true;
        }
    }
    return false;
}

void CPDView::keyPressEvent(QKeyEvent* event)
{
    if (PreTranslateKey(event->key()))
        return;
    QWidget::keyPressEvent(event);
}

void CPDView::contextMenuEvent(QContextMenuEvent* event)
{
    // The right button opens the map's own menu on its press.
    event->accept();
}

unsigned CPDView::GetContextsAt(const CPoint& point)
{
    // The contexts are bits, and the menu is built from those that apply together.
    unsigned contexts = 0;
    if (GetToolMode() == 1) {
        contexts |= CTX_MAP;
        if (m_nCoordMap != COORD_MAP_CITY3D && theOption && (theOption->m_nDemSource == 1 || theOption->m_nDemSource == 2) &&
            theSrtm) {
            CVec2Temp<double> at = CoordAt(point);
            float height = 0;
            // DGS_NOTILE means there is no elevation tile for the point, which adds the entries
            // meant for that case.
            if (theSrtm->GetAltitude(at, height, 1) == DGS_NOTILE)
                contexts |= CTX_MAP_NODEM;
        }
    }
    // A selected line that moves a marker along itself offers playback.
    if (const auto* line = dynamic_cast<const CDILines*>(m_pSelected.get()); line && line->m_runItem->m_bEnable)
        contexts |= CTX_RUN_ITEM;
    return contexts;
}

void CPDView::FillContextMenu(QMenu& menu, unsigned contexts)
{
    // The whole routing answers: playback belongs to the application.
    auto* frame = qobject_cast<CMainFrame*>(window());
    // Each entry is asked for its state by the same route that will run it, through the frame if
    // there is one. An entry nobody handles is left out.
    for (const MENU_ITEM& item : GetContextMenu(contexts)) {
        CCmdUI ui(item.id);
        // Commands whose part is not there stay out.
        if (!(frame ? frame->IsCommandHandled(item.id, &ui) : OnCmdMsg(item.id, &ui)))
            continue;
        QAction* action = menu.addAction(QString::fromUtf8(item.text.GetString()));
        action->setData(item.id);
        action->setEnabled(ui.m_bEnabled);
        // Only entries that are ticked become checkable.
        if (ui.m_nCheck) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

void CPDView::ShowContextMenu(const CPoint& point)
{
    QMenu menu(this);
    FillContextMenu(menu, GetContextsAt(point));
    if (menu.isEmpty())
        return;
    // Set before the menu opens, so that a chosen command finds the position of the right click.
    m_ptPress = point;
    QAction* chosen = menu.exec(mapToGlobal(QPoint(point.x, point.y)));
    // Null means the menu was closed without a choice.
    if (!chosen)
        return;
    if (auto* frame = qobject_cast<CMainFrame*>(window()))
        frame->OnCommand(chosen->data().toUInt());
    else
        OnCmdMsg(chosen->data().toUInt(), nullptr);
}

// ------------------------------------------------------------ tips, cursor, measuring

void CPDView::HoverTest(const CPoint& point)
{
    CDI_Base* found = nullptr;
    CString text;
    {
        CSingleLock lock(&m_lockItems, TRUE);
        for (CDI_Base* item : m_items) {
            CPoint p = point;
            if (item->IsTipEnable() && (item->m_nFlags & 1) && item->IsPicked(p)) {
                found = item;
                // Fetched under the lock, while the item is known to be in the list.
                text = item->GetTipText();
                break;
            }
        }
    }
    {
        CSingleLock lock(&m_lockOrbits, TRUE);
        // Orbits are searched even when an item was found, and a hit here replaces it, so orbits
        // win over items.
        for (auto& orbit : m_vecOrbits) {
            CPoint p = point;
            if (orbit->IsTipEnable() && (orbit->m_nFlags & 1) && orbit->IsPicked(p)) {
                found = orbit.get();
                text = orbit->GetTipText();
                break;
            }
        }
    }
    if (!found) {
        m_pTipItem = nullptr;
        HideTip();
        return;
    }
    // The tip stays where it first appeared and doesn't follow the mouse within the same item.
    if (found == m_pTipItem)
        return;
    m_pTipItem = found;
    if (!m_tip)
        m_tip = std::make_unique<QLabel>(this, Qt::ToolTip);
    m_tip->setText(QString::fromUtf8(text.GetString()));
    m_tip->adjustSize();
    // Shifted 16 pixels right and down so that the tip doesn't lie under the pointer.
    m_tip->move(mapToGlobal(QPoint(point.x + 16, point.y + 16)));
    m_tip->show();
}

void CPDView::HideTip()
{
    if (m_tip) {
        m_tip->hide();
        m_tip->clear();
    }
}

void CPDView::UpdateCursorAt(const CPoint& point)
{
    // The first that applies sets the cursor: a tracker handle in mode 5, then a weather symbol,
    // then the cursor of the mode.
    if (GetToolMode() == 5 && m_pTracker && !m_pTracker->m_rect.IsRectEmpty()) {
        QCursor cursor;
        if (m_pTracker->GetCursor(point, &cursor)) {
            setCursor(cursor);
            return;
        }
    }
    // The hand over a weather symbol.
    if (theWeather && theWeather->m_bValid && theRes && WeatherPick(point)) {
        setCursor(theRes->m_hCursorHand);
        return;
    }
    UpdateCursor();
}

void CPDView::AddMeasurePoint(const CPoint& point)
{
    if (!m_pTempItem) {
        // Mode 14 measures along a line, mode 15 a polygon's area. The shape is held only in
        // m_pTempItem, so it is neither listed nor part of undo.
        CDILines* item = GetToolMode() == 14 ? new CDILines : new CDIPolygon;
        item->m_nLineWidth = 2;
        m_pTempItem.reset(item);
    }
    CVec2Temp<double> at = CoordAt(point);
    m_pTempItem->SetCoord(at);
    m_pTempItem->CalcBound();
    ProjectItem(m_pTempItem.get());
    UpdateMeasureText();
    update();
}

void CPDView::UpdateMeasureText()
{
    auto* lines = dynamic_cast<CDILines*>(m_pTempItem.get());
    if (!lines) {
        m_strTempText.Empty();
        return;
    }
    std::vector<CVec2Temp<double>> points = lines->m_vCoords;
    const bool area = lines->Type() == DI_POLYGON;
    // A length needs two points and an area three; with fewer the old text is cleared. Two points
    // in mode 15 therefore show nothing yet.
    if (points.size() < (area ? 3u : 2u)) {
        m_strTempText.Empty();
        return;
    }
    if (area)
        MapGeometry::AreaText(CMath::CalculateAcreagePolygon(points), theOption ? theOption->m_nAreaUnit : 0,
                              m_strTempText);
    else
        MapGeometry::LengthText(CMath::CalculateLongness(points), theOption ? theOption->m_nLengthUnit : 0,
                                m_strTempText);
}

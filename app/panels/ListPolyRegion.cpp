/*
 * Shows the 2D map's boundary polygons as rows and turns checks, double clicks and menu commands
 * into changes of those polygons. A row stores just an index into the map's vector; PolygonAt
 * turns it into a pointer at each use, and RowPolygon and SelectedPolygon build on that. Commands
 * that remove or convert polygons end in Refill, because the indices behind the rows may have
 * shifted. The modal dialogs run under CEditGuard, so the panel holds back new polygons until they
 * close.
 */
#include "app/panels/ListPolyRegion.h"

#include "app/panels/DlgBoundDetail.h"
#include "app/panels/DlgSidepanePolyAdmin.h"
#include "app/shell/PDView.h"

#include "basekit/Ado.h"
#include "basekit/DialogEx.h"
#include "basekit/JTabCtrlBar.h"
#include "opt/Option.h"
#include "planview/DIPolygon.h"
#include "planview/DrawItemsLock.h"
#include "transfile/DlgBdGeodexCvt.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include <cfloat>
#include <memory>

namespace {

// The panel holds back polygons that arrive while a dialog edits one of the
// map's (they would move the map's vector under the dialog).
class CEditGuard {
public:
    explicit CEditGuard(CDlgSidepanePolyAdmin* panel) : m_panel(panel)
    {
        if (m_panel)
            m_panel->BeginPolygonEdit();
    }
    ~CEditGuard()
    {
        if (m_panel)
            m_panel->EndPolygonEdit();
    }
    // A copy would call EndPolygonEdit a second time for a single BeginPolygonEdit.
    CEditGuard(const CEditGuard&) = delete;
    CEditGuard& operator=(const CEditGuard&) = delete;

private:
    CDlgSidepanePolyAdmin* m_panel;
};

} // namespace

CListPolyRegion::CListPolyRegion(CDlgSidepanePolyAdmin* panel, QWidget* parent) : CListCtrlEx(parent), m_pPanel(panel)
{
    setObjectName(ControlName(IDC_LIST));
    InsertColumn(0, "名称", 100);
    InsertColumn(1, "点数", 100);
    EnableCheckBoxes(TRUE);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt emits itemChanged for checks set by code as well as by the user, so OnCheckChanged has to
    // ignore those made while m_bFilling is set.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        OnCheckChanged(item, column);
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnDetail(indexOfTopLevelItem(item)); });
}

CListPolyRegion::~CListPolyRegion() = default;

// Null when there is no 2D map or the current one is not a CPDView; callers test for it.
CPDView* CListPolyRegion::Map() { return dynamic_cast<CPDView*>(the2dMap); }

// The pointer goes straight into the map's vector, so it holds only until that vector grows or
// shrinks. Look it up again after anything that may run other code, such as a modal dialog.
CDIPolygon* CListPolyRegion::PolygonAt(LPARAM place) const
{
    CPDView* map = Map();
    if (!map || place < 0 || size_t(place) >= map->m_vecBoundaries.size())
        return nullptr;
    return &map->m_vecBoundaries[size_t(place)];
}

CDIPolygon* CListPolyRegion::RowPolygon(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return PolygonAt(GetItemData(row));
}

CDIPolygon* CListPolyRegion::SelectedPolygon() const
{
    const std::vector<int> rows = GetSelectedRows();
    return rows.empty() ? nullptr : RowPolygon(rows.front());
}

void CListPolyRegion::Refill()
{
    m_bFilling = true;
    DeleteAllItems();
    if (CPDView* map = Map())
        for (size_t i = 0; i < map->m_vecBoundaries.size(); ++i) {
            // The row keeps the index i as its data and no text; OnGetItemText works the text out
            // from the polygon when it is asked for.
            const int row = InsertCallbackItem(int(i), LPARAM(i));
            SetCheck(row, map->m_vecBoundaries[i].m_bVisible != 0);
        }
    m_bFilling = false;
}

CString CListPolyRegion::OnGetItemText(LPARAM data, int column)
{
    CString text;
    const CDIPolygon* polygon = PolygonAt(data);
    if (!polygon)
        return text;
    if (column == 0)
        text = polygon->m_strName;
    else if (column == 1)
        text.Format("%d", int(polygon->m_vCoords.size()));
    return text;
}

// The sign gives the order: 5 points against 3 gives 2, 3 against 5 gives -2. The sizes are cast
// to int before the subtraction, since unsigned values would wrap instead of going negative. An
// index without a polygon compares as equal.
int CListPolyRegion::OnCompareItem(LPARAM data1, LPARAM data2, int column)
{
    const CDIPolygon* a = PolygonAt(data1);
    const CDIPolygon* b = PolygonAt(data2);
    if (!a || !b)
        return 0;
    if (column == 0) {
        const int c = CompareGBK(a->m_strName, b->m_strName);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (column == 1)
        return int(a->m_vCoords.size()) - int(b->m_vCoords.size());
    return 0;
}

void CListPolyRegion::OnCheckChanged(QTreeWidgetItem* item, int column)
{
    if (m_bFilling || column != 0 || !item)
        return;
    CDIPolygon* polygon = RowPolygon(indexOfTopLevelItem(item));
    if (!polygon)
        return;
    const int drawn = item->checkState(0) == Qt::Checked ? 1 : 0;
    // A change of the item that leaves the check as it was, such as one of its text, ends here
    // without a redraw.
    if (polygon->m_bVisible == drawn)
        return;
    polygon->m_bVisible = drawn;
    RedrawMap();
}

// With erase the map is painted before the call returns; without it the paint is queued, and Qt
// merges several such requests into one.
void CListPolyRegion::RedrawMap(bool erase)
{
    if (CPDView* map = Map()) {
        if (erase)
            map->repaint();
        else
            map->update();
    }
}

void CListPolyRegion::OnDetail(int row)
{
    CDIPolygon* polygon = RowPolygon(row);
    if (!polygon)
        return;
    {
        // The inner block ends the guard before the repaints below, so polygons held back during
        // the dialog are released first.
        CEditGuard guard(m_pPanel);
        RunDetail(polygon);
    }
    viewport()->update();
    if (the2dMap)
        the2dMap->SetViewPoint(CVec2Temp<double>(DBL_MAX, DBL_MAX));
}

// The dialog gets the map's own polygon, not a copy, so what it changes is changed in the map.
// This is why OnDetail keeps the vector still with CEditGuard.
void CListPolyRegion::RunDetail(CDIPolygon* polygon)
{
    CDlgBoundDetail dlg;
    dlg.m_pPolygon = polygon;
    dlg.DoModal();
}

void CListPolyRegion::CorrectCoords(std::vector<CVec2Temp<double>>& vertices)
{
    CDlgBdGeodexCvt dlg(nullptr);
    dlg.SetCoords(vertices);
    dlg.DoModal();
    dlg.GetCoords(vertices, 1);
}

void CListPolyRegion::OnCorrect()
{
    const std::vector<int> rows = GetSelectedRows();
    if (rows.empty() || !RowPolygon(rows.front()))
        return;
    // The index is taken before the dialog opens, because the rows and their selection may differ
    // once it has closed.
    const LPARAM place = GetItemData(rows.front());
    {
        CEditGuard guard(m_pPanel);
        // The dialog works on a copy, so the map can go on painting the old vertices while it is
        // open.
        std::vector<CVec2Temp<double>> vertices = PolygonAt(place)->m_vCoords;
        CorrectCoords(vertices);
        // Looked up afresh: the vector may have moved or shrunk while the dialog ran its own event
        // loop.
        CDIPolygon* polygon = PolygonAt(place);
        if (!polygon)
            return;
        // Taken after the dialog, not around it, so the drawing items are locked just for the
        // exchange. The bound and the breaks are recalculated under the same lock, so that they
        // change together with the vertices. Both guards are gone before RedrawMap(true) paints.
        CDrawItemsGuard lock;
        polygon->SetCoords(vertices);
        polygon->CalcBound();
        polygon->CalcBreaks();
    }
    viewport()->update();
    RedrawMap(true);
}

// TRUE means the id belongs to this list, even when nothing was selected and nothing happened.
// Several rows can be selected, but only ID_KEEP goes through them all; the other commands on a
// polygon take the first.
BOOL CListPolyRegion::OnCommand(UINT id)
{
    CPDView* map = Map();
    switch (id) {
    case ID_DELETE:
        if (CDIPolygon* polygon = SelectedPolygon(); polygon && map)
            map->RemoveBoundaryPolygon(polygon);
        Refill();
        RedrawMap();
        return TRUE;
    case ID_CLEAR:
        if (map)
            map->ClearBoundaryPolygons();
        Refill();
        RedrawMap();
        return TRUE;
    case ID_KEEP: {
        // Copies by value, so the kept regions do not depend on the map's vector afterwards.
        std::vector<CDIPolygon> copies;
        for (int row : GetSelectedRows())
            if (CDIPolygon* polygon = RowPolygon(row))
                copies.push_back(*polygon);
        if (!copies.empty() && m_pPanel)
            m_pPanel->KeepRegions(copies);
        return TRUE;
    }
    case ID_CENTRE:
        if (CDIPolygon* polygon = SelectedPolygon(); polygon && map) {
            // The bound is refreshed first, since lt and br are what the map is moved to.
            polygon->CalcBound();
            map->LocateBound(polygon->lt, polygon->br, 1);
        }
        return TRUE;
    case ID_DOWNLOAD:
    case ID_MOSAIC: {
        CDIPolygon* polygon = SelectedPolygon();
        if (!polygon || !map)
            return TRUE;
        // Both jobs work on the map's region, so the polygon is made the region first. The test
        // above returns early without a polygon; otherwise the job would start on whatever region
        // was set before.
        OnCommand(ID_FREE_REGION);
        const UINT job = id == ID_DOWNLOAD ? CPDView::ID_DOWNLOAD : CPDView::ID_MOSAIC;
        // Queued, so the job starts from the event loop after this handler has returned. With the
        // map as context object, Qt drops the call if the map is destroyed before then.
        QMetaObject::invokeMethod(map, [map, job] { map->OnCmdMsg(job, nullptr); }, Qt::QueuedConnection);
        return TRUE;
    }
    case ID_FREE_REGION:
        if (CDIPolygon* polygon = SelectedPolygon(); polygon && map)
            map->SetRegionFromPolygon(polygon);
        Refill();
        viewport()->update();
        return TRUE;
    case ID_TO_ITEM:
        if (CDIPolygon* polygon = SelectedPolygon(); polygon && map) {
            map->ConvertBoundaryToItem(polygon);
            Refill();
            viewport()->update();
            if (theLeftBar && theLeftBar->GetView(ITEM_PAGE))
                theLeftBar->SetActiveView(ITEM_PAGE);
        }
        return TRUE;
    case ID_CORRECT:
        OnCorrect();
        return TRUE;
    default:
        return FALSE;
    }
}

QMenu* CListPolyRegion::BuildContextMenu(int row)
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    auto* menu = new QMenu(this);
    auto add = [this, menu](UINT id, const char* text) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        // The id is stored in the action too, so an entry can be found by its command without
        // comparing texts.
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(ID_DELETE, "删除所选");
    add(ID_CLEAR, "清空");
    menu->addSeparator();
    add(ID_KEEP, "收藏");
    add(ID_CENTRE, "居中显示");
    menu->addSeparator();
    add(ID_DOWNLOAD, "下载");
    add(ID_MOSAIC, "拼图");
    menu->addSeparator();
    add(ID_FREE_REGION, "任选化");
    if (theOption && theOption->m_DrawItem.m_bEnabled)
        add(ID_TO_ITEM, "图元化");
    add(ID_CORRECT, "坐标转换");
    return menu;
}

void CListPolyRegion::contextMenuEvent(QContextMenuEvent* event)
{
    QTreeWidgetItem* item = itemAt(viewport()->mapFrom(this, event->pos()));
    // The menu is a child of the list, but the unique_ptr deletes it once exec returns; otherwise
    // each right click would leave one behind for as long as the list lives.
    std::unique_ptr<QMenu> menu(BuildContextMenu(item ? indexOfTopLevelItem(item) : -1));
    if (menu)
        menu->exec(event->globalPos());
}

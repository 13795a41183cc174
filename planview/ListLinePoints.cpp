/*
 * Edits the vertices of one polyline through a list whose rows hold only a vertex index; the text
 * is read from the line each time it is drawn. Rows and vertices must therefore stay equal in
 * number, with each row's data equal to its position. The editing commands change line and list
 * with the list's signals blocked where rows change, then bring the indices, the view points and
 * the map's marker up to date. Vertex changes are made under CDrawItemsGuard.
 */
#include "planview/ListLinePoints.h"

#include "basekit/AppProfile.h"
#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "planview/DrawItemsLock.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <cfloat>

CListLinePoints::CListLinePoints(QWidget* parent) : CListCtrlEx(parent)
{
    setObjectName(QStringLiteral("1411"));
    // The setting is read here once and written back by the destructor.
    m_bViewSelected = OpenAppProfile()->value(QStringLiteral("%1/%2").arg(PROFILE_SECTION, PROFILE_ENTRY), 0).toInt();
    InsertColumn(0, "序号", 40);
    InsertColumn(1, "经度", 80);
    InsertColumn(2, "纬度", 80);
    InsertColumn(3, "高度", 80);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { OnItemchanged(); });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { OnLocate(); });
}

CListLinePoints::~CListLinePoints()
{
    OpenAppProfile()->setValue(QStringLiteral("%1/%2").arg(PROFILE_SECTION, PROFILE_ENTRY), m_bViewSelected);
}

void CListLinePoints::SetPoints(CDILines* line)
{
    // Without the blocker, clearing and selecting rows would run OnItemchanged, which selects a
    // vertex in the line and moves the map's marker.
    const QSignalBlocker quiet(this);
    DeleteAllItems();
    m_pLine = line;
    if (!line)
        return;
    if (line->m_vAltitudes.empty() && m_bAltitudeColumn) {
        m_bAltitudeColumn = false;
        setColumnCount(3);
    }
    for (size_t i = 0; i < line->m_vCoords.size(); ++i)
        InsertCallbackItem(int(i), LPARAM(i));
    const int selected = line->GetSelected();
    if (selected != -1 && selected < GetItemCount()) {
        SelectRow(selected);
        // Aims three rows past the selected one so that some following vertices are visible too,
        // but no further than the last row: with 12 rows and row 10 selected, row 11 is scrolled
        // to.
        if (QTreeWidgetItem* item = topLevelItem(std::min(selected + 3, GetItemCount() - 1)))
            scrollToItem(item);
    }
}

CString CListLinePoints::OnGetItemText(LPARAM data, int column)
{
    CString text;
    const size_t row = size_t(data);
    // A row can briefly outnumber the vertices while an edit is under way; it then shows nothing.
    if (!m_pLine || row >= m_pLine->m_vCoords.size())
        return text;
    switch (column) {
    case 0: text.Format("%d", int(row)); break;
    case 1: text.Format("%f", m_pLine->m_vCoords[row].x); break;
    case 2: text.Format("%f", m_pLine->m_vCoords[row].y); break;
    case 3:
        // The altitudes may be fewer than the coordinates; a vertex without one gets an empty
        // cell.
        if (row < m_pLine->m_vAltitudes.size())
            text.Format("%f", double(m_pLine->m_vAltitudes[row]));
        break;
    default: break;
    }
    return text;
}

// The front of the selected rows, or -1 when none is selected. The commands act on this one row
// although the list allows a multiple selection.
int CListLinePoints::FirstSelected() const
{
    const std::vector<int> rows = GetSelectedRows();
    return rows.empty() ? -1 : rows.front();
}

// Restores the rule that a row's data is its position. After row 2 of 5 is deleted the data read
// 0, 1, 3, 4, and the last two rows would show the wrong vertices until they are set to 2 and 3.
void CListLinePoints::Renumber()
{
    for (int i = 0; i < GetItemCount(); ++i)
        SetItemData(i, LPARAM(i));
    viewport()->update();
}

void CListLinePoints::OnViewSelectPoint()
{
    if (!the2dMap)
        return;
    const int row = FirstSelected();
    if (!m_bViewSelected || row < 0 || !m_pLine || row >= int(m_pLine->m_vCoords.size())) {
        // DBL_MAX in both coordinates stands for no marked vertex. Unlike OnItemchanged, this
        // method also clears the marker when nothing can be shown.
        the2dMap->SetViewPoint(CVec2Temp<double>(DBL_MAX, DBL_MAX));
        return;
    }
    m_pLine->SelectPoint(row);
    the2dMap->SetViewPoint(m_pLine->m_vCoords[size_t(row)]);
}

void CListLinePoints::OnItemchanged()
{
    if (!m_bViewSelected || !m_pLine)
        return;
    const int row = FirstSelected();
    if (row < 0 || row >= int(m_pLine->m_vCoords.size()))
        return;
    m_pLine->SelectPoint(row);
    if (the2dMap)
        the2dMap->SetViewPoint(m_pLine->m_vCoords[size_t(row)]);
}

QMenu* CListLinePoints::BuildContextMenu(int row)
{
    auto* menu = new QMenu(this);
    auto add = [this, menu](UINT id, const char* text, bool enabled) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setData(id);
        action->setEnabled(enabled);
        // The id is captured by value, as the lambda runs after BuildContextMenu has returned.
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    const bool onRow = row >= 0;
    add(ID_LOCATE, "定位", onRow);
    menu->addSeparator();
    add(ID_EDIT_COPY, "复制", onRow);
    add(ID_EDIT_PASTE, "粘贴", m_pCopied != nullptr);
    add(ID_EDIT_CLEAR, "删除", onRow);
    menu->addSeparator();
    add(ID_DELETE_SAME, "删除重复点", true);
    return menu;
}

void CListLinePoints::contextMenuEvent(QContextMenuEvent* event)
{
    QTreeWidgetItem* item = itemAt(viewport()->mapFrom(this, event->pos()));
    // The menu is a child of the list, so without the unique_ptr one menu would pile up per click
    // until the list goes. exec blocks, so the chosen command has run before the menu is deleted.
    std::unique_ptr<QMenu> menu(BuildContextMenu(item ? indexOfTopLevelItem(item) : -1));
    menu->exec(event->globalPos());
}

void CListLinePoints::OnCommand(UINT id)
{
    switch (id) {
    case ID_EDIT_CLEAR: OnEditClear(); break;
    case ID_LOCATE: OnLocate(); break;
    case ID_DELETE_SAME: OnDeleteSamePoints(); break;
    case ID_EDIT_COPY: OnEditCopy(); break;
    case ID_EDIT_PASTE: OnEditPaste(); break;
    default: break;
    }
}

void CListLinePoints::OnLocate()
{
    const int row = FirstSelected();
    if (row < 0 || !m_pLine || row >= int(m_pLine->m_vCoords.size()) || !theActiveView)
        return;
    const CVec2Temp<double> v = m_pLine->m_vCoords[size_t(row)];
    theActiveView->Locate(CVec3Temp<double>(v.x, v.y, 0), 1);
}

// Common end of the deleting commands, called after Renumber. The line must not be null, which the
// callers check first.
void CListLinePoints::AfterVertexChange()
{
    {
        // The inner block releases the lock before the map is told to clear its marker and
        // repaint.
        CDrawItemsGuard guard;
        m_pLine->UpdatePDViewPoints();
    }
    if (the2dMap) {
        the2dMap->SetViewPoint(CVec2Temp<double>(DBL_MAX, DBL_MAX));
        if (QWidget* wnd = the2dMap->GetWnd())
            wnd->update();
    }
}

void CListLinePoints::OnEditClear()
{
    const int row = FirstSelected();
    if (row < 0 || !m_pLine)
        return;
    {
        // Between the removal of the row and that of the vertex the two are out of step, so no
        // selection signal may get through.
        const QSignalBlocker quiet(this);
        DeleteItem(row);
        CDrawItemsGuard guard;
        m_pLine->DeletePoint(row);
    }
    Renumber();
    AfterVertexChange();
}

void CListLinePoints::OnDeleteSamePoints()
{
    if (!m_pLine)
        return;
    {
        const QSignalBlocker quiet(this);
        CDrawItemsGuard guard;
        m_pLine->DeleteSamePoints(-1);
        // Which rows go does not matter, because they hold only indices. With 6 rows and 4
        // vertices left, the first two rows are removed and the data 2 to 5 become 0 to 3 in
        // Renumber.
        while (GetItemCount() > int(m_pLine->m_vCoords.size()))
            DeleteItem(0);
    }
    Renumber();
    AfterVertexChange();
}

void CListLinePoints::OnEditCopy()
{
    const int row = FirstSelected();
    if (row < 0 || !m_pLine || row >= int(m_pLine->m_vCoords.size()))
        return;
    // The copy holds longitude and latitude without the altitude. SetPoints leaves it alone, so a
    // vertex can be pasted into another line.
    if (!m_pCopied)
        m_pCopied = std::make_unique<CVec2Temp<double>>();
    *m_pCopied = m_pLine->m_vCoords[size_t(row)];
}

void CListLinePoints::OnEditPaste()
{
    if (!m_pCopied || !m_pLine)
        return;
    const int row = FirstSelected();
    {
        CDrawItemsGuard guard;
        // The selection is set first, since AddPoint is given no position of its own. Without a
        // selected row this passes -1.
        m_pLine->SelectPoint(row);
        m_pLine->AddPoint(*m_pCopied, -9999.0f);
        m_pLine->UpdatePDViewPoints();
    }
    {
        const QSignalBlocker quiet(this);
        // The new row goes to the end wherever the vertex went: its data is the old count, so the
        // indices stay gapless and no Renumber is needed.
        InsertCallbackItem(GetItemCount(), LPARAM(GetItemCount()));
        clearSelection();
        SelectRow(row >= 0 ? row : GetItemCount() - 1);
    }
    viewport()->update();
    // The signals were blocked during the selection, so the line's selected vertex and the map's
    // marker are brought up to date here.
    OnViewSelectPoint();
}

/*
 * Shows the map's drawing items as table rows through a model that keeps only their pointers and
 * reads name, kind, vertex count and drawn bit from the items whenever the view asks. The map
 * hands over its item lock, its zoom and a copy of its pointer list. Ticking a name cell writes
 * straight into the item under that lock, then drawnChanged tells the outside. Selection lives in
 * the view's selection model, by whole rows.
 */
#include "tilestore/LCMapItems.h"

#include "planview/DILines.h"
#include "planview/DI_Base.h"
#include "tilestore/MapMgr.h"
#include "win/CriticalSection.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelection>

#include <algorithm>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

} // namespace

// A row number is the position in m_items, so each change of that vector has to go through the
// begin/end calls or dataChanged, or the view's indexes go stale.
class CLCMapItems::Model : public QAbstractTableModel {
public:
    explicit Model(CLCMapItems* list) : QAbstractTableModel(list), m_list(list) {}

    // A valid parent is a cell, and the cells of a table have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : COL_COUNT; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Null for a bad index as well as for a row set to no item; both show nothing, not even a
        // check box.
        CDI_Base* item = ItemAt(index);
        if (!item)
            return {};
        if (role == Qt::CheckStateRole && index.column() == COL_NAME)
            return (item->m_nFlags & 1) ? Qt::Checked : Qt::Unchecked;
        const bool outside = !item->IsShownAt(m_zoom);
        if (role == Qt::ForegroundRole)
            return outside ? QVariant(m_list->palette().color(QPalette::Disabled, QPalette::Text)) : QVariant();
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case COL_NAME:
            return Q(item->m_strName.GetString());
        case COL_KIND:
            // arg() applies to the range text only, not to the kind before it. A text item with
            // zmin 3 and zmax 17.5 reads "文本 (3-17.5级)".
            if (outside)
                return Q(KindName(item->Type())) + Q(CLCMapItems::RANGE_TEXT)
                                                       .arg(double(item->zmin), 0, 'g', 4)
                                                       .arg(double(item->zmax), 0, 'g', 4);
            return Q(KindName(item->Type()));
        case COL_POINTS:
            return PointCount(item);
        default:
            return {};
        }
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        CDI_Base* item = ItemAt(index);
        if (!item || role != Qt::CheckStateRole || index.column() != COL_NAME)
            return false;
        const bool drawn = value.toInt() == Qt::Checked;
        // A tick that changes nothing stops here, so the item isn't marked modified and no signal
        // goes out.
        if (drawn == bool(item->m_nFlags & 1))
            return false;
        {
            // The map's workers walk the same items under its item lock.
            if (CCriticalSection* lock = m_pLock) {
                CSingleLock hold(lock, TRUE);
                Toggle(item, drawn);
            } else {
                Toggle(item, drawn);
            }
        }
        // Emitted after the block holding the lock has closed, so slots of both signals run
        // without this hold on it.
        emit dataChanged(index, index, {Qt::CheckStateRole});
        emit m_list->drawnChanged(item);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags out = QAbstractTableModel::flags(index);
        // Only the name cell of a row with an item can be ticked, matching the check state in
        // data().
        if (index.column() == COL_NAME && ItemAt(index))
            out |= Qt::ItemIsUserCheckable;
        return out;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* const kHeads[COL_COUNT] = {"名称", "类型", "节点"};
        return section >= 0 && section < COL_COUNT ? Q(kHeads[section]) : QVariant();
    }

    CDI_Base* ItemAt(const QModelIndex& index) const
    {
        return index.isValid() && size_t(index.row()) < m_items.size() ? m_items[size_t(index.row())] : nullptr;
    }

    // Changes bit 0 alone: flags 5 become 4 when hidden and 5 again when drawn. The caller holds
    // the item lock if one is set.
    static void Toggle(CDI_Base* item, bool drawn)
    {
        if (drawn)
            item->m_nFlags |= 1;
        else
            item->m_nFlags &= ~1;
        item->m_bModified = 1;
    }

    // The reset also makes the view drop its selection and current row, since old row numbers mean
    // nothing in the new list.
    void Reset(std::vector<CDI_Base*> items)
    {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
    }

    // The row must exist; DeleteItem checks that. Only the pointer leaves the list, the item
    // itself stays alive.
    void Remove(int row)
    {
        beginRemoveRows({}, row, row);
        m_items.erase(m_items.begin() + row);
        endRemoveRows();
    }

    void SetAt(int row, CDI_Base* item)
    {
        m_items[size_t(row)] = item;
        emit dataChanged(index(row, 0), index(row, COL_COUNT - 1));
    }

    void RedrawAll()
    {
        // An empty list has no last row to name: the index of row -1 would be invalid.
        if (!m_items.empty())
            emit dataChanged(index(0, 0), index(int(m_items.size()) - 1, COL_COUNT - 1));
    }

    CLCMapItems* m_list;
    // Not owned; an entry may be null.
    std::vector<CDI_Base*> m_items;
    // While null, check boxes change items without locking.
    CCriticalSection* m_pLock = nullptr;
    double m_zoom = 0;
};

// The model is made a child of the view, so Qt deletes it along with the view.
CLCMapItems::CLCMapItems(QWidget* parent) : QTableView(parent), m_model(new Model(this))
{
    setModel(m_model);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Stops text editing only; check boxes still react to clicks through setData().
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    // One fixed height for all rows spares the view from measuring their contents.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->resizeSection(COL_NAME, 140);
    horizontalHeader()->resizeSection(COL_KIND, 70);
}

CLCMapItems::~CLCMapItems() = default;

void CLCMapItems::SetItems(std::vector<CDI_Base*> items) { m_model->Reset(std::move(items)); }

void CLCMapItems::SetItemLock(CCriticalSection* lock) { m_model->m_pLock = lock; }

void CLCMapItems::SetZoom(double zoom)
{
    if (zoom == m_model->m_zoom)
        return;
    m_model->m_zoom = zoom;
    RedrawItems();
}

double CLCMapItems::GetZoom() const { return m_model->m_zoom; }

// A row without an item, or a row number out of range, counts as not outside.
bool CLCMapItems::IsRowOutsideRange(int row) const
{
    const CDI_Base* item = GetItemData(row);
    return item && !item->IsShownAt(m_model->m_zoom);
}

BOOL CLCMapItems::DeleteAllItems()
{
    m_model->Reset({});
    return TRUE;
}

BOOL CLCMapItems::DeleteItem(int row)
{
    if (row < 0 || row >= GetItemCount())
        return FALSE;
    m_model->Remove(row);
    return TRUE;
}

int CLCMapItems::GetItemCount() const { return int(m_model->m_items.size()); }

CDI_Base* CLCMapItems::GetItemData(int row) const
{
    return row >= 0 && row < GetItemCount() ? m_model->m_items[size_t(row)] : nullptr;
}

BOOL CLCMapItems::SetItemData(int row, CDI_Base* item)
{
    if (row < 0 || row >= GetItemCount())
        return FALSE;
    m_model->SetAt(row, item);
    return TRUE;
}

const std::vector<CDI_Base*>& CLCMapItems::GetItems() const { return m_model->m_items; }

std::vector<int> CLCMapItems::GetSelectedRows() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    // Ranges, not indexes: a selection of every row stays one range.
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    // Ranges come in the order they were selected and may share rows: 4-6 and 2-4 have to end up
    // as 2, 3, 4, 5, 6.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

BOOL CLCMapItems::IsRowSelected(int row) const
{
    return selectionModel() && selectionModel()->isRowSelected(row, {});
}

void CLCMapItems::SelectRow(int row, BOOL select)
{
    if (row < 0 || row >= GetItemCount())
        return;
    const QModelIndex index = m_model->index(row, 0);
    selectionModel()->select(index, (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                        QItemSelectionModel::Rows);
    if (select)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    else if (selectionModel()->currentIndex().row() == row)
        selectionModel()->clearCurrentIndex();
}

// Runs must hold existing rows in ascending order, as the end of the last one becomes the current
// row and the result. Rows 1, 2, 3 and 7 arrive as (1,3) and (7,7) and give 7. Everything goes
// into one select() call, so listeners see a single change.
int CLCMapItems::ApplyRuns(const std::vector<std::pair<int, int>>& runs)
{
    QItemSelection selection;
    for (const auto& [first, last] : runs)
        selection.select(m_model->index(first, 0), m_model->index(last, COL_COUNT - 1));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (runs.empty()) {
        selectionModel()->clearCurrentIndex();
        viewport()->update();
        return -1;
    }
    const QModelIndex last = m_model->index(runs.back().second, 0);
    selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    scrollTo(last);
    viewport()->update();
    return last.row();
}

// The model doesn't notice when an item is changed elsewhere; call this afterwards to show its new
// values.
void CLCMapItems::RedrawItems()
{
    m_model->RedrawAll();
    viewport()->update();
}

// UTF-8 literals, never to be freed. An unlisted type gives an empty text, not null.
const char* CLCMapItems::KindName(int type)
{
    switch (type) {
    case DI_ELLIPSE: return "圆";
    case DI_LINES: return "折线";
    case DI_POLYGON: return "不规则图形";
    case DI_RECT: return "矩形";
    case DI_LINENAMES: return "线路";
    case DI_TEXT: return "文本";
    case DI_PICTURE: return "图片";
    case DI_3DSOUND: return "声音";
    case DI_FLOW: return "流向";
    case DI_ARROW: return "箭头";
    case DI_MARKER: return "标注";
    case DI_MODEL: return "模型";
    default: return "";
    }
}

int CLCMapItems::PointCount(CDI_Base* item)
{
    if (!item)
        return 0;
    // Lines know their size directly; other kinds have to go through GetPoints, whose points are
    // thrown away and only the returned count kept.
    if (auto* lines = dynamic_cast<CDILines*>(item))
        return int(lines->m_vCoords.size());
    std::vector<CVec2Temp<double>> points;
    return item->GetPoints(points);
}

// The lock is held just for copying the pointers, not while the view resets. Lock and zoom go in
// before the rows, so new rows are greyed and ticked by the right ones from the start. The copy
// doesn't follow later changes of m_items.
void CMapMgr::GetDrawItems(CLCMapItems& list)
{
    std::vector<CDI_Base*> items;
    {
        CSingleLock lock(&m_lockItems, TRUE);
        items = m_items;
    }
    list.SetItemLock(&m_lockItems);
    list.SetZoom(m_vCenter.z);
    list.SetItems(std::move(items));
}

/*
 * Shows rows of columns on a tree widget whose top-level items are the rows, and sorts them
 * through a virtual comparison. Ordinary rows store their texts and icon; callback rows ask the
 * list's virtuals for them when they are read. Item data and the image index sit in column 0 under
 * roles of their own. A header click goes through OnColumnClick to SortItems, which sets
 * m_compared before each call of OnCompareItem. Row numbers are positions, so inserting, deleting
 * and sorting can change them.
 */
#include "basekit/ListCtrlEx.h"

#include "basekit/Ado.h"

#include <QHeaderView>

#include <algorithm>

namespace {
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

// Blanks around the number are ignored; an empty text, or one with a unit such as "12 km", is no
// number.
bool IsNumber(const QString& s, double& value)
{
    bool ok = false;
    value = s.trimmed().toDouble(&ok); // QString::toDouble is always C-locale
    return ok;
}
} // namespace

class CListCtrlEx::Item : public QTreeWidgetItem {
public:
    explicit Item(bool callback = false) : m_callback(callback) {}

    // For a callback row the display text and the column 0 icon come from the list; other roles,
    // such as check state and item data, are read from the stored values. Until the row is in a
    // list there is nobody to ask, and the stored values serve for everything.
    QVariant data(int column, int role) const override
    {
        auto* list = static_cast<CListCtrlEx*>(treeWidget());
        if (m_callback && list) {
            // Asks the base class directly: a call of data() would come back to this line without
            // end.
            const LPARAM lp = LPARAM(QTreeWidgetItem::data(0, kDataRole).toLongLong());
            if (role == Qt::DisplayRole)
                return QString::fromUtf8(list->OnGetItemText(lp, column).GetString());
            if (role == Qt::DecorationRole && column == 0) {
                const int image = list->OnGetItemImage(lp);
                CImageList* images = list->m_pImageList;
                if (images && image >= 0 && image < images->GetImageCount())
                    return QIcon(images->GetPixmap(image));
                return {};
            }
        }
        return QTreeWidgetItem::data(column, role);
    }

    bool m_callback;
};

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    setColumnCount(0);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    // The lambda calls the virtual, so an override in a derived list gets the click.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { OnColumnClick(column); });
}

CListCtrlEx::~CListCtrlEx() = default;

int CListCtrlEx::InsertColumn(int column, const char* heading, int width)
{
    const int count = columnCount();
    // Clamped: with 3 columns, 9 becomes 3 and -1 becomes 0, so the returned index can differ from
    // the one asked for.
    column = std::clamp(column, 0, count);
    QStringList labels;
    for (int i = 0; i < count; ++i)
        labels << headerItem()->text(i);
    labels.insert(column, QString::fromUtf8(heading ? heading : ""));
    setColumnCount(count + 1);
    setHeaderLabels(labels);
    // Existing rows keep their texts in their columns.
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem* it = topLevelItem(r);
        // Goes from the right so that each text is copied before it is overwritten: an insert at 1
        // into 3 columns copies 2 to 3, then 1 to 2, and column 1 is emptied below.
        for (int c = count; c > column; --c)
            it->setText(c, it->text(c - 1));
        it->setText(column, QString());
    }
    setColumnWidth(column, width);
    return column;
}

CListCtrlEx::Item* CListCtrlEx::RowItem(int row) const
{
    if (row < 0 || row >= topLevelItemCount())
        return nullptr;
    return static_cast<Item*>(topLevelItem(row));
}

void CListCtrlEx::ApplyImage(QTreeWidgetItem* item, int image)
{
    // The index is kept even when no list is set or it is out of range, so that SetImageList can
    // give the row its icon later.
    item->setData(0, kImageRole, image);
    if (m_pImageList && image >= 0 && image < m_pImageList->GetImageCount())
        item->setIcon(0, QIcon(m_pImageList->GetPixmap(image)));
    else
        item->setIcon(0, QIcon());
}

int CListCtrlEx::InsertItem(int row, const char* text, int image)
{
    auto* item = new Item(false);
    item->setText(0, QString::fromUtf8(text ? text : ""));
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(0));
    if (m_checkBoxes)
        item->setCheckState(0, Qt::Unchecked);
    ApplyImage(item, image);
    row = std::clamp(row, 0, topLevelItemCount());
    insertTopLevelItem(row, item);
    return row;
}

int CListCtrlEx::InsertCallbackItem(int row, LPARAM data)
{
    auto* item = new Item(true);
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    if (m_checkBoxes)
        item->setCheckState(0, Qt::Unchecked);
    row = std::clamp(row, 0, topLevelItemCount());
    insertTopLevelItem(row, item);
    return row;
}

CString CListCtrlEx::OnGetItemText(LPARAM, int)
{
    return {};
}

int CListCtrlEx::OnGetItemImage(LPARAM)
{
    return -1;
}

BOOL CListCtrlEx::SetItemText(int row, int column, const char* text)
{
    Item* it = RowItem(row);
    if (!it || column < 0 || column >= columnCount())
        return FALSE;
    it->setText(column, QString::fromUtf8(text ? text : ""));
    return TRUE;
}

CString CListCtrlEx::GetItemText(int row, int column) const
{
    Item* it = RowItem(row);
    if (!it || column < 0)
        return {};
    return CString(it->text(column).toUtf8().toStdString());
}

BOOL CListCtrlEx::SetItemImage(int row, int image)
{
    Item* it = RowItem(row);
    if (!it)
        return FALSE;
    ApplyImage(it, image);
    return TRUE;
}

BOOL CListCtrlEx::SetItemData(int row, LPARAM data)
{
    Item* it = RowItem(row);
    if (!it)
        return FALSE;
    it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    return TRUE;
}

LPARAM CListCtrlEx::GetItemData(int row) const
{
    Item* it = RowItem(row);
    // 0 is also the answer for a row that does not exist, and the data of a row inserted by
    // InsertItem until SetItemData changes it.
    return it ? LPARAM(it->data(0, kDataRole).toLongLong()) : 0;
}

// Finds the first row when several carry the same data; the search is linear.
int CListCtrlEx::FindItemData(LPARAM data) const
{
    for (int r = 0; r < topLevelItemCount(); ++r)
        if (GetItemData(r) == data)
            return r;
    return -1;
}

BOOL CListCtrlEx::DeleteItem(int row)
{
    Item* it = RowItem(row);
    if (!it)
        return FALSE;
    // Taking the item out passes its ownership to the caller, so it has to be deleted here.
    delete takeTopLevelItem(row);
    return TRUE;
}

BOOL CListCtrlEx::DeleteAllItems()
{
    clear();
    return TRUE;
}

void CListCtrlEx::EnableCheckBoxes(BOOL on)
{
    m_checkBoxes = on;
    for (int r = 0; r < topLevelItemCount(); ++r) {
        // Writing the state back is what creates the box: a row without one reads as Unchecked,
        // and the view draws a box once a value is stored.
        if (on)
            topLevelItem(r)->setCheckState(0, topLevelItem(r)->checkState(0));
        else
            topLevelItem(r)->setData(0, Qt::CheckStateRole, QVariant());
    }
}

BOOL CListCtrlEx::SetCheck(int row, BOOL check)
{
    Item* it = RowItem(row);
    if (!it || !m_checkBoxes)
        return FALSE;
    it->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
    return TRUE;
}

BOOL CListCtrlEx::GetCheck(int row) const
{
    Item* it = RowItem(row);
    return it && m_checkBoxes && it->checkState(0) == Qt::Checked;
}

std::vector<int> CListCtrlEx::GetSelectedRows() const
{
    std::vector<int> rows;
    for (int r = 0; r < topLevelItemCount(); ++r)
        if (topLevelItem(r)->isSelected())
            rows.push_back(r);
    return rows;
}

void CListCtrlEx::SelectRow(int row, BOOL select)
{
    if (Item* it = RowItem(row))
        it->setSelected(select);
}

// This is the row with the focus, which need not be selected; -1 when there is none.
int CListCtrlEx::GetSelectionMark() const
{
    QTreeWidgetItem* current = currentItem();
    return current ? indexOfTopLevelItem(current) : -1;
}

void CListCtrlEx::SetImageList(CImageList* images)
{
    m_pImageList = images;
    if (images && images->IsCreated())
        setIconSize(images->GetImageSize());
    // Runs for a null list too, which clears the stored icons but keeps the image indexes.
    for (int r = 0; r < topLevelItemCount(); ++r)
        ApplyImage(topLevelItem(r), topLevelItem(r)->data(0, kImageRole).toInt());
}

// The base ignores the item data and reads the rows from m_compared, which is set only while
// SortItems is ordering. Values decide only when both texts are numbers: 9 comes before 10, though
// as text 10 would come first.
int CListCtrlEx::OnCompareItem(LPARAM, LPARAM, int column)
{
    const QString a = m_compared[0] ? m_compared[0]->text(column) : QString();
    const QString b = m_compared[1] ? m_compared[1]->text(column) : QString();
    double x, y;
    if (IsNumber(a, x) && IsNumber(b, y))
        return x < y ? -1 : (x > y ? 1 : 0);
    return CompareGBK(a.toUtf8().constData(), b.toUtf8().constData());
}

void CListCtrlEx::OnColumnClick(int column)
{
    // A first click on column 2 sorts ascending, the next descending, the third ascending again; a
    // click on another column starts ascending.
    SortItems(column, column == m_nSortColumn ? !m_bSortDescending : FALSE);
}

void CListCtrlEx::SortItems(int column, BOOL descending)
{
    m_nSortColumn = column;
    m_bSortDescending = descending;
    // Ordered while the rows are still in the list (callback rows ask it for
    // their texts), then put back in that order.
    std::vector<QTreeWidgetItem*> rows;
    for (int r = 0; r < topLevelItemCount(); ++r)
        rows.push_back(topLevelItem(r));
    // A stable sort keeps equal rows in their present order: sorting by column 1 and then by
    // column 0 leaves rows with equal column 0 in column 1 order.
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        m_compared[0] = a;
        m_compared[1] = b;
        const int c = OnCompareItem(LPARAM(a->data(0, kDataRole).toLongLong()),
                                    LPARAM(b->data(0, kDataRole).toLongLong()), column);
        // Equal rows give false in both directions, as a strict ordering needs; negating the
        // ascending test would break that.
        return descending ? c > 0 : c < 0;
    });
    // Cleared so that no pointer is left to a row that may be deleted later.
    m_compared[0] = m_compared[1] = nullptr;
    // Taking rows out drops their selection: keep it across.
    QTreeWidgetItem* current = currentItem();
    std::vector<QTreeWidgetItem*> selected;
    for (QTreeWidgetItem* it : rows)
        if (it->isSelected())
            selected.push_back(it);
    // Taken from the end so that the remaining row numbers hold. Nothing is deleted; until the
    // rows are added again, only the vector holds them.
    for (int r = topLevelItemCount() - 1; r >= 0; --r)
        takeTopLevelItem(r);
    for (QTreeWidgetItem* it : rows)
        addTopLevelItem(it);
    // NoUpdate moves the focus without touching the selection, which is restored row by row below.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* it : selected)
        it->setSelected(true);
}

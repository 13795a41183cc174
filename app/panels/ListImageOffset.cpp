/*
 * Shows image offset records as list rows and works out their cell text, order and colours on
 * demand from the record pointer kept as item data. The row delegate asks the list for colours
 * while it prepares a cell for drawing, so moving the highlight takes no more than a repaint. A
 * column click flips that column's bit in the sort mask and then sorts; the compare callback reads
 * the bit to pick the direction.
 */
#include "app/panels/ListImageOffset.h"

#include "basekit/DialogEx.h"

#include <QStyledItemDelegate>

#include <cstring>

class CListImageOffset::RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(CListImageOffset* list) : QStyledItemDelegate(list), m_list(list) {}

protected:
    // The colours go in after the base call, which fills the option from the model and would
    // otherwise overwrite them.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        QColor text, back;
        m_list->GetRowColors(index.row(), text, back);
        option->backgroundBrush = back;
        option->palette.setColor(QPalette::Text, text);
    }

private:
    CListImageOffset* m_list;
};

CListImageOffset::CListImageOffset(QWidget* parent) : CListCtrlEx(parent)
{
    setObjectName(ControlName(IDC_LIST));
    setItemDelegate(new RowDelegate(this));
    const char* headings[COLUMNS] = {"名称", "中心", "范围", "级别", "像素偏移", "经纬度偏移"};
    const int widths[COLUMNS] = {80, 160, 60, 40, 70, 120};
    for (int c = 0; c < COLUMNS; ++c)
        InsertColumn(c, headings[c], widths[c]);
}

CListImageOffset::~CListImageOffset() = default;

void CListImageOffset::SetCurrent(IMAGE_OFFSET* offset)
{
    m_pCurrent = offset;
    viewport()->update();
}

void CListImageOffset::RemoveRecord(const IMAGE_OFFSET* offset)
{
    // The highlight goes first, so no later paint compares rows with a pointer whose record may be
    // gone.
    if (m_pCurrent == offset)
        SetCurrent(nullptr);
    // Runs from the last row up, because a deletion shifts the rows below it and an upward loop
    // would skip one.
    for (int r = GetItemCount() - 1; r >= 0; --r)
        if (GetRecord(r) == offset)
            DeleteItem(r);
}

void CListImageOffset::RemoveAll()
{
    SetCurrent(nullptr);
    DeleteAllItems();
}

void CListImageOffset::GetRowColors(int row, QColor& text, QColor& back) const
{
    // Without the null test, rows with no record would be highlighted when nothing is current.
    if (m_pCurrent && GetRecord(row) == m_pCurrent) {
        text = QColor(255, 0, 0);
        back = QColor(200, 200, 200);
    } else if (row % 2 == 0) {
        // Stripes follow the row's place, not its record, so they still alternate after a sort.
        text = QColor(128, 0, 128);
        back = QColor(255, 255, 0);
    } else {
        text = QColor(12, 26, 234);
        back = QColor(150, 255, 255);
    }
}

CString CListImageOffset::OnGetItemText(LPARAM data, int column)
{
    const IMAGE_OFFSET* o = reinterpret_cast<const IMAGE_OFFSET*>(data);
    CString text;
    if (!o)
        return "***";
    switch (column) {
    case 0:
        return o->name;
    case 1:
        text.Format("%f,%f", o->lon, o->lat);
        break;
    case 2:
        text.Format("%g", o->range);
        break;
    case 3:
        text.Format("%d", o->level);
        break;
    case 4:
        text.Format("%d,%d", o->px, o->py);
        break;
    case 5:
        text.Format("%g,%g", o->dlon, o->dlat);
        break;
    default:
        break;
    }
    return text;
}

namespace {
template <class T>
int Order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

int CListImageOffset::Compare(const IMAGE_OFFSET* a, const IMAGE_OFFSET* b, int column)
{
    // A missing record sorts before a real one: null against a record gives Order(false, true) =
    // -1, and two nulls are equal.
    if (!a || !b)
        return Order(a != nullptr, b != nullptr);
    int c = 0;
    switch (column) {
    case 0: {
        // Byte-wise, as unsigned bytes.
        const int r = std::strcmp(a->name.GetString(), b->name.GetString());
        return Order(r, 0);
    }
    case 1:
        // Latitude decides just when the longitudes tie: (116.3, 39.9) against (116.3, 40.1) gives
        // 0, then -1.
        c = Order(a->lon, b->lon);
        return c ? c : Order(a->lat, b->lat);
    case 2:
        return Order(a->range, b->range);
    case 3:
        return Order(a->level, b->level);
    case 4:
        c = Order(a->px, b->px);
        return c ? c : Order(a->py, b->py);
    case 5:
        c = Order(a->dlon, b->dlon);
        return c ? c : Order(a->dlat, b->dlat);
    default:
        return 0;
    }
}

int CListImageOffset::OnCompareItem(LPARAM data1, LPARAM data2, int column)
{
    const int c = Compare(reinterpret_cast<const IMAGE_OFFSET*>(data1), reinterpret_cast<const IMAGE_OFFSET*>(data2),
                          column);
    // A set bit reverses the order. The range test comes before the shift, since shifting a 32-bit
    // value by 32 or more is undefined.
    return column >= 0 && column < 32 && (m_dwSortMask & (1u << column)) ? -c : c;
}

void CListImageOffset::OnColumnClick(int column)
{
    if (column < 0 || column >= 32)
        return;
    m_nSortColumn = column;
    // The bit must flip before the sort, which depends on it. The mask starts at 0, so a first
    // click on column 2 makes it 4 and sorts descending; a second click returns it to 0.
    m_dwSortMask ^= 1u << column;
    SortItems(column, FALSE);
}

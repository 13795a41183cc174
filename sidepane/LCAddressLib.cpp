/*
 * Shows address records as rows whose item data is the address of the record itself, so text,
 * comparison and lookup cast that value back and need no row index. AddRecords makes the row and
 * then moves the record into m_records, which has to keep it alive as long as the row refers to
 * it. A click on a heading flips the column's direction bit, and the comparison reads that bit
 * during the sort.
 */
#include "sidepane/LCAddressLib.h"

#include <QHeaderView>

CLCAddressLib::CLCAddressLib(QWidget* parent) : CListCtrlEx(parent)
{
    setObjectName(QString::number(IDC_LIST));
    InsertColumn(0, "idx", 30);
    InsertColumn(1, "name", 100);
    InsertColumn(2, "lng", 100);
    InsertColumn(3, "lat", 100);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    setUniformRowHeights(true);
}

CLCAddressLib::~CLCAddressLib() = default;

void CLCAddressLib::AddRecords(ADDRESS_RESULTS records)
{
    for (auto& record : records) {
        InsertCallbackItem(GetItemCount(), LPARAM(record.get()));
        // Ownership moves but the record does not, so the address already stored in the row stays
        // valid.
        m_records.push_back(std::move(record));
    }
}

const ADDRESS_QUERY_RESULT* CLCAddressLib::GetRecord(int row) const
{
    return reinterpret_cast<const ADDRESS_QUERY_RESULT*>(GetItemData(row));
}

CString CLCAddressLib::OnGetItemText(LPARAM data, int column)
{
    const auto* r = reinterpret_cast<const ADDRESS_QUERY_RESULT*>(data);
    CString text;
    switch (column) {
    case 0: text.Format("%d", FindItemData(data)); break;
    case 1: text = r->name; break;
    case 2: text.Format("%f", r->position.x); break;
    case 3: text.Format("%f", r->position.y); break;
    default: break;
    }
    return text;
}

int CLCAddressLib::OnCompareItem(LPARAM data1, LPARAM data2, int column)
{
    const auto* a = reinterpret_cast<const ADDRESS_QUERY_RESULT*>(data1);
    const auto* b = reinterpret_cast<const ADDRESS_QUERY_RESULT*>(data2);
    auto order = [](double x, double y) { return x > y ? 1 : (x == y ? 0 : -1); };
    int result = 0;
    switch (column) {
    case 1: {
        // Chinese names in code page 936 order, as the system's lists sorted them.
        const int c = CompareGBK(a->name, b->name);
        result = c > 0 ? 1 : (c < 0 ? -1 : 0);
        break;
    }
    case 2: result = order(a->position.x, b->position.x); break;
    case 3: result = order(a->position.y, b->position.y); break;
    default: break;
    }
    // With m_nSortDirections at 4 (binary 100) the result for column 2 is negated and the one for
    // column 1 is not.
    return (m_nSortDirections >> column) & 1 ? -result : result;
}

void CLCAddressLib::OnColumnClick(int column)
{
    m_nSortColumn = column;
    if (column == 0)
        return;
    // Flipped before the sort: the first click on column 1 takes the value from 0 to 2.
    m_nSortDirections ^= 1 << column;
    SortItems(column, FALSE);
    viewport()->update();
}

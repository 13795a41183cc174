#pragma once
// CLCDrawItems: a list of drawing items held elsewhere, with check boxes,
// sorted by kind or by name (the first click on a column descending).

#include "basekit/ListCtrlEx.h"

class CLCDrawItems : public CListCtrlEx {
    Q_OBJECT
public:
    explicit CLCDrawItems(QWidget* parent = nullptr);

    CString OnGetItemText(LPARAM data, int column) override;
    int OnGetItemImage(LPARAM data) override;
    int OnCompareItem(LPARAM data1, LPARAM data2, int column) override;
    // By kind (column 0) or name (1), ascending; other columns are equal.
    static int Compare(LPARAM data1, LPARAM data2, LPARAM column);

    int m_nSortBits = 0;
    int m_nSortColumn = 0;

protected:
    void OnColumnClick(int column) override;
};

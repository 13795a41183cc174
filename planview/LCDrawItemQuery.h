#pragma once
// CLCDrawItemQuery: the result list of the item-library query; it owns the
// items of its rows.

#include "basekit/ListCtrlEx.h"

class CLCDrawItemQuery : public CListCtrlEx {
    Q_OBJECT
public:
    explicit CLCDrawItemQuery(QWidget* parent = nullptr);
    ~CLCDrawItemQuery() override;

    CString OnGetItemText(LPARAM data, int column) override;
    int OnGetItemImage(LPARAM data) override;
    // Deletes the item of every row and the rows.
    void OnDestroy();
};

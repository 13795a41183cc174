#pragma once
// CLCAddressLib: the list of the local address library dialog: index, full
// name, longitude and latitude of every cached place. A click on a heading
// other than "idx" sorts by that column, the next click the other way.

#include "basekit/ListCtrlEx.h"
#include "sidepane/AddressAdo.h"

class CLCAddressLib : public CListCtrlEx {
    Q_OBJECT
public:
    static constexpr UINT IDC_LIST = 1402;

    explicit CLCAddressLib(QWidget* parent = nullptr);
    ~CLCAddressLib() override;

    // Takes the records (the list owns them from then on), one row each.
    void AddRecords(ADDRESS_RESULTS records);
    const ADDRESS_QUERY_RESULT* GetRecord(int row) const;

    int OnCompareItem(LPARAM data1, LPARAM data2, int column) override;
    CString OnGetItemText(LPARAM data, int column) override;
    void OnColumnClick(int column) override;

    int m_nSortColumn = 0;
    int m_nSortDirections = 0; // bit n set: column n sorts the other way

private:
    ADDRESS_RESULTS m_records;
};

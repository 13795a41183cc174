#pragma once
// CListCtrlEx: a report list (rows of columns) with item data per row, a
// small-image list, check boxes, and sorting through the virtual
// OnCompareItem: a click on a column header sorts by that column, a second
// click the other way round.

#include "basekit/ImageList.h"
#include "win/String.h"
#include "win/Types.h"

#include <QTreeWidget>

#include <vector>

class CListCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    int InsertColumn(int column, const char* heading, int width = 100);
    int GetColumnCount() const { return columnCount(); }

    // Inserts before row (at the end when row >= count); returns its index.
    int InsertItem(int row, const char* text, int image = -1);
    // A row whose texts and image the list asks for when it shows them
    // (OnGetItemText, OnGetItemImage with the row's item data).
    int InsertCallbackItem(int row, LPARAM data);
    BOOL SetItemText(int row, int column, const char* text);
    CString GetItemText(int row, int column) const;
    BOOL SetItemImage(int row, int image);
    BOOL SetItemData(int row, LPARAM data);
    LPARAM GetItemData(int row) const;
    // Row of the item data, or -1.
    int FindItemData(LPARAM data) const;
    int GetItemCount() const { return topLevelItemCount(); }
    BOOL DeleteItem(int row);
    BOOL DeleteAllItems();

    void EnableCheckBoxes(BOOL on);
    BOOL SetCheck(int row, BOOL check);
    BOOL GetCheck(int row) const;

    std::vector<int> GetSelectedRows() const;
    void SelectRow(int row, BOOL select = TRUE);
    int GetSelectionMark() const;

    // The list shows the images but does not own them.
    void SetImageList(CImageList* images);
    CImageList* GetImageList() const { return m_pImageList; }

    // Sorts by column with OnCompareItem; ascending unless descending.
    void SortItems(int column, BOOL descending = FALSE);
    int GetSortColumn() const { return m_nSortColumn; }
    BOOL IsSortDescending() const { return m_bSortDescending; }

    // < 0, 0, > 0 as the row of data1 comes before, with or after the row of
    // data2 by column. The base compares the texts of the column in code page
    // 936 order, numbers by value.
    virtual int OnCompareItem(LPARAM data1, LPARAM data2, int column);

    // The texts and image of callback rows; the base gives empty text and no image.
    virtual CString OnGetItemText(LPARAM data, int column);
    virtual int OnGetItemImage(LPARAM data);

protected:
    virtual void OnColumnClick(int column);

private:
    class Item;
    Item* RowItem(int row) const;
    void ApplyImage(QTreeWidgetItem* item, int image);

    CImageList* m_pImageList = nullptr;
    int m_nSortColumn = -1;
    BOOL m_bSortDescending = FALSE;
    bool m_checkBoxes = false;
    QTreeWidgetItem* m_compared[2] = {nullptr, nullptr}; // the rows OnCompareItem is asked about
};

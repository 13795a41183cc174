#pragma once
// CListImageOffset: a layer's image offset records, one row a record (its
// pointer as item data; the layer's cache file owns the records), the
// current record highlighted, sorted by a click on a column with one
// direction bit a column.

#include "basekit/ListCtrlEx.h"
#include "tilestore/ImageFile.h"

#include <QColor>

class CListImageOffset : public CListCtrlEx {
    Q_OBJECT
public:
    using IMAGE_OFFSET = CImageFile::IMAGE_OFFSET;
    static constexpr UINT IDC_LIST = 1410;
    static constexpr int COLUMNS = 6;

    explicit CListImageOffset(QWidget* parent = nullptr);
    ~CListImageOffset() override;

    // The record drawn highlighted (null: none).
    void SetCurrent(IMAGE_OFFSET* offset);
    IMAGE_OFFSET* GetCurrent() const { return m_pCurrent; }
    IMAGE_OFFSET* GetRecord(int row) const { return reinterpret_cast<IMAGE_OFFSET*>(GetItemData(row)); }
    // Takes the record's row out (and the highlight off it) before the
    // record is freed.
    void RemoveRecord(const IMAGE_OFFSET* offset);
    // Drops every row and the highlight.
    void RemoveAll();

    // -1, 0 or 1 by the column's value, without the direction.
    static int Compare(const IMAGE_OFFSET* a, const IMAGE_OFFSET* b, int column);
    // The clicked column becomes the sort column and its direction bit flips.
    void OnColumnClick(int column) override;
    DWORD GetSortMask() const { return m_dwSortMask; }
    int OnCompareItem(LPARAM data1, LPARAM data2, int column) override;
    CString OnGetItemText(LPARAM data, int column) override;
    // Text and background of a row.
    void GetRowColors(int row, QColor& text, QColor& back) const;

private:
    class RowDelegate;
    IMAGE_OFFSET* m_pCurrent = nullptr;
    int m_nSortColumn = 0;
    DWORD m_dwSortMask = 0;
};

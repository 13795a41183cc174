#pragma once
// CListCoords: a coordinate list in a report list: "序号", "经度", "纬度",
// "海拔". The rows are callback rows whose item data is the index of their
// point in the caller's vector (owned by the caller, which keeps it alive
// while the list shows it). Coordinates are shown by COption::m_nCoordFormat.

#include "basekit/ListCtrlEx.h"
#include "numerix/Vec.h"

#include <vector>

class CBound;

class CListCoords : public CListCtrlEx {
    Q_OBJECT
public:
    explicit CListCoords(QWidget* parent = nullptr);
    ~CListCoords() override;

    // The columns, then a row per point when a vector is set.
    void PreSubclassWindow();
    void SetCoords(std::vector<CVec3Temp<double>>* points);
    std::vector<CVec3Temp<double>>* GetCoords() const { return m_pCoords; }

    // Removes the selected points (the others keep their order) and rebuilds
    // the rows; non-zero when something was selected.
    int DeleteSelected();
    // altitude := scale * altitude + offset for every selected point.
    void ModifySelected(float scale, float offset);
    // Selects exactly the points strictly inside the bound.
    void SelectBound(CBound& bound);
    // Saves every point through a file dialog (txt, csv, xls).
    void Export();

    int OnCompareItem(LPARAM data1, LPARAM data2, int column) override;
    CString OnGetItemText(LPARAM data, int column) override;

    // The label a double click puts on the active view (first selected row).
    void OnDblClick();

private:
    void FillItems();

    std::vector<CVec3Temp<double>>* m_pCoords = nullptr;
};

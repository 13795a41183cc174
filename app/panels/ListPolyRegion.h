#pragma once
// CListPolyRegion: the lower list of the boundary query panel, a view of the
// boundary polygons the 2D map keeps. A row names its polygon by its place
// in the map's vector, checked against the vector's size at every use; the
// map tells the panel after every change of its polygons and the list is
// filled again. The check box of a row is the polygon's drawn flag.

#include "basekit/ListCtrlEx.h"
#include "numerix/Vec.h"

#include <vector>

class CDIPolygon;
class CDlgSidepanePolyAdmin;
class CPDView;
class QMenu;

class CListPolyRegion : public CListCtrlEx {
    Q_OBJECT
public:
    static constexpr UINT IDC_LIST = 1412;
    static constexpr UINT ID_DELETE = 57632;
    static constexpr UINT ID_CLEAR = 57633;
    static constexpr UINT ID_KEEP = 57603;
    static constexpr UINT ID_CENTRE = 32744;
    static constexpr UINT ID_DOWNLOAD = 32714;
    static constexpr UINT ID_MOSAIC = 32716;
    static constexpr UINT ID_FREE_REGION = 32779;
    static constexpr UINT ID_TO_ITEM = 32780;
    static constexpr UINT ID_CORRECT = 32935;
    static constexpr const char* ITEM_PAGE = "图元库";

    // panel: whose KeepRegions takes the kept copies (may be null).
    explicit CListPolyRegion(CDlgSidepanePolyAdmin* panel, QWidget* parent = nullptr);
    ~CListPolyRegion() override;

    // One row per kept polygon of the map, in its order.
    void Refill();
    BOOL OnCommand(UINT id);
    // The row's menu; null below the last row. The caller owns it.
    QMenu* BuildContextMenu(int row);

    // The polygon of a row, or null when the map keeps no polygon there.
    CDIPolygon* RowPolygon(int row) const;
    // The polygon of the first selected row, or null.
    CDIPolygon* SelectedPolygon() const;

    int OnCompareItem(LPARAM data1, LPARAM data2, int column) override;
    CString OnGetItemText(LPARAM data, int column) override;

    // The boundary detail dialog on a row's polygon; afterwards the bound
    // follows the vertices and the map's marked point goes.
    void OnDetail(int row);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The web coordinate correction of the vertices (the dialog runs modally).
    virtual void CorrectCoords(std::vector<CVec2Temp<double>>& vertices);
    // Runs the detail dialog on the polygon.
    virtual void RunDetail(CDIPolygon* polygon);

private:
    static CPDView* Map();
    CDIPolygon* PolygonAt(LPARAM place) const;
    void OnCheckChanged(QTreeWidgetItem* item, int column);
    void OnCorrect();
    void RedrawMap(bool erase = false);

    CDlgSidepanePolyAdmin* m_pPanel;
    bool m_bFilling = false;
};

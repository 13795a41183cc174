#pragma once
// CDlgSidepaneDrawItems: the side-bar page "图元库". Its lower list mirrors
// the 2D map's drawing items (filled by the map, several rows selectable,
// the check box the drawn bit); its upper list holds the results of the item
// database queries (the list owns those items). A splitter between the two
// moves with the mouse. The item commands of the two popup menus select,
// change, delete, centre, export and sample the items.

#include "basekit/DialogEx.h"
#include "planview/LCDrawItemQuery.h"
#include "d3d/D3DXMath.h"
#include "numerix/Vec.h"
#include "win/String.h"

#include <cstdio>
#include <memory>
#include <vector>

class CDI_Base;
class CDlgDrawItemQuery;
class CDlgSection;
class CLCMapItems;
class CPDView;

// List 1404: the query results, each row an item the list owns.
class CLCQueryItems : public CLCDrawItemQuery {
    Q_OBJECT
public:
    explicit CLCQueryItems(QWidget* parent = nullptr);
    CDI_Base* ItemAt(int row) const;
    // Deletes the row and its item.
    void DeleteRow(int row);
};

class CDlgSidepaneDrawItems : public CDialogEx {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "图元库";
    static constexpr UINT TEMPLATE_ID = 208;
    static constexpr UINT IDC_QUERY_LIST = 1404;
    static constexpr UINT IDC_ITEM_LIST = 1403;
    // The splitter's hit code and cursor, and how near an edge it may go.
    static constexpr int SPLITTER_HIT = 100;
    static constexpr UINT SPLITTER_CURSOR = 115;
    static constexpr int SPLIT_MARGIN = 20;
    static constexpr int SPLIT_GAP = 2;

    static constexpr UINT ID_SELECT_ALL = 57642;
    static constexpr UINT ID_INVERT = 32964;
    static constexpr UINT ID_SAVE_ALL = 57603;
    static constexpr UINT ID_EXPORT = 32716;
    static constexpr UINT ID_CHANGE = 32750;
    static constexpr UINT ID_DELETE = 57632;
    static constexpr UINT ID_DELETE_FOREVER = 57633;
    static constexpr UINT ID_CENTRE = 32744;
    static constexpr UINT ID_SELECT = 32778;
    static constexpr UINT ID_SECTION = 32776;
    static constexpr UINT ID_OFFLINE_MAP = 32915;
    static constexpr UINT ID_ROUTE_MOSAIC = 32953;
    static constexpr UINT ID_RESET_ELEVATION = 32724;
    static constexpr UINT ID_RUN_SETTINGS = 32715;
    static constexpr UINT ID_HIGH_POINTS = 32934;
    static constexpr UINT ID_FREE_REGION = 32779;
    static constexpr UINT ID_JOIN_TEXTS = 32962;
    static constexpr UINT ID_QUERY = 32703;

    static constexpr const char* KEY_EXPORT_PATH = "DIExpPh";
    static constexpr const char* RESET_ELEVATION_ASK = "重置高程,将丢失原来的高程数据,确定继续?";
    static constexpr const char* HIGH_POINTS_WAIT = "此过程耗时较长,请耐心等待。";
    static constexpr const char* DELETE_ORIGINAL_ASK = "删除原图元?";
    static constexpr const char* HIGH_POINTS_FOLDER = "out/";
    static constexpr const char* HIGH_POINTS_FILE = "linegeodexs.txt";
    static constexpr const char* HIGH_POINTS_HEADER = ";经度        \t纬度        \t高度\n";

    explicit CDlgSidepaneDrawItems(QWidget* parent = nullptr);
    ~CDlgSidepaneDrawItems() override;

    // Rows of list 1403 whose item is in items are selected, all others lose
    // selection and focus; the last selected row is scrolled into view.
    void SelectItems(std::vector<CDI_Base*>& items);
    // List 1403 emptied and filled again from the 2D map.
    void Refill();
    // The map is about to delete the item (null: some of its items): when
    // a row holds it, the rows let go of the map's items at once (the map
    // asks for a refill afterwards).
    void DropMapRows(const CDI_Base* item = nullptr);

    // The popup menus' command ids in order, 0 for a separator.
    std::vector<UINT> ItemMenuIds() const;
    std::vector<UINT> QueryMenuIds(bool onRow) const;
    static const char* MenuText(UINT id);

    BOOL OnCommand(UINT id) override;

    // The commands.
    void OnSelectAll();
    void OnInvert();
    void OnSaveAll();
    void OnExport();
    void OnChange();
    void OnDelete();
    void OnDeleteForever();
    void OnCentre();
    void OnSelect();
    void OnSection();
    void OnOfflineMap();
    void OnRouteMosaic();
    void OnResetElevation();
    void OnRunSettings();
    void OnHighPoints();
    void OnFreeRegion();
    void OnJoinTexts();
    void OnQuery();

    // The steps of the commands that need no window.
    // The save dialog's filter for the selected items.
    static CString ExportFilter(const std::vector<CDI_Base*>& items);
    // The route of the lines among the items: their vertices, one
    // (DBL_MAX, DBL_MAX) between two lines.
    static void RoutePoints(const std::vector<CDI_Base*>& items, std::vector<CVec2Temp<double>>& out);
    // Orders the samples by the sort mode (stable, by altitude) and gives the
    // indexes of those that become markers.
    static std::vector<size_t> PickHighPoints(std::vector<D3DXVECTOR3>& samples, int mode, int count);
    // The lines of one item in the high-point file (coordinate format 0
    // degrees, 1 degrees-minutes-seconds, other: the name line only).
    static CString HighPointLines(const char* name, const std::vector<D3DXVECTOR3>& samples, int coordFormat);

    // The selected rows' items of list 1403, in list order.
    std::vector<CDI_Base*> SelectedItems() const;
    // The section window, once made.
    CDlgSection* GetSection() const { return m_pSection.get(); }
    CDlgDrawItemQuery* GetQueryDialog() const { return m_pQuery.get(); }
    // Where the splitter is (the top of list 1403 less the gap).
    int GetSplit() const { return m_nSplit; }
    // A left-button drag on the splitter to y (client pixels).
    void MoveSplitter(int y);

    CLCQueryItems* m_lstQuery;
    CLCMapItems* m_lstItems;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void OnOK() override {}
    void OnCancel() override {}

    // The item and query menus (tests run the command instead).
    virtual void ShowMenu(const std::vector<UINT>& ids, const QPoint& global);

private:
    static CPDView* Map();
    bool ItemListFocused() const;
    void OnItemDoubleClicked(int row);
    void Layout();
    void RefillAndRedraw();
    void TellWriteError(const CString& path);

    std::unique_ptr<CDlgDrawItemQuery> m_pQuery;
    std::unique_ptr<CDlgSection> m_pSection;
    int m_nSplit = 120;
    bool m_bSplitting = false;
};

#pragma once
// CLCMapItems: the list of the 2D map's drawing items that the map fills
// (CMapMgr::GetDrawItems): one row an item in the map's order with its name,
// kind and vertex count, a check box for its drawn bit, and the item as the
// row's data (owned by the map). Several rows can be selected.
//
// The rows are a model over the item pointers shown by a table view (no
// per-row layout as a tree view keeps), so filling and selecting cost no
// more than the rows themselves, however many items the map holds.

#include "win/Types.h"

#include <QTableView>

#include <utility>
#include <vector>

class CCriticalSection;
class CDI_Base;

class CLCMapItems : public QTableView {
    Q_OBJECT
public:
    enum { COL_NAME, COL_KIND, COL_POINTS, COL_COUNT };

    explicit CLCMapItems(QWidget* parent = nullptr);
    ~CLCMapItems() override;

    // The rows, replaced at once.
    void SetItems(std::vector<CDI_Base*> items);
    BOOL DeleteAllItems();
    BOOL DeleteItem(int row);
    int GetItemCount() const;
    CDI_Base* GetItemData(int row) const;
    // Null leaves the row without an item (its texts empty).
    BOOL SetItemData(int row, CDI_Base* item);
    const std::vector<CDI_Base*>& GetItems() const;

    // Rows selected, ascending.
    std::vector<int> GetSelectedRows() const;
    BOOL IsRowSelected(int row) const;
    // Selects (and focuses) or deselects one row.
    void SelectRow(int row, BOOL select = TRUE);
    // Every row selected exactly when wanted(row): one selection change for
    // the whole list. The last selected row, or -1.
    template <class Wanted>
    int SelectRowsWhere(Wanted wanted);
    // Exactly the rows of these runs ([first, last], ascending) selected.
    int SelectRuns(const std::vector<std::pair<int, int>>& runs) { return ApplyRuns(runs); }
    // Appends row to ascending runs.
    static void AddToRuns(std::vector<std::pair<int, int>>& runs, int row)
    {
        if (!runs.empty() && runs.back().second == row - 1)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    // The rows' texts and check boxes are read again.
    void RedrawItems();

    // The lock under which a check box changes an item (the map's item lock).
    void SetItemLock(CCriticalSection* lock);
    // The map's zoom: rows of items not shown at it are greyed, their zoom
    // range after their kind.
    void SetZoom(double zoom);
    double GetZoom() const;
    bool IsRowOutsideRange(int row) const;
    static constexpr const char* RANGE_TEXT = " (%1-%2级)";

    // The texts of a kind and of an item's vertex count.
    static const char* KindName(int type);
    static int PointCount(CDI_Base* item);

signals:
    // The row's check box changed the item's drawn bit (the item is marked modified).
    void drawnChanged(CDI_Base* item);

private:
    class Model;
    int ApplyRuns(const std::vector<std::pair<int, int>>& runs);
    Model* m_model;
};

template <class Wanted>
int CLCMapItems::SelectRowsWhere(Wanted wanted)
{
    std::vector<std::pair<int, int>> runs; // [first, last] of selected rows
    const int count = GetItemCount();
    for (int row = 0; row < count; ++row)
        if (wanted(row))
            AddToRuns(runs, row);
    return ApplyRuns(runs);
}

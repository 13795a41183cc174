// The page "图元库" with 100,000 items on the 2D map: refilling list 1403
// (the map's GetDrawItems) and SelectItems with one item and with all of
// them, each followed by a repaint of the list, beside the limit measured
// in the same run: a bare QTableView over a minimal model of the same rows,
// reset and select-all through one QItemSelection, with the same repaint.
// Prints the best of several rounds in milliseconds and the ratios.

#include "bench/MapBenchApp.h"

#include "app/panels/DlgSidepaneDrawItems.h"
#include "planview/DILines.h"
#include "tilestore/LCMapItems.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int ITEMS = 100000;
constexpr int ROUNDS = 7;

// The least a table view needs: a flat table of three columns with one stored pointer a row, and
// no work in data beyond wrapping the row number.
class MinimalModel : public QAbstractTableModel {
public:
    // A valid parent means a cell, and cells have no children; answering 0 there keeps the table
    // flat.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    // The swap of rows has to stay between the two calls, which tell views to drop their indexes
    // and selection. The vector comes by value, so copying the caller's 100,000 pointers is part
    // of the timed reset.
    void Reset(std::vector<void*> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    std::vector<void*> m_rows;
};

// Keeps the shortest of ROUNDS runs, the one least disturbed by other load. The step is repeated
// as it stands, so it must be able to run again on the state it left behind.
double BestMs(const std::function<void()>& step)
{
    double best = 1e300;
    for (int i = 0; i < ROUNDS; ++i) {
        QElapsedTimer clock;
        clock.start();
        step();
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    bench::PrepareProcess();
    QApplication qapp(argc, argv);
    bench::MapBenchApp app;
    CPDView* view = app.Start();
    if (!view) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    std::vector<CDI_Base*> items;
    items.reserve(ITEMS);
    for (int i = 0; i < ITEMS; ++i) {
        // Short north-south lines of two points, 0.00001 degrees apart: item 0 is at longitude 116
        // and the last one at 116.99999.
        std::vector<CVec2Temp<double>> v{{116.0 + i * 1e-5, 39.9}, {116.0 + i * 1e-5, 40.0}};
        CString name;
        name.Format("line %d", i);
        items.push_back(new CDILines(v, nullptr, name));
    }
    {
        // The view's list is shared, so it is changed only under its lock; the scope releases the
        // lock before the panel is built.
        CSingleLock lock(&view->m_lockItems, TRUE);
        view->m_items.insert(view->m_items.end(), items.begin(), items.end());
    }

    CDlgSidepaneDrawItems panel;
    panel.resize(300, 900);
    panel.show();
    QCoreApplication::processEvents();
    CLCMapItems* list = panel.m_lstItems;
    std::vector<CDI_Base*> one{items[ITEMS / 2]};
    std::vector<CDI_Base*> all = items;

    const double refill = BestMs([&] {
        panel.Refill();
        // repaint paints at once, whereas update would leave the painting to a later event outside
        // the clock.
        list->viewport()->repaint();
    });
    const double selectOne = BestMs([&] {
        panel.SelectItems(one);
        list->viewport()->repaint();
    });
    const double selectAll = BestMs([&] {
        panel.SelectItems(all);
        list->viewport()->repaint();
    });
    // Read before the reversed rounds, so it reports the outcome of selecting in list order.
    const size_t selected = list->GetSelectedRows().size();
    // The same items in another order than the list's.
    std::vector<CDI_Base*> reversed(items.rbegin(), items.rend());
    // Shows whether the cost depends on the items arriving in the order of the rows.
    const double selectReversed = BestMs([&] {
        panel.SelectItems(reversed);
        list->viewport()->repaint();
    });

    MinimalModel model;
    QTableView table;
    table.setModel(&model);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The same size as the panel.
    table.resize(300, 900);
    table.show();
    QCoreApplication::processEvents();
    // Built outside the timing; each reset copies it.
    const std::vector<void*> rows(items.begin(), items.end());
    const double limitReset = BestMs([&] {
        model.Reset(rows);
        table.viewport()->repaint();
    });
    const double limitSelect = BestMs([&] {
        // A single range over all rows and the three columns, so the selection model handles one
        // entry instead of 100,000.
        QItemSelection all(model.index(0, 0), model.index(ITEMS - 1, 2));
        table.selectionModel()->select(all, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table.viewport()->repaint();
    });

    std::printf("drawitems-bench: %d items, best of %d rounds\n", ITEMS, ROUNDS);
    std::printf("  refill list 1403           %8.2f ms   limit (model reset)      %8.2f ms   ratio %.2f\n", refill,
                limitReset, refill / limitReset);
    // One item is also set against the time for selecting everything, as there is no separate
    // limit for a single row.
    std::printf("  SelectItems, one item      %8.2f ms   limit (select all)       %8.2f ms   ratio %.2f\n",
                selectOne, limitSelect, selectOne / limitSelect);
    std::printf("  SelectItems, all items     %8.2f ms   limit (select all)       %8.2f ms   ratio %.2f\n",
                selectAll, limitSelect, selectAll / limitSelect);
    std::printf("  SelectItems, all reversed  %8.2f ms   limit (select all)       %8.2f ms   ratio %.2f\n",
                selectReversed, limitSelect, selectReversed / limitSelect);
    std::printf("  rows selected after all: %zu\n", selected);
    std::printf("  goal: every ratio at most 2.00\n");
    return 0;
}

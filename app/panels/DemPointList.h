#pragma once
// CDemPointList: points with their heights from the web elevation store,
// one row a point ("序号", "经度", "纬度", "高度"), the row's image its state.
// Its worker "GGDemDown" fetches the heights of the listed points; each
// result reaches the list through its event queue.

#include "basekit/ListCtrlEx.h"
#include "basekit/ThreadEx.h"
#include "numerix/Vec.h"

#include <functional>
#include <memory>
#include <vector>

class QMenu;

struct DEM_POINT {
    double lon = 0;
    double lat = 0;
    float height = 0;
    // 0 imported, 1 value obtained (5), 2 no value, 3 failed (4), 4 stored value (6).
    int state = 0;
};

class CDemPointList : public CListCtrlEx, public CThreadEx {
    Q_OBJECT
public:
    static constexpr UINT ID_DELETE = 57632;
    static constexpr UINT ID_CLEAR = 57633;
    static constexpr UINT ID_IMPORT = 32737;
    static constexpr UINT ID_EXPORT = 32716;

    explicit CDemPointList(QWidget* parent = nullptr);
    ~CDemPointList() override;

    // The row state of a status of the web elevation store.
    static int StateOfStatus(int status);

    void AddPoint(double lon, double lat, float height, int state);
    DEM_POINT* GetPoint(int row) const;
    int GetPointCount() const { return int(m_points.size()); }

    // The menu as it would pop up (the caller owns it); null while the worker runs.
    QMenu* BuildMenu();
    void OnCommand(UINT id);
    void OnDelete();
    void OnClear();
    void OnImport();
    void OnExport();
    void OnDblClick();

    // Starts "GGDemDown" over the rows; again: fetch rows in state 1 too.
    // done runs on the list's thread when the loop ends without a quit request.
    BOOL StartFetch(int again, std::function<void()> done);
    // Called with the imported-points switch whenever it may have changed.
    std::function<void(int imported)> m_onImported;

    int m_bImported = 0;

    CString OnGetItemText(LPARAM data, int column) override;
    int OnGetItemImage(LPARAM data) override;
    int OnCompareItem(LPARAM data1, LPARAM data2, int column) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SetImported(int imported);
    // A result of the worker, on the list's thread.
    void TakeResult(DEM_POINT* point, float height, int state);

    std::vector<std::unique_ptr<DEM_POINT>> m_points;
};

#pragma once
// CDlgBusStationSearch: "站名搜索", the stations of the bus-line page's
// current city found by a part of their name, within a radius of a point
// ("(lon,lat:km)"), or inside a rectangle ("(lon,lat)-(lon,lat)", upper left
// first) that the user may drag on the 2D map. A double click on a row shows
// its line and locates its station.

#include "basekit/DialogEx.h"
#include "win/String.h"

#include <QPoint>

#include <memory>

class CDlgSidepaneBusline;
class QLineEdit;
class QRubberBand;
class QTreeWidget;

class CDlgBusStationSearch : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT TEMPLATE_ID = 203;
    static constexpr UINT IDC_TEXT = 1354;
    static constexpr UINT IDC_RESULTS = 1400;
    static constexpr UINT IDC_REGION = 1003;
    static constexpr int MIN_BOX_PIXELS = 10; // a dragged box must be larger each way
    static constexpr const char* PROFILE_SECTION = "recent";
    static constexpr const char* PROFILE_KEY = "bus_station_name";

    explicit CDlgBusStationSearch(CDlgSidepaneBusline* panel);
    ~CDlgBusStationSearch() override;

    // The search text as a kind: 2 rectangle, 1 circle, 0 a part of a name.
    enum KIND { BY_NAME = 0, BY_CIRCLE = 1, BY_BOX = 2 };
    static KIND Classify(const char* text, float values[4]);
    static int PackItem(int line, int station) { return (station << 16) | (line & 0xFFFF); }

    void Search(const char* text);
    // The rows: line key and station name, with their item data.
    int GetResultCount() const;
    CString GetResultText(int row, int column) const;
    int GetResultData(int row) const;
    void ClearResults();
    void OnResultDoubleClicked();
    // "区域搜索": hide, raise the main window and wait for a press.
    void OnRegionSearch();
    BOOL IsWaitingForPress() const { return m_bWaiting; }

    CString m_strText;
    QLineEdit* m_edtText = nullptr;
    QTreeWidget* m_lstResults = nullptr;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // a, b, c, d: the box's corners (lon, lat, lon, lat) or the circle's
    // centre and radius.
    void RunSearch(KIND kind, double a, double b, double c, double d);
    void SearchBox(double left, double top, double right, double bottom);
    void AddRow(int line, int station);
    void EndWaiting();

    CDlgSidepaneBusline* m_pPanel;
    bool m_bWaiting = false;
    bool m_bDragging = false;
    QPoint m_ptStart;
    QWidget* m_pMapWnd = nullptr;
    std::unique_ptr<QRubberBand> m_pBand;
};

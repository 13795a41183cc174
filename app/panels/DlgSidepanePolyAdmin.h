#pragma once
// CDlgSidepanePolyAdmin: the side-bar page "边界查询". The user types the
// name of an administrative area and gets its boundary polygons, from the
// script page (answered on this machine from the boundary library when no
// web service is set up) or from an ArcGIS REST map service at one of three
// levels. The polygons go to the 2D map, which keeps them; the region list
// below shows them, and the polygon tree above stores chosen ones under
// names. A splitter between the tree and the list moves them.
//
// The ArcGIS request runs on a worker; the wait cursor stays until its
// answer is on the map, and an answer to an older query is dropped.

#include "basekit/DialogEx.h"
#include "planview/DIPolygon.h"
#include "win/String.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CBoundaryOfflineQuery;
class CScriptWindow;
class CListPolyRegion;
class CPDView;
class CTreePlyAdmin;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CDlgSidepanePolyAdmin : public CDialogEx {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "边界查询";
    static constexpr UINT TEMPLATE_ID = 244;
    static constexpr UINT HELP_ID = 10030;
    static constexpr UINT IDC_NAME = 1339;
    static constexpr UINT IDC_QUERY = 1035;
    static constexpr UINT IDC_CENTRE = 1128;
    static constexpr UINT IDC_CLEAR = 1105;
    static constexpr UINT IDC_SOURCE = 1216;
    static constexpr int POLL_MS = 100;
    static constexpr const char* HINT = "输入边界名,查询获取...";
    static constexpr COLORREF HINT_COLOR = RGB(200, 150, 60);
    static constexpr const char* KEEP_QUESTION = "是：新增子项\n否：替换原区域\n请选择";
    // theRegFile keys: the centre flag, the clear flag, the source.
    static constexpr const char* CENTRE_KEY = "PamRly";
    static constexpr const char* CLEAR_KEY = "PamClr";
    static constexpr const char* SOURCE_KEY = "PamSrc";
    // The key of services.ini with the ArcGIS REST map service's address.
    static constexpr const char* ARCGIS_SERVICE_KEY = "BoundaryMapService";
    static constexpr const char* NO_ARCGIS_SERVICE =
        "未设置边界地图服务. 请在程序目录的 services.ini 中填写 BoundaryMapService (ArcGIS REST 地图服务的地址).";
    static constexpr const char* ARCGIS_THREAD = "BoundaryQuery";
    // The splitter: the list keeps at least this much below it; the gap
    // between the tree and the list.
    static constexpr int SPLIT_BOTTOM_MARGIN = 20;
    static constexpr int SPLIT_GAP = 2;

    // cacheFolder: where the polygon tree's files are (null: the options'
    // cache folder); programFolder: where the boundary library is (null:
    // the options' program folder).
    explicit CDlgSidepanePolyAdmin(QWidget* parent = nullptr, const char* cacheFolder = nullptr,
                                   const char* programFolder = nullptr);
    ~CDlgSidepanePolyAdmin() override;

    // Algorithms of the page.
    void OnQuery();
    void OnPoll();
    void OnCentreClicked();
    void OnClearClicked();
    void OnSourceChanged();
    // The region list's "收藏": a new group or the selected group's polygons.
    void KeepRegions(std::vector<CDIPolygon>& polygons);
    void UpdateData(BOOL save);

    // While a dialog edits one of the map's polygons, polygons that arrive
    // wait (they would move the map's polygons under the dialog).
    void BeginPolygonEdit() { ++m_nEditing; }
    void EndPolygonEdit();

    bool IsPolling() const { return m_nTimer != 0; }
    bool IsWaiting() const { return m_bWaitCursor; }
    // Where the tree ends and the list begins.
    void PlaceSplitter(int y);

    CString m_strName;
    int m_bCentre = 1;
    int m_bClear = 1;
    int m_nSource = 0;

    QLineEdit* m_edtName = nullptr;
    QPushButton* m_btnQuery = nullptr;
    QCheckBox* m_chkCentre = nullptr;
    QCheckBox* m_chkClear = nullptr;
    QComboBox* m_cmbSource = nullptr;
    CListPolyRegion* m_lstRegion = nullptr;
    CTreePlyAdmin* m_treePoly = nullptr;
    int m_nTreeTop = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { OnQuery(); }
    void OnCancel() override {}
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The script source's start and poll (tests put a fake in their place).
    virtual int QueryPolygon(const char* name);
    virtual int QueryPolygonResult(CString& result);
    virtual void CreateScriptWindow();

    static CPDView* Map();
    // Non-empty polygons go to the map with the clear and centre flags.
    void HandToMap(std::vector<CDIPolygon>& polygons);
    // The ArcGIS query of the current source on a worker.
    void StartArcgisQuery();
    void OnArcgisAnswer(int serial, const std::string& reply, const CString& name);
    void SetWaitCursor(bool on);
    bool IsOverSplitter(const QPoint& point) const;

    std::unique_ptr<CScriptWindow> m_pHtml;
    std::unique_ptr<CBoundaryOfflineQuery> m_pOffline;
    bool m_bOfflineQuery = false;
    int m_nTimer = 0;
    bool m_bWaitCursor = false;
    bool m_bSplitting = false;
    int m_nEditing = 0;
    // The newest query; an answer of another is dropped.
    std::atomic<int> m_nSerial{0};
    std::atomic<bool> m_bQuit{false};
    struct ARCGIS_WORKER {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::vector<std::unique_ptr<ARCGIS_WORKER>> m_workers;
    // An answer that arrived while a polygon was edited.
    struct HELD_ANSWER {
        int serial;
        std::string reply;
        CString name;
    };
    std::vector<HELD_ANSWER> m_held;
};

#pragma once
// CDlgSidepaneBusline: the side-bar page "公交查询". It asks the hidden script
// window for the bus lines of a city, keeps every city and line it received
// in the cache folder, shows one line at a time on the 2D map with its
// stations listed, shifts the shown line by an offset, walks through the
// lines shown before and turns the shown line into a drawing item.

#include "app/panels/BusCities.h"

#include "basekit/DialogEx.h"
#include "planview/OptionBusline.h"
#include "win/String.h"

#include <memory>
#include <vector>

class CDlgBusStationSearch;
class CScriptWindow;
class CPDView;
class CStcHyperlink;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

class CDlgSidepaneBusline : public CDialogEx {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "公交查询";
    static constexpr UINT TEMPLATE_ID = 202;
    static constexpr UINT HELP_ID = 10032;
    static constexpr UINT IDC_CITY = 1203;
    static constexpr UINT IDC_LINE = 1202;
    static constexpr UINT IDC_STATIONS_LINK = 1506;
    static constexpr UINT IDC_OFFSET_LON = 1340;
    static constexpr UINT IDC_OFFSET_LAT = 1341;
    static constexpr UINT IDC_ALL = 1002;
    static constexpr UINT IDC_ENUM_ALL = 1116;
    static constexpr UINT IDC_DELETE = 1015;
    static constexpr UINT IDC_AUTO_CENTRE = 1125;
    static constexpr UINT IDC_HIDE = 1010;
    static constexpr UINT IDC_CONVERT = 1018;
    static constexpr UINT IDC_STYLE = 1016;
    static constexpr UINT IDC_PREVIOUS = 1017;
    static constexpr UINT IDC_NEXT = 1019;
    static constexpr UINT IDC_STATIONS = 1413;
    static constexpr UINT ID_SEARCH_NAME = 32894;
    static constexpr UINT ID_SEARCH_NEAR = 32895;
    static constexpr int POLL_TIMER = 12;
    static constexpr int POLL_MS = 100;
    static constexpr int SPIN_RANGE = 25600;
    static constexpr double NEAR_RADIUS_KM = 0.2;
    static constexpr const char* PROFILE_SECTION = "busline";
    static constexpr const char* NO_SERVICE =
        "未设置公交线路查询服务. 请在程序目录的 services.ini 中填写 ScriptPageService (公交线路查询服务的地址).";

    // cacheFolder: where the files are (null: the options' cache folder).
    explicit CDlgSidepaneBusline(QWidget* parent = nullptr, const char* cacheFolder = nullptr);
    ~CDlgSidepaneBusline() override;

    // Algorithms of the page.
    void OnQuery();
    void OnPoll();
    void SelectCity();
    void OnSelectLine();
    void ShowCurrentLine();
    void SetPolling(BOOL off);
    void OnEnumerate();
    void OnPrevious();
    void OnNext();
    void OnSpin(int which, int position);
    void OnOffsetEdited();
    void OnAll();
    void OnDelete();
    void OnHide();
    void OnConvert();
    void OnStyle();
    void OnAutoCentre();
    void OnStationDoubleClicked();
    void OnStationMenu(UINT id);
    // The station search, made on first use, shown.
    CDlgBusStationSearch* ShowStationSearch();
    // Shows the line of the current city's i-th key and locates its station.
    void ShowStationOf(int line, int station);
    // Reads a reply text as the poll does with a result.
    void ParseReply(const CString& text);

    BOOL OnCommand(UINT id) override;

    // The line the 2D map shows when it is one of this page's.
    BUSLINE* ShownLine() const;
    // The current city record, or null.
    BUSCITY* CurrentCity();
    void UpdateData(BOOL save);
    void UpdateHistoryButtons();

    COptionBusline m_option;
    CString m_strLine = "113";
    CString m_strCity = "北京";
    int m_bAutoCentre = 0;
    std::unique_ptr<CDlgBusStationSearch> m_pStationSearch;
    CBusCities m_cities;
    int m_nEnumerate = -1;
    int m_nClickedRow = -1;
    std::vector<CString> m_history;
    int m_nHistory = -1;
    QComboBox* m_pLastFocus = nullptr;

    CStcHyperlink* m_pStationsLink = nullptr;
    QComboBox* m_cmbLine = nullptr;
    QComboBox* m_cmbCity = nullptr;
    QTreeWidget* m_lstStations = nullptr;
    QLineEdit* m_edtLon = nullptr;
    QLineEdit* m_edtLat = nullptr;
    QSpinBox* m_spinLon = nullptr;
    QSpinBox* m_spinLat = nullptr;
    QPushButton* m_btnAll = nullptr;
    QCheckBox* m_chkEnum = nullptr;
    QCheckBox* m_chkAutoCentre = nullptr;
    QPushButton* m_btnConvert = nullptr;
    QPushButton* m_btnPrevious = nullptr;
    QPushButton* m_btnNext = nullptr;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { OnQuery(); }
    void OnCancel() override {}
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The script window's two calls (tests put a fake in their place).
    virtual int QueryBusline(const char* city, const char* line);
    virtual int QueryBuslineResult(CString& result);
    // Makes the script window of the bus-line page.
    virtual void CreateScriptWindow();
    // Shows the display-settings dialog modally.
    virtual void RunStyleDialog();

    static CPDView* Map();
    void HideShownLine();
    void FillStations(BUSLINE* line);
    void ReportWriteError(const CString& path, const CString& reason);

    std::unique_ptr<CScriptWindow> m_pHtml;
    int m_nTimer = 0;
    bool m_bInit = false;
};

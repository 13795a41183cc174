#pragma once
// CCmbAddress: the address search box of the address tool bar. The user types
// a coordinate ("lng,lat" or "lng,lat,level") or a place name; a coordinate
// moves the active view at once, a name is looked up in the chosen source
// (an address layer's web service and its cache, the place-name page, or the
// search suggestions) and the matches fill the drop-down list. The box is
// itself the address cache of its source.
//
// Web queries run on a worker; the reply is parsed, stored and shown on the
// user-interface thread, and a newer search drops the reply of an older one.

#include "numerix/Vec.h"
#include "sidepane/AddressAdo.h"
#include "win/String.h"
#include "win/Types.h"

#include <QComboBox>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CImageList;
class QMenu;
class QToolButton;

class CCmbAddress : public QComboBox, public CAddressAdo {
    Q_OBJECT
public:
    static constexpr UINT IDC_ADDRESS = 32703;
    static constexpr UINT ID_ADDRESS_VIEW = 32917;
    static constexpr UINT ID_ADDRESS_UPDATE = 32918;
    static constexpr UINT ID_GOOGLE_SUGGEST = 32922;
    static constexpr UINT ID_ADDR_NAME = 32952;
    static constexpr UINT ID_ADDRESS_SELECT_FIRST = 40000;
    static constexpr UINT ID_ADDRESS_SELECT_LAST = 40003;
    // The sources that are no address layer.
    static constexpr int SOURCE_SUGGEST = 32922;
    static constexpr int SOURCE_ADDR_NAME = 32952;
    // The address layer that answers when a web source has no host.
    static constexpr int SOURCE_OFFLINE = 110;
    static constexpr const char* CUE_TEXT = "地名查询,坐标定位更迅速...";
    static constexpr COLORREF CUE_COLOUR = RGB(180, 180, 180);
    static constexpr int EDIT_DELAY_MS = 500;
    // The keys of services.ini.
    static constexpr const char* KEY_GOOGLE_HOST = "AddressGoogleHost";
    static constexpr const char* KEY_BAIDU_HOST = "AddressBaiduHost";
    static constexpr const char* KEY_BAIDU_KEY = "AddressBaiduKey";
    static constexpr const char* KEY_AMAP_HOST = "AddressAmapHost";
    static constexpr const char* KEY_AMAP_UNIQID = "AddressAmapUniqid";
    static constexpr const char* KEY_AMAP_KEY = "AddressAmapKey";
    static constexpr const char* KEY_SUGGEST_HOST = "AddressSuggestHost";

    explicit CCmbAddress(QWidget* parent = nullptr);
    ~CCmbAddress() override;

    // The images, the cue, the stored flags and the cache of the stored
    // source (the window's creation).
    int OnCreate();
    // Runs the search for the box's text; bWeb sends the name searches of the
    // web sources to the web at once (Enter).
    void OnGetAddress(int bWeb);
    // The source commands; FALSE for any other id.
    BOOL OnCommand(UINT id);
    // The small drop-down button that offers the source commands; the caller
    // places it beside the box (it is the box's child otherwise).
    QToolButton* CreateSourceButton(QWidget* parent);
    // The source menu as it shows now; the caller owns it.
    QMenu* BuildSourceMenu(QWidget* parent);
    void FillSourceMenu(QMenu* menu);

    // Edit and timer steps (the text changed by the user; the timer fired).
    void OnEditchange();
    void OnTimer();
    // The user chose the item at index.
    void OnSelchange(int index);

    int GetSource() const { return m_nProvider; }
    int GetAlwaysQuery() const { return m_bAlwaysQuery; }
    const ADDRESS_QUERY_RESULT* GetResult(int index) const;
    int GetResultCount() const { return int(m_results.size()); }
    // The image of the item at index.
    int GetItemImage(int index) const;
    // True while a web query runs.
    bool IsQuerying() const { return m_nRunning > 0; }
    QTimer& GetEditTimer() { return m_timer; }

    // A coordinate text ("lng,lat" or "lng,lat,level", blanks anywhere);
    // false when the text is no coordinate.
    static bool ParseCoordinate(const char* text, CVec3Temp<double>& out);
    // The path and query of a web search (after the service's host); empty
    // for a source without a web query.
    struct WEB_QUERY {
        CString host;
        CString path;
        std::vector<CString> headers; // name, value, ...
    };
    static WEB_QUERY MakeAddressQuery(int source, const char* text, CVec2Temp<double> lt, CVec2Temp<double> rb);
    static WEB_QUERY MakeSuggestQuery(const char* text, CVec2Temp<double> centre, int zoom);
    // AMap's search range in its units for a view from west to east,
    // clamped to the int range.
    static int AmapRange(double west, double east);

    // The millisecond tick counter the debounce compares (32 bits, wraps);
    // tests put in their own.
    using TICK_CLOCK = std::function<DWORD()>;
    void SetClock(TICK_CLOCK clock) { m_clock = std::move(clock); }

signals:
    // A web reply was handled (shown or dropped).
    void queryFinished();

private:
    void QueryAddrNames(const char* text, ADDRESS_RESULTS& results);
    // Finds the text in the cache, then (web sources without a host) in the
    // offline names.
    void FindLocal(const char* text, ADDRESS_RESULTS& results, bool offline);
    void SetResult(ADDRESS_RESULTS results);
    void StartQuery(int source, const CString& text, WEB_QUERY query);
    void OnQueryReply(unsigned serial, int source, const CString& text, std::shared_ptr<std::vector<char>> reply,
                      int length);
    void OnAddressSelect(UINT id);
    void SetSource(int source);
    void Locate(const CVec3Temp<double>& position);
    void JoinFinishedWorkers();

    DWORD m_dwEditTick = 0;
    std::unique_ptr<CImageList> m_images;
    int m_bAlwaysQuery = 0;
    QTimer m_timer;
    TICK_CLOCK m_clock;
    std::vector<std::unique_ptr<ADDRESS_QUERY_RESULT>> m_results;
    std::unique_ptr<CAddressAdo> m_offline; // the offline names, opened on first use
    unsigned m_nSerial = 0; // of the newest search
    int m_nRunning = 0;     // web queries under way
    struct WORKER;
    std::vector<std::unique_ptr<WORKER>> m_workers;
};

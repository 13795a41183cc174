#pragma once
// CLCFlight (theFlight): the live aircraft around the active view. The
// worker "FlightThread" asks the flight feed (services.ini "FlightFeedHost")
// for every 256-pixel tile the view covers, merges the replies into one
// record a flight, and the list shows one row a flight id. The map views
// take the flights inside their box with GetFlights.
//
// The records are guarded by the list's lock; the worker changes only them
// and hands new rows to the user-interface thread with a queued call. It
// reads the view's place from a copy the user-interface thread keeps.
// theFlight is read under FlightListLock(), which the list also takes while
// it comes and goes, so a reader never holds a list that is being deleted.

#include "basekit/Event.h"
#include "basekit/ListCtrlEx.h"
#include "basekit/ThreadEx.h"
#include "numerix/Vec.h"
#include "win/CriticalSection.h"
#include "win/Rect.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QMenu;

// One aircraft.
struct FLIGHT_ITEM {
    float longitude = 0;
    float latitude = 0;
    float direction = 0; // the feed's heading value (the heading plus 180)
    CString type;
    CString id;
    CString origin;
    CString destination;
    float altitude = 0;
    float speed = 0;
};

// The flights of one feed reply of size bytes, in order; features without
// an id are skipped. Reads nothing at or past text + size.
void ParseAirportReply(const char* text, size_t size, const std::function<void(const FLIGHT_ITEM&)>& flight);

// The tiles [x0, x1) x [y0, y1) of level z that a view of w x h pixels
// centred on the global pixel (px, py) covers; never negative, never past
// the level's 2^z tiles.
void GetFlightTiles(double px, double py, int w, int h, int z, int& x0, int& x1, int& y0, int& y1);

class CLCFlight : public CListCtrlEx, public CThreadEx {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "航班";
    // The feed server's address (services.ini).
    static constexpr const char* FEED_KEY = "FlightFeedHost";
    static constexpr int REPLY_CAPACITY = 1048576;
    static constexpr UINT ID_PAUSE = 32773;
    static constexpr UINT ID_REFRESH = 32765;
    static constexpr UINT ID_LOCATE = 32744;
    static constexpr UINT ID_CLEAR_ALL = 57633;

    // An aircraft for the map views: longitude, latitude and the feed's
    // heading value; SetFlights takes such records in place of the feed's.
    struct FLIGHT {
        CVec3Temp<double> data{0, 0, 0};
    };

    explicit CLCFlight(QWidget* parent = nullptr);
    ~CLCFlight() override;

    // The column and the worker.
    int OnCreate();
    // Ends the worker, then frees the records; the destructor runs it once.
    void OnDestroy();

    int Ready() const { return m_bReady; }
    // Appends, under the list's lock, (longitude, latitude, heading value
    // - 180) of every flight inside the box (edges included); a box of 360
    // degrees of longitude (180 of latitude) or more takes every flight in
    // that direction. Clears the ready value.
    virtual void GetFlights(std::vector<CVec3Temp<double>>& out, CVec2Temp<double>& lt, CVec2Temp<double>& br);
    // Merges one feed reply (size bytes) into the records; the number of
    // flights it named. New ids get a row through a queued call.
    int ParseAirportData(const char* text, size_t size);
    // Replaces the records with anonymous flights; sets the ready value.
    void SetFlights(std::vector<FLIGHT> flights);

    // The active view's centre and window size, copied for the worker.
    void UpdateViewPlace();
    // One fetch of every tile of the copied place (the worker's step).
    void OnGetFlightData(char* buffer);

    BOOL OnCommand(UINT id);
    QMenu* BuildContextMenu();
    void OnPause() { m_bAutoUpdate = !m_bAutoUpdate; }
    void OnRefresh();
    void OnLocate();
    void OnClearAll();

    int GetFlightCount() const;
    int IsAutoUpdate() const { return m_bAutoUpdate; }

    // Non-zero: the records changed since the map last took them.
    std::atomic<int> m_bReady{0};
    // The worker's wait between automatic fetches, in milliseconds.
    std::atomic<int> m_nWaitMs{3000};

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    UINT OnFlightThread();
    void AddRows(const std::vector<CString>& ids);

    mutable CCriticalSection m_lock;
    std::map<CString, std::unique_ptr<FLIGHT_ITEM>> m_flights;
    CVec3Temp<double> m_vViewCentre{0, 0, 0}; // the copy the worker reads
    CSize m_szView;
    bool m_bViewKnown = false;
    std::atomic<int> m_bAutoUpdate{0};
    CEvent m_evRefresh{FALSE, FALSE};
    bool m_bDestroyed = false;
};

// The lock under which theFlight is read, set and cleared.
CCriticalSection& FlightListLock();
// The flight list while one exists, else null.
extern CLCFlight* theFlight;

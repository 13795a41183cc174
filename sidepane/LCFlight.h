#pragma once
// CLCFlight (theFlight): the list of live aircraft around the active view.
// The map views take the flights inside their box from it; the list fills
// its records from the flight feed and then sets its ready value.
//
// theFlight is read under FlightListLock(), which the list also takes while
// it comes and goes, so a reader never holds a list that is being deleted.

#include "basekit/ListCtrlEx.h"
#include "numerix/Vec.h"
#include "win/CriticalSection.h"

#include <atomic>
#include <vector>

class CLCFlight : public CListCtrlEx {
    Q_OBJECT
public:
    // One aircraft: longitude, latitude and the feed's third number (its
    // heading plus 180).
    struct FLIGHT {
        CVec3Temp<double> data{0, 0, 0};
    };

    explicit CLCFlight(QWidget* parent = nullptr);
    ~CLCFlight() override;

    // Appends, under the list's own lock, (longitude, latitude, heading) of
    // every flight inside the box; a box spanning 360 degrees of longitude
    // (180 of latitude) takes every flight in that direction.
    virtual void GetFlights(std::vector<CVec3Temp<double>>& out, CVec2Temp<double>& lt, CVec2Temp<double>& br);
    // Replaces the records (the feed's reader); sets the ready value.
    void SetFlights(std::vector<FLIGHT> flights);

    // Non-zero: the records changed since the map last took them.
    std::atomic<int> m_bReady{0};

protected:
    CCriticalSection m_lock;
    std::vector<FLIGHT> m_flights;
};

// The lock under which theFlight is read, set and cleared.
CCriticalSection& FlightListLock();
// The flight list while one exists, else null.
extern CLCFlight* theFlight;

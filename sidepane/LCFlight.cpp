#include "sidepane/LCFlight.h"

CLCFlight* theFlight = nullptr;

CCriticalSection& FlightListLock()
{
    static CCriticalSection lock;
    return lock;
}

CLCFlight::CLCFlight(QWidget* parent) : CListCtrlEx(parent)
{
    CSingleLock lock(&FlightListLock(), TRUE);
    theFlight = this;
}

CLCFlight::~CLCFlight()
{
    CSingleLock lock(&FlightListLock(), TRUE);
    if (theFlight == this)
        theFlight = nullptr;
}

void CLCFlight::GetFlights(std::vector<CVec3Temp<double>>& out, CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    const bool allLng = br.x - lt.x >= 360, allLat = lt.y - br.y >= 180;
    CSingleLock lock(&m_lock, TRUE);
    for (const FLIGHT& f : m_flights) {
        const bool inLng = allLng || (f.data.x > lt.x && f.data.x < br.x);
        const bool inLat = allLat || (f.data.y < lt.y && f.data.y > br.y);
        if (inLng && inLat)
            out.emplace_back(f.data.x, f.data.y, f.data.z - 180);
    }
}

void CLCFlight::SetFlights(std::vector<FLIGHT> flights)
{
    {
        CSingleLock lock(&m_lock, TRUE);
        m_flights = std::move(flights);
    }
    m_bReady = 1;
}

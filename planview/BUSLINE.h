#pragma once
// STATION and BUSLINE: a bus line as the bus-line panel finds it: its name,
// its stations, the points of its route and an offset that shifts the whole
// line (to match imagery that is shifted). The 2D map draws the current line
// with BUSLINE::Draw in the style of the panel's COptionBusline.
//
// Record: name (CString), offset longitude and latitude (float64), int32
// station count, the stations (name CString, position), int32 route point
// count, the route points. Counts are bounded by the bytes left before
// anything is allocated.

#include "numerix/Vec.h"
#include "win/Archive.h"
#include "win/Collections.h"
#include "win/String.h"

namespace Gdiplus {
class Graphics;
}
class COptionBusline;

struct STATION {
    CString m_strName;
    CVec2Temp<double> m_vPos{0, 0};

    // The fewest bytes a stored station takes: an empty name and a position.
    static constexpr ULONGLONG kMinRecordBytes = 1 + 16;
    void Serialize(CArchive& ar);
};

class BUSLINE {
public:
    static constexpr float kStationDiameter = 12; // pixels, whatever the options' station size

    BUSLINE() = default;
    BUSLINE(const BUSLINE& other) { *this = other; }
    // Name, offset, stations and route; the options pointer stays.
    BUSLINE& operator=(const BUSLINE& other);
    ~BUSLINE() = default;

    void Reset();
    void Serialize(CArchive& ar);
    // Through the 2D map's positions; nothing without the map or options.
    void Draw(Gdiplus::Graphics* g);
    // Kilometres along the stations from first to last (the distance between
    // each station and the next); 0 for a range outside the stations.
    double GetStationLongness(int first, int last);

    CString m_strName;
    CArray<STATION, const STATION&> m_stations;
    CArray<CVec2Temp<double>, const CVec2Temp<double>&> m_route;
    CVec2Temp<double> m_vOffset{0, 0};
    COptionBusline* m_pOption = nullptr; // set by the owner; not owned
};

// Reads an int32 count whose elements take at least minBytes each; throws
// CArchiveException(endOfFile) when the archive cannot hold that many.
int ReadBoundedCount(CArchive& ar, ULONGLONG minBytes);

#pragma once
// The browse history of the application: the last positions (longitude,
// latitude, zoom) the map was moved to, with the current one marked, for the
// back and forward commands.

#include "numerix/Vec.h"

#include <deque>

class CBrowseHistory {
public:
    static constexpr int MAX_POSITIONS = 11;

    // Records a position. The newest entry equal to it only moves the index
    // there; otherwise it is appended (after dropping the oldest of a full
    // history) and becomes the current one. Entries after the index are kept.
    void Add(double lon, double lat, double zoom);
    BOOL CanBack() const { return m_nIndex > 0; }
    BOOL CanForward() const { return !m_positions.empty() && m_nIndex < int(m_positions.size()) - 1; }
    // Moves the index and gives the entry; FALSE at the ends.
    BOOL Back(CVec3Temp<double>& position);
    BOOL Forward(CVec3Temp<double>& position);

    int GetCount() const { return int(m_positions.size()); }
    int GetIndex() const { return m_nIndex; }
    const CVec3Temp<double>& GetAt(int i) const { return m_positions[size_t(i)]; }

private:
    std::deque<CVec3Temp<double>> m_positions;
    int m_nIndex = -1;
};

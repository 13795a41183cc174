/*
 * Keeps a bounded trail of map positions with an index on the current one. Add always leaves the
 * index on the newest entry, while Back and Forward only step it and copy out the entry there,
 * leaving the caller's position untouched at the ends.
 */
#include "app/shell/BrowseHistory.h"

void CBrowseHistory::Add(double lon, double lat, double zoom)
{
    const CVec3Temp<double> position(lon, lat, zoom);
    // Compared before dropping: with a full history the same position again
    // must not cost the oldest entry.
    if (!m_positions.empty() && m_positions.back().x == lon && m_positions.back().y == lat &&
        m_positions.back().z == zoom) {
        m_nIndex = int(m_positions.size()) - 1;
        return;
    }
    // Dropping first keeps the index set below at 10 or less.
    if (int(m_positions.size()) >= MAX_POSITIONS)
        m_positions.pop_front();
    m_positions.push_back(position);
    m_nIndex = int(m_positions.size()) - 1;
}

BOOL CBrowseHistory::Back(CVec3Temp<double>& position)
{
    if (m_nIndex < 1)
        return FALSE;
    position = m_positions[size_t(--m_nIndex)];
    return TRUE;
}

BOOL CBrowseHistory::Forward(CVec3Temp<double>& position)
{
    if (m_nIndex >= int(m_positions.size()) - 1)
        return FALSE;
    position = m_positions[size_t(++m_nIndex)];
    return TRUE;
}

/*
 * Compares a tile's live status with the one last drawn; calls for another server change nothing.
 */
#include "tilestore/MapItem.h"

int CMapItem::IsStatusChanged(int sid) const
{
    return sid == m_nServerId && GetStatus() != m_nDrawnStatus ? 1 : 0;
}

void CMapItem::UpdateItemStatus(int sid)
{
    if (sid == m_nServerId)
        m_nDrawnStatus = GetStatus();
}

int CMapItem::GetStatus() const
{
    return m_pItem ? m_pItem->GetStatus() : DS_UNLOAD;
}

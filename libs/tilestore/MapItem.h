#pragma once
// One cell of a map layer's grid: the tile shown there and the status it had
// when it was last drawn into the layer image.

#include "tilestore/DownloadItem.h"

#include <memory>

class CMapItem {
public:
    CMapItem() = default;
    CMapItem(const CMapItem&) = delete;
    CMapItem& operator=(const CMapItem&) = delete;

    // Whether the cell belongs to server sid and its tile's status differs
    // from the one last drawn.
    int IsStatusChanged(int sid) const;
    // Takes the tile's status as drawn.
    void UpdateItemStatus(int sid);
    // The tile's status; DS_UNLOAD for a cell without a tile.
    int GetStatus() const;

    CDownloadItem* m_pItem = nullptr;   // the tile, kept alive by m_item
    std::shared_ptr<CMapImage> m_item;
    int m_nServerId = 0;
    int m_nCol = 0, m_nRow = 0;         // position in the layer's grid
    long m_nX = 0, m_nY = 0;            // tile numbers
    int m_nLevel = 0;                   // tile level
    int m_nCenterX = 0, m_nCenterY = 0; // window pixel of the cell's centre at layout
    unsigned __int64 m_key = 0;
    int m_nDrawnStatus = -1;            // -1: never drawn into this layer image
};

#pragma once
// CStcWorkTileExport: pictures made from the tile cache of a map source: a
// box of the map at a level, or the whole world at a level. Tiles that are
// not cached stay grey; a picture without a single cached tile is not made.

#include "layerhub/MapServer.h"
#include "numerix/Vec.h"
#include "win/Rect.h"

namespace Gdiplus {
class Bitmap;
}
class CImageMgr;

class CStcWorkTileExport {
public:
    // The largest mosaic made (pixels a side) before it is scaled.
    static constexpr int MAX_MOSAIC = 8192;

    // The source of the 2D map's bottom layer at its integer level, from
    // theImageMgr's cache.
    CStcWorkTileExport();
    CStcWorkTileExport(MAPSERVER_PTR server, int level, CImageMgr* images);

    // The box (top-left, bottom-right longitude/latitude) at the level,
    // scaled to size; null without a cached tile or for a source whose tiles
    // are not 256-pixel squares numbered from the north-west.
    Gdiplus::Bitmap* MakerTexture(CVec2Temp<double> lt, CVec2Temp<double> rb, CSize size);
    // The whole world at a level: (256 << level) pixels a side, at most MAX_MOSAIC.
    Gdiplus::Bitmap* MakeEarthImage(int level);

    static bool Supports(const MAPSERVER& server);

    MAPSERVER_PTR m_pServer;
    int m_nLevel = 0;
    CImageMgr* m_pImages = nullptr;

private:
    // World pixels [x0, x1) x [y0, y1) at the level, scaled to size.
    Gdiplus::Bitmap* Mosaic(long x0, long y0, long x1, long y1, int level, CSize size);
};

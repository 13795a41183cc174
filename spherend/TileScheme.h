#pragma once
// The pixel functions of a map scheme as the 3D tile objects use them, and
// the tile numbers a tile key holds in that scheme: ArcGIS keys are one level
// below the pixel level, Baidu keys hold signed tile numbers moved by half a
// level, as the tile store names its tiles.

#include "geodex/Coordinate.h"

namespace DirectX {

struct TILE_SCHEME {
    double (*lonToPx)(double, int);
    double (*latToPx)(double, int);
    double (*pxToLon)(double, int);
    double (*pxToLat)(double, int);
    int keyShift; // key level = pixel level + keyShift
};

// ArcGIS (2), Baidu (4) and Tianditu (5) have their own functions; every
// other scheme uses Web Mercator's.
const TILE_SCHEME& GetTileScheme(COORD_MAP scheme);

// Key level of a key: (key >> 46) mod 23.
int KeyLevel(unsigned __int64 key);
// The tile of a key: column, row and pixel level in the scheme.
void TileOfKey(unsigned __int64 key, COORD_MAP scheme, long& x, long& y, int& pixelLevel);
// The key of a tile of a source with that tile-key index; 0 when the numbers
// lie outside the level.
unsigned __int64 KeyOfTile(long x, long y, int pixelLevel, COORD_MAP scheme, int mapIndex);

} // namespace DirectX

/*
 * Translates between tile keys and the tile numbers of a map scheme. GetTileScheme picks the pixel
 * functions and the level offset, and TileOfKey and KeyOfTile apply that offset and the Baidu
 * shift in opposite directions, so a change to one needs the same change in the other.
 */
#include "spherend/TileScheme.h"

#include "geodex/Coordinate_arcgis.h"
#include "geodex/Coordinate_baidu.h"
#include "geodex/Coordinate_tianditu.h"

namespace DirectX {

namespace {
long BaiduShift(COORD_MAP scheme, int keyLevel)
{
    // At key level 3 the shift is 4, which moves the signed numbers -4 to 3 to 0 to 7.
    return scheme == 4 && keyLevel > 0 ? 1L << (keyLevel - 1) : 0;
}
} // namespace

const TILE_SCHEME& GetTileScheme(COORD_MAP scheme)
{
    static const TILE_SCHEME mercator{CCoordinate::LongitudeToPixel, CCoordinate::LatitudeToPixel,
                                      CCoordinate::PixelToLongitude, CCoordinate::PixelToLatitude, 0};
    // With -1, pixel level 5 is stored as key level 4.
    static const TILE_SCHEME arcgis{CCoordinate_arcgis::LongitudeToPixel, CCoordinate_arcgis::LatitudeToPixel,
                                    CCoordinate_arcgis::PixelToLongitude, CCoordinate_arcgis::PixelToLatitude, -1};
    static const TILE_SCHEME baidu{CCoordinate_baidu::LongitudeToPixel, CCoordinate_baidu::LatitudeToPixel,
                                   CCoordinate_baidu::PixelToLongitude, CCoordinate_baidu::PixelToLatitude, 0};
    static const TILE_SCHEME tianditu{CCoordinate_tianditu::LongitudeToPixel, CCoordinate_tianditu::LatitudeToPixel,
                                      CCoordinate_tianditu::PixelToLongitude, CCoordinate_tianditu::PixelToLatitude,
                                      0};
    switch (scheme) {
    case 2: return arcgis;
    case 4: return baidu;
    case 5: return tianditu;
    default: return mercator;
    }
}

int KeyLevel(unsigned __int64 key)
{
    // Map index and level share one number, index * 23 + level: index 2 and level 5 give 51, and
    // 51 mod 23 is 5.
    return int((key >> 46) % 23);
}

void TileOfKey(unsigned __int64 key, COORD_MAP scheme, long& x, long& y, int& pixelLevel)
{
    CCoordinate::Convert(static_cast<__int64>(key), x, y);
    const int keyLevel = KeyLevel(key);
    const long shift = BaiduShift(scheme, keyLevel);
    x -= shift;
    y -= shift;
    pixelLevel = keyLevel - GetTileScheme(scheme).keyShift;
}

unsigned __int64 KeyOfTile(long x, long y, int pixelLevel, COORD_MAP scheme, int mapIndex)
{
    const int keyLevel = pixelLevel + GetTileScheme(scheme).keyShift;
    // Level 23 would read back as level 0 of the next map index.
    if (keyLevel < 0 || keyLevel > 22)
        return 0;
    const long shift = BaiduShift(scheme, keyLevel);
    x += shift;
    y += shift;
    // The range is checked after the shift, when valid numbers of every scheme start at 0.
    const long count = 1L << keyLevel;
    if (x < 0 || y < 0 || x >= count || y >= count)
        return 0;
    return CCoordinate::Convert(int(x), int(y), mapIndex * 23 + keyLevel);
}

} // namespace DirectX

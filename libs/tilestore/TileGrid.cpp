/*
 * Turns a scheme number into the constants and projection functions that describe its tile grid.
 * Each grid is a function-local static, built once on the first call and then shared read-only, so
 * callers may keep the returned reference and compare or copy it freely. The conversions are plain
 * function pointers, which lets code handle every scheme through one struct without knowing the
 * coordinate class behind it.
 */
#include "tilestore/TileGrid.h"

#include "geodex/Coordinate.h"
#include "geodex/Coordinate_arcgis.h"
#include "geodex/Coordinate_baidu.h"
#include "geodex/Coordinate_edushi.h"
#include "geodex/Coordinate_geflat.h"
#include "geodex/Coordinate_mapfan.h"
#include "geodex/Coordinate_sogou.h"
#include "geodex/Coordinate_tianditu.h"

const TILE_GRID& GetTileGrid(int scheme)
{
    // The values are positional: tile width and height, levelShift, yUp, wraps. The last two are
    // both bool, so swapping them would still compile.
    static const TILE_GRID mercator{CCoordinate::LongitudeToPixel, CCoordinate::LatitudeToPixel,
                                     CCoordinate::PixelToLongitude, CCoordinate::PixelToLatitude, 256, 256, 0, false, true};
    // With a shift of -1, pixel level 5 uses tile level 4.
    static const TILE_GRID arcgis{CCoordinate_arcgis::LongitudeToPixel, CCoordinate_arcgis::LatitudeToPixel,
                                   CCoordinate_arcgis::PixelToLongitude, CCoordinate_arcgis::PixelToLatitude, 256, 256, -1, false, true};
    static const TILE_GRID geflat{CCoordinate_geflat::LongitudeToPixel, CCoordinate_geflat::LatitudeToPixel,
                                   CCoordinate_geflat::PixelToLongitude, CCoordinate_geflat::PixelToLatitude, 256, 256, 0, false, true};
    static const TILE_GRID baidu{CCoordinate_baidu::LongitudeToPixel, CCoordinate_baidu::LatitudeToPixel,
                                  CCoordinate_baidu::PixelToLongitude, CCoordinate_baidu::PixelToLatitude, 256, 256, 0, true, false};
    static const TILE_GRID tianditu{CCoordinate_tianditu::LongitudeToPixel, CCoordinate_tianditu::LatitudeToPixel,
                                     CCoordinate_tianditu::PixelToLongitude, CCoordinate_tianditu::PixelToLatitude, 256, 256, 0, false, true};
    // Tiles here are not square: at 320 by 240, pixel (700, 500) falls in column 2, row 2.
    static const TILE_GRID mapfan{CCoordinate_mapfan::LongitudeToPixel, CCoordinate_mapfan::LatitudeToPixel,
                                   CCoordinate_mapfan::PixelToLongitude, CCoordinate_mapfan::PixelToLatitude, 320, 240, 0, false, true};
    static const TILE_GRID sogou{CCoordinate_sogou::LongitudeToPixel, CCoordinate_sogou::LatitudeToPixel,
                                  CCoordinate_sogou::PixelToLongitude, CCoordinate_sogou::PixelToLatitude, 256, 256, 0, false, false};
    static const TILE_GRID edushi{CCoordinate_edushi::LongitudeToPixel, CCoordinate_edushi::LatitudeToPixel,
                                   CCoordinate_edushi::PixelToLongitude, CCoordinate_edushi::PixelToLatitude, 256, 256, 0, false, false};
    switch (scheme) {
    case 2: return arcgis;
    case 3: return geflat;
    case 4: return baidu;
    case 5: return tianditu;
    case 6: return mapfan;
    case 8: return sogou;
    case 11: return edushi;
    // Numbers without a case, such as 7 or a negative one, get this grid and no error.
    default: return mercator;
    }
}

#pragma once
// Mapfan plate carree on 320 x 240 tiles: 320 << level pixels cover 360
// degrees of longitude, 240 << level cover 360 degrees of latitude.

#include "numerix/Vec.h"

class CCoordinate_mapfan {
public:
    static double LongitudeToPixel(double lon, int level);
    static double LatitudeToPixel(double lat, int level);
    static double PixelToLongitude(double px, int level);
    static double PixelToLatitude(double py, int level);
    static void Normalize(CVec3Temp<double>& view);
};

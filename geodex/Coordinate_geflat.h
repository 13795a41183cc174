#pragma once
// Square plate carree: 256 << level pixels cover 360 degrees on both axes.

#include "numerix/Vec.h"

class CCoordinate_geflat {
public:
    static double LongitudeToPixel(double lon, int level);
    static double LatitudeToPixel(double lat, int level);
    static double PixelToLongitude(double px, int level);
    static double PixelToLatitude(double py, int level);
    // Latitude held to [-90, 90], level into [2, 23].
    static void Normalize(CVec3Temp<double>& view);
};

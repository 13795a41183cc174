#pragma once
// Tianditu plate carree: the world twice as wide as high, 256 << level wide.

#include "numerix/Vec.h"

class CCoordinate_tianditu {
public:
    static double LongitudeToPixel(double lon, int level);
    static double LatitudeToPixel(double lat, int level);
    static double PixelToLongitude(double px, int level);
    static double PixelToLatitude(double py, int level);
    // Latitude held to [-90, 90]; level at least 2, below 23. Mapfan shares it.
    static void Normalize(CVec3Temp<double>& view);
};

#pragma once
// ArcGIS tiles: the Web Mercator scheme one level down.

#include "numerix/Vec.h"

class CCoordinate_arcgis {
public:
    static double LongitudeToPixel(double lon, int level);
    static double LatitudeToPixel(double lat, int level);
    static double PixelToLongitude(double px, int level);
    static double PixelToLatitude(double py, int level);
    // Latitude held to [-90, 90], level into [3, 23].
    static void Normalize(CVec3Temp<double>& view);
};

#pragma once
// The 3D-city raster (levels 0 to 10): a coordinate times 256 << (10 - level)
// on either axis. The 3D-city table stores its centres in these units.

#include "numerix/Vec.h"

class CCoordinate_edushi {
public:
    static double LongitudeToPixel(double v, int level);
    static double LatitudeToPixel(double v, int level);
    static double PixelToLongitude(double p, int level);
    static double PixelToLatitude(double p, int level);
    // Level into [0, 11); x and y are left alone.
    static void Normalize(CVec3Temp<double>& view);
};

// The second 3D-city source uses the same raster.
using CCoordinate_dushiquan = CCoordinate_edushi;

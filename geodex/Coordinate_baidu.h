#pragma once
// Baidu tiles: Baidu's own Mercator in metres (Clarke 1866), pixel y growing
// northward, a level-19 pixel half a metre. Latitudes go through two lookup
// tables of theCoordMgr.

#include "numerix/Vec.h"

class CCoordinate_baidu {
public:
    static double LongitudeToPixel(double lon, int level);
    static double LatitudeToPixel(double lat, int level);
    static double PixelToLongitude(double px, int level);
    static double PixelToLatitude(double py, int level);
    // Latitude held to [-74, 74], level into [4, 20).
    static void Normalize(CVec3Temp<double>& view);

    // Table 0: latitudes -74 to 74; table 1: 18 to 54, each in 200,000 steps.
    static constexpr double TABLE0_BASE = -74, TABLE0_STEP = 0.00074, TABLE0_SCALE = 1351.3513513513515;
    static constexpr double TABLE1_BASE = 18, TABLE1_STEP = 0.00018, TABLE1_SCALE = 5555.555555555556;
    // Level-19 pixel y where the backward lookup leaves table 1 for table 0.
    static constexpr double TABLE1_LOW = 4048453.98, TABLE1_HIGH = 14270511.88;
    static constexpr double LATITUDE_BOUND = 74;
};

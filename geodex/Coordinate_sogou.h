#pragma once
// Sogou tiles: a Mercator shifted by 147.2 degrees and scaled.

class CCoordinate_sogou {
public:
    static double LongitudeToPixel(double lon, int level);
    static double LatitudeToPixel(double lat, int level);
    static double PixelToLongitude(double px, int level);
    static double PixelToLatitude(double py, int level);
};

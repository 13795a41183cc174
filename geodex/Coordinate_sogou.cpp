/*
 * Spreads 294.4 degrees of longitude, from -147.2 on, linearly over the width, and sends latitudes
 * through the Mercator helpers.
 */
#include "geodex/Coordinate_sogou.h"

#include "geodex/Schemes.h"

using namespace geodex;

double CCoordinate_sogou::LongitudeToPixel(double lon, int level)
{
    return (lon + 147.2) * LevelSize(256, level) * 0.003396739130434783;
}

double CCoordinate_sogou::PixelToLongitude(double px, int level) { return px * 294.4 / LevelSize(256, level) - 147.2; }

double CCoordinate_sogou::LatitudeToPixel(double lat, int level)
{
    return MercatorUnit(std::sin(lat * 0.020560161345482938)) * LevelSize(128, level);
}

double CCoordinate_sogou::PixelToLatitude(double py, int level)
{
    // This factor is the reciprocal of the one in LatitudeToPixel; change both together.
    return InverseMercatorUnit(1 - py / LevelSize(128, level)) * 48.63775060888322;
}

/*
 * Multiplies a coordinate by one factor on both axes and divides by the same factor to get back.
 * The factor halves with each level, from 262144 at level 0 to 256 at level 10.
 */
#include "geodex/Coordinate_edushi.h"

#include "geodex/Schemes.h"

using namespace geodex;

double CCoordinate_edushi::LongitudeToPixel(double v, int level) { return v * LevelSize(256, 10 - level); }
double CCoordinate_edushi::LatitudeToPixel(double v, int level) { return v * LevelSize(256, 10 - level); }
double CCoordinate_edushi::PixelToLongitude(double p, int level) { return p / LevelSize(256, 10 - level); }
double CCoordinate_edushi::PixelToLatitude(double p, int level) { return p / LevelSize(256, 10 - level); }

void CCoordinate_edushi::Normalize(CVec3Temp<double>& view)
{
    if (view.z < 0)
        view.z = 0;
    else if (view.z >= 11) // integer part above 10
        view.z = 10.9;
}

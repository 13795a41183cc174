/*
 * Converts linearly with one scale for both axes, y counted southward from latitude 90 and pixels
 * not wrapped. At level 2 the width is 1024, so latitude -90 gives y = 1024 * 180 / 360 = 512,
 * half the width.
 */
#include "geodex/Coordinate_tianditu.h"

#include "geodex/Coordinate.h"
#include "geodex/Schemes.h"

using namespace geodex;

double CCoordinate_tianditu::LongitudeToPixel(double lon, int level) { return LevelSize(256, level) * (lon + 180) * INV_360; }
double CCoordinate_tianditu::LatitudeToPixel(double lat, int level) { return LevelSize(256, level) * (90 - lat) * INV_360; }
double CCoordinate_tianditu::PixelToLongitude(double px, int level) { return px * 360 / LevelSize(256, level) - 180; }
double CCoordinate_tianditu::PixelToLatitude(double py, int level) { return 90 - py * 360 / LevelSize(256, level); }

void CCoordinate_tianditu::Normalize(CVec3Temp<double>& view)
{
    CCoordinate::Normalize(view.x, view.y);
    if (view.z < 2)
        view.z = 2;
    else if (view.z >= 23) // integer part above 22
        view.z = 22.899999976158142;
}

/*
 * Turns degrees into pixels and back by calling CCoordinate with the level lowered by one, so
 * level 3 here gives the pixels of level 2 there. Normalize leaves x and y to CCoordinate, then
 * limits z.
 */
#include "geodex/Coordinate_arcgis.h"

#include "geodex/Coordinate.h"

double CCoordinate_arcgis::LongitudeToPixel(double lon, int level) { return CCoordinate::LongitudeToPixel(lon, level - 1); }
double CCoordinate_arcgis::LatitudeToPixel(double lat, int level) { return CCoordinate::LatitudeToPixel(lat, level - 1); }
double CCoordinate_arcgis::PixelToLongitude(double px, int level) { return CCoordinate::PixelToLongitude(px, level - 1); }
double CCoordinate_arcgis::PixelToLatitude(double py, int level) { return CCoordinate::PixelToLatitude(py, level - 1); }

void CCoordinate_arcgis::Normalize(CVec3Temp<double>& view)
{
    CCoordinate::Normalize(view.x, view.y);
    if (view.z < 3)
        view.z = 3;
    else if (view.z > 23)
        view.z = 23;
}

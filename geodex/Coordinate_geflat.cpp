/*
 * Maps degrees linearly onto a square of pixels, with y growing southward from latitude 180. The
 * backward conversions first wrap the pixel into the square, so a view panned past an edge still
 * gets a coordinate.
 */
#include "geodex/Coordinate_geflat.h"

#include "geodex/Coordinate.h"
#include "geodex/Schemes.h"

using namespace geodex;

namespace {
// Into [0, W]: both ends stay as they are.
double WrapPixel(double p, double w)
{
    p = ReduceAbove(p, w, w, false);
    return RaiseBelow(p, 0, w, false);
}
} // namespace

double CCoordinate_geflat::LongitudeToPixel(double lon, int level) { return LevelSize(256, level) * (lon + 180) / 360; }
// At level 2 the square is 1024 pixels high: latitude 90 gives 256 and -90 gives 768.
double CCoordinate_geflat::LatitudeToPixel(double lat, int level) { return LevelSize(256, level) * (180 - lat) / 360; }

double CCoordinate_geflat::PixelToLongitude(double px, int level)
{
    const double w = LevelSize(256, level);
    return WrapPixel(px, w) * 360 / w - 180;
}

double CCoordinate_geflat::PixelToLatitude(double py, int level)
{
    const double w = LevelSize(256, level);
    return 180 - WrapPixel(py, w) * 360 / w;
}

void CCoordinate_geflat::Normalize(CVec3Temp<double>& view)
{
    CCoordinate::Normalize(view.x, view.y);
    if (view.z < 2)
        view.z = 2;
    else if (view.z > 23)
        view.z = 23;
}

/*
 * Converts linearly on both axes, with y counted southward from latitude 90 and no wrapping of
 * pixels. At level 2, longitude 0 gives 1280 / 2 = 640 and latitude 0 gives 960 / 4 = 240.
 */
#include "geodex/Coordinate_mapfan.h"

#include "geodex/Coordinate_tianditu.h"
#include "geodex/Schemes.h"

using namespace geodex;

double CCoordinate_mapfan::LongitudeToPixel(double lon, int level) { return LevelSize(320, level) * (lon + 180) * INV_360; }
double CCoordinate_mapfan::LatitudeToPixel(double lat, int level) { return LevelSize(240, level) * (90 - lat) * INV_360; }
double CCoordinate_mapfan::PixelToLongitude(double px, int level) { return px * 360 / LevelSize(320, level) - 180; }
double CCoordinate_mapfan::PixelToLatitude(double py, int level) { return 90 - py * 360 / LevelSize(240, level); }

void CCoordinate_mapfan::Normalize(CVec3Temp<double>& view) { CCoordinate_tianditu::Normalize(view); }

/*
 * Converts between longitude and latitude and the world pixels of a zoom level, and between
 * degrees and whole metres. CCoordinate holds the Web Mercator form; the free functions at the end
 * choose a scheme's four conversions by number through FindScheme and call them by pointer. World
 * pixels are doubles until TruncatePixel fits them into a CPoint.
 */
#include "geodex/Coordinate.h"

#include "geodex/Schemes.h"

#include <climits>

using namespace geodex;

CCoordinate::~CCoordinate() = default;

double CCoordinate::LongitudeToPixel(double lon, int level)
{
    const double w = LevelSize(256, level);
    lon = ReduceAbove(lon, 180, 360, false);
    lon = RaiseBelow(lon, -180, 360, false);
    // Longitude 0 lands on w / 2. Longitude 180 would give w, one past the last pixel, so the
    // result is held to w - 1.
    return Clamp((lon + 180) * w * INV_360, 0, w - 1);
}

double CCoordinate::LatitudeToPixel(double lat, int level)
{
    const double w = LevelSize(256, level);
    const double y = MercatorUnit(std::sin(lat * DEG_TO_RAD)) * (w / 2);
    return Clamp(y, 0, w - 1);
}

double CCoordinate::PixelToLongitude(double px, int level)
{
    const double w = LevelSize(256, level);
    px = ReduceAbove(px, w, w, true);
    px = RaiseBelow(px, 0, w, false);
    return px * 360 / w - 180;
}

double CCoordinate::PixelToLatitude(double py, int level)
{
    const double w = LevelSize(256, level);
    py = ReduceAbove(py, w, w, true);
    py = RaiseBelow(py, 0, w, false);
    // Rows count down from the north: py = 0 gives 1, the top edge, and py = w / 2 gives 0, the
    // equator.
    return InverseMercatorUnit(1 - py / (w / 2)) * RAD_TO_DEG;
}

void CCoordinate::Normalize(double& lon, double& lat)
{
    lon = ReduceAbove(lon, 180, 360, false);
    lon = RaiseBelow(lon, -180, 360, true);
    lat = ClampLatitude(lat, 90);
}

void CCoordinate::Normalize(CVec3Temp<double>& view)
{
    Normalize(view.x, view.y);
    // A level that is too high is set to MAX_LEVEL_SET, a constant separate from the MAX_LEVEL it
    // is compared with.
    if (view.z < MIN_LEVEL)
        view.z = MIN_LEVEL;
    else if (view.z > MAX_LEVEL)
        view.z = MAX_LEVEL_SET;
}

// The factor is degrees per metre along the equator, and metres count from longitude -180:
// 20037508 gives about 0.
double CCoordinate::MeterToLongitude(int m) { return m * 8.983152841195214e-6 - 180; }

// Metres count from latitude -90 here, so 10018754 gives about 0.
double CCoordinate::MeterToLatitude(int m) { return m * 8.983152841195214e-6 - 90; }

namespace {
int MetresToInt(double m)
{
    return int(Clamp(m, INT_MIN, INT_MAX));
}
} // namespace

int CCoordinate::LongitudeToMeter(float lon)
{
    double v = ReduceAbove(lon, 180, 360, false);
    v = RaiseBelow(v, -180, 360, false);
    return MetresToInt((v + 180) * METRES_PER_DEGREE);
}

int CCoordinate::LatitudeToMeter(float lat)
{
    return MetresToInt((ClampLatitude(lat, 90) + 90) * METRES_PER_DEGREE);
}

// Tile numbers count from the north-west, and the result is the point where the tile begins: at
// level 1, with two tiles a side, tile (1, 1) gives longitude 0 and latitude 0.
void CCoordinate::CalcImageCenter(long x, long y, int level, CVec2Temp<double>& out)
{
    const double n = LevelSize(1, level);
    out.x = x * 360.0 / n - 180;
    out.y = InverseMercatorUnit(1 - 2.0 * y / n) * RAD_TO_DEG;
}

// The free functions every view converts screen and world pixels with.

#include "geodex/Coordinate_arcgis.h"
#include "geodex/Coordinate_baidu.h"
#include "geodex/Coordinate_edushi.h"
#include "geodex/Coordinate_geflat.h"
#include "geodex/Coordinate_mapfan.h"
#include "geodex/Coordinate_sogou.h"
#include "geodex/Coordinate_tianditu.h"

namespace {

// Collects the four static conversions of a scheme class. Their order must follow the fields of
// SchemeFunctions; with functions of the same signature, a swap would still compile.
template <class C>
constexpr SchemeFunctions FunctionsOf()
{
    return {&C::LongitudeToPixel, &C::LatitudeToPixel, &C::PixelToLongitude, &C::PixelToLatitude};
}

// These tables last as long as the program, so the pointers and references handed out below stay
// valid.
constexpr SchemeFunctions WEB_MERCATOR = FunctionsOf<CCoordinate>();
constexpr SchemeFunctions ARCGIS = FunctionsOf<CCoordinate_arcgis>();
constexpr SchemeFunctions GEFLAT = FunctionsOf<CCoordinate_geflat>();
constexpr SchemeFunctions BAIDU = FunctionsOf<CCoordinate_baidu>();
constexpr SchemeFunctions TIANDITU = FunctionsOf<CCoordinate_tianditu>();
constexpr SchemeFunctions MAPFAN = FunctionsOf<CCoordinate_mapfan>();
constexpr SchemeFunctions SOGOU = FunctionsOf<CCoordinate_sogou>();
constexpr SchemeFunctions EDUSHI = FunctionsOf<CCoordinate_edushi>();

// Whole pixels as a CPoint holds them: truncated toward zero, and held to the
// 32-bit range instead of overflowing at the deepest levels.
LONG TruncatePixel(double v)
{
    // NaN is the one value unequal to itself; converting it to an integer would be undefined.
    if (v != v)
        return 0;
    // At level 24 a 256-pixel scheme is 2^32 pixels wide, twice what the type can count, so pixels
    // far to the east or south all end at INT_MAX.
    return LONG(Clamp(v, INT_MIN, INT_MAX));
}

} // namespace

const SchemeFunctions* geodex::FindScheme(int scheme)
{
    // Several numbers share the Web Mercator functions. An unknown number gives null, which lets
    // GetCroodinateByPosition stop, while PixelScheme puts Web Mercator in its place.
    switch (scheme) {
    case 1: case 7: case 9: case 10: return &WEB_MERCATOR;
    case 2: return &ARCGIS;
    case 3: return &GEFLAT;
    case 4: return &BAIDU;
    case 5: return &TIANDITU;
    case 6: return &MAPFAN;
    case 8: return &SOGOU;
    case 11: return &EDUSHI;
    default: return nullptr;
    }
}

const SchemeFunctions& geodex::PixelScheme(int scheme)
{
    const SchemeFunctions* f = FindScheme(scheme);
    return f ? *f : WEB_MERCATOR;
}

void GetCroodinateByPosition(CVec2Temp<double>& out, CPoint& point, CVec3Temp<double>& view, CSize& size,
                             COORD_MAP scheme)
{
    const int level = int(view.z);
    // The fraction of the zoom becomes a scale on the whole level: zoom 12.5 gives level 12 and s
    // = 1.5, so 150 screen pixels from the centre are 100 world pixels.
    const double s = view.z + 1 - level;
    const double dx = (point.x - size.cx / 2) / s;
    // With an unknown scheme this scaled offset is what the caller gets in out.x, and out.y is
    // left untouched.
    out.x = dx;
    const SchemeFunctions* f = FindScheme(scheme);
    if (!f)
        return;
    // The view's centre is turned into world pixels, moved by the offset and turned back, so the
    // scheme's own projection decides the result.
    out.x = f->pixelToLon(f->lonToPixel(view.x, level) + dx, level);
    // Scheme 4 counts its pixel rows northward while the screen counts down, so the offset changes
    // sign.
    const double dy = scheme == 4 ? (size.cy / 2 - point.y) / s : (point.y - size.cy / 2) / s;
    out.y = f->pixelToLat(f->latToPixel(view.y, level) + dy, level);
}

void GetPixelFromCoord(CVec2Temp<double> coord, CPoint& out, COORD_MAP scheme, int level)
{
    const SchemeFunctions& f = PixelScheme(scheme);
    out.x = TruncatePixel(f.lonToPixel(coord.x, level));
    out.y = TruncatePixel(f.latToPixel(coord.y, level));
}

CPoint GetPixelFromCoord(double lon, double lat, int level, COORD_MAP scheme)
{
    CPoint p;
    GetPixelFromCoord(CVec2Temp<double>(lon, lat), p, scheme, level);
    return p;
}

void GetCoordFromPixel(CVec2Temp<double>& out, CPoint pixel, COORD_MAP scheme, int level)
{
    // The pixel is already whole, so converting a coordinate to a CPoint and back gives the
    // position of that pixel, not the exact starting point.
    const SchemeFunctions& f = PixelScheme(scheme);
    out.x = f.pixelToLon(pixel.x, level);
    out.y = f.pixelToLat(pixel.y, level);
}

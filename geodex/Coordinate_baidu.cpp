#include "geodex/Coordinate_baidu.h"

#include "geodex/Coordinate.h"
#include "geodex/CoordMgr.h"
#include "geodex/Schemes.h"

#include <algorithm>

using namespace geodex;

namespace {

constexpr int LAST_CELL = int(CCoordMgr::BAIDU_TABLE_SIZE) - 2; // the last i with an i + 1

// 2^(19 - level) in floating point: as an int it was 0 from level 20 on.
double LevelFactor(int level) { return std::ldexp(1.0, 19 - level); }

struct Table {
    const float* values;
    double base, step, scale;
};

double Forward(const Table& t, double lat)
{
    // Latitudes beyond the table take its end value.
    lat = Clamp(lat, t.base, t.base + LAST_CELL * t.step + t.step);
    double cell = (lat - t.base) * t.scale;
    // Inside the table only: the last latitude (54, 74) used to read one entry
    // past its end.
    if (!(cell >= 0))
        cell = 0;
    const int i = cell >= LAST_CELL ? LAST_CELL : int(cell);
    const double v = t.values[i] + (lat - (i * t.step + t.base)) * (t.values[i + 1] - t.values[i]) * t.scale;
    return v;
}

// The grid latitude of v by bisection, or false when v is outside the table.
bool Backward(const Table& t, double v, double& lat)
{
    const float* first = t.values;
    const float* last = t.values + CCoordMgr::BAIDU_TABLE_SIZE - 1;
    if (!(v >= *first && v <= *last))
        return false;
    // First entry above v; the pair is [i, i + 1] around v.
    const float* above = std::upper_bound(first, last + 1, v, [](double a, float b) { return a < b; });
    int i = int(above - first) - 1;
    if (i >= LAST_CELL + 1) // v equals the last entry
        i = LAST_CELL + 1;
    if (i > LAST_CELL || t.values[i] == v || t.values[i + 1] == t.values[i]) {
        lat = i * t.step + t.base;
        return true;
    }
    lat = (v - t.values[i]) * t.step / (t.values[i + 1] - t.values[i]) + i * t.step + t.base;
    return true;
}

bool Tables(Table& t0, Table& t1)
{
    if (!theCoordMgr)
        return false;
    const float* a = theCoordMgr->LoadCoordMap0();
    const float* b = theCoordMgr->LoadCoordMap1();
    if (!a || !b)
        return false;
    t0 = {a, CCoordinate_baidu::TABLE0_BASE, CCoordinate_baidu::TABLE0_STEP, CCoordinate_baidu::TABLE0_SCALE};
    t1 = {b, CCoordinate_baidu::TABLE1_BASE, CCoordinate_baidu::TABLE1_STEP, CCoordinate_baidu::TABLE1_SCALE};
    return true;
}

} // namespace

double CCoordinate_baidu::LongitudeToPixel(double lon, int level) { return lon * 222641.4 / LevelFactor(level); }

double CCoordinate_baidu::PixelToLongitude(double px, int level) { return LevelFactor(level) * px * 4.491527631428836e-6; }

double CCoordinate_baidu::LatitudeToPixel(double lat, int level)
{
    Table t0, t1;
    if (!Tables(t0, t1) || lat != lat)
        return 0;
    const double v = (lat < 18 || lat > 54) ? Forward(t0, lat) : Forward(t1, lat);
    return v / LevelFactor(level);
}

double CCoordinate_baidu::PixelToLatitude(double py, int level)
{
    Table t0, t1;
    if (!Tables(t0, t1))
        return 0;
    const double v = LevelFactor(level) * py;
    double lat = 0;
    if (v < TABLE1_LOW || v > TABLE1_HIGH || !Backward(t1, v, lat)) {
        if (!Backward(t0, v, lat)) {
            // Beyond both tables: the nearest end of table 0.
            if (v != v)
                return 0;
            lat = v < t0.values[0] ? TABLE0_BASE : -TABLE0_BASE;
        }
    }
    return lat;
}

void CCoordinate_baidu::Normalize(CVec3Temp<double>& view)
{
    double lat = 0;
    CCoordinate::Normalize(view.x, lat);
    view.y = ClampLatitude(view.y, LATITUDE_BOUND);
    if (view.z < 4)
        view.z = 4;
    else if (view.z >= 20) // integer part 20 or more
        view.z = 19.9;
}

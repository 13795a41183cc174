#pragma once
// Private to geodex: the arithmetic the pixel schemes share.

#include <cmath>

namespace geodex {

constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double RAD_TO_DEG = 57.29577951308232;
constexpr double TWO_PI = 6.283185307179586;
constexpr double INV_TWO_PI = 0.15915494309189535;
constexpr double INV_360 = 0.002777777777777778;
constexpr double METRES_PER_DEGREE = 111319.49079327358;

// base << level without the overflow of a 32-bit shift: level 23 and above
// (and the negative levels of ArcGIS at level 0) stay exact.
inline double LevelSize(double base, int level) { return std::ldexp(base, level); }

// "Subtract the period while above bound" in one step, so a huge value cannot
// keep the loop going; inclusive also subtracts at the bound itself.
inline double ReduceAbove(double v, double bound, double period, bool inclusive)
{
    auto above = [&](double x) { return inclusive ? x >= bound : x > bound; };
    if (!above(v) || !std::isfinite(v))
        return v;
    double n = inclusive ? std::floor((v - bound) / period) + 1 : std::ceil((v - bound) / period);
    v -= n * period;
    for (int i = 0; i < 4 && above(v); ++i) // rounding of the division
        v -= period;
    if (above(v)) {
        // A value so large that the step above rounded by many periods (or
        // by nothing): the exact remainder instead of a loop without end.
        const double r = std::fmod(v - bound, period);
        v = r == 0 && !inclusive ? bound : bound - period + r;
        if (above(v))
            v = bound - period;
    }
    return v;
}

// "Add the period while below bound" (inclusive: also at the bound).
inline double RaiseBelow(double v, double bound, double period, bool inclusive)
{
    auto below = [&](double x) { return inclusive ? x <= bound : x < bound; };
    if (!below(v) || !std::isfinite(v))
        return v;
    double n = inclusive ? std::floor((bound - v) / period) + 1 : std::ceil((bound - v) / period);
    v += n * period;
    for (int i = 0; i < 4 && below(v); ++i)
        v += period;
    if (below(v)) {
        const double r = std::fmod(bound - v, period);
        v = r == 0 && !inclusive ? bound : bound + period - r;
        if (below(v))
            v = bound + period;
    }
    return v;
}

// Latitudes are held at the bound, not wrapped: wrapping by 180 turned a point
// past the pole into its mirror image and -90 into +90.
inline double ClampLatitude(double lat, double bound)
{
    return lat > bound ? bound : lat < -bound ? -bound : lat;
}

inline double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Mercator y on the unit circle scale: 1 - artanh-form / 2pi.
inline double MercatorUnit(double sinPhi)
{
    return 1 - std::log((1 + sinPhi) / (1 - sinPhi)) * INV_TWO_PI;
}

inline double InverseMercatorUnit(double u)
{
    const double t = std::exp(u * TWO_PI);
    return std::asin((t - 1) / (t + 1));
}

} // namespace geodex

// The four converters of one scheme.
struct SchemeFunctions {
    double (*lonToPixel)(double, int);
    double (*latToPixel)(double, int);
    double (*pixelToLon)(double, int);
    double (*pixelToLat)(double, int);
};

namespace geodex {
// The converters of a COORD_MAP value, or null for values that name no scheme.
const SchemeFunctions* FindScheme(int scheme);
// The same, with Web Mercator for every value without converters of its own
// (the rule of GetPixelFromCoord and GetCoordFromPixel).
const SchemeFunctions& PixelScheme(int scheme);
} // namespace geodex

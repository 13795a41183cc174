/*
 * Calculations for the 2D map that keep no state between calls: moving and fitting the view, zoom
 * steps, ruler and grid, measuring texts and turning points. Positions hold longitude in x,
 * latitude in y and, where there is a third value, the zoom in z. Fitting and turning go through
 * CCoordinate's pixel conversions at a whole level, because shapes on screen are flat there.
 * RulerMetres and BoxZoomLevel share one reading of a fractional zoom: the whole level enlarged by
 * one plus the fraction.
 */
#include "app/shell/MapGeometry.h"

#include "geodex/Coordinate.h"
#include "planview/Bound.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>

namespace MapGeometry {

BOOL LocateCentre(const CVec3Temp<double>& current, const CVec3Temp<double>& requested, CVec3Temp<double>& result)
{
    if (requested.z < 0)
        return FALSE;
    // The comparison includes the zoom, so the same centre with another zoom still counts as a
    // move. On either FALSE, result is untouched.
    if (requested == current)
        return FALSE;
    result = current;
    result.x = requested.x;
    result.y = requested.y;
    if (requested.z != 0)
        result.z = requested.z;
    // The cut also applies to a kept zoom: at 12.7 a request with zoom 0 gives 12.
    result.z = std::floor(result.z);
    CCoordinate::Normalize(result);
    return TRUE;
}

namespace {

// The first level from 2 at which the span exceeds the size, less one; 22
// when it fits at every level.
template <class ToPixel>
int FitAxis(double a, double b, int size, ToPixel toPixel)
{
    // The span grows with the level, so the first level that is too large ends the search. If
    // level 2 is already too large, the answer is 1.
    for (int n = 2; n <= MAX_FIT_LEVEL; ++n)
        if (std::fabs(toPixel(a, n) - toPixel(b, n)) > size)
            return n - 1;
    return MAX_FIT_LEVEL;
}

} // namespace

CVec3Temp<double> FitBound(const CVec2Temp<double>& lt, const CVec2Temp<double>& br, CSize client)
{
    const int byLongitude = FitAxis(lt.x, br.x, client.cx, CCoordinate::LongitudeToPixel);
    const int byLatitude = FitAxis(lt.y, br.y, client.cy, CCoordinate::LatitudeToPixel);
    // Both axes must fit, so the shallower level decides.
    const int level = std::min(byLongitude, byLatitude);
    // The middle is taken in pixels, not degrees: Mercator stretches latitude towards the poles,
    // so the mean latitude would not sit mid-screen.
    const long long x = (static_cast<long long>(CCoordinate::LongitudeToPixel(lt.x, level)) +
                         static_cast<long long>(CCoordinate::LongitudeToPixel(br.x, level))) / 2;
    const long long y = (static_cast<long long>(CCoordinate::LatitudeToPixel(lt.y, level)) +
                         static_cast<long long>(CCoordinate::LatitudeToPixel(br.y, level))) / 2;
    return {CCoordinate::PixelToLongitude(double(x), level), CCoordinate::PixelToLatitude(double(y), level),
            double(level)};
}

// Zoom 12.34 turned up with step 3 gives 12.6 (123 + 3 tenths); with step 10 it gives 13, and
// turned down 11. The zoom is floored first, so results stay on whole tenths or levels.
double WheelZoom(double zoom, int step, bool up)
{
    const int sign = up ? 1 : -1;
    if (step == 10)
        return std::floor(zoom) + sign;
    return (std::floor(zoom * 10) + sign * step) * 0.1;
}

double RulerMetres(double latitude, double zoom, double rulerPixels)
{
    const double level = std::floor(zoom);
    const double scale = zoom + 1 - level; // as the map draws level-L pixels
    return std::cos(latitude * 0.017453293005625408) * 156543.03828424774 / std::pow(2.0, level) * rulerPixels /
           scale;
}

CString ScaleText(float metres, int lengthUnit)
{
    CString text;
    if (lengthUnit == 0)
        text.Format("%.1f m", metres);
    else if (lengthUnit == 1)
        text.Format("%.3f km", metres * 0.001);
    return text;
}

std::vector<int> GraticuleLines(int size, int cells)
{
    std::vector<int> lines;
    if (cells <= 0)
        return lines;
    const int step = size / cells;
    if (step <= 0)
        return lines;
    // The end lies half a step before the far edge, so rounding cannot add a line close to it:
    // size 100 with 3 cells has step 33 and end 83, giving 33 and 66 but not 99.
    const int end = int(size - step * 0.5);
    for (int x = step; x < end; x = int(x + step))
        lines.push_back(x);
    return lines;
}

double BoxZoomLevel(double zoom, int clientWidth, int bandWidth)
{
    if (bandWidth <= 0)
        return zoom;
    double z = zoom;
    double q = double(clientWidth) / bandWidth;
    // Each halving is one whole level, and the rest, up to 2, becomes the fraction. A 200 pixel
    // band in a 1000 pixel client at zoom 10 has ratio 5, then 2.5, then 1.25, which gives 12.25.
    // A band wider than the client lowers the zoom.
    while (q > 2) {
        q *= 0.5;
        z += 1;
    }
    return z + (q - 1);
}

void BandCorners(CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    // A band from 170 to -170 gets the east edge 190.
    while (br.x < lt.x)
        br.x += 360;
    while (br.y > lt.y)
        br.y -= 180;
}

bool BoundInBox(const CVec2Temp<double>& boundLt, const CVec2Temp<double>& boundBr, const CVec2Temp<double>& lt,
                const CVec2Temp<double>& br)
{
    const CBound box(lt, br);
    return lt.x < boundLt.x && boundLt.x < br.x && br.y < boundLt.y && boundLt.y < lt.y && box.Include(boundBr);
}

BOOL LengthText(double km, int unit, CString& text)
{
    switch (unit) {
    case 0: text.Format("%.1fm", km * 1000); return TRUE;
    case 1: text.Format("%.3f㎞", km); return TRUE;
    default: return FALSE;
    }
}

BOOL AreaText(double km2, int unit, CString& text)
{
    // The system measures areas as a float.
    const float a = float(km2);
    // One km² reads 1000000.0㎡, 1.000k㎡, 1500.0亩 or 100.000公顷.
    switch (unit) {
    case 0: text.Format("%.1f㎡", a * 1000000.0); return TRUE;
    case 1: text.Format("%.3fk㎡", double(a)); return TRUE;
    case 2: text.Format("%.1f亩", a * 1500.0); return TRUE;
    case 3: text.Format("%.3f公顷", a * 100.0); return TRUE;
    default: return FALSE;
    }
}

void RotateCoords(std::vector<CVec2Temp<double>>& points, const CVec2Temp<double>& centre, double degrees)
{
    constexpr int LEVEL = 20;
    const double cx = CCoordinate::LongitudeToPixel(centre.x, LEVEL);
    const double cy = CCoordinate::LatitudeToPixel(centre.y, LEVEL);
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    // Both offsets are read before the point is overwritten. At 90 degrees a point 10 pixels east
    // (10, 0) moves to (0, 10), which is south of the centre.
    for (CVec2Temp<double>& p : points) {
        const double dx = CCoordinate::LongitudeToPixel(p.x, LEVEL) - cx;
        const double dy = CCoordinate::LatitudeToPixel(p.y, LEVEL) - cy;
        // Pixel rows grow southwards, so this turns clockwise on the map.
        p = CVec2Temp<double>(CCoordinate::PixelToLongitude(cx + dx * c - dy * s, LEVEL),
                              CCoordinate::PixelToLatitude(cy + dx * s + dy * c, LEVEL));
    }
}

void WrapCoord(double& lon, double& lat)
{
    // The limits themselves stay as they are: 180 is kept, while 190 becomes -170.
    while (lon > 180)
        lon -= 360;
    while (lon < -180)
        lon += 360;
    while (lat > 90)
        lat -= 180;
    while (lat < -90)
        lat += 180;
}

int PixelResolution(double zoom)
{
    const int level = int(zoom);
    const int r = int(40075016.68557849 / (256.0 * std::ldexp(1.0, level)));
    // Level 10 gives 152; from level 18 on a pixel is under a metre, and the cut to 0 is raised to
    // 1.
    return std::max(1, r);
}

} // namespace MapGeometry

#include "app/shell/MapGeometry.h"

#include "geodex/Coordinate.h"

#include <cmath>
#include <cstdlib>

namespace MapGeometry {

BOOL LocateCentre(const CVec3Temp<double>& current, const CVec3Temp<double>& requested, CVec3Temp<double>& result)
{
    if (requested.z < 0)
        return FALSE;
    if (requested == current)
        return FALSE;
    result = current;
    result.x = requested.x;
    result.y = requested.y;
    if (requested.z != 0)
        result.z = requested.z;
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
    const int level = std::min(byLongitude, byLatitude);
    const long long x = (static_cast<long long>(CCoordinate::LongitudeToPixel(lt.x, level)) +
                         static_cast<long long>(CCoordinate::LongitudeToPixel(br.x, level))) / 2;
    const long long y = (static_cast<long long>(CCoordinate::LatitudeToPixel(lt.y, level)) +
                         static_cast<long long>(CCoordinate::LatitudeToPixel(br.y, level))) / 2;
    return {CCoordinate::PixelToLongitude(double(x), level), CCoordinate::PixelToLatitude(double(y), level),
            double(level)};
}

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
    const int end = int(size - step * 0.5);
    for (int x = step; x < end; x = int(x + step))
        lines.push_back(x);
    return lines;
}

} // namespace MapGeometry

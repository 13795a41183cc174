/*
 * Turns a position on the map into what the status bar shows. Report picks the camera or the
 * point, passes the point through Wrap and, in the format that shows height, asks theSrtm at the
 * detail Resolution gives. It reads the shared theStatusBar, theOption and theSrtm, and allows for
 * each being null.
 */
#include "app/shell/MouseCoord.h"

#include "opt/Option.h"
#include "terrainkit/SRTM.h"
#include "webfetch/NetStatusBar.h"

#include <algorithm>
#include <cmath>

namespace MouseCoord {

namespace {

double WrapInto(double value, double limit, double step)
{
    if (!std::isfinite(value))
        return 0;
    // The turns are counted in one division instead of a loop, so huge values cost nothing extra:
    // 900 is 720 past 180, two turns, and gives 180.
    if (value > limit)
        value -= step * std::ceil((value - limit) / step);
    else if (value < -limit)
        value += step * std::ceil((-limit - value) / step);
    return value;
}

} // namespace

CVec2Temp<double> Wrap(CVec2Temp<double> point)
{
    return CVec2Temp<double>(WrapInto(point.x, 180, 360), WrapInto(point.y, 90, 180));
}

int Resolution(double zoom)
{
    const int level = int(std::floor(std::clamp(zoom, 0.0, 40.0)));
    const double metres = EQUATOR_METRES / (256.0 * std::ldexp(1.0, level));
    return std::max(1, int(metres));
}

void Report(CVec2Temp<double> point, double zoom, int scheme, const CVec3Temp<double>& camera)
{
    if (!theStatusBar)
        return;
    if (scheme == COORD_MAP_CITY3D) {
        theStatusBar->SetMouseCoord(camera.x, camera.y, float(camera.z));
        return;
    }
    CVec2Temp<double> at = Wrap(point);
    switch (theOption ? theOption->m_nCoordFormat : 0) {
    case 0: {
        float height = 0;
        if (theSrtm) {
            float found = 0;
            theSrtm->GetAltitude(at, found, Resolution(zoom));
            // The height stays 0 when the data has a gap, so the NO_DATA marker never reaches the
            // bar.
            if (found != CSRTM::NO_DATA)
                height = found;
        }
        theStatusBar->SetMouseCoord(at.x, at.y, height);
        break;
    }
    case 1:
        theStatusBar->SetMouseCoord(at.x, at.y, 0);
        break;
    default:
        break;
    }
}

} // namespace MouseCoord

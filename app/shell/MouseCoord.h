#pragma once
// The status bar's share of a mouse move over the 2D map: the point under
// the mouse, brought onto the globe, with the ground height at the map's
// resolution in the user's coordinate format.

#include "numerix/Vec.h"

namespace MouseCoord {

// The scheme of the 3D-city maps: the status bar shows their camera.
constexpr int COORD_MAP_CITY3D = 11;
constexpr double EQUATOR_METRES = 40075016.68557849;

// Longitude into -180 ... 180 by whole turns of 360, latitude into
// -90 ... 90 by steps of 180.
CVec2Temp<double> Wrap(CVec2Temp<double> point);
// Metres per pixel at the level rounded down, whole and at least 1:
// the resolution the height is asked at.
int Resolution(double zoom);
// Sends the point to theStatusBar (when there is one): under the 3D-city
// scheme the camera's three values; otherwise the wrapped point with, in the
// degrees format, the ground height of theSrtm (0 where it has none), in the
// degrees-minutes-seconds format height 0, in any other format nothing.
void Report(CVec2Temp<double> point, double zoom, int scheme, const CVec3Temp<double>& camera);

} // namespace MouseCoord

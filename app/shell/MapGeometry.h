#pragma once
// The numbers the 2D map window computes from its position and size: where
// Locate and LocateBound move it, the wheel's new zoom, the scale ruler and
// the graticule. Kept apart from the window so they can be checked as tables.

#include "numerix/Vec.h"
#include "win/Rect.h"
#include "win/String.h"

#include <vector>

namespace MapGeometry {

constexpr int MAX_FIT_LEVEL = 22;

// Locate's rules: a negative zoom or the current position itself gives
// FALSE (nothing happens); zoom 0 keeps the current zoom; the zoom is cut to
// a whole level and the centre normalised.
BOOL LocateCentre(const CVec3Temp<double>& current, const CVec3Temp<double>& requested, CVec3Temp<double>& result);

// LocateBound: the deepest level up to 22 at which the box fits the client
// area (Web Mercator pixels), and the box's centre at that level; z is the level.
CVec3Temp<double> FitBound(const CVec2Temp<double>& lt, const CVec2Temp<double>& br, CSize client);

// The wheel: step in tenths of a level (10: whole levels), up for a wheel
// turned away from the user.
double WheelZoom(double zoom, int step, bool up);

// Metres one ruler unit of rulerPixels stands for at the centre. The map
// draws level-L pixels enlarged zoom + 1 - L times (L the whole level), so
// the ruler divides by the same factor and stays true between levels.
double RulerMetres(double latitude, double zoom, double rulerPixels);
// The scale text of a length unit: 0 "%.1f m", 1 "%.3f km", else empty.
CString ScaleText(float metres, int lengthUnit);

// The graticule lines across a side of that size with that many cells.
std::vector<int> GraticuleLines(int size, int cells);

// The box zoom: the level at which a band bandWidth pixels wide fills a
// client area clientWidth wide, from the current zoom.
double BoxZoomLevel(double zoom, int clientWidth, int bandWidth);

// The corners of a normalised band in longitude and latitude as a box: the
// east edge past the west one across the date line (+360), the south edge
// below the north one.
void BandCorners(CVec2Temp<double>& lt, CVec2Temp<double>& br);
// A bound lies in the box when its first corner is strictly inside and its
// second inside (CBound::Include).
bool BoundInBox(const CVec2Temp<double>& boundLt, const CVec2Temp<double>& boundBr, const CVec2Temp<double>& lt,
                const CVec2Temp<double>& br);

// The measuring texts: a length in km by length unit (0 "%.1fm", 1
// "%.3f㎞"), an area in km² by area unit (0 "%.1f㎡", 1 "%.3fk㎡", 2 "%.1f亩",
// 3 "%.3f公顷"). FALSE for other units (the text is left as it was).
BOOL LengthText(double km, int unit, CString& text);
BOOL AreaText(double km2, int unit, CString& text);

// Turns the points by degrees (clockwise on the map) about the centre, in
// the level-20 pixels of Web Mercator, as the items scale themselves.
void RotateCoords(std::vector<CVec2Temp<double>>& points, const CVec2Temp<double>& centre, double degrees);

// The status bar's coordinates: the longitude into -180 ... 180 by steps of
// 360, the latitude into -90 ... 90 by steps of 180.
void WrapCoord(double& lon, double& lat);
// Metres a pixel at a whole zoom level, at least 1.
int PixelResolution(double zoom);

} // namespace MapGeometry

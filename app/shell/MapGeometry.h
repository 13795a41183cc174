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

} // namespace MapGeometry

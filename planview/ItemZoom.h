#pragma once
// The zoom that pixel sizes of point-like items are measured at: the 2D
// map's current zoom, and without a 2D map (tests, an import before the map
// exists, a tool) the middle of the item's own zoom range. Both truncated.

#include "planview/DI_Bound.h"
#include "numerix/Vec.h"
#include "win/Rect.h"

namespace Gdiplus {
struct PointF;
}

int ItemZoom(const CDI_Bound& item);
// The middle of the item's own zoom range, truncated, within 0..40 whatever
// a stored or pasted item says.
int MiddleZoom(const CDI_Bound& item);
// Degrees of longitude a pixel covers at that zoom: 360 / (256 << z).
double DegreesPerPixel(int zoom);
// One point through the view's projection pair (the items' UpdatePoints).
void ProjectPoint(CVec2Temp<double> coord, Gdiplus::PointF& out, CVec3Temp<double>& centre, CSize& size,
                  double (**pair)(double, int));

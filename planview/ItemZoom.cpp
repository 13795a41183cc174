/*
 * Picks the integer zoom level that an item's pixel sizes are worked out at, and converts levels
 * and coordinates for that purpose.
 */
#include "planview/ItemZoom.h"

#include "planview/ChildView.h"

#include "geodex/Coordinate.h"
#include "gdiplus/GdiplusTypes.h"

#include <algorithm>

int ItemZoom(const CDI_Bound& item)
{
    if (the2dMap)
        return int(the2dMap->m_vCenter.z);
    return MiddleZoom(item);
}

int MiddleZoom(const CDI_Bound& item)
{
    const float middle = (item.zmin + item.zmax) / 2;
    // Written as a negated test so that a NaN middle also gives 0 and never reaches the int
    // conversion.
    if (!(middle > 0))
        return 0;
    // A range of 3 to 18 has the middle 10.5 and gives 10.
    return middle < 40 ? int(middle) : 40;
}

double DegreesPerPixel(int zoom)
{
    // 64-bit shift: deep zooms neither overflow nor divide by zero.
    zoom = std::clamp(zoom, 0, 40);
    return 360.0 / double(256ULL << zoom);
}

void ProjectPoint(CVec2Temp<double> coord, Gdiplus::PointF& out, CVec3Temp<double>& centre, CSize& size,
                  double (**pair)(double, int))
{
    GetPositionByCroodinate(&coord, &out, 1, centre, size, pair);
}

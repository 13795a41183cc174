#include "planview/DI_Bound.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

void CDI_Bound::CalcZoomFromBound()
{
    double width = br.x - lt.x;
    double height = lt.y - br.y;
    if (width == 0)
        width = FLT_MAX;
    if (height == 0)
        height = FLT_MAX;
    double h = std::max(std::fabs(360 / width), std::fabs(180 / height));
    // A bound narrower than the division can express: halving infinity
    // would never end; it is as deep as a bound goes.
    if (std::isinf(h))
        h = DBL_MAX;
    double z = 0;
    while (h > 1) {
        z += 1;
        h /= 2;
    }
    z += h;
    while (z > 18)
        z -= 1;
    if (z < 1)
        z += 1;
    zmin = float(z - 1);
    zmax = float(z + 1);
}

void CDI_Bound::ShowAtAllLevels()
{
    const float middle = (zmin + zmax) / 2;
    const float half = std::max({middle - ALL_LEVELS_LOW, ALL_LEVELS_HIGH - middle, (zmax - zmin) / 2});
    zmin = middle - half;
    zmax = middle + half;
}

void CDI_Bound::GetBoundCenter(CVec3Temp<double>& out) const
{
    CVec2Temp<double> centre;
    CBound::GetBoundCenter(centre);
    out = CVec3Temp<double>(centre.x, centre.y, (double(zmin) + double(zmax)) / 2);
}

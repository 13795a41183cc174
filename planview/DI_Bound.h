#pragma once
// CDI_Bound: a bound with the zoom levels between which an item is shown.

#include "planview/Bound.h"

class CDI_Bound : public CBound {
public:
    static constexpr float DEFAULT_ZMIN = 2;
    static constexpr float DEFAULT_ZMAX = 23;

    CDI_Bound() = default;
    CDI_Bound(const CDI_Bound&) = default;
    CDI_Bound& operator=(const CDI_Bound&) = default;

    // The zoom range that fits the bound: the fitting level z, then z - 1 to z + 1.
    void CalcZoomFromBound();
    // Centre longitude, latitude and the middle of the zoom range.
    void GetBoundCenter(CVec3Temp<double>& out) const;
    using CBound::GetBoundCenter;

    float zmin = DEFAULT_ZMIN;
    float zmax = DEFAULT_ZMAX;
};

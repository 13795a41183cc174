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
    // Shown at every map level (ALL_LEVELS_LOW to ALL_LEVELS_HIGH): the
    // range is widened evenly about its middle, so that what the middle
    // stands for (the level the item was made at, which sizes shapes and
    // centres the item) stays.
    void ShowAtAllLevels();
    // Whether the item is shown at that zoom.
    bool IsShownAt(double zoom) const { return zmin <= zoom && zoom <= zmax; }
    static constexpr float ALL_LEVELS_LOW = 0;
    static constexpr float ALL_LEVELS_HIGH = 23;

    // Centre longitude, latitude and the middle of the zoom range.
    void GetBoundCenter(CVec3Temp<double>& out) const;
    using CBound::GetBoundCenter;

    float zmin = DEFAULT_ZMIN;
    float zmax = DEFAULT_ZMAX;
};

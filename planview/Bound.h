#pragma once
// CBound: a longitude/latitude rectangle. lt holds the smallest longitude and
// the largest latitude, br the largest longitude and the smallest latitude.
// The null bound is inside out (±FLT_MAX), so growing it by a point gives the
// point's own bound.

#include "numerix/Vec.h"

#include <cfloat>
#include <vector>

class CBound {
public:
    static constexpr double NULL_VALUE = double(FLT_MAX);

    CBound() { MakeNull(); }
    CBound(const CVec2Temp<double>& plt, const CVec2Temp<double>& pbr) : lt(plt), br(pbr) {}

    void MakeNull();
    int IsNull() const;
    // Strict on every side: a point on an edge is outside.
    int Include(const CVec2Temp<double>& point) const;
    int Include(const CVec3Temp<double>& point) const;
    int Include(const CBound& bound) const;
    void ExpandBound(const CVec2Temp<double>& point);
    // A null bound adds nothing.
    void ExpandBound(const CBound& bound);
    double BoundWidth() const;
    double BoundHeight() const;
    void GetBoundCenter(CVec2Temp<double>& out) const;

    CVec2Temp<double> lt;
    CVec2Temp<double> br;
};

// lt and br of the points; the null bound for an empty list.
void Get_CoordsToBound(std::vector<CVec2Temp<double>>& points, CVec2Temp<double>& lt, CVec2Temp<double>& br);
// The closed ring lt, (br.x, lt.y), br, (lt.x, br.y), lt.
void Get_BoundToCoords(CVec2Temp<double> lt, CVec2Temp<double> br, std::vector<CVec2Temp<double>>& out);

#pragma once
// Geodesic measures and globe geometry: distances in kilometres, lengths,
// areas, the globe's Cartesian space, coverage rings.
//
// Globe space: a Direct3D vector in kilometres from the earth's centre, y
// toward the north pole, x toward longitude 0 on the equator, z toward
// longitude 90 degrees east; the sphere's radius is 6378.137 km.

#include "d3d/D3DXMath.h"
#include "numerix/Vec.h"

#include <vector>

class CMath {
public:
    CMath() = default;
    CMath(const CMath&) = default;
    CMath& operator=(const CMath&) = default;
    virtual ~CMath();

    // Andoyer's formula on the ellipsoid, or the planar distance in a
    // Gauss-Krueger zone when the options ask for distance method 1.
    static double CalculateDistance(double lon1, double lat1, double lon2, double lat2);
    // Both points in the Xian-80 three-degree zone of the first.
    static double CalculateDistance_proj(double lon1, double lat1, double lon2, double lat2);
    static double CalculateLongness(std::vector<CVec2Temp<double>>& points);
    static double CalculatePerimeter(std::vector<CVec2Temp<double>>& points);
    // Square kilometres; a closing vertex that repeats the first is dropped.
    static double CalculateAcreagePolygon(std::vector<CVec2Temp<double>>& points);
    static void LnglatToXyz(CVec2Temp<double> point, D3DXVECTOR3& out, float altitudeKm);
    static void XyzToLnglat(D3DXVECTOR3 v, CVec2Temp<double>& out);
    // count points at the geodesic distance radiusKm around centre, the first
    // due west of it, then on clockwise (north next).
    static void GetCoverage(std::vector<CVec2Temp<double>>& ring, CVec2Temp<double> centre, float radiusKm, int count);
    // The point distanceKm along the straight chord from one point toward the
    // other, put back on the sphere.
    static void GetCoordBetween(CVec2Temp<double>& out, float distanceKm, CVec2Temp<double> from,
                                CVec2Temp<double> to);

    static constexpr double EARTH_RADIUS = 6378.137;
    static constexpr double FLATTENING = 0.0033528131778969143;
    static constexpr double EARTH_DIAMETER = 12756.274;
    static constexpr double AREA_RADIUS_SQUARED = 40680634.231716394;
    static constexpr double KM_PER_DEGREE = 111.31949440665055;
    static constexpr double INV_EARTH_RADIUS = 0.0001567855942887398;
};

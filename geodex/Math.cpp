/*
 * Measures distances, lengths and areas between points given in degrees (x longitude, y latitude),
 * and moves points to and from globe space. Line and ring lengths are sums of CalculateDistance,
 * which picks the ellipsoid formula or the projected plane from theOption on each call. Areas are
 * worked out on a sphere, with a planar estimate as the fallback, while coverage rings are laid on
 * the WGS84 ellipsoid. The methods are static and keep no state but one shared, constant
 * ellipsoid.
 */
#include "geodex/Math.h"

#include "geodex/Coordinate.h"
#include "geodex/Schemes.h"
#include "opt/Option.h"

#include <geodesic.h>

#include <cmath>

using namespace geodex;

namespace {

// Halves and converts in one product: Andoyer needs half the sum and half the difference of its
// angles.
constexpr double HALF_DEG_TO_RAD = 0.008726646259971648; // pi / 360

struct Unit {
    double x, y, z;
};

Unit UnitVector(const CVec2Temp<double>& p)
{
    const double lon = p.x * DEG_TO_RAD, lat = p.y * DEG_TO_RAD;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

double Dot(const Unit& a, const Unit& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The ring without consecutive repeats (the closing vertex included): a
// repeated vertex has no direction to its neighbour and made the angle NaN.
std::vector<CVec2Temp<double>> DistinctVertices(const std::vector<CVec2Temp<double>>& points)
{
    std::vector<CVec2Temp<double>> ring;
    ring.reserve(points.size());
    for (const auto& p : points)
        if (ring.empty() || !(ring.back() == p))
            ring.push_back(p);
    // The size test keeps one vertex when all points are equal; A, B, A comes out as A, B.
    while (ring.size() > 1 && ring.back() == ring.front())
        ring.pop_back();
    return ring;
}

// Shoelace sum over the degrees, each counted as 111.319 km along both axes, so a one-degree
// square gives about 12392 square kilometres. fabs makes the winding direction irrelevant.
double PlanarArea(const std::vector<CVec2Temp<double>>& ring)
{
    double sum = 0;
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    return std::fabs(sum / 2) * CMath::KM_PER_DEGREE * CMath::KM_PER_DEGREE;
}

const geod_geodesic& Wgs84()
{
    // Built on the first call and only read afterwards; the language makes this initialisation
    // safe between threads.
    static const geod_geodesic g = [] {
        geod_geodesic r;
        geod_init(&r, 6378137.0, 1 / 298.257223563);
        return r;
    }();
    return g;
}

} // namespace

CMath::~CMath() = default;

namespace {
// Andoyer's formula for the ellipsoid.
double Andoyer(double lon1, double lat1, double lon2, double lat2)
{
    // Equal points make S and w zero, and R would then be 0 / 0.
    if (lon1 == lon2 && lat1 == lat2)
        return 0;
    const double F = (lat1 + lat2) * HALF_DEG_TO_RAD;
    const double G = (lat1 - lat2) * HALF_DEG_TO_RAD;
    const double l = (lon1 - lon2) * HALF_DEG_TO_RAD;
    const double sG = std::sin(G), cG = std::cos(G), sF = std::sin(F), cF = std::cos(F);
    const double sl = std::sin(l), cl = std::cos(l);
    const double S = sG * sG * cl * cl + cF * cF * sl * sl;
    const double C = cG * cG * cl * cl + sF * sF * sl * sl;
    // w is half the angle between the points, hence the diameter in the result. From (0, 0) to (1,
    // 0), w is 0.0087266 and both correction terms vanish, giving 111.319 km.
    const double w = std::atan(std::sqrt(S / C));
    const double R = std::sqrt(S * C) / w;
    const double H1 = (3 * R - 1) / (2 * C);
    const double H2 = (3 * R + 1) / (2 * S);
    return w * CMath::EARTH_DIAMETER * (1 + CMath::FLATTENING * (H1 * sF * sF * cG * cG - H2 * cF * cF * sG * sG));
}
} // namespace

double CMath::CalculateDistance(double lon1, double lat1, double lon2, double lat2)
{
    if (theOption && theOption->m_nDistanceMethod == 1)
        return CalculateDistance_proj(lon1, lat1, lon2, lat2);
    return Andoyer(lon1, lat1, lon2, lat2);
}

double CMath::CalculateDistance_proj(double lon1, double lat1, double lon2, double lat2)
{
    // One zone for both points: in their own zones, points on either side of
    // a zone border lay a false easting (1000 km) apart.
    const int zone = CCoordinate::GaussKruegerZone(lon1);
    // The conversion overwrites its arguments, so it works on copies: if the second point fails
    // after the first succeeded, the fallback still needs both in degrees.
    double x1 = lon1, y1 = lat1, x2 = lon2, y2 = lat2;
    if (!CCoordinate::ConvertCoordnite_80(x1, y1, zone) || !CCoordinate::ConvertCoordnite_80(x2, y2, zone)) {
        // No projection: the ellipsoidal distance rather than a wrong one.
        return Andoyer(lon1, lat1, lon2, lat2);
    }
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1)) * 0.001;
}

double CMath::CalculateLongness(std::vector<CVec2Temp<double>>& points)
{
    double sum = 0;
    for (size_t i = 1; i < points.size(); ++i)
        sum += CalculateDistance(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    return sum;
}

double CMath::CalculatePerimeter(std::vector<CVec2Temp<double>>& points)
{
    // Also protects back() and front() from an empty list. Two points count the way there and
    // back.
    if (points.size() < 2)
        return 0;
    return CalculateLongness(points)
           + CalculateDistance(points.back().x, points.back().y, points.front().x, points.front().y);
}

double CMath::CalculateAcreagePolygon(std::vector<CVec2Temp<double>>& points)
{
    const std::vector<CVec2Temp<double>> ring = DistinctVertices(points);
    const size_t n = ring.size();
    if (n <= 2)
        return 0;
    double A = 0, B = 0;
    int kA = 0, kB = 0;
    // Sums the angles between neighbouring sides, sorted by the side they turn to, because acos
    // alone cannot tell an inner angle from its reflex counterpart.
    for (size_t k = 0; k < n; ++k) {
        const Unit V = UnitVector(ring[k]);
        const Unit P = UnitVector(ring[(k + n - 1) % n]);
        const Unit N = UnitVector(ring[(k + 1) % n]);
        const double nv = Dot(N, V), pv = Dot(P, V);
        // Dividing by nv before subtracting V leaves a vector perpendicular to V, the direction in
        // which the side to the next vertex sets out. Tp does the same for the previous one.
        const Unit Tn = {N.x / nv - V.x, N.y / nv - V.y, N.z / nv - V.z};
        const Unit Tp = {P.x / pv - V.x, P.y / pv - V.y, P.z / pv - V.z};
        const double cosine = Dot(Tn, Tp) / (std::sqrt(Dot(Tn, Tn)) * std::sqrt(Dot(Tp, Tp)));
        // Rounding can put the cosine of a straight angle just past -1.
        const double a = std::acos(Clamp(cosine, -1, 1));
        // Tn x Tp is parallel to V, so the ratio of one component gives its sign; the branches
        // pick a component of V that is not zero.
        double s;
        if (V.x != 0)
            s = (Tp.z * Tn.y - Tn.z * Tp.y) / V.x;
        else if (V.y != 0)
            s = -(Tp.z * Tn.x - Tn.z * Tp.x) / V.y;
        else
            s = (Tp.y * Tn.x - Tn.y * Tp.x) / V.z;
        if (s > 0) {
            A += a;
            ++kA;
        } else {
            B += a;
            ++kB;
        }
    }
    // The larger sum is taken as the inner angles and the others count as 2 pi minus themselves,
    // whichever way the ring runs. A flat L shape has A = 450 and B = 90 degrees: 450 + (360 - 90)
    // = 720, exactly (6 - 2) * 180. On the sphere the surplus over that, times the squared radius,
    // is the area.
    const double total = A > B ? A + (kB * TWO_PI - B) : B + (kA * TWO_PI - A);
    const double area = (total - (double(n) - 2) * M_PI) * AREA_RADIUS_SQUARED;
    // Also a NaN takes the planar way.
    if (!(area > 0))
        return PlanarArea(ring);
    return area;
}

void CMath::LnglatToXyz(CVec2Temp<double> point, D3DXVECTOR3& out, float altitudeKm)
{
    const double r = EARTH_RADIUS + altitudeKm;
    const double lon = point.x * DEG_TO_RAD, lat = point.y * DEG_TO_RAD;
    // At the earth's radius neighbouring floats lie about half a metre apart, which limits what
    // XyzToLnglat can give back.
    out.y = float(r * std::sin(lat));
    out.z = float(r * std::cos(lat) * std::sin(lon));
    out.x = float(r * std::cos(lat) * std::cos(lon));
}

void CMath::XyzToLnglat(D3DXVECTOR3 v, CVec2Temp<double>& out)
{
    const double length = D3DXVec3Length(&v);
    // Written as a negation so that a NaN length also ends here.
    if (!(length > 0)) {
        out = CVec2Temp<double>(0, 0);
        return;
    }
    // The float components can round to a ratio just past 1, where asin gives NaN.
    out.y = std::asin(Clamp(v.y / length, -1, 1)) * RAD_TO_DEG;
    out.x = std::atan2(double(v.z), double(v.x)) * RAD_TO_DEG;
}

void CMath::GetCoverage(std::vector<CVec2Temp<double>>& ring, CVec2Temp<double> centre, float radiusKm, int count)
{
    ring.clear();
    if (count <= 0)
        return;
    ring.reserve(size_t(count));
    // On the WGS84 ellipsoid at the asked distance: a ring turned on the
    // sphere about the polar axis shrank toward the poles.
    const double lat = ClampLatitude(centre.y, 90);
    for (int i = 0; i < count; ++i) {
        // With count 4 the azimuths are 270, 360, 450 and 540: west, north, east, south. The first
        // point is not repeated at the end.
        const double azimuth = 270.0 + 360.0 * i / count;
        double lat2, lon2, azi2;
        // geod_direct takes latitude before longitude and metres, the reverse of the order in
        // ring.
        geod_direct(&Wgs84(), lat, centre.x, azimuth, double(radiusKm) * 1000, &lat2, &lon2, &azi2);
        ring.emplace_back(lon2, lat2);
    }
}

void CMath::GetCoordBetween(CVec2Temp<double>& out, float distanceKm, CVec2Temp<double> from, CVec2Temp<double> to)
{
    D3DXVECTOR3 a, b, d;
    LnglatToXyz(from, a, 0);
    LnglatToXyz(to, b, 0);
    const D3DXVECTOR3 chord = b - a;
    D3DXVec3Normalize(&d, &chord);
    // The point lies below the surface, but XyzToLnglat uses only its direction. Half the chord
    // from (0, 0) to (90, 0), 4510 km, gives (45, 0). A distance longer than the chord runs on
    // past the target.
    XyzToLnglat(a + d * distanceKm, out);
}

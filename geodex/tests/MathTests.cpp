#include "geodex/Math.h"

#include "opt/Option.h"

#include <geodesic.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Kilometres between two points on the WGS84 ellipsoid (PROJ's geodesic).
double Geodesic(double lon1, double lat1, double lon2, double lat2)
{
    geod_geodesic g;
    geod_init(&g, 6378137, 1 / 298.257223563);
    double s12 = 0;
    geod_inverse(&g, lat1, lon1, lat2, lon2, &s12, nullptr, nullptr);
    return s12 / 1000;
}

std::vector<CVec2Temp<double>> Square(double lon, double lat, double side)
{
    return {{lon, lat}, {lon + side, lat}, {lon + side, lat + side}, {lon, lat + side}};
}

// Options with the distance method for the test's life.
class DistanceMethodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_options.m_nDistanceMethod = 1;
        theOption = &m_options;
    }
    void TearDown() override { theOption = nullptr; }
    COption m_options;
};

} // namespace

TEST(MathTest, Distances)
{
    struct Case {
        double lon1, lat1, lon2, lat2;
        double expected, tolerance;
    };
    const Case cases[] = {
        {116, 40, 116, 40, 0, 0},
        {0, 0, 1, 0, 111.31949079, 1e-7},   // along the equator: radius times the angle
        {0, 0, 0, 1, 110.573144, 1e-5},     // along a meridian, by the formula
        {1, 0, 0, 0, 111.31949079, 1e-7},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CMath::CalculateDistance(c.lon1, c.lat1, c.lon2, c.lat2), c.expected, c.tolerance)
            << c.lon1 << "," << c.lat1 << " - " << c.lon2 << "," << c.lat2;

    // Andoyer against the geodesic: a few metres over hundreds of kilometres.
    const double pairs[][4] = {{116.4, 39.9, 121.47, 31.23}, {0, 0, 0, 1}, {-73.9, 40.7, -0.1, 51.5},
                               {113.3, 23.1, 113.31, 23.11}, {100, -30, 101, -31}};
    for (const auto& p : pairs) {
        const double reference = Geodesic(p[0], p[1], p[2], p[3]);
        EXPECT_NEAR(CMath::CalculateDistance(p[0], p[1], p[2], p[3]), reference, reference * 2e-5 + 1e-6)
            << p[0] << "," << p[1];
    }
}

// Method 1 projects both points in the first point's zone: points on either
// side of a zone border used to be a false easting (1000 km) apart.
TEST_F(DistanceMethodTest, PlanarDistanceAcrossAZoneBorder)
{
    struct Case {
        double lon1, lat1, lon2, lat2;
    };
    const Case cases[] = {{118.4, 30, 118.6, 30}, {117.2, 31.8, 117.3, 31.9}, {119.4, 25, 119.6, 25.1}};
    for (const auto& c : cases) {
        const double d = CMath::CalculateDistance(c.lon1, c.lat1, c.lon2, c.lat2);
        const double reference = Geodesic(c.lon1, c.lat1, c.lon2, c.lat2);
        // Scale of the zone plane and the Xian-80 ellipsoid: within 0.1 %.
        EXPECT_NEAR(d, reference, reference * 1e-3) << c.lon1;
    }
    EXPECT_EQ(CMath::CalculateDistance(118.4, 30, 118.4, 30), 0);
}

TEST(MathTest, LengthAndPerimeter)
{
    std::vector<CVec2Temp<double>> one = {{1, 1}};
    EXPECT_EQ(CMath::CalculateLongness(one), 0);
    EXPECT_EQ(CMath::CalculatePerimeter(one), 0);
    std::vector<CVec2Temp<double>> three = {{0, 0}, {1, 0}, {1, 1}};
    EXPECT_DOUBLE_EQ(CMath::CalculateLongness(three),
                     CMath::CalculateDistance(0, 0, 1, 0) + CMath::CalculateDistance(1, 0, 1, 1));
    auto square = Square(0, 0, 1);
    const double sides = CMath::CalculateDistance(0, 0, 1, 0) + CMath::CalculateDistance(1, 0, 1, 1)
                         + CMath::CalculateDistance(1, 1, 0, 1) + CMath::CalculateDistance(0, 1, 0, 0);
    EXPECT_DOUBLE_EQ(CMath::CalculatePerimeter(square), sides);
    EXPECT_NEAR(CMath::CalculatePerimeter(square), 4 * 111, 2);
}

TEST(MathTest, AreaOfRings)
{
    // The formula's sphere (R = 6378.137 km) gives 12,391.7 km^2 for a 1-degree
    // square at the equator (the ellipsoid's is about 12,309).
    const double expected = 12391.7;
    auto square = Square(0, 0, 1);
    EXPECT_NEAR(CMath::CalculateAcreagePolygon(square), expected, 0.1);
    std::vector<CVec2Temp<double>> reversed(square.rbegin(), square.rend());
    EXPECT_NEAR(CMath::CalculateAcreagePolygon(reversed), expected, 0.1);
    // A ring closed by repeating its first vertex gave NaN.
    auto closed = square;
    closed.push_back(square.front());
    EXPECT_NEAR(CMath::CalculateAcreagePolygon(closed), expected, 0.1);
    auto repeated = square;
    repeated.insert(repeated.begin() + 2, square[2]);
    EXPECT_NEAR(CMath::CalculateAcreagePolygon(repeated), expected, 0.1);
    // Shrinks with the cosine of the latitude.
    auto north = Square(100, 60, 1);
    EXPECT_NEAR(CMath::CalculateAcreagePolygon(north) / expected, std::cos(60.5 * M_PI / 180), 0.01);

    std::vector<CVec2Temp<double>> two = {{0, 0}, {1, 1}};
    EXPECT_EQ(CMath::CalculateAcreagePolygon(two), 0);
    std::vector<CVec2Temp<double>> line = {{0, 0}, {1, 0}, {2, 0}};
    EXPECT_NEAR(CMath::CalculateAcreagePolygon(line), 0, 1e-9);
    std::vector<CVec2Temp<double>> closedLine = {{0, 0}, {1, 1}, {0, 0}};
    EXPECT_EQ(CMath::CalculateAcreagePolygon(closedLine), 0);
}

TEST(MathTest, GlobeSpace)
{
    D3DXVECTOR3 v;
    CMath::LnglatToXyz(CVec2Temp<double>(90, 0), v, 0);
    EXPECT_NEAR(v.x, 0, 1e-3);
    EXPECT_NEAR(v.y, 0, 1e-3);
    EXPECT_NEAR(v.z, 6378.137, 1e-3);
    CMath::LnglatToXyz(CVec2Temp<double>(0, 90), v, 10);
    EXPECT_NEAR(v.y, 6388.137, 1e-3);

    CVec2Temp<double> p;
    CMath::XyzToLnglat(D3DXVECTOR3(0, 6378.137f, 0), p);
    EXPECT_DOUBLE_EQ(p.y, 90);
    CMath::XyzToLnglat(D3DXVECTOR3(0, 0, 6378.137f), p);
    EXPECT_DOUBLE_EQ(p.x, 90);
    EXPECT_DOUBLE_EQ(p.y, 0);
    CMath::LnglatToXyz(CVec2Temp<double>(-123.4, -45.6), v, 0);
    CMath::XyzToLnglat(v, p);
    EXPECT_NEAR(p.x, -123.4, 1e-5);
    EXPECT_NEAR(p.y, -45.6, 1e-5);

    CMath::GetCoordBetween(p, 55.659745f, CVec2Temp<double>(0, 0), CVec2Temp<double>(1, 0));
    EXPECT_NEAR(p.x, 0.5, 1e-4);
    EXPECT_NEAR(p.y, 0, 1e-6);
}

// The ring lies at the asked distance at every latitude (PROJ's geodesic).
TEST(MathTest, CoverageRingRadius)
{
    for (double lat : {0.0, 36.0, 70.0, -55.0}) {
        const CVec2Temp<double> centre(116, lat);
        std::vector<CVec2Temp<double>> ring = {{1, 1}};
        CMath::GetCoverage(ring, centre, 1.0f, 36);
        ASSERT_EQ(ring.size(), 36u) << lat;
        for (const auto& p : ring)
            EXPECT_NEAR(Geodesic(centre.x, centre.y, p.x, p.y), 1.0, 1e-9) << lat;
        // First due west, on the centre's latitude; then toward the north.
        EXPECT_LT(ring[0].x, centre.x);
        EXPECT_NEAR(ring[0].y, centre.y, 1e-5);
        EXPECT_GT(ring[9].y, centre.y + 0.008);
        EXPECT_GT(ring[18].x, centre.x);
        EXPECT_NEAR(ring[18].y, centre.y, 1e-5);
    }
    std::vector<CVec2Temp<double>> ring;
    CMath::GetCoverage(ring, CVec2Temp<double>(0, 0), 100, 0);
    EXPECT_TRUE(ring.empty());
}

// The ring turned with D3DX as the system did: the same points at the equator
// (the west start, the clockwise turn), a smaller ring at 36 degrees.
TEST(MathTest, CoverageMatchesTheTurnedRingAtTheEquator)
{
    auto turned = [](CVec2Temp<double> centre, float radius, int count) {
        D3DXVECTOR3 c, p, axisPoint;
        CMath::LnglatToXyz(centre, c, 0);
        D3DXVec3Normalize(&c, &c);
        D3DXMATRIX rotation;
        D3DXMatrixRotationY(&rotation, float(radius * CMath::INV_EARTH_RADIUS));
        D3DXVec3TransformNormal(&p, &c, &rotation);
        std::vector<CVec2Temp<double>> ring;
        for (int i = 0; i < count; ++i) {
            D3DXMATRIX around;
            D3DXMatrixRotationAxis(&around, &c, float(i * 2 * M_PI / count));
            D3DXVec3TransformNormal(&axisPoint, &p, &around);
            CVec2Temp<double> out;
            CMath::XyzToLnglat(axisPoint, out);
            ring.push_back(out);
        }
        return ring;
    };
    const CVec2Temp<double> equator(30, 0);
    const auto old = turned(equator, 50, 12);
    std::vector<CVec2Temp<double>> ring;
    CMath::GetCoverage(ring, equator, 50, 12);
    ASSERT_EQ(ring.size(), old.size());
    for (size_t i = 0; i < ring.size(); ++i) {
        // Sphere against ellipsoid: a few hundred metres on 50 km.
        EXPECT_LT(Geodesic(ring[i].x, ring[i].y, old[i].x, old[i].y), 0.5) << i;
    }
    // At 36 degrees the turned ring of 1 km measured about 0.81 km.
    const CVec2Temp<double> mid(116, 36);
    const auto shrunk = turned(mid, 1, 4);
    EXPECT_NEAR(Geodesic(mid.x, mid.y, shrunk[0].x, shrunk[0].y), 0.81, 0.01);
}

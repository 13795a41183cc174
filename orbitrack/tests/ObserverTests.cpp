// Sub-satellite point, observer and look angles, and the prediction table.

#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Math.h"
#include "orbitrack/SGP_Time.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Equatorial radius in km: 6378.135 rounded to single precision. The rounding takes off about
// 0.00023 km, more than the 1e-5 km the position checks allow, so the unrounded number would not
// do here.
constexpr double kRe = 6378.134765625;
constexpr double kE2 = 0.006694317778266723;
constexpr double kRad = 0.017453292519943295;

const char* const kIss = "ISS (ZARYA)\n"
                         "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
                         "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n";

// Inertial position of a geodetic point at the Julian date, from the ellipsoid directly.
void GeodeticToInertial(double latDeg, double lonDeg, double altKm, double jd, double out[3])
{
    const double lat = latDeg * kRad;
    const double lst = CSGP_Time::ThetaG_JD(jd) + lonDeg * kRad;
    const double n = kRe / std::sqrt(1.0 - kE2 * std::sin(lat) * std::sin(lat));
    out[0] = (n + altKm) * std::cos(lat) * std::cos(lst);
    out[1] = (n + altKm) * std::cos(lat) * std::sin(lst);
    out[2] = (n * (1.0 - kE2) + altKm) * std::sin(lat);
}

// The sub-satellite point, put back on the ellipsoid, gives the satellite
// position again, in both hemispheres and on both sides of the date line.
TEST(SubSatellitePoint, RoundTripsToThePosition)
{
    CSGP sat;
    ASSERT_EQ(sat.SetTleData(kIss), 1);
    bool south = false, north = false, west = false, east = false;
    // At 15.72 revolutions per day one takes about 91.6 minutes, so the samples from 0 to 196
    // minutes cover a little over two and reach both hemispheres and both signs of longitude.
    for (int minute = 0; minute < 200; minute += 7) {
        SCOPED_TRACE(minute);
        const double jd = sat.m_dEpochJD + minute / 1440.0;
        ASSERT_EQ(sat.Calculate_Pos(jd), 1);
        EXPECT_GE(sat.m_dSubLatitude, -90.0);
        EXPECT_LE(sat.m_dSubLatitude, 90.0);
        EXPECT_GE(sat.m_dSubLongitude, -180.0);
        EXPECT_LE(sat.m_dSubLongitude, 180.0);
        EXPECT_NEAR(sat.m_dSubAltitude, 350.0, 40.0);
        EXPECT_EQ(sat.m_dSubJD, jd);
        double p[3];
        GeodeticToInertial(sat.m_dSubLatitude, sat.m_dSubLongitude, sat.m_dSubAltitude, jd, p);
        // 1e-5 km is one centimetre.
        EXPECT_NEAR(p[0], sat.m_pos[0], 1e-5);
        EXPECT_NEAR(p[1], sat.m_pos[1], 1e-5);
        EXPECT_NEAR(p[2], sat.m_pos[2], 1e-5);
        EXPECT_NEAR(sat.m_pos[3], std::hypot(sat.m_pos[0], sat.m_pos[1], sat.m_pos[2]), 1e-9);
        // The flags make sure the run really met all four cases; without them a track that stayed
        // in one hemisphere would pass.
        south |= sat.m_dSubLatitude < -10.0;
        north |= sat.m_dSubLatitude > 10.0;
        west |= sat.m_dSubLongitude < -10.0;
        east |= sat.m_dSubLongitude > 10.0;
    }
    EXPECT_TRUE(south && north && west && east);
}

TEST(Observer, PositionOnTheEllipsoidTurningWithTheEarth)
{
    CSGP sat;
    // The height is given in metres: 50 here is the 0.05 km of the expected point below.
    sat.SetGeodetic(39.9, 116.4, 50.0, 0.0);
    const double jd = 2454000.25;
    double pos[4], vel[4];
    sat.Calculate_User_PosVel(jd, pos, vel);
    double expected[3];
    GeodeticToInertial(39.9, 116.4, 0.05, jd, expected);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(pos[i], expected[i], 1e-6);
    EXPECT_NEAR(pos[3], std::hypot(pos[0], pos[1], pos[2]), 1e-9);
    // Earth rotation: |v| = omega * distance from the axis.
    EXPECT_NEAR(vel[3], 7.292115855228083e-05 * std::hypot(pos[0], pos[1]), 1e-12);
    // The earth turns about the z axis, so an observer has no velocity along it.
    EXPECT_EQ(vel[2], 0.0);
    EXPECT_NEAR(sat.m_dObsTheta, CSGP_Math::fmod2p(CSGP_Time::ThetaG_JD(jd) + 116.4 * kRad), 1e-12);
}

// Look angles against the local east-north-up frame built from vectors.
TEST(Observer, LookAnglesAndVisibility)
{
    CSGP sat;
    ASSERT_EQ(sat.SetTleData(kIss), 1);
    sat.SetGeodetic(35.0, -97.0, 300.0, 0.0);
    int above = 0, below = 0;
    // A full day in steps of three minutes, 480 samples, so that both the visible and the hidden
    // branch are met.
    for (int minute = 0; minute < 1440; minute += 3) {
        SCOPED_TRACE(minute);
        const double jd = sat.m_dEpochJD + minute / 1440.0;
        // The position is computed before the observation at each date, because the look angles
        // are those of the satellite at that same date.
        ASSERT_EQ(sat.Calculate_Pos(jd), 1);
        sat.Calculate_Obs(jd);
        EXPECT_EQ(sat.m_dObsJD, jd);

        double obs[3];
        GeodeticToInertial(35.0, -97.0, 0.3, jd, obs);
        const double lat = 35.0 * kRad;
        const double lst = CSGP_Time::ThetaG_JD(jd) - 97.0 * kRad;
        // The up vector is the ellipsoid normal at the geodetic latitude, not the line from the
        // earth's centre; the two differ away from the equator and the poles, and elevation is
        // measured from the former.
        const double up[3] = {std::cos(lat) * std::cos(lst), std::cos(lat) * std::sin(lst), std::sin(lat)};
        const double east[3] = {-std::sin(lst), std::cos(lst), 0.0};
        const double north[3] = {-std::sin(lat) * std::cos(lst), -std::sin(lat) * std::sin(lst), std::cos(lat)};
        const double r[3] = {sat.m_pos[0] - obs[0], sat.m_pos[1] - obs[1], sat.m_pos[2] - obs[2]};
        const double range = std::hypot(r[0], r[1], r[2]);
        const double elevation = std::asin(CSGP_Math::Dot(r, up) / range) / kRad;
        // Azimuth runs from north through east, hence the east part as the first argument: a
        // satellite due east gives 90 degrees.
        double azimuth = std::atan2(CSGP_Math::Dot(r, east), CSGP_Math::Dot(r, north)) / kRad;
        if (azimuth < 0.0)
            azimuth += 360.0;

        EXPECT_NEAR(sat.m_dRange, range, 1e-6);
        EXPECT_GE(sat.m_dAzimuth, 0.0);
        EXPECT_LT(sat.m_dAzimuth, 360.0);
        // The remainder compares on the circle, so 359.99999999 and 0 count as neighbours.
        EXPECT_NEAR(std::remainder(sat.m_dAzimuth - azimuth, 360.0), 0.0, 1e-7);
        if (sat.m_nVisible) {
            ++above;
            // Refraction lifts the apparent elevation by at most about half a degree.
            EXPECT_GE(sat.m_dElevation, 0.0);
            EXPECT_GT(sat.m_dElevation, elevation);
            EXPECT_LT(sat.m_dElevation - elevation, 0.6);
        } else {
            ++below;
            EXPECT_NEAR(sat.m_dElevation, elevation, 1e-7); // the uncorrected value
            EXPECT_LT(sat.m_dElevation, 0.0);
        }
    }
    EXPECT_GT(above, 0);
    // A satellite some 350 km up is below the horizon of one place for most of the day.
    EXPECT_GT(below, above);
}

TEST(Observer, RangeRateIsTheChangeOfRange)
{
    CSGP sat;
    ASSERT_EQ(sat.SetTleData(kIss), 1);
    sat.SetGeodetic(-33.9, 18.4, 0.0, 0.0);
    const double jd = sat.m_dEpochJD + 0.3;
    // Half a second on each side makes the two ranges one second apart, so r1 - r0 is already in
    // km per second. Near 2454000 a Julian date held in a double resolves about 40 microseconds,
    // or a few tenths of a metre of satellite motion, which the tolerance of 1e-3 has to cover.
    const double dt = 0.5 / 86400.0;
    sat.Calculate_Pos(jd - dt);
    sat.Calculate_Obs(jd - dt);
    const double r0 = sat.m_dRange;
    sat.Calculate_Pos(jd + dt);
    sat.Calculate_Obs(jd + dt);
    const double r1 = sat.m_dRange;
    // Back to the middle date, since the rate under test must belong to the centre of the two
    // ranges.
    sat.Calculate_Pos(jd);
    sat.Calculate_Obs(jd);
    EXPECT_NEAR(sat.m_dRangeRate, r1 - r0, 1e-3);
}

std::string ReadText(const std::filesystem::path& path)
{
    // Binary mode keeps the carriage returns, which the line count below looks for.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Prediction, TableLines)
{
    const auto dir = testing_support::MakeTempFolder("prediction");
    const auto path = (dir / CSGP::kPredictionFile).string();
    CSGP sat;
    ASSERT_EQ(sat.SetTleData(kIss), 1);
    sat.SetGeodetic(30.0, 120.0, 10.0, 0.0);
    const double start = sat.m_dEpochJD + 0.1;

    // A line is expected for each offset 0, step, 2 * step and so on that is below the span: 0.25
    // over 1.0 gives 0, 0.25, 0.5 and 0.75. A step too small to change the date would repeat the
    // same line for ever, so it ends after one; 1e-11 day is far under the 4.7e-10 a double
    // resolves at these dates.
    struct Case {
        const char* what;
        double step, span;
        int lines;
    } cases[] = {
        {"span shorter than the step", 0.5, 0.1, 1},
        {"a quarter-day step over a day", 0.25, 1.0, 4},
        {"one-minute steps over ten minutes", 1.0 / 1440.0, 10.0 / 1440.0, 10},
        {"a step that does not advance", 0.0, 1.0, 1},
        {"a step below the date's resolution", 1e-11, 1e-6, 1},
        {"a tenth of a day three times: the third step is not below the span", 0.1, 0.3, 3},
        {"empty span", 0.1, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sat.WritePrediction(path.c_str(), c.step, start, c.span));
        const std::string text = ReadText(path);
        int lines = 0;
        // Each table line begins with the line break instead of ending with it, so the breaks
        // count the lines.
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
            ++lines;
        EXPECT_EQ(lines, c.lines);
        // An empty span still succeeds and leaves an empty file, which has no first line to check.
        if (c.lines == 0)
            continue;
        // The first line is the observation at the start.
        CSGP check;
        // A separate object computes the expected line, so that nothing left in sat by the writing
        // can hide an error.
        check.CloneTLE(&sat);
        check.SetGeodetic(30.0, 120.0, 10.0, 0.0);
        check.Calculate_Pos(start);
        check.Calculate_Obs(start);
        CString first;
        first.Format("\r\n%f\t%f\t%f\t%f", start, check.m_dAzimuth, check.m_dElevation, check.m_dRange);
        // A table shorter than the expected line gives a shorter substring and fails the
        // comparison.
        EXPECT_EQ(text.substr(0, size_t(first.GetLength())), first.str());
    }
    EXPECT_FALSE(sat.WritePrediction((dir / "no-such-folder" / "x.txt").string().c_str(), 0.1, start, 1.0));

    // A step so small that the table would never end in practice is refused
    // before anything is written.
    const auto tiny = dir / "tiny.txt";
    // 1e-9 day is just large enough to move the date, so this one would advance, through a
    // thousand million lines.
    EXPECT_FALSE(sat.WritePrediction(tiny.string().c_str(), 1e-9, start, 1.0));
    EXPECT_FALSE(std::filesystem::exists(tiny));
    // A disk that takes no more bytes: the failed write is reported.
    if (std::filesystem::exists("/dev/full"))
        EXPECT_FALSE(sat.WritePrediction("/dev/full", 0.25, start, 1.0));
}

} // namespace

#include "d3d/D3DXMath.h"

namespace {

// The globe point: 6378.137 km plus the altitude from the centre, y to the
// north pole, x to longitude 0, z to longitude 90 east.
TEST(GlobePoint, FromTheSubSatellitePoint)
{
    CSGP sat;
    ASSERT_EQ(sat.SetTleData(kIss), 1);
    ASSERT_EQ(sat.Calculate_Pos(sat.m_dEpochJD + 0.37), 1);
    D3DXVECTOR3 v;
    sat.GetECEF(v);
    // The components are single precision, spaced about 0.0005 km apart at this size, which is why
    // the tolerances here are wider than in the tests above. They are widened to double before
    // squaring.
    const double r = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    EXPECT_NEAR(r, 6378.137 + sat.m_dSubAltitude, 0.01);
    // The geodetic latitude is used directly as the angle on a sphere, so the arcsine of y / r
    // gives it back without any flattening term.
    EXPECT_NEAR(std::asin(v.y / r) / kRad, sat.m_dSubLatitude, 1e-4);
    EXPECT_NEAR(std::atan2(v.z, v.x) / kRad, sat.m_dSubLongitude, 1e-4);
}

} // namespace

// Time conversions of the orbit code.

#include "orbitrack/SGP_Math.h"
#include "orbitrack/SGP_Time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SGPTime, JulianDateOfEpoch)
{
    // Spacetrack Report No. 3, set 88888: 1980 day 275.98708465.
    EXPECT_NEAR(CSGP_Time::Julian_Date_of_Epoch(80275.98708465), 2444514.48708465, 1e-8);
    // Two-digit year 57 is 1957, 56 is 2056 (1 January 0h: Meeus' tables).
    EXPECT_NEAR(CSGP_Time::Julian_Date_of_Epoch(57001.0), 2435839.5, 1e-9);
    EXPECT_NEAR(CSGP_Time::Julian_Date_of_Epoch(56001.0), 2471998.5, 1e-9);
    EXPECT_NEAR(CSGP_Time::Julian_Date_of_Epoch(0001.5), 2451545.0, 1e-9);
    EXPECT_NEAR(CSGP_Time::Julian_Date_of_Year(2000.0), 2451543.5, 1e-9);
}

TEST(SGPTime, GreenwichSiderealAngle)
{
    // J2000.0: 280.46061837 degrees (IAU 1982 expression).
    EXPECT_NEAR(CSGP_Math::Degrees(CSGP_Time::ThetaG_JD(2451545.0)), 280.4606184, 1e-6);
    // 1987 April 10, 0h UT: 13h 10m 46.3668s = 197.693195 degrees (Meeus, example 12.a).
    EXPECT_NEAR(CSGP_Math::Degrees(CSGP_Time::ThetaG_JD(2446895.5)), 197.693195, 1e-5);
    const double t = CSGP_Time::ThetaG_JD(2460000.123);
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, CSGP_Math::kTwoPi);
}

struct CalendarCase {
    int year, month, day, hour, minute, second;
    double epoch;
    bool reversible; // two-digit years reach back only to 1957-2056
};

TEST(SGPTime, TimeNORADBothWays)
{
    const CalendarCase cases[] = {
        {2008, 3, 1, 0, 0, 0, 8061.0, true},   // leap year: 31 + 29 + 1
        {2100, 3, 1, 0, 0, 0, 60.0, false},    // 2100 is no leap year: 31 + 28 + 1
        {1900, 3, 1, 0, 0, 0, 60.0, false},    // nor is 1900
        {2000, 3, 1, 0, 0, 0, 61.0, true},     // 2000 is one
        {2001, 3, 1, 0, 0, 0, 1060.0, true},
        {1957, 12, 31, 12, 0, 0, 57365.5, true},
        {2056, 1, 1, 6, 0, 0, 56001.25, true},
        {2023, 12, 31, 23, 59, 59, 23365.0 + 86399.0 / 86400.0, true},
    };
    for (const CalendarCase& c : cases) {
        SCOPED_TRACE(c.year * 10000 + c.month * 100 + c.day);
        EXPECT_NEAR(CSGP_Time::TimeNORAD(c.year, c.month, c.day, c.hour, c.minute, c.second), c.epoch, 1e-9);
        if (!c.reversible)
            continue;
        int y, mo, d, h, mi, s;
        CSGP_Time::TimeNORAD(c.epoch, y, mo, d, h, mi, s);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(mo, c.month);
        EXPECT_EQ(d, c.day);
        EXPECT_EQ(h, c.hour);
        EXPECT_EQ(mi, c.minute);
        EXPECT_EQ(s, c.second);
    }
}

TEST(SGPTime, TimeNORADCarriesRoundingIntoTheNextDay)
{
    int y, mo, d, h, mi, s;
    // A fifth of a second before midnight on 28 February 2001 (no leap year).
    CSGP_Time::TimeNORAD(1059.0 + (86400.0 - 0.2) / 86400.0, y, mo, d, h, mi, s);
    EXPECT_EQ(y, 2001);
    EXPECT_EQ(mo, 3);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(mi, 0);
    EXPECT_EQ(s, 0);
    // And before midnight on New Year's Eve the year moves on.
    CSGP_Time::TimeNORAD(99365.0 + (86400.0 - 0.2) / 86400.0, y, mo, d, h, mi, s);
    EXPECT_EQ(y, 2000);
    EXPECT_EQ(mo, 1);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(h, 0);
}

TEST(SGPTime, CalendarOfJulianDate)
{
    struct Case {
        double jd;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {2451545.0, 2000, 1, 1, 12, 0, 0},
        {2444514.48708465, 1980, 10, 1, 23, 41, 24},   // the epoch of set 88888
        {2436116.31, 1957, 10, 4, 19, 26, 24},         // Meeus example 7.a
        {2488069.5, 2100, 1, 1, 0, 0, 0},
        {2488128.5, 2100, 3, 1, 0, 0, 0},              // after the 28 days of February 2100
        {2451544.5 - 0.2 / 86400.0, 2000, 1, 1, 0, 0, 0}, // rounds up across midnight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jd);
        int y, mo, d, h, mi, s;
        CSGP_Time::Julian_Date_of_Epoch(c.jd, y, mo, d, h, mi, s);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(mo, c.month);
        EXPECT_EQ(d, c.day);
        EXPECT_EQ(h, c.hour);
        EXPECT_EQ(mi, c.minute);
        EXPECT_EQ(s, c.second);
    }
}

TEST(SGPMath, Helpers)
{
    EXPECT_DOUBLE_EQ(CSGP_Math::Modulus(-1.0, 360.0), 359.0);
    EXPECT_DOUBLE_EQ(CSGP_Math::Modulus(725.0, 360.0), 5.0);
    EXPECT_NEAR(CSGP_Math::actan(-1.0, 1.0), 7.0 * CSGP_Math::kPi / 4.0, 1e-15);
    EXPECT_NEAR(CSGP_Math::actan(1.0, -1.0), 3.0 * CSGP_Math::kPi / 4.0, 1e-15);
    EXPECT_DOUBLE_EQ(CSGP_Math::actan(-1.0, 0.0), 3.0 * CSGP_Math::kPi / 2.0);
    EXPECT_DOUBLE_EQ(CSGP_Math::ArcSin(1.5), CSGP_Math::kPi / 2.0);
    EXPECT_NEAR(CSGP_Math::ArcSin(-0.5), -CSGP_Math::kPi / 6.0, 1e-15);
    double v[4] = {3.0, 4.0, 12.0, 0.0};
    CSGP_Math::Magnitude(v);
    EXPECT_DOUBLE_EQ(v[3], 13.0);
    // Columns past the end of the text are not read.
    EXPECT_DOUBLE_EQ(CSGP_Math::Real_Value("12.5", 0, 10), 12.5);
    EXPECT_DOUBLE_EQ(CSGP_Math::Real_Value("12.5", 8, 4), 0.0);
    EXPECT_EQ(CSGP_Math::Integer_Value(" -42x", 0, 5), -42);
    EXPECT_EQ(CSGP_Math::Integer_Value("abc", 0, 3), 0);
}

} // namespace

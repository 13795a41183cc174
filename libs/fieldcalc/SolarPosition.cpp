/*
 * Computes where the sun stands at a UTC moment and when it rises, culminates and sets on a local
 * day. Sun gives the declination and equation of time, At turns them into an hour angle and then
 * elevation and azimuth, and Day searches over At for its times. The functions share no state, so
 * calls may come in any order.
 */
#include "fieldcalc/SolarPosition.h"

#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double RAD = PI / 180;
constexpr double DAY = 86400;

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d)
{
    // January and February count as the last months of the previous year, which puts the leap day
    // at the year's end.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 falls in era -1, not 0.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the shifted year is 1969, era 4, yoe 369 and doy 306, so doe is 135080;
    // 584388 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

double Normalize360(double a)
{
    // fmod keeps the sign of its argument, so -30 stays -30 and needs the added turn to become
    // 330.
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360 : a;
}

} // namespace

void CSolarPosition::Sun(double utcSeconds, double& declination, double& equationOfTime)
{
    // Julian centuries from J2000.0.
    const double jd = utcSeconds / DAY + 2440587.5;
    const double t = (jd - 2451545.0) / 36525.0;
    const double l0 = Normalize360(280.46646 + t * (36000.76983 + t * 0.0003032));
    const double m = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double e = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double c = std::sin(m * RAD) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                     std::sin(2 * m * RAD) * (0.019993 - 0.000101 * t) + std::sin(3 * m * RAD) * 0.000289;
    const double trueLong = l0 + c;
    const double omega = 125.04 - 1934.136 * t;
    const double lambda = trueLong - 0.00569 - 0.00478 * std::sin(omega * RAD);
    // The mean obliquity in degrees, minutes and seconds, nested so that each division by 60 moves
    // up one unit.
    const double eps0 = 23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60) / 60;
    const double eps = eps0 + 0.00256 * std::cos(omega * RAD);
    declination = std::asin(std::sin(eps * RAD) * std::sin(lambda * RAD)) / RAD;
    const double y = std::pow(std::tan(eps * RAD / 2), 2);
    const double eot = y * std::sin(2 * l0 * RAD) - 2 * e * std::sin(m * RAD) +
                       4 * e * y * std::sin(m * RAD) * std::cos(2 * l0 * RAD) -
                       0.5 * y * y * std::sin(4 * l0 * RAD) - 1.25 * e * e * std::sin(2 * m * RAD);
    // The sum is in radians; a degree of rotation takes 1440 / 360 = 4 minutes.
    equationOfTime = 4 * eot / RAD; // minutes
}

SOLAR_POSITION CSolarPosition::At(double lon, double lat, double utcSeconds)
{
    double decl = 0, eot = 0;
    Sun(utcSeconds, decl, eot);
    // Before 1970 the remainder is negative: -3600 s gives -60 + 1440 = 1380 minutes, or 23:00.
    const double minutes = std::fmod(utcSeconds, DAY) / 60 + (utcSeconds < 0 ? 1440 : 0);
    const double trueSolar = minutes + eot + 4 * lon;
    // True solar time 720, noon, gives hour angle 0. The angle is used just through sine and
    // cosine, so values above 180 need no folding.
    double hourAngle = trueSolar / 4 - 180;
    if (hourAngle < -180)
        hourAngle += 360;
    const double latR = lat * RAD, declR = decl * RAD, haR = hourAngle * RAD;
    double cosZenith = std::sin(latR) * std::sin(declR) + std::cos(latR) * std::cos(declR) * std::cos(haR);
    // Rounding can carry the cosine slightly past 1, where acos would return NaN.
    cosZenith = std::fmax(-1.0, std::fmin(1.0, cosZenith));
    const double zenith = std::acos(cosZenith);
    SOLAR_POSITION out;
    out.elevation = 90 - zenith / RAD;
    // Azimuth from north through east.
    const double az = std::atan2(std::sin(haR), std::cos(haR) * std::sin(latR) - std::tan(declR) * std::cos(latR));
    // atan2 here measures from south, so half a turn is added: a noon sun south of the observer
    // gives 0 and becomes 180.
    out.azimuth = Normalize360(az / RAD + 180);
    return out;
}

double CSolarPosition::DayStart(int year, int month, int day, double zoneHours)
{
    return double(DaysFromCivil(year, month, day)) * DAY - zoneHours * 3600;
}

SUN_DAY CSolarPosition::Day(double lon, double lat, int year, int month, int day, double zoneHours)
{
    const double start = DayStart(year, month, day, zoneHours);
    auto elevation = [&](double t) { return At(lon, lat, t).elevation; };
    SUN_DAY out;
    // Transit: the hour angle is 0 where local mean noon is moved by the
    // equation of time; two rounds settle it to well under a second.
    double noon = start + DAY / 2 - lon * 240;
    for (int i = 0; i < 3; ++i) {
        double decl = 0, eot = 0;
        Sun(noon, decl, eot);
        // The transit formula counts minutes from a UTC midnight, which need not be the start of
        // the local day.
        const double dayStartUtc = std::floor(noon / DAY) * DAY;
        // At longitude 116.39 this is 720 - 465.56 = 254.44 minutes, about 04:14 UTC, before the
        // equation of time is taken off.
        noon = dayStartUtc + (720 - 4 * lon - eot) * 60;
        // Keep the transit inside the local day.
        while (noon < start)
            noon += DAY;
        while (noon >= start + DAY)
            noon -= DAY;
    }
    out.noon = noon;
    const double high = elevation(noon);
    // Half a day either side of the transit stands for the lowest sun; the lower of the two
    // decides.
    const double low = std::fmin(elevation(noon - DAY / 2), elevation(noon + DAY / 2));
    if (high < HORIZON_DEGREES) {
        out.kind = SUN_DAY_POLAR_NIGHT;
        return out;
    }
    if (low > HORIZON_DEGREES) {
        out.kind = SUN_DAY_POLAR_DAY;
        return out;
    }
    // The crossing between the lowest point and the transit, by halving.
    auto crossing = [&](double below, double above) {
        // Sixty halvings shrink the half day to the limit of a double. The ends are named by the
        // sun's height, not by time, so the same search serves sunset, where below is the later
        // moment.
        for (int i = 0; i < 60; ++i) {
            const double mid = (below + above) / 2;
            (elevation(mid) < HORIZON_DEGREES ? below : above) = mid;
        }
        return (below + above) / 2;
    };
    out.rise = crossing(noon - DAY / 2, noon);
    out.set = crossing(noon + DAY / 2, noon);
    return out;
}

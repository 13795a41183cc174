#pragma once
// The sun seen from a place: elevation and azimuth at a moment, and the
// sunrise, solar noon and sunset of a local day, from the standard
// solar-position formulas (Meeus' low-precision sun: mean anomaly, equation
// of centre, apparent longitude, obliquity, equation of time). Times are UTC
// seconds since 1970-01-01.

struct SOLAR_POSITION {
    double elevation = 0; // degrees above the horizon, without refraction
    double azimuth = 0;   // degrees from north through east
};

enum SUN_DAY_KIND {
    SUN_DAY_NORMAL,      // the sun rises and sets that day
    SUN_DAY_POLAR_DAY,   // above the horizon all day
    SUN_DAY_POLAR_NIGHT, // below the horizon all day
};

struct SUN_DAY {
    SUN_DAY_KIND kind = SUN_DAY_NORMAL;
    double noon = 0;  // transit (UTC seconds)
    double rise = 0;  // valid for SUN_DAY_NORMAL only
    double set = 0;
};

class CSolarPosition {
public:
    // The sun's upper limb on the horizon with standard refraction (34' + 16').
    static constexpr double HORIZON_DEGREES = -0.8333;

    static SOLAR_POSITION At(double lon, double lat, double utcSeconds);
    // The local day (year, month, day in the time zone zoneHours east of UTC).
    static SUN_DAY Day(double lon, double lat, int year, int month, int day, double zoneHours);
    // UTC seconds of 00:00 of that civil date in the zone.
    static double DayStart(int year, int month, int day, double zoneHours);

private:
    // Declination (degrees) and equation of time (minutes) at a moment.
    static void Sun(double utcSeconds, double& declination, double& equationOfTime);
};

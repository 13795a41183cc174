/*
 * Converts between calendar times, NORAD epochs and Julian dates, and gives the sidereal angle of
 * a Julian date. An epoch is split into a two-digit year and a day of year counted from 1, so its
 * Julian date is that of 0 January plus the day. Both conversions back to a calendar time go to
 * whole seconds before they settle the day.
 */
#include "orbitrack/SGP_Time.h"

#include "orbitrack/SGP_Math.h"

#include <cmath>

int CSGP_Time::DaysInMonth(int year, int month)
{
    switch (month) {
    case 2:
        return IsLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return 31;
    }
}

double CSGP_Time::TimeNORAD(int year, int month, int day, int hour, int minute, int second)
{
    int dayOfYear = day;
    // 1 March 2008 gives 1 + 31 + 29 = 61.
    for (int m = 1; m < month && m <= 12; ++m)
        dayOfYear += DaysInMonth(year, m);
    return (year % 100) * 1000.0 + dayOfYear + (second + 60.0 * minute + 3600.0 * hour) * 0.000011574074074074073;
}

void CSGP_Time::TimeNORAD(double epoch, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    const double whole = std::floor(epoch);
    int seconds = int((epoch - whole) * 86400.0 + 0.45);
    const long wholeDays = long(whole);
    // For 8061.5 the day is 61 and the year 8, which FullYear makes 2008; the loop below takes off
    // 31 and 29 and leaves 1 March.
    int dayOfYear = int(wholeDays % 1000);
    year = FullYear(int(wholeDays / 1000));
    if (seconds >= 86400) {
        // The rounding reached midnight: the time belongs to the next day.
        seconds -= 86400;
        ++dayOfYear;
        if (dayOfYear > (IsLeapYear(year) ? 366 : 365)) {
            dayOfYear = 1;
            ++year;
        }
    }
    month = 1;
    while (month < 12 && dayOfYear > DaysInMonth(year, month)) {
        dayOfYear -= DaysInMonth(year, month);
        ++month;
    }
    day = dayOfYear;
    hour = seconds / 3600;
    minute = seconds % 3600 / 60;
    second = seconds % 60;
}

double CSGP_Time::Julian_Date_of_Year(double year)
{
    const double y = year - 1.0;
    const double a = CSGP_Math::Trunc(y / 100.0);
    const double b = 2.0 - a + CSGP_Math::Trunc(a / 4.0);
    // For 2000, a is 19 and b is -13: 730134 + 428 + 1720994.5 - 13 = 2451543.5, the start of 31
    // December 1999.
    return CSGP_Math::Trunc(365.25 * y) + 428.0 + 1720994.5 + b;
}

double CSGP_Time::Julian_Date_of_Epoch(double epoch)
{
    const int year = FullYear(int(epoch * 0.001));
    return Julian_Date_of_Year(year) + std::fmod(epoch, 1000.0);
}

void CSGP_Time::Julian_Date_of_Epoch(double julianDate, int& year, int& month, int& day, int& hour, int& minute,
                                     int& second)
{
    // Whole seconds first, so that a time rounding up to midnight moves the date.
    const double totalSeconds = std::floor((julianDate + 0.5) * 86400.0 + 0.5);
    // Julian days begin at noon; the half day added above makes z change at midnight.
    const double z = std::floor(totalSeconds / 86400.0);
    const int secondOfDay = int(totalSeconds - z * 86400.0);

    double a = z;
    // From 15 October 1582 the Gregorian leap rule applies; earlier day numbers stay in the Julian
    // calendar.
    if (z >= 2299161.0) {
        const double alpha = std::floor((z - 1867216.25) / 36524.25);
        a = z + 1.0 + alpha - std::floor(alpha / 4.0);
    }
    const double b = a + 1524.0;
    const double c = std::floor((b - 122.1) / 365.25);
    const double d = std::floor(365.25 * c);
    const double e = std::floor((b - d) / 30.6001);
    day = int(b - d - std::floor(30.6001 * e));
    // e runs from 4 for March, so 14 and 15 are January and February, which belong to the next
    // year.
    month = int(e < 13.5 ? e - 1.0 : e - 13.0);
    year = int(month > 2 ? c - 4716.0 : c - 4715.0);
    hour = secondOfDay / 3600;
    minute = secondOfDay % 3600 / 60;
    second = secondOfDay % 60;
}

double CSGP_Time::ThetaG_JD(double julianDate)
{
    // The polynomial is taken at the preceding midnight; the part of the day since then is added
    // at the sidereal rate.
    const double ut = (julianDate + 0.5) - std::floor(julianDate + 0.5);
    const double jd0 = julianDate - ut;
    const double tu = (jd0 - 2451545.0) * 0.000027378507871321012;
    double gmst = 24110.54841 + tu * (8640184.812866 + tu * (0.093104 - tu * 6.2e-6));
    gmst = CSGP_Math::Modulus(gmst + 86636.55536697599746 * ut, 86400.0);
    return gmst * 0.0000727220521664304;
}

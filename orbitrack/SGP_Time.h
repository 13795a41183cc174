#pragma once
// Time conversions of the orbit code: NORAD epochs (two-digit year x 1000 +
// day of year with fraction), Julian dates and the Greenwich sidereal angle.
// Two-digit years below 57 are 20xx, the others 19xx, in both directions.

class CSGP_Time {
public:
    // NORAD epoch of a calendar time (UTC).
    static double TimeNORAD(int year, int month, int day, int hour, int minute, int second);
    // Calendar time of a NORAD epoch, to the nearest second (a second that
    // rounds up to midnight moves the date on).
    static void TimeNORAD(double epoch, int& year, int& month, int& day, int& hour, int& minute, int& second);

    // Julian date of 0 January of the year (the day before 1 January).
    static double Julian_Date_of_Year(double year);
    static double Julian_Date_of_Epoch(double epoch);
    // Calendar time of a Julian date, to the nearest second.
    static void Julian_Date_of_Epoch(double julianDate, int& year, int& month, int& day, int& hour, int& minute,
                                     int& second);

    // Greenwich mean sidereal angle in radians, [0, 2*pi).
    static double ThetaG_JD(double julianDate);

    static bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
    static int DaysInMonth(int year, int month);
    static int FullYear(int twoDigitYear) { return twoDigitYear < 57 ? twoDigitYear + 2000 : twoDigitYear + 1900; }
};

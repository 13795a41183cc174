/*
 * Converts between local calendar fields and whole epoch seconds through the C library.
 */
#include "win/Time.h"

#include <locale.h>

CTime::CTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Minus one makes mktime work out daylight saving itself for the given date.
    t.tm_isdst = -1;
    m_time = std::mktime(&t);
}

CTime CTime::GetCurrentTime() { return CTime(std::time(nullptr)); }

std::tm CTime::Local() const
{
    std::tm t{};
    localtime_r(&m_time, &t);
    return t;
}

CString CTime::Format(const char* fmt) const
{
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::tm t = Local();
    char buf[512];
    // Text that does not fit the 512 bytes gives length 0, so an empty string.
    const size_t n = strftime_l(buf, sizeof buf, fmt ? fmt : "", &t, cLocale);
    return CString(buf, int(n));
}

/*
 * Both types wrap one count of seconds, so comparison and arithmetic are plain integer work
 * without time zones. Local time enters only when a CTime is built from calendar fields or read
 * back through Local(), on which the getters and Format rest. Subtracting two times gives a
 * CTimeSpan, and adding or subtracting a span gives a new CTime.
 */
#pragma once
// CTime: a point in time in whole seconds, shown in local time like MFC.

#include "win/String.h"
#include "win/Types.h"

#include <ctime>

class CTimeSpan {
public:
    CTimeSpan() = default;
    explicit CTimeSpan(LONGLONG seconds) : m_span(seconds) {}
    // Widening days first keeps the arithmetic in 64 bits; 1 day, 2 hours, 3 minutes and 4 seconds
    // give 93784.
    CTimeSpan(LONG days, int hours, int minutes, int seconds)
        : m_span(((LONGLONG(days) * 24 + hours) * 60 + minutes) * 60 + seconds)
    {
    }
    LONGLONG GetTotalSeconds() const { return m_span; }
    // Division truncates toward zero, so 90000 seconds are 1 day and -90000 are -1.
    LONGLONG GetDays() const { return m_span / 86400; }
    bool operator==(const CTimeSpan&) const = default;
    auto operator<=>(const CTimeSpan&) const = default;

private:
    LONGLONG m_span = 0;
};

class CTime {
public:
    CTime() = default;
    CTime(std::time_t t) : m_time(t) {}
    // Local time; month 1-12, day 1-31.
    CTime(int year, int month, int day, int hour, int minute, int second);

    static CTime GetCurrentTime();

    std::time_t GetTime() const { return m_time; }
    int GetYear() const { return Local().tm_year + 1900; }
    int GetMonth() const { return Local().tm_mon + 1; }
    int GetDay() const { return Local().tm_mday; }
    int GetHour() const { return Local().tm_hour; }
    int GetMinute() const { return Local().tm_min; }
    int GetSecond() const { return Local().tm_sec; }
    int GetDayOfWeek() const { return Local().tm_wday + 1; } // 1 = Sunday
    std::tm Local() const;

    // strftime form, in the C locale.
    CString Format(const char* fmt) const;

    bool operator==(const CTime&) const = default;
    auto operator<=>(const CTime&) const = default;
    CTimeSpan operator-(const CTime& o) const { return CTimeSpan(LONGLONG(m_time - o.m_time)); }
    CTime operator+(const CTimeSpan& s) const { return CTime(m_time + std::time_t(s.GetTotalSeconds())); }
    CTime operator-(const CTimeSpan& s) const { return CTime(m_time - std::time_t(s.GetTotalSeconds())); }

private:
    std::time_t m_time = 0;
};

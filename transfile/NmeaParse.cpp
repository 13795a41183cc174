/*
 * Turns sentence text into a position and a UTC time, refusing bad input at each stage.
 * SentenceFields strips the frame, compares the checksum and splits at the commas; ParseNmea then
 * picks field positions by sentence type and has Degrees and TimeOfDay convert them. The fields
 * are views into the caller's string and must not outlive it. The caller's time is an input as
 * well as a result: it supplies the day when the sentence carries none.
 */
#include "transfile/NmeaParse.h"

#include "transfile/TrackText.h"

#include <cmath>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The fields of the sentence between '$' and '*', the checksum checked.
bool SentenceFields(std::string_view text, std::vector<std::string_view>& fields)
{
    text = TrimBlanks(text);
    if (text.empty() || (text[0] != '$' && text[0] != '!'))
        return false;
    text.remove_prefix(1);
    const size_t star = text.find('*');
    if (star != std::string_view::npos) {
        const std::string_view sum = TrimBlanks(text.substr(star + 1));
        if (sum.size() != 2 || HexDigit(sum[0]) < 0 || HexDigit(sum[1]) < 0)
            return false;
        unsigned char x = 0;
        // The checksum is the XOR of the characters between the start character and the '*', so
        // this must run after the prefix is removed and before the text is cut at the star.
        for (size_t i = 0; i < star; ++i)
            x ^= static_cast<unsigned char>(text[i]);
        if (x != HexDigit(sum[0]) * 16 + HexDigit(sum[1]))
            return false;
        text = text.substr(0, star);
    }
    fields = SplitFields(text, ',');
    return fields[0].size() >= 3;
}

// ddmm.mmmm (or dddmm.mmmm) with its hemisphere letter into signed degrees.
bool Degrees(std::string_view value, std::string_view hemisphere, char negative, char positive, double limit,
             double& out)
{
    double v;
    if (!ReadNumber(value, v) || v < 0)
        return false;
    hemisphere = TrimBlanks(hemisphere);
    if (hemisphere.size() != 1 || (hemisphere[0] != negative && hemisphere[0] != positive))
        return false;
    // The hundreds hold whole degrees and the rest is minutes: 3930.0 gives 39 and 30, so 39.5
    // degrees.
    const double whole = std::trunc(v / 100);
    const double minutes = v - whole * 100;
    if (minutes >= 60)
        return false;
    out = whole + minutes / 60;
    // Tested on the finished value, so 9000.5 is refused for a latitude although its whole degrees
    // are just 90.
    if (out > limit)
        return false;
    if (hemisphere[0] == negative)
        out = -out;
    return true;
}

// hhmmss[.ss] into seconds of the day.
bool TimeOfDay(std::string_view text, int& seconds)
{
    text = TrimBlanks(text);
    if (text.size() < 6)
        return false;
    int v[3];
    for (int k = 0; k < 3; ++k) {
        const char a = text[size_t(2 * k)], b = text[size_t(2 * k + 1)];
        if (a < '0' || a > '9' || b < '0' || b > '9')
            return false;
        v[k] = (a - '0') * 10 + (b - '0');
    }
    // Second 60 is let through for a leap second.
    if (v[0] > 23 || v[1] > 59 || v[2] > 60)
        return false;
    if (text.size() > 6) {
        double rest;
        if (text[6] != '.' || !ReadNumber(text.substr(6), rest))
            return false;
    }
    // Any fraction is checked but dropped: "013045.5" gives (1 * 60 + 30) * 60 + 45 = 5445.
    seconds = (v[0] * 60 + v[1]) * 60 + v[2];
    return true;
}

// timegm reads the fields as UTC, where mktime would apply the local time zone. Years count from
// 1900 and months from 0.
std::time_t UtcMidnight(int year, int month, int day)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return timegm(&t);
}

} // namespace

CString NmeaSentenceType(const CString& sentence)
{
    std::vector<std::string_view> fields;
    if (!SentenceFields(sentence.view(), fields))
        return CString();
    return CString(fields[0].substr(fields[0].size() - 3));
}

// Both outputs are written only at the very end, so a refused sentence leaves the caller's time
// and position as they were.
int ParseNmea(const CString& sentence, CTime& time, CVec3Temp<double>& position)
{
    std::vector<std::string_view> f;
    if (!SentenceFields(sentence.view(), f))
        return 0;
    // The last three characters, so "GPGGA" and "GNGGA" both give "GGA".
    const std::string_view type = f[0].substr(f[0].size() - 3);
    int seconds = 0;
    double lon = 0, lat = 0, alt = 0;
    std::time_t day = -1; // UTC midnight of the sentence's own date
    if (type == "GGA") {
        if (f.size() < 10 || !TimeOfDay(f[1], seconds) || !Degrees(f[2], f[3], 'S', 'N', 90, lat)
            || !Degrees(f[4], f[5], 'W', 'E', 180, lon))
            return 0;
        double quality;
        if (!ReadNumber(f[6], quality) || quality == 0)
            return 0;
        // An empty altitude field leaves 0; one with text that is not a number refuses the
        // sentence.
        if (!TrimBlanks(f[9]).empty() && !ReadNumber(f[9], alt))
            return 0;
    } else if (type == "RMC") {
        if (f.size() < 10 || !TimeOfDay(f[1], seconds) || TrimBlanks(f[2]) != "A"
            || !Degrees(f[3], f[4], 'S', 'N', 90, lat) || !Degrees(f[5], f[6], 'W', 'E', 180, lon))
            return 0;
        const std::string_view date = TrimBlanks(f[9]);
        if (date.size() != 6)
            return 0;
        int v[3];
        for (int k = 0; k < 3; ++k) {
            const char a = date[size_t(2 * k)], b = date[size_t(2 * k + 1)];
            if (a < '0' || a > '9' || b < '0' || b > '9')
                return 0;
            v[k] = (a - '0') * 10 + (b - '0');
        }
        if (v[0] < 1 || v[0] > 31 || v[1] < 1 || v[1] > 12)
            return 0;
        // Two-digit years: 1980 to 2079.
        day = UtcMidnight(v[2] < 80 ? 2000 + v[2] : 1900 + v[2], v[1], v[0]);
    } else if (type == "GLL") {
        if (f.size() < 7 || !Degrees(f[1], f[2], 'S', 'N', 90, lat) || !Degrees(f[3], f[4], 'W', 'E', 180, lon)
            || !TimeOfDay(f[5], seconds) || TrimBlanks(f[6]) != "A")
            return 0;
    } else {
        return 0;
    }
    if (day < 0) {
        const std::time_t reference = time.GetTime() != 0 ? time.GetTime() : std::time(nullptr);
        // The double remainder keeps the time of day positive for a reference before 1970: -1
        // gives 86399, and the day starts at -86400.
        const std::time_t referenceDay = reference - ((reference % 86400) + 86400) % 86400;
        const long referenceSeconds = long(reference - referenceDay);
        day = referenceDay;
        // With a reference at 23:59:50 (86390) and a sentence at 00:00:05 (5), the difference
        // 86385 exceeds 43200, so the sentence belongs to the next day.
        if (referenceSeconds - seconds > 12 * 3600)
            day += 86400;
    }
    time = CTime(day + seconds);
    position = CVec3Temp<double>(lon, lat, alt);
    return 1;
}

#include "basekit/CoordText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* DEGREE = "°";
constexpr long long HUNDREDTHS_PER_DEGREE = 360000; // of a second of arc

// Reads an unsigned decimal number at p (digits, optionally a fraction);
// the number of bytes read, 0 when no digit comes first.
size_t ReadNumber(const char* p, double& out)
{
    size_t n = 0;
    while (p[n] >= '0' && p[n] <= '9')
        ++n;
    if (n == 0)
        return 0;
    if (p[n] == '.') {
        size_t m = n + 1;
        while (p[m] >= '0' && p[m] <= '9')
            ++m;
        n = m;
    }
    const auto r = std::from_chars(p, p + n, out);
    return r.ec == std::errc() ? size_t(r.ptr - p) : 0;
}

// Length of the mark at p when it is one of the two forms, else 0.
size_t Mark(const char* p, const char* ascii, const char* prime)
{
    if (std::strncmp(p, ascii, std::strlen(ascii)) == 0)
        return std::strlen(ascii);
    if (std::strncmp(p, prime, std::strlen(prime)) == 0)
        return std::strlen(prime);
    return 0;
}

} // namespace

CString FloatToString_DFM(double value)
{
    if (!std::isfinite(value))
        value = 0;
    const bool negative = value < 0;
    // Rounded once, in hundredths of a second, so that 59.999" carries into
    // the next minute instead of reading "60.00".
    const long long total = std::llround(std::fabs(value) * double(HUNDREDTHS_PER_DEGREE));
    const long long degrees = total / HUNDREDTHS_PER_DEGREE;
    const long long rest = total % HUNDREDTHS_PER_DEGREE;
    const long long minutes = rest / 6000;
    const long long hundredths = rest % 6000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%lld%s%02lld'%02lld.%02lld\"", negative && total ? "-" : "", degrees, DEGREE,
                  minutes, hundredths / 100, hundredths % 100);
    return CString(buf);
}

int StringDFM(const char* text, double& value)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    double degrees = 0;
    size_t n = ReadNumber(p, degrees);
    if (!n)
        return 0;
    p += n;
    if (std::strncmp(p, DEGREE, std::strlen(DEGREE)) != 0)
        return 0;
    p += std::strlen(DEGREE);
    double minutes = 0, seconds = 0;
    double number = 0;
    if ((n = ReadNumber(p, number)) != 0) {
        const size_t mark = Mark(p + n, "'", "′");
        if (mark && number < 60) {
            minutes = number;
            p += n + mark;
            if ((n = ReadNumber(p, number)) != 0) {
                const size_t second = Mark(p + n, "\"", "″");
                if (second && number < 60) {
                    seconds = number;
                    p += n + second;
                }
            }
        }
    }
    // Minutes and seconds belong to whole degrees only.
    if ((minutes || seconds) && degrees != std::floor(degrees))
        return 0;
    const double v = degrees + minutes / 60.0 + seconds / 3600.0;
    value = negative ? -v : v;
    return int(p - text);
}

int DecimalToDFM(double value, int& degrees, int& minutes, float& seconds)
{
    if (!std::isfinite(value))
        value = 0;
    // Degrees that an int cannot hold are no coordinate: split as 0.
    const double magnitude = std::fabs(value) < double(INT_MAX) ? std::fabs(value) : 0.0;
    double whole = std::floor(magnitude);
    double rest = (magnitude - whole) * 60.0;
    double minute = std::floor(rest);
    float second = float((rest - minute) * 60.0);
    if (second >= 60.0f) {
        second = 0;
        if (++minute >= 60) {
            minute = 0;
            ++whole;
        }
    }
    degrees = int(whole);
    minutes = int(minute);
    seconds = second;
    return value < 0 ? 0 : 1;
}

CString FloatToString_Dem(float metres)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, double(std::isfinite(metres) ? metres : 0.0f),
                                 std::chars_format::fixed, 1);
    return CString(std::string(buf, r.ptr));
}

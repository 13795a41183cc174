/*
 * Turns sine and cosine pairs into angles and reads numbers out of fixed columns of text. Both
 * number readers go through Columns, which cuts the requested range to the text there is, so a
 * short line gives a short or empty string.
 */
#include "orbitrack/SGP_Math.h"

#include "win/String.h"

#include <cstring>
#include <string>

double CSGP_Math::actan(double sinx, double cosx)
{
    if (cosx == 0.0)
        return sinx > 0.0 ? kPi / 2.0 : 3.0 * kPi / 2.0;
    if (cosx > 0.0) {
        const double a = std::atan(sinx / cosx);
        // atan gives a negative angle in the fourth quadrant; a full turn lifts it, so (-1, 1)
        // becomes 7 pi / 4.
        return a < 0.0 ? a + kTwoPi : a;
    }
    return kPi + std::atan(sinx / cosx);
}

double CSGP_Math::ArcSin(double x)
{
    if (std::fabs(x) >= 1.0)
        return Sign(x) * kPi / 2.0;
    return std::atan(x / std::sqrt(1.0 - x * x));
}

namespace {
std::string Columns(const char* text, int start, int length)
{
    if (!text || start < 0 || length <= 0)
        return {};
    const size_t size = std::strlen(text);
    if (size_t(start) >= size)
        return {};
    return std::string(text + start, std::min(size - size_t(start), size_t(length)));
}
} // namespace

double CSGP_Math::Real_Value(const char* text, int start, int length)
{
    const std::string s = Columns(text, start, length);
    return ParseDoubleC(s.c_str());
}

int CSGP_Math::Integer_Value(const char* text, int start, int length)
{
    const std::string s = Columns(text, start, length);
    const char* p = s.c_str();
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long value = 0;
    // Digits stop once value reaches 100000000, which caps the result at 999999999, within the
    // range of int.
    while (*p >= '0' && *p <= '9' && value < 100000000)
        value = value * 10 + (*p++ - '0');
    return int(negative ? -value : value);
}

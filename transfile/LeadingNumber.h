#pragma once
// The number at the start of a text as the C library's atof and atol read
// it (leading blanks skipped, an optional sign), but always in the C locale:
// the coordinate readers must not depend on the user's decimal comma.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>

// The bytes taken (blanks included), 0 when no finite number starts there
// (value unchanged then).
inline size_t ReadLeadingNumber(std::string_view text, double& value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const size_t start = i;
    if (i < text.size() && text[i] == '+')
        ++i;
    // from_chars takes no '+', and reads "inf" and "nan", which atof's users never mean.
    if (i < text.size() && text[i] == '-' && text[start] == '+')
        return 0;
    double v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return 0;
    value = v;
    return size_t(r.ptr - text.data());
}

// atof: 0 where no number starts.
inline double LeadingNumberOr0(std::string_view text)
{
    double v = 0;
    return ReadLeadingNumber(text, v) ? v : 0;
}

// The same for a whole number (atol), with its sign.
inline size_t ReadLeadingInteger(std::string_view text, long& value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    long v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (r.ec != std::errc())
        return 0;
    value = v;
    return size_t(r.ptr - text.data());
}

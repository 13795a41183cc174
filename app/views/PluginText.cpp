/*
 * Splits "a,b,c" at its first two commas and lets strtod convert each part up to the next comma.
 */
#include "app/views/PluginText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

BOOL ParsePluginTriple(const char* text, double out[3])
{
    if (!text || !out)
        return FALSE;
    const char* first = std::strchr(text, ',');
    const char* second = first ? std::strchr(first + 1, ',') : nullptr;
    if (!second)
        return FALSE;
    const char* starts[3] = {text, first + 1, second + 1};
    for (int i = 0; i < 3; ++i) {
        // A part without a number reads as 0: "1,,3" gives 1, 0, 3.
        out[i] = std::strtod(starts[i], nullptr);
        if (!std::isfinite(out[i]))
            return FALSE;
    }
    return TRUE;
}

// The texts the plug-in view's page hands to the program (its view-change and
// mouse-coordinate callbacks).

#include "FuzzSupport.h"

#include "app/views/PluginText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    double v[3] = {0, 0, 0};
    if (!ParsePluginTriple(text.data(), v))
        return 0;
    const char* first = std::strchr(text.data(), ',');
    if (!first || !std::strchr(first + 1, ','))
        std::abort();
    for (double d : v)
        if (!std::isfinite(d))
            std::abort();
    return 0;
}

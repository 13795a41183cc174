// A star catalogue (declination, right ascension, magnitude a line), parsed
// as the sky view's star field reads it.

#include "FuzzSupport.h"

#include "starfield/Star.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    for (const auto& s : OpenGL::CStar::ParseCatalogue(reinterpret_cast<const char*>(data), size))
        if (!std::isfinite(s.x) || std::fabs(s.x * s.x + s.y * s.y + s.z * s.z - 1) > 1e-3)
            std::abort();
    return 0;
}

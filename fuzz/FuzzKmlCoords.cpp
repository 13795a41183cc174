// The coordinate tuple reader over an exact range, and in its form that
// looks for the <coordinates> element itself.

#include "FuzzSupport.h"

#include "transfile/DlgKmz.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    std::vector<char> range(data, data + size);
    std::vector<CVec3Temp<double>> points;
    ParseKmlCoords(range.data(), range.data() + range.size(), points);
    const std::string text(data, data + size);
    ParseKmlCoords(text.c_str(), nullptr, points);
    return 0;
}

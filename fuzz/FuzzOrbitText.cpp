// A text of element sets (an imported file or an archive's element file),
// read three lines at a time, and an archive's index page; the text lives in
// a buffer of exactly its size, without a terminator.

#include "FuzzSupport.h"

#include "sidepane/TLE_Obj.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::vector<char> text(data, data + size);
    const char* begin = text.data();
    std::unique_ptr<CTLE_Floder> folder = ParseTLEText("f", begin, begin + text.size());
    for (const auto& [file, title] : ParseElementIndex(begin, text.size()))
        if (!IsPlainElementFile(file))
            std::abort();
    return 0;
}

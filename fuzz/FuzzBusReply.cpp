// A reply of the bus-line service as the bus-line page reads it: any bytes,
// read without going past their end, into a table that stays consistent.

#include "FuzzSupport.h"

#include "app/panels/BusCities.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    // A cache folder that does not exist: the files are not written.
    CBusCities table((fuzz::Folder() + "no-cache/").c_str());
    // An exact-size copy, so that a read past the end trips the sanitizer.
    std::vector<char> text(data, data + size);
    for (int round = 0; round < 2; ++round) {
        const CBusCities::REPLY reply = table.ParseReply(text.data(), text.size());
        if (reply.city < 0 || size_t(reply.city) >= table.m_cities.size())
            std::abort();
        const BUSCITY& city = table.m_cities[size_t(reply.city)];
        // Every key has its line, at the same index.
        if (table.m_lines.size() < size_t(city.m_arrLines.GetSize()))
            std::abort();
        if (reply.lines > 0 && CBusCities::FindKey(city, reply.lastKey) < 0)
            std::abort();
    }
    if (table.m_cities.size() != 1)
        std::abort(); // the same reply twice names the same city
    return 0;
}

// A reply of the flight feed, merged into the flight list's records; the
// reply lives in a buffer of exactly its size, without a terminator.

#include "FuzzSupport.h"

#include "sidepane/LCFlight.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::vector<char> reply(data, data + size);
    size_t flights = 0;
    ParseAirportReply(reply.data(), reply.size(), [&](const FLIGHT_ITEM& f) { flights += f.id.GetLength() > 0; });
    return 0;
}

// The name lists of the world-boundary tool: a gettext catalogue, or an
// iso-codes list (the first byte chooses).

#include "FuzzSupport.h"

#include "tools/world-boundaries/IsoNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        CIsoNames::ReadCatalogue(bytes);
        break;
    case 1:
        CIsoNames::ReadList(bytes, "3166-1");
        break;
    default:
        CIsoNames::ReadList(bytes, "3166-2");
        break;
    }
    return 0;
}

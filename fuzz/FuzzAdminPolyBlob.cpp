// The boundary library's ring blob ("dat" of the level databases): a blob
// that reads must write back to the bytes it was read from.

#include "FuzzSupport.h"

#include "app/panels/AdminPolyAdo.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    ADMIN_RINGS rings;
    if (CAdminPolyAdo::ReadBlob(data, size, rings)) {
        const std::vector<BYTE> again = CAdminPolyAdo::WriteBlob(rings);
        if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0)
            __builtin_trap();
    } else if (!rings.empty()) {
        __builtin_trap();
    }
    return 0;
}

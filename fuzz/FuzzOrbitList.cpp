// "obs.db", the satellite panel's list, read (damage included), its check
// states recomputed, its checked satellites taken and the list written back.

#include "FuzzSupport.h"

#include "sidepane/TLE_Obj.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    CTLE_Floder root;
    BOOL whole = FALSE;
    ReadOrbitFile(data, size, root, "/opt/kelvar/", &whole);
    std::vector<CTLE*> chosen;
    root.GetSelectedOrbit(chosen);
    const std::vector<BYTE> written = WriteOrbitFile(root, "/opt/kelvar/");
    CTLE_Floder again;
    if (!ReadOrbitFile(written.data(), written.size(), again, "/opt/kelvar/", &whole) || !whole)
        std::abort();
    return 0;
}

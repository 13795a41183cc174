// A cached-address tree file (".adr"), loaded as the page loads it.

#include "FuzzSupport.h"

#include "sidepane/Address.h"
#include "win/Archive.h"
#include "win/File.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    CMemFile file(data, UINT(size));
    CAddress root("root");
    try {
        CArchive ar(&file, CArchive::load);
        root.Serialize(ar);
    } catch (const CException&) {
        return 0;
    }
    // What loaded stores again.
    CMemFile out;
    CArchive ar(&out, CArchive::store);
    root.Serialize(ar);
    ar.Close();
    return 0;
}

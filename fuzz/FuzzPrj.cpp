// A ".prj" file as the user picks it for a custom coordinate system: its
// ESRI or OGC text turned into the PROJ text the conversions then use.

#include "FuzzSupport.h"

#include "assetlib/OSR.h"
#include "win/String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("custom.prj", data, size);
    CString proj;
    OSR::EsriToProj4(path.c_str(), proj);
    return 0;
}

// A ".prj" file as the user picks it for a custom coordinate system: its
// ESRI or OGC text turned into the PROJ text the conversions then use; and
// the ".prj" beside a shapefile as its reader reads it.

#include "FuzzSupport.h"

#include "assetlib/OSR.h"
#include "geodex/FileProj.h"
#include "win/String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("custom.prj", data, size);
    CString proj;
    OSR::EsriToProj4(path.c_str(), proj);
    // The shapefile reader's own reading, PROJ's after it.
    CFileProj prj;
    if (prj.ImportPrj(path.c_str()))
        prj.GetProj4();
    return 0;
}

/*
 * Binds GDAL's vector driver calls on the first LoadModule and ends the program when that fails;
 * later calls find the table filled and return.
 */
#include "assetlib/OGR.h"

#include "assetlib/LibraryBinder.h"
#include "assetlib/LibraryFiles.h"

#include <ogr_api.h>

void (*OGR::RegisterAll)() = nullptr;
int (*OGR::GetDriverCount)() = nullptr;
OGR::DriverH (*OGR::GetDriver)(int) = nullptr;
const char* (*OGR::GetDriverName)(DriverH) = nullptr;

namespace {

const auto forEachOgrEntry = [](auto fn) {
    KELVAR_BIND_ENTRY(fn, OGR::RegisterAll, OGRRegisterAll);
    KELVAR_BIND_ENTRY(fn, OGR::GetDriverCount, OGRGetDriverCount);
    KELVAR_BIND_ENTRY(fn, OGR::GetDriver, OGRGetDriver);
    KELVAR_BIND_ENTRY(fn, OGR::GetDriverName, OGR_Dr_GetName);
};

} // namespace

void OGR::LoadModule()
{
    {
        assetlib_binding::CBindingLock lock;
        // RegisterAll serves as the bound flag, since BindLibrary leaves the table either complete
        // or null.
        if (RegisterAll || assetlib_binding::BindLibrary(KELVAR_GDAL_LIBRARY, forEachOgrEntry))
            return;
    }
    assetlib_binding::LibraryLost("gdal lost");
}

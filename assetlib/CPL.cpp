/*
 * Binds GDAL's CPL helpers at run time into a table of static function pointers. The pointers
 * start null, so LoadModule must run before the first call through them.
 */
#include "assetlib/CPL.h"

#include "assetlib/LibraryBinder.h"
#include "assetlib/LibraryFiles.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>

void (*CPL::Free)(void*) = nullptr;
void* (*CPL::Malloc)(size_t) = nullptr;
void (*CPL::ErrorReset)() = nullptr;
int (*CPL::GetLastErrorType)() = nullptr;
const char* (*CPL::GetLastErrorMsg)() = nullptr;
void (*CPL::SetConfigOption)(const char*, const char*) = nullptr;

namespace {

const auto forEachCplEntry = [](auto fn) {
    // GDAL's CPLFree is a macro over VSIFree, so the entry bound here is VSIFree, the counterpart
    // of CPLMalloc.
    KELVAR_BIND_ENTRY(fn, CPL::Free, VSIFree);
    KELVAR_BIND_ENTRY(fn, CPL::Malloc, CPLMalloc);
    KELVAR_BIND_ENTRY(fn, CPL::ErrorReset, CPLErrorReset);
    KELVAR_BIND_ENTRY(fn, CPL::GetLastErrorType, CPLGetLastErrorType);
    KELVAR_BIND_ENTRY(fn, CPL::GetLastErrorMsg, CPLGetLastErrorMsg);
    KELVAR_BIND_ENTRY(fn, CPL::SetConfigOption, CPLSetConfigOption);
};

} // namespace

void CPL::LoadModule()
{
    {
        assetlib_binding::CBindingLock lock;
        // A non-null Free marks the table as bound, so repeated calls return early.
        if (Free || assetlib_binding::BindLibrary(KELVAR_GDAL_LIBRARY, forEachCplEntry))
            return;
    }
    assetlib_binding::LibraryLost("gdal lost");
}

/*
 * Binds GDAL's string-list functions at run time into static pointers, which stay null until
 * LoadModule has run.
 */
#include "assetlib/CSL.h"

#include "assetlib/LibraryBinder.h"
#include "assetlib/LibraryFiles.h"

#include <cpl_string.h>

char** (*CSL::SetNameValue)(char**, const char*, const char*) = nullptr;
void (*CSL::Destroy)(char**) = nullptr;
char** (*CSL::Duplicate)(const char* const*) = nullptr;

namespace {

const auto forEachCslEntry = [](auto fn) {
    KELVAR_BIND_ENTRY(fn, CSL::SetNameValue, CSLSetNameValue);
    KELVAR_BIND_ENTRY(fn, CSL::Destroy, CSLDestroy);
    KELVAR_BIND_ENTRY(fn, CSL::Duplicate, CSLDuplicate);
};

} // namespace

void CSL::LoadModule()
{
    {
        assetlib_binding::CBindingLock lock;
        // SetNameValue serves as the mark that the table is bound. The lock is held over both the
        // test and the binding.
        if (SetNameValue || assetlib_binding::BindLibrary(KELVAR_GDAL_LIBRARY, forEachCslEntry))
            return;
    }
    assetlib_binding::LibraryLost("gdal lost");
}

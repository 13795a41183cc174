/*
 * Gives the binders one replaceable way to open a library and look up its entries, one lock to
 * bind under, and one way out when a library is missing. BindLibrary calls OpenLibrary, then
 * LookUp for each entry, and each of these calls fetches the installed loader afresh. A loader
 * swapped during a binding therefore serves the lookups that remain.
 */
#include "assetlib/LibraryBinder.h"

#include "assetlib/ResMgr.h"
#include "basekit/Trace.h"
#include "win/MessageBox.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

std::mutex& LoaderLock()
{
    static std::mutex m;
    return m;
}

CLibraryLoader& Loader()
{
    static CLibraryLoader loader = SystemLibraryLoader();
    return loader;
}

CLibraryLoader CurrentLoader()
{
    // Returns a copy, so the loader runs after this lock is released; a loader that itself calls
    // SetLibraryLoader does not deadlock.
    std::lock_guard lock(LoaderLock());
    return Loader();
}

} // namespace

CLibraryLoader SystemLibraryLoader()
{
    return {
        [](const char* path) -> void* {
            // Handles are never closed: a bound library stays until the process ends.
            void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
            if (!library)
                AfxTraceTime("cannot load %s: %s", path, dlerror());
            return library;
        },
        [](void* library, const char* name) { return dlsym(library, name); },
    };
}

CLibraryLoader SetLibraryLoader(CLibraryLoader loader)
{
    // A loader with just one of its two functions set is replaced whole, so neither call can meet
    // an empty std::function.
    if (!loader.open || !loader.lookup)
        loader = SystemLibraryLoader();
    std::lock_guard lock(LoaderLock());
    return std::exchange(Loader(), std::move(loader));
}

namespace assetlib_binding {

CBindingLock::CBindingLock()
{
    if (theRes) {
        // Kept so that the destructor unlocks the section taken here, whatever theRes holds by
        // then.
        m_res = theRes;
        m_res->Lock();
    } else {
        static std::recursive_mutex own;
        m_own = &own;
        m_own->lock();
    }
}

CBindingLock::~CBindingLock()
{
    if (m_res)
        m_res->Unlock();
    else
        m_own->unlock();
}

void* OpenLibrary(const char* path) { return CurrentLoader().open(path); }

void* LookUp(void* library, const char* name) { return CurrentLoader().lookup(library, name); }

void TraceMissingEntry(const char* path, const char* name)
{
    AfxTraceTime("%s has no entry point %s; not bound", path, name);
}

void LibraryLost(const char* message)
{
    AfxMessageBox(message, MB_OK, 0);
    AfxTraceTime("%s: the program ends", message);
    std::fflush(nullptr);
    // Ends at once, as the system ends the process: other threads may be
    // inside the library-less code, and static destructors must not race them.
    std::_Exit(EXIT_FAILURE);
}

} // namespace assetlib_binding

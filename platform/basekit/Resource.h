#pragma once
// The resource chain. Each library keeps its pictures in its Qt resource file
// under ":/<module>/<kind>/<id>.png" (or .svg) and registers its module name;
// a look-up by id searches the current resource module first, then every
// registered module in the order they were registered, as MFC searches its
// module chain.

#include "basekit/Handles.h"
#include "win/Types.h"

#include <QString>

// A module is named by its resource prefix, e.g. "assetlib", or is a folder
// holding the same layout (a name with a '/': "/usr/share/KelvarHomeEx/res").
using HINSTANCE = const char*;

// Adds a module to the end of the chain (once); returns its handle.
HINSTANCE AfxRegisterResourceModule(const char* name);
HINSTANCE AfxGetResourceHandle();
// Null makes the chain alone decide.
void AfxSetResourceHandle(HINSTANCE module);

// Switches the current resource module for a scope (library dialogs run with
// their own module and restore the previous one).
class CResourceScope {
public:
    explicit CResourceScope(HINSTANCE module) : m_previous(AfxGetResourceHandle()) { AfxSetResourceHandle(module); }
    ~CResourceScope() { AfxSetResourceHandle(m_previous); }
    CResourceScope(const CResourceScope&) = delete;
    CResourceScope& operator=(const CResourceScope&) = delete;

private:
    HINSTANCE m_previous;
};

// kind: "bitmap", "icon" or "cursor". Empty when no module holds the id.
QString AfxFindResourcePath(const char* kind, UINT id);
// The module that holds it, or null.
HINSTANCE AfxFindResourceHandle(const char* kind, UINT id);

// Null icon when no module holds the id.
HICON AfxLoadIcon(UINT id);
// The cursor picture with its hot spot; the arrow cursor when not found
// (found reports which).
HCURSOR AfxLoadCursor(UINT id, int hotX, int hotY, bool* found = nullptr);

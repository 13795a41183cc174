#include "opt/WebParts.h"

#include "basekit/Trace.h"

#include <QCoreApplication>
#include <QString>

#include <dlfcn.h>

CScriptWindow* theBaiduWeb = nullptr;

// The faces' type information lives here, once for the program and the library.
CPageView::~CPageView() = default;
CScriptWindow::~CScriptWindow() = default;
CImageryProbe::~CImageryProbe() = default;
CWebParts::~CWebParts() = default;

void* WebLibrarySymbol(const char* library, const char* symbol)
{
    // A program linked to the library has it already.
    if (void* found = ::dlsym(RTLD_DEFAULT, symbol))
        return found;
    const QByteArray path = (QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromUtf8(library)).toLocal8Bit();
    // Kept for the life of the process: its objects are in use until the end.
    void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        AfxTraceTime("web library not loaded: %s", ::dlerror());
        return nullptr;
    }
    void* found = ::dlsym(handle, symbol);
    if (!found)
        AfxTraceTime("web library %s lacks %s", library, symbol);
    return found;
}

CWebParts* WebParts()
{
    static CWebParts* parts = [] {
        auto make = reinterpret_cast<CWebParts* (*)()>(WebLibrarySymbol("libkelvarweb.so", "KelvarWebParts"));
        return make ? make() : nullptr;
    }();
    return parts;
}

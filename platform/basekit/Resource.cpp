/*
 * Finds pictures by kind and id along a chain of modules and loads them as icons and cursors. One
 * process-wide chain holds the module names and the current module, both guarded by its mutex. The
 * loaders go through AfxFindResourcePath to AfxFindResourceHandle, which probes each module with
 * PathIn.
 */
#include "basekit/Resource.h"

#include <QFile>
#include <QPixmap>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace {

// The module chain of the process, as MFC keeps it in its module state.
struct ResourceChain {
    std::mutex lock;
    std::deque<std::string> modules; // deque: handles stay valid as it grows
    HINSTANCE current = nullptr;
};

ResourceChain& Chain()
{
    static ResourceChain chain;
    return chain;
}

QString PathIn(HINSTANCE module, const char* kind, UINT id)
{
    for (const char* ext : {"png", "svg"}) {
        // A module is a Qt resource prefix, or a folder when its name holds a '/'.
        const QString root = std::strchr(module, '/') ? QString::fromUtf8(module) : QStringLiteral(":/") + module;
        // Module "assetlib", kind "icon" and id 5 give ":/assetlib/icon/5.png"; the svg is tried
        // only when no png exists.
        const QString path = QStringLiteral("%1/%2/%3.%4").arg(root, kind).arg(id).arg(ext);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

} // namespace

HINSTANCE AfxRegisterResourceModule(const char* name)
{
    ResourceChain& c = Chain();
    std::lock_guard guard(c.lock);
    // A name registered before gives back its first handle, so one module keeps one pointer and
    // one place in the chain.
    for (const std::string& m : c.modules)
        if (m == name)
            return m.c_str();
    c.modules.emplace_back(name);
    return c.modules.back().c_str();
}

HINSTANCE AfxGetResourceHandle()
{
    ResourceChain& c = Chain();
    std::lock_guard guard(c.lock);
    return c.current;
}

void AfxSetResourceHandle(HINSTANCE module)
{
    ResourceChain& c = Chain();
    std::lock_guard guard(c.lock);
    // Only the pointer is kept, so the name must live as long as it is current; a handle from
    // AfxRegisterResourceModule does.
    c.current = module;
}

HINSTANCE AfxFindResourceHandle(const char* kind, UINT id)
{
    ResourceChain& c = Chain();
    std::lock_guard guard(c.lock);
    // The current module need not be registered to be searched.
    if (c.current && !PathIn(c.current, kind, id).isEmpty())
        return c.current;
    for (const std::string& m : c.modules)
        if (!PathIn(m.c_str(), kind, id).isEmpty())
            return m.c_str();
    return nullptr;
}

QString AfxFindResourcePath(const char* kind, UINT id)
{
    HINSTANCE module = AfxFindResourceHandle(kind, id);
    // The handle does not tell which extension matched, so PathIn looks again; the lock is already
    // released and PathIn takes none.
    return module ? PathIn(module, kind, id) : QString();
}

HICON AfxLoadIcon(UINT id)
{
    const QString path = AfxFindResourcePath("icon", id);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

HCURSOR AfxLoadCursor(UINT id, int hotX, int hotY, bool* found)
{
    const QString path = AfxFindResourcePath("cursor", id);
    QPixmap picture;
    if (!path.isEmpty())
        picture.load(path);
    if (found)
        *found = !picture.isNull();
    // A file that exists but does not load as a picture also ends here and counts as not found.
    if (picture.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(picture, hotX, hotY);
}

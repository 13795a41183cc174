#include "basekit/ShellOpen.h"

#include <QDesktopServices>
#include <QString>

namespace {
// User-interface thread only.
SHELL_OPENER& Opener()
{
    static SHELL_OPENER opener;
    return opener;
}
} // namespace

SHELL_OPENER SetShellOpener(SHELL_OPENER opener)
{
    SHELL_OPENER previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}

bool ShellOpenUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(url);
}

bool ShellOpenPath(const char* path)
{
    if (!path || !*path)
        return false;
    return ShellOpenUrl(QUrl::fromLocalFile(QString::fromUtf8(path)));
}

#include "basekit/ShellOpen.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

extern char** environ;

namespace {
// User-interface thread only.
SHELL_OPENER& Opener()
{
    static SHELL_OPENER opener;
    return opener;
}

std::string& OpenerProgram()
{
    static std::string program = "xdg-open";
    return program;
}

// The opener's end is watched through a process descriptor on the event
// loop: nothing wakes while it runs (it may run as long as the browser).
void WatchOpener(pid_t pid, std::function<void()> onFailed)
{
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 || !QCoreApplication::instance()) {
        if (fd >= 0)
            close(fd);
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, pid, onFailed] {
        int status = 0;
        const bool ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            return;
        notifier->setEnabled(false);
        notifier->deleteLater();
        close(fd);
        if (onFailed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            onFailed();
    });
}

// posix_spawn, not fork: a fork while another thread holds a library's lock
// (PROJ's, SQLite's) leaves the child waiting in that library's fork handler,
// and whoever waits for the child's exec with it.
bool SpawnOpener(const QUrl& url, std::function<void()> onFailed)
{
    const std::string target = (url.isLocalFile() && !url.hasFragment() ? url.toLocalFile() : url.toString()).toStdString();
    std::string program = OpenerProgram();
    char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    WatchOpener(pid, std::move(onFailed));
    return true;
}
} // namespace

SHELL_OPENER SetShellOpener(SHELL_OPENER opener)
{
    SHELL_OPENER previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}

void SetShellOpenerProgram(const char* program)
{
    OpenerProgram() = program && *program ? program : "xdg-open";
}

bool ShellOpenUrl(const QUrl& url, std::function<void()> onFailed)
{
    if (!url.isValid())
        return false;
    if (Opener())
        return Opener()(url);
    return SpawnOpener(url, std::move(onFailed));
}

bool ShellOpenPath(const char* path, std::function<void()> onFailed)
{
    if (!path || !*path)
        return false;
    return ShellOpenUrl(QUrl::fromLocalFile(QString::fromUtf8(path)), std::move(onFailed));
}

#pragma once
// The shell's "open" verb: a file, a folder or a web address handed to the
// desktop (its browser, viewer or file manager). Tests install an opener of
// their own that records what it was given.

#include <QUrl>

#include <functional>

using SHELL_OPENER = std::function<bool(const QUrl& url)>;

// Installs an opener (an empty one restores the desktop's); returns the previous one.
SHELL_OPENER SetShellOpener(SHELL_OPENER opener);
// A local file or folder path; true when the desktop's opener started.
// onFailed runs later on the interface thread when the opener ends saying it
// found nothing to open it with.
bool ShellOpenPath(const char* path, std::function<void()> onFailed = {});
// An address (also a "file:" address with a fragment).
bool ShellOpenUrl(const QUrl& url, std::function<void()> onFailed = {});
// The desktop's opener as a program (tests point it elsewhere).
void SetShellOpenerProgram(const char* program);

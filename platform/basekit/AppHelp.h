#pragma once
// The program's help: the application installs the function that shows a
// topic (WinHelp's context id and command); the libraries' dialogs ask
// through it. Nothing is installed until the program has help to show.

#include "win/Types.h"

#include <functional>

class QObject;
class QWidget;

using APP_HELP_FUNCTION = std::function<void(UINT id, UINT command)>;

// HTML Help's "show the topic of this context id".
constexpr UINT HELP_CONTEXT_COMMAND = 15;

// Installs the function (an empty one removes it); returns the previous one.
APP_HELP_FUNCTION SetAppHelp(APP_HELP_FUNCTION help);
// True while a help function is installed.
bool HasAppHelp();
// Asks for the topic; false when no function is installed or the id is 0.
bool AppWinHelp(UINT id, UINT command = HELP_CONTEXT_COMMAND);

// A window's context help id (the help of that window or control); its
// children without one of their own share it.
void SetContextHelpId(QObject* window, UINT id);
// The id of the window or of its nearest parent that has one; 0 when none.
UINT GetContextHelpId(const QWidget* window);

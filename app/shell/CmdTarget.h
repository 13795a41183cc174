#pragma once
// Command routing of the main window. Every menu item and tool-bar button is
// a QAction carrying its command id; a command goes to the active view's
// window first, then to the frame, then to the application, and the first
// target that knows the id takes it. The same walk answers the update
// requests (enabled state and check mark) before a menu opens and while the
// program is idle.

#include "win/CmdTarget.h"
#include "win/Types.h"

class QWidget;

// The frame's first pane: the active view's window carries it, every other
// view window AFX_IDW_PANE_OTHER.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT AFX_IDW_PANE_OTHER = 0xE901;

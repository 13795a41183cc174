#pragma once
// Command routing of the main window. Every menu item and tool-bar button is
// a QAction carrying its command id; a command goes to the active view's
// window first, then to the frame, then to the application, and the first
// target that knows the id takes it. The same walk answers the update
// requests (enabled state and check mark) before a menu opens and while the
// program is idle.

#include "win/Types.h"

class QAction;
class QWidget;

class CCmdUI {
public:
    explicit CCmdUI(UINT id, QAction* action = nullptr) : m_nID(id), m_pAction(action) {}

    void Enable(BOOL on = TRUE);
    void SetCheck(int check = 1);

    UINT m_nID;
    QAction* m_pAction; // may be null (tests, commands without a control)
    BOOL m_bEnabled = TRUE;
    int m_nCheck = 0;
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // ui null: run the command; else answer its update request. TRUE when
    // this target handles the id.
    virtual BOOL OnCmdMsg(UINT id, CCmdUI* ui) = 0;
};

// The control id a window carries (MFC's SetDlgCtrlID), kept as a property.
void SetDlgCtrlID(QWidget* wnd, UINT id);
UINT GetDlgCtrlID(const QWidget* wnd);

// The frame's first pane: the active view's window carries it, every other
// view window AFX_IDW_PANE_OTHER.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT AFX_IDW_PANE_OTHER = 0xE901;

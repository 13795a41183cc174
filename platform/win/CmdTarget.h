#pragma once
// MFC's command targets: a command id goes to a target, which runs it, or
// answers its update request (enabled state and check mark) through a
// CCmdUI. The program routes them (active view, frame, application); the
// libraries' windows that handle commands of their own are targets too.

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

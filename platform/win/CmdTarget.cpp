/*
 * Mirrors command state into an optional QAction and stores control ids as dynamic properties of
 * widgets.
 */
#include "win/CmdTarget.h"

#include <QAction>
#include <QVariant>
#include <QWidget>

void CCmdUI::Enable(BOOL on)
{
    m_bEnabled = on;
    if (m_pAction)
        m_pAction->setEnabled(on);
}

void CCmdUI::SetCheck(int check)
{
    m_nCheck = check;
    if (m_pAction) {
        m_pAction->setCheckable(true);
        m_pAction->setChecked(check != 0);
    }
}

namespace {
constexpr const char* kCtrlIdProperty = "dlgCtrlId";
}

void SetDlgCtrlID(QWidget* wnd, UINT id)
{
    if (wnd)
        wnd->setProperty(kCtrlIdProperty, id);
}

UINT GetDlgCtrlID(const QWidget* wnd)
{
    // An unset property converts to 0, the same answer a null widget gets.
    return wnd ? wnd->property(kCtrlIdProperty).toUInt() : 0;
}

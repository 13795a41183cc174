/*
 * Creates the window of a 3D view and serves its fill-mode and cull-mode commands. OnCmdMsg is
 * called in two ways: with a CCmdUI it only refreshes a menu item's check mark, without one it
 * carries the command out. The modes live in the3dApp, so a change applies to the other 3D windows
 * too, though only this one is invalidated at once.
 */
#include "spherend/3DXWnd.h"

#include "scenecore/DXApp.h"

namespace DirectX {

namespace {
constexpr unsigned long WS_VISIBLE = 0x10000000;
}

C3DXWnd::C3DXWnd() = default;
C3DXWnd::~C3DXWnd() = default;

int C3DXWnd::CreateWnd(unsigned long style, QWidget* parent, unsigned int)
{
    setParent(parent);
    setWindowTitle(QString::fromUtf8(GetViewName()));
    setGeometry(0, 0, 800, 600);
    SetDlgCtrlID(this, UINT(GetViewType()));
    if (style & WS_VISIBLE)
        show();
    return TRUE;
}

QWidget* C3DXWnd::GetWnd() { return this; }

BOOL C3DXWnd::OnCmdMsg(UINT id, CCmdUI* ui)
{
    if (id == ID_3D_FILLMODE) {
        if (!ui)
            On3dFillMode();
        // The button has no check mark, so an update request is claimed without doing anything.
        return TRUE;
    }
    if (id >= ID_FILL_POINT && id <= ID_FILL_SOLID) {
        if (ui)
            OnUpdateFillMode(ui);
        else
            OnFillMode(id);
        return TRUE;
    }
    if (id == ID_3D_CULLMODE) {
        if (!ui)
            On3dCullMode();
        return TRUE;
    }
    if (id >= ID_CULL_NONE && id <= ID_CULL_CCW) {
        if (ui)
            OnUpdateCullMode(ui);
        else
            OnCullMode(id);
        return TRUE;
    }
    return CDXWnd::OnCmdMsg(id, ui);
}

void C3DXWnd::OnFillMode(UINT id)
{
    if (!the3dApp)
        return;
    // The mode is the distance from the button's id: 32926 - 32924 = 2 for wireframe.
    the3dApp->m_nFillMode = int(id - ID_3D_FILLMODE);
    Invalidate();
}

void C3DXWnd::OnUpdateFillMode(CCmdUI* ui)
{
    ui->SetCheck(the3dApp && ui->m_nID == UINT(the3dApp->m_nFillMode) + ID_3D_FILLMODE);
}

void C3DXWnd::On3dFillMode()
{
    if (!the3dApp)
        return;
    // Steps 1, 2, 3 and back to 1.
    the3dApp->m_nFillMode = the3dApp->m_nFillMode >= 3 ? 1 : the3dApp->m_nFillMode + 1;
    Invalidate();
}

void C3DXWnd::OnCullMode(UINT id)
{
    if (!the3dApp)
        return;
    // As with the fill modes: 32958 - 32955 = 3.
    the3dApp->m_nCullMode = int(id - ID_3D_CULLMODE);
    Invalidate();
}

void C3DXWnd::OnUpdateCullMode(CCmdUI* ui)
{
    ui->SetCheck(the3dApp && ui->m_nID == UINT(the3dApp->m_nCullMode) + ID_3D_CULLMODE);
}

void C3DXWnd::On3dCullMode()
{
    if (!the3dApp)
        return;
    the3dApp->m_nCullMode = the3dApp->m_nCullMode >= 3 ? 1 : the3dApp->m_nCullMode + 1;
    Invalidate();
}

} // namespace DirectX

#pragma once
// The 3D windows. C3DXWindow is the drawing part: device reset and loss,
// states, the camera and the scene, and one frame drawn by OnRender. CDXWnd
// is a window (an OpenGL widget of the program's shared context group) with
// that part: frames are drawn when the window is invalidated, or again a
// frame later while the refresh flag is set, never in a busy loop; the wheel
// changes the camera's distance and a drag with the left button turns the
// scene. C3DXStatic is the same in a small control of a dialog.

#include "d3d/D3D9.h"
#include "scenecore/3DArcBall.h"
#include "win/CmdTarget.h"
#include "win/Rect.h"
#include "win/String.h"

#include <QOpenGLWidget>

namespace DirectX {

class C3DXWindow {
public:
    C3DXWindow();
    C3DXWindow(const C3DXWindow&) = delete;
    C3DXWindow& operator=(const C3DXWindow&) = delete;
    // The slot order is the scene library's: keep it.
    virtual ~C3DXWindow();
    // The window's context is made (and current): make what needs the device.
    virtual HRESULT OnResetDevice();
    // The context goes away (current): release what OnResetDevice made.
    virtual void OnLostDevice();
    // Render states of the frame: the3dApp's fill and cull modes, depth test.
    virtual void SetupState();
    // The globe camera: the arcball's view, left-handed, pi/4, near and far
    // planes from the distance so that a globe of 6378.137 km with its relief
    // lies inside.
    virtual void Perspective();
    // The scene; nothing by default.
    virtual void Render();

    // Light 0: white, directional, along the view from the eye.
    void SetLightLook();
    // One frame: clear, states, camera, scene. An error code and
    // m_strError when there is no device to draw with.
    HRESULT OnRender(QWidget* window);

    D3DXMATRIX m_matProj, m_matView, m_matWorld;
    float m_fAspect = 1;
    BOOL m_bRefresh = FALSE; // draw once more a frame later (cleared by that frame)
    C3DArcBall m_arcBall;
    CSize m_szWindow;
    CPoint m_ptLast;
    D3DCOLOR m_clrBack = 0xff000000;
    CString m_strError;
};

class CDXWnd : public QOpenGLWidget, public CCmdTarget, public C3DXWindow {
public:
    explicit CDXWnd(QWidget* parent = nullptr);
    ~CDXWnd() override;
    void Render() override;
    // The window's own commands: none; derived windows chain to it.
    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;
    // Wheel: delta in Windows units (120 a notch, forward positive).
    void OnMouseWheel(UINT flags, short delta, CPoint point);
    // Repaint without erasing.
    void Invalidate() { update(); }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool m_bDeviceReady = false;
};

class C3DXStatic : public CDXWnd {
public:
    explicit C3DXStatic(QWidget* parent = nullptr);
    // Called once the control exists (the dialog's control was taken over).
    virtual void PreSubclassWindow();
    virtual void OnMouseMove(UINT flags, CPoint point);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace DirectX

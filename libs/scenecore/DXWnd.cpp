/*
 * Turns Qt's widget events into frames of a scene drawn through one Direct3D device, with the
 * camera kept by an arcball. Mouse and wheel handlers change only the arcball and ask for a
 * repaint. The next paintGL then runs OnRender, which derives the matrices from the arcball and
 * the window size before it calls the virtual Render. The device and the application object are
 * shared globals that may be null, so the drawing steps test them first.
 */
#include "scenecore/DXWnd.h"

#include "scenecore/DXApp.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace DirectX {

namespace {
constexpr float kGlobeRadius = 6378.137f;
// Also widens the gap to the near plane, so raised ground facing the eye is not clipped.
constexpr float kRelief = 10.0f; // km above the sphere that must stay in view
} // namespace

C3DXWindow::C3DXWindow()
{
    D3DXMatrixIdentity(&m_matProj);
    D3DXMatrixIdentity(&m_matView);
    D3DXMatrixIdentity(&m_matWorld);
    m_arcBall.SetSurfaceRadius(kGlobeRadius);
    // The camera starts three radii, about 19134 km, from the globe's centre.
    m_arcBall.ResetMatrix(D3DXVECTOR3(), kGlobeRadius * 3, D3DXVECTOR3());
}

C3DXWindow::~C3DXWindow() = default;
HRESULT C3DXWindow::OnResetDevice() { return D3D_OK; }
void C3DXWindow::OnLostDevice() {}
void C3DXWindow::Render() {}

void C3DXWindow::SetupState()
{
    if (!p3dDevice || !the3dApp)
        return;
    p3dDevice->SetRenderState(D3DRS_FILLMODE, DWORD(the3dApp->m_nFillMode));
    p3dDevice->SetRenderState(D3DRS_CULLMODE, DWORD(the3dApp->m_nCullMode));
    p3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
}

void C3DXWindow::Perspective()
{
    m_fAspect = m_szWindow.cy > 0 ? float(m_szWindow.cx) / float(m_szWindow.cy) : 1.0f;
    const float distance = m_arcBall.m_fDistance;
    const float farPlane = distance + kGlobeRadius + kRelief;
    // At a distance of 19134 the first term gives about 11472. At 6388 it turns negative, and the
    // second term keeps the plane at about 0.64, since a perspective matrix needs a near plane
    // above zero.
    const float nearPlane = std::max((distance - kGlobeRadius - kRelief) * 0.9f, distance * 1e-4f);
    D3DXMatrixPerspectiveFovLH(&m_matProj, D3DX_PI / 4, m_fAspect, nearPlane, farPlane);
    m_matView = *m_arcBall.GetViewMatrix();
    // The matrices are members and are already up to date here, even without a device.
    if (!p3dDevice)
        return;
    p3dDevice->SetTransform(D3DTS_PROJECTION, &m_matProj);
    p3dDevice->SetTransform(D3DTS_VIEW, &m_matView);
    p3dDevice->SetTransform(D3DTS_WORLD, &m_matWorld);
}

void C3DXWindow::SetLightLook()
{
    if (!p3dDevice)
        return;
    // From the eye to the point looked at, so the side facing the viewer is lit. It reads the
    // current arcball, so call it from Render on each frame.
    D3DXVECTOR3 dir = m_arcBall.m_vCenter + m_arcBall.m_vPan - m_arcBall.GetEye();
    D3DXVec3Normalize(&dir, &dir);
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {dir.x, dir.y, dir.z};
    p3dDevice->SetLight(0, &light);
    p3dDevice->LightEnable(0, TRUE);
}

HRESULT C3DXWindow::OnRender(QWidget*)
{
    if (!p3dDevice) {
        m_strError = "no Direct3D device";
        return D3DERR_NOTAVAILABLE;
    }
    // An error left by an earlier frame must not outlive a frame that succeeds.
    m_strError.Empty();
    HRESULT hr = p3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_clrBack, 1.0f, 0);
    if (FAILED(hr)) {
        m_strError = "Clear failed";
        return hr;
    }
    SetupState();
    // Must precede Render, which draws with the transforms set here.
    Perspective();
    p3dDevice->BeginScene();
    Render();
    p3dDevice->EndScene();
    return D3D_OK;
}

// With tracking on, moves arrive without a pressed button too, which keeps m_ptLast current.
CDXWnd::CDXWnd(QWidget* parent) : QOpenGLWidget(parent) { setMouseTracking(true); }

CDXWnd::~CDXWnd()
{
    if (m_bDeviceReady) {
        makeCurrent();
        C3DXWindow::OnLostDevice();
        doneCurrent();
    }
}

void CDXWnd::Render() {}

BOOL CDXWnd::OnCmdMsg(UINT, CCmdUI*) { return FALSE; }

void CDXWnd::initializeGL()
{
    OnResetDevice();
    m_bDeviceReady = true;
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        if (!m_bDeviceReady)
            return;
        makeCurrent();
        OnLostDevice();
        m_bDeviceReady = false;
        doneCurrent();
    });
}

void CDXWnd::resizeGL(int w, int h)
{
    // No matrix is rebuilt here: Perspective reads the size on the next frame.
    m_szWindow = CSize(w, h);
    m_arcBall.SetWindowSize(w, h);
}

void CDXWnd::paintGL()
{
    // Without a device the widget still has its own OpenGL context, so plain OpenGL paints it
    // black.
    if (!p3dDevice) {
        QOpenGLFunctions* f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    if (the3dApp)
        the3dApp->SetTextTarget(this);
    OnRender(this);
    if (the3dApp)
        the3dApp->SetTextTarget(nullptr);
    // The flag asks for one more frame, not for frames forever: a window
    // with nothing changing draws nothing.
    if (m_bRefresh) {
        // Cleared after the frame is drawn, so a Render that wants animation must set the flag
        // again on each frame.
        m_bRefresh = FALSE;
        QTimer::singleShot(16, this, [this] { update(); });
    }
}

void CDXWnd::OnMouseWheel(UINT, short delta, CPoint)
{
    // One notch of 120 zooms by 1, and a fine step of 30 by 0.25.
    m_arcBall.Zoom(float(delta) / 120.0f);
    Invalidate();
}

void CDXWnd::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    m_ptLast = CPoint(p.x(), p.y());
    if (event->button() == Qt::LeftButton)
        m_arcBall.OnBegin(p.x(), p.y());
}

void CDXWnd::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    m_ptLast = CPoint(p.x(), p.y());
    // A move event carries no button of its own, so the held ones are tested.
    if (event->buttons() & Qt::LeftButton) {
        m_arcBall.OnMove(p.x(), p.y());
        Invalidate();
    }
}

void CDXWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_arcBall.OnEnd();
}

void CDXWnd::wheelEvent(QWheelEvent* event)
{
    const QPoint p = event->position().toPoint();
    OnMouseWheel(0, short(event->angleDelta().y()), CPoint(p.x(), p.y()));
}

C3DXStatic::C3DXStatic(QWidget* parent) : CDXWnd(parent) {}

void C3DXStatic::PreSubclassWindow() {}

void C3DXStatic::OnMouseMove(UINT, CPoint point) { m_ptLast = point; }

void C3DXStatic::mouseMoveEvent(QMouseEvent* event)
{
    CDXWnd::mouseMoveEvent(event);
    const QPoint p = event->position().toPoint();
    OnMouseMove(0, CPoint(p.x(), p.y()));
}

} // namespace DirectX

#include "scenecore/3DArcBall.h"

#include <algorithm>
#include <cmath>

C3DArcBall::C3DArcBall() { D3DXMatrixIdentity(&m_matView); }
C3DArcBall::~C3DArcBall() = default;

void C3DArcBall::ResetMatrix(const D3DXVECTOR3& centre, float distance, const D3DXVECTOR3& orientation)
{
    m_vCenter = centre;
    m_fDistance = distance;
    m_fLongitude = orientation.x;
    m_fLatitude = std::clamp(orientation.y, -89.99f, 89.99f);
    m_vPan = D3DXVECTOR3();
}

void C3DArcBall::SetWindowSize(int cx, int cy)
{
    m_cxWindow = std::max(cx, 1);
    m_cyWindow = std::max(cy, 1);
}

D3DXVECTOR3 C3DArcBall::GetEye() const
{
    const float lon = D3DXToRadian(m_fLongitude), lat = D3DXToRadian(m_fLatitude);
    // The globe's axes: x to longitude 0, z to 90 degrees east, y north.
    const D3DXVECTOR3 normal(std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon));
    return m_vCenter + m_vPan + normal * m_fDistance;
}

const D3DXMATRIX* C3DArcBall::GetViewMatrix()
{
    const float lon = D3DXToRadian(m_fLongitude), lat = D3DXToRadian(m_fLatitude);
    const D3DXVECTOR3 north(-std::sin(lat) * std::cos(lon), std::cos(lat), -std::sin(lat) * std::sin(lon));
    const D3DXVECTOR3 eye = GetEye(), at = m_vCenter + m_vPan;
    D3DXMatrixLookAtLH(&m_matView, &eye, &at, &north);
    return &m_matView;
}

float C3DArcBall::RadiansPerPixel() const
{
    // The vertical field of view is a quarter turn's half (pi / 4); a pixel
    // on the surface nearest the eye spans (distance - radius) of that, seen
    // from the centre at the radius.
    const float perPixel = (D3DX_PI / 4) / float(m_cyWindow);
    if (m_fSurface > 0 && m_fDistance > m_fSurface)
        return perPixel * (m_fDistance - m_fSurface) / m_fSurface;
    return D3DX_PI / float(m_cyWindow);
}

void C3DArcBall::OnBegin(int x, int y)
{
    m_bDrag = true;
    m_xLast = x;
    m_yLast = y;
}

void C3DArcBall::OnMove(int x, int y)
{
    if (!m_bDrag)
        return;
    const float rate = D3DXToDegree(RadiansPerPixel());
    // The surface follows the mouse: a move to the right brings a place
    // further west under the centre, a move down one further north.
    m_fLongitude -= float(x - m_xLast) * rate;
    m_fLatitude = std::clamp(m_fLatitude + float(y - m_yLast) * rate, -89.99f, 89.99f);
    m_fLongitude = std::remainder(m_fLongitude, 360.0f);
    m_xLast = x;
    m_yLast = y;
}

void C3DArcBall::OnEnd() { m_bDrag = false; }

void C3DArcBall::Zoom(float notches)
{
    const float factor = std::pow(0.8f, notches);
    if (m_fSurface > 0 && m_fDistance > m_fSurface)
        m_fDistance = m_fSurface + (m_fDistance - m_fSurface) * factor;
    else
        m_fDistance *= factor;
}

/*
 * Supplies the default behaviour of scene objects and keeps a bound box whose centre, size and
 * radius are recomputed whenever its corners change.
 */
#include "scenecore/3DObject.h"

#include <algorithm>

namespace DirectX {

C3DObject::C3DObject() { D3DXMatrixIdentity(&m_matWorld); }
C3DObject::~C3DObject() = default;
E3D_TYPE C3DObject::Type() { return E3D_OBJECT; }
void C3DObject::Render() {}
void C3DObject::Run() {}

CBoundBox::~CBoundBox() = default;

void CBoundBox::UpdateBB(const D3DXVECTOR3& vMin, const D3DXVECTOR3& vMax)
{
    m_vMin = vMin;
    m_vMax = vMax;
    m_vCenter = (vMin + vMax) * 0.5f;
    // Corners (0, 0, 0) and (2, 3, 6) give a diagonal of 7, so size 7 and radius 3.5.
    const D3DXVECTOR3 diagonal = vMax - vMin;
    m_fSize = D3DXVec3Length(&diagonal);
    m_fRadius = m_fSize / 2;
    m_bEmpty = false;
}

void CBoundBox::EmptyBB()
{
    m_vMin = m_vMax = m_vCenter = D3DXVECTOR3();
    m_fSize = m_fRadius = 0;
    m_bEmpty = true;
}

void CBoundBox::ExpandBoundBox(const D3DXVECTOR3& p)
{
    // The first point becomes both corners; taking min and max with the empty box would include
    // the origin.
    if (m_bEmpty) {
        UpdateBB(p, p);
        return;
    }
    UpdateBB({std::min(m_vMin.x, p.x), std::min(m_vMin.y, p.y), std::min(m_vMin.z, p.z)},
             {std::max(m_vMax.x, p.x), std::max(m_vMax.y, p.y), std::max(m_vMax.z, p.z)});
}

E3D_TYPE C3DVisible::Type() { return E3D_VISIBLE; }

} // namespace DirectX

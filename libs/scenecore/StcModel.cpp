#include "scenecore/StcModel.h"

#include "scenecore/3DNode.h"
#include "scenecore/DXApp.h"

#include <algorithm>

namespace DirectX {

CStcModel::CStcModel(QWidget* parent) : C3DXStatic(parent) {}

void CStcModel::SetModel(C3DNode* model)
{
    m_pModel = model;
    if (model)
        m_arcBall.ResetMatrix(model->m_vCenter, 5 * model->m_fRadius, D3DXVECTOR3());
    Invalidate();
}

void CStcModel::Perspective()
{
    // A model, not a globe: the planes follow the distance alone.
    m_fAspect = m_szWindow.cy > 0 ? float(m_szWindow.cx) / float(m_szWindow.cy) : 1.0f;
    const float distance = std::max(m_arcBall.m_fDistance, 1e-3f);
    D3DXMatrixPerspectiveFovLH(&m_matProj, D3DX_PI / 4, m_fAspect, 0.1f * distance, 10 * distance);
    m_matView = *m_arcBall.GetViewMatrix();
    D3DXMatrixIdentity(&m_matWorld);
    if (!p3dDevice)
        return;
    p3dDevice->SetTransform(D3DTS_PROJECTION, &m_matProj);
    p3dDevice->SetTransform(D3DTS_VIEW, &m_matView);
    p3dDevice->SetTransform(D3DTS_WORLD, &m_matWorld);
}

void CStcModel::Render()
{
    if (!m_pModel || !p3dDevice)
        return;
    SetLightLook();
    // Files measured in other units scale their nodes, and the scale must
    // not reach the normals; the materials' ambient part shows as in the
    // OpenGL preview, under a fifth of white.
    p3dDevice->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    p3dDevice->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(51, 51, 51));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_pModel->Render(identity);
}

} // namespace DirectX

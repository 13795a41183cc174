/*
 * Draws the model it was given and, unless its bound is empty, the corner marks around it.
 */
#include "3d/OglStcModel.h"

#include "3d/OglNode.h"

COglStcModel::COglStcModel(QWidget* parent) : COglStatic(parent) {}

void COglStcModel::SetModel(COglNode* model)
{
    m_pModel = model;
    if (model)
        m_camera.ResetMatrix(model->m_vCenter, 5 * model->m_fRadius, D3DXVECTOR3());
    update();
}

void COglStcModel::Render()
{
    if (!m_pModel)
        return;
    m_pModel->Render();
    if (m_pModel->IsEmptyBB())
        return;
    // Copied on each frame, so the marks follow a changed bound.
    m_boxCorner.UpdateBB(m_pModel->m_vMin, m_pModel->m_vMax);
    m_boxCorner.Render();
}

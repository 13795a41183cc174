/*
 * Holds a tree of transforms with meshes and draws it from the root down, each node's matrix
 * applying to its mesh and to all below it. Bounds travel the other way: a node merges its mesh's
 * bound with its children's, each carried through the child's matrix.
 */
#include "3d/OglNode.h"

#include <GL/gl.h>

#include <algorithm>

COglNode::COglNode()
{
    D3DXMatrixIdentity(&m_matLocal);
}

COglNode::~COglNode() = default;

void COglNode::AddNode(COglNode* child)
{
    if (!child)
        return;
    // This refresh reads the stored bounds of the child's own children and tells no node further
    // up, so a tree should be filled from the leaves towards the root.
    child->UpdateBB();
    m_vecChildren.emplace_back(child);
    UpdateBB();
}

void COglNode::SetObject(COglMesh* mesh)
{
    m_pMesh.reset(mesh);
    UpdateBB();
}

void COglNode::SetObject(std::shared_ptr<COglMesh> mesh)
{
    m_pMesh = std::move(mesh);
    UpdateBB();
}

void COglNode::UpdateBB()
{
    D3DXVECTOR3 lo(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), hi(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    if (m_pMesh)
        m_pMesh->ExpandBoundBox(lo, hi);
    for (const auto& child : m_vecChildren)
        child->ExpandBoundBox(lo, hi);
    // Still inside out means that neither the mesh nor a child added anything.
    if (lo.x > hi.x)
        EmptyBB();
    else
        CBoundBox::UpdateBB(lo, hi);
}

void COglNode::ExpandBoundBox(D3DXVECTOR3& vMin, D3DXVECTOR3& vMax) const
{
    if (IsEmptyBB())
        return;
    // The transform Render draws with, so that the bound frames what is seen.
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the sides: i = 5 takes maximum x, minimum y and maximum z. All eight
        // corners are carried over because a rotation can make any of them the outermost.
        const D3DXVECTOR3 corner(i & 1 ? m_vMax.x : m_vMin.x, i & 2 ? m_vMax.y : m_vMin.y,
                                 i & 4 ? m_vMax.z : m_vMin.z);
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &corner, &m_matLocal);
        vMin = {std::min(vMin.x, p.x), std::min(vMin.y, p.y), std::min(vMin.z, p.z)};
        vMax = {std::max(vMax.x, p.x), std::max(vMax.y, p.y), std::max(vMax.z, p.z)};
    }
}

void COglNode::Render() const
{
    glPushMatrix();
    // A row-vector matrix stored by rows has the memory layout OpenGL expects for column vectors,
    // so no transpose is needed.
    glMultMatrixf(&m_matLocal.m[0][0]);
    if (m_pMesh)
        m_pMesh->Render();
    for (const auto& child : m_vecChildren)
        child->Render();
    glPopMatrix();
}

void COglNode::GetInfo(CString& text) const
{
    text.Format("name: %s", m_strName.GetString());
    if (m_pTranslation)
        text.AppendFormat("\r\nT: %f,%f,%f", m_pTranslation->x, m_pTranslation->y, m_pTranslation->z);
    if (m_pScale)
        text.AppendFormat("\r\nS: %f,%f,%f", m_pScale->x, m_pScale->y, m_pScale->z);
    for (size_t i = 0; i < m_vecRotations.size(); ++i) {
        const D3DXVECTOR4& r = m_vecRotations[i];
        text.AppendFormat(i == 0 ? "\r\nR: \t%f,%f,%f : %f" : "\r\n\t%f,%f,%f : %f", r.x, r.y, r.z, r.w);
    }
}

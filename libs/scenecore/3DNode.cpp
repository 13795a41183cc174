/*
 * Draws a tree of nodes and gathers their bounds. Render goes down from parent to child,
 * multiplying each local matrix into the world matrix; UpdateBound goes one level only, using the
 * bounds the children already have. A child should therefore be complete, with its m_matLocal set,
 * before AddNode; after a later change UpdateBound has to be called again from that node up to the
 * root.
 */
#include "scenecore/3DNode.h"

#include "scenecore/3DMesh.h"
#include "scenecore/DXApp.h"

namespace DirectX {

namespace {

void ExpandTransformed(CBoundBox& box, const CBoundBox& from, const D3DXMATRIX& m)
{
    // An empty box has its corners at the origin, which would otherwise be pulled into the result.
    if (from.IsEmptyBB())
        return;
    // A rotation can make any corner the outermost, so all eight are moved. The bits of i choose
    // max or min: i = 5 takes max x, min y, max z.
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 corner(i & 1 ? from.m_vMax.x : from.m_vMin.x, i & 2 ? from.m_vMax.y : from.m_vMin.y,
                                 i & 4 ? from.m_vMax.z : from.m_vMin.z);
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &corner, &m);
        box.ExpandBoundBox(p);
    }
}

} // namespace

C3DNode::~C3DNode() = default;

D3DXMATRIX C3DNode::IdentityMatrix()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

void C3DNode::AddNode(C3DNode* child)
{
    if (!child)
        return;
    m_vecChildren.emplace_back(child);
    UpdateBound();
}

void C3DNode::SetObject(C3DVisible* object)
{
    // The node now owns the object and deletes it later; it must not be the one already held,
    // which reset would delete.
    m_pObject.reset(object);
    UpdateBound();
}

void C3DNode::UpdateBound()
{
    CBoundBox box;
    if (m_pObject) {
        D3DXMATRIX identity = IdentityMatrix();
        ExpandTransformed(box, *m_pObject, identity);
    }
    for (const auto& child : m_vecChildren)
        ExpandTransformed(box, *child, child->m_matLocal);
    // The node's own bound stays in its own frame; its parent applies the
    // local transform when it gathers it.
    if (box.IsEmptyBB())
        EmptyBB();
    else
        UpdateBB(box.m_vMin, box.m_vMax);
}

void C3DNode::Render()
{
    Render(m_matWorld);
}

void C3DNode::Render(const D3DXMATRIX& parent)
{
    D3DXMATRIX world;
    // With row vectors the left matrix applies first: local, then parent.
    D3DXMatrixMultiply(&world, &m_matLocal, &parent);
    if (m_pObject && p3dDevice) {
        p3dDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
        p3dDevice->SetTransform(D3DTS_WORLD, &world);
        // C3DMesh::Render would replace the world matrix just set with the mesh's own, so only its
        // drawing part is called. Other objects get the matrix through m_matWorld.
        if (auto* mesh = dynamic_cast<C3DMesh*>(m_pObject.get()))
            mesh->RenderMesh();
        else {
            m_pObject->m_matWorld = world;
            m_pObject->Render();
        }
    }
    for (const auto& child : m_vecChildren)
        child->Render(world);
}

void C3DNode::GetInfo(CString& text) const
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

} // namespace DirectX

/*
 * Holds a D3DX mesh with a list of shared materials and draws it subset by subset; it also builds
 * flat grid meshes for callers to fill in. Render sets the world matrix and then calls RenderMesh,
 * which leaves the matrix alone so that a scene node can draw the mesh under its own.
 */
#include "scenecore/3DMesh.h"

#include "scenecore/DXApp.h"
#include "scenecore/Material.h"

#include <algorithm>
#include <cstring>

namespace DirectX {

C3DMesh::~C3DMesh()
{
    if (m_pMesh)
        m_pMesh->Release();
}

E3D_TYPE C3DMesh::Type() { return E3D_MESH; }

void C3DMesh::Render()
{
    if (!p3dDevice)
        return;
    p3dDevice->SetTransform(D3DTS_WORLD, &m_matWorld);
    RenderMesh();
}

void C3DMesh::SetMesh(ID3DXMesh* mesh)
{
    // Setting the mesh already held must not release it, as that could destroy the object about to
    // be kept.
    if (m_pMesh && m_pMesh != mesh)
        m_pMesh->Release();
    m_pMesh = mesh;
}

void C3DMesh::SetMaterials(const D3DXMATERIAL* materials, DWORD count)
{
    // The list is emptied even when nothing can be added; RenderMesh then draws subset 0 alone,
    // untextured.
    m_vecMaterials.clear();
    if (!the3dApp || !materials)
        return;
    for (DWORD i = 0; i < count; ++i)
        m_vecMaterials.push_back(the3dApp->GetMaterial(materials[i]));
}

void C3DMesh::RenderMesh()
{
    if (!p3dDevice || !m_pMesh)
        return;
    if (m_vecMaterials.empty()) {
        p3dDevice->SetTexture(0, nullptr);
        m_pMesh->DrawSubset(0);
        return;
    }
    for (DWORD i = 0; i < m_vecMaterials.size(); ++i) {
        m_vecMaterials[i]->Apply();
        m_pMesh->DrawSubset(i);
    }
    p3dDevice->SetTexture(0, nullptr);
}

ID3DXMesh* C3DMesh::CreateGridMesh(int cx, int cy, DWORD fvf)
{
    if (!p3dDevice || cx <= 0 || cy <= 0)
        return nullptr;
    const DWORD vertices = DWORD(cx + 1) * DWORD(cy + 1), faces = 2 * DWORD(cx) * DWORD(cy);
    // 16-bit indices last up to 65535 vertices: 255 x 254 cells have 65280 and stay narrow, 255 x
    // 255 have 65536 and need 32 bits.
    const bool wide = vertices > 0xffff;
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXCreateMeshFVF(faces, vertices, wide ? D3DXMESH_MANAGED | D3DXMESH_32BIT : D3DXMESH_MANAGED, fvf,
                                 p3dDevice, &mesh)))
        return nullptr;
    std::vector<DWORD> idx;
    idx.reserve(size_t(faces) * 3);
    for (int j = 0; j < cy; ++j)
        for (int i = 0; i < cx; ++i) {
            // With cx = 2, the cell i = 1, j = 0 has a = 1, b = 2, c = 4, d = 5 and gives the
            // faces (1, 2, 4) and (4, 2, 5).
            const DWORD a = DWORD(j * (cx + 1) + i), b = a + 1, c = a + DWORD(cx + 1), d = c + 1;
            idx.insert(idx.end(), {a, b, c, c, b, d});
        }
    void* data = nullptr;
    mesh->LockIndexBuffer(0, &data);
    if (wide)
        std::memcpy(data, idx.data(), idx.size() * 4);
    else
        std::transform(idx.begin(), idx.end(), static_cast<WORD*>(data), [](DWORD i) { return WORD(i); });
    mesh->UnlockIndexBuffer();
    mesh->LockVertexBuffer(0, &data);
    std::memset(data, 0, size_t(vertices) * mesh->GetNumBytesPerVertex());
    mesh->UnlockVertexBuffer();
    DWORD* attributes = nullptr;
    mesh->LockAttributeBuffer(0, &attributes);
    std::fill(attributes, attributes + faces, 0u);
    mesh->UnlockAttributeBuffer();
    return mesh;
}

} // namespace DirectX

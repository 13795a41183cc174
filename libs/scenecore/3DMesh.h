#pragma once
// DirectX::C3DMesh: a visible object drawn from a D3DX mesh, one subset per
// material.

#include "d3d/D3DXMesh.h"
#include "scenecore/3DObject.h"

#include <vector>

namespace DirectX {

class CMaterial;

class C3DMesh : public C3DVisible {
public:
    C3DMesh() = default;
    C3DMesh(const C3DMesh&) = delete;
    C3DMesh& operator=(const C3DMesh&) = delete;
    ~C3DMesh() override;
    E3D_TYPE Type() override;
    void Render() override;

    // Takes the mesh (its reference); a mesh held before is released.
    void SetMesh(ID3DXMesh* mesh);
    // Subset i is drawn with material i (the3dApp's objects).
    void SetMaterials(const D3DXMATERIAL* materials, DWORD count);
    // Each subset with its material and texture; without materials subset 0
    // with none.
    void RenderMesh();

    // (cx + 1) x (cy + 1) vertices, row by row, all left zero; 2 cx cy faces
    // in subset 0, each cell (a, b / c, d) as (a, b, c) and (c, b, d) with a
    // the cell's first vertex, b the next in its row and c the one below a.
    // 32-bit indices when 16 bits are not enough. Null without a device.
    static ID3DXMesh* CreateGridMesh(int cx, int cy, DWORD fvf);

    ID3DXMesh* m_pMesh = nullptr;
    std::vector<CMaterial*> m_vecMaterials; // not owned
};

} // namespace DirectX

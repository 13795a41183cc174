#pragma once
// DirectX::C3DParticleWater: one scalar data file as a coloured surface 500 m
// over the terrain of the 2D map's view, or a plain set of points as glowing
// points. The data file it starts with is the profile's "PARTICLE_DATA";
// without one it shows a test set of points over the view.

#include "d3d/D3DXMesh.h"
#include "scenecore/3DObject.h"
#include "spherend/SurfacePlacement.h"

#include <vector>

namespace DirectX {

class C3DParticleWater : public C3DObject {
public:
    static constexpr const char* DATA_KEY = "PARTICLE_DATA";
    static constexpr const char* SPRITE = "images/particle1.jpg"; // in the program folder
    static constexpr DWORD POINT_COLOR = 0x5500ffff;                // cyan, alpha 85
    static constexpr int TEST_SIDE = 100;

    C3DParticleWater();
    C3DParticleWater(const C3DParticleWater&) = delete;
    C3DParticleWater& operator=(const C3DParticleWater&) = delete;
    ~C3DParticleWater() override;

    E3D_TYPE Type() override;
    // The file's points as a coloured grid (as C3DMeshGridColor::AddData, one
    // frame kept). FALSE, and nothing changed, when it cannot be read or its
    // grid is too large, or there is no 2D map to lay it over.
    BOOL LoadText(const char* path);
    // Plain points, drawn cyan.
    void SetVertexs(std::vector<D3DXVECTOR3>& points);
    void Render() override;
    void Run() override {}

    IDirect3DVertexBuffer9* m_pVB = nullptr;
    IDirect3DTexture9* m_pSprite = nullptr;
    int m_nCount = 0;
    ID3DXMesh* m_pMesh = nullptr;

private:
    // TEST_SIDE x TEST_SIDE points over the middle half of the 2D map's view.
    void SetTestData();
    // A point buffer of count vertices in place of the one held.
    void NewPoints(int count);
    void ReleaseMesh();

    int m_nMeshColumns = 0; // the grid the mesh was made for
    int m_nMeshRows = 0;
};

} // namespace DirectX

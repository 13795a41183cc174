#pragma once
// DirectX::C3DTileMesh: one map tile as a textured patch of the globe, lifted
// by the elevation data; also region terrain meshes, free grids that other
// parts fill, and the .x export of a mesh. The vertex format is XYZ | TEX1
// (20 bytes), kilometres in the globe space of CMath::LnglatToXyz.

#include "d3d/D3DXMesh.h"
#include "geodex/Coordinate.h"
#include "numerix/Vec.h"
#include "scenecore/3DMesh.h"
#include "scenecore/Texture.h"
#include "win/CriticalSection.h"

#include <atomic>
#include <vector>

using URLID = unsigned __int64;

namespace DirectX {

struct TILE_VERTEX {
    float x, y, z;
    float u, v;
};

class C3DTileMesh : public C3DMesh, public CTexture, public CCriticalSection {
public:
    static constexpr DWORD FVF = D3DFVF_XYZ | D3DFVF_TEX1;
    static constexpr int TEXTURE_SIZE = 256;
    static constexpr unsigned FLAG_VERTEX = 1;
    static constexpr unsigned FLAG_TEXTURE = 2;
    // Index buffers switch to 32 bits from this many faces or vertices.
    static constexpr DWORD MAX_16BIT = 65535;

    C3DTileMesh();
    explicit C3DTileMesh(URLID key);
    C3DTileMesh(const C3DTileMesh&) = delete;
    C3DTileMesh& operator=(const C3DTileMesh&) = delete;
    ~C3DTileMesh() override;
    E3D_TYPE Type() override { return E3D_MESH; }

    void SetURL(URLID key);
    int SetVertexInvalid();
    int Reset();
    // 1 when the vertices were built now; 0 when they were loaded already or
    // the mesh could not be made (the tile stays empty).
    int LoadVertex_pixel(COORD_MAP scheme);
    int LoadVertex_geo(COORD_MAP scheme);
    // 1 when the finished tile image was copied now; 0 otherwise (also when
    // the texture could not be locked: tried again later).
    int LoadTexture();
    // cols x rows cells. 1 when mesh and texture exist afterwards.
    int CreateMesh(int cols, int rows);
    // An empty grid of cols x rows vertices with its index buffer filled,
    // held as the tile's mesh; null when it cannot be made (also below 2 x 2).
    ID3DXMesh* CreateTerrain(int cols, int rows);
    void CreateTerrain(std::vector<std::vector<D3DXVECTOR3>>& rows);
    // The terrain of the box (north-west, south-east corners) from the
    // elevation data; nothing when the box is too small for two samples a side.
    void CreateTerrain(CVec2Temp<double> lt, CVec2Temp<double> rb);
    // The same terrain as a 3DS file. 1 when written, 0 otherwise.
    int Make3ds(const char* file, CVec2Temp<double> lt, CVec2Temp<double> rb);
    // The mesh as a binary .x file; a tile with a texture writes it beside
    // as JPEG (t.x gives t.jpg). A null path writes a text .x "j%d.x" into
    // the temporary folder. Non-zero when written.
    BOOL ExportX(const char* path);
    // The name ExportX gives the texture of a model path: t.x gives t.jpg.
    static CString TextureNameOf(const char* path);
    // Distance to the first hit along the ray, its longitude and latitude in
    // point; FLT_MAX on a miss (and in point.x).
    float Pick(D3DXVECTOR3 dir, D3DXVECTOR3 origin, CVec2Temp<double>& point);
    void Render() override;

    // Cells a side at the key's level.
    static int CellsPixel(int level);
    static int CellsGeo(int level);
    // Whole metres a pixel of the level, at least 1.
    static int MetresPerPixel(int pixelLevel);
    // Fills the index buffer of a grid of cols x rows cells (w = cols + 1).
    static void FillGridIndices(ID3DXMesh* mesh, int cols, int rows);

    URLID m_key = 0;
    int m_nUsed = 0;       // in-use mark, kept by the 3D tile view
    unsigned long long m_nShown = 0; // when the 3D tile view last chose it (its clock)
    int m_nCols = 0, m_nRows = 0;
    std::atomic<unsigned> m_nFlags{0};

protected:
    // Vertex positions from a grid of longitudes and latitudes; returns 1.
    template <class F> int FillVertices(int cols, int rows, int metresPerPixel, F&& lnglat);
};

} // namespace DirectX

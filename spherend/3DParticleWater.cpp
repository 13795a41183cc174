/*
 * Shows one set of vertices in either of two forms: a triangulated, coloured grid or a cloud of
 * additively blended points. The constructor chooses the first content, a data file named in the
 * profile or, when that is missing or fails to load, a square of test points. Loading a file puts
 * the same vertices into the point buffer and, if the grid has cells, into a mesh. Render needs
 * the point buffer to exist, but draws the mesh whenever one is held. The vertex count is kept in
 * step with the point buffer, so data of the same size reuses it.
 */
#include "spherend/3DParticleWater.h"

#include "opt/Option.h"
#include "opt/RegFile.h"
#include "scenecore/3DMesh.h"
#include "scenecore/DXApp.h"
#include "spherend/3DMeshGridColor.h"
#include "transfile/WaterDepth.h"

#include <algorithm>
#include <cstring>

namespace DirectX {

namespace {

// SetRenderState takes a DWORD, and its float states expect the bit pattern of the float.
// Bits(1.0f) gives 0x3F800000, where a plain cast would give 1.
DWORD Bits(float value)
{
    DWORD out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

} // namespace

C3DParticleWater::C3DParticleWater()
{
    if (p3dDevice && theOption) {
        const CString sprite = theOption->m_strExePath + SPRITE;
        if (FAILED(D3DXCreateTextureFromFileA(p3dDevice, sprite.GetString(), &m_pSprite)))
            m_pSprite = nullptr;
    }
    const CString data = theRegFile ? theRegFile->GetString(DATA_KEY, "") : CString();
    if (data.IsEmpty() || !LoadText(data.GetString()))
        SetTestData();
}

C3DParticleWater::~C3DParticleWater()
{
    if (m_pVB)
        m_pVB->Release();
    if (m_pSprite)
        m_pSprite->Release();
    ReleaseMesh();
}

E3D_TYPE C3DParticleWater::Type()
{
    return E3D_PARTICLEWATER;
}

// The remembered grid size is cleared with the mesh, so the next LoadText finds a difference and
// builds a new one.
void C3DParticleWater::ReleaseMesh()
{
    if (m_pMesh)
        m_pMesh->Release();
    m_pMesh = nullptr;
    m_nMeshColumns = m_nMeshRows = 0;
}

void C3DParticleWater::NewPoints(int count)
{
    if (m_pVB)
        m_pVB->Release();
    m_pVB = nullptr;
    m_nCount = count;
    // A count of zero or a failed creation leaves a null buffer with count 0, which Render and
    // SetVertexs both test for.
    if (!p3dDevice || count <= 0 ||
        FAILED(p3dDevice->CreateVertexBuffer(UINT(count) * sizeof(COLOR_VERTEX),
                                             D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_POINTS,
                                             COLOR_VERTEX_FVF, D3DPOOL_DEFAULT, &m_pVB, nullptr))) {
        m_pVB = nullptr;
        m_nCount = 0;
    }
}

BOOL C3DParticleWater::LoadText(const char* path)
{
    CVec2Temp<double> lt, rb;
    std::string text;
    // These checks come before any member changes, so a return of FALSE leaves the picture shown
    // so far intact.
    if (!CSurfacePlacement::MapBound(lt, rb) || !C3DMeshGridColor::ReadText(path, text))
        return FALSE;
    int columns = 0, rows = 0;
    C3DMeshGridColor::GRID_FRAME frame;
    if (!C3DMeshGridColor::ReadFrame(text, columns, rows, frame))
        return FALSE;
    const int count = columns * rows;
    if (count != m_nCount)
        NewPoints(count);
    // The mesh follows the grid itself, not only its vertex count: points
    // set in between may have changed the count without it.
    if (columns != m_nMeshColumns || rows != m_nMeshRows) {
        // A 3 x 4 and a 4 x 3 grid both have 12 vertices but join them into different triangles.
        ReleaseMesh();
        // A single row or column has no cells to triangulate; it stays without a mesh and is drawn
        // as points.
        if (columns >= 2 && rows >= 2) {
            m_pMesh = C3DMesh::CreateGridMesh(columns - 1, rows - 1, COLOR_VERTEX_FVF);
            if (m_pMesh) {
                m_nMeshColumns = columns;
                m_nMeshRows = rows;
            }
        }
    }
    std::vector<COLOR_VERTEX> vertices(static_cast<size_t>(count));
    CSurfacePlacement::Place(vertices.data(), columns, rows, lt, rb, 1.0f, C3DMeshGridColor::LIFT_METRES);
    // The base colour goes in before ColorPoints, so a vertex that call does not write still has a
    // defined colour.
    const DWORD ground = CWaterDepth::ClassColor(0);
    for (COLOR_VERTEX& v : vertices)
        v.color = ground;
    C3DMeshGridColor::ColorPoints(vertices.data(), columns, rows, frame);
    void* data = nullptr;
    // The count test keeps the copy within the buffer, which is missing if NewPoints failed.
    if (m_pVB && m_nCount == count) {
        m_pVB->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(COLOR_VERTEX));
        m_pVB->Unlock();
    }
    if (m_pMesh) {
        m_pMesh->LockVertexBuffer(0, &data);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(COLOR_VERTEX));
        m_pMesh->UnlockVertexBuffer();
    }
    return TRUE;
}

void C3DParticleWater::SetVertexs(std::vector<D3DXVECTOR3>& points)
{
    // An empty list also comes through here: NewPoints drops the old buffer and nothing is drawn
    // afterwards.
    if (int(points.size()) != m_nCount || !m_pVB)
        NewPoints(int(points.size()));
    if (!m_pVB)
        return;
    void* data = nullptr;
    m_pVB->Lock(0, 0, &data, 0);
    auto* vertices = static_cast<COLOR_VERTEX*>(data);
    for (size_t i = 0; i < points.size(); ++i)
        vertices[i] = COLOR_VERTEX{points[i].x, points[i].y, points[i].z, POINT_COLOR};
    m_pVB->Unlock();
}

void C3DParticleWater::SetTestData()
{
    CVec2Temp<double> lt, rb;
    if (!CSurfacePlacement::MapBound(lt, rb))
        return;
    std::vector<COLOR_VERTEX> grid(size_t(TEST_SIDE) * TEST_SIDE);
    CSurfacePlacement::Place(grid.data(), TEST_SIDE, TEST_SIDE, lt, rb, 1.0f, C3DMeshGridColor::LIFT_METRES);
    // Only the positions are carried over, since SetVertexs gives each point its own colour.
    std::vector<D3DXVECTOR3> points;
    points.reserve(grid.size());
    for (const COLOR_VERTEX& v : grid)
        points.emplace_back(v.x, v.y, v.z);
    SetVertexs(points);
}

void C3DParticleWater::Render()
{
    IDirect3DDevice9* device = p3dDevice;
    if (!device || !m_pVB)
        return;
    device->SetTransform(D3DTS_WORLD, &m_matWorld);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With both factors at one, overlapping points add up and brighten; the vertex alpha takes no
    // part in the blend.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    // Point size now follows distance: viewport height * size / sqrt(A + B*d + C*d*d). With A = B
    // = 0 and C = 1 that is height * 0.8 / d, so a point at distance 2 in a 1000 pixel view is 400
    // pixels wide.
    device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSIZE, Bits(0.8f));
    device->SetRenderState(D3DRS_POINTSIZE_MIN, Bits(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_A, Bits(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_B, Bits(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_C, Bits(1.0f));
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, nullptr);
    if (m_pMesh) {
        m_pMesh->DrawSubset(0);
    } else {
        device->SetStreamSource(0, m_pVB, 0, sizeof(COLOR_VERTEX));
        device->SetFVF(COLOR_VERTEX_FVF);
        device->DrawPrimitive(D3DPT_POINTLIST, 0, UINT(m_nCount));
    }
    // The point states go back for the objects drawn after.
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

} // namespace DirectX

/*
 * Shows a water-depth collection as a coloured grid that changes with time. Create builds the mesh
 * and sums the set intervals, and CSurfacePlacement gives the vertices their places but no
 * colours. Run asks SetAt which set is due and recolours the mesh only when that set changes, so
 * Create must come before Run has any effect.
 */
#include "spherend/3DWaterDepth.h"

#include "scenecore/3DMesh.h"
#include "scenecore/DXApp.h"

#include <algorithm>
#include <climits>

namespace DirectX {

C3DWaterDepth::C3DWaterDepth() : m_dwStart(SystemTickCount()), m_clock(SystemTickCount) {}

C3DWaterDepth::~C3DWaterDepth()
{
    ReleaseMesh();
}

E3D_TYPE C3DWaterDepth::Type()
{
    return E3D_WATERDEPTH;
}

void C3DWaterDepth::ReleaseMesh()
{
    if (m_pMesh)
        m_pMesh->Release();
    m_pMesh = nullptr;
    // Forgetting the shown set makes the next Run colour a new mesh, even when the same set is
    // due.
    m_pShown = nullptr;
}

void C3DWaterDepth::SetClock(TICK_CLOCK clock)
{
    m_clock = std::move(clock);
    m_dwStart = m_clock();
}

void C3DWaterDepth::Create(CVec2Temp<double> lt, CVec2Temp<double> rb)
{
    ReleaseMesh();
    long long total = 0; // a damaged file's intervals may pass an int's range
    for (const DEPTH_SET* set : m_sets)
        total += std::max(set->interval, 0);
    m_nTotal = int(std::min<long long>(total, INT_MAX));
    if (m_nColumns < 2 || m_nRows < 2)
        return;
    // The mesh is counted in cells, one fewer than the vertices each way.
    m_pMesh = C3DMesh::CreateGridMesh(m_nColumns - 1, m_nRows - 1, COLOR_VERTEX_FVF);
    if (!m_pMesh)
        return;
    void* data = nullptr;
    m_pMesh->LockVertexBuffer(0, &data);
    CSurfacePlacement::Place(static_cast<COLOR_VERTEX*>(data), m_nColumns, m_nRows, lt, rb, m_fHeightScale,
                             m_fHeightOffset);
    m_pMesh->UnlockVertexBuffer();
}

CWaterDepth::DEPTH_SET* C3DWaterDepth::SetAt(DWORD elapsed) const
{
    if (m_sets.empty())
        return nullptr;
    if (m_nTotal <= 0)
        return m_sets.front();
    // Intervals 100 and 200 give a total of 300; at 450 the phase is 150, the sums run 100, 300,
    // and the second set is returned. A set with no interval is passed over.
    const DWORD phase = elapsed % DWORD(m_nTotal);
    unsigned long long sum = 0;
    for (DEPTH_SET* set : m_sets) {
        sum += unsigned(std::max(set->interval, 0));
        if (sum > phase)
            return set;
    }
    return m_sets.back();
}

void C3DWaterDepth::Run()
{
    if (!m_pMesh)
        return;
    DEPTH_SET* set = SetAt(m_clock() - m_dwStart);
    if (!set || set == m_pShown)
        return;
    m_pShown = set;
    void* data = nullptr;
    m_pMesh->LockVertexBuffer(0, &data);
    auto* vertices = static_cast<COLOR_VERTEX*>(data);
    // The smaller count keeps the writes inside the vertex buffer.
    const size_t count = std::min(set->classes.size(), size_t(m_pMesh->GetNumVertices()));
    for (size_t i = 0; i < count; ++i)
        vertices[i].color = ClassColor(set->classes[i]);
    m_pMesh->UnlockVertexBuffer();
}

void C3DWaterDepth::Render()
{
    CSurfacePlacement::RenderAdditive(m_pMesh, m_matWorld);
}

} // namespace DirectX

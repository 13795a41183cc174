/*
 * Turns a list of points into a vertex buffer and draws it as one line strip. The item
 * constructor, SetLnglats and SetLines share one path: set m_nCount, get a buffer, lock it, write
 * the vertices, unlock it and let CalcBound read them back for the bounding box. Render relies on
 * m_pVB and m_nCount agreeing, so a change to one must keep the other in step.
 */
#include "spherend/3DLine.h"

#include "geodex/Math.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "scenecore/DXApp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace DirectX {

static_assert(sizeof(std::uint32_t) + 12 == 16, "a line vertex is 16 bytes");

namespace {
constexpr DWORD LINE_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE; // 0x42
constexpr UINT LINE_STRIDE = 16;
constexpr float NO_ALTITUDE = -9999.0f;

// Order and size must match LINE_FVF and LINE_STRIDE: three floats, then the 32-bit colour, 12 + 4
// = 16 bytes.
struct LineVertex {
    float x, y, z;
    std::uint32_t colour;
};
} // namespace

C3DLine::C3DLine() { EmptyBB(); }

C3DLine::C3DLine(CDILines* item)
{
    EmptyBB();
    if (!item)
        return;
    // 1. and 2.
    m_nCount = int(item->m_vCoords.size());
    item->m_vAltitudes.resize(size_t(m_nCount), 0.0f);
    // 3.
    if (m_nCount == 0 || !NewBuffer(m_nCount))
        return;
    // 4.
    const Gdiplus::PointF factor =
        theRegFile ? theRegFile->GetPointF("DEM_FACTOR", Gdiplus::PointF(1.0f, 0.0f)) : Gdiplus::PointF(1.0f, 0.0f);
    const std::uint32_t colour = item->m_clrLine.GetValue();
    void* data = nullptr;
    m_pVB->Lock(0, 0, &data, 0);
    auto* v = static_cast<LineVertex*>(data);
    for (int i = 0; i < m_nCount; ++i) {
        float metres = item->m_vAltitudes[size_t(i)];
        // An unknown height is drawn as 0 m, to which factor.Y is still added.
        if (metres == NO_ALTITUDE)
            metres = 0;
        D3DXVECTOR3 p;
        // The same formula as for the globe's relief, so the line follows the terrain under any
        // DEM_FACTOR; with (1, 0), 250 m gives 0.25 km.
        CMath::LnglatToXyz(item->m_vCoords[size_t(i)], p, (factor.Y + factor.X * metres) * 0.001f);
        v[i] = {p.x, p.y, p.z, colour};
    }
    // 5.
    m_pVB->Unlock();
    CalcBound();
}

C3DLine::~C3DLine() { ReleaseBuffer(); }

E3D_TYPE C3DLine::Type() { return E3D_LINE; }

void C3DLine::ReleaseBuffer()
{
    if (m_pVB) {
        m_pVB->Release();
        m_pVB = nullptr;
    }
}

bool C3DLine::NewBuffer(int count)
{
    // The old buffer goes first, so after a failure m_pVB is null while m_nCount keeps the wanted
    // count. Test the pointer, not the count alone, before locking.
    ReleaseBuffer();
    if (!p3dDevice || count <= 0)
        return false;
    // Direct3D restores managed buffers after a device reset, so nothing here has to refill them.
    if (FAILED(p3dDevice->CreateVertexBuffer(UINT(count) * LINE_STRIDE, 0, LINE_FVF, D3DPOOL_MANAGED, &m_pVB, nullptr))) {
        m_pVB = nullptr;
        return false;
    }
    return true;
}

void C3DLine::SetLnglats(std::vector<Gdiplus::PointF>& points)
{
    // A buffer held before is released, not left behind.
    m_nCount = int(points.size());
    // An empty list fails here too, which removes the line shown before.
    if (!NewBuffer(m_nCount)) {
        EmptyBB();
        return;
    }
    void* data = nullptr;
    m_pVB->Lock(0, 0, &data, 0);
    auto* v = static_cast<LineVertex*>(data);
    for (int i = 0; i < m_nCount; ++i) {
        D3DXVECTOR3 p;
        CMath::LnglatToXyz(CVec2Temp<double>(points[size_t(i)].X, points[size_t(i)].Y), p, LNGLAT_HEIGHT_KM);
        v[i] = {p.x, p.y, p.z, std::uint32_t(LNGLAT_COLOR)};
    }
    m_pVB->Unlock();
    CalcBound();
}

void C3DLine::SetLines(std::vector<D3DXVECTOR3>& points, unsigned long colour)
{
    // 1.
    if (int(points.size()) != m_nCount || !m_pVB) {
        // Only a changed count needs a new buffer; 100 points after 100 points are written over
        // the old ones. A failed NewBuffer is caught by the null test below.
        m_nCount = int(points.size());
        NewBuffer(m_nCount);
    }
    // 2. An emptied line has an empty bound, not the one it had.
    if (m_nCount == 0 || !m_pVB) {
        EmptyBB();
        return;
    }
    // 3.
    void* data = nullptr;
    m_pVB->Lock(0, 0, &data, 0);
    auto* v = static_cast<LineVertex*>(data);
    for (int i = 0; i < m_nCount; ++i)
        v[i] = {points[size_t(i)].x, points[size_t(i)].y, points[size_t(i)].z, std::uint32_t(colour)};
    m_pVB->Unlock();
    CalcBound();
}

void C3DLine::CalcBound()
{
    // The bounds start from vertex 0, so at least one vertex must exist.
    if (!m_pVB || m_nCount <= 0) {
        EmptyBB();
        return;
    }
    void* data = nullptr;
    m_pVB->Lock(0, 0, &data, D3DLOCK_READONLY);
    const auto* v = static_cast<const LineVertex*>(data);
    D3DXVECTOR3 lo(v[0].x, v[0].y, v[0].z), hi = lo;
    for (int i = 1; i < m_nCount; ++i) {
        lo = {std::min(lo.x, v[i].x), std::min(lo.y, v[i].y), std::min(lo.z, v[i].z)};
        hi = {std::max(hi.x, v[i].x), std::max(hi.y, v[i].y), std::max(hi.z, v[i].z)};
    }
    m_pVB->Unlock();
    UpdateBB(lo, hi);
}

void C3DLine::Render()
{
    if (!p3dDevice)
        return;
    // 1.
    p3dDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    p3dDevice->SetTransform(D3DTS_WORLD, &m_matWorld);
    // 2.
    if (!m_pVB)
        return;
    p3dDevice->SetStreamSource(0, m_pVB, 0, LINE_STRIDE);
    p3dDevice->SetFVF(LINE_FVF);
    // A texture left from an earlier object would otherwise tint the line.
    p3dDevice->SetTexture(0, nullptr);
    // Five points make four segments; a single point has none and draws nothing.
    if (m_nCount > 1)
        p3dDevice->DrawPrimitive(D3DPT_LINESTRIP, 0, UINT(m_nCount - 1));
}

} // namespace DirectX

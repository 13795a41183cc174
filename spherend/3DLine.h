#pragma once
// DirectX::C3DLine: a polyline on the 3D globe, drawn as a coloured line
// strip (XYZ | DIFFUSE vertices, 16 bytes each).

#include "gdiplus/GdiplusTypes.h"
#include "d3d/D3D9.h"
#include "scenecore/3DObject.h"

#include <vector>

class CDILines;

namespace DirectX {

class C3DLine : public C3DVisible {
public:
    static constexpr unsigned long LNGLAT_COLOR = 0xff00ff00; // SetLnglats' lines
    static constexpr float LNGLAT_HEIGHT_KM = 0.01f;

    C3DLine();
    // From a polyline item. The item's altitude list is made exactly as long
    // as its vertex list (zeros appended, the surplus dropped), and keeps
    // that change: the caller holds the item lock of the list it came from.
    explicit C3DLine(CDILines* item);
    C3DLine(const C3DLine&) = delete;
    C3DLine& operator=(const C3DLine&) = delete;
    ~C3DLine() override;

    E3D_TYPE Type() override;
    void Render() override;
    // Longitude in X, latitude in Y; 10 m above the sphere, opaque green.
    void SetLnglats(std::vector<Gdiplus::PointF>& points);
    // Globe points in one colour (ARGB).
    void SetLines(std::vector<D3DXVECTOR3>& points, unsigned long colour);

    IDirect3DVertexBuffer9* m_pVB = nullptr; // null when the line has no buffer
    int m_nCount = 0;

private:
    // A new buffer of count vertices in place of the old one (released).
    bool NewBuffer(int count);
    void ReleaseBuffer();
    void CalcBound();
};

} // namespace DirectX

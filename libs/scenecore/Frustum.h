#pragma once
// DirectX::CFrustum: the six planes of a view, for skipping what lies
// outside it.

#include "d3d/D3DXMath.h"

namespace DirectX {

class CFrustum {
public:
    CFrustum() = default;
    CFrustum(const CFrustum&) = default;
    CFrustum& operator=(const CFrustum&) = default;
    virtual ~CFrustum();
    // From Direct3D's projection (depth 0..1) and view; planes face inward.
    void CalculateFrustum(const D3DXMATRIX& projection, const D3DXMATRIX& view);
    // False only when the cube (centre, half-extent size) lies wholly outside
    // one plane.
    bool CubeInFrustum(const D3DXVECTOR3& centre, float size) const;

    D3DXPLANE m_planes[6]; // left, right, bottom, top, near, far
};

} // namespace DirectX

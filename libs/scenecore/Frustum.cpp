/*
 * Finds the six planes of a view and tests cubes against them by the sign of each corner's
 * distance. CalculateFrustum must run again after a change of camera, before CubeInFrustum is
 * asked.
 */
#include "scenecore/Frustum.h"

namespace DirectX {

CFrustum::~CFrustum() = default;

void CFrustum::CalculateFrustum(const D3DXMATRIX& projection, const D3DXMATRIX& view)
{
    const D3DXMATRIX m = view * projection;
    // Clip space (x, y, z, w) = v M: the columns of M give the planes.
    auto col = [&m](int c) { return D3DXPLANE(m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]); };
    auto add = [](D3DXPLANE a, D3DXPLANE b, float s) { return D3DXPLANE(a.a + s * b.a, a.b + s * b.b, a.c + s * b.c, a.d + s * b.d); };
    const D3DXPLANE x = col(0), y = col(1), z = col(2), w = col(3);
    // A visible point has -w <= x <= w, so w + x >= 0 is the left plane. Depth starts at 0, so z
    // alone is the near plane.
    const D3DXPLANE planes[6] = {add(w, x, 1), add(w, x, -1), add(w, y, 1), add(w, y, -1), z, add(w, z, -1)};
    for (int i = 0; i < 6; ++i)
        D3DXPlaneNormalize(&m_planes[i], &planes[i]);
}

bool CFrustum::CubeInFrustum(const D3DXVECTOR3& c, float size) const
{
    for (const D3DXPLANE& p : m_planes) {
        bool inside = false;
        // The bits of k choose the signs: 5 is +x, -y, +z.
        for (int k = 0; k < 8 && !inside; ++k) {
            const D3DXVECTOR3 corner(c.x + ((k & 1) ? size : -size), c.y + ((k & 2) ? size : -size),
                                     c.z + ((k & 4) ? size : -size));
            inside = D3DXPlaneDotCoord(&p, &corner) >= 0;
        }
        if (!inside)
            return false;
    }
    return true;
}

} // namespace DirectX

/*
 * Draws the eight corner marks of the box held in the base class. Render sets up plain coloured
 * lines and DrawCorner sends each strip from CornerStrips, which is worked out anew from the
 * current bound on each call.
 */
#include "3d/OglBoxCorner.h"

#include "numerix/Vec.h"

#include <GL/gl.h>

void COglBoxCorner::Render() const
{
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_COLOR_MATERIAL);
    glColor3fv(vec3::yellow);
    DrawCorner();
    glPopAttrib();
}

std::array<std::array<D3DXVECTOR3, 6>, 8> COglBoxCorner::CornerStrips() const
{
    const D3DXVECTOR3 arm = (m_vMax - m_vMin) * 0.16666667f;
    // (x, y, z) of each corner: 0 the minimum side, 1 the maximum side.
    static constexpr int kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                           {1, 1, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}};
    std::array<std::array<D3DXVECTOR3, 6>, 8> strips;
    for (int i = 0; i < 8; ++i) {
        const int* c = kCorners[i];
        const D3DXVECTOR3 p(c[0] ? m_vMax.x : m_vMin.x, c[1] ? m_vMax.y : m_vMin.y, c[2] ? m_vMax.z : m_vMin.z);
        const float ax = c[0] ? -arm.x : arm.x, ay = c[1] ? -arm.y : arm.y, az = c[2] ? -arm.z : arm.z;
        // Going back to p between the arms lets one unbroken strip draw all three. For a box from
        // 0 to 6 on each axis an arm is 1 long, so corner {1, 0, 0} has its x arm from 6 to 5.
        strips[size_t(i)] = {p, p + D3DXVECTOR3(ax, 0, 0), p, p + D3DXVECTOR3(0, ay, 0), p, p + D3DXVECTOR3(0, 0, az)};
    }
    return strips;
}

void COglBoxCorner::DrawCorner() const
{
    for (const auto& strip : CornerStrips()) {
        glBegin(GL_LINE_STRIP);
        for (const D3DXVECTOR3& v : strip)
            glVertex3f(v.x, v.y, v.z);
        glEnd();
    }
}

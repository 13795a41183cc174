/*
 * Draws a cube in immediate mode with a colour chosen per corner, leaving the depth buffer
 * unwritten so that whatever is drawn next covers it.
 */
#include "starfield/SkyBox.h"

#include <GL/gl.h>

namespace OpenGL {

CSkyBox::~CSkyBox() = default;

BOOL CSkyBox::Create() { return TRUE; }

void CSkyBox::Render(float size)
{
    // The corners are at ±1, so a size of 300 puts them at ±150.
    const float h = size / 2;
    static const int kFaces[6][4][3] = {
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, {{1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},
        {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},
    };
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // The corners wind outwards, and an eye inside the cube sees the faces' backs.
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glBegin(GL_QUADS);
    for (const auto& face : kFaces)
        for (const auto& c : face) {
            glColor3fv(c[2] > 0 ? kPole : kHorizon);
            glVertex3f(c[0] * h, c[1] * h, c[2] * h);
        }
    glEnd();
    glPopAttrib();
}

} // namespace OpenGL

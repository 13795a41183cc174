/*
 * Draws three coloured segments of the given length from the origin, under the caller's current
 * matrices. The pushed attributes put the enable flags and line width back afterwards.
 */
#include "starfield/Axis.h"

#include <GL/gl.h>

namespace OpenGL {

CAxis::~CAxis() = default;

void CAxis::Render(float length)
{
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(2);
    glBegin(GL_LINES);
    glColor3f(1, 0, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(length, 0, 0);
    glColor3f(0, 1, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(0, length, 0);
    glColor3f(0, 0, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 0, length);
    glEnd();
    glPopAttrib();
}

} // namespace OpenGL

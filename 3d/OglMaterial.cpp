/*
 * Makes the stored colours and shininess the current front-face material for the triangles drawn
 * next.
 */
#include "3d/OglMaterial.h"

#include "numerix/Vec.h"

#include <GL/gl.h>

void COglMaterial::Render() const
{
    glColor3fv(vec3::gray);
    // While colour material is on, the current colour overrides the tracked material colours.
    glDisable(GL_COLOR_MATERIAL);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, m_diffuse.data());
    glMaterialfv(GL_FRONT, GL_AMBIENT, m_ambient.data());
    glMaterialfv(GL_FRONT, GL_SPECULAR, m_specular.data());
    glMaterialfv(GL_FRONT, GL_EMISSION, m_emission.data());
    glMaterialf(GL_FRONT, GL_SHININESS, m_shininess);
}

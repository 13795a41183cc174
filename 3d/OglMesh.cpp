/*
 * Draws an indexed mesh from client-side vertex arrays and keeps its bound. Render sets the arrays
 * once for the whole mesh, then draws each triangle set under its own material. ExpandBoundBox
 * reads only the stored bound, so CalcBound has to run again after the positions change.
 */
#include "3d/OglMesh.h"

#include <GL/gl.h>

#include <algorithm>

void COglMesh::Render() const
{
    if (m_vecPositions.empty())
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m_vecPositions.data());
    // An array is used only with exactly one entry per position, since a shorter one would let
    // glDrawElements read past its end.
    const bool normals = m_vecNormals.size() == m_vecPositions.size();
    const bool texCoords = m_vecTexCoords.size() == m_vecPositions.size();
    if (normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, m_vecNormals.data());
    } else
        glDisableClientState(GL_NORMAL_ARRAY);
    // A mesh without texture coordinates is drawn without the array.
    if (texCoords) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, m_vecTexCoords.data());
    } else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    for (const TriangleSet& set : m_vecSets) {
        set.material.Render();
        glDrawElements(GL_TRIANGLES, GLsizei(set.indices.size()), GL_UNSIGNED_INT, set.indices.data());
    }
}

void COglMesh::CalcBound()
{
    if (m_vecPositions.empty()) {
        EmptyBB();
        return;
    }
    // The corners start inside out, so the first position replaces both.
    D3DXVECTOR3 lo(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), hi(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    for (const D3DXVECTOR3& p : m_vecPositions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    UpdateBB(lo, hi);
}

void COglMesh::ExpandBoundBox(D3DXVECTOR3& vMin, D3DXVECTOR3& vMax) const
{
    if (IsEmptyBB())
        return;
    vMin = {std::min(vMin.x, m_vMin.x), std::min(vMin.y, m_vMin.y), std::min(vMin.z, m_vMin.z)};
    vMax = {std::max(vMax.x, m_vMax.x), std::max(vMax.y, m_vMax.y), std::max(vMax.z, m_vMax.z)};
}

#pragma once
// COglMesh: a model's mesh for OpenGL vertex arrays: one position, normal and
// texture coordinate per vertex, and triangle sets each with its material.

#include "3d/OglMaterial.h"
#include "d3d/D3DXMath.h"
#include "scenecore/3DObject.h"

#include <array>
#include <cstdint>
#include <vector>

class COglMesh : public DirectX::CBoundBox {
public:
    struct TriangleSet {
        std::vector<uint32_t> indices; // three a triangle
        COglMaterial material;
    };

    COglMesh() = default;
    void Render() const;
    // The bound of the positions.
    void CalcBound();
    using CBoundBox::ExpandBoundBox;
    // Widens the corners by the mesh's bound; an empty mesh adds nothing.
    void ExpandBoundBox(D3DXVECTOR3& vMin, D3DXVECTOR3& vMax) const;

    std::vector<D3DXVECTOR3> m_vecPositions;
    std::vector<D3DXVECTOR3> m_vecNormals;             // one a position
    std::vector<std::array<float, 2>> m_vecTexCoords;  // one a position, or none
    std::vector<TriangleSet> m_vecSets;
};

#pragma once
// COglBoxCorner: marks the eight corners of its bound with short yellow arms
// pointing into the box.

#include "scenecore/3DObject.h"

#include <array>

class COglBoxCorner : public DirectX::CBoundBox {
public:
    void Render() const;
    // The line strip of each corner, in drawing order: the corner and its
    // arms along x, y and z, each arm a sixth of the box's side.
    std::array<std::array<D3DXVECTOR3, 6>, 8> CornerStrips() const;

private:
    void DrawCorner() const;
};

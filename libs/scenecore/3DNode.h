#pragma once
// DirectX::C3DNode: a node of a model's scene graph, with its own transform
// relative to its parent, its children and at most one visible object.

#include "scenecore/3DObject.h"

#include <array>
#include <memory>
#include <vector>

namespace DirectX {

class C3DNode : public C3DVisible {
public:
    C3DNode() = default;
    C3DNode(const C3DNode&) = delete;
    C3DNode& operator=(const C3DNode&) = delete;
    ~C3DNode() override;

    // Takes the child.
    void AddNode(C3DNode* child);
    // Takes the object; one held before is deleted.
    void SetObject(C3DVisible* object);
    // Draws the subtree under the parent's world matrix, lit.
    void Render() override;
    void Render(const D3DXMATRIX& parent);
    // The name and the transform the node was given.
    void GetInfo(CString& text) const;
    // The bound of the object and the children's in the node's own frame
    // (each child through its local transform); an empty node adds nothing.
    void UpdateBound();

    std::unique_ptr<D3DXVECTOR3> m_pTranslation;
    std::unique_ptr<D3DXVECTOR3> m_pScale;
    std::unique_ptr<std::array<float, 16>> m_pMatrix;
    std::vector<D3DXVECTOR4> m_vecRotations; // axis x, y, z, angle in degrees
    D3DXMATRIX m_matLocal = IdentityMatrix();
    std::vector<std::unique_ptr<C3DNode>> m_vecChildren;
    std::unique_ptr<C3DVisible> m_pObject;

private:
    static D3DXMATRIX IdentityMatrix();
};

} // namespace DirectX

#pragma once
// COglNode: a node of a model drawn with OpenGL: a transform relative to its
// parent, its children and at most one mesh. The bound is the mesh's and the
// children's bounds in the node's own frame.

#include "3d/OglMesh.h"
#include "d3d/D3DXMath.h"
#include "scenecore/3DObject.h"
#include "win/String.h"

#include <array>
#include <memory>
#include <vector>

class COglNode : public DirectX::CBoundBox {
public:
    COglNode();
    COglNode(const COglNode&) = delete;
    COglNode& operator=(const COglNode&) = delete;
    ~COglNode() override;

    // Takes the child.
    void AddNode(COglNode* child);
    // Takes the mesh; one held before is let go.
    void SetObject(COglMesh* mesh);
    // Shows a mesh other nodes may show too.
    void SetObject(std::shared_ptr<COglMesh> mesh);
    void UpdateBB();
    void Render() const;
    // The name and the transform the node was given.
    void GetInfo(CString& text) const;
    using CBoundBox::ExpandBoundBox;

    CString m_strName;
    std::unique_ptr<D3DXVECTOR3> m_pTranslation;
    std::unique_ptr<D3DXVECTOR3> m_pScale;
    std::unique_ptr<std::array<float, 16>> m_pMatrix;
    std::vector<D3DXVECTOR4> m_vecRotations; // axis x, y, z, angle in degrees
    std::vector<std::unique_ptr<COglNode>> m_vecChildren;
    D3DXMATRIX m_matLocal;
    std::shared_ptr<COglMesh> m_pMesh;

protected:
    // Widens the corners by the node's bound carried into its parent's frame;
    // a node with nothing in it adds nothing.
    virtual void ExpandBoundBox(D3DXVECTOR3& vMin, D3DXVECTOR3& vMax) const;
};

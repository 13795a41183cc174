#pragma once
// DirectX::CTreNode: a tree control listing a model's node tree by name;
// each item carries its node.

#include "scenecore/3DNode.h"
#include "scenecore/NodeTree.h"

namespace DirectX {

class CTreNode : public CNodeTree<C3DNode> {
public:
    using CNodeTree::CNodeTree;
};

} // namespace DirectX

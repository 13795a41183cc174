#pragma once
// COglTreNode: a tree control listing a COglNode hierarchy by name; each
// item carries its node.

#include "3d/OglNode.h"
#include "scenecore/NodeTree.h"

class COglTreNode : public CNodeTree<COglNode> {
public:
    using CNodeTree::CNodeTree;
};

#pragma once
// DirectX::CTreNode: a tree control listing a model's node tree by name;
// each item carries its node.

#include <QTreeWidget>

namespace DirectX {

class C3DNode;

class CTreNode : public QTreeWidget {
public:
    explicit CTreNode(QWidget* parent = nullptr);
    // Rebuilds the tree; null leaves it empty. The nodes are not owned.
    void SetNode(C3DNode* node);
    static C3DNode* Node(const QTreeWidgetItem* item);

private:
    void InsertNode(C3DNode* node, QTreeWidgetItem* parent);
};

} // namespace DirectX

#pragma once
// COglTreNode: a tree control listing a COglNode hierarchy by name; each
// item carries its node.

#include <QTreeWidget>

class COglNode;

class COglTreNode : public QTreeWidget {
public:
    explicit COglTreNode(QWidget* parent = nullptr);
    // Rebuilds the tree; null leaves it empty. The nodes are not owned.
    void SetNode(COglNode* node);
    static COglNode* Node(const QTreeWidgetItem* item);

private:
    void InsertNode(COglNode* node, QTreeWidgetItem* parent);
};

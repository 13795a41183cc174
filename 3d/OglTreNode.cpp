/*
 * Lists a node hierarchy in a tree widget, adding each parent before its children. InsertNode
 * stores a node's address as a number in the item's user data and Node turns it back into a
 * pointer.
 */
#include "3d/OglTreNode.h"

#include "3d/OglNode.h"

COglTreNode::COglTreNode(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

COglNode* COglTreNode::Node(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<COglNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

void COglTreNode::InsertNode(COglNode* node, QTreeWidgetItem* parent)
{
    auto* item = new QTreeWidgetItem(QStringList(QString::fromUtf8(node->m_strName.GetString())));
    // Only the address is kept, so the nodes must outlive the items that name them.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    for (const auto& child : node->m_vecChildren)
        InsertNode(child.get(), item);
}

void COglTreNode::SetNode(COglNode* node)
{
    clear();
    if (node)
        InsertNode(node, nullptr);
}

/*
 * Fills a tree control from a node hierarchy, parents before children, and stores each node's
 * address in its item so that Node can lead back to it. The nodes are not owned, so rebuild or
 * empty the tree before they are freed.
 */
#include "scenecore/TreNode.h"

#include "scenecore/3DNode.h"

namespace DirectX {

CTreNode::CTreNode(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

C3DNode* CTreNode::Node(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<C3DNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

void CTreNode::InsertNode(C3DNode* node, QTreeWidgetItem* parent)
{
    auto* item = new QTreeWidgetItem(QStringList(QString::fromUtf8(node->m_strName.GetString())));
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    for (const auto& child : node->m_vecChildren)
        InsertNode(child.get(), item);
}

void CTreNode::SetNode(C3DNode* node)
{
    clear();
    if (node)
        InsertNode(node, nullptr);
}

} // namespace DirectX

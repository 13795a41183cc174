#pragma once
// A tree control listing a node hierarchy by name, each item carrying its
// node; the Direct3D and the OpenGL model trees are this over their nodes.
// T has m_strName and m_vecChildren (owning pointers to T).

#include <QTreeWidget>

template <class T>
class CNodeTree : public QTreeWidget {
public:
    explicit CNodeTree(QWidget* parent = nullptr) : QTreeWidget(parent) { setHeaderHidden(true); }

    // Rebuilds the tree; null leaves it empty. The nodes are not owned.
    void SetNode(T* node)
    {
        clear();
        if (node)
            InsertNode(node, nullptr);
    }

    static T* Node(const QTreeWidgetItem* item)
    {
        return item ? reinterpret_cast<T*>(item->data(0, Qt::UserRole).template value<quintptr>()) : nullptr;
    }

private:
    void InsertNode(T* node, QTreeWidgetItem* parent)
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
};

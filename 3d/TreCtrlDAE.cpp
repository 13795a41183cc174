/*
 * Fills a tree widget from one COLLADA file: the reader base opens it, then each kind of record
 * gets a top-level group, with library and scene nodes nested as in the file. Items hold raw
 * pointers to records that the reader's vectors own, so a pointer is good only while those vectors
 * keep the record.
 */
#include "3d/TreCtrlDAE.h"

namespace {

// The caller's pointer becomes an FD_ELEMENT* before it is stored as an integer, so Record can
// cast it back without knowing the kind.
QTreeWidgetItem* InsertRecord(CFileDAE::FD_ELEMENT* record, QTreeWidgetItem* parent)
{
    auto* item = new QTreeWidgetItem(parent, QStringList(QString::fromUtf8(record->id.GetString())));
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
    return item;
}

} // namespace

CTreCtrlDAE::CTreCtrlDAE(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

CFileDAE::FD_ELEMENT* CTreCtrlDAE::Record(const QTreeWidgetItem* item)
{
    // Group items have no data under this role; the empty variant gives 0, hence null.
    return item ? reinterpret_cast<FD_ELEMENT*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

void CTreCtrlDAE::InsertNode(FD_NODE* node, QTreeWidgetItem* parent)
{
    QTreeWidgetItem* item = InsertRecord(node, parent);
    for (const auto& child : node->children)
        InsertNode(child.get(), item);
}

int CTreCtrlDAE::Load(const char* path)
{
    // The old items go first, since Open replaces the records they point to.
    clear();
    const int result = Open(path);
    auto group = [&](const char* text) {
        auto* item = new QTreeWidgetItem(QStringList(QString::fromLatin1(text)));
        addTopLevelItem(item);
        return item;
    };
    QTreeWidgetItem* effects = group("Effect");
    for (const auto& e : m_vecEffects)
        InsertRecord(e.get(), effects);
    QTreeWidgetItem* geometries = group("Geometry");
    for (const auto& g : m_vecGeometries)
        InsertRecord(g.get(), geometries);
    QTreeWidgetItem* images = group("Image");
    for (const auto& i : m_vecImages)
        InsertRecord(i.get(), images);
    QTreeWidgetItem* materials = group("Material");
    for (const auto& m : m_vecMaterials)
        InsertRecord(m.get(), materials);
    QTreeWidgetItem* nodes = group("Node");
    for (const auto& n : m_vecLibraryNodes)
        InsertNode(n.get(), nodes);
    QTreeWidgetItem* scenes = group("Scene");
    for (const auto& s : m_vecVisualScenes) {
        QTreeWidgetItem* scene = InsertRecord(s.get(), scenes);
        for (const auto& n : s->nodes)
            InsertNode(n.get(), scene);
    }
    return result;
}

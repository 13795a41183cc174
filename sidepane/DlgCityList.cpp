/*
 * Keeps a tree of cities whose items each carry a pointer to a heap CITY_RECORD, stored as an
 * integer in the item data. AddCity hands the record to the item, lookups cast it back, and the
 * destructor frees them all.
 */
#include "sidepane/DlgCityList.h"

#include "basekit/TreeCtrlEx.h"

#include <QVBoxLayout>

CDlgCityList::CDlgCityList(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Vov城市列表"));
    setObjectName(QStringLiteral("DlgCityList"));
    resize(170, 475); // 113 x 292 dialog units
    auto* layout = new QVBoxLayout(this);
    m_tree = new CTreeCtrlEx(this);
    m_tree->setObjectName(QString::number(IDC_TREE));
    layout->addWidget(m_tree);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OnDblclk(); });
}

CDlgCityList::~CDlgCityList()
{
    // The tree is a child widget, which Qt deletes only after this body, so its items can still be
    // walked here.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        FreeRecords(m_tree->topLevelItem(i));
}

void CDlgCityList::FreeRecords(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i)
        FreeRecords(item->child(i));
    delete reinterpret_cast<CITY_RECORD*>(m_tree->GetItemData(item));
    // Zeroing the data leaves no dangling pointer; deleting null on another pass does nothing.
    m_tree->SetItemData(item, 0);
}

QTreeWidgetItem* CDlgCityList::AddCity(const char* name, const char* id, QTreeWidgetItem* parent)
{
    auto record = std::make_unique<CITY_RECORD>(CITY_RECORD{name, id});
    QTreeWidgetItem* item = m_tree->InsertItem(record->name, -1, -1, parent);
    m_tree->SetItemData(item, LPARAM(record.release())); // the tree's item owns it until FreeRecords
    return item;
}

CString CDlgCityList::OnDblclk() const
{
    const auto* record = reinterpret_cast<const CITY_RECORD*>(m_tree->GetItemData(m_tree->GetSelectedItem()));
    return record ? record->id : CString();
}

int CDlgCityList::GetRecordCount() const
{
    int n = 0;
    // The iterator visits nested items too, not just the top level.
    QTreeWidgetItemIterator it(m_tree);
    for (; *it; ++it)
        n += m_tree->GetItemData(*it) != 0;
    return n;
}

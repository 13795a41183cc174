/*
 * Lists picked placemarks as text rows. The list widget is the only store: AddText formats a row
 * into it, and GetCount and GetText read it back, so the name and point exist here only in their
 * formatted form.
 */
#include "globelink/DlgGEPickPlacemark.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace {

QListWidget* MakeList(QWidget* parent, UINT id)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(ControlName(id));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

} // namespace

CDlgGEPickPlacemark::CDlgGEPickPlacemark(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(QStringLiteral("拾取地标"));
    auto* layout = new QVBoxLayout(this);
    m_list = MakeList(this, IDC_LIST);
    layout->addWidget(m_list);
    resize(320, 240);
}

void CDlgGEPickPlacemark::AddText(CVec2Temp<double> point, const char* name)
{
    CString row;
    // A null name is replaced because %s needs a valid string; the row then starts with the two
    // separating spaces.
    row.Format("%s  %.6f,%.6f", name ? name : "", point.x, point.y);
    m_list->addItem(QString::fromUtf8(row.GetString()));
    m_list->scrollToBottom();
}

int CDlgGEPickPlacemark::GetCount() const { return m_list->count(); }

CString CDlgGEPickPlacemark::GetText(int row) const
{
    // item() gives null for a row outside 0 to GetCount() - 1, and the caller then gets an empty
    // string.
    const QListWidgetItem* item = m_list->item(row);
    return item ? CString(item->text().toUtf8().constData()) : CString();
}

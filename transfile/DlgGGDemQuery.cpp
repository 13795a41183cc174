#include "transfile/DlgGGDemQuery.h"

#include "planview/DialogControls.h"
#include "terrainkit/SQLiteGoogleDEM.h"
#include "transfile/ListCoords.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

#include <memory>

using namespace planview_dlg;

CDlgGGDemQuery::CDlgGGDemQuery(CChildView* view, QWidget* parent) : CDlgBound(IDD, view, parent)
{
    setWindowTitle(Q("本地高程检索"));
    m_list = new CListCoords(this);
    m_list->setObjectName(ControlName(IDC_COORDS));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list's own menu; the dialog's bound menu stays for the rest.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnRclickCoords(pos); });
    auto* row = new QHBoxLayout;
    row->addWidget(MakeButton(this, this, IDC_QUERY, "检索"));
    row->addWidget(MakeButton(this, this, IDC_ALL, "全部"));
    row->addStretch(1);
    m_body->addLayout(row);
    m_body->addWidget(m_list, 1);
    resize(420, 480);
}

CDlgGGDemQuery::~CDlgGGDemQuery()
{
    // The rows refer to the results, which go before the list does.
    m_list->SetCoords(nullptr);
}

BOOL CDlgGGDemQuery::OnInitDialog()
{
    CDlgBound::OnInitDialog();
    m_list->SetCoords(&m_vResults);
    return TRUE;
}

BOOL CDlgGGDemQuery::OnCommand(UINT id)
{
    switch (id) {
    case IDC_QUERY: OnQuery(); return TRUE;
    case IDC_ALL: OnAll(); return TRUE;
    case ID_DELETE: OnDelete(); return TRUE;
    // 57603 reaches the base: its "保存" keeps saving bound files; the
    // list's "导出" calls OnExport itself.
    default: return CDlgBound::OnCommand(id);
    }
}

void CDlgGGDemQuery::OnQuery()
{
    if (!TakeCorners(true))
        return;
    m_vResults.clear();
    if (theGoogleDEM)
        theGoogleDEM->OrginQuery(m_lt, m_br, m_vResults, 0);
    m_list->SetCoords(&m_vResults);
}

void CDlgGGDemQuery::OnAll()
{
    m_vResults.clear();
    if (theGoogleDEM)
        theGoogleDEM->OrginQueryAll(m_vResults);
    m_list->SetCoords(&m_vResults);
}

QMenu* CDlgGGDemQuery::BuildListMenu()
{
    if (m_list->GetSelectedRows().empty())
        return nullptr;
    auto* menu = new QMenu(this);
    QAction* exportAction = menu->addAction(Q("导出"));
    exportAction->setData(ID_EXPORT);
    connect(exportAction, &QAction::triggered, this, [this] { OnExport(); });
    QAction* deleteAction = menu->addAction(Q("删除"));
    deleteAction->setData(ID_DELETE);
    connect(deleteAction, &QAction::triggered, this, [this] { OnDelete(); });
    return menu;
}

void CDlgGGDemQuery::OnRclickCoords(const QPoint& pos)
{
    std::unique_ptr<QMenu> menu(BuildListMenu());
    if (menu)
        menu->exec(m_list->viewport()->mapToGlobal(pos));
}

void CDlgGGDemQuery::OnExport() { m_list->Export(); }

void CDlgGGDemQuery::OnDelete()
{
    std::vector<CVec3Temp<double>> gone;
    for (int row : m_list->GetSelectedRows()) {
        const LPARAM index = m_list->GetItemData(row);
        if (index >= 0 && size_t(index) < m_vResults.size())
            gone.push_back(m_vResults[size_t(index)]);
    }
    if (theGoogleDEM)
        theGoogleDEM->OrginDelete(gone);
    m_list->DeleteSelected();
}

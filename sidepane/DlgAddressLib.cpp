/*
 * Fills a list with the places the owning address box enumerates and moves the active view to the
 * one double-clicked. The constructor only builds the window and its signal connection; the
 * records arrive in OnInitDialog and are handed over to the list, which then answers by row.
 */
#include "sidepane/DlgAddressLib.h"

#include "opt/ColorToolBar.h"
#include "planview/ChildView.h"
#include "sidepane/CmbAddress.h"
#include "sidepane/LCAddressLib.h"

#include <QApplication>
#include <QVBoxLayout>

CDlgAddressLib::CDlgAddressLib(CCmbAddress* owner) : CDialogEx(IDD, owner), m_pOwner(owner)
{
    setWindowTitle(QString::fromUtf8("本地搜索地址库"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new CLCAddressLib(this);
    layout->addWidget(m_list);
    // 217 x 298 dialog units of the 8-point font.
    resize(326, 484);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblclkList(); });
}

CDlgAddressLib::~CDlgAddressLib() = default;

BOOL CDlgAddressLib::OnInitDialog()
{
    SetWindowIcon(this, "address.png");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Without an owner the list stays empty.
    if (m_pOwner) {
        ADDRESS_RESULTS records;
        m_pOwner->EnumData(records);
        m_list->AddRecords(std::move(records));
    }
    // Override cursors stack in Qt, so this must match the one set above or the wait cursor stays.
    QApplication::restoreOverrideCursor();
    return TRUE;
}

void CDlgAddressLib::OnDblclkList()
{
    const std::vector<int> rows = m_list->GetSelectedRows();
    if (rows.empty())
        return;
    // With several rows selected, only the first one returned counts.
    const ADDRESS_QUERY_RESULT* r = m_list->GetRecord(rows.front());
    if (r && theActiveView)
        theActiveView->Locate(r->position, 1);
}

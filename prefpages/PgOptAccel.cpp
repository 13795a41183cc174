/*
 * Shows the shortcuts in a two-column list and lets the user change or reset them. Double click
 * and context menu both end in OnCommand, which leads to OnModify or OnReset. These change
 * m_accels in memory and refresh the list; the file is written by OnApply, so changes not applied
 * are lost when the list is next filled from the file.
 */
#include "PgOptAccel.h"

#include "DlgAccelKey.h"

#include "basekit/DialogEx.h"
#include "win/MessageBox.h"

#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

#include <algorithm>

CPgOptAccel::CPgOptAccel(QWidget* parent) : CPropPageEx(IDD, HELP_ID, "快捷键", parent)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(ControlName(1339));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->move(7, 7);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnCommand(ID_MODIFY); });
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = MakeContextMenu(this);
        // exec gives null when the menu is dismissed. The chosen action belongs to the menu, so
        // its id is read before the menu is released.
        if (QAction* chosen = menu->exec(m_list->viewport()->mapToGlobal(at)))
            OnCommand(chosen->data().toUInt());
        menu->deleteLater();
    });
}

BOOL CPgOptAccel::OnInitDialog()
{
    m_list->setColumnCount(2);
    m_list->header()->setStretchLastSection(false);
    m_list->setHeaderLabels({"快捷键", "功能描述"});
    m_list->setColumnWidth(0, 80);
    m_list->setColumnWidth(1, 300);
    // Loads m_accels as well as the rows; until this has run, OnApply has nothing to save and
    // leaves the file alone.
    SetAccel(m_list);
    return TRUE;
}

void CPgOptAccel::resizeEvent(QResizeEvent* event)
{
    // Right and bottom margins equal the left and top ones.
    const QPoint at = m_list->pos();
    // With the list at (7, 7), a page 400 wide gives 400 - 14 = 386. The lower bound of 0 covers a
    // page smaller than its margins.
    m_list->resize(std::max(0, width() - 2 * at.x()), std::max(0, height() - 2 * at.y()));
    CPropPageEx::resizeEvent(event);
}

QMenu* CPgOptAccel::MakeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->addAction("重置")->setData(ID_RESET);
    // A current item can exist without being selected, so both are tested; OnModify repeats the
    // test because a double click does not come through this menu.
    if (m_list->currentItem() && m_list->currentItem()->isSelected())
        menu->addAction("修改")->setData(ID_MODIFY);
    return menu;
}

BOOL CPgOptAccel::OnCommand(UINT id)
{
    if (id == ID_MODIFY)
        OnModify();
    else if (id == ID_RESET)
        OnReset();
    else
        return FALSE;
    return TRUE;
}

void CPgOptAccel::OnModify()
{
    QTreeWidgetItem* item = m_list->currentItem();
    if (!item || !item->isSelected())
        return;
    const int row = m_list->indexOfTopLevelItem(item);
    // Guards the index into m_accels, which is empty until the keys are loaded.
    if (row < 0 || row >= int(m_accels.size()))
        return;
    CDlgAccelKey dialog(this);
    dialog.m_dwAccel = m_accels[row];
    // The dialog drops flag 0x01, so confirming 0x00740001 untouched returns 0x00740000 and counts
    // as a change. The text stays the same, and GetAccel puts the flag back.
    if (dialog.DoModal() == IDOK && dialog.m_dwAccel != m_accels[row]) {
        m_accels[row] = dialog.m_dwAccel;
        OnGetdispinfoAccel(m_list);
    }
}

void CPgOptAccel::OnReset()
{
    // Only the values in memory return to the built-in keys; the file keeps the old ones until
    // OnApply.
    ResetAccel();
    OnGetdispinfoAccel(m_list);
}

BOOL CPgOptAccel::OnApply()
{
    CString error;
    if (!SaveAccel(&error)) {
        const std::string text = std::string("快捷键文件无法保存：") + FilePath().GetString() + "\n" + error.GetString();
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
        // Returns before the base handler; the edits stay in m_accels, so applying can be tried
        // again.
        return FALSE;
    }
    return CPropPageEx::OnApply();
}

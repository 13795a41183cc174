/*
 * Shows an attribute table turned on its side, one list row per table column, so the user picks a
 * column by picking a row. The constructor fills the list and wires three buttons. Two of them set
 * m_nField and accept; the third rejects and leaves m_nField as it was, so a caller has to look at
 * the dialog's result before using the field.
 */
#include "transfile/DlgShpField.h"

#include "win/MessageBox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CDlgShpField::CDlgShpField(const std::vector<CString>& columns, const std::vector<CString>& preview, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("shp字段列表"));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QString::number(ID_LIST));
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    if (!columns.empty()) {
        // Integer division drops an incomplete last row. With 3 columns and 7 values there are 2
        // preview rows, and the item for column 1 shows preview[1] and preview[4].
        const size_t rows = preview.size() / columns.size();
        QStringList headers{QString::fromUtf8("字段名")};
        for (size_t r = 0; r < rows; ++r)
            headers << QString::fromUtf8("第%1行").arg(r);
        m_list->setColumnCount(headers.size());
        m_list->setHeaderLabels(headers);
        for (int c = 0; c < headers.size(); ++c)
            m_list->setColumnWidth(c, 100);
        for (size_t c = 0; c < columns.size(); ++c) {
            auto* item = new QTreeWidgetItem(m_list);
            item->setText(0, QString::fromUtf8(columns[c].GetString()));
            for (size_t r = 0; r < rows; ++r)
                item->setText(int(r) + 1, QString::fromUtf8(preview[r * columns.size() + c].GetString()));
        }
    }

    auto* ok = new QPushButton(QString::fromUtf8("使用选中字段，作为导入图元名称"), this);
    ok->setObjectName("1");
    auto* none = new QPushButton(QString::fromUtf8("不选,使用缺省名导入"), this);
    none->setObjectName(QString::number(ID_NO_FIELD));
    auto* cancel = new QPushButton(QString::fromUtf8("取消，不导入"), this);
    cancel->setObjectName("2");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(none, &QPushButton::clicked, this, [this] { OnNoField(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(none);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    resize(560, 320);
}

void CDlgShpField::OnOK()
{
    QTreeWidgetItem* current = m_list->currentItem();
    // The current item need not be selected, as after a Ctrl+click that deselects it, so both are
    // checked.
    if (!current || !current->isSelected()) {
        AfxMessageBox("请选中一个字段作为导入图元的名称");
        return;
    }
    // Items were added in column order and the list is not sorted, so the row's index is the
    // column's index.
    m_nField = m_list->indexOfTopLevelItem(current);
    accept();
}

void CDlgShpField::OnNoField()
{
    m_nField = -1;
    accept();
}

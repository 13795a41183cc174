/*
 * Builds a bare dialog: a stretch takes up the free height and keeps the OK and Cancel row at the
 * bottom, and the buttons lead to the inherited OnOK and OnCancel.
 */
#include "app/dialogs/DlgEmpty.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

CDlgEmpty::CDlgEmpty(QWidget* parent) : CDialogEx(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    layout->addWidget(buttons);
    resize(240, 120);
}

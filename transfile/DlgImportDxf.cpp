/*
 * Asks whether imported curves are to be closed and remembers the answer under the key "DLC". The
 * constructor loads it into m_bClose and the check box; accept copies the box back and saves it
 * before the dialog closes, so cancelling changes neither.
 */
#include "transfile/DlgImportDxf.h"

#include "opt/RegFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

CDlgImportDxf::CDlgImportDxf(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("DXF 导入设置"));
    if (theRegFile)
        m_bClose = theRegFile->GetBool("DLC", 0);
    m_checkClose = new QCheckBox(QString::fromUtf8("曲线闭合"), this);
    m_checkClose->setObjectName("7004");
    m_checkClose->setChecked(m_bClose != 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_checkClose);
    layout->addWidget(buttons);
}

void CDlgImportDxf::accept()
{
    m_bClose = m_checkClose->isChecked() ? 1 : 0;
    // Without theRegFile the choice lives only in m_bClose, which the caller can read afterwards.
    if (theRegFile)
        theRegFile->SetBool("DLC", m_bClose);
    QDialog::accept();
}

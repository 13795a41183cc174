#include "transfile/DlgExportDem.h"

#include "basekit/FileUtil.h"
#include "opt/RegFile.h"
#include "win/MessageBox.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgExportDem::CDlgExportDem(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("DEM导出设置"));
    if (theRegFile) {
        m_bOffset = theRegFile->GetBool("DME", 0);
        const CVec3Temp<double> offset = theRegFile->GetVec3Double("DMV", CVec3Temp<double>(0, 0, 0));
        m_dOffset[0] = offset.x;
        m_dOffset[1] = offset.y;
        m_dOffset[2] = offset.z;
    }
    auto* group = new QGroupBox(QString::fromUtf8("偏移设置"), this);
    auto* form = new QFormLayout(group);
    m_checkOffset = new QCheckBox(group);
    m_checkOffset->setObjectName("1339");
    m_checkOffset->setChecked(m_bOffset != 0);
    form->addRow(m_checkOffset);
    const char* labels[3] = {"经度、X", "纬度、Y", "高度、Z"};
    for (int i = 0; i < 3; ++i) {
        m_edits[i] = new QLineEdit(QString::fromUtf8(FloatToString(m_dOffset[i]).GetString()), group);
        m_edits[i]->setObjectName(QString::number(1340 + i));
        form->addRow(QString::fromUtf8(labels[i]), m_edits[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

void CDlgExportDem::accept()
{
    double values[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        values[i] = m_edits[i]->text().trimmed().toDouble(&ok);
        if (!ok) {
            AfxMessageBox("请输入一个数字。");
            m_edits[i]->setFocus();
            return;
        }
    }
    m_bOffset = m_checkOffset->isChecked() ? 1 : 0;
    for (int i = 0; i < 3; ++i)
        m_dOffset[i] = values[i];
    if (theRegFile) {
        theRegFile->SetBool("DME", m_bOffset);
        theRegFile->SetVec3Double("DMV", CVec3Temp<double>(values[0], values[1], values[2]));
    }
    QDialog::accept();
}

#include "transfile/DlgExport3ds.h"

#include "opt/RegFile.h"
#include "win/MessageBox.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgExport3ds::CDlgExport3ds(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("3ds导出设置"));
    if (theRegFile) {
        m_bPlain = theRegFile->GetBool("Exp3dsPlain", 0);
        m_nSample = theRegFile->GetLong("DEM_SAMPLE", 500);
        const Gdiplus::PointF factor = theRegFile->GetPointF("DEM_FACTOR", Gdiplus::PointF(1.0f, 0.0f));
        m_fA = factor.X;
        m_fB = factor.Y;
    }
    m_checkPlain = new QCheckBox(QString::fromUtf8("平面"), this);
    m_checkPlain->setObjectName("1335");
    m_checkPlain->setChecked(m_bPlain != 0);
    m_editSample = new QLineEdit(QString::number(m_nSample), this);
    m_editSample->setObjectName("1350");
    m_editA = new QLineEdit(QString::number(double(m_fA)), this);
    m_editA->setObjectName("1323");
    m_editB = new QLineEdit(QString::number(double(m_fB)), this);
    m_editB->setObjectName("1322");

    auto* form = new QFormLayout;
    form->addRow(m_checkPlain);
    form->addRow(QString::fromUtf8("采样数"), m_editSample);
    auto* group = new QGroupBox(QString::fromUtf8("高度提升y=ax+b"), this);
    auto* factorForm = new QFormLayout(group);
    factorForm->addRow("a", m_editA);
    factorForm->addRow("b", m_editB);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

void CDlgExport3ds::accept()
{
    bool okSample = false, okA = false, okB = false;
    const long sample = m_editSample->text().trimmed().toLong(&okSample);
    const float a = m_editA->text().trimmed().toFloat(&okA);
    const float b = m_editB->text().trimmed().toFloat(&okB);
    if (!okSample || sample < MIN_SAMPLE || sample > MAX_SAMPLE) {
        CString text;
        text.Format("请输入 %ld 到 %ld 之间的整数。", MIN_SAMPLE, MAX_SAMPLE);
        AfxMessageBox(text);
        m_editSample->setFocus();
        return;
    }
    if (!okA || !okB) {
        AfxMessageBox("请输入一个数字。");
        (okA ? m_editB : m_editA)->setFocus();
        return;
    }
    m_bPlain = m_checkPlain->isChecked() ? 1 : 0;
    m_nSample = sample;
    m_fA = a;
    m_fB = b;
    if (theRegFile) {
        theRegFile->SetBool("Exp3dsPlain", m_bPlain);
        theRegFile->SetLong("DEM_SAMPLE", m_nSample);
        theRegFile->SetPointF("DEM_FACTOR", Gdiplus::PointF(m_fA, m_fB));
    }
    QDialog::accept();
}

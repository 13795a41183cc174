#include "transfile/DlgExportDxf.h"

#include "opt/RegFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

CDlgExportDxf::CDlgExportDxf(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("DXF 导出设置"));
    if (theRegFile) {
        m_bImageFrame = theRegFile->GetBool("DEF", 0);
        m_bZoomExtent = theRegFile->GetBool("DEZ", 1);
        m_nProjection = theRegFile->GetLong("TFP", 0);
    }
    m_checkFrame = new QCheckBox(QString::fromUtf8("图像边框"), this);
    m_checkFrame->setObjectName("1401");
    m_checkFrame->setChecked(m_bImageFrame != 0);
    m_checkZoom = new QCheckBox(QString::fromUtf8("自动居中"), this);
    m_checkZoom->setObjectName("1402");
    m_checkZoom->setChecked(m_bZoomExtent != 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_checkFrame);
    layout->addWidget(m_checkZoom);
    layout->addWidget(buttons);
}

void CDlgExportDxf::accept()
{
    m_bImageFrame = m_checkFrame->isChecked() ? 1 : 0;
    m_bZoomExtent = m_checkZoom->isChecked() ? 1 : 0;
    m_bProjection = 0;
    if (theRegFile) {
        theRegFile->SetBool("DEF", m_bImageFrame);
        theRegFile->SetBool("DEZ", m_bZoomExtent);
        theRegFile->SetBool("TFB", m_bProjection);
        theRegFile->SetLong("TFP", m_nProjection);
    }
    QDialog::accept();
}

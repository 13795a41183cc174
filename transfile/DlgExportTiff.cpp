#include "transfile/DlgExportTiff.h"

#include "geodex/CmbProj.h"
#include "opt/RegFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>


CDlgExportTiff::CDlgExportTiff(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("TIFF 导出设置"));
    if (theRegFile) {
        constexpr long kNotLong = -0x7654321;
        m_nCompress = theRegFile->GetLong("TFC", kNotLong);
        if (m_nCompress == kNotLong)
            m_nCompress = theRegFile->GetBool("TFC", 0);
        m_nProjection = theRegFile->GetLong("TFP", 0);
        m_bProjection = theRegFile->GetBool("TFB", 0);
    }
    m_comboCompress = new QComboBox(this);
    m_comboCompress->setObjectName("7006");
    m_comboCompress->addItems({QString::fromUtf8("不压缩"), "JPEG", "LZW"});
    m_comboCompress->setCurrentIndex(m_nCompress >= 0 && m_nCompress < 3 ? int(m_nCompress) : 0);
    m_comboProj = new CCmbProj(this);
    m_comboProj->m_nSlot = 1;
    m_comboProj->setObjectName("1320");
    m_comboProj->PreSubclassWindow();
    if (m_nProjection >= 0 && m_nProjection < m_comboProj->count())
        m_comboProj->setCurrentIndex(int(m_nProjection));
    m_checkProjection = new QCheckBox(QString::fromUtf8("投影转换"), this);
    m_checkProjection->setObjectName("7008");
    m_checkProjection->setChecked(m_bProjection != 0);

    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("压缩格式"), m_comboCompress);
    form->addRow(m_checkProjection, m_comboProj);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CDlgExportTiff::accept()
{
    m_nCompress = m_comboCompress->currentIndex();
    m_nProjection = m_comboProj->currentIndex();
    m_bProjection = m_checkProjection->isChecked() ? 1 : 0;
    if (theRegFile) {
        theRegFile->SetLong("TFC", m_nCompress);
        theRegFile->SetLong("TFP", m_nProjection);
        theRegFile->SetBool("TFB", m_bProjection);
    }
    QDialog::accept();
}

/*
 * Fills the sampling options dialog and carries its values between members, widgets and
 * theRegFile. The constructor loads the remembered sort, spacing and count, OnInitDialog shows the
 * members in the widgets, and OnOK parses them back, checks the spacing and stores them before it
 * closes. The text file choice lives only in m_bFile and does not go to theRegFile.
 */
#include "app/dialogs/DlgDemByLine.h"

#include "geodex/DataExchange.h"
#include "opt/RegFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cfloat>
#include <climits>

namespace {
QString Q(const char* text) { return QString::fromUtf8(text); }
} // namespace

CDlgDemByLine::CDlgDemByLine(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(Q("沿线采样"));
    if (theRegFile) {
        m_nSort = int(theRegFile->GetLong(KEY_SORT, SORT_ASCENDING));
        m_fSpace = theRegFile->GetFloat(KEY_SPACE, 0.09f);
        m_nCount = int(theRegFile->GetLong(KEY_COUNT, 1));
    }
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_sort = new QComboBox(this);
    m_sort->setObjectName(ControlName(IDC_SORT));
    for (const char* mode : {"按线路顺序", "由低到高", "由高到低", "最高、最低和中间"})
        m_sort->addItem(Q(mode));
    form->addRow(Q("排序:"), m_sort);
    m_space = new QLineEdit(this);
    m_space->setObjectName(ControlName(IDC_SPACE));
    form->addRow(Q("采样间距(公里):"), m_space);
    m_count = new QLineEdit(this);
    m_count->setObjectName(ControlName(IDC_COUNT));
    form->addRow(Q("标注点数(0为全部):"), m_count);
    layout->addLayout(form);
    m_file = new QCheckBox(Q("输出到文本文件"), this);
    m_file->setObjectName(ControlName(IDC_FILE));
    layout->addWidget(m_file);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    layout->addWidget(buttons);
}

BOOL CDlgDemByLine::OnInitDialog()
{
    // A remembered sort that is no item of the list falls back to SORT_ASCENDING: with four items,
    // 7 selects index 1.
    m_sort->setCurrentIndex(m_nSort >= 0 && m_nSort < m_sort->count() ? m_nSort : SORT_ASCENDING);
    geodex::SetFieldText(m_space, geodex::FloatText(m_fSpace));
    m_count->setText(QString::number(m_nCount));
    m_file->setChecked(m_bFile != 0);
    return TRUE;
}

void CDlgDemByLine::OnOK()
{
    // The two numbers are parsed into locals, so when either is refused the dialog stays open and
    // no member has changed.
    geodex::CDataExchange dx(true);
    float space = m_fSpace;
    int count = m_nCount;
    if (!dx.Float(m_space, space, -FLT_MAX, FLT_MAX) || !dx.Int(m_count, count, INT_MIN, INT_MAX))
        return;
    m_nSort = m_sort->currentIndex();
    m_fSpace = space;
    m_nCount = count;
    m_bFile = m_file->isChecked() ? 1 : 0;
    // The negated comparison also refuses a NaN, which a plain "<= 0" would let through. The
    // settings are written after this check, so a refused spacing is not remembered.
    if (!(m_fSpace > 0)) {
        AfxMessageBox(TOO_SMALL);
        return;
    }
    if (theRegFile) {
        theRegFile->SetLong(KEY_SORT, m_nSort);
        theRegFile->SetFloat(KEY_SPACE, m_fSpace);
        theRegFile->SetLong(KEY_COUNT, m_nCount);
    }
    EndDialog(IDOK);
}

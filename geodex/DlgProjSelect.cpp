/*
 * Lets the user choose the coordinate system for conversions and keeps the choice in the profile.
 * The constructor loads the stored values, OnInitDialog shows them and OnOK writes them back.
 * GetProjPrompted takes its answer from the profile and not from the dialog, so Cancel leaves the
 * stored choice untouched.
 */
#include "geodex/DlgProjSelect.h"

#include "geodex/CmbProj.h"
#include "geodex/Coordinate.h"
#include "geodex/DataExchange.h"
#include "opt/RegFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr const char* PROJ_SELECT_CAPTION = "坐标系选择";
constexpr const char* KEY_REMIND = "CoordinateDefault";
constexpr const char* KEY_INDEX = "CoordinateIdx";
} // namespace

CDlgProjSelect::CDlgProjSelect(QWidget* parent) : CDialogEx(IDD, parent)
{
    if (theRegFile) {
        m_bRemind = theRegFile->GetBool(KEY_REMIND, 0);
        m_nIndex = int(theRegFile->GetLong(KEY_INDEX, 0));
    }
    setWindowTitle(QString::fromUtf8(PROJ_SELECT_CAPTION));

    m_pSystem = new CCmbProj(this);
    m_pSystem->setObjectName(ControlName(IDC_SYSTEM));
    m_pRemind = new QCheckBox(QString::fromUtf8("转换前提醒"), this);
    m_pRemind->setObjectName(ControlName(IDC_REMIND));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnCommand(IDOK); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCommand(IDCANCEL); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pSystem);
    layout->addWidget(m_pRemind);
    layout->addWidget(buttons);
}

CDlgProjSelect::~CDlgProjSelect() = default;

BOOL CDlgProjSelect::OnInitDialog()
{
    m_pSystem->setCurrentIndex(m_nIndex);
    m_pRemind->setChecked(m_bRemind);
    return TRUE;
}

void CDlgProjSelect::OnOK()
{
    m_nIndex = m_pSystem->currentIndex();
    m_bRemind = m_pRemind->isChecked();
    // Stored before the dialog ends, because GetProjPrompted reads the index back as soon as
    // DoModal returns.
    if (theRegFile) {
        theRegFile->SetBool(KEY_REMIND, m_bRemind);
        theRegFile->SetLong(KEY_INDEX, m_nIndex);
    }
    EndDialog(IDOK);
}

void CCoordinate::ProjectSelect()
{
    CResourceScope resources(geodex::ResourceHandle());
    CDlgProjSelect dlg;
    dlg.DoModal();
}

// Gives the stored index, or -1 when the user cancels the question, so callers must test for -1
// before using it as a row. Without a profile the result is 0. If the reminder is on and the user
// confirms row 2, OnOK stores 2 and the last line returns it.
int CCoordinate::GetProjPrompted()
{
    if (!theRegFile)
        return 0;
    if (theRegFile->GetBool(KEY_REMIND, 0)) {
        CResourceScope resources(geodex::ResourceHandle());
        CDlgProjSelect dlg;
        if (dlg.DoModal() != IDOK)
            return -1;
    }
    return int(theRegFile->GetLong(KEY_INDEX, 0));
}

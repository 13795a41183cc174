/*
 * Builds the common frame of the default-style dialogs and the polyline's dialog on top of it. A
 * derived constructor reads its values from theRegFilePlanview, or uses built-in ones when there
 * is no store, and adds its rows; OnInitDialog then fills the controls. On OK the base calls the
 * derived TakeFields and then WriteKeys, so members are current before they are stored.
 */
#include "planview/DlgDefLines.h"

#include "opt/RegFile.h"
#include "paintkit/StcColor.h"
#include "planview/DialogControls.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace planview_dlg;

CDlgDefBase::CDlgDefBase(UINT id, const char* caption, QWidget* parent) : CDialogEx(id, parent)
{
    setWindowTitle(Q(caption));
    m_form = new QFormLayout(this);
}

void CDlgDefBase::AddButtons()
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The buttons are named by command id, like the other controls, so they can be found by
    // number.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    // The lambdas call the virtual handlers, so an override in a derived dialog is the one that
    // runs.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    m_form->addRow(buttons);
}

CStcColor* CDlgDefBase::AddColor(UINT id, const char* label)
{
    auto* color = new CStcColor(this, id);
    color->setObjectName(ControlName(id));
    color->setMinimumSize(40, 20);
    m_form->addRow(Q(label), color);
    return color;
}

// Without a store the dialog still closes with IDOK, and the values taken remain readable in the
// members.
void CDlgDefBase::OnOK()
{
    if (!TakeFields())
        return;
    if (theRegFilePlanview)
        WriteKeys();
    EndDialog(IDOK);
}

CDlgDefLines::CDlgDefLines(QWidget* parent) : CDlgDefBase(IDD, "折线缺省设置", parent)
{
    CRegFile* reg = theRegFilePlanview;
    m_strName = reg ? reg->GetString("LNme", "折线") : CString("折线");
    m_nLineWidth = reg ? int(reg->GetLong("LLWid", 1)) : 1;
    m_nPointWidth = reg ? int(reg->GetLong("LPWid", 1)) : 1;
    m_name = MakeEdit(this, 1339);
    m_form->addRow(Q("名称"), m_name);
    m_stcLine = AddColor(1521, "线色");
    m_stcPoint = AddColor(1525, "点色");
    // Colours have no member of their own: the control holds the current one and WriteKeys reads
    // it from there. The fallbacks are ARGB, here opaque green for the line and opaque red for the
    // points.
    m_stcLine->SetColor(reg ? reg->GetColor("LLClr", Gdiplus::Color(0xff00ff00)) : Gdiplus::Color(0xff00ff00));
    m_stcPoint->SetColor(reg ? reg->GetColor("LPClr", Gdiplus::Color(0xffff0000)) : Gdiplus::Color(0xffff0000));
    m_lineWidth = MakeCombo(this, 1210);
    m_pointWidth = MakeCombo(this, 1212);
    FillWidthCombo(m_lineWidth);
    FillWidthCombo(m_pointWidth);
    m_form->addRow(Q("线宽"), m_lineWidth);
    m_form->addRow(Q("点宽"), m_pointWidth);
    AddButtons();
}

BOOL CDlgDefLines::OnInitDialog()
{
    Show(m_name, m_strName);
    // The stored width is used directly as the combo index, so the order of entries in
    // FillWidthCombo is part of the stored format.
    m_lineWidth->setCurrentIndex(m_nLineWidth);
    m_pointWidth->setCurrentIndex(m_nPointWidth);
    return TRUE;
}

bool CDlgDefLines::TakeFields()
{
    m_strName = Text(m_name);
    m_nLineWidth = m_lineWidth->currentIndex();
    m_nPointWidth = m_pointWidth->currentIndex();
    return true;
}

void CDlgDefLines::WriteKeys()
{
    // Not checked for null: OnOK calls this only when the store exists.
    CRegFile* reg = theRegFilePlanview;
    reg->SetString("LNme", m_strName);
    reg->SetColor("LLClr", m_stcLine->m_color);
    reg->SetColor("LPClr", m_stcPoint->m_color);
    reg->SetLong("LLWid", m_nLineWidth);
    reg->SetLong("LPWid", m_nPointWidth);
}

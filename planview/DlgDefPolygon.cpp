/*
 * Edits the stored defaults of new polygons: name, outline colour and width, fill colour and
 * whether to fill. The constructor loads the values and builds the rows, OnInitDialog shows them,
 * and on OK the base class runs TakeFields before WriteKeys. Colours skip the first two steps,
 * since their controls hold them from the constructor on.
 */
#include "planview/DlgDefPolygon.h"

#include "opt/RegFile.h"
#include "paintkit/StcColor.h"
#include "planview/DialogControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

using namespace planview_dlg;

CDlgDefPolygon::CDlgDefPolygon(QWidget* parent) : CDlgDefBase(IDD, "区域缺省设置", parent)
{
    CRegFile* reg = theRegFilePlanview;
    m_strName = reg ? reg->GetString("PLNme", "区域") : CString("区域");
    m_nLineWidth = reg ? int(reg->GetLong("PLWid", 1)) : 1;
    m_bFill = reg ? reg->GetBool("PLFil", 1) : 1;
    m_name = MakeEdit(this, 1339);
    m_form->addRow(Q("名称"), m_name);
    m_stcLine = AddColor(1521, "边线色");
    m_stcFill = AddColor(1514, "填充色");
    m_stcLine->SetColor(reg ? reg->GetColor("PLClr", Gdiplus::Color(0xff00ff00)) : Gdiplus::Color(0xff00ff00));
    // The fallback fill is translucent: alpha 0x78 is 120 of 255, about 47 percent, so what lies
    // below still shows.
    m_stcFill->SetColor(reg ? reg->GetColor("PFClr", Gdiplus::Color(0x7800c800)) : Gdiplus::Color(0x7800c800));
    m_lineWidth = MakeCombo(this, 1210);
    FillWidthCombo(m_lineWidth);
    m_form->addRow(Q("线宽"), m_lineWidth);
    m_fill = MakeCheck(this, 1118, "填充");
    m_form->addRow(m_fill);
    AddButtons();
}

BOOL CDlgDefPolygon::OnInitDialog()
{
    Show(m_name, m_strName);
    m_lineWidth->setCurrentIndex(m_nLineWidth);
    m_fill->setChecked(m_bFill);
    return TRUE;
}

bool CDlgDefPolygon::TakeFields()
{
    m_strName = Text(m_name);
    // The width is the combo index itself, and is stored and restored as such.
    m_nLineWidth = m_lineWidth->currentIndex();
    m_bFill = m_fill->isChecked();
    return true;
}

void CDlgDefPolygon::WriteKeys()
{
    CRegFile* reg = theRegFilePlanview;
    reg->SetString("PLNme", m_strName);
    reg->SetColor("PLClr", m_stcLine->m_color);
    reg->SetColor("PFClr", m_stcFill->m_color);
    reg->SetLong("PLWid", m_nLineWidth);
    reg->SetBool("PLFil", m_bFill);
}

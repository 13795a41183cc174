/*
 * Edits a CDIArrow in place: ShowFields() fills the controls from the item and TakeFields() writes
 * them back at each edit and at OK. Colour takes its own path, through OnPickerChanged(). Undoing
 * on Cancel is left to the base class.
 */
#include "planview/DlgDIArrow.h"

#include "geodex/DataExchange.h"
#include "paintkit/StcColor.h"
#include "planview/DIArrow.h"
#include "planview/DialogControls.h"

#include <QComboBox>
#include <QLineEdit>

#include <cfloat>

using namespace planview_dlg;

CDlgDIArrow::CDlgDIArrow(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    m_strKey = "diarrow";
    setWindowTitle(Q("箭头属性设置"));
    auto* arrow = dynamic_cast<CDIArrow*>(item);
    AddColor(1521, "线色", arrow ? arrow->m_clrColor : Gdiplus::Color());
    AddEdit(1338, "箭杆长");
    AddEdit(1231, "箭头长");
    AddEdit(1337, "夹角");
    AddEdit(1340, "方向");
    AddWidthCombo(1210, "线宽");
    AddButtons();
}

void CDlgDIArrow::ShowFields()
{
    auto* arrow = dynamic_cast<CDIArrow*>(m_pItem);
    if (!arrow)
        return;
    ShowFloat(Edit(1338), arrow->m_fLength);
    ShowFloat(Edit(1231), arrow->m_fHeadLength);
    ShowFloat(Edit(1337), arrow->m_fHeadAngle);
    ShowFloat(Edit(1340), arrow->m_fDirection);
    // The width is stored as the index in the list, so the order of the entries is part of its
    // meaning.
    Combo(1210)->setCurrentIndex(arrow->m_nWidth);
}

// Each number is stored as soon as it passes. With 200 in field 1337 the two lengths are already
// in the item, but the width is not taken and false keeps the base class from refreshing or
// closing. An item of another kind has nothing to take and counts as success.
bool CDlgDIArrow::TakeFields(geodex::CDataExchange& dx)
{
    auto* arrow = dynamic_cast<CDIArrow*>(m_pItem);
    if (!arrow)
        return true;
    float v = 0;
    if (dx.Float(Edit(1338), v, -FLT_MAX, FLT_MAX))
        arrow->m_fLength = v;
    if (dx.Float(Edit(1231), v, -FLT_MAX, FLT_MAX))
        arrow->m_fHeadLength = v;
    // Out of range: the range message, and the item keeps its last valid value.
    if (dx.Float(Edit(1337), v, 0, 180))
        arrow->m_fHeadAngle = v;
    if (dx.Float(Edit(1340), v, 0, 360))
        arrow->m_fDirection = v;
    if (dx.Failed())
        return false;
    arrow->m_nWidth = Combo(1210)->currentIndex();
    return true;
}

// The picker is not among the fields TakeFields() reads, so the colour is stored here and the
// refresh is called directly.
LRESULT CDlgDIArrow::OnPickerChanged(WPARAM, LPARAM)
{
    if (auto* arrow = dynamic_cast<CDIArrow*>(m_pItem))
        arrow->m_clrColor = findChild<CStcColor*>("1521")->m_color;
    Refresh();
    return 1;
}

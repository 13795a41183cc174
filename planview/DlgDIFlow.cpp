/*
 * Edits a flowing line's colours, widths, speed and arrow shape while the dialog is open.
 * ShowFields fills the controls from the item; TakeFields reads combos and numbers back and
 * reports whether the numbers parsed. The two colours bypass TakeFields and arrive through
 * OnPickerChanged, which repaints at once.
 */
#include "planview/DlgDIFlow.h"

#include "geodex/DataExchange.h"
#include "paintkit/StcColor.h"
#include "planview/DIFlow.h"
#include "planview/DialogControls.h"

#include <QComboBox>
#include <QLineEdit>

#include <climits>

using namespace planview_dlg;

CDlgDIFlow::CDlgDIFlow(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    m_strKey = "flow";
    setWindowTitle(Q("属性设置"));
    auto* flow = dynamic_cast<CDIFlow*>(item);
    AddColor(1521, "线色", flow ? flow->m_clrLine : Gdiplus::Color());
    AddWidthCombo(1210, "线宽");
    AddEdit(1356, "移动速度");
    AddEdit(1304, "长度");
    AddEdit(1306, "宽度");
    AddEdit(1303, "夹角");
    AddEdit(1305, "间距");
    AddColor(1505, "箭头色", flow ? flow->m_clrArrow : Gdiplus::Color());
    AddWidthCombo(1201, "粗细");
    AddButtons();
}

void CDlgDIFlow::ShowFields()
{
    auto* flow = dynamic_cast<CDIFlow*>(m_pItem);
    if (!flow)
        return;
    Combo(1210)->setCurrentIndex(flow->m_nLineWidth);
    Combo(1201)->setCurrentIndex(flow->m_nArrowThick);
    ShowInt(Edit(1356), flow->m_nSpeed);
    ShowInt(Edit(1304), flow->m_nArrowLength);
    ShowInt(Edit(1306), flow->m_nArrowWidth);
    ShowInt(Edit(1303), flow->m_nArrowAngle);
    ShowInt(Edit(1305), flow->m_nArrowSpacing);
}

// Each number is stored as soon as it passes, so a valid speed stays in the item even when a later
// field fails; dx remembers the failure for the return value.
bool CDlgDIFlow::TakeFields(geodex::CDataExchange& dx)
{
    auto* flow = dynamic_cast<CDIFlow*>(m_pItem);
    if (!flow)
        return true;
    flow->m_nLineWidth = Combo(1210)->currentIndex();
    flow->m_nArrowThick = Combo(1201)->currentIndex();
    int v = 0;
    if (dx.Int(Edit(1356), v, INT_MIN, INT_MAX))
        flow->m_nSpeed = v;
    if (dx.Int(Edit(1304), v, INT_MIN, INT_MAX))
        flow->m_nArrowLength = v;
    // Arrows are laid out every width + spacing: neither below 0, and not both 0.
    int width = 0, spacing = 0;
    if (dx.Int(Edit(1306), width, 0, INT_MAX))
        flow->m_nArrowWidth = width;
    if (dx.Int(Edit(1303), v, INT_MIN, INT_MAX))
        flow->m_nArrowAngle = v;
    // Width must be read first, since it sets the lower bound here: width 5 allows spacing 0,
    // width 0 demands at least 1. A step of zero would leave the arrows no distance to advance.
    if (dx.Int(Edit(1305), spacing, width > 0 ? 0 : 1, INT_MAX))
        flow->m_nArrowSpacing = spacing;
    return !dx.Failed();
}

LRESULT CDlgDIFlow::OnPickerChanged(WPARAM id, LPARAM)
{
    auto* flow = dynamic_cast<CDIFlow*>(m_pItem);
    if (!flow)
        return 1;
    if (id == 1505)
        flow->m_clrArrow = findChild<CStcColor*>("1505")->m_color;
    else if (id == 1521)
        flow->m_clrLine = findChild<CStcColor*>("1521")->m_color;
    Refresh();
    return 1;
}

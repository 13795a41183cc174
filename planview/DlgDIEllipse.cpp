/*
 * Lets the user edit an ellipse item's fill, line colour and line width in place. The constructor
 * builds the controls, ShowFields copies the item into them and TakeFields copies the check box
 * and combo back. Colours go another way: OnPickerChanged reads them from the colour controls.
 */
#include "planview/DlgDIEllipse.h"

#include "paintkit/StcColor.h"
#include "planview/DIEllipse.h"
#include "planview/DialogControls.h"

#include <QCheckBox>
#include <QComboBox>

using namespace planview_dlg;

CDlgDIEllipse::CDlgDIEllipse(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    m_strKey = "diellipse";
    setWindowTitle(Q("详细设置"));
    auto* e = dynamic_cast<CDIEllipse*>(item);
    AddColor(1514, "填充色", e ? e->m_clrFill : Gdiplus::Color());
    AddColor(1521, "边线色", e ? e->m_clrLine : Gdiplus::Color());
    AddCheck(1118, "填充");
    AddWidthCombo(1210, "线宽");
    AddButtons();
}

void CDlgDIEllipse::ShowFields()
{
    auto* e = dynamic_cast<CDIEllipse*>(m_pItem);
    if (!e)
        return;
    Check(1118)->setChecked(e->m_bFill);
    Combo(1210)->setCurrentIndex(e->m_nLineWidth);
}

bool CDlgDIEllipse::TakeFields(geodex::CDataExchange&)
{
    auto* e = dynamic_cast<CDIEllipse*>(m_pItem);
    if (!e)
        return true;
    e->m_bFill = Check(1118)->isChecked();
    // The combo index itself is the stored width, so the order of the combo's entries must stay
    // fixed.
    e->m_nLineWidth = Combo(1210)->currentIndex();
    return true;
}

LRESULT CDlgDIEllipse::OnPickerChanged(WPARAM id, LPARAM)
{
    // A colour picked here becomes the item's, as in every other property dialog.
    auto* e = dynamic_cast<CDIEllipse*>(m_pItem);
    // An item of another type has nothing to change, so Refresh does not mark it modified either.
    if (!e)
        return 1;
    if (id == 1514)
        e->m_clrFill = findChild<CStcColor*>("1514")->m_color;
    else if (id == 1521)
        e->m_clrLine = findChild<CStcColor*>("1521")->m_color;
    Refresh();
    return 1;
}

// The 2D map window and the side-bar page "图元库": the page learns of the
// map's selections and lets go of items before the map deletes them; and
// the map's display options command.

#include "app/shell/PDView.h"

#include "app/dialogs/DlgDisplayOptions.h"
#include "app/panels/DlgSidepaneDrawItems.h"

#include "basekit/JTabCtrlBar.h"
#include "tilestore/LCMapItems.h"
#include "opt/Option.h"

CDlgSidepaneDrawItems* CPDView::ItemPanel() const
{
    // The page may have gone with the side bar before the map.
    if (!m_pItemPanel || !theLeftBar || theLeftBar->GetView(CDlgSidepaneDrawItems::CAPTION) != m_pItemPanel)
        return nullptr;
    return qobject_cast<CDlgSidepaneDrawItems*>(m_pItemPanel);
}

void CPDView::SelectPanelItems(std::vector<CDI_Base*>& items)
{
    if (CDlgSidepaneDrawItems* panel = ItemPanel())
        panel->SelectItems(items);
}

void CPDView::ItemPanelZoom()
{
    if (CDlgSidepaneDrawItems* panel = ItemPanel())
        panel->m_lstItems->SetZoom(m_vCenter.z);
}

void CPDView::ItemsGoing(const CDI_Base* item)
{
    if (CDlgSidepaneDrawItems* panel = ItemPanel())
        panel->DropMapRows(item);
}

BOOL CPDView::OnItemPanelCmdMsg(UINT id, CCmdUI* ui)
{
    if (id != ID_DISPLAY_OPTIONS)
        return FALSE;
    if (ui)
        return TRUE;
    CDlgDisplayOptions dialog(nullptr);
    if (dialog.DoModal() == IDOK) {
        if (theOption)
            theOption->SaveOption();
        update();
    }
    return TRUE;
}

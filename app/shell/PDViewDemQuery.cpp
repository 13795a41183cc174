// CPDView: the query of the web elevation store over the view (32948).

#include "app/shell/PDView.h"

#include "transfile/DlgGGDemQuery.h"

BOOL CPDView::OnDemQueryCmdMsg(UINT id, CCmdUI* ui)
{
    if (id != ID_DEM_QUERY)
        return FALSE;
    if (ui)
        return TRUE;
    CDlgGGDemQuery dialog(this, nullptr);
    GetViewBound(dialog.m_lt, dialog.m_br);
    dialog.DoModal();
    return TRUE;
}

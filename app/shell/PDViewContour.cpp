// CPDView: the contour extraction (32711) and the web elevation fetch (32762).

#include "app/shell/PDView.h"

#include "app/panels/DlgContourExtract.h"
#include "app/panels/DlgDemFetch.h"

BOOL CPDView::OnContourCmdMsg(UINT id, CCmdUI* ui)
{
    if (id != ID_CONTOUR && id != ID_DEM_FETCH)
        return FALSE;
    if (ui)
        return TRUE;
    if (id == ID_CONTOUR) {
        // One window for the program's life, made on first use; closing hides it.
        if (!m_pContourDlg)
            m_pContourDlg = std::make_unique<CDlgContourExtract>(nullptr);
        m_pContourDlg->show();
        m_pContourDlg->raise();
        return TRUE;
    }
    // A segment of 0.2 degrees through the centre.
    const CVec3Temp<double> centre = GetViewCenter();
    CDlgDemFetch dialog(this);
    dialog.m_pt1 = CVec2Temp<double>(centre.x - 0.1, centre.y);
    dialog.m_pt2 = CVec2Temp<double>(centre.x + 0.1, centre.y);
    dialog.DoModal();
    return TRUE;
}

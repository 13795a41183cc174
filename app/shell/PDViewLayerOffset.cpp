// The 2D map's layer offset dialog (command 32759).

#include "app/shell/PDView.h"

#include "app/panels/DlgLayerOffset.h"

// Opens the layer offset dialog, made on first use and kept afterwards; its menu entry is ticked
// while mode 17 is on. The deleter stands here because delete needs the dialog's complete type.
void CPDView::LayerOffsetDeleter::operator()(CDlgLayerOffset* dialog) const { delete dialog; }

BOOL CPDView::OnLayerOffsetCmdMsg(UINT id, CCmdUI* ui)
{
    if (id != ID_OFFSET_TICK)
        return FALSE;
    if (ui) {
        ui->SetCheck(GetToolMode() == 17);
        return TRUE;
    }
    if (!m_pDlgLayerOffset)
        m_pDlgLayerOffset.reset(new CDlgLayerOffset(this, this));
    m_pDlgLayerOffset->Show();
    return TRUE;
}

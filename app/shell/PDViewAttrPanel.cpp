// The 2D map window and the attribute panel: the panel hears of every change
// of the selection, of the view and of edits of the selected item.

#include "app/shell/PDView.h"

#include "app/shell/AttrPanel.h"

CSelectedItem& CSelectedItem::operator=(CDI_Base* item)
{
    if (item != m_pItem) {
        m_pItem = item;
        m_pView->NoticeAttrPanel();
    }
    return *this;
}

void CPDView::NoticeAttrPanel()
{
    if (m_bAttrNotice.exchange(true))
        return;
    // Queued: the selection often changes in several steps, and the panel
    // reads the item only once the window is done with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bAttrNotice = false;
            if (theAttrBar && the2dMap == this)
                theAttrBar->Refresh();
        },
        Qt::QueuedConnection);
}

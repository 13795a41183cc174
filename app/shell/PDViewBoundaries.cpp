// The 2D map's kept boundary polygons: the operations of the page "边界查询".

#include "app/shell/PDView.h"

#include "basekit/JTabCtrlBar.h"
#include "planview/DrawItemsLock.h"
#include "win/WindowMessage.h"

#include <QCoreApplication>

// Empties the kept polygons under the draw-items guard, tells the boundary page and repaints; when
// there are none it does nothing at all.
void CPDView::ClearBoundaryPolygons()
{
    if (m_vecBoundaries.empty())
        return;
    {
        CDrawItemsGuard guard;
        // ForgetItem gets pointers into the vector, so it must run before clear() destroys the
        // polygons.
        for (CDIPolygon& polygon : m_vecBoundaries)
            ForgetItem(&polygon);
        m_vecBoundaries.clear();
    }
    NotifyBoundaryPage();
    update();
}

void CPDView::NotifyBoundaryPage()
{
    if (!theLeftBar)
        return;
    if (QWidget* page = theLeftBar->GetView("边界查询")) {
        CWindowMessageEvent message(WM_USER + 4, 0, 0);
        QCoreApplication::sendEvent(page, &message);
    }
}

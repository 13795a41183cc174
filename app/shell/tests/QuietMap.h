#pragma once

// Waiting for the 2D map's tile workers to settle, so that a picture of the
// map does not change under a test on a loaded machine.

#include "app/shell/PDView.h"

#include "tilestore/ImageMgr.h"

#include <QTest>

namespace app_testing {

// Waits until every cell's tile is in and drawn, no tile is on its way
// (also none of an earlier view), and the tile worker sleeps with nothing
// pending.
inline bool WaitForQuietMap(CPDView* view)
{
    return QTest::qWaitFor(
        [&] {
            if (theImageMgr->GetPendingCount() != 0)
                return false;
            {
                CSingleLock lock(&view->m_lockLayers, TRUE);
                for (CMapItem* cell : view->m_cells)
                    if (cell->GetStatus() < DS_LOADED || cell->IsStatusChanged(cell->m_nServerId))
                        return false;
            }
            return view->m_bMapImageWaiting.load() && !view->m_evMapImage.IsSignaled();
        },
        20000);
}

} // namespace app_testing

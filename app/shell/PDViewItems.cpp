// CPDView's lists: the drawing items, the kept boundary polygons, the shown
// bus line, orbits, flights and the Ctrl markers, with the workers that keep
// them current ("LoadDrawItem", "ThreadDrawItemRun", "DrawItemUpdatePoints",
// "OrbitCalcThread") and the one that stores them ("StoreDrawItem").
//
// Every item the user makes, imports or changes goes into the item database
// in the background, whatever the item option says; the window's end stores
// what is still pending. The option only decides whether "LoadDrawItem"
// follows the view with the stored items of each place; without it the
// store worker gives back every stored item once at the start.

#include "app/shell/PDView.h"

#include "app/shell/ItemUndoStack.h"

#include "basekit/JTabCtrlBar.h"
#include "basekit/Timer.h"
#include "basekit/Trace.h"
#include "basekit/Tracker.h"
#include "geodex/Coordinate.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"
#include "planview/BUSLINE.h"
#include "planview/DILineNames.h"
#include "planview/DIOrbit.h"
#include "planview/DIPolySelect.h"
#include "planview/DIText.h"
#include "planview/DrawItemDB.h"
#include "sidepane/LCFlight.h"
#include "sidepane/TCOrbit.h"
#include "transfile/DlgKmz.h"
#include "transfile/TrackText.h"
#include "win/WindowMessage.h"

#include <QAction>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// While m_nCoordMap has this value, LoadDrawItemProc holds its pending query back and looks again
// every second.
constexpr int COORD_MAP_CITY3D = 11;

// Items the database can give back again: stored and not changed since.
bool IsStoredCopy(const CDI_Base* item)
{
    // An id of 0 means that the item has no row yet. MergeQuery drops only items that pass this
    // test, so an item with an unsaved change is not thrown away when the view moves on.
    return item->m_nID != 0 && item->m_bModified == 0;
}

// The database's row ids of a box and a zoom range.
template <class Levels>
std::vector<unsigned> StoredIds(CVec2Temp<double> lt, CVec2Temp<double> br, Levels levels)
{
    // Levels is either one zoom as a float or a CPoint holding the lowest and the highest zoom;
    // the value goes on to Query with its type unchanged.
    CUIntArray found;
    theDrawItemsDB->Query(found, lt, br, levels);
    std::vector<unsigned> ids;
    for (int i = 0; i < found.GetSize(); ++i)
        ids.push_back(found[i]);
    return ids;
}

} // namespace

// ------------------------------------------------------------ helpers

void CPDView::ProjectItem(CDI_Base* item)
{
    if (!item)
        return;
    // No lock is taken here. The callers hold the lock of the list the item is in (m_lockItems,
    // m_lockOrbits or m_lockFlights); FetchStored calls it without one because its items are in no
    // list yet.
    CVec3Temp<double> centre;
    CSize size;
    double (*pair[2])(double, int);
    GetProjection(centre, size, pair);
    item->UpdatePoints(centre, size, pair);
    // Lines find out themselves whether they reach into the view; the other
    // kinds by their bound, with room for pictures and labels around it.
    const int kind = item->Type();
    if (kind != DI_LINES && kind != DI_POLYGON && kind != DI_LINENAMES) {
        item->SettleBound();
        if (item->IsNull()) {
            // An item without a bound has nothing to test against the view, so it counts as being
            // on the screen.
            item->m_bOnScreen = 1;
        } else {
            CVec2Temp<double> corners[2] = {item->lt, item->br};
            Gdiplus::PointF pixels[2];
            GetPositionByCroodinate(corners, pixels, 2, centre, size, pair);
            // In an 800 pixel wide view, an item whose right edge lies at -50 still counts as
            // visible and one at -70 does not. The min and max below make the test independent of
            // which corner projects to which side.
            constexpr float MARGIN = 64;
            const float left = std::min(pixels[0].X, pixels[1].X), right = std::max(pixels[0].X, pixels[1].X);
            const float top = std::min(pixels[0].Y, pixels[1].Y), bottom = std::max(pixels[0].Y, pixels[1].Y);
            item->m_bOnScreen = right >= -MARGIN && left <= size.cx + MARGIN && bottom >= -MARGIN &&
                                top <= size.cy + MARGIN;
        }
    }
    // A listed item is drawn while the view's zoom lies in its zoom range;
    // orbits and flights always are.
    const int type = item->Type();
    // With a range of 5 to 12 the bit is set at zoom 12 and cleared at 12.5. It is another bit
    // than the 2 that marks an item as chosen, so the two can change independently.
    if (type == DI_ORBIT || type == DI_BASE || (item->zmin <= centre.z && centre.z <= item->zmax))
        item->m_nFlags |= 1;
    else
        item->m_nFlags &= ~1;
    // UpdatePointsPass picks its work by IsDrawInvalidate; the mark is taken back once the screen
    // points are fresh, else the pass would project the same item again and again.
    item->DrawInvalidate(0);
}

void CPDView::AppendItem(CDI_Base* item)
{
    // Not in the database yet: the user's to keep until it is saved.
    if (item->m_nID == 0)
        item->m_bModified = 1;
    {
        // Projecting and listing happen under one lock, so no worker meets a listed item without
        // screen points. From here on the list owns the item, and whoever takes it out has to
        // delete it.
        CSingleLock lock(&m_lockItems, TRUE);
        ProjectItem(item);
        m_items.push_back(item);
    }
    ItemsChanged();
}

void CPDView::ItemsChanged()
{
    // Wakes StoreDrawItemProc, which first deletes the rows of removed items and then saves the
    // modified ones. Set the modified mark or queue the gone id before this call, so that the
    // woken worker finds it.
    if (theDrawItemsDB)
        theDrawItemsDB->SetSaveEvent();
}

bool CPDView::IsListed(CDI_Base* item)
{
    CSingleLock lock(&m_lockItems, TRUE);
    // Only addresses are compared and the item itself is not read, so this also answers for a
    // pointer whose item may have left the list.
    return std::find(m_items.begin(), m_items.end(), item) != m_items.end();
}

bool CPDView::IsKeptPolygon(const CDI_Base* item) const
{
    // The kept polygons are stored by value in the vector, so an item is one of them when its
    // address lies inside the vector's storage. The empty test has to come first, because front
    // and back are undefined on an empty vector.
    return item && !m_vecBoundaries.empty() && item >= &m_vecBoundaries.front() && item <= &m_vecBoundaries.back();
}

void CPDView::ClearSelectionIf(const CDI_Base* item)
{
    if (!item || m_pSelected != item)
        return;
    m_pSelected = nullptr;
    m_pSelectedCopy.reset();
    if (m_pTracker)
        m_pTracker->m_rect = CRect();
    // DBL_MAX in both coordinates stands for no marked point; AddItems resets it in the same way.
    m_ptMarked = CVec2Temp<double>(DBL_MAX, DBL_MAX);
}

void CPDView::ForgetItem(const CDI_Base* item)
{
    // Has to run before an item is deleted, while the pointer is still valid: it takes the item
    // out of the undo, the side-bar page, the selection, the tip and a running drag. It neither
    // deletes the item nor takes it out of a list; that stays with the caller.
    if (m_pItemUndo)
        m_pItemUndo->Forget(item);
    ItemsGoing(item);
    ClearSelectionIf(item);
    if (m_pTipItem == item) {
        m_pTipItem = nullptr;
        HideTip();
    }
    // The drag state is reset before EndTrack, so code that runs from EndTrack already sees that
    // no item is being dragged.
    if (m_pTrackItem == item) {
        m_pTrackItem = nullptr;
        m_nTrack = TRACK_NONE;
        if (m_pTracker && m_pTracker->IsTracking())
            m_pTracker->EndTrack(TRUE);
    }
}

void CPDView::DeleteFreeRegion()
{
    if (!m_pFreeRegion)
        return;
    // The reset destroys the region, so all pointers to it have to go first.
    ForgetItem(m_pFreeRegion.get());
    m_pFreeRegion.reset();
}

void CPDView::TellItemPanel()
{
    // Also wakes the store worker, so callers that change the list need no ItemsChanged of their
    // own. The page gets a posted message and refreshes later, not inside this call.
    ItemsChanged();
    if (m_pItemPanel)
        PostMessage(m_pItemPanel, WM_USER + 4, WPARAM(m_pSelected.get()), 0);
}

void CPDView::PostToPage(const char* caption)
{
    if (QWidget* page = theLeftBar ? theLeftBar->GetView(caption) : nullptr)
        PostMessage(page, WM_USER + 4, 0, 0);
}

void CPDView::SetTrackerTo(CDI_Base* item)
{
    if (!m_pTracker)
        return;
    // Without an item the tracker gets an empty rectangle and keeps its handle size.
    if (!item) {
        m_pTracker->m_rect = CRect();
        return;
    }
    CRect rect;
    {
        // The update worker may be re-projecting the item's screen points.
        CSingleLock lock(&m_lockItems, TRUE);
        item->GetTrackerRect(rect);
    }
    m_pTracker->m_rect = rect;
    const int type = item->Type();
    // Lines, polygons, line names and markers are tracked without size handles; the other kinds
    // get handles of 8.
    m_pTracker->m_nHandleSize =
        (type == DI_LINES || type == DI_POLYGON || type == DI_LINENAMES || type == DI_MARKER) ? 0 : 8;
}

// ------------------------------------------------------------ the view interface

std::vector<std::unique_ptr<CDI_Base>> CPDView::StoredItemsIn(const std::vector<CDI_Base*>& items)
{
    // Gives back candidates only: whatever is stored in the common box of the items, without
    // comparing. The callers test for equality and release the copies they use; the unique_ptr
    // deletes the rest.
    std::vector<std::unique_ptr<CDI_Base>> out;
    if (!theDrawItemsDB || !theDrawItemsDB->IsOpen())
        return out;
    CBound box;
    for (CDI_Base* item : items)
        if (item) {
            if (item->Type() == DI_TEXT)
                box.ExpandBound(item->m_vCoord);
            item->SettleBound();
            box.ExpandBound(CBound(item->lt, item->br));
        }
    if (box.IsNull())
        return out;
    // Grown a little: the query leaves out what only touches the box, and a
    // point or a straight line has a bound of no width.
    constexpr double MARGIN = 1e-6;
    // Latitude grows upwards, so the margin is added to the top and taken from the bottom. A point
    // at (116, 40) is searched from (115.999999, 40.000001) to (116.000001, 39.999999).
    CVec2Temp<double> lt(box.lt.x - MARGIN, box.lt.y + MARGIN), br(box.br.x + MARGIN, box.br.y - MARGIN);
    CUIntArray ids;
    // The wide zoom range also finds items that are hidden at the present zoom; an equal one among
    // them would otherwise be stored a second time.
    theDrawItemsDB->Query(ids, lt, br, CPoint(-1000, 1000));
    std::set<long> listed;
    {
        // Rows that are already listed are left out: the callers compare with the list itself, and
        // a second object for the same row would show the item twice.
        CSingleLock lock(&m_lockItems, TRUE);
        for (CDI_Base* item : m_items)
            if (item->m_nID != 0)
                listed.insert(long(item->m_nID));
    }
    for (int i = 0; i < ids.GetSize(); ++i)
        if (!listed.count(long(ids[i])))
            if (CDI_Base* stored = theDrawItemsDB->GetItem(long(ids[i])))
                out.emplace_back(stored);
    return out;
}

// Takes ownership of item. It either enters the list or is deleted because checkSame found an
// equal one, so the caller must not rely on the pointer afterwards.
void CPDView::AddDrawItem(CDI_Base* item, int locate, int checkSame)
{
    if (!item)
        return;
    m_pSelected = nullptr;
    bool same = false;
    if (checkSame) {
        // The list is searched before the database: an equal listed item needs no reading and
        // simply becomes the selection.
        CSingleLock lock(&m_lockItems, TRUE);
        for (CDI_Base* listed : m_items)
            if ((*listed) == item) {
                m_pSelected = listed;
                same = true;
                break;
            }
    }
    CDI_Base* storedCopy = nullptr;
    if (checkSame && !same) {
        // The database keeps the items the view does not show: the stored
        // one is shown instead.
        for (auto& stored : StoredItemsIn({item}))
            if ((*stored) == item) {
                same = true;
                storedCopy = stored.release();
                break;
            }
    }
    if (same) {
        delete item;
        if (storedCopy) {
            AppendItem(storedCopy);
            CSingleLock lock(&m_lockItems, TRUE);
            // Noted as coming from the database, so that MergeQuery may drop it again once it is
            // out of the queried area. Its row id is not 0, so AppendItem has not marked it as
            // modified.
            m_setFromDatabase.insert(storedCopy);
            m_pSelected = storedCopy;
        }
    } else {
        // Only an item without a row is opened to all zoom levels; one with a row id keeps the
        // range it came with.
        if (item->m_nID == 0)
            item->ShowAtAllLevels();
        AppendItem(item);
        m_pSelected = item;
    }
    if (locate && m_pSelected) {
        CVec3Temp<double> centre;
        if (m_pSelected->Type() == DI_TEXT) {
            static_cast<CDIText*>(m_pSelected.get())->GetCoordCenter(centre);
        } else {
            m_pSelected->GetBoundCenter(centre);
        }
        Locate(centre, 1);
    }
    // In tool mode 1 an added item does not stay selected. The selection is given up only here
    // because the centring above still needs it.
    if (GetToolMode() == 1)
        SelectDrawItem(nullptr);
    else
        update();
    TellItemPanel();
}

void CPDView::AddDrawItem(CDI_Base* item, CPoint& point)
{
    if (!item)
        return;
    // The point comes in global screen pixels, while CoordAt expects pixels of this window. The
    // item is then added without the check for equals, so dropping the same thing twice gives two
    // items.
    const QPoint local = mapFromGlobal(QPoint(point.x, point.y));
    CVec2Temp<double> at = CoordAt(CPoint(local.x(), local.y()));
    item->SetCoord(at);
    AddDrawItem(item, 0, 0);
}

void CPDView::RecalcPostion(CDI_Base* item)
{
    if (!item)
        return;
    {
        // The bound is computed before the projection, whose test for being on the screen reads
        // it. Both need the lock because the workers walk the same list.
        CSingleLock lock(&m_lockItems, TRUE);
        item->CalcBound();
        ProjectItem(item);
    }
    if (item == m_pSelected)
        NoticeAttrPanel();
    ItemsChanged();
    update();
}

namespace {

// The whole level nearest to wanted at which the most of the items are
// shown: an import lands where it can be seen.
int LevelShowingMost(const std::vector<const CDI_Bound*>& items, int wanted)
{
    // With items shown at levels 5 to 10 and 8 to 12, the count is highest at 8, 9 and 10: a
    // wanted level of 3 gives 8 and one of 15 gives 10. Levels with equal counts are settled by
    // their distance to wanted, and of two equally distant ones the lower stays.
    int best = wanted, shown = -1;
    for (int level = 0; level <= int(CDI_Bound::ALL_LEVELS_HIGH); ++level) {
        int count = 0;
        for (const CDI_Bound* item : items)
            count += item->IsShownAt(level) ? 1 : 0;
        if (count > shown || (count == shown && std::abs(level - wanted) < std::abs(best - wanted))) {
            best = level;
            shown = count;
        }
    }
    return best;
}

} // namespace

int CPDView::AddMultiDrawItems(std::vector<CDI_Base*>& items, int locate, int checkSame)
{
    // Items without a row are opened to all zoom levels this way; OnEditPaste calls AddItems
    // directly with keepRanges set, so that copies keep their ranges.
    return AddItems(items, locate, checkSame, false);
}

// Takes ownership of the items and rewrites the vector: on return it holds what was put in the
// list, with stored copies standing in for their equals. Items that equal a listed one are deleted
// and missing from it. With nothing left to list, it returns 0 and the view does not move.
int CPDView::AddItems(std::vector<CDI_Base*>& items, int locate, int checkSame, bool keepRanges)
{
    m_pSelected = nullptr;
    // The ranges of what the fit should show: the new items and the equal
    // ones found in their place.
    std::vector<CDI_Bound> landed;
    SetTrackerTo(nullptr);
    m_ptMarked = CVec2Temp<double>(DBL_MAX, DBL_MAX);
    CBound bound;
    if (checkSame) {
        // The database keeps the items the view does not show: an equal
        // one found there is shown instead of the new one.
        std::vector<std::unique_ptr<CDI_Base>> stored = StoredItemsIn(items);
        // Taken only after StoredItemsIn, which locks the list itself and reads the database; the
        // list is not held during that reading.
        CSingleLock lock(&m_lockItems, TRUE);
        std::vector<CDI_Base*> kept;
        for (CDI_Base* item : items) {
            CDI_Base* equal = nullptr;
            for (CDI_Base* listed : m_items)
                if (item && (*listed) == item) {
                    equal = listed;
                    break;
                }
            if (equal) {
                delete item;
                if (!m_pSelected) {
                    equal->SettleBound();
                    bound.ExpandBound(CBound(equal->lt, equal->br));
                }
                m_pSelected = equal;
                landed.push_back(*equal);
                continue;
            }
            // A copy that has been handed out leaves an empty pointer behind, which the test
            // skips, so one stored row cannot enter the list twice.
            for (auto& copy : stored)
                if (item && copy && (*copy) == item) {
                    equal = copy.release();
                    break;
                }
            if (equal) {
                delete item;
                kept.push_back(equal);
                m_setFromDatabase.insert(equal);
            } else if (item) {
                kept.push_back(item);
            }
        }
        items = std::move(kept);
    }
    // Without checkSame the vector has not been filtered yet and may still hold null entries; the
    // loop below reads each item without a test.
    items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    if (items.empty()) {
        m_pSelected = nullptr;
        return 0;
    }
    for (CDI_Base* item : items) {
        m_pSelected = item;
        if (!keepRanges && item->m_nID == 0)
            item->ShowAtAllLevels();
        // Copies just the CDI_Bound part of the item, and does so after ShowAtAllLevels, so that
        // the choice of the level below sees the final zoom range.
        landed.push_back(*item);
        AppendItem(item);
        if (item->Type() == DI_TEXT)
            bound.ExpandBound(item->m_vCoord);
        else
            bound.ExpandBound(CBound(item->lt, item->br));
    }
    if (locate && m_pSelected && !bound.IsNull()) {
        // The zoom that fits the common bound is only the wish: 12.7 asks for level 12, and
        // LevelShowingMost moves it when more of the landed items are shown at another level.
        CDI_Bound fit;
        fit.lt = bound.lt;
        fit.br = bound.br;
        fit.CalcZoomFromBound();
        CVec3Temp<double> centre;
        fit.GetBoundCenter(centre);
        std::vector<const CDI_Bound*> ranges;
        for (const CDI_Bound& range : landed)
            ranges.push_back(&range);
        // Locate takes the whole level below.
        centre.z = LevelShowingMost(ranges, int(std::floor(centre.z)));
        Locate(centre, 1);
    }
    TellItemPanel();
    update();
    // Remembered before SelectDrawItem clears the selection in tool mode 1, so the result still
    // tells that items were added.
    const bool selected = m_pSelected != nullptr;
    if (GetToolMode() == 1)
        SelectDrawItem(nullptr);
    return selected ? 1 : 0;
}

void CPDView::ImportKmz(const char* path)
{
    if (!path)
        return;
    // A mask of 0, which is also the value without theRegFile, is turned into all bits set in the
    // call below, so that nothing is filtered out.
    long mask = theRegFile ? theRegFile->GetLong("IOK", 0) : 0;
    std::vector<CDI_Base*> items;
    std::string told;
    CDlgKmz::ParseKmz(path, items, mask == 0 ? (unsigned long)-1 : (unsigned long)mask, &told);
    if (!items.empty())
        AddMultiDrawItems(items, 1, 1);
    // A file can give items and a message at the same time: what could be read is added first, and
    // then the user hears what is incomplete.
    if (!told.empty())
        TellIncompleteImport(told);
    if (GetToolMode() == 6)
        update();
    else
        SelectDrawItem(nullptr);
}

void CPDView::OnClearAllDrawitems()
{
    ShowBusLine(nullptr, 1);
    m_pTempItem.reset(); // the measurement too
    m_strTempText.Empty();
    m_pSelected = nullptr;
    m_pSelectedCopy.reset();
    SetTrackerTo(nullptr);
    // A new start: no edit before it is undone any more.
    if (m_pItemUndo)
        m_pItemUndo->Clear();
    // The list is emptied in one swap under the lock, so the workers see either the full list or
    // an empty one, and the slow forgetting and deleting runs without holding them up. No id goes
    // to m_vecGoneIds as in RemoveDrawItem, so the rows stay in the database.
    std::vector<CDI_Base*> gone;
    {
        CSingleLock lock(&m_lockItems, TRUE);
        gone.swap(m_items);
    }
    for (CDI_Base* item : gone) {
        ForgetItem(item);
        delete item;
    }
    update();
    // Remembered so that the pages below are told only when they are not the active one, which has
    // already had its message.
    QWidget* active = nullptr;
    if (theLeftBar) {
        if (const char* label = theLeftBar->GetActiveViewLabel())
            active = theLeftBar->GetView(label);
        PostMessage(active, WM_USER + 4, 0, 0);
        if (QWidget* panel = theLeftBar->GetView("图元库"); panel && panel != active)
            PostMessage(panel, WM_USER + 4, 0, 0);
    }
    if (!m_vecBoundaries.empty()) {
        // The polygons live inside the vector, so clearing it destroys them; each has to be
        // forgotten before that.
        for (CDIPolygon& polygon : m_vecBoundaries)
            ForgetItem(&polygon);
        m_vecBoundaries.clear();
        if (theLeftBar) {
            QWidget* page = theLeftBar->GetView("边界查询");
            if (page && page != active)
                PostMessage(page, WM_USER + 4, 0, 0);
        }
    }
    for (auto& marker : m_vecMarkers)
        ForgetItem(marker.get());
    m_vecMarkers.clear();
}

BOOL CPDView::CanClearAll()
{
    bool items;
    {
        CSingleLock lock(&m_lockItems, TRUE);
        items = !m_items.empty();
    }
    return items || m_pBusLine || !m_vecBoundaries.empty() || !m_vecMarkers.empty();
}

void CPDView::OnUpdateClearAllDrawitems(QAction* cmdUI)
{
    if (cmdUI)
        cmdUI->setEnabled(CanClearAll());
}

// ------------------------------------------------------------ the panels' operations

void CPDView::RemoveDrawItem(CDI_Base* item, int notify)
{
    if (!item)
        return;
    // An item can live in three places. Kept polygons are elements of a vector and the free region
    // belongs to a unique_ptr, so neither may reach the delete below; only items of the list do,
    // and only they take part in the undo.
    if (IsKeptPolygon(item)) {
        RemoveBoundaryPolygon(static_cast<CDIPolygon*>(item));
    } else if (m_pFreeRegion && item == m_pFreeRegion.get()) {
        DeleteFreeRegion();
    } else {
        CItemUndoStack::Scope edit(ItemUndo());
        // The undo has to hear of the item while it is still listed and whole, since it is deleted
        // further down.
        edit.Touch(item);
        bool found = false;
        long stored = 0;
        {
            CSingleLock lock(&m_lockItems, TRUE);
            auto it = std::find(m_items.begin(), m_items.end(), item);
            if (it != m_items.end()) {
                m_items.erase(it);
                found = true;
                stored = item->m_nID;
            }
        }
        if (!found)
            return;
        // Removed by the user: it does not come back with the next start.
        if (stored > 0) {
            {
                // The id is noted twice for two readers: DeleteGoneRows empties the vector to
                // delete the rows, while the set keeps the id so that MergeQuery refuses an answer
                // read before the removal.
                CSingleLock lock(&m_lockGoneIds, TRUE);
                m_vecGoneIds.push_back(stored);
                m_setGoneIds.insert(stored);
            }
            ItemsChanged();
        }
        ForgetItem(item);
        delete item;
    }
    if (notify) {
        update();
        TellItemPanel();
    }
}

void CPDView::AddBusLineItem(const char* name)
{
    if (!m_pBusLine)
        return;
    auto* item = new CDILineNames(m_pBusLine);
    item->m_strName = name ? name : "";
    const Gdiplus::PointF range = GetZoomRange();
    item->zmin = range.X;
    item->zmax = range.Y;
    item->ShowAtAllLevels();
    item->m_bModified = 1;
    AppendItem(item);
    m_pSelected = item;
    update();
}

void CPDView::AddLinesItem(const char* name, std::vector<CVec2Temp<double>>& points, std::vector<float>* heights)
{
    auto* item = new CDILines(points, heights, name ? name : "");
    const Gdiplus::PointF range = GetZoomRange();
    item->zmin = range.X;
    item->zmax = range.Y;
    item->ShowAtAllLevels();
    item->m_bModified = 1;
    AppendItem(item);
    m_pSelected = item;
    update();
    TellItemPanel();
}

void CPDView::ShowBusLine(BUSLINE* line, int fit)
{
    m_pBusLine = line;
    if (line && fit && line->m_route.GetSize() > 0) {
        // The start values are inside out, so the first point sets all four sides. A route through
        // (116, 40) and (117, 39) ends with lt (116, 40) and br (117, 39); the top is the larger
        // latitude.
        CVec2Temp<double> lt(DBL_MAX, -DBL_MAX), br(-DBL_MAX, DBL_MAX);
        for (int i = 0; i < line->m_route.GetSize(); ++i) {
            const CVec2Temp<double>& p = line->m_route[i];
            lt.x = std::min(lt.x, p.x);
            lt.y = std::max(lt.y, p.y);
            br.x = std::max(br.x, p.x);
            br.y = std::min(br.y, p.y);
        }
        LocateBound(lt, br, 1);
        return;
    }
    update();
}

void CPDView::SetBoundaryPolygons(std::vector<CDIPolygon>& polygons, int replace, int fit)
{
    DeleteFreeRegion();
    // The kept polygons may move in memory: a selection among them goes.
    for (CDIPolygon& polygon : m_vecBoundaries)
        ForgetItem(&polygon);
    if (replace)
        m_vecBoundaries.clear();
    // The polygons are copied; the caller's vector keeps its own. With fit set, the view then
    // covers all kept polygons, also the earlier ones when replace is 0.
    m_vecBoundaries.insert(m_vecBoundaries.end(), polygons.begin(), polygons.end());
    NotifyBoundaryPage();
    if (fit && !m_vecBoundaries.empty()) {
        std::vector<CVec2Temp<double>> corners;
        for (CDIPolygon& polygon : m_vecBoundaries) {
            polygon.CalcBound();
            corners.push_back(polygon.lt);
            corners.push_back(polygon.br);
        }
        CVec2Temp<double> lt, br;
        Get_CoordsToBound(corners, lt, br);
        LocateBound(lt, br, 1);
    }
    update();
}

void CPDView::RemoveBoundaryPolygon(CDIPolygon* polygon)
{
    if (!IsKeptPolygon(polygon))
        return;
    // Erasing moves every later polygon down by one place: after removing index 1 of three, the
    // old index 2 lies at the address of index 1. A pointer held to any of them could then name
    // the wrong polygon, so all are forgotten, not just the one that goes.
    for (CDIPolygon& kept : m_vecBoundaries)
        ForgetItem(&kept);
    m_vecBoundaries.erase(m_vecBoundaries.begin() + (polygon - m_vecBoundaries.data()));
    NotifyBoundaryPage();
    update();
}

void CPDView::ConvertBoundaryToItem(CDIPolygon* polygon)
{
    if (!IsKeptPolygon(polygon))
        return;
    // Copied before RemoveBoundaryPolygon runs, because after that the address in polygon is
    // either past the end or belongs to the next polygon.
    auto* item = new CDIPolygon(*polygon);
    item->m_bVisible = 1;
    // The copy is a new item of the map: with id 0 and the modified mark, the store worker takes
    // it for one that has no row yet.
    item->m_nID = 0;
    item->m_bModified = 1;
    const Gdiplus::PointF range = GetZoomRange();
    item->zmin = range.X;
    item->zmax = range.Y;
    item->ShowAtAllLevels();
    AppendItem(item);
    RemoveBoundaryPolygon(polygon);
    m_pSelected = item;
    update();
    TellItemPanel();
}

void CPDView::RemoveItemsByTag(int id)
{
    std::vector<CDI_Base*> gone;
    {
        CSingleLock lock(&m_lockItems, TRUE);
        // A partition keeps both groups intact, the remaining items in their order and the
        // matching ones for the delete below. The type has to be tested before the cast, since
        // only lines and polygons have m_nOwner. Neither the undo nor m_vecGoneIds is told of this
        // removal.
        auto keep = std::stable_partition(m_items.begin(), m_items.end(), [id](CDI_Base* item) {
            const int type = item->Type();
            return !((type == DI_LINES || type == DI_POLYGON) && static_cast<CDILines*>(item)->m_nOwner == id);
        });
        gone.assign(keep, m_items.end());
        m_items.erase(keep, m_items.end());
    }
    for (CDI_Base* item : gone) {
        ForgetItem(item);
        delete item;
    }
    update();
}

void CPDView::LoadOrbits()
{
    auto* page = theLeftBar ? dynamic_cast<CTCOrbit*>(theLeftBar->GetView(CTCOrbit::CAPTION)) : nullptr;
    if (!page)
        return;
    std::vector<CTLE*> chosen;
    page->GetSelectedOrbit(chosen);
    std::vector<std::unique_ptr<CDIOrbit>> gone;
    {
        CSingleLock lock(&m_lockOrbits, TRUE);
        std::vector<std::unique_ptr<CDIOrbit>> kept;
        // Orbits are matched by catalogue number. A match keeps its object, so a tip or selection
        // on it stays valid, and takes the new elements; its entry leaves chosen, so what remains
        // there are the orbits still to be made.
        for (auto& orbit : m_vecOrbits) {
            auto it = std::find_if(chosen.begin(), chosen.end(),
                                   [&](CTLE* tle) { return tle && tle->m_nCatalog == orbit->m_tle.m_nCatalog; });
            if (it != chosen.end()) {
                orbit->m_tle.CloneTLE(*it);
                chosen.erase(it);
                kept.push_back(std::move(orbit));
            } else {
                gone.push_back(std::move(orbit));
            }
        }
        for (CTLE* tle : chosen) {
            if (!tle)
                continue;
            auto orbit = std::make_unique<CDIOrbit>();
            orbit->m_tle.CloneTLE(tle);
            kept.push_back(std::move(orbit));
        }
        m_vecOrbits = std::move(kept);
        // Kept orbits are computed anew as well, since their elements may have just changed.
        for (auto& orbit : m_vecOrbits) {
            orbit->LoadLines();
            orbit->m_nFlags |= 1;
            ProjectItem(orbit.get());
        }
    }
    // The dropped orbits are out of the list but still alive in gone, so they can be forgotten
    // after the lock is free; they are destroyed when the method returns.
    for (auto& orbit : gone)
        ForgetItem(orbit.get());
    update();
}

void CPDView::AddOrbit(CTLE* tle, int add)
{
    if (!tle)
        return;
    // Holds a removed orbit until it has been forgotten outside the lock. With add set, an orbit
    // of the same catalogue number is renewed in place instead of listed twice.
    std::unique_ptr<CDIOrbit> gone;
    {
        CSingleLock lock(&m_lockOrbits, TRUE);
        auto it = std::find_if(m_vecOrbits.begin(), m_vecOrbits.end(),
                               [&](const std::unique_ptr<CDIOrbit>& o) { return o->m_tle.m_nCatalog == tle->m_nCatalog; });
        if (!add) {
            if (it != m_vecOrbits.end()) {
                gone = std::move(*it);
                m_vecOrbits.erase(it);
            }
        } else {
            CDIOrbit* orbit = it != m_vecOrbits.end() ? it->get() : nullptr;
            if (!orbit) {
                m_vecOrbits.push_back(std::make_unique<CDIOrbit>());
                orbit = m_vecOrbits.back().get();
            }
            orbit->m_tle.CloneTLE(tle);
            orbit->LoadLines();
            orbit->m_nFlags |= 1;
            ProjectItem(orbit);
        }
    }
    if (gone)
        ForgetItem(gone.get());
    update();
}

// ------------------------------------------------------------ the workers

void CPDView::StartItemWorkers()
{
    // This worker runs whatever the option says: it opens the database and sets m_evItemsOpened,
    // for which LoadDrawItem waits.
    m_thrStoreDrawItem.StartThread("StoreDrawItem", [this] { return StoreDrawItemProc(); }, THREAD_PRIORITY_NORMAL);
    // Read once at the start; a later change of the option neither starts nor ends these two
    // workers here.
    const bool items = theOption && theOption->m_DrawItem.m_bEnabled;
    if (items) {
        m_thrLoadDrawItem.StartThread("LoadDrawItem", [this] { return LoadDrawItemProc(); }, THREAD_PRIORITY_NORMAL);
        AfxTraceTime("the2DView's LoadDrawItem start");
        m_thrDrawItemRun.StartThread("ThreadDrawItemRun", [this] { return DrawItemRunProc(); }, THREAD_PRIORITY_NORMAL);
        AfxTraceTime("the2DView's DrawItemRun start");
    }
    m_thrUpdatePoints.StartThread("DrawItemUpdatePoints", [this] { return UpdatePointsProc(); }, THREAD_PRIORITY_NORMAL);
    AfxTraceTime("the2DView's DrawItemUpdatePoints start");
}

void CPDView::GetQueryArea(CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    CVec3Temp<double> centre;
    CSize size;
    GetViewPlace(centre, size);
    const int level = int(centre.z);
    // The left side is the width of the whole world in pixels, growing evenly between two levels.
    // At zoom 2.5 it is 1.5 * 256 * 4 = 1536, less than a 1920 pixel window, so the whole world is
    // asked for; at zoom 3 it is 2048 and the window's corners are used.
    if ((centre.z - level + 1) * 256.0 * std::ldexp(1.0, level) >= size.cx) {
        CPoint a(0, 0), b(size.cx, size.cy);
        GetCroodByPos(lt, a);
        GetCroodByPos(br, b);
    } else {
        lt = CVec2Temp<double>(-180, 90);
        br = CVec2Temp<double>(180, -90);
    }
}

void CPDView::LoadDrawItemQuery()
{
    if (!theDrawItemsDB)
        return;
    CVec2Temp<double> lt, br;
    GetQueryArea(lt, br);
    const bool whole = lt.x == -180 && br.x == 180 && lt.y == 90 && br.y == -90;
    CVec3Temp<double> centre;
    CSize size;
    GetViewPlace(centre, size);
    // Only what is shown at the present zoom is read. An item with the range 10 to 14 is not
    // fetched at zoom 8, but if it is already listed, the wider query below lets it stay.
    const std::vector<unsigned> ids = StoredIds(lt, br, float(centre.z));
    // What the list holds of this place stays also when the zoom hides it:
    // the item list shows it greyed, with its range.
    const std::vector<unsigned> kept = StoredIds(lt, br, CPoint(-1000000, 1000000));
    FetchStored(ids, kept, whole, m_thrLoadDrawItem);
}

void CPDView::LoadAllStored()
{
    if (!theDrawItemsDB || !theDrawItemsDB->IsOpen())
        return;
    // Wider than the world: what lies on its edge is found too.
    CVec2Temp<double> lt(-1000, 1000), br(1000, -1000);
    const std::vector<unsigned> ids = StoredIds(lt, br, CPoint(-1000000, 1000000));
    // The same ids are fetched and kept, so no stored item leaves the list. The worker passed is
    // the one that runs this, so its own quit request ends the reading.
    FetchStored(ids, ids, true, m_thrStoreDrawItem);
}

void CPDView::FetchStored(const std::vector<unsigned>& ids, const std::vector<unsigned>& kept, bool whole,
                          CThreadEx& worker)
{
    // What the list already holds is not read again.
    std::set<unsigned> listed;
    {
        // Held only while the ids are collected; the reading from the database below runs without
        // it, so the window is not kept waiting.
        CSingleLock lock(&m_lockItems, TRUE);
        for (CDI_Base* item : m_items)
            if (item->m_nID != 0)
                listed.insert(unsigned(item->m_nID));
    }
    auto fetched = std::make_shared<std::vector<CDI_Base*>>();
    for (unsigned id : ids) {
        // The argument 0 asks without waiting, so a quit request ends the reading after the
        // current item, and what was fetched so far is still handed over.
        if (listed.count(id) || worker.IsRequestQuited(0))
            continue;
        if (CDI_Base* item = theDrawItemsDB->GetItem(long(id))) {
            ProjectItem(item);
            fetched->push_back(item);
        }
    }
    // The merge runs where the user's selection and tip live; should the
    // window go first, the answer is deleted with the call.
    struct Answer {
        std::shared_ptr<std::vector<CDI_Base*>> items;
        ~Answer()
        {
            if (items)
                for (CDI_Base* item : *items)
                    delete item;
        }
    };
    // Shared between this call and the queued one. Whichever lets go last runs the destructor,
    // which deletes the items that MergeQuery has not taken over.
    auto answer = std::make_shared<Answer>();
    answer->items = fetched;
    QMetaObject::invokeMethod(
        this,
        [this, answer, kept, whole] {
            MergeQuery(*answer->items, kept, whole);
            answer->items->clear();
        },
        Qt::QueuedConnection);
}

void CPDView::MergeQuery(std::vector<CDI_Base*>& fetched, const std::vector<unsigned>& ids, bool)
{
    // These are the rows that may stay, at whatever zoom, and not just the ones that were fetched.
    // The fetched items are taken over: each ends up in the list or is deleted, and the vector
    // comes back empty.
    const std::set<unsigned> answer(ids.begin(), ids.end());
    std::vector<CDI_Base*> gone;
    {
        CSingleLock lock(&m_lockItems, TRUE);
        std::set<unsigned> listed;
        std::vector<CDI_Base*> kept;
        std::set<const CDI_Base*> stillFromDatabase;
        for (CDI_Base* item : m_items) {
            // Only what the database gives back may go, and nothing the user
            // holds: the selection, the tip's item, an item being tracked.
            const bool held = item == m_pSelected || item == m_pTipItem || item == m_pTrackItem;
            const bool fromDatabase = m_setFromDatabase.count(item) != 0;
            // All four conditions have to hold. An item of row 7 goes when it came from the
            // database, is unchanged, is missing from the answer and is not held; with an unsaved
            // change it stays, whatever the view shows.
            if (fromDatabase && IsStoredCopy(item) && !answer.count(unsigned(item->m_nID)) && !held) {
                gone.push_back(item);
                continue;
            }
            if (fromDatabase)
                stillFromDatabase.insert(item);
            if (item->m_nID != 0)
                listed.insert(unsigned(item->m_nID));
            kept.push_back(item);
        }
        std::set<long> removed;
        {
            // Taken inside m_lockItems. Code that needs both has to keep this order, as two
            // threads taking them in opposite orders could block each other for good.
            CSingleLock goneLock(&m_lockGoneIds, TRUE);
            removed = m_setGoneIds;
        }
        for (CDI_Base* item : fetched) {
            // The user's copy or an earlier answer is there, or the user
            // removed it since the answer was read.
            if (listed.count(unsigned(item->m_nID)) || removed.count(long(item->m_nID))) {
                delete item;
                continue;
            }
            // Entered at once, so a row that appears twice in the answer is listed only once.
            listed.insert(unsigned(item->m_nID));
            // The worker projected the item when it read it, and the view may have moved since
            // then.
            ProjectItem(item);
            kept.push_back(item);
            stillFromDatabase.insert(item);
        }
        fetched.clear();
        m_items = std::move(kept);
        // Built anew from the items of the new list, so the addresses of items deleted since the
        // last query drop out.
        m_setFromDatabase = std::move(stillFromDatabase);
    }
    // One call without an item covers the whole lot, and it comes before the first delete.
    if (!gone.empty())
        ItemsGoing();
    for (CDI_Base* item : gone) {
        // The selection, the tip and a drag need no clearing as in ForgetItem, because items held
        // by them were kept out of gone above.
        if (m_pItemUndo)
            m_pItemUndo->Forget(item); // read again by its row when an undo needs it
        delete item;
    }
    m_evUpdatePoints.SetEvent();
    TellItemPanel();
    update();
    ++m_nItemQueries;
}

void CPDView::DeleteGoneRows()
{
    std::vector<long> gone;
    {
        CSingleLock lock(&m_lockGoneIds, TRUE);
        // The ids are taken over in one swap and the rows deleted without the lock, so
        // RemoveDrawItem does not have to wait for the database. m_setGoneIds is left as it is,
        // for MergeQuery.
        gone.swap(m_vecGoneIds);
    }
    if (theDrawItemsDB)
        for (long id : gone)
            theDrawItemsDB->DeleteItem(id);
}

bool CPDView::AnyItemModified()
{
    CSingleLock lock(&m_lockItems, TRUE);
    return std::any_of(m_items.begin(), m_items.end(), [](const CDI_Base* item) { return item->m_bModified != 0; });
}

void CPDView::SaveAllItems(bool tell)
{
    if (!theDrawItemsDB)
        return;
    CString why;
    bool saved = false;
    {
        // Held during the whole save, so no item can be removed and deleted while SaveItems reads
        // the list. When nothing is modified, the method ends here and the panel is not told
        // either.
        CSingleLock lock(&m_lockItems, TRUE);
        if (std::none_of(m_items.begin(), m_items.end(), [](const CDI_Base* item) { return item->m_bModified != 0; }))
            return;
        saved = theDrawItemsDB->SaveItems(m_items, &why);
    }
    if (!saved)
        TellUserOnce(SAVE_FAILED_MESSAGE, why);
    if (tell && m_pItemPanel)
        PostMessage(m_pItemPanel, WM_USER + 4, 0, 0);
}

// Shown by the window's thread, each reason once a session: the items stay
// modified and every later save that fails for the same reason says nothing
// new.
void CPDView::TellUserOnce(const char* format, const CString& reason)
{
    // The format has to take exactly one string. The finished text is also the key for telling
    // once, so the same reason under another format is shown again.
    CString text;
    text.Format(format, reason.GetString());
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // The second member is true only when the text was not in the set before. The set is
            // used in the window's thread alone, so it needs no lock.
            if (m_toldUser.insert(text.str()).second)
                AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        },
        Qt::QueuedConnection);
}

UINT CPDView::LoadDrawItemProc()
{
    m_thrLoadDrawItem.ReportReady();
    // Quit stands first in each wait list of this worker, so WAIT_OBJECT_0 means the end
    // everywhere. An end requested before the database is open is noticed as well.
    CEvent* quit = m_thrLoadDrawItem.GetQuitEvent();
    // "StoreDrawItem" opens the database.
    if (WaitForMultipleObjects({quit, &m_evItemsOpened}, INFINITE) == WAIT_OBJECT_0) {
        m_thrLoadDrawItem.OnThreadExit();
        return 0;
    }
    CEvent* query = theDrawItemsDB ? theDrawItemsDB->GetQueryEvent() : nullptr;
    DWORD wait = INFINITE;
    for (;;) {
        const DWORD woken = query ? WaitForMultipleObjects({quit, query}, wait) : WaitForMultipleObjects({quit}, INFINITE);
        if (woken == WAIT_OBJECT_0)
            break;
        if (woken == WAIT_OBJECT_0 + 1) {
            // Each request starts the second anew: requests at 0, 0.4 and 0.9 seconds lead to a
            // single query at 1.9. A view that keeps moving is therefore not queried until it
            // rests.
            wait = 1000; // one second after the last request
        } else if (woken == WAIT_TIMEOUT) {
            // The wait stays at one second here, so the query is only put off and runs soon after
            // the mode has changed.
            if (m_nCoordMap == COORD_MAP_CITY3D)
                continue;
            wait = INFINITE;
            LoadDrawItemQuery();
        }
    }
    m_thrLoadDrawItem.OnThreadExit();
    return 0;
}

UINT CPDView::StoreDrawItemProc()
{
    m_thrStoreDrawItem.ReportReady();
    CEvent* quit = m_thrStoreDrawItem.GetQuitEvent();
    // A failed opening does not end the worker: the user is told, and the loop below goes on.
    if (theDrawItemsDB) {
        if (!theDrawItemsDB->Open())
            TellUserOnce(OPEN_FAILED_MESSAGE, theDrawItemsDB->GetOpenError());
        const CString recovered = theDrawItemsDB->TakeRecoveryMessage();
        if (!recovered.IsEmpty())
            TellUserOnce("%s", recovered);
    }
    bool following = false;
    if (theOption) {
        CSingleLock options(&theOption->m_lock, TRUE);
        following = theOption->m_DrawItem.m_bEnabled != 0;
    }
    if (!following)
        LoadAllStored();
    // Set even when there is no database or it did not open; otherwise LoadDrawItem would wait
    // until the program ends it.
    m_evItemsOpened.SetEvent();
    CEvent* save = theDrawItemsDB ? theDrawItemsDB->GetSaveEvent() : nullptr;
    for (;;) {
        const DWORD woken = save ? WaitForMultipleObjects({quit, save}, STORE_CHECK_MS)
                                 : WaitForMultipleObjects({quit}, INFINITE);
        if (woken == WAIT_OBJECT_0)
            break;
        // Not every change of an item reaches the window at once (a dialog's
        // field, a check box): the worker also looks now and then.
        DeleteGoneRows();
        // The rows of the item panel stay as they are: a refill would take
        // the user's selection there after every change.
        if (woken == WAIT_OBJECT_0 + 1 || AnyItemModified())
            SaveAllItems(false);
    }
    // The last changes, before the window and its item panel go.
    DeleteGoneRows();
    // Reads the list one last time, so the items have to stay alive until this thread has ended.
    // The database is closed only after that.
    SaveAllItems(false);
    if (theDrawItemsDB)
        theDrawItemsDB->CloseAdo();
    m_thrStoreDrawItem.OnThreadExit();
    return 0;
}

BOOL CPDView::UpdatePointsPass()
{
    bool work = false;
    int limit = 100;
    if (theOption) {
        CSingleLock options(&theOption->m_lock, TRUE);
        limit = theOption->m_DrawItem.m_nUpdateLimit;
    }
    {
        CSingleLock lock(&m_lockItems, TRUE);
        int done = 0;
        for (CDI_Base* item : m_items) {
            if (!item->IsDrawInvalidate())
                continue;
            // Limits how long m_lockItems is held in one go. The pass has then done some work and
            // returns true, which makes UpdatePointsProc come back for the rest.
            if (done > limit)
                break;
            ProjectItem(item);
            ++done;
            work = true;
        }
    }
    // Guards theFlight itself, so it has to be held before the pointer is read and for as long as
    // it is used.
    CSingleLock listLock(&FlightListLock(), TRUE);
    if (CLCFlight* flights = theFlight) {
        CVec3Temp<double> centre;
        CSize size;
        GetViewPlace(centre, size);
        // The flights are collected again when new data is ready or the view has moved, since
        // GetFlights is asked for the area in view.
        const bool moved = centre.x != m_vFlightCentre.x || centre.y != m_vFlightCentre.y || centre.z != m_vFlightCentre.z;
        if (flights->m_bReady || moved) {
            m_vFlightCentre = centre;
            flights->m_bReady = 0;
            CVec2Temp<double> lt, br;
            GetViewBound(lt, br);
            std::vector<CVec3Temp<double>> positions;
            flights->GetFlights(positions, lt, br);
            // Released before m_lockFlights is taken, so this worker does not hold both; positions
            // is a local copy and needs no lock.
            listLock.Unlock();
            work = true;
            CSingleLock lock(&m_lockFlights, TRUE);
            // Objects are reused from one pass to the next; going from 5 flights to 3 refills the
            // first three and destroys the last two.
            m_vecFlights.resize(positions.size());
            for (size_t i = 0; i < positions.size(); ++i) {
                m_vecFlights[i].SetFlightData(positions[i]);
                ProjectItem(&m_vecFlights[i]);
            }
        }
    }
    return work;
}

UINT CPDView::UpdatePointsProc()
{
    m_thrUpdatePoints.ReportReady();
    CEvent* quit = m_thrUpdatePoints.GetQuitEvent();
    DWORD wait = INFINITE;
    for (;;) {
        const DWORD woken = WaitForMultipleObjects({quit, &m_evUpdatePoints}, wait);
        if (woken == WAIT_OBJECT_0)
            break;
        // A signal starts with no pause; every further pass that finds work waits one millisecond
        // longer: 0, 1, 2 and so on. A long backlog is thus spread out and leaves the lock to
        // others. The first pass without work goes back to waiting for a signal.
        if (woken == WAIT_OBJECT_0 + 1)
            wait = 0;
        else if (wait != INFINITE)
            wait += 1;
        if (!UpdatePointsPass()) {
            wait = INFINITE;
            continue;
        }
        Repaint();
    }
    m_thrUpdatePoints.OnThreadExit();
    return 0;
}

BOOL CPDView::DrawItemRunPass()
{
    if (!theTimer || !theTimer->m_drawItemRun.Go())
        return FALSE;
    bool moved = false;
    CSingleLock lock(&m_lockItems, TRUE);
    // The result is gathered with |= and not with ||, so Run is called for every item even after
    // one has already moved.
    for (CDI_Base* item : m_items)
        moved |= item->Run() != 0;
    return moved;
}

UINT CPDView::DrawItemRunProc()
{
    m_thrDrawItemRun.ReportReady();
    for (;;) {
        // Read anew each round, so a change of the option acts from the next step on; 100 holds
        // when there are no options.
        int interval = 100;
        if (theOption) {
            CSingleLock options(&theOption->m_lock, TRUE);
            interval = theOption->m_DrawItem.m_nRunInterval;
        }
        // Serves as the pause between two steps and as the check for the end. The lower limit of 1
        // keeps an interval of 0 from turning the loop into one without any pause.
        if (m_thrDrawItemRun.IsRequestQuited(DWORD(std::max(1, interval))))
            break;
        // Not while the user drags with the left button.
        if (DrawItemRunPass() && !m_bLeftDown)
            Repaint();
    }
    m_thrDrawItemRun.OnThreadExit();
    return 0;
}

void CPDView::OrbitCalcPass(std::time_t utc)
{
    std::tm t{};
    gmtime_r(&utc, &t);
    // The tm structure counts years from 1900 and months from 0: March 2024 arrives as 124 and 2
    // and is passed on as 2024 and 3.
    const double epoch =
        CSGP_Time::TimeNORAD(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    const double jd = CSGP_Time::Julian_Date_of_Epoch(epoch);
    bool any = false;
    {
        CSGP sgp;
        CSingleLock lock(&m_lockOrbits, TRUE);
        for (auto& orbit : m_vecOrbits) {
            sgp.CloneTLE(&orbit->m_tle);
            // An orbit whose position cannot be computed keeps its last place and time, and the
            // others go on.
            if (!sgp.Calculate_Pos(jd))
                continue;
            orbit->m_vPos = CVec2Temp<double>(sgp.m_dSubLongitude, sgp.m_dSubLatitude);
            orbit->m_fAltitude = float(sgp.m_dSubAltitude);
            // Seconds since midnight UTC: 01:02:03 gives 3600 + 120 + 3 = 3723.
            orbit->m_nTimeOfDay = uint32_t(t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
            ProjectItem(orbit.get());
        }
        any = !m_vecOrbits.empty();
    }
    // Without orbits nothing is repainted, so an idle worker does not redraw the map every second.
    if (!any)
        return;
    Repaint();
    // The tip belongs to the window's thread.
    QMetaObject::invokeMethod(this, [this] { RenewOrbitTip(); }, Qt::QueuedConnection);
}

void CPDView::RenewOrbitTip()
{
    // This runs some time after the worker queued it. By then the tip may be gone or belong to
    // another item, so everything is tested again.
    if (!m_pTipItem || m_pTipItem->Type() != DI_ORBIT || !m_tip)
        return;
    CString text;
    {
        // The worker writes position, height and time under this lock, so the text shows values of
        // one pass. The label is changed after the lock is free.
        CSingleLock lock(&m_lockOrbits, TRUE);
        text = m_pTipItem->GetTipText();
    }
    m_tip->setText(QString::fromUtf8(text.GetString()));
    m_tip->adjustSize();
}

UINT CPDView::OrbitCalcProc()
{
    m_thrOrbitCalc.ReportReady();
    // The wait sets the pace of one pass a second and ends early on a quit request. When
    // m_fnUtcClock is set, it supplies the time instead of the system clock.
    while (!m_thrOrbitCalc.IsRequestQuited(1000))
        OrbitCalcPass(m_fnUtcClock ? m_fnUtcClock() : std::time(nullptr));
    m_thrOrbitCalc.OnThreadExit();
    return 0;
}

/*
 * Lets the user move or resize a rectangle, or drag out a new one, and draws it with its border
 * and handles. BeginTrack stores the start point, the start rectangle and the grabbed part;
 * TrackTo works out the rectangle from them for each mouse position; EndTrack keeps the result or
 * restores the start. Track and TrackRubberBand drive these three through a nested event loop that
 * returns on a button release or Esc. The handle numbers 0 to 7 serve as hit codes, mask bits and
 * cursor indexes alike.
 */
#include "basekit/Tracker.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace {

QRect ToQRect(const CRect& r)
{
    // A CRect's right and bottom lie just outside it, while these QRect corners lie inside: left
    // 10 and right 20 become 10 to 19, still 10 wide.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// Runs the mouse until the left button is released; Esc cancels.
class TrackLoop : public QObject {
public:
    TrackLoop(QWidget* wnd, CTracker& tracker) : m_wnd(wnd), m_tracker(tracker) {}

    bool Run()
    {
        m_wnd->installEventFilter(this);
        // The grabs keep the moves, the release and Esc coming here when the pointer leaves the
        // widget or another one has the focus. They must be given back after the loop, or the
        // program's other widgets would get no input.
        m_wnd->grabMouse();
        m_wnd->grabKeyboard();
        // Blocks the caller while the program's other events go on being handled, so the widget
        // and the tracker have to live until it returns.
        m_loop.exec();
        m_wnd->releaseKeyboard();
        m_wnd->releaseMouse();
        m_wnd->removeEventFilter(this);
        return !m_cancelled;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            m_tracker.TrackTo(CPoint(p.x(), p.y()));
            m_wnd->update();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            // The release point is tracked too, as the last move may have been reported elsewhere.
            m_tracker.TrackTo(CPoint(p.x(), p.y()));
            m_loop.quit();
            return true;
        }
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                m_cancelled = true;
                m_loop.quit();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    QWidget* m_wnd;
    CTracker& m_tracker;
    QEventLoop m_loop;
    bool m_cancelled = false;
};

} // namespace

CTracker::CTracker(const CRect& rect, UINT style) : m_rect(rect), m_nStyle(style) {}

int CTracker::HandleMask() const
{
    if (m_nHandleSize <= 0 || !(m_nStyle & (resizeInside | resizeOutside)))
        return 0;
    // Side handles only when the rectangle has room for them.
    CRect r = m_rect;
    r.NormalizeRect();
    // 0x0F stands for the four corners, 0x50 for the top and bottom handles, which need width, and
    // 0xA0 for the left and right ones, which need height. With handle size 6, a rectangle 13 wide
    // and 12 high gets 0x5F.
    int mask = 0x0F;
    if (r.Width() > 2 * m_nHandleSize)
        mask |= 0x50;
    if (r.Height() > 2 * m_nHandleSize)
        mask |= 0xA0;
    return mask;
}

CRect CTracker::HandleRect(int handle) const
{
    CRect r = m_rect;
    r.NormalizeRect();
    const int s = m_nHandleSize;
    const bool outside = (m_nStyle & resizeOutside) != 0;
    // Outside handles touch the edge from without: with left 100 and size 6 they span 94 to 100,
    // inside ones 100 to 106.
    const int lx = outside ? r.left - s : r.left;
    const int rx = outside ? r.right : r.right - s;
    const int ty = outside ? r.top - s : r.top;
    const int by = outside ? r.bottom : r.bottom - s;
    const int mx = (r.left + r.right - s) / 2;
    const int my = (r.top + r.bottom - s) / 2;
    int x = 0, y = 0;
    switch (handle) {
    case hitTopLeft: x = lx, y = ty; break;
    case hitTopRight: x = rx, y = ty; break;
    case hitBottomRight: x = rx, y = by; break;
    case hitBottomLeft: x = lx, y = by; break;
    case hitTop: x = mx, y = ty; break;
    case hitRight: x = rx, y = my; break;
    case hitBottom: x = mx, y = by; break;
    case hitLeft: x = lx, y = my; break;
    default: return {};
    }
    return CRect(x, y, x + s, y + s);
}

void CTracker::GetTrueRect(CRect* rect) const
{
    if (!rect)
        return;
    CRect r = m_rect;
    r.NormalizeRect();
    // The margins of outside handles and of a hatched border overlap, so the larger one counts,
    // not their sum.
    int grow = (m_nStyle & resizeOutside) && HandleMask() ? m_nHandleSize : 0;
    if ((m_nStyle & hatchedBorder) && !(m_nStyle & resizeInside))
        grow = std::max(grow, m_nHandleSize > 0 ? m_nHandleSize : 4);
    *rect = CRect(r.left - grow, r.top - grow, r.right + grow, r.bottom + grow);
}

int CTracker::HitTest(CPoint point) const
{
    // Only a rectangle with neither width nor height counts as absent; one collapsed in a single
    // direction can still be caught by its handles.
    if (m_rect.IsRectEmpty() && m_rect.left == m_rect.right && m_rect.top == m_rect.bottom)
        return hitNothing;
    const int mask = HandleMask();
    // Handles are tried before the middle because inside handles lie within the rectangle too.
    // Where handles overlap the lowest number wins, so corners come before sides.
    for (int h = 0; h < 8; ++h)
        if ((mask & (1 << h)) && HandleRect(h).PtInRect(point))
            return h;
    CRect r = m_rect;
    r.NormalizeRect();
    if (r.PtInRect(point))
        return hitMiddle;
    return hitNothing;
}

BOOL CTracker::GetCursor(CPoint point, QCursor* cursor) const
{
    // Indexed by the hit code: corners, sides, then the middle.
    static const Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
                                             Qt::SizeBDiagCursor, Qt::SizeVerCursor,   Qt::SizeHorCursor,
                                             Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeAllCursor};
    const int hit = HitTest(point);
    if (hit == hitNothing)
        return FALSE;
    if (cursor)
        *cursor = QCursor(shapes[hit]);
    return TRUE;
}

BOOL CTracker::SetCursor(QWidget* wnd, CPoint point) const
{
    QCursor cursor;
    if (!wnd || !GetCursor(point, &cursor))
        return FALSE;
    wnd->setCursor(cursor);
    return TRUE;
}

void CTracker::Draw(QPainter* dc) const
{
    if (!dc)
        return;
    CRect r = m_rect;
    r.NormalizeRect();
    dc->save();
    if (m_nStyle & (solidLine | dottedLine)) {
        QPen pen(Qt::black, 1, (m_nStyle & dottedLine) ? Qt::DotLine : Qt::SolidLine);
        dc->setPen(pen);
        dc->setBrush(Qt::NoBrush);
        dc->drawRect(ToQRect(r));
    }
    if (m_nStyle & hatchedBorder) {
        const int w = m_nHandleSize > 0 ? m_nHandleSize : 4;
        const QBrush hatch(Qt::black, Qt::BDiagPattern);
        const QRect outer = ToQRect(CRect(r.left - w, r.top - w, r.right + w, r.bottom + w));
        QRegion border = QRegion(outer).subtracted(QRegion(ToQRect(r)));
        // The clip keeps the hatching off the rectangle itself and has to be lifted before the
        // inner hatching and the handles are drawn.
        dc->setClipRegion(border);
        dc->fillRect(outer, hatch);
        dc->setClipping(false);
    }
    if (m_nStyle & hatchInside)
        dc->fillRect(ToQRect(r), QBrush(Qt::black, Qt::BDiagPattern));
    const int mask = HandleMask();
    for (int h = 0; h < 8; ++h)
        if (mask & (1 << h))
            dc->fillRect(ToQRect(HandleRect(h)), Qt::black);
    dc->restore();
}

void CTracker::BeginTrack(CPoint point, int hit, BOOL allowInvert)
{
    m_tracking = true;
    m_allowInvert = allowInvert;
    m_start = point;
    if (hit == hitNothing) {
        // A rubber band starts as an empty rectangle at the point and is then resized by its
        // bottom right corner, so TrackTo needs no case of its own for it.
        m_rect = CRect(point.x, point.y, point.x, point.y);
        m_hit = hitBottomRight;
    } else {
        // Puts the edges in order, so that the handle's name fits the edge TrackTo will move.
        m_rect.NormalizeRect();
        m_hit = hit;
    }
    m_startRect = m_rect;
}

void CTracker::TrackTo(CPoint point)
{
    if (!m_tracking)
        return;
    const int dx = point.x - m_start.x, dy = point.y - m_start.y;
    // Always counted from the start rectangle, so moves do not add up: from x 10, points at 15 and
    // then 12 give dx 5 and then 2, not 7.
    CRect r = m_startRect;
    switch (m_hit) {
    case hitMiddle: r = CRect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy); break;
    case hitTopLeft: r.left += dx, r.top += dy; break;
    case hitTopRight: r.right += dx, r.top += dy; break;
    case hitBottomRight: r.right += dx, r.bottom += dy; break;
    case hitBottomLeft: r.left += dx, r.bottom += dy; break;
    case hitTop: r.top += dy; break;
    case hitRight: r.right += dx; break;
    case hitBottom: r.bottom += dy; break;
    case hitLeft: r.left += dx; break;
    default: break;
    }
    // The dragged edge gives way and the fixed one stays: with left 0 and right 50, a right handle
    // moved by -80 gives right -30, which is set back to 0.
    if (!m_allowInvert) {
        // An edge dragged past its opposite stops there.
        if (r.right < r.left)
            (m_hit == hitTopLeft || m_hit == hitBottomLeft || m_hit == hitLeft) ? r.left = r.right : r.right = r.left;
        if (r.bottom < r.top)
            (m_hit == hitTopLeft || m_hit == hitTopRight || m_hit == hitTop) ? r.top = r.bottom : r.bottom = r.top;
    }
    // With inverting allowed the edges may be stored in reverse order, which is why drawing and
    // hit testing normalize a copy first.
    m_rect = r;
}

BOOL CTracker::EndTrack(BOOL cancel)
{
    if (!m_tracking)
        return FALSE;
    m_tracking = false;
    if (cancel) {
        m_rect = m_startRect;
        return FALSE;
    }
    const CRect before = m_startRect;
    // Tells whether the rectangle really changed: a drag that comes back to its start gives FALSE,
    // just as a cancelled one does.
    return m_rect.left != before.left || m_rect.top != before.top || m_rect.right != before.right ||
           m_rect.bottom != before.bottom;
}

BOOL CTracker::Track(QWidget* wnd, CPoint point, BOOL allowInvert)
{
    const int hit = HitTest(point);
    if (!wnd || hit == hitNothing)
        return FALSE;
    BeginTrack(point, hit, allowInvert);
    TrackLoop loop(wnd, *this);
    const bool finished = loop.Run();
    return EndTrack(!finished);
}

BOOL CTracker::TrackRubberBand(QWidget* wnd, CPoint point, BOOL allowInvert)
{
    if (!wnd)
        return FALSE;
    BeginTrack(point, hitNothing, allowInvert);
    TrackLoop loop(wnd, *this);
    const bool finished = loop.Run();
    EndTrack(!finished);
    // On a cancel EndTrack has restored the empty rectangle at the start point, and this replaces
    // it.
    if (!finished)
        m_rect = CRect();
    CRect r = m_rect;
    r.NormalizeRect();
    // A band without width or height counts as none, so a plain click or a drag straight along one
    // axis gives FALSE. The normalized copy serves this test alone; m_rect keeps the edge order of
    // the drag.
    return finished && !r.IsRectEmpty();
}

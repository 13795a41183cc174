#pragma once
// CTracker: the rectangle tracker of the map windows: draws a rectangle with
// its eight resize handles, says which part a point hits, and tracks the
// mouse to move or resize it, or drags a rubber band.
//
// Track and TrackRubberBand run until the left button is released (or Esc),
// as the framework's tracker does; the step functions underneath (BeginTrack,
// TrackTo, EndTrack) can also be driven one mouse event at a time.

#include "win/Rect.h"
#include "win/Types.h"

#include <QCursor>

class QPainter;
class QWidget;

class CTracker {
public:
    enum StyleFlags : UINT {
        solidLine = 1,
        dottedLine = 2,
        hatchedBorder = 4,
        resizeInside = 8,
        resizeOutside = 16,
        hatchInside = 32,
    };
    enum TrackerHit {
        hitNothing = -1,
        hitTopLeft = 0,
        hitTopRight = 1,
        hitBottomRight = 2,
        hitBottomLeft = 3,
        hitTop = 4,
        hitRight = 5,
        hitBottom = 6,
        hitLeft = 7,
        hitMiddle = 8,
    };

    CTracker() = default;
    CTracker(const CRect& rect, UINT style);

    void Draw(QPainter* dc) const;
    // The rectangle with its handles and border when they lie outside.
    void GetTrueRect(CRect* rect) const;
    int HitTest(CPoint point) const;
    // The cursor for what the point hits; FALSE when it hits nothing.
    BOOL GetCursor(CPoint point, QCursor* cursor) const;
    // Sets the widget's cursor by what the point hits; FALSE when nothing.
    BOOL SetCursor(QWidget* wnd, CPoint point) const;

    // Moves or resizes from point until the button is released. Non-zero
    // when the rectangle changed (Esc restores it and gives 0).
    BOOL Track(QWidget* wnd, CPoint point, BOOL allowInvert = FALSE);
    // A new rectangle from point. Non-zero when it is not empty.
    BOOL TrackRubberBand(QWidget* wnd, CPoint point, BOOL allowInvert = TRUE);

    // One step at a time: BeginTrack with a hit code (hitNothing: rubber
    // band), TrackTo for every move, EndTrack at the release.
    void BeginTrack(CPoint point, int hit, BOOL allowInvert);
    void TrackTo(CPoint point);
    BOOL EndTrack(BOOL cancel = FALSE);
    BOOL IsTracking() const { return m_tracking; }

    CRect m_rect;
    UINT m_nStyle = solidLine;
    int m_nHandleSize = 8;

private:
    CRect HandleRect(int handle) const;
    int HandleMask() const;

    bool m_tracking = false;
    int m_hit = hitNothing;
    BOOL m_allowInvert = FALSE;
    CPoint m_start;
    CRect m_startRect;
};

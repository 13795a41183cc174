/*
 * Orders a rectangle's edges and computes the overlap or the bounding box of two rectangles.
 * IsRectEmpty decides whether a rectangle counts at all.
 */
#include "win/Rect.h"

#include <algorithm>
#include <utility>

void CRect::NormalizeRect()
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
}

BOOL CRect::IntersectRect(const RECT& a, const RECT& b)
{
    const CRect ra(a), rb(b);
    if (ra.IsRectEmpty() || rb.IsRectEmpty()) {
        SetRectEmpty();
        return FALSE;
    }
    SetRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom));
    // Rectangles that do not meet give crossed edges: (0,0,2,2) and (5,5,9,9) give (5,5,2,2),
    // width -3, which is reset to zeros.
    if (IsRectEmpty()) {
        SetRectEmpty();
        return FALSE;
    }
    return TRUE;
}

BOOL CRect::UnionRect(const RECT& a, const RECT& b)
{
    const CRect ra(a), rb(b);
    if (ra.IsRectEmpty() && rb.IsRectEmpty()) {
        SetRectEmpty();
        return FALSE;
    }
    // An empty rectangle adds nothing, so its coordinates must not stretch the result.
    if (ra.IsRectEmpty()) {
        *this = rb;
        return TRUE;
    }
    if (rb.IsRectEmpty()) {
        *this = ra;
        return TRUE;
    }
    SetRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom));
    return TRUE;
}

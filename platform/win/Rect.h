/*
 * Does the integer arithmetic of points, sizes and rectangles. The plain structs hold the
 * coordinates, starting at zero, and the classes derived from them add operators without adding
 * data; they convert from the structs, so either form can be passed. Most rectangle changes come
 * down to InflateRect or OffsetRect, and nothing here puts edges in order except NormalizeRect
 * when called.
 */
#pragma once
// CPoint, CSize and CRect with MFC's semantics: a rectangle holds its left and
// top edges and excludes its right and bottom edges.

#include "win/Types.h"

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int w, int h) { cx = w, cy = h; }
    CSize(const SIZE& s) : SIZE(s) {}
    bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
    CSize operator+(const CSize& o) const { return {cx + o.cx, cy + o.cy}; }
    CSize operator-(const CSize& o) const { return {cx - o.cx, cy - o.cy}; }
};

class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int px, int py) { x = px, y = py; }
    CPoint(const POINT& p) : POINT(p) {}
    void Offset(int dx, int dy) { x += dx, y += dy; }
    void Offset(const CSize& s) { Offset(s.cx, s.cy); }
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    CPoint operator+(const CSize& s) const { return {x + s.cx, y + s.cy}; }
    CPoint operator-(const CSize& s) const { return {x - s.cx, y - s.cy}; }
    // The distance between two points is a size; taking a size from a point gives a point again.
    CSize operator-(const CPoint& p) const { return {x - p.x, y - p.y}; }
    CPoint operator-() const { return {-x, -y}; }
    CPoint& operator+=(const CSize& s) { return Offset(s), *this; }
    CPoint& operator-=(const CSize& s) { return Offset(-s.cx, -s.cy), *this; }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}
    CRect(const CPoint& topLeft, const CSize& size)
        : CRect(topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy)
    {
    }
    CRect(const CPoint& topLeft, const CPoint& bottomRight)
        : CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y)
    {
    }

    // Negative when the edges are crossed; Height behaves the same way.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return {Width(), Height()}; }
    CPoint TopLeft() const { return {left, top}; }
    CPoint BottomRight() const { return {right, bottom}; }
    // Integer division rounds toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }

    // Crossed edges count as empty too, so a rectangle dragged from right to left needs
    // NormalizeRect before this test, or before it is intersected or united.
    bool IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    // Stricter than empty: (5,5,5,5) is empty but not null.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // The right and bottom edges are outside, as in Windows.
    bool PtInRect(const POINT& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void NormalizeRect();
    void InflateRect(int dx, int dy) { InflateRect(dx, dy, dx, dy); }
    void InflateRect(const SIZE& s) { InflateRect(s.cx, s.cy); }
    // Each amount moves its edge outward, and a negative one moves it inward. Nothing stops the
    // edges from crossing: (0,0,4,4) deflated by 3 becomes (3,3,1,1), which is empty with width
    // -2.
    void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void OffsetRect(const POINT& p) { OffsetRect(p.x, p.y); }
    // Both distances are worked out before any edge moves, and width and height stay as they were.
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }

    // Both return FALSE and leave the empty rectangle (0,0,0,0) when the result
    // is empty, as the Win32 calls do.
    BOOL IntersectRect(const RECT& a, const RECT& b);
    BOOL UnionRect(const RECT& a, const RECT& b);

    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    // Builds the result in a new rectangle, so neither operand changes; no overlap gives
    // (0,0,0,0).
    CRect operator&(const CRect& o) const
    {
        CRect r;
        r.IntersectRect(*this, o);
        return r;
    }
    // The smallest rectangle around both, not their exact area. An empty operand is ignored, so a
    // bounding box can be gathered from a default CRect.
    CRect operator|(const CRect& o) const
    {
        CRect r;
        r.UnionRect(*this, o);
        return r;
    }
};

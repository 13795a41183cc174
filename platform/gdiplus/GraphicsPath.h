/*
 * Keeps outlines and filled areas behind the GDI+ interface, with QPainterPath holding the
 * geometry. The inline overloads only convert their arguments and pass them on, to the form that
 * does the work or to Combine. A GraphicsPath collects figures and can be turned into a Region,
 * whose set operations wrap the other shape in a temporary Region. Errors come back as the Status
 * of the call itself; neither class remembers them.
 */
#pragma once
// GDI+ graphics path over QPainterPath. Lines, arcs, Béziers and curves
// continue the open figure (joined to its last point), as in GDI+;
// rectangles, ellipses, polygons and texts are closed figures of their own.

#include "gdiplus/Font.h"
#include "gdiplus/Matrix.h"

#include <QPainterPath>

namespace Gdiplus {

class Pen;

// Copying is memberwise: the outline, the fill mode and the open-figure flag travel together, so a
// copy goes on drawing where the source stood.
class GraphicsPath {
public:
    explicit GraphicsPath(FillMode fillMode = FillModeAlternate);
    // The caller owns the returned object and must delete it. QPainterPath shares its data until
    // one side changes, so cloning a long path is cheap and the two stay independent.
    GraphicsPath* Clone() const { return new GraphicsPath(*this); }

    Status Reset();
    Status StartFigure();
    Status CloseFigure();
    Status CloseAllFigures();
    Status SetFillMode(FillMode mode);
    FillMode GetFillMode() const { return m_fillMode; }

    Status AddLine(const PointF& a, const PointF& b);
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2) { return AddLine(PointF(x1, y1), PointF(x2, y2)); }
    Status AddLine(INT x1, INT y1, INT x2, INT y2) { return AddLine(REAL(x1), REAL(y1), REAL(x2), REAL(y2)); }
    // Point's integer members pick the INT overload, which converts to REAL, and the REAL overload
    // then builds the PointF pair.
    Status AddLine(const Point& a, const Point& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
    Status AddLines(const PointF* pts, INT count);
    Status AddLines(const Point* pts, INT count);
    Status AddArc(const RectF& rect, REAL startAngle, REAL sweepAngle);
    Status AddArc(REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle)
    {
        return AddArc(RectF(x, y, w, h), startAngle, sweepAngle);
    }
    Status AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
    Status AddBeziers(const PointF* pts, INT count);
    Status AddCurve(const PointF* pts, INT count, REAL tension = 0.5f);
    Status AddClosedCurve(const PointF* pts, INT count, REAL tension = 0.5f);
    Status AddRectangle(const RectF& rect);
    Status AddRectangle(const Rect& rect);
    Status AddRectangles(const RectF* rects, INT count);
    Status AddEllipse(const RectF& rect);
    Status AddEllipse(REAL x, REAL y, REAL w, REAL h) { return AddEllipse(RectF(x, y, w, h)); }
    Status AddEllipse(const Rect& r) { return AddEllipse(RectF(REAL(r.X), REAL(r.Y), REAL(r.Width), REAL(r.Height))); }
    // Goes through Rect and then RectF, so a change to the RectF form reaches all the AddEllipse
    // overloads.
    Status AddEllipse(INT x, INT y, INT w, INT h) { return AddEllipse(Rect(x, y, w, h)); }
    Status AddPie(const RectF& rect, REAL startAngle, REAL sweepAngle);
    Status AddPolygon(const PointF* pts, INT count);
    Status AddPolygon(const Point* pts, INT count);
    Status AddPath(const GraphicsPath* path, BOOL connect);
    // Text outlines: emSize in the path's units; the layout box's corner is
    // the text's top-left (as DrawString lays it out).
    Status AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const PointF& origin, const StringFormat* format);
    Status AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const RectF& layout, const StringFormat* format);

    Status Transform(const Matrix* matrix);
    Status Widen(const Pen* pen, const Matrix* matrix = nullptr, REAL flatness = 0.25f);
    Status Flatten(const Matrix* matrix = nullptr, REAL flatness = 0.25f);
    Status Reverse();

    Status GetBounds(RectF* bounds, const Matrix* matrix = nullptr, const Pen* pen = nullptr) const;
    Status GetBounds(Rect* bounds, const Matrix* matrix = nullptr, const Pen* pen = nullptr) const;
    // Counts QPainterPath elements, where a Bézier adds three (two controls and the end): a start
    // point plus one Bézier gives 4. isEmpty() is also true for a path holding just a start point,
    // so that path counts as 0 although it has an element.
    INT GetPointCount() const { return m_path.isEmpty() ? 0 : INT(m_path.elementCount()); }
    Status GetPathPoints(PointF* points, INT count) const;
    Status GetLastPoint(PointF* point) const;
    BOOL IsVisible(REAL x, REAL y, const void* graphics = nullptr) const;
    BOOL IsVisible(const PointF& p, const void* graphics = nullptr) const { return IsVisible(p.X, p.Y, graphics); }
    BOOL IsVisible(INT x, INT y, const void* graphics = nullptr) const { return IsVisible(REAL(x), REAL(y), graphics); }
    BOOL IsOutlineVisible(REAL x, REAL y, const Pen* pen, const void* graphics = nullptr) const;
    BOOL IsOutlineVisible(const PointF& p, const Pen* pen, const void* graphics = nullptr) const
    {
        return IsOutlineVisible(p.X, p.Y, pen, graphics);
    }
    // Constant: a failed call shows in its own return value and cannot be asked about afterwards.
    Status GetLastStatus() const { return Ok; }

    // The path with its fill rule, as Qt draws it.
    QPainterPath ToQPainterPath() const;

private:
    void ConnectTo(const QPointF& p);
    QPainterPath m_path;
    // Held beside the outline; GetFillMode answers from here without looking at m_path.
    FillMode m_fillMode;
    // Starts false because a new path has no last point that a line or arc could join.
    bool m_figureOpen = false;
};

// Used below only through pointers, so this declaration is enough and no header is needed for it.
class Graphics;

// GDI+ region over a filled QPainterPath; the infinite region is GDI+'s
// square of ±4194304.
class Region {
public:
    Region();
    explicit Region(const RectF& rect);
    explicit Region(const Rect& rect);
    explicit Region(const GraphicsPath* path);
    // Takes the path as it is, including its fill rule, which decides whether overlapping figures
    // leave holes.
    explicit Region(const QPainterPath& path) : m_path(path) {}
    Region* Clone() const { return new Region(*this); }

    Status MakeInfinite();
    Status MakeEmpty();
    // A rectangle or path becomes a temporary Region and goes to Combine with the mode, so the
    // geometry of all the set operations is decided in one place.
    Status Intersect(const RectF& r) { return Combine(Region(r), CombineModeIntersect); }
    Status Intersect(const Rect& r) { return Combine(Region(r), CombineModeIntersect); }
    Status Intersect(const GraphicsPath* p) { return Combine(Region(p), CombineModeIntersect); }
    // A null Region gives InvalidParameter and leaves this region as it was.
    Status Intersect(const Region* r) { return r ? Combine(*r, CombineModeIntersect) : InvalidParameter; }
    Status Union(const RectF& r) { return Combine(Region(r), CombineModeUnion); }
    Status Union(const Rect& r) { return Combine(Region(r), CombineModeUnion); }
    Status Union(const GraphicsPath* p) { return Combine(Region(p), CombineModeUnion); }
    Status Union(const Region* r) { return r ? Combine(*r, CombineModeUnion) : InvalidParameter; }
    Status Xor(const RectF& r) { return Combine(Region(r), CombineModeXor); }
    Status Xor(const GraphicsPath* p) { return Combine(Region(p), CombineModeXor); }
    Status Xor(const Region* r) { return r ? Combine(*r, CombineModeXor) : InvalidParameter; }
    // In GDI+ Exclude keeps this region minus the argument, whereas Complement keeps the argument
    // minus this region. With this region covering x 0 to 10 and the argument 5 to 15, Exclude
    // leaves 0 to 5 and Complement 10 to 15.
    Status Exclude(const RectF& r) { return Combine(Region(r), CombineModeExclude); }
    Status Exclude(const Rect& r) { return Combine(Region(r), CombineModeExclude); }
    Status Exclude(const GraphicsPath* p) { return Combine(Region(p), CombineModeExclude); }
    Status Exclude(const Region* r) { return r ? Combine(*r, CombineModeExclude) : InvalidParameter; }
    Status Complement(const RectF& r) { return Combine(Region(r), CombineModeComplement); }
    Status Complement(const GraphicsPath* p) { return Combine(Region(p), CombineModeComplement); }
    Status Complement(const Region* r) { return r ? Combine(*r, CombineModeComplement) : InvalidParameter; }
    Status Translate(REAL dx, REAL dy);
    Status Translate(INT dx, INT dy) { return Translate(REAL(dx), REAL(dy)); }
    Status Transform(const Matrix* matrix);

    Status GetBounds(RectF* bounds, const Graphics* g = nullptr) const;
    Status GetBounds(Rect* bounds, const Graphics* g = nullptr) const;
    BOOL IsEmpty(const Graphics* g = nullptr) const;
    BOOL IsInfinite(const Graphics* g = nullptr) const;
    BOOL IsVisible(REAL x, REAL y, const Graphics* g = nullptr) const;
    BOOL IsVisible(const PointF& p, const Graphics* g = nullptr) const { return IsVisible(p.X, p.Y, g); }
    BOOL IsVisible(INT x, INT y, const Graphics* g = nullptr) const { return IsVisible(REAL(x), REAL(y), g); }
    BOOL IsVisible(const Point& p, const Graphics* g = nullptr) const { return IsVisible(p.X, p.Y, g); }
    BOOL IsVisible(const RectF& r, const Graphics* g = nullptr) const;
    BOOL Equals(const Region* other, const Graphics* g = nullptr) const;
    Status GetLastStatus() const { return Ok; }

    Status Combine(const Region& other, CombineMode mode);
    // Refers to the member itself: it follows later changes to the region and dies with it, so
    // copy it to keep a snapshot.
    const QPainterPath& ToQPainterPath() const { return m_path; }

private:
    // The region's whole state; being infinite is a matter of this outline, with no flag beside
    // it.
    QPainterPath m_path;
};

} // namespace Gdiplus

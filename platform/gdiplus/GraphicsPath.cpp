/*
 * Builds GDI+ paths and regions out of QPainterPath. In a GraphicsPath, lines, arcs and curves
 * enter through ConnectTo, which uses m_figureOpen to decide between joining the current figure
 * and starting a new one; closed shapes bypass it and leave the flag false. The fill mode is held
 * twice, in m_fillMode and as the fill rule of m_path, and the two must change together. A Region
 * is an area stored as a path, and its set operations are Qt's path booleans.
 */
#include "gdiplus/GraphicsPath.h"

#include "gdiplus/Pen.h"
#include "gdiplus/QtBridge.h"
#include "gdiplus/TextLayout.h"

#include <QPainterPathStroker>
#include <cmath>

namespace Gdiplus {

namespace {

// Texts are laid out at this pixel size and scaled to the em size asked
// for, so fractional sizes keep their exact proportions.
constexpr qreal kOutlinePixels = 1000;

Qt::FillRule ToFillRule(FillMode m) { return m == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill; }

// Cardinal spline through the points as cubic Bézier control points, the
// way GDI+ turns a curve with a tension into Béziers.
std::vector<QPointF> CurveControls(const std::vector<QPointF>& p, REAL tension, bool closed)
{
    std::vector<QPointF> out;
    const size_t n = p.size();
    const qreal t = tension / 3.0;
    const size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        // A closed curve wraps round for its neighbours, and adding n first keeps the unsigned
        // index from going below zero. An open curve has no neighbour beyond its ends, so the end
        // point stands in for it.
        const QPointF& p0 = p[closed ? (i + n - 1) % n : (i == 0 ? 0 : i - 1)];
        const QPointF& p1 = p[i];
        const QPointF& p2 = p[(i + 1) % n];
        const QPointF& p3 = p[closed ? (i + 2) % n : std::min(i + 2, n - 1)];
        out.push_back(p1 + t * (p2 - p0));
        out.push_back(p2 - t * (p3 - p1));
        out.push_back(p2);
    }
    return out;
}

} // namespace

GraphicsPath::GraphicsPath(FillMode fillMode) : m_fillMode(fillMode) { m_path.setFillRule(ToFillRule(fillMode)); }

// Goes back to alternate filling even if the path was constructed with another mode.
Status GraphicsPath::Reset()
{
    m_path = QPainterPath();
    m_fillMode = FillModeAlternate;
    m_path.setFillRule(Qt::OddEvenFill);
    m_figureOpen = false;
    return Ok;
}

// Adds nothing to the path; it makes the next ConnectTo move instead of drawing a line. The figure
// before it stays unclosed.
Status GraphicsPath::StartFigure()
{
    m_figureOpen = false;
    return Ok;
}

// Clearing the flag makes a second call harmless, and a call right after StartFigure leaves the
// earlier figure open.
Status GraphicsPath::CloseFigure()
{
    if (m_figureOpen)
        m_path.closeSubpath();
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::CloseAllFigures() { return CloseFigure(); }

Status GraphicsPath::SetFillMode(FillMode mode)
{
    m_fillMode = mode;
    m_path.setFillRule(ToFillRule(mode));
    return Ok;
}

// Gives GDI+'s implicit joining line. After a line from (0,0) to (10,0), adding one from (10,10)
// to (0,10) first draws (10,0) to (10,10), unless StartFigure or a closed shape came between.
void GraphicsPath::ConnectTo(const QPointF& p)
{
    if (m_figureOpen)
        m_path.lineTo(p);
    else
        m_path.moveTo(p);
    m_figureOpen = true;
}

Status GraphicsPath::AddLine(const PointF& a, const PointF& b)
{
    ConnectTo(ToQPointF(a));
    m_path.lineTo(ToQPointF(b));
    return Ok;
}

// A single point is accepted: it merely starts a figure or extends the open one.
Status GraphicsPath::AddLines(const PointF* pts, INT count)
{
    if (!pts || count <= 0)
        return InvalidParameter;
    ConnectTo(ToQPointF(pts[0]));
    for (INT i = 1; i < count; ++i)
        m_path.lineTo(ToQPointF(pts[i]));
    return Ok;
}

Status GraphicsPath::AddLines(const Point* pts, INT count)
{
    if (!pts || count <= 0)
        return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < count; ++i)
        f.emplace_back(REAL(pts[i].X), REAL(pts[i].Y));
    return AddLines(f.data(), count);
}

Status GraphicsPath::AddArc(const RectF& r, REAL start, REAL sweep)
{
    if (r.Width <= 0 || r.Height <= 0)
        return InvalidParameter;
    // GDI+ angles turn clockwise on a y-down surface, Qt's counter-clockwise.
    QPainterPath arc;
    // A scratch path finds the point where the arc begins, so that ConnectTo can move or draw
    // there before the arc is added. For the rectangle (0, 0, 10, 10) with start 0 and sweep 90,
    // that is (10,5), and the arc ends at (5,10).
    arc.arcMoveTo(ToQRectF(r), -start);
    const QPointF first = arc.currentPosition();
    ConnectTo(first);
    m_path.arcTo(ToQRectF(r), -start, -sweep);
    return Ok;
}

Status GraphicsPath::AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4)
{
    ConnectTo(ToQPointF(p1));
    m_path.cubicTo(ToQPointF(p2), ToQPointF(p3), ToQPointF(p4));
    return Ok;
}

Status GraphicsPath::AddBeziers(const PointF* pts, INT count)
{
    // One start point plus three per curve, so 4, 7, 10 and so on are valid counts; 7 points make
    // two curves that share the fourth.
    if (!pts || count < 4 || (count - 1) % 3 != 0)
        return InvalidParameter;
    ConnectTo(ToQPointF(pts[0]));
    for (INT i = 1; i + 2 < count; i += 3)
        m_path.cubicTo(ToQPointF(pts[i]), ToQPointF(pts[i + 1]), ToQPointF(pts[i + 2]));
    return Ok;
}

Status GraphicsPath::AddCurve(const PointF* pts, INT count, REAL tension)
{
    if (!pts || count < 2)
        return InvalidParameter;
    std::vector<QPointF> p;
    for (INT i = 0; i < count; ++i)
        p.push_back(ToQPointF(pts[i]));
    ConnectTo(p[0]);
    const std::vector<QPointF> c = CurveControls(p, tension, false);
    for (size_t i = 0; i + 2 < c.size(); i += 3)
        m_path.cubicTo(c[i], c[i + 1], c[i + 2]);
    return Ok;
}

Status GraphicsPath::AddClosedCurve(const PointF* pts, INT count, REAL tension)
{
    if (!pts || count < 3)
        return InvalidParameter;
    std::vector<QPointF> p;
    for (INT i = 0; i < count; ++i)
        p.push_back(ToQPointF(pts[i]));
    // Moves directly instead of using ConnectTo, so an open figure is not joined to this closed
    // one.
    m_path.moveTo(p[0]);
    const std::vector<QPointF> c = CurveControls(p, tension, true);
    for (size_t i = 0; i + 2 < c.size(); i += 3)
        m_path.cubicTo(c[i], c[i + 1], c[i + 2]);
    m_path.closeSubpath();
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddRectangle(const RectF& r)
{
    // The rectangle is a closed figure of its own, so the flag is dropped and the next segment
    // starts afresh instead of running on from its corner.
    m_path.addRect(ToQRectF(r));
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddRectangle(const Rect& r)
{
    return AddRectangle(RectF(REAL(r.X), REAL(r.Y), REAL(r.Width), REAL(r.Height)));
}

Status GraphicsPath::AddRectangles(const RectF* rects, INT count)
{
    if (!rects || count <= 0)
        return InvalidParameter;
    for (INT i = 0; i < count; ++i)
        AddRectangle(rects[i]);
    return Ok;
}

Status GraphicsPath::AddEllipse(const RectF& r)
{
    m_path.addEllipse(ToQRectF(r));
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddPie(const RectF& r, REAL start, REAL sweep)
{
    if (r.Width <= 0 || r.Height <= 0)
        return InvalidParameter;
    const QRectF q = ToQRectF(r);
    m_path.moveTo(q.center());
    // Qt's arcTo draws a line from the current position to the start of the arc, which gives the
    // first straight edge; closing the subpath gives the second, back to the centre.
    m_path.arcTo(q, -start, -sweep);
    m_path.closeSubpath();
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddPolygon(const PointF* pts, INT count)
{
    if (!pts || count < 3)
        return InvalidParameter;
    m_path.moveTo(ToQPointF(pts[0]));
    for (INT i = 1; i < count; ++i)
        m_path.lineTo(ToQPointF(pts[i]));
    m_path.closeSubpath();
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddPolygon(const Point* pts, INT count)
{
    if (!pts || count < 3)
        return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < count; ++i)
        f.emplace_back(REAL(pts[i].X), REAL(pts[i].Y));
    return AddPolygon(f.data(), count);
}

Status GraphicsPath::AddPath(const GraphicsPath* path, BOOL connect)
{
    if (!path)
        return InvalidParameter;
    // Joining needs an open figure here and at least one element there; otherwise the figures are
    // appended as they are.
    if (connect && m_figureOpen && path->m_path.elementCount() > 0) {
        m_path.connectPath(path->m_path);
    } else {
        m_path.addPath(path->m_path);
    }
    // The added path's last figure is now the last one here, so its open or closed state decides
    // how the next segment attaches.
    m_figureOpen = path->m_figureOpen;
    return Ok;
}

// A point becomes a box of zero width and height, so the layout is given an origin and no extent.
Status GraphicsPath::AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const PointF& origin, const StringFormat* format)
{
    return AddString(text, length, family, style, emSize, RectF(origin.X, origin.Y, 0, 0), format);
}

Status GraphicsPath::AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const RectF& layout, const StringFormat* format)
{
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!text || !family || !(emSize > 0))
        return InvalidParameter;
    if (family->GetLastStatus() != Ok)
        return family->GetLastStatus();
    const Font font(family, kOutlinePixels, style, UnitPixel);
    const QFont qfont = font.ToQFont(kOutlinePixels);
    // For an em size of 12 the scale is 0.012: a box 120 wide is laid out as 10000, and a glyph
    // 1000 wide comes back as 12.
    const qreal scale = emSize / kOutlinePixels;
    // Lay out in the large size with the box scaled alike, then scale back.
    const RectF big(REAL(layout.X / scale), REAL(layout.Y / scale), REAL(layout.Width / scale),
                    REAL(layout.Height / scale));
    const TextBlock block = LayoutText(WideToQString(text, length), qfont, big, format);
    QPainterPath glyphs;
    for (const TextLine& line : block.lines)
        glyphs.addText(line.topLeft + QPointF(0, block.ascent), qfont, line.text);
    // The clip rectangle is in the large layout units, so it has to be applied before the glyphs
    // are scaled down.
    if (!block.clip.isEmpty()) {
        QPainterPath clip;
        clip.addRect(block.clip);
        glyphs = glyphs.intersected(clip);
    }
    m_path.addPath(QTransform::fromScale(scale, scale).map(glyphs));
    m_figureOpen = false;
    return Ok;
}

// The open flag is kept, so a figure in progress continues from its transformed end point.
Status GraphicsPath::Transform(const Matrix* matrix)
{
    if (!matrix)
        return InvalidParameter;
    m_path = matrix->ToQTransform().map(m_path);
    return Ok;
}

Status GraphicsPath::Widen(const Pen* pen, const Matrix* matrix, REAL)
{
    if (!pen)
        return InvalidParameter;
    QPainterPathStroker stroker(pen->ToQPen());
    // The matrix is applied before stroking, so it moves the path but does not scale the pen
    // width.
    QPainterPath source = matrix ? matrix->ToQTransform().map(m_path) : m_path;
    m_path = stroker.createStroke(source);
    // The outline of a stroke can overlap itself, and under the alternate rule the overlaps would
    // turn into holes.
    m_path.setFillRule(Qt::WindingFill);
    m_fillMode = FillModeWinding;
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::Flatten(const Matrix* matrix, REAL)
{
    QPainterPath source = matrix ? matrix->ToQTransform().map(m_path) : m_path;
    QPainterPath flat;
    for (const QPolygonF& poly : source.toSubpathPolygons())
        flat.addPolygon(poly);
    // A new QPainterPath starts with the odd-even rule, so a winding path would lose its mode
    // without this line.
    flat.setFillRule(m_path.fillRule());
    m_path = flat;
    return Ok;
}

Status GraphicsPath::Reverse()
{
    m_path = m_path.toReversed();
    return Ok;
}

Status GraphicsPath::GetBounds(RectF* bounds, const Matrix* matrix, const Pen* pen) const
{
    if (!bounds)
        return InvalidParameter;
    QPainterPath p = matrix ? matrix->ToQTransform().map(m_path) : m_path;
    // The box covers Bézier control points too, so it can exceed the curve: (0,0), (0,10),
    // (10,10), (10,0) gives a height of 10, though the curve reaches only 7.5.
    QRectF r = p.controlPointRect();
    if (pen) {
        const qreal half = pen->GetWidth() / 2;
        r.adjust(-half, -half, half, half);
    }
    *bounds = FromQRectF(r);
    return Ok;
}

Status GraphicsPath::GetBounds(Rect* bounds, const Matrix* matrix, const Pen* pen) const
{
    if (!bounds)
        return InvalidParameter;
    RectF f;
    GetBounds(&f, matrix, pen);
    // Rounds outwards so that the integer box covers the real one: 1.2 to 4.3 becomes left 1 and
    // width 4. A plain cast would turn -0.5 into 0 and cut off the edge.
    const INT left = INT(std::floor(f.X));
    const INT top = INT(std::floor(f.Y));
    *bounds = Rect(left, top, INT(std::ceil(f.GetRight())) - left, INT(std::ceil(f.GetBottom())) - top);
    return Ok;
}

// A null array gives InsufficientBuffer as well. Curves contribute their control points, so there
// are more entries than points on the outline.
Status GraphicsPath::GetPathPoints(PointF* points, INT count) const
{
    if (!points || count < GetPointCount())
        return InsufficientBuffer;
    for (int i = 0; i < m_path.elementCount(); ++i) {
        const QPainterPath::Element e = m_path.elementAt(i);
        points[i] = PointF(REAL(e.x), REAL(e.y));
    }
    return Ok;
}

Status GraphicsPath::GetLastPoint(PointF* point) const
{
    if (!point || m_path.elementCount() == 0)
        return InvalidParameter;
    const QPainterPath::Element e = m_path.elementAt(m_path.elementCount() - 1);
    *point = PointF(REAL(e.x), REAL(e.y));
    return Ok;
}

BOOL GraphicsPath::IsVisible(REAL x, REAL y, const void*) const { return m_path.contains(QPointF(x, y)); }

BOOL GraphicsPath::IsOutlineVisible(REAL x, REAL y, const Pen* pen, const void*) const
{
    if (!pen)
        return FALSE;
    QPen q = pen->ToQPen();
    // Thin pens are widened to 1 so that a hairline can still be hit, up to half a unit on either
    // side.
    if (q.widthF() < 1)
        q.setWidthF(1);
    QPainterPathStroker stroker(q);
    return stroker.createStroke(m_path).contains(QPointF(x, y));
}

QPainterPath GraphicsPath::ToQPainterPath() const { return m_path; }

// ---- Region ----

namespace {
// Half the side of the square that stands for an infinite region, so coordinates beyond it lie
// outside even that region.
constexpr qreal kInfinite = 4194304.0;

QPainterPath RectPath(const QRectF& r)
{
    QPainterPath p;
    p.addRect(r);
    return p;
}

QPainterPath InfinitePath() { return RectPath(QRectF(-kInfinite, -kInfinite, 2 * kInfinite, 2 * kInfinite)); }
} // namespace

Region::Region() : m_path(InfinitePath()) {}
Region::Region(const RectF& r) : m_path(RectPath(ToQRectF(r))) {}
Region::Region(const Rect& r) : m_path(RectPath(QRectF(r.X, r.Y, r.Width, r.Height))) {}
// A null path leaves m_path empty, so the region is empty, unlike the default constructor's
// infinite one.
Region::Region(const GraphicsPath* path)
{
    if (path)
        m_path = path->ToQPainterPath();
}

Status Region::MakeInfinite()
{
    m_path = InfinitePath();
    return Ok;
}

Status Region::MakeEmpty()
{
    m_path = QPainterPath();
    return Ok;
}

// With this region from 0 to 10 and the other from 5 to 15, intersect gives 5 to 10, union 0 to
// 15, xor 0 to 5 and 10 to 15, exclude 0 to 5 and complement 10 to 15. An unknown mode leaves the
// region unchanged.
Status Region::Combine(const Region& other, CombineMode mode)
{
    const QPainterPath& b = other.m_path;
    switch (mode) {
    case CombineModeReplace: m_path = b; break;
    case CombineModeIntersect: m_path = m_path.intersected(b); break;
    case CombineModeUnion: m_path = m_path.united(b); break;
    case CombineModeXor: m_path = m_path.united(b).subtracted(m_path.intersected(b)); break;
    case CombineModeExclude: m_path = m_path.subtracted(b); break;
    case CombineModeComplement: m_path = b.subtracted(m_path); break;
    default: return InvalidParameter;
    }
    return Ok;
}

Status Region::Translate(REAL dx, REAL dy)
{
    m_path.translate(dx, dy);
    return Ok;
}

Status Region::Transform(const Matrix* matrix)
{
    if (!matrix)
        return InvalidParameter;
    m_path = matrix->ToQTransform().map(m_path);
    return Ok;
}

Status Region::GetBounds(RectF* bounds, const Graphics*) const
{
    if (!bounds)
        return InvalidParameter;
    *bounds = FromQRectF(m_path.boundingRect());
    return Ok;
}

Status Region::GetBounds(Rect* bounds, const Graphics*) const
{
    if (!bounds)
        return InvalidParameter;
    // toAlignedRect grows to whole numbers, so the integer bounds never cut into the region.
    const QRect r = m_path.boundingRect().toAlignedRect();
    *bounds = Rect(r.x(), r.y(), r.width(), r.height());
    return Ok;
}

// The second test catches paths that have elements but no area, such as a rectangle of zero width.
BOOL Region::IsEmpty(const Graphics*) const { return m_path.isEmpty() || m_path.boundingRect().isEmpty(); }

BOOL Region::IsInfinite(const Graphics*) const { return m_path.boundingRect() == InfinitePath().boundingRect(); }

BOOL Region::IsVisible(REAL x, REAL y, const Graphics*) const { return m_path.contains(QPointF(x, y)); }

// Any overlap is enough; the rectangle need not lie wholly inside.
BOOL Region::IsVisible(const RectF& r, const Graphics*) const { return m_path.intersects(ToQRectF(r)); }

BOOL Region::Equals(const Region* other, const Graphics*) const
{
    if (!other)
        return FALSE;
    // Compares areas, not path elements, so the same shape built in another order is equal. Both
    // differences are needed: a small region inside a larger one leaves nothing when subtracted
    // one way.
    return m_path.subtracted(other->m_path).isEmpty() && other->m_path.subtracted(m_path).isEmpty();
}

} // namespace Gdiplus

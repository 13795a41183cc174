/*
 * Carries out Graphics drawing calls on a QPainter, either one opened on an Image or one borrowed
 * from the caller. Shapes mostly become a QPainterPath and end in StrokePath or FillQPath, most
 * image overloads end in DrawImageRect, and text is laid out by LayoutText before it is drawn or
 * measured. Settings live in m_state and reach the painter through ApplyShapeHints and ApplyClip,
 * so a change to m_state needs the matching call. The world transform lives in the painter itself,
 * while the clip is kept in device coordinates, which is why clip code keeps mapping between the
 * two.
 */
#include "gdiplus/Graphics.h"

#include "gdiplus/QtBridge.h"
#include "gdiplus/TextLayout.h"

#include <cmath>

namespace Gdiplus {

namespace {

// Rectangles are turned into paths so that they can go through the same combining, stroking and
// filling code as other shapes.
QPainterPath RectPath(const QRectF& r)
{
    QPainterPath p;
    p.addRect(r);
    return p;
}

QPolygonF ToPolygon(const PointF* pts, INT count)
{
    QPolygonF poly;
    for (INT i = 0; i < count; ++i)
        poly << ToQPointF(pts[i]);
    return poly;
}

// A zero or negative count yields an empty vector. The integer overloads rely on this: they
// convert first and leave the check of the count to the float overload.
std::vector<PointF> ToPointFs(const Point* pts, INT count)
{
    std::vector<PointF> out;
    for (INT i = 0; i < count; ++i)
        out.emplace_back(REAL(pts[i].X), REAL(pts[i].Y));
    return out;
}

} // namespace

// Draws into the image's own pixels, so the image must outlive this object. The pointer is also
// kept in m_target, which lets DrawImageRect refuse to draw an image onto itself.
Graphics::Graphics(Image* image) : m_target(image)
{
    if (!image || image->Pixels().isNull()) {
        m_lastStatus = InvalidParameter;
        return;
    }
    m_ownPainter = std::make_unique<QPainter>();
    if (!m_ownPainter->begin(&image->Pixels())) {
        // Dropping the painter that failed to begin keeps the destructor from calling end on it.
        // m_painter is set only after begin has succeeded.
        m_ownPainter.reset();
        m_lastStatus = OutOfMemory;
        return;
    }
    m_painter = m_ownPainter.get();
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    ApplyShapeHints();
}

// Borrows a painter that must already be active and must outlive this object. m_ownPainter stays
// empty, which is how the destructor knows to restore the painter rather than end it.
Graphics::Graphics(QPainter* painter) : m_painter(painter)
{
    if (!m_painter || !m_painter->isActive()) {
        // Clearing the pointer also keeps the destructor from calling restore without a matching
        // save.
        m_painter = nullptr;
        m_lastStatus = InvalidParameter;
        return;
    }
    // Keeps the caller's pen, transform, clip and hints, to be put back by the destructor. Saves
    // and restores made on the painter in between must balance, or the wrong level is restored.
    m_painter->save();
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    ApplyShapeHints();
}

Graphics::~Graphics()
{
    if (m_ownPainter)
        m_ownPainter->end();
    else if (m_painter)
        m_painter->restore();
}

// Pushes the smoothing, interpolation, text and compositing settings to the painter together, so
// it can be called after any of them changes and after Restore. Without a painter the settings
// just stay in m_state.
void Graphics::ApplyShapeHints()
{
    if (!m_painter)
        return;
    // Qt has one switch where GDI+ has several modes. The default, high speed and none modes draw
    // hard edges; the 8x4 mode needs no mention because it has the same value as
    // SmoothingModeAntiAlias.
    const bool aa = m_state.smoothing == SmoothingModeAntiAlias || m_state.smoothing == SmoothingModeAntiAlias8x8 ||
                    m_state.smoothing == SmoothingModeHighQuality;
    m_painter->setRenderHint(QPainter::Antialiasing, aa);
    // Only the nearest neighbour and low quality modes turn smoothing off. The bicubic modes get
    // the same Qt hint as the bilinear ones.
    const bool smooth = m_state.interpolation != InterpolationModeNearestNeighbor &&
                        m_state.interpolation != InterpolationModeLowQuality;
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    const bool textAa = m_state.textHint != TextRenderingHintSingleBitPerPixel &&
                        m_state.textHint != TextRenderingHintSingleBitPerPixelGridFit;
    m_painter->setRenderHint(QPainter::TextAntialiasing, textAa);
    // Source copy replaces the destination pixels, alpha included, instead of blending over them.
    m_painter->setCompositionMode(m_state.compositing == CompositingModeSourceCopy ? QPainter::CompositionMode_Source
                                                                                   : QPainter::CompositionMode_SourceOver);
}

Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    if (mode == SmoothingModeInvalid)
        return Fail(InvalidParameter);
    m_state.smoothing = mode;
    ApplyShapeHints();
    return Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode)
{
    if (mode == InterpolationModeInvalid)
        return Fail(InvalidParameter);
    // The default is stored as bilinear, so m_state holds a concrete mode after this call.
    m_state.interpolation = mode == InterpolationModeDefault ? InterpolationModeBilinear : mode;
    ApplyShapeHints();
    return Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint)
{
    m_state.textHint = hint;
    ApplyShapeHints();
    return Ok;
}

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode)
{
    m_state.pixelOffset = mode;
    return Ok;
}

Status Graphics::SetCompositingMode(CompositingMode mode)
{
    m_state.compositing = mode;
    ApplyShapeHints();
    return Ok;
}

Status Graphics::SetCompositingQuality(CompositingQuality) { return Ok; }

Status Graphics::SetPageUnit(Unit unit)
{
    // These three units are accepted as the page unit. A refused unit leaves the previous one in
    // place.
    if (unit != UnitPixel && unit != UnitDisplay && unit != UnitWorld)
        return Fail(NotImplemented);
    m_state.pageUnit = unit;
    return Ok;
}

// ---- transform ----

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order)
{
    // Building a one-off matrix leaves the order handling and the check for a painter to
    // MultiplyTransform, as the rotate and scale calls do too.
    Matrix m;
    m.Translate(dx, dy);
    return MultiplyTransform(&m, order);
}

Status Graphics::RotateTransform(REAL angle, MatrixOrder order)
{
    Matrix m;
    m.Rotate(angle);
    return MultiplyTransform(&m, order);
}

Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order)
{
    Matrix m;
    m.Scale(sx, sy);
    return MultiplyTransform(&m, order);
}

Status Graphics::MultiplyTransform(const Matrix* matrix, MatrixOrder order)
{
    if (!m_painter || !matrix)
        return Fail(InvalidParameter);
    const QTransform world = m_painter->worldTransform();
    const QTransform& op = matrix->ToQTransform();
    // In Qt the left factor acts on a point first. With a world that moves by 10 and a scale of 2,
    // x = 3 goes to 6 and then 16 when prepended, but to 13 and then 26 when appended. The clip
    // does not move with this, because it is held in device coordinates.
    m_painter->setWorldTransform(order == MatrixOrderPrepend ? op * world : world * op);
    return Ok;
}

Status Graphics::SetTransform(const Matrix* matrix)
{
    if (!m_painter || !matrix)
        return Fail(InvalidParameter);
    m_painter->setWorldTransform(matrix->ToQTransform());
    return Ok;
}

Status Graphics::GetTransform(Matrix* matrix) const
{
    if (!m_painter || !matrix)
        return Fail(InvalidParameter);
    *matrix = Matrix(m_painter->worldTransform());
    return Ok;
}

Status Graphics::ResetTransform()
{
    if (!m_painter)
        return Fail(InvalidParameter);
    m_painter->resetTransform();
    return Ok;
}

// ---- clip ----

QRectF Graphics::DeviceRect() const
{
    // Without a painter or device the rectangle is empty, so callers can combine or test against
    // it without a check of their own.
    if (!m_painter || !m_painter->device())
        return QRectF();
    return QRectF(0, 0, m_painter->device()->width(), m_painter->device()->height());
}

void Graphics::ApplyClip()
{
    if (!m_painter)
        return;
    // An absent clip means drawing is unrestricted. That differs from a clip that is present but
    // empty, which lets nothing through.
    if (!m_state.clip) {
        m_painter->setClipping(false);
        return;
    }
    const QTransform world = m_painter->worldTransform();
    // setClipPath reads its path through the current transform. The stored clip is already in
    // device coordinates, so the transform is taken away for the call and put back afterwards;
    // otherwise it would be applied twice.
    m_painter->resetTransform();
    m_painter->setClipPath(*m_state.clip, Qt::ReplaceClip);
    m_painter->setWorldTransform(world);
}

// Every clip change except a plain reset comes through here. The path arrives in world
// coordinates, is mapped to device coordinates once, and is combined with the stored clip, so
// later transform changes leave the clip where it is.
Status Graphics::CombineClip(const QPainterPath& worldPath, CombineMode mode)
{
    if (!m_painter)
        return Fail(InvalidParameter);
    const QPainterPath b = m_painter->worldTransform().map(worldPath);
    // With no clip set, the whole device stands for the current area. On an unclipped 100 by 100
    // image, excluding 0, 0, 50, 100 leaves the right half.
    const QPainterPath a = m_state.clip ? *m_state.clip : RectPath(DeviceRect());
    QPainterPath r;
    switch (mode) {
    case CombineModeReplace: r = b; break;
    case CombineModeIntersect: r = a.intersected(b); break;
    case CombineModeUnion: r = a.united(b); break;
    // The union less the overlap: spans 0 to 10 and 5 to 15 unite to 0 to 15, and removing 5 to 10
    // leaves 0 to 5 and 10 to 15.
    case CombineModeXor: r = a.united(b).subtracted(a.intersected(b)); break;
    case CombineModeExclude: r = a.subtracted(b); break;
    case CombineModeComplement: r = b.subtracted(a); break;
    // An unknown mode returns before m_state.clip is assigned, so the old clip stays in force.
    default: return Fail(InvalidParameter);
    }
    m_state.clip = r;
    ApplyClip();
    return Ok;
}

Status Graphics::SetClip(const Graphics* g, CombineMode mode)
{
    if (!g)
        return Fail(InvalidParameter);
    // The other object has no clip. Replacing therefore removes the clip here as well, while the
    // remaining modes need a real shape and use the other object's device rectangle.
    if (!g->m_state.clip) {
        if (mode == CombineModeReplace) {
            m_state.clip.reset();
            ApplyClip();
            return Ok;
        }
        // CombineClip will map its argument through this object's world transform. The path is
        // already in device coordinates, so it is first mapped through the inverse and the two
        // cancel out. Without a painter an empty path is passed, and CombineClip reports the
        // failure.
        return CombineClip(m_painter ? m_painter->worldTransform().inverted().map(RectPath(g->DeviceRect()))
                                     : QPainterPath(),
                           mode);
    }
    return CombineClip(m_painter ? m_painter->worldTransform().inverted().map(*g->m_state.clip) : QPainterPath(), mode);
}

Status Graphics::SetClip(const RectF& rect, CombineMode mode) { return CombineClip(RectPath(ToQRectF(rect)), mode); }

Status Graphics::SetClip(const Rect& rect, CombineMode mode)
{
    return CombineClip(RectPath(QRectF(rect.X, rect.Y, rect.Width, rect.Height)), mode);
}

Status Graphics::SetClip(const GraphicsPath* path, CombineMode mode)
{
    if (!path)
        return Fail(InvalidParameter);
    return CombineClip(path->ToQPainterPath(), mode);
}

Status Graphics::SetClip(const Region* region, CombineMode mode)
{
    if (!region)
        return Fail(InvalidParameter);
    // An infinite region that replaces the clip means no clip at all, so the clip is removed
    // rather than swapped for a path of finite size.
    if (region->IsInfinite() && mode == CombineModeReplace)
        return ResetClip();
    return CombineClip(region->ToQPainterPath(), mode);
}

Status Graphics::ResetClip()
{
    m_state.clip.reset();
    ApplyClip();
    return Ok;
}

Status Graphics::GetClip(Region* region) const
{
    if (!region || !m_painter)
        return Fail(InvalidParameter);
    if (!m_state.clip)
        region->MakeInfinite();
    else // in world coordinates, as GDI+ gives it
        *region = Region(m_painter->worldTransform().inverted().map(*m_state.clip));
    return Ok;
}

Status Graphics::GetClipBounds(RectF* rect) const
{
    if (!rect || !m_painter)
        return Fail(InvalidParameter);
    // The clip is cut to the device first, so the answer stays finite when no clip is set. The
    // area is then mapped back to world coordinates: a 200 by 100 image under a scale of 2 reports
    // 100 by 50. Under a rotation the bounding box is larger than the area itself.
    const QPainterPath dev = m_state.clip ? m_state.clip->intersected(RectPath(DeviceRect())) : RectPath(DeviceRect());
    *rect = FromQRectF(m_painter->worldTransform().inverted().map(dev).boundingRect());
    return Ok;
}

// No clip at all counts as not empty. Only a clip that is set and encloses nothing gives true.
BOOL Graphics::IsClipEmpty() const { return m_state.clip && m_state.clip->boundingRect().isEmpty(); }

BOOL Graphics::IsVisible(const PointF& p) const
{
    if (!m_painter)
        return FALSE;
    // The point is given in world coordinates, but the device rectangle and the stored clip are
    // not, so it is mapped before either test.
    const QPointF d = m_painter->worldTransform().map(ToQPointF(p));
    if (!DeviceRect().contains(d))
        return FALSE;
    return !m_state.clip || m_state.clip->contains(d);
}

GraphicsState Graphics::Save()
{
    // The world transform is stored beside m_state because it lives in the painter. Without a
    // painter an identity transform takes its place.
    m_saved.emplace_back(m_state, m_painter ? m_painter->worldTransform() : QTransform());
    // The token is the depth of the stack after the push, so the first is 1 and 0 is never handed
    // out.
    return GraphicsState(m_saved.size());
}

// Goes back to the entry for the given token and discards it together with the later ones. After
// three saves, restoring 2 leaves one entry, so tokens 2 and 3 are refused until further saves
// issue them again.
Status Graphics::Restore(GraphicsState state)
{
    if (state == 0 || state > m_saved.size())
        return Fail(InvalidParameter);
    m_state = m_saved[state - 1].first;
    if (m_painter)
        m_painter->setWorldTransform(m_saved[state - 1].second);
    // The entry has been copied out by now; shrinking the stack earlier would destroy it before it
    // was read.
    m_saved.resize(state - 1);
    // Copying m_state changes nothing on the painter by itself, so the hints and the clip are
    // pushed again.
    ApplyShapeHints();
    ApplyClip();
    return Ok;
}

Status Graphics::Clear(const Color& color)
{
    if (!m_painter)
        return Fail(InvalidParameter);
    m_painter->save();
    m_painter->resetTransform();
    // Source mode overwrites pixels, so clearing to a transparent colour really empties them;
    // blending would leave the old picture. The transform is reset so the fill covers the device,
    // and the clip still limits it. The surrounding save and restore hide all of this from later
    // drawing.
    m_painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_painter->fillRect(DeviceRect(), ToQColor(color));
    m_painter->restore();
    return Ok;
}

// ---- shapes ----

Status Graphics::StrokePath(const Pen* pen, const QPainterPath& path)
{
    // Pen-drawn shapes share this check, so callers that only build a path can pass a null pen
    // through to it.
    if (!m_painter || !pen)
        return Fail(InvalidParameter);
    m_painter->setPen(pen->ToQPen());
    // drawPath fills with the painter's current brush as well as stroking, so the brush has to be
    // turned off to get an outline only.
    m_painter->setBrush(Qt::NoBrush);
    m_painter->drawPath(path);
    return Ok;
}

Status Graphics::FillQPath(const Brush* brush, const QPainterPath& path)
{
    if (!m_painter || !brush)
        return Fail(InvalidParameter);
    // fillPath takes the brush as an argument and draws no outline, so the painter's own pen and
    // brush stay unchanged.
    m_painter->fillPath(path, brush->ToQBrush());
    return Ok;
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    QPainterPath p;
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
    return StrokePath(pen, p);
}

Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2)
{
    return DrawLine(pen, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
}

Status Graphics::DrawLines(const Pen* pen, const PointF* pts, INT count)
{
    // This call does not go through StrokePath, so it repeats the checks and the pen and brush
    // setup made there.
    if (!pts || count < 2 || !m_painter || !pen)
        return Fail(InvalidParameter);
    // Straight to the painter: no path to build for the most drawn shape.
    QPolygonF poly;
    poly.reserve(count);
    for (INT i = 0; i < count; ++i)
        poly.append(ToQPointF(pts[i]));
    m_painter->setPen(pen->ToQPen());
    m_painter->setBrush(Qt::NoBrush);
    m_painter->drawPolyline(poly);
    return Ok;
}

Status Graphics::DrawLines(const Pen* pen, const Point* pts, INT count)
{
    if (!pts)
        return Fail(InvalidParameter);
    const std::vector<PointF> f = ToPointFs(pts, count);
    return DrawLines(pen, f.data(), count);
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h)
{
    return StrokePath(pen, RectPath(QRectF(x, y, w, h)));
}

Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT w, INT h)
{
    return DrawRectangle(pen, REAL(x), REAL(y), REAL(w), REAL(h));
}

Status Graphics::DrawRectangles(const Pen* pen, const RectF* rects, INT count)
{
    if (!rects || count <= 0)
        return Fail(InvalidParameter);
    // The rectangles go into one path and are stroked in one call. An empty list is refused before
    // this point.
    QPainterPath p;
    for (INT i = 0; i < count; ++i)
        p.addRect(ToQRectF(rects[i]));
    return StrokePath(pen, p);
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h)
{
    return FillQPath(brush, RectPath(QRectF(x, y, w, h)));
}

Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT w, INT h)
{
    return FillRectangle(brush, REAL(x), REAL(y), REAL(w), REAL(h));
}

Status Graphics::FillRectangles(const Brush* brush, const RectF* rects, INT count)
{
    if (!rects || count <= 0)
        return Fail(InvalidParameter);
    QPainterPath p;
    // With the winding rule an overlap stays filled. Two 10 by 10 squares offset by 5 in both
    // directions share a 5 by 5 area; the odd-even rule would count it twice and leave a hole
    // there.
    p.setFillRule(Qt::WindingFill);
    for (INT i = 0; i < count; ++i)
        p.addRect(ToQRectF(rects[i]));
    return FillQPath(brush, p);
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h)
{
    QPainterPath p;
    p.addEllipse(QRectF(x, y, w, h));
    return StrokePath(pen, p);
}

Status Graphics::DrawEllipse(const Pen* pen, INT x, INT y, INT w, INT h)
{
    return DrawEllipse(pen, REAL(x), REAL(y), REAL(w), REAL(h));
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h)
{
    QPainterPath p;
    p.addEllipse(QRectF(x, y, w, h));
    return FillQPath(brush, p);
}

Status Graphics::FillEllipse(const Brush* brush, INT x, INT y, INT w, INT h)
{
    return FillEllipse(brush, REAL(x), REAL(y), REAL(w), REAL(h));
}

Status Graphics::DrawArc(const Pen* pen, const RectF& r, REAL start, REAL sweep)
{
    // GraphicsPath turns the angles into a curve, and a status other than Ok from it is passed on
    // without drawing. The pie and curve calls follow the same pattern.
    GraphicsPath path;
    const Status s = path.AddArc(r, start, sweep);
    if (s != Ok)
        return Fail(s);
    return StrokePath(pen, path.ToQPainterPath());
}

Status Graphics::DrawPie(const Pen* pen, const RectF& r, REAL start, REAL sweep)
{
    GraphicsPath path;
    const Status s = path.AddPie(r, start, sweep);
    if (s != Ok)
        return Fail(s);
    return StrokePath(pen, path.ToQPainterPath());
}

Status Graphics::FillPie(const Brush* brush, const RectF& r, REAL start, REAL sweep)
{
    GraphicsPath path;
    const Status s = path.AddPie(r, start, sweep);
    if (s != Ok)
        return Fail(s);
    return FillQPath(brush, path.ToQPainterPath());
}

Status Graphics::DrawPolygon(const Pen* pen, const PointF* pts, INT count)
{
    // Two points are enough for an outline, while FillPolygon asks for three because it needs an
    // area to fill.
    if (!pts || count < 2)
        return Fail(InvalidParameter);
    QPainterPath p;
    p.addPolygon(ToPolygon(pts, count));
    // addPolygon leaves the outline open unless the last point repeats the first. Closing it adds
    // the missing edge and joins the ends instead of capping them.
    p.closeSubpath();
    return StrokePath(pen, p);
}

Status Graphics::DrawPolygon(const Pen* pen, const Point* pts, INT count)
{
    if (!pts)
        return Fail(InvalidParameter);
    const std::vector<PointF> f = ToPointFs(pts, count);
    return DrawPolygon(pen, f.data(), count);
}

Status Graphics::FillPolygon(const Brush* brush, const PointF* pts, INT count, FillMode mode)
{
    if (!pts || count < 3)
        return Fail(InvalidParameter);
    QPainterPath p;
    p.addPolygon(ToPolygon(pts, count));
    p.closeSubpath();
    // The rule matters where the outline crosses itself: the centre of a five-pointed star drawn
    // in one line is filled in winding mode and left empty otherwise.
    p.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    return FillQPath(brush, p);
}

Status Graphics::FillPolygon(const Brush* brush, const Point* pts, INT count, FillMode mode)
{
    if (!pts)
        return Fail(InvalidParameter);
    const std::vector<PointF> f = ToPointFs(pts, count);
    return FillPolygon(brush, f.data(), count, mode);
}

Status Graphics::DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4)
{
    GraphicsPath path;
    path.AddBezier(p1, p2, p3, p4);
    return StrokePath(pen, path.ToQPainterPath());
}

Status Graphics::DrawCurve(const Pen* pen, const PointF* pts, INT count, REAL tension)
{
    GraphicsPath path;
    const Status s = path.AddCurve(pts, count, tension);
    if (s != Ok)
        return Fail(s);
    return StrokePath(pen, path.ToQPainterPath());
}

Status Graphics::DrawClosedCurve(const Pen* pen, const PointF* pts, INT count, REAL tension)
{
    GraphicsPath path;
    const Status s = path.AddClosedCurve(pts, count, tension);
    if (s != Ok)
        return Fail(s);
    return StrokePath(pen, path.ToQPainterPath());
}

Status Graphics::FillClosedCurve(const Brush* brush, const PointF* pts, INT count, FillMode mode, REAL tension)
{
    // The fill mode goes in with the path here, whereas FillPolygon sets the rule on its
    // QPainterPath directly.
    GraphicsPath path(mode);
    const Status s = path.AddClosedCurve(pts, count, tension);
    if (s != Ok)
        return Fail(s);
    return FillQPath(brush, path.ToQPainterPath());
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path)
{
    if (!path)
        return Fail(InvalidParameter);
    return StrokePath(pen, path->ToQPainterPath());
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path)
{
    if (!path)
        return Fail(InvalidParameter);
    return FillQPath(brush, path->ToQPainterPath());
}

Status Graphics::FillRegion(const Brush* brush, const Region* region)
{
    if (!region)
        return Fail(InvalidParameter);
    return FillQPath(brush, region->ToQPainterPath());
}

// ---- images ----

Status Graphics::DrawImageRect(Image* image, const QRectF& dest, const QRectF& source, const ImageAttributes* attributes)
{
    // The central point for images placed in an upright rectangle; overloads that do not test the
    // image or painter themselves rely on this check.
    if (!m_painter || !image || image->ToQImage().isNull())
        return Fail(InvalidParameter);
    // The painter is already open on the target's pixels, so reading from the same image while
    // writing to it is refused.
    if (image == m_target)
        return Fail(ObjectBusy);
    if (attributes && !attributes->IsIdentity(ColorAdjustTypeBitmap)) {
        // Only the needed part is copied, so the colour adjustment does not run over the whole
        // image. The copy is widened to whole pixels: a source from 0.5 to 2.5 takes pixels 0 to
        // 3, and that whole part is then fitted to dest.
        const QImage part = image->ToQImage().copy(source.toAlignedRect());
        m_painter->drawImage(dest, attributes->Apply(part, ColorAdjustTypeBitmap));
    } else if (m_painter->testRenderHint(QPainter::SmoothPixmapTransform) && IsWholePixelCopy(dest, source)) {
        // Smoothing changes no pixel of a picture laid on whole pixels at its
        // own size, but it takes Qt off its plain blit onto a sampling path
        // that hands even a small picture to its thread pool.
        m_painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        m_painter->drawImage(dest, image->DrawingPixels(), source);
        // The branch is entered only when this hint was on, so setting it to true puts back the
        // earlier state.
        m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    } else {
        m_painter->drawImage(dest, image->DrawingPixels(), source);
    }
    return Ok;
}

// Tells whether each source pixel lands exactly on one device pixel. It uses m_painter without a
// check, so the caller must have made sure there is one.
bool Graphics::IsWholePixelCopy(const QRectF& dest, const QRectF& source) const
{
    // The device's own scale (a high-density screen's) is in this transform too.
    const QTransform& toDevice = m_painter->deviceTransform();
    // Any scale, rotation or shear in the full device transform would need resampling, as would a
    // source and destination of different sizes.
    if (dest.size() != source.size() || toDevice.type() > QTransform::TxTranslate)
        return false;
    // Checking one corner is enough, because the sizes are equal and the source size must be whole
    // too. The position is tested after the transform: x = 10.5 fails by itself but passes under a
    // shift of 0.5, which puts it at 11.
    const QPointF at = toDevice.map(dest.topLeft());
    auto whole = [](qreal v) { return v == std::floor(v); };
    return whole(at.x()) && whole(at.y()) && whole(source.x()) && whole(source.y()) && whole(source.width()) &&
           whole(source.height());
}

Status Graphics::DrawImage(Image* image, INT x, INT y) { return DrawImage(image, REAL(x), REAL(y)); }

Status Graphics::DrawImage(Image* image, REAL x, REAL y)
{
    if (!image)
        return Fail(InvalidParameter);
    // The image is drawn at one unit per pixel, measured by its pixel width and height; its
    // resolution plays no part.
    const QRectF all(0, 0, image->GetWidth(), image->GetHeight());
    return DrawImageRect(image, all.translated(x, y), all, nullptr);
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT w, INT h)
{
    return DrawImage(image, REAL(x), REAL(y), REAL(w), REAL(h));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h)
{
    if (!image)
        return Fail(InvalidParameter);
    return DrawImageRect(image, QRectF(x, y, w, h), QRectF(0, 0, image->GetWidth(), image->GetHeight()), nullptr);
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT sx, INT sy, INT sw, INT sh, Unit unit)
{
    return DrawImage(image, REAL(x), REAL(y), REAL(sx), REAL(sy), REAL(sw), REAL(sh), unit);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit)
{
    if (unit != UnitPixel)
        return Fail(NotImplemented);
    // The destination takes its size from the source part, so this overload copies without scaling
    // in world units.
    return DrawImageRect(image, QRectF(x, y, sw, sh), QRectF(sx, sy, sw, sh), nullptr);
}

Status Graphics::DrawImage(Image* image, const Rect& d, INT sx, INT sy, INT sw, INT sh, Unit unit,
                           const ImageAttributes* attributes, void*, void*)
{
    return DrawImage(image, RectF(REAL(d.X), REAL(d.Y), REAL(d.Width), REAL(d.Height)), REAL(sx), REAL(sy), REAL(sw),
                     REAL(sh), unit, attributes);
}

Status Graphics::DrawImage(Image* image, const RectF& d, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit,
                           const ImageAttributes* attributes, void*, void*)
{
    if (unit != UnitPixel)
        return Fail(NotImplemented);
    return DrawImageRect(image, ToQRectF(d), QRectF(sx, sy, sw, sh), attributes);
}

Status Graphics::DrawImage(Image* image, const PointF* corners, INT count)
{
    // The three points are where the top left, top right and bottom left corners of the image
    // land. The fourth corner follows from them, so the result is always a parallelogram.
    if (!m_painter || !image || !corners || count != 3 || image->GetWidth() == 0)
        return Fail(InvalidParameter);
    const qreal w = image->GetWidth();
    const qreal h = image->GetHeight();
    // The edge vectors divided by the image size give the step for one pixel along each axis. A
    // 100 by 50 image with corners 0, 0 and 200, 0 and 0, 50 gets steps of 2 and 1, so pixel 50,
    // 25 lands at 100, 25.
    const QTransform t((corners[1].X - corners[0].X) / w, (corners[1].Y - corners[0].Y) / w,
                       (corners[2].X - corners[0].X) / h, (corners[2].Y - corners[0].Y) / h, corners[0].X, corners[0].Y);
    m_painter->save();
    // The placement is the left factor, so it acts first and the current world transform applies
    // to its result.
    m_painter->setWorldTransform(t * m_painter->worldTransform());
    m_painter->drawImage(QPointF(0, 0), image->ToQImage());
    m_painter->restore();
    return Ok;
}

// ---- text ----

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                            const StringFormat* format, const Brush* brush)
{
    if (!m_painter || !text || !font || !brush || font->GetLastStatus() != Ok)
        return Fail(InvalidParameter);
    // The em size is converted to pixels with this object's resolution. MeasureString does the
    // same and uses the same layout call, which keeps measured and drawn text in agreement; change
    // both together.
    const QFont qfont = font->ToQFont(font->EmPixels(GetDpiY()));
    const TextBlock block = LayoutText(WideToQString(text, length), qfont, layout, format);
    m_painter->save();
    // An empty rectangle means the layout asks for no clipping. Otherwise it is intersected with
    // the clip already in force, so text cannot escape the caller's clip, and the later restore
    // removes it again.
    if (!block.clip.isEmpty())
        m_painter->setClipRect(block.clip, Qt::IntersectClip);
    m_painter->setFont(qfont);
    // Qt paints text with the pen, so the brush is wrapped in one.
    m_painter->setPen(QPen(brush->ToQBrush(), 0));
    // drawText expects the baseline, while each line records its top, so the ascent is added: a
    // top of 20 and an ascent of 12 draw at 32.
    for (const TextLine& line : block.lines)
        m_painter->drawText(line.topLeft + QPointF(0, block.ascent), line.text);
    m_painter->restore();
    return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush)
{
    // A point origin is passed on as a layout rectangle of zero width and height at that point.
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush)
{
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                               const StringFormat* format, RectF* box, INT* codepointsFitted, INT* linesFilled) const
{
    // The box is required, but the two counters may be null. On failure the counters are not
    // written.
    if (!text || !font || !box)
        return Fail(InvalidParameter);
    // An unusable font still leaves a defined result, a box of zero size at the layout origin,
    // before the failure is reported.
    if (font->GetLastStatus() != Ok) {
        *box = RectF(layout.X, layout.Y, 0, 0);
        return Fail(InvalidParameter);
    }
    const QFont qfont = font->ToQFont(font->EmPixels(GetDpiY()));
    const TextBlock block = LayoutText(WideToQString(text, length), qfont, layout, format);
    *box = block.lines.empty() ? RectF(layout.X, layout.Y, 0, 0) : FromQRectF(block.bounds);
    if (codepointsFitted)
        *codepointsFitted = block.charsFitted;
    if (linesFilled)
        *linesFilled = INT(block.lines.size());
    return Ok;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin, RectF* box) const
{
    return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, box);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* box) const
{
    return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, box);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout, RectF* box) const
{
    return MeasureString(text, length, font, layout, nullptr, box);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const SizeF& area,
                               const StringFormat* format, SizeF* size, INT* codepointsFitted, INT* linesFilled) const
{
    if (!size)
        return Fail(InvalidParameter);
    // Starts out as all zeros, so if the inner call fails before writing it, the caller gets a
    // size of 0 by 0.
    RectF box;
    const Status s =
        MeasureString(text, length, font, RectF(0, 0, area.Width, area.Height), format, &box, codepointsFitted, linesFilled);
    *size = SizeF(box.Width, box.Height);
    // Returned as it is, because the inner call has already passed its own failure through Fail.
    return s;
}

// Without a Graphics to ask, the height is worked out for 96 dots per inch.
REAL Font::GetHeight(const Graphics* graphics) const { return GetHeight(graphics ? graphics->GetDpiY() : 96.0f); }

} // namespace Gdiplus

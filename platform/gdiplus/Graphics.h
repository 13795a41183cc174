/*
 * Offers the GDI+ drawing calls on top of one QPainter, held in m_painter. Settings such as
 * smoothing, interpolation and the clip live in a State that the getters read back, while the
 * transform is stored next to it on the saved stack. The inline overloads mostly unpack points and
 * rectangles and hand them to a sibling, so a change to the overload underneath reaches them as
 * well. Errors are noted through Fail and collected later with GetLastStatus.
 */
#pragma once
// GDI+ drawing surface over QPainter: on an Image (its pixels), or over a
// painter the caller already has (a widget's paint event, in place of a
// device context). Defaults as in GDI+: no anti-aliasing of shapes,
// anti-aliased text, bilinear image scaling, 96 dpi.

#include "gdiplus/Brush.h"
#include "gdiplus/Font.h"
#include "gdiplus/GraphicsPath.h"
#include "gdiplus/Image.h"
#include "gdiplus/ImageAttributes.h"
#include "gdiplus/Matrix.h"
#include "gdiplus/Pen.h"

#include <QPainter>
#include <memory>
#include <optional>
#include <vector>

namespace Gdiplus {

// The target image and the painter in use are held by plain pointers, which keep nothing alive.
// The image, or the painter passed in by the caller, must therefore outlive the drawing done here.
class Graphics {
public:
    explicit Graphics(Image* image);
    explicit Graphics(QPainter* painter);
    ~Graphics();
    // Two copies would draw through the same painter while each kept its own State and saved
    // stack, and m_ownPainter can have just one owner.
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // The caller owns the result and must delete it. Plain new throws instead of returning null,
    // so a null check on the result says nothing about whether the image can be drawn on.
    static Graphics* FromImage(Image* image) { return new Graphics(image); }

    // Reading resets the status to Ok, which is why the member is mutable. After
    // Fail(InvalidParameter) the first call gives InvalidParameter and the next one Ok, so keep
    // the value in a variable if it is needed twice.
    Status GetLastStatus() const
    {
        Status s = m_lastStatus;
        m_lastStatus = Ok;
        return s;
    }
    // Kept as a no-op for callers written against GDI+; it does not touch the painter.
    void Flush() {}
    // Fixed at 96 whatever the screen or image, so a 12 point size comes to 12 / 72 * 96 = 16
    // pixels.
    REAL GetDpiX() const { return 96.0f; }
    REAL GetDpiY() const { return 96.0f; }

    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return m_state.smoothing; }
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const { return m_state.interpolation; }
    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const { return m_state.textHint; }
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    PixelOffsetMode GetPixelOffsetMode() const { return m_state.pixelOffset; }
    Status SetCompositingMode(CompositingMode mode);
    CompositingMode GetCompositingMode() const { return m_state.compositing; }
    Status SetCompositingQuality(CompositingQuality q);
    Status SetPageUnit(Unit unit);
    Unit GetPageUnit() const { return m_state.pageUnit; }
    // The scale is not stored and changes nothing in State; Ok is returned for whatever value is
    // passed.
    Status SetPageScale(REAL) { return Ok; }

    // Prepending, the default, applies the new step to a point before the existing transform. In
    // GDI+ terms, with a scale of 2 already set, a translation by 10 takes x = 1 to (1 + 10) * 2 =
    // 22; appended, it gives 1 * 2 + 10 = 12.
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status MultiplyTransform(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
    Status SetTransform(const Matrix* matrix);
    Status GetTransform(Matrix* matrix) const;
    Status ResetTransform();

    // The default mode replaces the clip instead of narrowing it. A bare nullptr does not compile
    // as the argument, since the Graphics, GraphicsPath and Region overloads match it equally
    // well.
    Status SetClip(const Graphics* g, CombineMode mode = CombineModeReplace);
    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const GraphicsPath* path, CombineMode mode = CombineModeReplace);
    Status SetClip(const Region* region, CombineMode mode = CombineModeReplace);
    // The intersect and exclude helpers fix the mode and go through SetClip, so clip rules belong
    // there. With a clip from x = 0 to 10 and a rectangle from 5 to 15, intersecting leaves 5 to
    // 10 and excluding leaves 0 to 5.
    Status IntersectClip(const RectF& rect) { return SetClip(rect, CombineModeIntersect); }
    Status IntersectClip(const Rect& rect) { return SetClip(rect, CombineModeIntersect); }
    Status IntersectClip(const Region* region) { return SetClip(region, CombineModeIntersect); }
    Status ExcludeClip(const RectF& rect) { return SetClip(rect, CombineModeExclude); }
    Status ExcludeClip(const Rect& rect) { return SetClip(rect, CombineModeExclude); }
    Status ExcludeClip(const Region* region) { return SetClip(region, CombineModeExclude); }
    Status ResetClip();
    Status GetClip(Region* region) const;
    Status GetClipBounds(RectF* rect) const;
    // Gives the same answer as GetClipBounds; no separate visible area is worked out.
    Status GetVisibleClipBounds(RectF* rect) const { return GetClipBounds(rect); }
    BOOL IsClipEmpty() const;
    BOOL IsVisible(const PointF& p) const;
    BOOL IsVisible(INT x, INT y) const { return IsVisible(PointF(REAL(x), REAL(y))); }

    GraphicsState Save();
    Status Restore(GraphicsState state);

    Status Clear(const Color& color);

    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    // With INT and REAL overloads side by side, the four coordinates must agree in type.
    // DrawLine(pen, 1, 2.5f, 3, 4) is ambiguous and does not compile, and neither do four doubles,
    // which convert equally well to both.
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
    Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
    Status DrawLine(const Pen* pen, const Point& a, const Point& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
    Status DrawLines(const Pen* pen, const PointF* pts, INT count);
    Status DrawLines(const Pen* pen, const Point* pts, INT count);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h);
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT w, INT h);
    Status DrawRectangle(const Pen* pen, const RectF& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
    Status DrawRectangle(const Pen* pen, const Rect& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
    Status DrawRectangles(const Pen* pen, const RectF* rects, INT count);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
    Status FillRectangle(const Brush* brush, INT x, INT y, INT w, INT h);
    Status FillRectangle(const Brush* brush, const RectF& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
    Status FillRectangle(const Brush* brush, const Rect& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
    Status FillRectangles(const Brush* brush, const RectF* rects, INT count);
    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h);
    Status DrawEllipse(const Pen* pen, INT x, INT y, INT w, INT h);
    Status DrawEllipse(const Pen* pen, const RectF& r) { return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
    Status DrawEllipse(const Pen* pen, const Rect& r) { return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
    Status FillEllipse(const Brush* brush, INT x, INT y, INT w, INT h);
    Status FillEllipse(const Brush* brush, const RectF& r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
    Status FillEllipse(const Brush* brush, const Rect& r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
    Status DrawArc(const Pen* pen, const RectF& r, REAL start, REAL sweep);
    // Angles are degrees as in GDI+: clockwise from the positive x axis on a y-down surface.
    Status DrawArc(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep)
    {
        return DrawArc(pen, RectF(x, y, w, h), start, sweep);
    }
    Status DrawPie(const Pen* pen, const RectF& r, REAL start, REAL sweep);
    Status FillPie(const Brush* brush, const RectF& r, REAL start, REAL sweep);
    Status FillPie(const Brush* brush, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep)
    {
        return FillPie(brush, RectF(x, y, w, h), start, sweep);
    }
    Status DrawPolygon(const Pen* pen, const PointF* pts, INT count);
    Status DrawPolygon(const Pen* pen, const Point* pts, INT count);
    // The mode matters where an outline crosses itself: FillModeAlternate leaves the middle of a
    // five-pointed star empty, FillModeWinding fills it.
    Status FillPolygon(const Brush* brush, const PointF* pts, INT count, FillMode mode = FillModeAlternate);
    Status FillPolygon(const Brush* brush, const Point* pts, INT count, FillMode mode = FillModeAlternate);
    Status DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
    Status DrawCurve(const Pen* pen, const PointF* pts, INT count, REAL tension = 0.5f);
    Status DrawClosedCurve(const Pen* pen, const PointF* pts, INT count, REAL tension = 0.5f);
    Status FillClosedCurve(const Brush* brush, const PointF* pts, INT count, FillMode mode = FillModeAlternate,
                           REAL tension = 0.5f);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status FillRegion(const Brush* brush, const Region* region);

    // Images: at their own size, or stretched into a rectangle; the source
    // part and image attributes as in GDI+ (pixel units only).
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, REAL x, REAL y);
    Status DrawImage(Image* image, const PointF& p) { return DrawImage(image, p.X, p.Y); }
    Status DrawImage(Image* image, const Point& p) { return DrawImage(image, p.X, p.Y); }
    Status DrawImage(Image* image, INT x, INT y, INT w, INT h);
    Status DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h);
    Status DrawImage(Image* image, const RectF& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
    Status DrawImage(Image* image, const Rect& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
    // The numbers after x and y pick the source part here, not a destination size as in the x, y,
    // w, h form. With (10, 20, 0, 0, 32, 16, UnitPixel) the upper left 32 by 16 pixels of the
    // image go to (10, 20).
    Status DrawImage(Image* image, INT x, INT y, INT sx, INT sy, INT sw, INT sh, Unit unit);
    Status DrawImage(Image* image, REAL x, REAL y, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit);
    Status DrawImage(Image* image, const Rect& dest, INT sx, INT sy, INT sw, INT sh, Unit unit,
                     const ImageAttributes* attributes = nullptr, void* callback = nullptr, void* data = nullptr);
    Status DrawImage(Image* image, const RectF& dest, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit,
                     const ImageAttributes* attributes = nullptr, void* callback = nullptr, void* data = nullptr);
    // Parallelogram: upper-left, upper-right, lower-left corners.
    Status DrawImage(Image* image, const PointF* corners, INT count);

    // Text (GDI+'s layout rules, TextLayout.h); a failed font draws nothing
    // and gives InvalidParameter.
    Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout, const StringFormat* format,
                      const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                      const StringFormat* format, const Brush* brush);
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                         const StringFormat* format, RectF* box, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin, RectF* box) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                         const StringFormat* format, RectF* box) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout, RectF* box) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const SizeF& area,
                         const StringFormat* format, SizeF* size, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;

    // The painter (for callers that mix in Qt drawing).
    QPainter* Painter() const { return m_painter; }

private:
    // Holds values and no pointers, so a copy is a full snapshot that later setters cannot alter.
    // A new setting that Restore should bring back belongs in here.
    struct State {
        SmoothingMode smoothing = SmoothingModeNone;
        InterpolationMode interpolation = InterpolationModeBilinear;
        TextRenderingHint textHint = TextRenderingHintSystemDefault;
        PixelOffsetMode pixelOffset = PixelOffsetModeDefault;
        CompositingMode compositing = CompositingModeSourceOver;
        Unit pageUnit = UnitDisplay;
        // The optional keeps two cases apart: no value means no limit, while an empty path leaves
        // nothing to draw on. Device coordinates keep the clip in place when the world transform
        // changes afterwards.
        std::optional<QPainterPath> clip; // device coordinates; none: everything
    };

    // Hands the status back so that a method can record and return it in one statement. It
    // overwrites, so of two failures before a GetLastStatus the later one is reported. It is const
    // so that const methods such as MeasureString can use it.
    Status Fail(Status s) const
    {
        m_lastStatus = s;
        return s;
    }
    void ApplyShapeHints();
    void ApplyClip();
    Status StrokePath(const Pen* pen, const QPainterPath& path);
    Status FillQPath(const Brush* brush, const QPainterPath& path);
    // The path arrives in world coordinates but State::clip is in device coordinates, so it has to
    // be mapped before the two are combined.
    Status CombineClip(const QPainterPath& worldPath, CombineMode mode);
    Status DrawImageRect(Image* image, const QRectF& dest, const QRectF& source, const ImageAttributes* attributes);
    // The source lands unscaled on whole device pixels.
    bool IsWholePixelCopy(const QRectF& dest, const QRectF& source) const;
    QRectF DeviceRect() const;

    // Deletes its painter together with this object. A painter that belongs to the caller must not
    // be put here, or it would be deleted twice.
    std::unique_ptr<QPainter> m_ownPainter;
    QPainter* m_painter = nullptr;
    Image* m_target = nullptr;
    State m_state;
    // State has no matrix field, so the transform is saved beside it; both halves of a pair must
    // be put back together.
    std::vector<std::pair<State, QTransform>> m_saved;
    mutable Status m_lastStatus = Ok;
};

} // namespace Gdiplus

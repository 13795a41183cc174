/*
 * Turns GDI+ brush settings into Qt brushes at the time of painting. Solid, hatch and gradient
 * brushes keep only their colours and geometry and build a new QBrush in each ToQBrush call, so a
 * changed colour or wrap mode shows at the next call. The texture brush instead converts its
 * picture once, in the constructor, and reports a bad image through the status it inherits from
 * Brush.
 */
#include "gdiplus/Brush.h"

#include "gdiplus/Image.h"
#include "gdiplus/QtBridge.h"

#include <QImage>
#include <QLinearGradient>

namespace Gdiplus {

namespace {

// 8 × 8 ordered-dither thresholds: a percent hatch sets the pixels whose
// threshold lies below its share of 64.
constexpr int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// Both coordinates must lie in 0 to 7. The share is cut to whole pixels: 25 percent gives 16 of
// the 64, and 5 percent gives 3, from 3.2. As each threshold from 0 to 63 occurs once, exactly
// that many pixels are set.
bool PercentHatch(int percent, int x, int y) { return kBayer[y][x] < percent * 64 / 100; }

// Whether the pixel (x, y) of the 8 × 8 hatch cell is foreground.
bool HatchBit(HatchStyle style, int x, int y)
{
    switch (style) {
    case HatchStyleHorizontal: return y == 0;
    case HatchStyleVertical: return x == 0;
    case HatchStyleForwardDiagonal: return x == y;
    case HatchStyleBackwardDiagonal: return x == 7 - y;
    case HatchStyleCross: return x == 0 || y == 0;
    case HatchStyleDiagonalCross: return x == y || x == 7 - y;
    case HatchStyle05Percent: return PercentHatch(5, x, y);
    case HatchStyle10Percent: return PercentHatch(10, x, y);
    case HatchStyle20Percent: return PercentHatch(20, x, y);
    case HatchStyle25Percent: return PercentHatch(25, x, y);
    case HatchStyle30Percent: return PercentHatch(30, x, y);
    case HatchStyle40Percent: return PercentHatch(40, x, y);
    // The same pixels as PercentHatch(50, x, y) would set: the thresholds below 32 form this
    // checkerboard.
    case HatchStyle50Percent: return (x + y) % 2 == 0;
    case HatchStyle60Percent: return PercentHatch(60, x, y);
    case HatchStyle70Percent: return PercentHatch(70, x, y);
    case HatchStyle75Percent: return PercentHatch(75, x, y);
    case HatchStyle80Percent: return PercentHatch(80, x, y);
    case HatchStyle90Percent: return PercentHatch(90, x, y);
    case HatchStyleDottedGrid: return (y == 0 && x % 2 == 0) || (x == 0 && y % 2 == 0);
    case HatchStyleDottedDiamond: return (x == y || x == 7 - y) && x % 2 == 0;
    // Blocks of 2 × 2 pixels; the large board below uses blocks of 4 × 4, so both repeat evenly
    // within the cell.
    case HatchStyleSmallCheckerBoard: return ((x / 2) + (y / 2)) % 2 == 0;
    case HatchStyleLargeCheckerBoard: return ((x / 4) + (y / 4)) % 2 == 0;
    // Centred on (3, 3) with a reach of 3, the diamond covers 0 to 6 each way. Row 7 and column 7
    // stay background and part it from the next cell.
    case HatchStyleSolidDiamond: return std::abs(x - 3) + std::abs(y - 3) <= 3;
    // Hatch styles without a case of their own are drawn as the 50 percent checkerboard.
    default: return (x + y) % 2 == 0;
    }
}

} // namespace

QBrush SolidBrush::ToQBrush() const { return QBrush(ToQColor(m_color)); }

QBrush HatchBrush::ToQBrush() const
{
    QImage cell(8, 8, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so all 64 are written, background ones too.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            cell.setPixel(x, y, HatchBit(m_style, x, y) ? m_fore.GetValue() : m_back.GetValue());
    // Qt repeats an image brush over the painted area, which makes the single cell a hatch.
    return QBrush(cell);
}

LinearGradientBrush::LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2)
    : Brush(BrushTypeLinearGradient), m_p1(p1), m_p2(p2), m_c1(c1), m_c2(c2)
{
}

LinearGradientBrush::LinearGradientBrush(const Point& p1, const Point& p2, const Color& c1, const Color& c2)
    : LinearGradientBrush(PointF(REAL(p1.X), REAL(p1.Y)), PointF(REAL(p2.X), REAL(p2.Y)), c1, c2)
{
}

// The mode picks which corners the colours run between. For a rectangle at (10, 20), 100 wide and
// 50 high, vertical runs from (10, 20) to (10, 70) and backward diagonal from (110, 20) to (10,
// 70). Other modes run along the top edge, from left to right.
LinearGradientBrush::LinearGradientBrush(const RectF& r, const Color& c1, const Color& c2, LinearGradientMode mode)
    : Brush(BrushTypeLinearGradient), m_c1(c1), m_c2(c2)
{
    switch (mode) {
    case LinearGradientModeVertical:
        m_p1 = PointF(r.X, r.Y);
        m_p2 = PointF(r.X, r.GetBottom());
        break;
    case LinearGradientModeForwardDiagonal:
        m_p1 = PointF(r.X, r.Y);
        m_p2 = PointF(r.GetRight(), r.GetBottom());
        break;
    case LinearGradientModeBackwardDiagonal:
        m_p1 = PointF(r.GetRight(), r.Y);
        m_p2 = PointF(r.X, r.GetBottom());
        break;
    default:
        m_p1 = PointF(r.X, r.Y);
        m_p2 = PointF(r.GetRight(), r.Y);
        break;
    }
}

LinearGradientBrush::LinearGradientBrush(const Rect& r, const Color& c1, const Color& c2, LinearGradientMode mode)
    : LinearGradientBrush(RectF(REAL(r.X), REAL(r.Y), REAL(r.Width), REAL(r.Height)), c1, c2, mode)
{
}

QBrush LinearGradientBrush::ToQBrush() const
{
    QLinearGradient g(m_p1.X, m_p1.Y, m_p2.X, m_p2.Y);
    g.setColorAt(0, ToQColor(m_c1));
    g.setColorAt(1, ToQColor(m_c2));
    // The spread decides the colours beyond the two end points: clamp holds the end colour, tile
    // starts again from the first, and the remaining wrap modes mirror the run.
    g.setSpread(m_wrap == WrapModeClamp ? QGradient::PadSpread
                : m_wrap == WrapModeTile ? QGradient::RepeatSpread
                                         : QGradient::ReflectSpread);
    return QBrush(g);
}

TextureBrush::TextureBrush(Image* image, WrapMode) : Brush(BrushTypeTextureFill)
{
    // On this path m_brush stays a default QBrush, which paints nothing, and the caller learns of
    // the failure from GetLastStatus.
    if (!image || image->GetWidth() == 0) {
        SetStatus(InvalidParameter);
        return;
    }
    m_brush = QBrush(image->ToQImage());
}

QBrush TextureBrush::ToQBrush() const { return m_brush; }

} // namespace Gdiplus

/*
 * Checks fonts, text layout, drawing, paths, matrices and regions by running them for real and
 * looking at the outcome. Drawing tests paint on a small bitmap, or through a QPainter on an
 * image, and then compare single pixels, count the changed ones or compare whole pictures. Text is
 * judged by measured boxes with some slack, since glyph sizes depend on the font, while flat
 * colours are compared exactly. The font tests need the WenQuanYi Micro Hei and Liberation Sans
 * families to be installed.
 */
#include "gdiplus/Gdiplus.h"

#include <QFontInfo>
#include <QRawFont>
#include <gtest/gtest.h>

#include <limits>

using namespace Gdiplus;

namespace {

ARGB PixelOf(Bitmap& b, int x, int y)
{
    Color c;
    EXPECT_EQ(b.GetPixel(x, y, &c), Ok);
    return c.GetValue();
}

// Counts pixels that differ at all from the background, alpha included, so the faint edge pixels
// of smoothed text count too. The background must be the exact colour the bitmap was cleared to.
int CountPixels(Bitmap& b, ARGB background)
{
    int n = 0;
    for (UINT y = 0; y < b.GetHeight(); ++y)
        for (UINT x = 0; x < b.GetWidth(); ++x)
            n += PixelOf(b, int(x), int(y)) != background;
    return n;
}

} // namespace

TEST(FontTest, WindowsFacesMapToInstalledFonts)
{
    struct Case {
        const wchar_t* face;
        const char* family;
    };
    const Case cases[] = {
        {L"黑体", "WenQuanYi Micro Hei"},   {L"宋体", "WenQuanYi Micro Hei"},
        {L"微软雅黑", "WenQuanYi Micro Hei"}, {L"Arial", "Liberation Sans"},
        {L"Microsoft Sans Serif", "Liberation Sans"}, {L"arial", "Liberation Sans"},
    };
    // The last row repeats Arial in lower case: face names must match whatever their case.
    for (const Case& c : cases) {
        const FontFamily family(c.face);
        EXPECT_EQ(family.GetLastStatus(), Ok) << c.family;
        EXPECT_EQ(family.ResolvedFamily().toStdString(), c.family);
        const Font font(c.face, 12);
        EXPECT_EQ(font.GetLastStatus(), Ok);
        EXPECT_TRUE(font.IsAvailable());
    }
}

TEST(FontTest, UnknownFaceIsAFailedFontThatDrawsNothing)
{
    const Font font(L"No Such Face 4711", 20);
    EXPECT_EQ(font.GetLastStatus(), FontFamilyNotFound);
    Bitmap bmp(100, 40);
    Graphics g(&bmp);
    g.Clear(Color(0xFFFFFFFF));
    SolidBrush black(Color(0xFF000000));
    EXPECT_EQ(g.DrawString(L"Hello", -1, &font, PointF(2, 2), &black), InvalidParameter);
    // Starts at a non-zero size, so the check of the width shows that a failing measurement still
    // resets the box.
    RectF box(1, 1, 1, 1);
    EXPECT_EQ(g.MeasureString(L"Hello", -1, &font, PointF(0, 0), &box), InvalidParameter);
    EXPECT_EQ(box.Width, 0.0f);
    // Not one pixel may change: an unknown face must not fall back to some other font.
    EXPECT_EQ(CountPixels(bmp, 0xFFFFFFFF), 0);
}

// A stored item may carry any font size: the font is made at the nearest
// size the font engines take.
TEST(FontTest, SizesPastTheEnginesAreTakenAtTheNearestOne)
{
    // NaN fails every ordinary comparison, so a plain range check could let it through; it must
    // come out at the lower end, 1.
    const REAL nan = std::numeric_limits<REAL>::quiet_NaN(), inf = std::numeric_limits<REAL>::infinity();
    const struct {
        REAL size;
        int pixels;
    } rows[] = {{12, 12}, {0.2f, 1}, {-5, 1}, {nan, 1}, {2.2146e9f, 32767}, {inf, 32767}};
    // The sizes go past both ends of the range 1 to 32767. 2.2146e9 is also greater than the
    // largest 32-bit int, 2147483647, so the limit has to be applied before the size becomes an
    // integer.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        const Font font(L"Arial", row.size, FontStyleRegular, UnitPixel);
        EXPECT_EQ(font.ToQFont(font.EmPixels(96)).pixelSize(), row.pixels);
    }
}

TEST(FontTest, ChineseTextWithHeitiHasRealGlyphs)
{
    const Font font(L"黑体", 16, FontStyleRegular, UnitPixel);
    ASSERT_EQ(font.GetLastStatus(), Ok);
    // A QRawFont stands for one physical font, so a character that only a fallback font could
    // supply fails the check.
    const QRawFont raw = QRawFont::fromFont(font.ToQFont(16));
    for (QChar c : QString::fromWCharArray(L"本图片仅作研究交流"))
        EXPECT_TRUE(raw.supportsCharacter(c)) << int(c.unicode());

    Bitmap bmp(200, 40);
    {
        Graphics g(&bmp);
        g.Clear(Color(0xFFFFFFFF));
        SolidBrush black(Color(0xFF000000));
        ASSERT_EQ(g.DrawString(L"本图片仅作研究交流", -1, &font, PointF(2, 2), &black), Ok);
        RectF box;
        ASSERT_EQ(g.MeasureString(L"本图片仅作研究交流", -1, &font, PointF(2, 2), &box), Ok);
        // Nine full-width characters of 16 pixels.
        EXPECT_NEAR(box.Width, 9 * 16, 9 * 2);
        EXPECT_GT(box.Height, 16);
    }
    // The whole text area is about 9 * 16 * 16 = 2304 pixels. More than 300 changed pixels mean
    // that strokes were drawn, and fewer than 2304 that the characters are not solid blocks.
    const int covered = CountPixels(bmp, 0xFFFFFFFF);
    EXPECT_GT(covered, 300);
    EXPECT_LT(covered, 9 * 16 * 16);
}

TEST(TextLayoutTest, NoWrapKeepsALineInANarrowBox)
{
    Bitmap bmp(10, 10);
    Graphics g(&bmp);
    const Font font(L"Arial", 20, FontStyleRegular, UnitPixel);
    const RectF narrow(0, 0, 60, 400);
    RectF wrapped, single;
    StringFormat f;
    ASSERT_EQ(g.MeasureString(L"several words of text", -1, &font, narrow, &f, &wrapped), Ok);
    f.SetFormatFlags(StringFormatFlagsNoWrap);
    ASSERT_EQ(g.MeasureString(L"several words of text", -1, &font, narrow, &f, &single), Ok);
    // The height grows by whole lines, so more than 2.5 times the single height means at least
    // three lines.
    EXPECT_GT(wrapped.Height, 2.5f * single.Height) << "wraps into several lines";
    EXPECT_GT(single.Width, wrapped.Width) << "one line, wider than the box";
}

TEST(TextLayoutTest, AlignmentAroundTheOriginAndInABox)
{
    Bitmap bmp(10, 10);
    Graphics g(&bmp);
    const Font font(L"Arial", 20, FontStyleRegular, UnitPixel);
    RectF near, centre, far;
    StringFormat f;
    // A point has no box size, so the alignment works around the point itself: near text starts at
    // (100, 50), centred text has its middle there and far text ends there.
    g.MeasureString(L"Wide text", -1, &font, PointF(100, 50), &f, &near);
    f.SetAlignment(StringAlignmentCenter);
    f.SetLineAlignment(StringAlignmentCenter);
    g.MeasureString(L"Wide text", -1, &font, PointF(100, 50), &f, &centre);
    f.SetAlignment(StringAlignmentFar);
    f.SetLineAlignment(StringAlignmentFar);
    g.MeasureString(L"Wide text", -1, &font, PointF(100, 50), &f, &far);
    EXPECT_FLOAT_EQ(near.X, 100);
    EXPECT_FLOAT_EQ(near.Y, 50);
    EXPECT_NEAR(centre.X + centre.Width / 2, 100, 0.5);
    EXPECT_NEAR(centre.Y + centre.Height / 2, 50, 0.5);
    EXPECT_NEAR(far.GetRight(), 100, 0.5);
    EXPECT_NEAR(far.GetBottom(), 50, 0.5);

    // A narrow box wraps; a vertical format stacks the characters.
    RectF wrapped;
    INT lines = 0;
    // The box has a width but no height; the width alone is enough to make the text wrap.
    g.MeasureString(L"one two three four", -1, &font, RectF(0, 0, 60, 0), nullptr, &wrapped, nullptr, &lines);
    EXPECT_GT(lines, 1);
    // Half a pixel of slack over the box width of 60.
    EXPECT_LE(wrapped.Width, 60.5f);
    StringFormat vertical(StringFormatFlagsDirectionVertical);
    RectF column;
    const Font hei(L"黑体", 20, 0, UnitPixel);
    g.MeasureString(L"黑体字", -1, &hei, PointF(0, 0), &vertical, &column);
    // Three stacked characters of 20 pixels are taller than 60 together, while the column stays
    // narrower than two characters.
    EXPECT_GT(column.Height, 3 * 20);
    EXPECT_LT(column.Width, 2 * 20);
}

TEST(GraphicsTest, FillsClipsAndTransforms)
{
    Bitmap bmp(20, 20);
    Graphics g(&bmp);
    g.Clear(Color(0xFFFFFFFF));
    SolidBrush red(Color(0xFFFF0000));
    g.SetClip(Rect(0, 0, 10, 20));
    // The rectangle covers x 5 to 14 and the clip ends after x 9, so only columns 5 to 9 turn red.
    // Pixel (10, 10) lies in the rectangle but outside the clip.
    g.FillRectangle(&red, 5, 5, 10, 10);
    g.ResetClip();
    EXPECT_EQ(PixelOf(bmp, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(bmp, 9, 14), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(bmp, 10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(PixelOf(bmp, 4, 4), 0xFFFFFFFFu);

    SolidBrush blue(Color(0xFF0000FF));
    const GraphicsState saved = g.Save();
    g.TranslateTransform(15, 0);
    g.ScaleTransform(2, 2); // prepended: scale first, then move
    // The 2 by 2 square is scaled to 4 by 4 and then moved by 15, so it covers x 15 to 18 and y 0
    // to 3. Pixel (18, 3) is its last corner and (19, 4) is just outside.
    g.FillRectangle(&blue, 0, 0, 2, 2);
    g.Restore(saved);
    EXPECT_EQ(PixelOf(bmp, 15, 0), 0xFF0000FFu);
    EXPECT_EQ(PixelOf(bmp, 18, 3), 0xFF0000FFu);
    EXPECT_EQ(PixelOf(bmp, 19, 4), 0xFFFFFFFFu);
    Matrix m;
    // Restore must bring back the transform from before Save, which was the identity.
    g.GetTransform(&m);
    EXPECT_TRUE(m.IsIdentity());
}

TEST(GraphicsTest, HatchBrushesAlternateTheirColours)
{
    Bitmap bmp(8, 8);
    Graphics g(&bmp);
    HatchBrush checker(HatchStyleLargeCheckerBoard, Color(0xFFFFFFFF), Color(0xFF000000));
    g.FillRectangle(&checker, 0, 0, 8, 8);
    // The squares are 4 pixels wide, so a step of 4 to the side changes the colour and a diagonal
    // step of (4, 4) brings it back. Which colour comes first is left open.
    EXPECT_NE(PixelOf(bmp, 0, 0), PixelOf(bmp, 4, 0));
    EXPECT_EQ(PixelOf(bmp, 0, 0), PixelOf(bmp, 4, 4));
}

TEST(GraphicsTest, DrawImageWithColourKeyMakesTheKeyTransparent)
{
    Bitmap src(2, 1);
    src.SetPixel(0, 0, Color(0xFFFEFEFE));
    src.SetPixel(1, 0, Color(0xFF102030));
    Bitmap dst(2, 1);
    Graphics g(&dst);
    g.Clear(Color(0xFF00FF00));
    ImageAttributes attr;
    // The range runs from FEFEFE to FFFFFF in each channel: the first source pixel is on its lower
    // edge and is keyed out, the second is far below it.
    attr.SetColorKey(Color(0xFFFEFEFE), Color(0xFFFFFFFF));
    // Without blending between neighbours the surviving pixel can be compared exactly.
    g.SetInterpolationMode(InterpolationModeNearestNeighbor);
    ASSERT_EQ(g.DrawImage(&src, Rect(0, 0, 2, 1), 0, 0, 2, 1, UnitPixel, &attr), Ok);
    // The keyed pixel leaves the green that was there before.
    EXPECT_EQ(PixelOf(dst, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(PixelOf(dst, 1, 0), 0xFF102030u);
}

TEST(GraphicsPathTest, AddStringOutlinesTheText)
{
    const FontFamily family(L"黑体");
    GraphicsPath path;
    ASSERT_EQ(path.AddString(L"中文", -1, &family, FontStyleRegular, 40, PointF(10, 10), nullptr), Ok);
    RectF bounds;
    path.GetBounds(&bounds);
    // Two characters at an em size of 40 are about 80 wide; the limits leave room for the blank
    // margins around the strokes.
    EXPECT_GT(bounds.Width, 60);
    EXPECT_LT(bounds.Width, 90);
    // The given point is the top of the text and not its baseline; from a baseline at 10 the
    // outlines would reach above it.
    EXPECT_GE(bounds.Y, 10);
    Bitmap bmp(120, 70);
    Graphics g(&bmp);
    g.Clear(Color(0xFFFFFFFF));
    SolidBrush black(Color(0xFF000000));
    g.FillPath(&black, &path);
    EXPECT_GT(CountPixels(bmp, 0xFFFFFFFF), 400);

    const FontFamily unknown(L"Nothing Like This");
    GraphicsPath none;
    EXPECT_EQ(none.AddString(L"x", -1, &unknown, 0, 10, PointF(0, 0), nullptr), FontFamilyNotFound);
    // A failed AddString must leave the path without points.
    EXPECT_EQ(none.GetPointCount(), 0);
}

TEST(MatrixTest, PrependAndAppendOrders)
{
    // Translate and Scale prepend by default, so the later call acts first: (1, 1) is scaled to
    // (2, 2) and then moved to (12, 2).
    Matrix prepend;
    prepend.Translate(10, 0);
    prepend.Scale(2, 2); // scale first
    PointF p(1, 1);
    prepend.TransformPoints(&p);
    EXPECT_EQ(p, PointF(12, 2));

    // Appending keeps the order of the calls: (1, 1) is moved to (11, 1) and then scaled to (22,
    // 2).
    Matrix append;
    append.Translate(10, 0);
    append.Scale(2, 2, MatrixOrderAppend); // translate first
    PointF q(1, 1);
    append.TransformPoints(&q);
    EXPECT_EQ(q, PointF(22, 2));

    Matrix rot;
    rot.Rotate(90);
    PointF r(1, 0);
    rot.TransformPoints(&r);
    EXPECT_NEAR(r.X, 0, 1e-6);
    EXPECT_NEAR(r.Y, 1, 1e-6); // clockwise on a y-down surface
}

TEST(RegionTest, CombinationsAndHitTests)
{
    Region r(RectF(0, 0, 10, 10));
    // Cuts the corner from (5, 5) to (10, 10) off the square, so (7, 7) drops out and (2, 2)
    // stays.
    r.Exclude(RectF(5, 5, 10, 10));
    EXPECT_TRUE(r.IsVisible(2, 2));
    EXPECT_FALSE(r.IsVisible(7, 7));
    // The small square lies wholly inside what is left, so Xor removes it: (2, 2) goes, while
    // (4.5, 2) is just beyond its edge and stays.
    r.Xor(RectF(0, 0, 4, 4));
    EXPECT_FALSE(r.IsVisible(2, 2));
    EXPECT_TRUE(r.IsVisible(4.5f, 2.0f));
    // A default region covers the whole plane until it is made empty.
    Region inf;
    EXPECT_TRUE(inf.IsInfinite());
    inf.MakeEmpty();
    EXPECT_TRUE(inf.IsEmpty());
}

TEST(GraphicsTest, DrawsOn24bppBitmaps)
{
    Bitmap bmp(4, 4, PixelFormat24bppRGB);
    {
        Graphics g(&bmp);
        ASSERT_EQ(g.GetLastStatus(), Ok);
        g.Clear(Color(0xFF0000FF));
        SolidBrush red(Color(0xFFFF0000));
        g.FillRectangle(&red, 0, 0, 2, 4);
    }
    // Columns 0 and 1 are painted red and column 2 keeps the cleared blue. The format stores no
    // alpha, so pixels read back as opaque.
    EXPECT_EQ(PixelOf(bmp, 1, 3), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(bmp, 2, 0), 0xFF0000FFu);
}

TEST(GraphicsTest, TextureAndGradientBrushes)
{
    Bitmap tile(2, 1);
    tile.SetPixel(0, 0, Color(0xFFFF0000));
    tile.SetPixel(1, 0, Color(0xFF0000FF));
    TextureBrush texture(&tile);
    EXPECT_EQ(texture.GetLastStatus(), Ok);
    Bitmap bmp(4, 2);
    {
        Graphics g(&bmp);
        g.FillRectangle(&texture, 0, 0, 4, 2);
    }
    // The 2 by 1 tile repeats both ways: column 2 shows tile column 0 again, column 3 shows tile
    // column 1, and row 1 repeats row 0.
    EXPECT_EQ(PixelOf(bmp, 2, 1), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(bmp, 3, 0), 0xFF0000FFu);

    LinearGradientBrush gradient(PointF(0, 0), PointF(100, 0), Color(0xFF000000), Color(0xFFFFFFFF));
    Bitmap wide(100, 1);
    {
        Graphics g(&wide);
        g.FillRectangle(&gradient, 0, 0, 100, 1);
    }
    // Samples near both ends and in the middle; only their order is checked, not the exact shades.
    const Color left(PixelOf(wide, 2, 0)), middle(PixelOf(wide, 50, 0)), right(PixelOf(wide, 97, 0));
    EXPECT_LT(left.GetR(), middle.GetR());
    EXPECT_LT(middle.GetR(), right.GetR());
}

TEST(FontTest, StartupInstallsTheFaceSubstitutionsForWidgets)
{
    ULONG_PTR token = 0;
    const GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    EXPECT_NE(token, 0u);
    // QFontInfo reports the family really in use, so this shows that a plain QFont, made without
    // the GDI+ classes, is substituted as well.
    EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8("黑体"))).family().toStdString(), "WenQuanYi Micro Hei");
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Microsoft Sans Serif"))).family().toStdString(), "Liberation Sans");
    GdiplusShutdown(token);
}

// A see-through picture drawn with high-quality interpolation: on whole
// pixels at its own size, every pixel is Qt's plain blit of it; scaled, or on
// a scaled device, it is still smoothed. (Moved by a fraction at its own size,
// Qt's raster engine lays it on whole pixels either way.)
TEST(GraphicsTest, SmoothedPictureOnWholePixelsIsThePlainBlit)
{
    Bitmap picture(40, 30, PixelFormat32bppPARGB);
    // Colour and alpha both vary, so nearly any blending between neighbours shows. On a
    // premultiplied image setPixel stores the value as given, hence the qPremultiply.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            picture.Pixels().setPixel(x, y, qPremultiply(qRgba(x * 6, 255 - y * 8, (x * y) & 255, (x * 7 + y * 3) & 255)));
    struct Case {
        const char* name;
        RectF dest;
        REAL translate; // a world translation
        qreal deviceScale;
        bool plain; // the same pixels as the plain blit
    } cases[] = {
        {"whole pixels", RectF(7, 5, 40, 30), 0, 1, true},
        {"whole pixels through a translation", RectF(6.5f, 4.5f, 40, 30), 0.5f, 1, true},
        {"scaled", RectF(7, 5, 44, 30), 0, 1, false},
        {"on a scaled device", RectF(7, 5, 40, 30), 0, 1.5, false},
    };
    // In the second case the fractions cancel out: 6.5 + 0.5 = 7 and 4.5 + 0.5 = 5, the same place
    // as in the first. In the last, 40 units cover 60 device pixels, so the picture is scaled
    // although its size matches the destination.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](bool smooth) {
            QImage target(int(64 * c.deviceScale), int(48 * c.deviceScale), QImage::Format_RGB32);
            target.setDevicePixelRatio(c.deviceScale);
            target.fill(qRgb(100, 100, 100));
            QPainter painter(&target);
            {
                // The Graphics borrows the painter, so its block closes before painter.end().
                Graphics g(&painter);
                g.SetInterpolationMode(smooth ? InterpolationModeHighQualityBicubic : InterpolationModeNearestNeighbor);
                g.TranslateTransform(c.translate, c.translate);
                EXPECT_EQ(g.DrawImage(&picture, c.dest), Ok);
                if (smooth) // the mode the caller set stays
                    EXPECT_TRUE(painter.testRenderHint(QPainter::SmoothPixmapTransform));
            }
            painter.end();
            return target;
        };
        const QImage smooth = draw(true), nearest = draw(false);
        // Compared both ways: equal pictures where the plain blit is due, and different ones where
        // smoothing must still take place.
        EXPECT_EQ(smooth == nearest, c.plain);
    }
}

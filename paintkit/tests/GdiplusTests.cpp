/*
 * Checks the shared drawing helpers by what they leave behind: pixels in small bitmaps, measured
 * sizes, encoded bytes and object identity. GdiplusTest holds an initialised CGdiplus for tests
 * that need its default font, brush, pen or logo, while the other tests call static functions or
 * make their own objects. PixelOf and CountPixels read the drawings, and the picture tests compare
 * a reused picture with a fresh drawing of the same text. Tolerances are used where glyph widths
 * or smoothed edges come in.
 */
#include "paintkit/GdiFont.h"
#include "paintkit/Gdiplus.h"

#include "assetlib/ResMgr.h"
#include "testing/Testing.h"
#include "win/Codepage.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <regex>

using namespace Gdiplus;

namespace {

// A failed read is recorded as a test failure but does not stop the test; the default colour is
// returned then.
ARGB PixelOf(Bitmap& b, int x, int y)
{
    Color c;
    EXPECT_EQ(b.GetPixel(x, y, &c), Ok);
    return c.GetValue();
}

// The right and bottom limits are exclusive, and a negative one means the bitmap's edge. Anything
// other than the exact background counts, so faint smoothed edge pixels are included.
int CountPixels(Bitmap& b, ARGB background, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
{
    if (x1 < 0)
        x1 = int(b.GetWidth());
    if (y1 < 0)
        y1 = int(b.GetHeight());
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += PixelOf(b, x, y) != background;
    return n;
}

std::string Property(Image& image, PROPID id)
{
    // GDI+ hands out a property in two steps: first its size, then the item in a buffer of that
    // size.
    const UINT size = image.GetPropertyItemSize(id);
    if (size == 0)
        return "<none>";
    std::vector<BYTE> buffer(size);
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    if (image.GetPropertyItem(id, size, item) != Ok || item->length == 0)
        return "<none>";
    // The item's value points into the buffer, so the text is copied out before the buffer goes.
    // The length includes the closing zero, which is dropped.
    return std::string(static_cast<const char*>(item->value), item->length - 1);
}

// Initialises before each test, so a change of font or colour in one test cannot reach the next.
class GdiplusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_gdiplus = std::make_unique<CGdiplus>();
        m_gdiplus->InitGdiplus();
    }
    std::unique_ptr<CGdiplus> m_gdiplus;
};

} // namespace

TEST(GdiplusStaticTest, ExtensionTable)
{
    CLSID jpeg{}, png{};
    ASSERT_GE(CGdiplus::GetEncoderCLSID(L"image/jpeg", &jpeg), 0);
    ASSERT_GE(CGdiplus::GetEncoderCLSID(L"image/png", &png), 0);
    struct Case {
        const char* ext;
        const wchar_t* mime; // null: no encoder
    };
    // Extensions are matched exactly, in lower case and without a dot: "JPG", ".png" and "jpeg"
    // find nothing. Several extensions that are not image formats, such as "kml", map to the JPEG
    // encoder.
    const Case cases[] = {
        {"bmp", L"image/bmp"}, {"jpg", L"image/jpeg"}, {"gif", L"image/gif"}, {"tif", L"image/tiff"},
        {"png", L"image/png"}, {"omc2", L"image/jpeg"}, {"ozi", L"image/jpeg"}, {"ozf", L"image/jpeg"},
        {"x", L"image/jpeg"},  {"dxf", L"image/jpeg"},  {"3ds", L"image/jpeg"}, {"kvp", L"image/jpeg"},
        {"kml", L"image/jpeg"}, {"JPG", nullptr},       {"jpeg", nullptr},      {"tiff", nullptr},
        {".png", nullptr},     {"", nullptr},
    };
    for (const Case& c : cases) {
        CLSID clsid = png; // a value the look-up must leave alone when it fails
        const BOOL found = CGdiplus::GetImageCLSID(c.ext, clsid);
        if (c.mime) {
            CLSID expected{};
            CGdiplus::GetEncoderCLSID(c.mime, &expected);
            EXPECT_TRUE(found) << c.ext;
            EXPECT_TRUE(clsid == expected) << c.ext;
        } else {
            EXPECT_FALSE(found) << c.ext;
            EXPECT_TRUE(clsid == png) << c.ext;
        }
    }
    CLSID untouched = jpeg;
    // An unknown type gives -1, as 0 is a valid result, and leaves the output as it was.
    EXPECT_EQ(CGdiplus::GetEncoderCLSID(L"image/x-none", &untouched), -1);
    EXPECT_TRUE(untouched == jpeg);
}

TEST(GdiplusStaticTest, PointHelpersAndRectCvt)
{
    struct Case {
        PointF a, b;
        float length, angle;
    };
    const float pi = std::numbers::pi_v<float>;
    // The angle is that of the line from a to b in radians, as atan2 gives it. From (2, 2) to (2,
    // 0) the step is (0, -2), so the result is -pi / 2.
    const Case cases[] = {
        {PointF(0, 0), PointF(3, 4), 5.0f, std::atan2(4.0f, 3.0f)},
        {PointF(0, 0), PointF(0, 1), 1.0f, pi / 2},
        {PointF(1, 1), PointF(0, 1), 1.0f, pi},
        {PointF(2, 2), PointF(2, 0), 2.0f, -pi / 2},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(PointFLength(c.a, c.b), c.length);
        EXPECT_FLOAT_EQ(PointFAngle(c.a, c.b), c.angle);
    }
    EXPECT_EQ(PointF(1.5f, -2.0f) * 2.0f, PointF(3.0f, -4.0f));
    // Rect holds a width and height, CRect a right and bottom edge: 10 + 30 = 40 and 20 + 40 = 60.
    const CRect r = RectCvt(Rect(10, 20, 30, 40));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 60);
}

TEST_F(GdiplusTest, InitGivesRedArialTwelveAndASecondInitKeepsTheState)
{
    Font* font = m_gdiplus->GetDefaultFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetLastStatus(), Ok);
    EXPECT_EQ(font->GetSize(), 12.0f);
    EXPECT_EQ(font->GetUnit(), UnitPoint);
    EXPECT_EQ(font->GetStyle(), FontStyleRegular);
    Color c;
    static_cast<SolidBrush*>(m_gdiplus->GetDefaultBrush())->GetColor(&c);
    EXPECT_EQ(c.GetValue(), 0xFFFF0000u);

    // Moves colour and style away from the defaults, so a second InitGdiplus that started afresh
    // would show.
    m_gdiplus->SetDrawTextColor(Color(0xFF0000FF));
    m_gdiplus->SetDrawTextStyle(FontStyleBold);
    Font* bold = m_gdiplus->GetDefaultFont();
    EXPECT_EQ(bold->GetStyle(), FontStyleBold);
    m_gdiplus->InitGdiplus();
    // The same pointer proves that the font was kept, not made again with equal values.
    EXPECT_EQ(m_gdiplus->GetDefaultFont(), bold);
    static_cast<SolidBrush*>(m_gdiplus->GetDefaultBrush())->GetColor(&c);
    EXPECT_EQ(c.GetValue(), 0xFF0000FFu);
}

TEST_F(GdiplusTest, SameFaceAndSizeKeepTheFontObject)
{
    Font* before = m_gdiplus->GetDefaultFont();
    Brush* brushBefore = m_gdiplus->GetDefaultBrush();
    // Face and size match the defaults, so just the brush is replaced for the new colour.
    m_gdiplus->SetDrawTextFont("Arial", 12, Color(0xFF00FF00));
    EXPECT_EQ(m_gdiplus->GetDefaultFont(), before);
    EXPECT_NE(m_gdiplus->GetDefaultBrush(), brushBefore);
    m_gdiplus->SetDrawTextFont("黑体", 20, Color(0xFF00FF00));
    EXPECT_NE(m_gdiplus->GetDefaultFont(), before);
    EXPECT_EQ(m_gdiplus->GetDefaultFont()->GetSize(), 20.0f);
    // A font handed out earlier is still alive after the change.
    EXPECT_EQ(before->GetSize(), 12.0f);
    EXPECT_EQ(before->GetLastStatus(), Ok);
    // An unknown face does replace the font, with one whose status reports the failure.
    m_gdiplus->SetDrawTextFont("No Such Face", 12, Color(0xFF00FF00));
    EXPECT_EQ(m_gdiplus->GetDefaultFont()->GetLastStatus(), FontFamilyNotFound);
}

TEST_F(GdiplusTest, DrawTextAPutsTheTextAtItsCorner)
{
    Bitmap bmp(60, 50);
    Graphics g(&bmp);
    g.Clear(Color(0xFFFFFFFF));
    m_gdiplus->DrawTextA(&g, 10, 20, "%d", 5);
    // The glyph must lie right of and below (10, 20); the strips above and to the left have to
    // stay clean.
    EXPECT_GT(CountPixels(bmp, 0xFFFFFFFF, 10, 20, 30, 45), 10);
    EXPECT_EQ(CountPixels(bmp, 0xFFFFFFFF, 0, 0, 60, 20), 0);
    EXPECT_EQ(CountPixels(bmp, 0xFFFFFFFF, 0, 0, 10, 50), 0);
    int red = 0;
    for (int y = 20; y < 45; ++y)
        for (int x = 10; x < 30; ++x) {
            const Color c(PixelOf(bmp, x, y));
            // Smoothing mixes the red with the white ground, which raises green and blue while red
            // stays 255. The limit of 64 accepts pixels that are mostly covered.
            red += c.GetR() == 255 && c.GetG() < 64 && c.GetB() < 64;
        }
    EXPECT_GT(red, 3);
}

TEST_F(GdiplusTest, LongTextsAreCutTo511Characters)
{
    // 511 blanks and then visible letters: only the letters past the cut
    // would leave a mark.
    auto drawn = [&](int blanks, bool wide) {
        // Wide enough for a letter that follows 510 blanks to land inside the bitmap.
        Bitmap bmp(2600, 30);
        Graphics g(&bmp);
        g.Clear(Color(0xFFFFFFFF));
        // The text is 600 characters long in each case. With 511 blanks the cut leaves nothing
        // visible; with 510 exactly one M survives.
        const std::string text = std::string(size_t(blanks), ' ') + std::string(size_t(600 - blanks), 'M');
        if (wide)
            m_gdiplus->DrawTextW(&g, 0, 0, L"%ls", win::Utf8ToWide(text).c_str());
        else
            m_gdiplus->DrawTextA(&g, 0, 0, "%s", text.c_str());
        return CountPixels(bmp, 0xFFFFFFFF);
    };
    EXPECT_EQ(drawn(511, false), 0);
    EXPECT_GT(drawn(510, false), 0);
    EXPECT_EQ(drawn(511, true), 0);
    EXPECT_GT(drawn(510, true), 0);
}

TEST_F(GdiplusTest, TextSizes)
{
    Bitmap bmp(10, 10);
    Graphics g(&bmp);
    const SizeF small = m_gdiplus->GetTextSize(&g, "abc");
    const SizeF longer = m_gdiplus->GetTextSize(&g, "abcabc");
    EXPECT_GT(small.Width, 0);
    EXPECT_GT(small.Height, 12);
    // Twice the text is twice the width to within a pixel, so no padding is added for each call.
    EXPECT_NEAR(longer.Width, 2 * small.Width, 1.0);
    // The static form takes its own face and size. 24 points is twice the default 12, hence twice
    // the width.
    const SizeF big = CGdiplus::GetTextSize(&g, "abc", "Arial", 24);
    EXPECT_NEAR(big.Width, 2 * small.Width, 2.0);
    const SizeF none = CGdiplus::GetTextSize(&g, "abc", "No Such Face", 24);
    // A face that cannot be found measures as zero width.
    EXPECT_EQ(none.Width, 0.0f);
}

TEST_F(GdiplusTest, SelectedPenIsSharedYellow)
{
    Pen* pen = m_gdiplus->GetSelectedPen();
    ASSERT_NE(pen, nullptr);
    // Both calls return one shared object, so a caller that changed or deleted the pen would
    // affect the others.
    EXPECT_EQ(m_gdiplus->GetSelectedPen(), pen);
    Color c;
    pen->GetColor(&c);
    EXPECT_EQ(c.GetValue(), 0xFFFFFF00u);
    EXPECT_EQ(pen->GetWidth(), 1.0f);
    EXPECT_EQ(pen->GetUnit(), UnitWorld);
}

TEST_F(GdiplusTest, ShadowTextOutlinesAndFillsAndLeavesTheModes)
{
    Bitmap bmp(120, 60);
    Graphics g(&bmp);
    g.Clear(Color(0xFF000000));
    PointF at(5, 5);
    CGdiplus::DrawShadowText(&g, L"地图", at, Color(0xFFFFFFFF), Color(0xFFFF0000), L"黑体", 40);
    // The call sets these modes and does not restore the old ones, so later drawing on the same
    // Graphics uses them.
    EXPECT_EQ(g.GetSmoothingMode(), SmoothingModeAntiAlias);
    EXPECT_EQ(g.GetInterpolationMode(), InterpolationModeHighQualityBicubic);
    int white = 0, red = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const ARGB p = PixelOf(bmp, x, y);
            // Only exact colours count. Blended edge pixels match neither, so both colours must
            // appear at full strength.
            white += p == 0xFFFFFFFF;
            red += p == 0xFFFF0000;
        }
    EXPECT_GT(white, 100);
    EXPECT_GT(red, 20);
}

// The text's picture drawn whole, as a picture of one text is made.
std::unique_ptr<Bitmap> WholeShadowText(const std::wstring& text, const PointF& at, int& x0, int& y0)
{
    const auto path = CGdiplus::MakeShadowTextPath(text.c_str(), at, L"Arial", 14);
    RectF bounds;
    path->GetBounds(&bounds);
    // The bounds are rounded outwards and given 4 pixels on each side, as the outline reaches
    // beyond the path. A path from 10.3 to 80.6 gives x0 = 6 and a right edge of 85, so the width
    // is 79.
    x0 = int(std::floor(bounds.X)) - 4;
    y0 = int(std::floor(bounds.Y)) - 4;
    const int w = int(std::ceil(bounds.X + bounds.Width)) + 4 - x0, h = int(std::ceil(bounds.Y + bounds.Height)) + 4 - y0;
    std::unique_ptr<Bitmap> image(CGdiplus::GetBitmap(w, h, PixelFormat32bppPARGB));
    Graphics g(image.get());
    // The path keeps its place on the map, so the drawing is shifted to bring (x0, y0) to the
    // bitmap's corner.
    g.TranslateTransform(REAL(-x0), REAL(-y0));
    CGdiplus::DrawShadowPath(&g, *path, Color(0xFFFFFFFF), Color(0xFF000000), 14);
    return image;
}

// Texts as the map's ruler shows them while it pans north and south and zooms:
// the last digits change, the length and the unit change, a prefix comes back.
TEST(ShadowTextPictureTest, EachTextHasThePixelsOfItsWholeDrawing)
{
    const std::vector<std::wstring> texts = {
        L"405.123 km", L"405.117 km", L"405.104 km", L"405.1 km",  L"404.998 km", L"404.998 km", L"1404.998 km",
        L"77.7 m",     L"77.4 m",     L"71.4 m",     L"4.000 km",  L"4.007 km",   L"4.111 km",   L"4.741 km",
        L"9999.9 m",   L"9999.1 m",   L"405.123 km", L"405.123 m", L"0.0 m",      L"1.0 m",      L"1.1 m"};
    // One picture serves the whole table, so each update starts from the pixels the text before it
    // left.
    CGdiplus::ShadowTextPicture picture;
    const PointF at(10, 780);
    int partly = 0;
    std::wstring before;
    for (const std::wstring& text : texts) {
        const bool drawn = picture.Update(text, at, L"Arial", 14, Color(0xFFFFFFFF), Color(0xFF000000));
        // Update reports whether it drew. The table holds "404.998 km" twice in a row, and the
        // second time must give false.
        EXPECT_EQ(drawn, text != before) << QString::fromStdWString(text).toStdString();
        before = text;
        // A value above 0 means that the columns to the left of it were kept from the previous
        // text.
        partly += drawn && picture.RedrawnFrom() > 0;
        int x0 = 0, y0 = 0;
        const auto whole = WholeShadowText(text, at, x0, y0);
        ASSERT_NE(picture.Image(), nullptr);
        // The picture has to report the same corner as the whole drawing, margin included.
        EXPECT_EQ(picture.X(), x0);
        EXPECT_EQ(picture.Y(), y0);
        const QImage& a = picture.Image()->ToQImage();
        const QImage& b = whole->ToQImage();
        // Must stop the test on a different size, as the loop below reads both images with the
        // same coordinates.
        ASSERT_EQ(a.size(), b.size()) << QString::fromStdWString(text).toStdString();
        long differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differ += a.pixel(x, y) != b.pixel(x, y);
        // No tolerance here: the join between kept and redrawn columns must not show in a single
        // pixel.
        EXPECT_EQ(differ, 0) << QString::fromStdWString(text).toStdString();
    }
    // Most changes kept the picture's left columns: the table is about that way.
    EXPECT_GE(partly, 8);
}

// A place, a colour or a size changed draws the whole picture again.
TEST(ShadowTextPictureTest, AnotherPlaceOrStyleDrawsItWhole)
{
    CGdiplus::ShadowTextPicture picture;
    ASSERT_TRUE(picture.Update(L"405.123 km", PointF(10, 780), L"Arial", 14, Color(0xFFFFFFFF), Color(0xFF000000)));
    // A copy of its own, so the next update cannot change the pixels it is compared with.
    const QImage first = picture.Image()->ToQImage().copy();
    // The text is the same and only the second colour differs, yet the picture has to be drawn
    // again from column 0.
    ASSERT_TRUE(picture.Update(L"405.123 km", PointF(10, 780), L"Arial", 14, Color(0xFFFFFFFF), Color(0xFF0000FF)));
    EXPECT_EQ(picture.RedrawnFrom(), 0);
    EXPECT_NE(picture.Image()->ToQImage(), first);
    // Only the last digit changes, which would allow a partial redraw, but the half-pixel move
    // shifts the smoothing of every glyph.
    ASSERT_TRUE(picture.Update(L"405.124 km", PointF(10.5f, 780), L"Arial", 14, Color(0xFFFFFFFF), Color(0xFF0000FF)));
    EXPECT_EQ(picture.RedrawnFrom(), 0);
    ASSERT_TRUE(picture.Update(L"405.125 km", PointF(10.5f, 780), L"Arial", 16, Color(0xFFFFFFFF), Color(0xFF0000FF)));
    EXPECT_EQ(picture.RedrawnFrom(), 0);
    // With nothing changed there is nothing to draw.
    EXPECT_FALSE(picture.Update(L"405.125 km", PointF(10.5f, 780), L"Arial", 16, Color(0xFFFFFFFF), Color(0xFF0000FF)));
}

TEST(GdiplusStaticTest, ImageDataRoundTripsEveryFormat)
{
    std::unique_ptr<Bitmap> bmp(CGdiplus::GetBitmap(12, 10, PixelFormat32bppARGB));
    {
        // The block ends the Graphics before the bitmap is encoded.
        Graphics g(bmp.get());
        g.Clear(Color(0xFF20A040));
    }
    // "kml" stands for the extensions that map to JPEG in the table above.
    for (const char* ext : {"bmp", "jpg", "gif", "tif", "png", "kml"}) {
        CByteArray data;
        ASSERT_EQ(CGdiplus::GetImageData(bmp.get(), ext, data), 1) << ext;
        ASSERT_GT(data.GetSize(), 0) << ext;
        std::unique_ptr<Image> back(CGdiplus::LoadImageFromBuffer(data.GetData(), data.GetSize()));
        // Only the size is compared, since JPEG does not keep exact colours.
        ASSERT_NE(back, nullptr) << ext;
        EXPECT_EQ(back->GetWidth(), 12u) << ext;
        EXPECT_EQ(back->GetHeight(), 10u) << ext;
    }
    CByteArray data;
    // Starts with three bytes, so it shows that a failed call empties the array.
    data.SetSize(3);
    EXPECT_EQ(CGdiplus::GetImageData(bmp.get(), "JPG", data), 0);
    EXPECT_EQ(data.GetSize(), 0);
    EXPECT_EQ(CGdiplus::GetImageData(nullptr, "png", data), 0);
}

TEST(GdiplusStaticTest, LoadersRefuseWhatDoesNotDecode)
{
    const BYTE garbage[] = {0x47, 0x49, 0x46, 0x00, 0x13, 0x37};
    EXPECT_EQ(CGdiplus::LoadImageFromBuffer(garbage, sizeof garbage), nullptr);
    EXPECT_EQ(CGdiplus::LoadImageFromBuffer(nullptr, 0), nullptr);
    const auto folder = testing_support::MakeTempFolder("loaders");
    EXPECT_EQ(CGdiplus::LoadImageUnlock((folder / "none.png").string().c_str()), nullptr);
    testing_support::WriteFileBytes(folder / "empty.png", {});
    EXPECT_EQ(CGdiplus::LoadImageUnlock((folder / "empty.png").string().c_str()), nullptr);

    std::unique_ptr<Bitmap> bmp(CGdiplus::GetBitmap(3, 2));
    CByteArray data;
    ASSERT_EQ(CGdiplus::GetImageData(bmp.get(), "png", data), 1);
    const auto path = folder / "图片.png";
    // Writes a valid file under a name outside ASCII, so the loader also has to handle such a
    // path.
    testing_support::WriteFileBytes(path, std::vector<unsigned char>(data.GetData(), data.GetData() + data.GetSize()));
    std::unique_ptr<Image> image(CGdiplus::LoadImageUnlock(path.string().c_str()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 3u);
    // Not held open: the file can go while the image lives.
    EXPECT_TRUE(std::filesystem::remove(path));
    EXPECT_EQ(image->GetHeight(), 2u);
    EXPECT_EQ(CGdiplus::LoadImageFromResource(65000, reinterpret_cast<const char*>(3)), nullptr);
}

TEST(GdiplusStaticTest, AddTagWritesTheFourTags)
{
    std::unique_ptr<Bitmap> bmp(CGdiplus::GetBitmap(8, 8));
    // The tags are added to the bitmap in memory and have to survive encoding to JPEG and decoding
    // again.
    CGdiplus::AddTag(bmp.get());
    CByteArray data;
    ASSERT_EQ(CGdiplus::GetImageData(bmp.get(), "jpg", data), 1);
    std::unique_ptr<Image> back(CGdiplus::LoadImageFromBuffer(data.GetData(), data.GetSize()));
    ASSERT_NE(back, nullptr);
    // The text is stored in code page 936, so the expected UTF-8 text is converted before the
    // comparison.
    EXPECT_EQ(Property(*back, 33432), win::Utf8ToCp936("本图片仅作研究交流,请合法使用."));
    EXPECT_EQ(Property(*back, 271), "Kestsoft");
    EXPECT_EQ(Property(*back, 272), "Orvanta");
    // The value changes from run to run, so its form alone is checked.
    EXPECT_TRUE(std::regex_match(Property(*back, 36867), std::regex(R"(\d{4}:\d\d:\d\d \d\d:\d\d:\d\d)")))
        << Property(*back, 36867);
}

TEST_F(GdiplusTest, LogoComesFromTheResourceIcon)
{
    // The null result must not be remembered, as the same object has to find the logo once theRes
    // is set.
    EXPECT_EQ(m_gdiplus->GetLogoImage(), nullptr); // no theRes yet
    CResMgr res;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    res.m_hLogoIcon = QIcon(pixmap);
    theRes = &res;
    Bitmap* logo = m_gdiplus->GetLogoImage();
    // Cleared before the assertion below, which may leave the test early: theRes points to a local
    // object and would outlive it.
    theRes = nullptr;
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetWidth(), 32u);
    EXPECT_EQ(PixelOf(*logo, 5, 5), 0xFFFF0000u);
    // theRes is null again by now, so this can succeed only if the first image was kept.
    EXPECT_EQ(m_gdiplus->GetLogoImage(), logo);
}

TEST(GdiFontTextSizeTest, MeasuredOnlyOnceTheFontIsMade)
{
    CGdiFont font("黑体", 12);
    // Before CreateFontA there is no font to measure with, and the width comes back as zero.
    EXPECT_EQ(font.GetTextSize("地图").Width, 0.0f);
    font.CreateFontA();
    const SizeF two = font.GetTextSize("地图");
    const SizeF four = font.GetTextSize("地图地图");
    // 12 points are 16 pixels at 96 dpi and a full-width character is about as wide as the font is
    // high, so two come to about 32.
    EXPECT_NEAR(two.Width, 2 * 16, 3);
    EXPECT_NEAR(four.Width, 2 * two.Width, 1);
    EXPECT_GT(two.Height, 16);
}

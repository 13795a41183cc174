/*
 * Tests bitmap memory access, the image codecs and the drawing of changed pictures. The lock tests
 * check the byte layout, the rules on locking and the way pixels get back into the bitmap. The
 * codec tests save to memory or to a file, load the result again and compare pixels, format, tags
 * or frames; encoders are looked up by MIME type through EncoderOf. Failing input and a failing
 * save are covered too.
 */
#include "gdiplus/Gdiplus.h"
#include "testing/Testing.h"
#include "win/Codepage.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Gdiplus;

namespace {

// Asks for the number of encoders first and then fetches the list. A type that is not found fails
// the test and gives a zeroed id.
CLSID EncoderOf(const wchar_t* mime)
{
    UINT n = 0, size = 0;
    GetImageEncodersSize(&n, &size);
    std::vector<ImageCodecInfo> codecs(n);
    GetImageEncoders(n, size, codecs.data());
    for (const ImageCodecInfo& c : codecs)
        if (std::wcscmp(c.MimeType, mime) == 0)
            return c.Clsid;
    ADD_FAILURE() << "no encoder";
    return CLSID{};
}

ARGB PixelOf(Bitmap& b, int x, int y)
{
    Color c;
    EXPECT_EQ(b.GetPixel(x, y, &c), Ok);
    return c.GetValue();
}

// The largest difference over blue, green and red, at shifts 0, 8 and 16. Alpha is not compared.
int MaxChannelDiff(ARGB a, ARGB b)
{
    int d = 0;
    for (int s = 0; s < 24; s += 8)
        d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return d;
}

} // namespace

TEST(BitmapTest, LockBits24bppGivesBgrRowsPaddedToFour)
{
    Bitmap bmp(3, 2, PixelFormat24bppRGB);
    ASSERT_EQ(bmp.GetLastStatus(), Ok);
    bmp.SetPixel(0, 0, Color(255, 0x11, 0x22, 0x33));
    bmp.SetPixel(2, 1, Color(255, 0xAA, 0xBB, 0xCC));

    BitmapData data{};
    const Rect all(0, 0, 3, 2);
    ASSERT_EQ(bmp.LockBits(&all, ImageLockModeRead, PixelFormat24bppRGB, &data), Ok);
    EXPECT_EQ(data.Stride, 12); // 9 bytes of pixels, padded
    const BYTE* p = static_cast<const BYTE*>(data.Scan0);
    EXPECT_EQ(p[0], 0x33);
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
    // Row 1 starts at byte 12, after the padding, and its third pixel 6 bytes further on; the
    // bytes are again blue, green, red.
    EXPECT_EQ(p[12 + 6], 0xCC);
    EXPECT_EQ(p[12 + 7], 0xBB);
    EXPECT_EQ(p[12 + 8], 0xAA);
    EXPECT_EQ(bmp.UnlockBits(&data), Ok);
}

TEST(BitmapTest, LockBitsConvertsAndWritesBack)
{
    Bitmap bmp(5, 3, PixelFormat32bppARGB);
    BitmapData data{};
    // Covers x 1 to 3 and y 1 to 2, so the first pixel in the locked buffer is (1, 1) of the
    // bitmap.
    const Rect part(1, 1, 3, 2);
    ASSERT_EQ(bmp.LockBits(&part, ImageLockModeWrite, PixelFormat24bppRGB, &data), Ok);
    EXPECT_EQ(data.Stride, 12);
    BYTE* p = static_cast<BYTE*>(data.Scan0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            p[y * data.Stride + x * 3 + 0] = 0x30; // B
            p[y * data.Stride + x * 3 + 1] = 0x20; // G
            p[y * data.Stride + x * 3 + 2] = 0x10; // R
        }
    ASSERT_EQ(bmp.UnlockBits(&data), Ok);
    // The 24-bit buffer has no alpha, so the pixels written back are opaque. The corners outside
    // the locked part keep their transparent zero.
    EXPECT_EQ(PixelOf(bmp, 1, 1), 0xFF102030u);
    EXPECT_EQ(PixelOf(bmp, 3, 2), 0xFF102030u);
    EXPECT_EQ(PixelOf(bmp, 0, 0), 0x00000000u);
    EXPECT_EQ(PixelOf(bmp, 4, 2), 0x00000000u);
}

TEST(BitmapTest, LockBitsRefusesWhatGdiplusRefuses)
{
    Bitmap bmp(4, 4, PixelFormat32bppARGB);
    BitmapData data{};
    // One column more than the bitmap has: a rectangle reaching outside is refused, not cut down.
    const Rect tooBig(0, 0, 5, 4);
    EXPECT_EQ(bmp.LockBits(&tooBig, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
    const Rect all(0, 0, 4, 4);
    ASSERT_EQ(bmp.LockBits(&all, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    BitmapData second{};
    // A bitmap takes one lock at a time; the refused second lock must leave the first one usable.
    EXPECT_EQ(bmp.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &second), WrongState);
    // Index 5 is row 1 of 4 pixels plus column 1.
    static_cast<ARGB*>(data.Scan0)[5] = 0x80FF0000; // in place: (1, 1)
    EXPECT_EQ(bmp.UnlockBits(&data), Ok);
    // The lock was released by the call before, so there is nothing left to unlock.
    EXPECT_EQ(bmp.UnlockBits(&data), WrongState);
    EXPECT_EQ(PixelOf(bmp, 1, 1), 0x80FF0000u);
}

TEST(BitmapTest, UserBufferLock)
{
    Bitmap bmp(2, 2, PixelFormat32bppARGB);
    bmp.SetPixel(1, 0, Color(0x40, 1, 2, 3));
    // Room for four values in each of two rows, twice what the bitmap needs, filled with a marker
    // that shows any write past a row's pixels.
    std::vector<ARGB> mine(4 * 2, 0xDEADBEEF);
    BitmapData data{};
    // With ImageLockModeUserInputBuf the caller supplies the buffer and stride, so both are set
    // before the lock.
    data.Scan0 = mine.data();
    data.Stride = 16;
    const Rect all(0, 0, 2, 2);
    ASSERT_EQ(bmp.LockBits(&all, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppARGB, &data), Ok);
    // Checked before the unlock: for reading, the pixels have to be in the caller's buffer as soon
    // as LockBits returns.
    EXPECT_EQ(mine[1], 0x40010203u);
    EXPECT_EQ(mine[2], 0xDEADBEEFu); // beyond the row's pixels
    EXPECT_EQ(bmp.UnlockBits(&data), Ok);
}

TEST(ImageCodecTest, EveryEncoderRoundTrips)
{
    Bitmap bmp(16, 8, PixelFormat32bppARGB);
    {
        Graphics g(&bmp);
        g.Clear(Color(255, 255, 0, 0));
        SolidBrush blue(Color(255, 0, 0, 255));
        g.FillRectangle(&blue, 8, 0, 8, 8);
    }
    struct Case {
        const wchar_t* mime;
        int tolerance;
        std::vector<BYTE> magic;
        GUID format;
    };
    // The formats without loss must return the exact colours. JPEG is lossy and GIF goes through a
    // palette, so these two get a tolerance.
    const Case cases[] = {
        {L"image/bmp", 0, {'B', 'M'}, ImageFormatBMP},
        {L"image/jpeg", 40, {0xFF, 0xD8}, ImageFormatJPEG},
        {L"image/gif", 8, {'G', 'I', 'F'}, ImageFormatGIF},
        {L"image/tiff", 0, {'I', 'I'}, ImageFormatTIFF},
        {L"image/png", 0, {0x89, 'P', 'N', 'G'}, ImageFormatPNG},
    };
    for (const Case& c : cases) {
        const CLSID clsid = EncoderOf(c.mime);
        std::vector<BYTE> bytes;
        ASSERT_EQ(bmp.Save(bytes, &clsid), Ok) << c.mime;
        // Stops here if the output is too short, since the comparison below reads as many bytes as
        // the signature has.
        ASSERT_GE(bytes.size(), c.magic.size());
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin())) << c.mime;
        std::unique_ptr<Bitmap> back(Bitmap::FromMemory(bytes.data(), bytes.size()));
        ASSERT_EQ(back->GetLastStatus(), Ok) << c.mime;
        ASSERT_EQ(back->GetWidth(), 16u);
        ASSERT_EQ(back->GetHeight(), 8u);
        GUID raw{};
        EXPECT_EQ(back->GetRawFormat(&raw), Ok);
        EXPECT_TRUE(raw == c.format) << c.mime;
        // Both samples lie well away from the colour edge at x = 8, where lossy coding would mix
        // red and blue.
        EXPECT_LE(MaxChannelDiff(PixelOf(*back, 2, 4), 0xFFFF0000), c.tolerance) << c.mime;
        EXPECT_LE(MaxChannelDiff(PixelOf(*back, 13, 4), 0xFF0000FF), c.tolerance) << c.mime;
    }
}

TEST(ImageCodecTest, JpegQualityParameterChangesTheSize)
{
    Bitmap bmp(64, 64, PixelFormat32bppARGB);
    // A picture full of detail: a flat one would take nearly the same space at any quality.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            bmp.SetPixel(x, y, Color(255, BYTE(x * 4), BYTE(y * 4), BYTE((x * y) & 0xFF)));
    const CLSID jpeg = EncoderOf(L"image/jpeg");
    auto encode = [&](ULONG quality) {
        EncoderParameters params{};
        params.Count = 1;
        // Holds a pointer to the lambda's own parameter, which lives until Save has returned.
        params.Parameter[0] = {EncoderQuality, 1, EncoderParameterValueTypeLong, &quality};
        std::vector<BYTE> bytes;
        EXPECT_EQ(bmp.Save(bytes, &jpeg, &params), Ok);
        return bytes.size();
    };
    EXPECT_LT(encode(10), encode(95));
}

TEST(ImageCodecTest, ExifTagsReadBack)
{
    Bitmap bmp(8, 8, PixelFormat32bppARGB);
    // 0xB1 cannot start a UTF-8 character, so a decoding step on the way would alter the text and
    // fail the comparison.
    const std::string notice = "\xB1\xBE\xCD\xBC"; // GBK bytes, kept as they are
    const std::string model = "Orvanta";
    auto set = [&](PROPID id, const std::string& text) {
        std::vector<char> value(text.begin(), text.end());
        // The closing zero is part of the value and of its length: the model's 7 letters make a
        // length of 8.
        value.push_back('\0');
        PropertyItem item{id, ULONG(value.size()), PropertyTagTypeASCII, value.data()};
        EXPECT_EQ(bmp.SetPropertyItem(&item), Ok);
    };
    set(PropertyTagCopyright, notice);
    set(PropertyTagEquipModel, model);
    set(PropertyTagExifDTOrig, "2026:12:16 10:20:30");
    const CLSID jpeg = EncoderOf(L"image/jpeg");
    std::vector<BYTE> bytes;
    ASSERT_EQ(bmp.Save(bytes, &jpeg), Ok);

    std::unique_ptr<Bitmap> back(Bitmap::FromMemory(bytes.data(), bytes.size()));
    ASSERT_EQ(back->GetLastStatus(), Ok);
    struct Case {
        PROPID id;
        std::string text;
    };
    for (const Case& c : {Case{PropertyTagCopyright, notice}, Case{PropertyTagEquipModel, model},
                          Case{PropertyTagExifDTOrig, "2026:12:16 10:20:30"}}) {
        // The size covers the PropertyItem and the value it points to, so one buffer holds both.
        const UINT size = back->GetPropertyItemSize(c.id);
        ASSERT_GT(size, 0u) << c.id;
        std::vector<BYTE> buffer(size);
        auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
        ASSERT_EQ(back->GetPropertyItem(c.id, size, item), Ok);
        EXPECT_EQ(item->type, PropertyTagTypeASCII);
        EXPECT_EQ(item->length, c.text.size() + 1);
        EXPECT_EQ(std::string(static_cast<const char*>(item->value)), c.text);
    }
}

TEST(ImageCodecTest, GarbageAndMissingFilesFail)
{
    const BYTE garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A failed load still returns an object; the failure shows in its status and in a width of 0,
    // not in a null pointer.
    std::unique_ptr<Bitmap> g(Bitmap::FromMemory(garbage, sizeof garbage));
    EXPECT_NE(g->GetLastStatus(), Ok);
    EXPECT_EQ(g->GetWidth(), 0u);
    std::unique_ptr<Image> missing(Image::FromFile(L"/nonexistent/none.png"));
    EXPECT_EQ(missing->GetLastStatus(), FileNotFound);
    Bitmap bmp(2, 2);
    std::vector<BYTE> out;
    const CLSID unknown{};
    EXPECT_NE(bmp.Save(out, &unknown), Ok);
    // A refused save must leave no partial output behind.
    EXPECT_TRUE(out.empty());
}

TEST(ImageCodecTest, ASaveOntoAFullDiskFailsAndKeepsTheOldFile)
{
    const auto path = testing_support::MakeTempFolder("image-full") / "picture.png";
    Bitmap small(2, 2);
    const CLSID png = EncoderOf(L"image/png");
    const std::wstring name = path.wstring();
    ASSERT_EQ(small.Save(name.c_str(), &png), Ok);
    const auto old = testing_support::ReadFileBytes(path);

    // Varied pixels compress badly, so this file needs far more room than the tiny one saved
    // before.
    Bitmap noisy(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            noisy.SetPixel(x, y, Color(255, BYTE(x * 7 + y), BYTE(x ^ y), BYTE(y * 13)));
    {
        // Lets a file grow only 64 bytes past the old size, so the save breaks off on the way. The
        // block lifts the limit again before the file is read back.
        testing_support::ScopedFileSizeLimit full(old.size() + 64);
        EXPECT_NE(noisy.Save(name.c_str(), &png), Ok);
    }
    // The whole file is compared: the earlier picture must survive byte for byte, neither cut
    // short nor partly overwritten.
    EXPECT_EQ(testing_support::ReadFileBytes(path), old);
}

TEST(ImageCodecTest, AnimatedGifFramesAndDelays)
{
    // 1 × 1, two frames (red for 0.2 s, then blue for 0.5 s).
    const std::vector<BYTE> gif = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF,  // header; red, blue
        0x21, 0xF9, 4, 0, 20, 0, 0, 0,                                               // delay 20
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0,                        // frame 1: colour 0
        0x21, 0xF9, 4, 0, 50, 0, 0, 0,                                               // delay 50
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0,                        // frame 2: colour 1
        0x3B};
    std::unique_ptr<Bitmap> bmp(Bitmap::FromMemory(gif.data(), gif.size()));
    ASSERT_EQ(bmp->GetLastStatus(), Ok);
    ASSERT_EQ(bmp->GetFrameDimensionsCount(), 1u);
    GUID dim{};
    bmp->GetFrameDimensionsList(&dim, 1);
    EXPECT_TRUE(dim == FrameDimensionTime);
    ASSERT_EQ(bmp->GetFrameCount(&dim), 2u);
    const UINT size = bmp->GetPropertyItemSize(PropertyTagFrameDelay);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> buffer(size);
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    ASSERT_EQ(bmp->GetPropertyItem(PropertyTagFrameDelay, size, item), Ok);
    // Two frames with a 4-byte delay each, in hundredths of a second.
    ASSERT_EQ(item->length, 8u);
    EXPECT_EQ(static_cast<const ULONG*>(item->value)[0], 20u);
    EXPECT_EQ(static_cast<const ULONG*>(item->value)[1], 50u);
    // The first frame is the active one after loading; pixels follow the selection only once
    // SelectActiveFrame is called.
    EXPECT_EQ(PixelOf(*bmp, 0, 0), 0xFFFF0000u);
    ASSERT_EQ(bmp->SelectActiveFrame(&dim, 1), Ok);
    EXPECT_EQ(PixelOf(*bmp, 0, 0), 0xFF0000FFu);
}

TEST(ImageCodecTest, FilesWithChineseNames)
{
    const auto folder = testing_support::MakeTempFolder("gdiplus_files");
    // The path is taken as UTF-8 bytes and widened, the form in which Save and FromFile receive
    // it.
    const std::wstring path = win::Utf8ToWide((folder / "地图.png").string());
    Bitmap bmp(5, 4);
    bmp.SetPixel(1, 2, Color(0xFF123456));
    const CLSID png = EncoderOf(L"image/png");
    ASSERT_EQ(bmp.Save(path.c_str(), &png), Ok);
    std::unique_ptr<Bitmap> back(Bitmap::FromFile(path.c_str()));
    ASSERT_EQ(back->GetLastStatus(), Ok);
    EXPECT_EQ(PixelOf(*back, 1, 2), 0xFF123456u);
    EXPECT_EQ(back->GetPixelFormat(), PixelFormat32bppARGB);
}

TEST(ImageDrawing, APictureChangedAfterItWasDrawnIsDrawnAsItIsNow)
{
    // Small pictures keep a copy for drawing: a change must reach it.
    Bitmap icon(8, 8, PixelFormat32bppARGB);
    {
        Graphics g(&icon);
        g.Clear(Color(0x80ff0000));
    }
    Bitmap target(8, 8, PixelFormat32bppPARGB);
    // Clears the target each time, so nothing of the drawing before shows through and the result
    // depends on the icon alone.
    auto drawOnWhite = [&]() {
        Graphics g(&target);
        g.Clear(Color(0xffffffff));
        g.DrawImage(&icon, 0, 0, 8, 8);
        return PixelOf(target, 3, 3);
    };
    const ARGB halfRed = drawOnWhite();
    // Alpha 0x80 is 128 of 255, so 255 - 128 = 127 of the white's green remains; the slack of 2
    // allows for rounding.
    EXPECT_NEAR(int((halfRed >> 8) & 0xff), 127, 2); // green: white half covered by red
    // The icon has been drawn once by now, so a copy kept from then would still show the
    // half-covered red here.
    ASSERT_EQ(icon.SetPixel(3, 3, Color(0xff0000ff)), Ok);
    EXPECT_EQ(drawOnWhite(), 0xff0000ffu);
    {
        // Changes the icon by another route, through a Graphics instead of SetPixel; this must
        // reach the next drawing as well.
        Graphics g(&icon);
        g.Clear(Color(0xff00ff00));
    }
    EXPECT_EQ(drawOnWhite(), 0xff00ff00u);
}

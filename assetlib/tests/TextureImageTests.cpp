// FreeImage::GetBitmap: images fitted to what an OpenGL context can hold.

#include "assetlib/FreeImage.h"
#include "testing/Testing.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Frees a bitmap through the same wrapper that loaded it. The unique_ptr doesn't call this for
// null, so a failed load needs no special case.
struct BitmapUnloader {
    void operator()(FIBITMAP* b) const { FreeImage::Unload(b); }
};
using BitmapPtr = std::unique_ptr<FIBITMAP, BitmapUnloader>;

// RGB888 has no alpha, so the file holds 24 bits per pixel. The result of the save isn't looked at
// here; a missing file shows up as a null bitmap in the caller.
fs::path MakePng(int width, int height)
{
    const fs::path path = testing_support::MakeTempFolder("png") / "picture.png";
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 30));
    image.save(QString::fromStdString(path.string()));
    return path;
}

// A maxTextureSize of 0 means no limit. With anySize false, both sides must also come out as
// powers of two.
struct FitCase {
    int width, height, maxTextureSize;
    bool anySize;
    int expectedWidth, expectedHeight;
};

TEST(TextureSize, FitsLimitsAndPowersOfTwo)
{
    // The results agree with rounding the base-2 logarithm, not the plain distance: 3000 has 11.55
    // and goes up to 4096 although 2048 is nearer, while 2800 has 11.45 and goes down to 2048.
    // Each side is limited separately, so 5000 x 3000 becomes 4096 x 3000 and loses its
    // proportions.
    for (const FitCase& c : {FitCase{300, 200, 0, false, 256, 256}, FitCase{384, 100, 0, false, 512, 128},
                             FitCase{300, 200, 0, true, 300, 200}, FitCase{5000, 3000, 4096, true, 4096, 3000},
                             FitCase{5000, 3000, 4096, false, 4096, 4096}, FitCase{5000, 2800, 4096, false, 4096, 2048}, FitCase{1, 1, 16, false, 1, 1}}) {
        int w = c.width, h = c.height;
        FreeImage::FitTextureSize(w, h, c.maxTextureSize, c.anySize);
        EXPECT_EQ(w, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.expectedHeight) << c.width << "x" << c.height;
    }
}

TEST(GetBitmap, RescaledWhenTexturesMustBePowersOfTwo)
{
    const fs::path png = MakePng(300, 200);
    int w = 0, h = 0, bpp = 0;
    BitmapPtr bitmap(FreeImage::GetBitmap(png.c_str(), w, h, bpp, 16384, false));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(int(FreeImage::GetWidth(bitmap.get())), 256);
    EXPECT_EQ(int(FreeImage::GetHeight(bitmap.get())), 256);
    EXPECT_EQ(bpp, int(FreeImage::GetBPP(bitmap.get())));
    // The colour survives the bicubic filter (FreeImage keeps BGR order here).
    const int bytesPerPixel = bpp / 8;
    // Rows are padded to a multiple of four bytes: at 24 bits, 256 * 3 = 768 needs no padding. The
    // pixel read is in the middle, far from the edges.
    const int pitch = (256 * bytesPerPixel + 3) & ~3;
    const unsigned char* pixel = FreeImage::GetBits(bitmap.get()) + 128 * pitch + bytesPerPixel * 128;
    // Green is the middle byte in both BGR and RGB order. The margin of 2 leaves room for rounding
    // in the filter.
    EXPECT_NEAR(pixel[FI_RGBA_GREEN], 200, 2);
}

TEST(GetBitmap, KeptAsLoadedWhenAnySizeFits)
{
    const fs::path png = MakePng(300, 200);
    int w = 0, h = 0, bpp = 0;
    BitmapPtr bitmap(FreeImage::GetBitmap(png.c_str(), w, h, bpp, 16384, true));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    EXPECT_GE(bpp, 24);
}

TEST(GetBitmap, WithoutCurrentContextKeptAsLoaded)
{
    // Without the last two arguments GetBitmap goes by the current context, so one left behind by
    // another test would make this case meaningless.
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    const fs::path png = MakePng(300, 200);
    int w = 0, h = 0, bpp = 0;
    BitmapPtr bitmap(FreeImage::GetBitmap(png.c_str(), w, h, bpp));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
}

TEST(GetBitmap, FollowsTheCurrentContext)
{
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface))
        GTEST_SKIP() << "no OpenGL context on this display";
    GLint maxSize = 0;
    context.functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const bool anySize = context.hasExtension("GL_ARB_texture_non_power_of_two");
    const fs::path png = MakePng(300, 200);
    int w = 0, h = 0, bpp = 0;
    BitmapPtr bitmap(FreeImage::GetBitmap(png.c_str(), w, h, bpp));
    // Released before the checks: a failing ASSERT returns at once and would leave the context
    // current for later tests.
    context.doneCurrent();
    ASSERT_TRUE(bitmap);
    int ew = 300, eh = 200;
    // The expected size comes from the limits of this machine: 300 x 200 where any size is
    // allowed, 256 x 256 where powers of two are needed, if the limit is no smaller.
    FreeImage::FitTextureSize(ew, eh, maxSize, anySize);
    EXPECT_EQ(w, ew);
    EXPECT_EQ(h, eh);
}

TEST(GetBitmap, UnreadableFilesGiveNull)
{
    const fs::path dir = testing_support::MakeTempFolder("nopng");
    testing_support::WriteFileBytes(dir / "junk.qqq", {1, 2, 3, 4});
    // Only the first four of the eight signature bytes, so the file looks like a PNG by name and
    // start but can't be decoded.
    testing_support::WriteFileBytes(dir / "broken.png", {0x89, 'P', 'N', 'G'});
    int w = -1, h = -1, bpp = -1;
    EXPECT_EQ(FreeImage::GetBitmap((dir / "missing.png").c_str(), w, h, bpp, 0, true), nullptr);
    EXPECT_EQ(FreeImage::GetBitmap((dir / "junk.qqq").c_str(), w, h, bpp, 0, true), nullptr);
    EXPECT_EQ(FreeImage::GetBitmap((dir / "broken.png").c_str(), w, h, bpp, 0, true), nullptr);
}

} // namespace

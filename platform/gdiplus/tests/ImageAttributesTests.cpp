/*
 * Feeds single ARGB values through ImageAttributes::Apply and compares the exact results. One
 * table covers the rules for colour key, gamma, output channel and colour matrix; the other tests
 * cover how the bitmap category and the default one hide each other, and that an untouched object
 * changes nothing.
 */
#include "gdiplus/ImageAttributes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Gdiplus;

TEST(ImageAttributesTest, PixelRules)
{
    // A row of the matrix is an input channel and a column an output channel, in the order red,
    // green, blue, alpha; row 4 is added as a constant.
    ColorMatrix halfAlpha{};
    for (int i = 0; i < 5; ++i)
        halfAlpha.m[i][i] = 1;
    halfAlpha.m[3][3] = 0.5f;
    ColorMatrix swapRB{};
    swapRB.m[0][2] = swapRB.m[2][0] = swapRB.m[1][1] = swapRB.m[3][3] = swapRB.m[4][4] = 1;
    ColorMatrix addBlue{};
    for (int i = 0; i < 5; ++i)
        addBlue.m[i][i] = 1;
    // Adds half the range to blue: 240 + 127.5 passes 255 and is clamped there.
    addBlue.m[4][2] = 0.5f;

    struct Case {
        const char* name;
        std::function<void(ImageAttributes&)> set;
        ARGB in, out;
    };
    // Gamma works on the channel as a fraction: 255 * (128 / 255)^2 is about 64, and 255 * (100 /
    // 255)^1.5 about 63; alpha stays. Half of alpha 255 is 127.5, which must round up to 0x80.
    const Case cases[] = {
        {"key: inside the range", [](ImageAttributes& a) { a.SetColorKey(Color(0xFFC8C8C8), Color(0xFFFFFFFF)); },
         0xFFD0E0F0, 0x00000000},
        {"key: one channel below", [](ImageAttributes& a) { a.SetColorKey(Color(0xFFC8C8C8), Color(0xFFFFFFFF)); },
         0xFFD0C7F0, 0xFFD0C7F0},
        {"key: alpha not looked at", [](ImageAttributes& a) { a.SetColorKey(Color(0xFFC8C8C8), Color(0xFFFFFFFF)); },
         0x10FFFFFF, 0x00000000},
        {"gamma 2: 128 -> 64", [](ImageAttributes& a) { a.SetGamma(2.0f); }, 0x80808080, 0x80404040},
        {"gamma 1.5 keeps 0, 255", [](ImageAttributes& a) { a.SetGamma(1.5f); }, 0xFF00FF00, 0xFF00FF00},
        {"gamma 1.5: 100 -> 63", [](ImageAttributes& a) { a.SetGamma(1.5f); }, 0xFF646464, 0xFF3F3F3F},
        {"channel K: grey of the brightest", [](ImageAttributes& a) { a.SetOutputChannel(ColorChannelFlagsK); },
         0xFF204080, 0xFF808080},
        {"channel K keeps alpha", [](ImageAttributes& a) { a.SetOutputChannel(ColorChannelFlagsK); }, 0x40FF0000,
         0x40FFFFFF},
        {"channel C of red is empty", [](ImageAttributes& a) { a.SetOutputChannel(ColorChannelFlagsC); }, 0xFFFF0000,
         0xFFFFFFFF},
        {"channel M of red is full", [](ImageAttributes& a) { a.SetOutputChannel(ColorChannelFlagsM); }, 0xFFFF0000,
         0xFF000000},
        {"matrix: half alpha", [&](ImageAttributes& a) { a.SetColorMatrix(&halfAlpha); }, 0xFF112233, 0x80112233},
        {"matrix: swap red and blue", [&](ImageAttributes& a) { a.SetColorMatrix(&swapRB); }, 0xFF112233, 0xFF332211},
        {"matrix: translation clamps", [&](ImageAttributes& a) { a.SetColorMatrix(&addBlue); }, 0xFF0000F0,
         0xFF0000FF},
        {"matrix skips greys", [&](ImageAttributes& a) { a.SetColorMatrix(&swapRB, ColorMatrixFlagsSkipGrays); },
         0xFF555555, 0xFF555555},
        {"key before gamma", [](ImageAttributes& a) {
             // Gamma 0.1 would lift 8 to about 180, beyond the key's upper limit of 16, so the
             // pixel turns transparent only if the key is tested first.
             a.SetColorKey(Color(0xFF000000), Color(0xFF101010));
             a.SetGamma(0.1f);
         },
         0xFF080808, 0x00000000},
    };
    for (const Case& c : cases) {
        ImageAttributes a;
        c.set(a);
        EXPECT_EQ(a.Apply(c.in, ColorAdjustTypeBitmap), c.out) << c.name;
    }
}

TEST(ImageAttributesTest, ABitmapSettingHidesTheDefaultCategory)
{
    ImageAttributes a;
    a.SetGamma(2.0f); // default category
    EXPECT_EQ(a.Apply(0xFF808080, ColorAdjustTypeBitmap), 0xFF404040u);
    ColorMatrix identity{};
    for (int i = 0; i < 5; ++i)
        identity.m[i][i] = 1;
    // Even an identity matrix counts as a setting: it makes the bitmap category take over as a
    // whole, so the default gamma no longer reaches bitmaps.
    a.SetColorMatrix(&identity, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
    // Bitmaps now use only the bitmap category, as in GDI+.
    EXPECT_EQ(a.Apply(0xFF808080, ColorAdjustTypeBitmap), 0xFF808080u);
    EXPECT_EQ(a.Apply(0xFF808080, ColorAdjustTypeBrush), 0xFF404040u);
    // Resetting the bitmap category uncovers the default gamma again.
    a.Reset(ColorAdjustTypeBitmap);
    EXPECT_EQ(a.Apply(0xFF808080, ColorAdjustTypeBitmap), 0xFF404040u);
}

TEST(ImageAttributesTest, NothingSetIsIdentity)
{
    ImageAttributes a;
    EXPECT_TRUE(a.IsIdentity());
    EXPECT_EQ(a.Apply(0x12345678, ColorAdjustTypeBitmap), 0x12345678u);
}

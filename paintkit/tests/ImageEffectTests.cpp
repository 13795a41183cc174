/*
 * Checks the pixel results, drawing attributes and stored bytes of CImageEffect and CLayerState on
 * bitmaps small enough to work out by hand. The static InverseColor and Raised run on plain source
 * and destination pairs first; ProcessTileImage then runs with the same effects switched on and
 * redirects the caller's pointer to a work bitmap kept by the effect object. Key, gamma, grey and
 * opacity are checked through GetImageAttributes, since they go into ImageAttributes rather than
 * into new tile pixels. Serialization is compared byte by byte, then read into a fresh object.
 */
#include "paintkit/Gdiplus.h"
#include "paintkit/ImageEffect.h"
#include "paintkit/LayerState.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Gdiplus;

namespace {

// Colours are taken row by row from the top left. The list must hold at least w * h of them,
// because the iterator advances without looking at the end.
std::unique_ptr<Bitmap> MakeBitmap(int w, int h, std::initializer_list<ARGB> pixels)
{
    auto bmp = std::make_unique<Bitmap>(w, h, PixelFormat32bppARGB);
    auto it = pixels.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bmp->SetPixel(x, y, Color(*it++));
    return bmp;
}

std::vector<ARGB> PixelsOf(Bitmap& b)
{
    std::vector<ARGB> out;
    for (UINT y = 0; y < b.GetHeight(); ++y)
        for (UINT x = 0; x < b.GetWidth(); ++x) {
            Color c;
            b.GetPixel(int(x), int(y), &c);
            out.push_back(c.GetValue());
        }
    return out;
}


} // namespace

TEST(ImageEffectTest, InverseColorTable)
{
    struct Case {
        ARGB in, out;
    };
    const Case cases[] = {
        {0xFFFF0000, 0xFF00FFFF}, // opaque red to opaque cyan
        {0x80FF0000, 0x8000FFFF}, // alpha 128 kept
        {0xFF000000, 0xFFFFFFFF},
        {0x00123456, 0x00EDCBA9},
    };
    for (const Case& c : cases) {
        auto src = MakeBitmap(1, 1, {c.in});
        Bitmap dst(1, 1);
        CImageEffect::InverseColor(src.get(), &dst);
        EXPECT_EQ(PixelsOf(dst)[0], c.out) << std::hex << c.in;
        CImageEffect::InverseColor(src.get(), src.get()); // in place
        EXPECT_EQ(PixelsOf(*src)[0], c.out) << std::hex << c.in;
    }
}

// Each pixel becomes itself minus its lower right neighbour plus 128, per colour channel. In the 2
// × 2 cases only the top left pixel has such a neighbour, 0xC8 − 0x64 + 0x80 = 0xE4, and its
// result fills the other three.
TEST(ImageEffectTest, RaisedTable)
{
    struct Case {
        const char* name;
        int w, h;
        std::vector<ARGB> in, out;
    };
    // The brighter case would give 100 − 200 + 128 = 28, yet 67 is expected, so the plain formula
    // does not hold for that dark result.
    const Case cases[] = {
        {"uniform: 128, alpha copied", 2, 2, {0x80646464, 0x80646464, 0x80646464, 0x80646464},
         {0x80808080, 0x80808080, 0x80808080, 0x80808080}},
        {"darker neighbour by 100: 228", 2, 2, {0xFFC8C8C8, 0xFF000000, 0xFF000000, 0xFF646464},
         {0xFFE4E4E4, 0xFFE4E4E4, 0xFFE4E4E4, 0xFFE4E4E4}},
        {"brighter neighbour by 100: 67", 2, 2, {0xFF646464, 0xFF000000, 0xFF000000, 0xFFC8C8C8},
         {0xFF434343, 0xFF434343, 0xFF434343, 0xFF434343}},
        {"3 × 3: per channel, |10 − 255 + 128| = 117, last column and row repeated", 3, 3,
         {0xFF0A141E, 0xFF000000, 0xFF000000, //
          0xFF000000, 0xFF0A0A0A, 0xFF000000, //
          0xFF000000, 0xFF000000, 0xFF0000FF},
         {0xFF808A94, 0xFF808080, 0xFF808080, //
          0xFF808080, 0xFF8A8A75, 0xFF8A8A75, //
          0xFF808080, 0xFF8A8A75, 0xFF8A8A75}},
    };
    for (const Case& c : cases) {
        auto src = std::make_unique<Bitmap>(c.w, c.h);
        for (int i = 0; i < c.w * c.h; ++i)
            src->SetPixel(i % c.w, i / c.w, Color(c.in[size_t(i)]));
        Bitmap dst(c.w, c.h);
        CImageEffect::Raised(src.get(), &dst);
        EXPECT_EQ(PixelsOf(dst), c.out) << c.name;
        // In place, each pixel must still be compared with its neighbour's original value;
        // overwriting the lower right pixel first would change these results.
        CImageEffect::Raised(src.get(), src.get());
        EXPECT_EQ(PixelsOf(*src), c.out) << c.name << " (in place)";
    }
}

TEST(ImageEffectTest, ASmallerDestinationIsLeftAlone)
{
    auto src = MakeBitmap(2, 2, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000});
    // The destination starts as transparent black, so a pixel written by either effect would show.
    Bitmap dst(1, 1);
    CImageEffect::InverseColor(src.get(), &dst);
    EXPECT_EQ(PixelsOf(dst)[0], 0x00000000u);
    CImageEffect::Raised(src.get(), &dst);
    EXPECT_EQ(PixelsOf(dst)[0], 0x00000000u);
}

TEST(ImageEffectTest, DefaultsChangeNothing)
{
    CImageEffect effect;
    auto tile = MakeBitmap(2, 2, {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0});
    Bitmap* p = tile.get();
    effect.ProcessTileImage(p);
    // ProcessTileImage takes the pointer by reference; with no switch on, it must still point at
    // the caller's tile.
    EXPECT_EQ(p, tile.get());
    ImageAttributes attributes;
    effect.GetImageAttributes(attributes);
    EXPECT_TRUE(attributes.IsIdentity(ColorAdjustTypeBitmap));
    EXPECT_TRUE(attributes.IsIdentity(ColorAdjustTypeDefault));
}

TEST(ImageEffectTest, BothEffectsGiveTheEmbossedInverseInTheWorkBitmap)
{
    CImageEffect effect;
    effect.m_bInverse = 1;
    effect.m_bRaised = 1;
    // Order matters: inverting first turns 0x37 and 0x9B into 0xC8 and 0x64, a darker neighbour.
    // Embossing first would see a neighbour brighter by 100, giving 67 and, inverted, 0xBC.
    auto tile = MakeBitmap(2, 2, {0xFF373737, 0xFF000000, 0xFF000000, 0xFF9B9B9B});
    const std::vector<ARGB> original = PixelsOf(*tile);
    Bitmap* p = tile.get();
    effect.ProcessTileImage(p);
    ASSERT_NE(p, tile.get());
    // Inverted: C8 and 64; embossed: C8 − 64 + 80 = E4.
    EXPECT_EQ(PixelsOf(*p), std::vector<ARGB>(4, 0xFFE4E4E4));
    EXPECT_EQ(PixelsOf(*tile), original) << "the caller's tile is untouched";
}

TEST(ImageEffectTest, WorkBitmapFitsEachTileAndSurvivesCopies)
{
    CImageEffect effect;
    effect.m_bInverse = 1;
    auto wide = MakeBitmap(2, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000});
    Bitmap* p = wide.get();
    effect.ProcessTileImage(p);
    // Kept to read the work bitmap after the copies below are destroyed; if a copy shared and
    // deleted it, this pointer would dangle.
    Bitmap* handedOut = p;
    {
        // Copies and assignments no longer free the work bitmap.
        CImageEffect copy(effect);
        CImageEffect assigned;
        assigned = effect;
    }
    EXPECT_EQ(PixelsOf(*handedOut), std::vector<ARGB>(4, 0xFFFFFFFF));

    // Same width, fewer rows: a work bitmap of the new size, the new pixels.
    auto shorter = MakeBitmap(2, 1, {0xFF0000FF, 0xFF0000FF});
    p = shorter.get();
    effect.ProcessTileImage(p);
    ASSERT_EQ(p->GetWidth(), 2u);
    ASSERT_EQ(p->GetHeight(), 1u);
    EXPECT_EQ(PixelsOf(*p), std::vector<ARGB>(2, 0xFFFFFF00));

    // Each effect set works in its own bitmap.
    CImageEffect other;
    other.m_bInverse = 1;
    auto tile = MakeBitmap(2, 1, {0xFFFF0000, 0xFFFF0000});
    Bitmap* q = tile.get();
    other.ProcessTileImage(q);
    // p still belongs to the first effect. With a shared work bitmap, inverted red (cyan) would
    // have replaced its yellow pixels.
    EXPECT_NE(q, p);
    EXPECT_EQ(PixelsOf(*p), std::vector<ARGB>(2, 0xFFFFFF00));
}

TEST(ImageEffectTest, AttributesOfEachSwitch)
{
    CImageEffect effect;
    effect.m_bColorKey = 1;
    effect.m_bGamma = 1;
    effect.m_fGamma = 2.0f;
    {
        ImageAttributes a;
        effect.GetImageAttributes(a);
        // The key bounds are left at their defaults, which take in 0xD0D0D0 but not 0x808080.
        EXPECT_EQ(a.Apply(0xFFD0D0D0, ColorAdjustTypeBitmap), 0x00000000u); // in the key range
        EXPECT_EQ(a.Apply(0xFF808080, ColorAdjustTypeBitmap), 0xFF404040u); // gamma 2
    }
    effect.m_bOpacity = 1;
    effect.m_nOpacity = 51; // 0.2
    {
        ImageAttributes a;
        effect.GetImageAttributes(a);
        // Key and gamma still act on pictures next to the opacity.
        EXPECT_EQ(a.Apply(0xFFD0D0D0, ColorAdjustTypeBitmap), 0x00000000u);
        EXPECT_EQ(a.Apply(0xFF808080, ColorAdjustTypeBitmap), 0x33404040u);
    }
    effect.m_bGrey = 1;
    {
        ImageAttributes a;
        effect.GetImageAttributes(a);
        // The brightest channel, 0x80, sets all three, and gamma 2 gives 0x40. A weighted
        // luminance near 62 would end near 0x0F instead.
        EXPECT_EQ(a.Apply(0xFF204080, ColorAdjustTypeBitmap), 0x33404040u); // grey of the brightest, gamma, alpha
    }
}

TEST(ImageEffectTest, StoredFormAndOpacityUntouched)
{
    CImageEffect effect;
    effect.m_bColorKey = 1;
    effect.m_colorKeyLow = Color(0xFF010203);
    effect.m_bGamma = 1;
    effect.m_fGamma = 2.0f;
    effect.m_bInverse = 1;
    effect.m_bGrey = 1;
    effect.m_bOpacity = 1;
    effect.m_nOpacity = 10;
    const std::vector<BYTE> bytes = testing_support::StoreArchive([&](CArchive& ar) { effect.Serialize(ar); });
    // Eight little-endian fields of four bytes: key switch, low key, high key, gamma switch,
    // gamma, inverse, raised, grey. A colour is stored as its ARGB value, hence blue first, and
    // 2.0f is 0x40000000.
    const std::vector<BYTE> expected = {1, 0, 0, 0,          0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 1, 0, 0, 0,    0, 0, 0, 0x40,          1, 0, 0, 0,
                                        0, 0, 0, 0,          1, 0, 0, 0};
    EXPECT_EQ(bytes, expected);

    CImageEffect read;
    // Set before loading to show that reading leaves the opacity alone; the 10 of the written
    // object is not in the bytes.
    read.m_nOpacity = 200;
    testing_support::LoadArchive(bytes, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read.m_bColorKey, 1);
    EXPECT_EQ(read.m_colorKeyLow.GetValue(), 0xFF010203u);
    EXPECT_EQ(read.m_colorKeyHigh.GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(read.m_bGamma, 1);
    EXPECT_EQ(read.m_fGamma, 2.0f);
    EXPECT_EQ(read.m_bInverse, 1);
    EXPECT_EQ(read.m_bRaised, 0);
    EXPECT_EQ(read.m_bGrey, 1);
    EXPECT_EQ(read.m_bOpacity, 0);
    EXPECT_EQ(read.m_nOpacity, 200);
}

TEST(LayerStateTest, StoredFormIsTheEffectsAndTwoValues)
{
    CLayerState state;
    state.m_bRaised = 1;
    state.m_nValue1 = 7;
    state.m_nValue2 = -2;
    const std::vector<BYTE> bytes = testing_support::StoreArchive([&](CArchive& ar) { state.Serialize(ar); });
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(std::vector<BYTE>(bytes.end() - 8, bytes.end()),
              (std::vector<BYTE>{7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
    CLayerState read;
    testing_support::LoadArchive(bytes, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read.m_bRaised, 1);
    EXPECT_EQ(read.m_nValue1, 7);
    EXPECT_EQ(read.m_nValue2, -2);
    CLayerState copy;
    copy = read;
    EXPECT_EQ(copy.m_nValue2, -2);
    EXPECT_EQ(copy.m_bRaised, 1);

    // The effects take 32 bytes and each value 4, so 36 bytes end before the second value and
    // reading it must throw.
    EXPECT_THROW(testing_support::LoadArchive(std::vector<BYTE>(bytes.begin(), bytes.begin() + 36), [&](CArchive& ar) { read.Serialize(ar); }),
                 CArchiveException);
}

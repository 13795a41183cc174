/*
 * Pins down the stored form of the drawing values and the behaviour of the font and brush values
 * built on them. The archive tests compare exact bytes first, then read values back, then feed in
 * damaged or unusually long data. The font tests cover the binary form, the comma-separated text
 * form, copying and the making of the drawing objects. Bytes go through StoreArchive and
 * LoadArchive in memory, so no test needs a file.
 */
#include "paintkit/GdiArchive.h"
#include "paintkit/GdiBrush.h"
#include "paintkit/GdiFont.h"
#include "testing/Testing.h"
#include "win/Codepage.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Gdiplus;

namespace {


// Takes ints so that the tables can list plain numbers; each one is narrowed to a byte, so entries
// must stay within 0 to 255.
std::vector<BYTE> Bytes(std::initializer_list<int> v) { return std::vector<BYTE>(v.begin(), v.end()); }

} // namespace

TEST(GdiArchiveTest, ValuesByteForByte)
{
    struct Case {
        const char* name;
        std::function<void(CArchive&)> write;
        std::vector<BYTE> bytes;
    };
    // Numbers are stored low byte first. A colour is one 32-bit ARGB value and so comes out as
    // blue, green, red, alpha: red 200 is C8 in the third byte. The float 1.0 is 3F800000 and is
    // written 00 00 80 3F. Vectors put a four-byte count before their elements, and a short string
    // puts one length byte before its GBK bytes.
    const Case cases[] = {
        {"opaque red 200", [](CArchive& ar) { ar << Color(255, 200, 0, 0); }, Bytes({0x00, 0x00, 0xC8, 0xFF})},
        {"half-transparent blue", [](CArchive& ar) { ar << Color(0x80, 0, 0, 0xFF); }, Bytes({0xFF, 0x00, 0x00, 0x80})},
        {"PointF", [](CArchive& ar) { ar << PointF(1.0f, -2.0f); }, Bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0})},
        {"SizeF", [](CArchive& ar) { ar << SizeF(0.5f, 256.0f); }, Bytes({0, 0, 0, 0x3F, 0, 0, 0x80, 0x43})},
        {"RectF", [](CArchive& ar) { ar << RectF(1.0f, 2.0f, 0.5f, -2.0f); },
         Bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0x3F, 0, 0, 0, 0xC0})},
        {"empty float vector", [](CArchive& ar) { ar << std::vector<float>{}; }, Bytes({0, 0, 0, 0})},
        {"one float", [](CArchive& ar) { ar << std::vector<float>{1.0f}; }, Bytes({1, 0, 0, 0, 0, 0, 0x80, 0x3F})},
        {"two floats", [](CArchive& ar) { ar << std::vector<float>{2.0f, -1.0f}; },
         Bytes({2, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0x80, 0xBF})},
        {"empty point vector", [](CArchive& ar) { ar << std::vector<PointF>{}; }, Bytes({0, 0, 0, 0})},
        {"one point", [](CArchive& ar) { ar << std::vector<PointF>{PointF(1.0f, 2.0f)}; },
         Bytes({1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40})},
        {"three points", [](CArchive& ar) { ar << std::vector<PointF>{PointF(0, 0), PointF(1, 0), PointF(0, 1)}; },
         Bytes({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F})},
        {"bstr in GBK", [](CArchive& ar) { ar << _bstr_t("黑体"); }, Bytes({4, 0xBA, 0xDA, 0xCC, 0xE5})},
        {"empty bstr", [](CArchive& ar) { ar << _bstr_t(); }, Bytes({0})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing_support::StoreArchive(c.write), c.bytes) << c.name;
}

TEST(GdiArchiveTest, ValuesReadBack)
{
    // The values share one archive without separators, so they must be read in the order they were
    // written; a reader that took too many or too few bytes would spoil the values after it.
    const std::vector<BYTE> bytes = testing_support::StoreArchive([](CArchive& ar) {
        ar << Color(0x12345678) << PointF(1.5f, -3.25f) << SizeF(7, 8) << RectF(1, 2, 3, 4)
           << std::vector<float>{1, 2, 3} << std::vector<PointF>{PointF(5, 6)} << _bstr_t("图层 A");
    });
    Color c;
    PointF p;
    SizeF s;
    RectF r;
    std::vector<float> f;
    std::vector<PointF> pts;
    _bstr_t b;
    testing_support::LoadArchive(bytes, [&](CArchive& ar) { ar >> c >> p >> s >> r >> f >> pts >> b; });
    EXPECT_EQ(c.GetValue(), 0x12345678u);
    EXPECT_EQ(p, PointF(1.5f, -3.25f));
    EXPECT_EQ(s, SizeF(7, 8));
    EXPECT_EQ(r, RectF(1, 2, 3, 4));
    EXPECT_EQ(f, (std::vector<float>{1, 2, 3}));
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0], PointF(5, 6));
    // The text goes from UTF-8 to GBK in the archive and back to UTF-8.
    EXPECT_STREQ(static_cast<const char*>(b), "图层 A");
}

TEST(GdiArchiveTest, EmptyVectorEmptiesTheTarget)
{
    // Starts with five elements, since a reader that merely skipped a zero count would leave them
    // there.
    std::vector<float> v(5, 1.0f);
    testing_support::LoadArchive(Bytes({0, 0, 0, 0}), [&](CArchive& ar) { ar >> v; });
    EXPECT_TRUE(v.empty());
}

TEST(GdiArchiveTest, CountBeyondTheDataFailsAndKeepsTheVector)
{
    // A damaged count of 0x40000000 points with 8 bytes behind it.
    const std::vector<BYTE> damaged = Bytes({0, 0, 0, 0x40, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40});
    // The existing element must survive, so the count has to be checked before the target is
    // resized. At 8 bytes a point, this count's byte size is 2 to the power 33, which wraps to 0
    // in 32 bits.
    std::vector<PointF> pts{PointF(9, 9)};
    EXPECT_THROW(testing_support::LoadArchive(damaged, [&](CArchive& ar) { ar >> pts; }), CArchiveException);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0], PointF(9, 9));

    // The count promises three floats, or 12 bytes, but 4 follow.
    std::vector<float> floats{4};
    EXPECT_THROW(testing_support::LoadArchive(Bytes({3, 0, 0, 0, 0, 0, 0x80, 0x3F}), [&](CArchive& ar) { ar >> floats; }), CArchiveException);
    EXPECT_EQ(floats, std::vector<float>{4});
}

TEST(GdiArchiveTest, BstrLengthsAndTheWideMarker)
{
    struct Case {
        size_t length;
        std::vector<BYTE> prefix;
    };
    // Up to 254 the length is a single byte. From 255 an FF leads to a two-byte length, and from
    // 65534 a further FF FF leads to a four-byte one. 65534 cannot use the two-byte form, since it
    // would be written FF FE FF, which is the wide marker. 70000 is 0x11170, hence 70 11 01 00.
    const Case cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        const std::string text(c.length, 'a');
        const std::vector<BYTE> bytes = testing_support::StoreArchive([&](CArchive& ar) { ar << _bstr_t(text); });
        // Must stop the test on a wrong size, as std::equal below reads the prefix length from the
        // stored bytes without a check of its own.
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;
        _bstr_t back;
        testing_support::LoadArchive(bytes, [&](CArchive& ar) { ar >> back; });
        EXPECT_EQ(back.str(), text) << c.length;
    }
    // The wide form: marker FF FE FF, length 2, then UTF-16LE "黑体".
    _bstr_t wide;
    // The length counts UTF-16 units, not bytes: 2 units stand for the 4 bytes that follow.
    testing_support::LoadArchive(Bytes({0xFF, 0xFE, 0xFF, 0x02, 0xD1, 0x9E, 0x53, 0x4F}), [&](CArchive& ar) { ar >> wide; });
    EXPECT_EQ(wide.str(), "黑体");
}

TEST(GdiFontTest, StoredFormByteForByte)
{
    CGdiFont font("宋体", 20, Color(0xFF000000));
    font.m_nAlignment = 1;
    font.m_nFormatFlags = 2;
    font.m_nStyle = FontStyleBold;
    const std::vector<BYTE> bytes = testing_support::StoreArchive([&](CArchive& ar) { font.Serialize(ar); });
    // The order is face, alignment, colour, format flags, size: 5 bytes for the face and four
    // times 4 for the rest, 21 in all. The bold style set above leaves no trace.
    EXPECT_EQ(bytes, Bytes({4, 0xCB, 0xCE, 0xCC, 0xE5, 1, 0, 0, 0, 0, 0, 0, 0xFF, 2, 0, 0, 0, 20, 0, 0, 0}));
}

TEST(GdiFontTest, ReadBackKeepsTheValueButNotTheStyle)
{
    CGdiFont written("微软雅黑", 16, Color(0x80102030));
    written.m_nAlignment = 2;
    written.m_nFormatFlags = 2;
    written.m_nStyle = FontStyleItalic;
    const std::vector<BYTE> bytes = testing_support::StoreArchive([&](CArchive& ar) { written.Serialize(ar); });

    CGdiFont read;
    // These differ from both the defaults and the written values, so it shows whether reading
    // touched them.
    read.m_nStyle = FontStyleUnderline;
    read.m_nLineAlignment = 1;
    testing_support::LoadArchive(bytes, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read.m_strFace.str(), "微软雅黑");
    EXPECT_EQ(read.m_nSize, 16);
    EXPECT_EQ(read.m_color.GetValue(), 0x80102030u);
    EXPECT_EQ(read.m_nAlignment, 2);
    EXPECT_EQ(read.m_nFormatFlags, 2);
    // Neither the style nor the line alignment is stored.
    EXPECT_EQ(read.m_nStyle, FontStyleUnderline);
    EXPECT_EQ(read.m_nLineAlignment, 1);
}

TEST(GdiFontTest, TextFormOfTheDefault)
{
    const CGdiFont font;
    // The order is alignment, colour, flags, size, face. The colour is printed as a signed number:
    // 0xFFC80000 has its top bit set and becomes -3670016.
    EXPECT_STREQ(font.GetData(), "0,-3670016,0,12,黑体");
    // GetData holds UTF-8, so the text is converted before its last four bytes are compared with
    // the GBK form of the face.
    const std::string gbk = win::Utf8ToCp936(font.GetData().str());
    EXPECT_EQ(gbk.substr(gbk.size() - 4), "\xBA\xDA\xCC\xE5");
}

TEST(GdiFontTest, SetDataTable)
{
    struct Case {
        const char* text;
        int alignment, flags, size;
        ARGB color;
        const char* face;
    };
    // A text is taken whole or not at all. "2,255,0,14," has four good numbers, yet the alignment
    // stays 0 and the size 12 because the face is missing. The rows marked unchanged therefore
    // list the values of a default font.
    const Case cases[] = {
        {"1,-16777216,2,20,宋体", 1, 2, 20, 0xFF000000, "宋体"},
        {"1,2,3", 0, 0, 12, 0xFFC80000, "黑体"},                       // three numbers: unchanged
        {"0,-1,0,9,Microsoft Sans Serif", 0, 0, 9, 0xFFFFFFFF, "Microsoft"}, // face ends at the blank
        {"2,255,0,14,", 0, 0, 12, 0xFFC80000, "黑体"},                  // no face: unchanged
        {"x,1,2,3,Arial", 0, 0, 12, 0xFFC80000, "黑体"},
    };
    for (const Case& c : cases) {
        CGdiFont font;
        font.SetData(c.text);
        EXPECT_EQ(font.m_nAlignment, c.alignment) << c.text;
        EXPECT_EQ(font.m_nFormatFlags, c.flags) << c.text;
        EXPECT_EQ(font.m_nSize, c.size) << c.text;
        EXPECT_EQ(font.m_color.GetValue(), c.color) << c.text;
        EXPECT_EQ(font.m_strFace.str(), c.face) << c.text;
    }
}

TEST(GdiFontTest, SetDataKeepsWholeCharactersOfALongFace)
{
    // 40 characters of 3 UTF-8 bytes: the 99-byte limit falls on a boundary
    // (33 characters); with one ASCII byte first it would split the 33rd.
    std::string face;
    for (int i = 0; i < 40; ++i)
        face += "黑";
    CGdiFont font;
    font.SetData(("0,0,0,12,a" + face).c_str());
    // The leading "a" leaves 98 of the 99 bytes. 32 characters fill 96 of them, and the 2 left
    // over cannot hold another, so the face ends at 97 bytes.
    EXPECT_EQ(font.m_strFace.str().size(), 1u + 32 * 3);
    EXPECT_EQ(font.m_strFace.str(), "a" + face.substr(0, 32 * 3));
}

TEST(GdiFontTest, CopiesAndComparison)
{
    CGdiFont a("Arial", 10, Color(0xFF00FF00));
    a.m_nAlignment = 2;
    a.m_nLineAlignment = 2;
    a.m_nFormatFlags = 2;
    a.m_nStyle = FontStyleBold;

    // The copy constructor does not take the line alignment over: the copy has 0 although the
    // source has 2.
    const CGdiFont copy(a);
    EXPECT_EQ(copy.m_nLineAlignment, 0);
    EXPECT_EQ(copy != a, 0) << "line alignment is not compared";

    CGdiFont target;
    target.m_nLineAlignment = 1;
    // Assignment leaves the target's own line alignment alone, so it stays 1 and does not become 2
    // or 0.
    target = a;
    EXPECT_EQ(target.m_nLineAlignment, 1);
    EXPECT_EQ(target != a, 0);

    struct Change {
        const char* name;
        std::function<void(CGdiFont&)> apply;
    };
    // One entry for each field that the comparison has to notice.
    const Change changes[] = {
        {"face", [](CGdiFont& f) { f.m_strFace = "Tahoma"; }},
        {"size", [](CGdiFont& f) { f.m_nSize = 11; }},
        {"colour", [](CGdiFont& f) { f.m_color = Color(0xFF00FF01); }},
        {"alignment", [](CGdiFont& f) { f.m_nAlignment = 0; }},
        {"flags", [](CGdiFont& f) { f.m_nFormatFlags = 0; }},
        {"style", [](CGdiFont& f) { f.m_nStyle = 0; }},
    };
    for (const Change& c : changes) {
        // Starts again from a, so one field alone makes the difference and a failure names it.
        CGdiFont changed(a);
        c.apply(changed);
        EXPECT_EQ(changed != a, 1) << c.name;
    }
}

TEST(GdiFontTest, CreateFontBuildsFontBrushAndFormat)
{
    CGdiFont font("黑体", 14, Color(0xFF112233));
    // The constructor only stores the value; there is no font to draw with until CreateFontA runs.
    EXPECT_EQ(font.GetFont(), nullptr);
    // Set before CreateFontA, which carries them into the string format.
    font.m_nAlignment = StringAlignmentCenter;
    font.m_nLineAlignment = StringAlignmentFar;
    font.m_nFormatFlags = StringFormatFlagsDirectionVertical;
    font.CreateFontA();
    ASSERT_NE(font.GetFont(), nullptr);
    EXPECT_EQ(font.GetFont()->GetLastStatus(), Ok);
    EXPECT_EQ(font.GetFont()->GetSize(), 14.0f);
    EXPECT_EQ(font.GetFont()->GetUnit(), UnitPoint);
    Color c;
    // Confirms the brush's type before the static cast below relies on it.
    ASSERT_NE(dynamic_cast<SolidBrush*>(font.GetBrush()), nullptr);
    static_cast<SolidBrush*>(font.GetBrush())->GetColor(&c);
    EXPECT_EQ(c.GetValue(), 0xFF112233u);
    EXPECT_EQ(font.GetFormat()->GetAlignment(), StringAlignmentCenter);
    EXPECT_EQ(font.GetFormat()->GetLineAlignment(), StringAlignmentFar);
    EXPECT_EQ(font.GetFormat()->GetFormatFlags(), StringFormatFlagsDirectionVertical);

    CGdiFont unknown("No Such Face Anywhere", 12);
    unknown.CreateFontA();
    // An unknown face still gives a font object, and only its status tells of the failure, so a
    // null check is not enough for a caller.
    ASSERT_NE(unknown.GetFont(), nullptr);
    EXPECT_EQ(unknown.GetFont()->GetLastStatus(), FontFamilyNotFound);
}

TEST(GdiBrushTest, CopiesShareTheBrushSafely)
{
    CGdiBrush none;
    EXPECT_EQ(none.GetBrush(), nullptr);
    // Without a brush the colour asked for is that of a default Color.
    EXPECT_EQ(none.GetSolidColor().GetValue(), Color().GetValue());

    auto original = std::make_unique<CGdiBrush>();
    original->SetSolidColor(Color(0xFF0000FF));
    CGdiBrush copy(*original);
    // Copying shares the brush object and does not clone it.
    EXPECT_EQ(copy.GetBrush(), original->GetBrush());
    original.reset();
    // The copy's brush outlives the value it came from.
    EXPECT_EQ(copy.GetSolidColor().GetValue(), 0xFF0000FFu);

    CGdiBrush assigned;
    assigned = copy;
    // Setting a colour gives this value a new brush and does not recolour the shared one;
    // otherwise assigned would turn red as well.
    copy.SetSolidColor(Color(0xFFFF0000));
    EXPECT_EQ(assigned.GetSolidColor().GetValue(), 0xFF0000FFu);
    EXPECT_EQ(copy.GetSolidColor().GetValue(), 0xFFFF0000u);
}

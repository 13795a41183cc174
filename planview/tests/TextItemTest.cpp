/*
 * Checks the text label item through the pixels it draws, the fields it fills and the byte record
 * it stores. Most tests make a label at coordinate (0, 0), project it to set its pixel rectangle,
 * draw it on a canvas, and compare the picture with one painted by hand or with the dark pixels
 * found by a scan. The projection has to be repeated for a changed copy before that copy is drawn.
 * The 2D map is a shared global, so a test that needs one swaps it in for a limited scope and the
 * old value comes back afterwards.
 */
#include "planview/DIText.h"
#include "planview/kml_style_id.h"
#include "planview/tests/ItemTestSupport.h"
#include "planview/tests/TestView.h"

#include "d3d/D3DXMath.h"
#include "webfetch/ThumbpinImages.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace item_test;

// Puts the test view in as the 2D map for the life of a test.
struct Scoped2dMap {
    // The view is only pointed at, so it must outlive this object. The old pointer returns in the
    // destructor, which also runs when a fatal assertion leaves the test early.
    explicit Scoped2dMap(CChildView* view) : previous(the2dMap) { the2dMap = view; }
    ~Scoped2dMap() { the2dMap = previous; }
    CChildView* previous;
};

// Type and size are plain field writes, so ChangeThumbpin has to come after both for the label to
// take up the pin they describe.
CDIText PinLabel(int type, int size)
{
    CDIText label(CVec2Temp<double>(0, 0), "", "pin");
    label.m_nThumbType = type;
    label.m_nThumbSize = size;
    label.ChangeThumbpin();
    return label;
}

// Inked pixels (anything clearly darker than the white ground).
QRect InkBox(const QImage& image, QPointF* centroid = nullptr)
{
    // Starts as a null rectangle, which stays null for a picture without ink; callers test that
    // with isEmpty().
    QRect box;
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160) {
                // Uniting with a null QRect gives the other operand, so the first dark pixel needs
                // no special case.
                box |= QRect(x, y, 1, 1);
                sx += x, sy += y, n += 1;
            }
    // Without ink the caller's point is left as it was, which also avoids dividing by zero.
    if (centroid && n > 0)
        *centroid = QPointF(sx / n, sy / n);
    return box;
}

// Each expected picture is a plain square placed so that the pin's tip falls on the middle of the
// canvas, (150, 150). For type 7 at size 20 the square starts at (150 - 36, 150 - 128) = (114, 22)
// and is 128 wide, so its bottom edge ends at y = 150.
TEST(TextItem, PinsSitWithTheirTipOnTheAnchor)
{
    WritePins();
    const struct {
        int type, size, side, tipX, tipY;
    } rows[] = {
        {3, 10, 32, 16, 32},   // small pins: 32 x 32, tip (16, 32)
        {7, 20, 128, 36, 128}, // 64 x 64 pins at twice their size: tip (18, 64) x 2
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        CDIText label = PinLabel(row.type, row.size);
        Project(label, 300, 300);
        Canvas canvas(300, 300);
        const QImage rendered = canvas.Draw(label);
        QImage expected = WhitePicture(300, 300);
        // The painter is a temporary, so it has finished with the image by the end of this
        // statement, before the comparison reads it.
        QPainter(&expected).fillRect(QRect(150 - row.tipX, 150 - row.tipY, row.side, row.side), PinColour(row.type));
        EXPECT_TRUE(SamePicture(rendered, expected, "text-pin-" + std::to_string(row.type)));
        // The box keeps the tip for size 10 and not the scaled one: 36 * 10 / 20 = 18 for type 7,
        // 16 * 10 / 10 = 16 for type 3.
        EXPECT_EQ(label.m_nThumbBox[2], row.tipX * 10 / row.size);
    }
}

TEST(TextItem, NoPinWithoutPinSizeAndAMissingPinIsSkipped)
{
    WritePins();
    // Type 3 has a picture, as the test above shows, so it is the size of 0 alone that suppresses
    // the pin.
    CDIText none = PinLabel(3, 0);
    Project(none);
    Canvas a;
    EXPECT_TRUE(SamePicture(a.Draw(none), WhitePicture(), "text-pin-size-0"));
    CDIText missing = PinLabel(40, 10); // no such picture
    Project(missing);
    Canvas b;
    EXPECT_TRUE(SamePicture(b.Draw(missing), WhitePicture(), "text-pin-missing"));
    EXPECT_EQ(missing.m_pThumbImage, nullptr);
}

TEST(TextItem, ARotatedLabelTurnsCounterClockwiseAboutItsAnchorWithoutFrame)
{
    ScopedGdiplus gdiplus; // the selection pen
    CDIText flat(CVec2Temp<double>(0, 0), "旋转AB", "r");
    // Flag 2 makes the flat label draw its selection frame. The turned copy keeps the flag, yet is
    // compared below with a picture that has no frame.
    flat.m_nFlags = 2;
    Project(flat);
    Canvas a;
    const QImage unrotated = a.Draw(flat);
    QPointF c0;
    InkBox(unrotated, &c0);

    CDIText turned = flat;
    turned.m_fRotation = 30;
    Project(turned);
    Canvas b;
    const QImage rotated = b.Draw(turned);
    QPointF c1;
    InkBox(rotated, &c1);

    // The unrotated centroid turned by -30 degrees (counter-clockwise on a
    // y-down screen) about the anchor (100, 100).
    const double a30 = -30 * M_PI / 180;
    // Offset from the anchor, turned by the usual rotation formula. An offset of (40, 10) becomes
    // about (39.6, -11.3): the right end of the text rises, which is counter-clockwise on screen.
    const QPointF d = c0 - QPointF(100, 100);
    const QPointF want(100 + d.x() * std::cos(a30) - d.y() * std::sin(a30),
                       100 + d.x() * std::sin(a30) + d.y() * std::cos(a30));
    EXPECT_NEAR(c1.x(), want.x(), 1.5);
    EXPECT_NEAR(c1.y(), want.y(), 1.5);

    // The same picture as the flat one turned by Qt, but for antialiased
    // edges; no selection frame.
    CDIText plain = flat;
    plain.m_nFlags = 0;
    Project(plain);
    Canvas c;
    const QImage flatNoFrame = c.Draw(plain);
    QImage expected = WhitePicture();
    {
        // The inner block ends the painter before the image is compared. Qt applies the transform
        // set last to a point first, so the anchor moves to the origin, the picture turns there,
        // and the anchor moves back.
        QPainter p(&expected);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(100, 100);
        p.rotate(-30);
        p.translate(-100, -100);
        p.drawImage(0, 0, flatNoFrame);
    }
    const QRect ink = InkBox(flatNoFrame);
    // Resampling changes edge pixels, so this comparison passes looser limits: 128 and a quarter
    // of the ink box's area, which is 240 for a box of 60 by 16. The comparison of lazily measured
    // labels passes 0 and 0.
    EXPECT_TRUE(SamePicture(rotated, expected, "text-rotated", 128, ink.width() * ink.height() / 4));
    EXPECT_NE(unrotated, flatNoFrame); // the flat selected label has its frame
}

TEST(TextItem, ARightAlignedLabelHangsWestOfItsAnchor)
{
    CDIText label(CVec2Temp<double>(0, 0), "右对齐RIGHT", "r");
    label.m_font.m_nAlignment = 2;
    // The alignment was written straight into the font, past SetFont, so the text is measured
    // explicitly before projecting.
    label.MeasureText();
    Project(label);
    Canvas canvas;
    const QRect ink = InkBox(canvas.Draw(label));
    ASSERT_FALSE(ink.isEmpty());
    // The ink may stop up to 4 pixels short of the anchor but may not pass it; the rectangle
    // itself is checked more tightly below, where a text 70 wide must start at x = 30.
    EXPECT_LE(ink.right(), 100);
    EXPECT_GE(ink.right(), 100 - 4);
    EXPECT_GE(ink.top(), 100);
    EXPECT_LE(ink.top(), 100 + 6);
    EXPECT_NEAR(label.m_rcText.X, 100 - label.m_szText.Width, 1e-3);
}

TEST(TextItem, BoundByAlignmentWithAndWithoutA2dMap)
{
    CTestView view; // zoom 10
    const struct {
        int alignment;
        bool map;
        double ltx, brx; // in text widths from the anchor
    } rows[] = {
        {0, true, 0, 1},    {1, true, -0.5, 0.5},  {2, true, -1, 0},
        {0, false, 0, 1},   {1, false, -0.5, 0.5}, {2, false, -1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.alignment << (row.map ? " map" : " no map"));
        // A null view stands for having no map, whatever the global held before; the scope ends
        // with each row.
        Scoped2dMap scope(row.map ? &view : nullptr);
        CDIText label(CVec2Temp<double>(116, 40), "标签Label", "b");
        label.m_font.m_nAlignment = row.alignment;
        label.CalcBound();
        // With the map its zoom; without, the middle of the label's range.
        const int zoom = row.map ? 10 : int((label.zmin + label.zmax) / 2);
        // Degrees per pixel on a world 256 << zoom pixels wide: 360 / 262144, about 0.00137, at
        // zoom 10. A text 50 pixels wide then spans about 0.0687 degrees, and alignment 1 puts
        // half of that on each side of 116.
        const double d = 360.0 / double(256 << zoom);
        // The products go through float because EXPECT_DOUBLE_EQ tolerates only 4 ULPs, so the
        // expected size must be rounded to the same precision as the item's.
        const double dw = float(d * label.m_szText.Width), dh = float(d * label.m_szText.Height);
        EXPECT_DOUBLE_EQ(label.lt.x, 116 + row.ltx * dw);
        EXPECT_DOUBLE_EQ(label.br.x, 116 + row.brx * dw);
        EXPECT_DOUBLE_EQ(label.lt.y, 40);
        // Latitude falls towards the bottom of the label, hence the minus. The height uses the
        // same degrees per pixel as the width, without a Mercator correction for latitude 40.
        EXPECT_DOUBLE_EQ(label.br.y, 40 - dh);
    }
}

TEST(TextItem, ANewTextOrFontIsMeasuredAgain)
{
    CDIText label(CVec2Temp<double>(0, 0), "短", "m");
    const Gdiplus::SizeF before = label.TextSize();
    ASSERT_GT(before.Width, 0);
    label.SetText("一段长得多的文字 with more words");
    EXPECT_GT(label.m_szText.Width, before.Width * 4);
    // Taken before SetFont, so the check below sees the geographic bound grow with the new font
    // and not just the measured size.
    const double wide = label.br.x - label.lt.x;
    CGdiFont big = label.m_font;
    big.m_nSize = 36;
    label.SetFont(big);
    EXPECT_GT(label.m_szText.Height, before.Height * 2);
    EXPECT_GT(label.br.x - label.lt.x, wide * 2);
    Project(label);
    CRect tracker;
    label.GetTrackerRect(tracker);
    // Both edges are cut to whole pixels before subtracting. With X = 30.6 and a width of 50.7
    // that gives 81 - 30 = 51, where cutting the width alone would give 50.
    EXPECT_EQ(tracker.Width(), int(label.m_rcText.X + label.m_szText.Width) - int(label.m_rcText.X));

    // A size set by dragging stays until the next change of text or font.
    CVec2Temp<double> lt(0, 0), br(1, -1);
    CSize dragged(300, 80);
    label.SetBound(lt, br, dragged);
    EXPECT_EQ(label.m_szText.Width, 300);
}

// A label measures its text when first needed; whatever needs it first
// sees the label measured when made (and again by its style), and the label
// is then that one: bound, box, hit area, tracker, record and picture.
TEST(TextItem, TheTextIsMeasuredWhenFirstNeededAsWhenMade)
{
    using Seen = std::vector<double>;
    // Each use reduces what it saw to a vector of doubles, so one == compares bounds, rectangles,
    // bytes and pixels alike.
    auto bound = [](const CDIText& l) { return Seen{l.lt.x, l.lt.y, l.br.x, l.br.y}; };
    const struct {
        const char* first;
        std::function<Seen(CDIText&)> use;
    } rows[] = {
        {"bound settled", [&](CDIText& l) { l.SettleBound(); return bound(l); }},
        {"bound worked out", [&](CDIText& l) { l.CalcBound(); return bound(l); }},
        {"moved", [&](CDIText& l) {
             CVec2Temp<double> to(0.25, -0.5);
             l.SetCoord(to);
             return bound(l);
         }},
        {"projected", [](CDIText& l) {
             Project(l);
             return Seen{l.m_rcText.X, l.m_rcText.Y, l.m_rcText.Width, l.m_rcText.Height};
         }},
        {"tracker", [](CDIText& l) {
             CRect r;
             l.GetTrackerRect(r);
             return Seen{double(r.left), double(r.top), double(r.right), double(r.bottom)};
         }},
        {"hit-tested", [](CDIText& l) {
             Seen picked;
             // Scans a single pixel row from just left of x = 0, so a hit area starting there
             // shows its left edge, and its right edge too if it is narrower than 200.
             for (int x = -2; x < 200; ++x) {
                 CPoint p(x, 2);
                 picked.push_back(l.IsPicked(p));
             }
             return picked;
         }},
        {"stored", [](CDIText& l) {
             const std::vector<BYTE> bytes = Record(l);
             return Seen(bytes.begin(), bytes.end());
         }},
        {"drawn", [](CDIText& l) {
             Canvas canvas;
             const QImage picture = canvas.Draw(l);
             Seen ink;
             for (int y = 0; y < picture.height(); ++y)
                 for (int x = 0; x < picture.width(); ++x)
                     if (qGray(picture.pixel(x, y)) < 160)
                         ink.push_back(y * picture.width() + x);
             return ink;
         }},
    };
    _kml_style_id style;
    style.scale = 1.5f;
    style.labelColor = 0xff0000ff;
    for (bool styled : {false, true})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.first) + (styled ? ", styled" : ""));
            CDIText lazy(CVec2Temp<double>(0.5, 0.25), "标签 Label 7", "n");
            CDIText made(CVec2Temp<double>(0.5, 0.25), "标签 Label 7", "n");
            // This label is the reference, measured and bounded at once. The lazy one must stay
            // untouched until its row's use, or the test would no longer show that this use
            // triggers the measuring.
            made.MeasureText();
            made.CalcBound();
            if (styled) {
                lazy.SetKmlStyle(&style);
                made.SetKmlStyle(&style);
                // The style changes the font, so the reference has to be measured and bounded a
                // second time.
                made.MeasureText();
                made.CalcBound();
            }
            const Seen first = row.use(lazy);
            EXPECT_EQ(first, row.use(made));
            // Guards against a match between two empty results, such as two pictures without ink.
            EXPECT_GT(first.size(), 3u);

            lazy.SettleBound();
            // TextSize() comes before the direct reads of m_szText, since reading a field cannot
            // trigger a measurement.
            EXPECT_EQ(lazy.TextSize().Width, made.m_szText.Width);
            EXPECT_EQ(lazy.m_szText.Height, made.m_szText.Height);
            EXPECT_GT(lazy.m_szText.Width, 10);
            EXPECT_EQ(bound(lazy), bound(made));
            EXPECT_LT(lazy.lt.x, lazy.br.x);
            Project(lazy);
            Project(made);
            Canvas a, b;
            EXPECT_TRUE(SamePicture(a.Draw(lazy), b.Draw(made), "text-lazy", 0, 0));
        }
}

TEST(TextItem, The3dPointWritesItsAltitude)
{
    // With neither text nor name given, the altitude becomes the text and the name is that text
    // with "-h" added. 52.5 is exact in a float, so no stray digits appear.
    CDIText label(D3DXVECTOR3(116, 40, 52.5f), nullptr, nullptr);
    EXPECT_STREQ(static_cast<const char*>(label.m_bstrText), "52.5");
    EXPECT_EQ(label.m_strName, CString("52.5-h"));
    EXPECT_FLOAT_EQ(label.m_fAltitude, 52.5f);
    EXPECT_EQ(label.m_vCoord, CVec2Temp<double>(116, 40));
    CDIText named(D3DXVECTOR3(1, 2, 3), "文字", "名字");
    EXPECT_STREQ(static_cast<const char*>(named.m_bstrText), "文字");
    EXPECT_EQ(named.m_strName, CString("名字"));
}

TEST(TextItem, PickingTrackerAndEquality)
{
    CDIText a(CVec2Temp<double>(0, 0), "abc", "n");
    Project(a);
    CPoint inside(int(a.m_rcText.X) + 1, int(a.m_rcText.Y) + 1);
    // The first whole pixel at or past the right edge is already outside: for X = 100 and a width
    // of 22.4 it is 123.
    CPoint right(int(std::ceil(a.m_rcText.X + a.m_rcText.Width)), int(a.m_rcText.Y) + 1);
    EXPECT_TRUE(a.IsPicked(inside));
    EXPECT_FALSE(a.IsPicked(right));

    CDIText b = a;
    // Equality takes a pointer to the other item and needs both text and name to agree, as the two
    // changed copies below show.
    EXPECT_TRUE(a == &b);
    b.m_bstrText = "abd";
    EXPECT_FALSE(a == &b);
    CDIText c = a;
    c.m_strName = "m";
    EXPECT_FALSE(a == &c);
    // The caller owns the clone. Its name gains "_clone", while its text stays the same.
    std::unique_ptr<CDI_Base> clone(a.Clone());
    EXPECT_EQ(clone->m_strName, CString("n_clone"));
    EXPECT_TRUE(static_cast<CDIText*>(clone.get())->m_bstrText == a.m_bstrText);
    EXPECT_TRUE(clone->IsNull());
}

TEST(TextItem, RecordRoundTripsByteForByteAndEveryCutFails)
{
    CDIText label(CVec2Temp<double>(116.25, 39.5), "中文标签 & <text>", "标签");
    label.m_font = CGdiFont("宋体", 18, Gdiplus::Color(0x80102030));
    label.m_font.m_nAlignment = 1;
    label.m_fRotation = 33.5f;
    label.m_nThumbSize = 15;
    label.m_nThumbType = 7;
    // Set by hand and not measured, so finding 77 after loading shows that the size came from the
    // record.
    label.m_szText = Gdiplus::SizeF(77, 21);
    const std::vector<BYTE> record = Record(label);

    CDIText back;
    ASSERT_TRUE(back.SetDIData(const_cast<BYTE*>(record.data()), int(record.size())));
    // Writing the loaded label again must give the same bytes, which covers stored fields that
    // have no check of their own below.
    EXPECT_EQ(Record(back), record);
    EXPECT_STREQ(static_cast<const char*>(back.m_bstrText), "中文标签 & <text>");
    EXPECT_EQ(back.m_font.m_strFace, _bstr_t("宋体"));
    EXPECT_EQ(back.m_font.m_nSize, 18);
    EXPECT_EQ(back.m_font.m_nAlignment, 1);
    EXPECT_FLOAT_EQ(back.m_fRotation, 33.5f);
    EXPECT_EQ(back.m_nThumbSize, 15);
    EXPECT_EQ(back.m_nThumbType, 7);
    EXPECT_EQ(back.m_szText.Width, 77); // loading keeps the stored size
    EXPECT_EQ(back.m_vCoord, CVec2Temp<double>(116.25, 39.5));
    // The tail: rotation, pin size, pin type.
    const std::vector<BYTE> tail(record.end() - 12, record.end());
    float rotation = 0;
    int size = 0, type = 0;
    // Fixes the layout of the last 12 bytes: a float at 0, then integers at 4 and 8. Copying
    // avoids typed reads at unaligned addresses.
    std::memcpy(&rotation, tail.data(), 4);
    std::memcpy(&size, tail.data() + 4, 4);
    std::memcpy(&type, tail.data() + 8, 4);
    EXPECT_EQ(rotation, 33.5f);
    EXPECT_EQ(size, 15);
    EXPECT_EQ(type, 7);
    ExpectEveryCutFails(record, []() { return new CDIText; });
}

TEST(TextItem, KmlStyleWithScale0AndNoIconLeavesA12PointFontAndNoPin)
{
    CDIText label(CVec2Temp<double>(0, 0), "s", "s");
    // The label starts with a pin, so the zeros checked below come from the style clearing it and
    // not from defaults.
    label.m_nThumbSize = 10;
    label.m_nThumbType = 3;
    _kml_style_id style;
    style.scale = 0;
    style.labelColor = 0xff0000ff; // aabbggrr: opaque red
    label.SetKmlStyle(&style);
    EXPECT_EQ(label.m_font.m_nSize, 12);
    EXPECT_EQ(label.m_nThumbSize, 0);
    EXPECT_EQ(label.m_nThumbType, 0);
    // The KML value has red in its lowest byte and GDI+ has blue there, so 0xff0000ff turns into
    // 0xffff0000 when the two swap.
    EXPECT_EQ(label.m_font.m_color.GetValue(), 0xffff0000u);

    _kml_style_id pinned;
    pinned.scale = 1.5f;
    // The pin type is found back from the picture's address. The scale of 1.5 then gives a pin of
    // 10 * 1.5 = 15 and a font of 12 * 1.5 = 18.
    pinned.href = theThumbpinImages->GetImageURL(9);
    label.SetKmlStyle(&pinned);
    EXPECT_EQ(label.m_nThumbType, 9);
    EXPECT_EQ(label.m_nThumbSize, 15);
    EXPECT_EQ(label.m_font.m_nSize, 18);
}

TEST(TextItem, FactoryMakesTheLabel)
{
    std::unique_ptr<CDI_Base> item(CDI_Base::GetDrawItem(DI_TEXT));
    ASSERT_NE(dynamic_cast<CDIText*>(item.get()), nullptr);
    EXPECT_STREQ(item->TypeName(), "Text");
    EXPECT_EQ(static_cast<CDIText*>(item.get())->m_strName, CString("文本"));
}

} // namespace

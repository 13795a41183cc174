/*
 * Checks CDIMarker by drawing it and comparing pixels, and by reading its rectangles, bounds and
 * fields directly. The drawing tests place the marker at longitude and latitude 0, which lands on
 * pixel (100, 100), so the expected boxes are offsets from that point. Each of them first writes
 * or removes the pin pictures, since these decide what gets drawn. The closing tests pass a marker
 * through its record and compare the bytes and fields that come back.
 */
#include "planview/DIMarker.h"
#include "planview/tests/ItemTestSupport.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

namespace {

using namespace item_test;

// ChangeMarker follows the type because it derives the box from it, and Project comes last so that
// it works on the final position.
CDIMarker MarkerAt(int type, double lon = 0, double lat = 0)
{
    CDIMarker marker;
    marker.m_nThumbType = type;
    marker.ChangeMarker();
    CVec2Temp<double> p(lon, lat);
    marker.SetCoord(p);
    Project(marker);
    return marker;
}

TEST(MarkerItem, APinWithoutPictureDrawsARedBoxWithItsTipOnThePosition)
{
    // The tip is measured from the box's top-left corner. Type 2 gives a box from (84, 68) with
    // side 32; type 7 gives one from (82, 36) with side 64, its tip 18 pixels in and not at the
    // middle.
    const struct {
        int type, side, tipX, tipY;
    } rows[] = {{2, 32, 16, 32}, {7, 64, 18, 64}};
    ScopedThumbpins fresh;
    RemoveProgramPicture("pin2.png");
    RemoveProgramPicture("pin7.png");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        CDIMarker marker = MarkerAt(row.type);
        Canvas canvas;
        const QImage rendered = canvas.Draw(marker);
        QImage expected = WhitePicture();
        {
            QPainter p(&expected);
            p.setPen(QColor(255, 0, 0));
            p.drawRect(QRect(100 - row.tipX, 100 - row.tipY, row.side, row.side));
        }
        // Antialiased one-pixel lines may spread into their neighbours.
        EXPECT_TRUE(SamePicture(rendered, expected, "marker-red-" + std::to_string(row.type), 160, 4 * row.side));
        // The centre of the box, (100, 84) for type 2, must stay white: the box is an outline, not
        // a filled square.
        EXPECT_EQ(rendered.pixel(100 - row.tipX + row.side / 2, 100 - row.tipY + row.side / 2), qRgb(255, 255, 255));
        EXPECT_GT(qRed(rendered.pixel(100 - row.tipX, 100 - row.tipY + row.side / 2)), 200);
    }
}

TEST(MarkerItem, APinPictureIsDrawnScaledToItsBox)
{
    WritePins();
    CDIMarker marker = MarkerAt(4);
    Canvas canvas;
    QImage expected = WhitePicture();
    // The temporary painter ends with this statement, so the image is complete before it is
    // compared.
    QPainter(&expected).fillRect(QRect(84, 68, 32, 32), PinColour(4));
    EXPECT_TRUE(SamePicture(canvas.Draw(marker), expected, "marker-pin-4"));
}

TEST(MarkerItem, TheAnnotationIsCentredUnderTheTip)
{
    WritePins();
    CDIMarker marker = MarkerAt(1);
    marker.m_bAnnotation = 1;
    Canvas plain;
    const QImage pinOnly = plain.Draw(marker); // flag set, text empty: only the pin
    marker.m_strAnnotation = "标注ABC";
    Canvas annotated;
    const QImage withText = annotated.Draw(marker);
    EXPECT_TRUE(SamePicture(pinOnly, [&] {
        QImage e = WhitePicture();
        QPainter(&e).fillRect(QRect(84, 68, 32, 32), PinColour(1));
        return e;
    }(), "marker-annotation-empty"));
    // The ink below the tip is centred on the tip's x.
    int left = 200, right = -1, top = 200;
    // The pin fills rows 68 to 99, so starting at row 100 counts text only. The grey limit leaves
    // out the faint edges of the letters.
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (qGray(withText.pixel(x, y)) < 160) {
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y);
            }
    // Without any ink right keeps its start value of -1, and the checks below would compare
    // meaningless limits.
    ASSERT_GE(right, 0);
    EXPECT_NEAR((left + right) / 2.0, 100, 2.5);
    EXPECT_LE(top, 106);
    EXPECT_GT(right - left, 30);
}

TEST(MarkerItem, TrackerGrowsWithThePinTypeAndThePinIsFetchedAgain)
{
    WritePins();
    CDIMarker marker = MarkerAt(2);
    CRect r;
    marker.GetTrackerRect(r);
    EXPECT_EQ(r, CRect(84, 68, 116, 100));
    Canvas canvas;
    canvas.Draw(marker);
    Gdiplus::Image* small = marker.m_pImage;
    ASSERT_NE(small, nullptr);
    // A new type takes effect through ChangeMarker, which drops the loaded picture; the next Draw
    // fetches the one for type 7.
    marker.m_nThumbType = 7;
    marker.ChangeMarker();
    EXPECT_EQ(marker.m_pImage, nullptr);
    marker.GetTrackerRect(r);
    EXPECT_EQ(r, CRect(82, 36, 146, 100));
    canvas.Draw(marker);
    EXPECT_NE(marker.m_pImage, small);
    // The left and top edges belong to the box, the right edge does not: x = 146 misses although y
    // = 99 is inside.
    CPoint in(82, 36), out(146, 99);
    EXPECT_TRUE(marker.IsPicked(in));
    EXPECT_FALSE(marker.IsPicked(out));
}

TEST(MarkerItem, BoundAroundThePositionAndSetBound)
{
    CDIMarker marker = MarkerAt(0, 116, 40); // no 2D map: the middle of 2..23 is 12
    // Degrees per pixel at zoom 12, where the world is 256 << 12 = 1048576 pixels wide. Sixteen
    // pixels are about 0.0055 degrees.
    const double d = 360.0 / double(256 << 12);
    EXPECT_DOUBLE_EQ(marker.lt.x, 116 - double(float(d * 16)));
    EXPECT_DOUBLE_EQ(marker.br.y, 40 - double(float(d * 16)));
    CVec2Temp<double> lt(10, 20), br(12, 18);
    CSize size(1, 1);
    marker.SetBound(lt, br, size);
    // The tip marks the position, so x is the middle of 10 and 12 while y is the bottom edge, 18.
    EXPECT_EQ(marker.m_vPos, CVec2Temp<double>(11, 18));
}

TEST(MarkerItem, EqualityLooksAtThePopUp)
{
    CDIMarker a = MarkerAt(1, 1, 2);
    CDIMarker b = a;
    EXPECT_TRUE(a == &b);
    b.m_strPopup = "<b>other</b>";
    EXPECT_FALSE(a == &b);
    // Copied from a again, so the text matches and the flag is the only difference.
    CDIMarker c = a;
    c.m_bPopup = !a.m_bPopup;
    EXPECT_FALSE(a == &c);
    EXPECT_TRUE(a.IsTipEnable());
    EXPECT_EQ(a.GetTipText(), CString("标注"));
    EXPECT_EQ(a.Clone(), nullptr); // no copy through Clone, as the kind defines
}

TEST(MarkerItem, DefaultsAndRecord)
{
    CDIMarker marker;
    EXPECT_EQ(marker.m_nThumbType, 1);
    EXPECT_EQ(marker.m_bPopup, 1);
    EXPECT_NE(marker.m_strPopup.Find("$$ROOT_DATA$$"), -1);
    marker.m_strName = "标注一";
    marker.m_strPopup = "<p>弹出 &amp; <b>HTML</b></p>";
    marker.m_bPopup = 0;
    marker.m_nThumbType = 9;
    marker.m_bAnnotation = 1;
    marker.m_strAnnotation = "注记";
    marker.m_font = CGdiFont("宋体", 20, Gdiplus::Color(0xff00ff00));
    marker.m_vPos = CVec2Temp<double>(121.5, 31.25);
    const std::vector<BYTE> record = Record(marker);

    CDIMarker back;
    ASSERT_TRUE(back.SetDIData(const_cast<BYTE*>(record.data()), int(record.size())));
    // Writing the restored marker again must give the same bytes, which also covers stored fields
    // that have no check of their own below.
    EXPECT_EQ(Record(back), record);
    EXPECT_EQ(back.m_strPopup, marker.m_strPopup);
    EXPECT_EQ(back.m_bPopup, 0);
    EXPECT_EQ(back.m_nThumbType, 9);
    EXPECT_EQ(back.m_nBox[0], 64); // ChangeMarker ran
    EXPECT_EQ(back.m_bAnnotation, 1);
    EXPECT_EQ(back.m_strAnnotation, CString("注记"));
    EXPECT_EQ(back.m_font.m_nSize, 20);
    EXPECT_NE(back.m_font.GetFont(), nullptr);
    EXPECT_EQ(back.m_vPos, marker.m_vPos);
    ExpectEveryCutFails(record, []() { return new CDIMarker; });

    // The caller owns the item the factory returns; the cast proves its real type.
    std::unique_ptr<CDI_Base> made(CDI_Base::GetDrawItem(DI_MARKER));
    EXPECT_NE(dynamic_cast<CDIMarker*>(made.get()), nullptr);
}

// A record whose font names no text alignment (found by the record fuzz
// target): the value went into the alignment enum as it stood.
TEST(MarkerItem, RecordWithAFontAlignmentOutOfRangeDrawsNear)
{
    std::vector<unsigned char> record = testing_support::ReadFileBytes(
        testing_support::SourceFolder() / "tests/data/itemrecord/marker-font-alignment-out-of-range.bin");
    ASSERT_FALSE(record.empty());
    CDIMarker marker;
    // The return value is left unchecked on purpose of scope: the test concerns only which
    // alignments the font ends up with.
    marker.SetDIData(record.data(), int(record.size()));
    const Gdiplus::StringAlignment alignment = marker.m_font.GetFormat()->GetAlignment();
    const Gdiplus::StringAlignment line = marker.m_font.GetFormat()->GetLineAlignment();
    EXPECT_EQ(int(alignment), int(Gdiplus::StringAlignmentNear));
    EXPECT_GE(int(line), int(Gdiplus::StringAlignmentNear));
    EXPECT_LE(int(line), int(Gdiplus::StringAlignmentFar));
}

} // namespace

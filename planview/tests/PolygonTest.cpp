/*
 * Checks polygon items and the region items a user draws, from creation through editing, picking
 * and drawing to storage. Two vertex lists matter: m_vCoords holds map coordinates and feeds the
 * area, the records and the export, while m_vPoints holds screen points and feeds picking and
 * drawing. Tests that pick or draw fill m_vPoints by hand and so need no projection. A region also
 * has an adding state, in which its ring is still open; EndAdd closes the ring by repeating the
 * first vertex. Area labels go through the global theGdiplus, so tests that expect one install it
 * first.
 */
#include "planview/DIPolySelect.h"
#include "planview/DIPolygon.h"
#include "planview/kml_style_id.h"
#include "planview/tests/DrawCheck.h"
#include "planview/tests/ItemTestSupport.h"

#include "basekit/ObjBase.h"
#include "geodex/Math.h"
#include "paintkit/GdiArchive.h"
#include "paintkit/Gdiplus.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>
#include <memory>
#include <string>

namespace {

namespace ts = testing_support;
using V2 = CVec2Temp<double>;

// theGdiplus with its text state for the area labels.
class ScopedGdiplus {
public:
    // The old pointer is remembered before it is replaced, and InitGdiplus runs before the global
    // can lead anyone to the new object.
    ScopedGdiplus() : m_previous(theGdiplus)
    {
        m_gdiplus.InitGdiplus();
        theGdiplus = &m_gdiplus;
    }
    // The body runs before m_gdiplus is destroyed, so the global does not keep pointing at it.
    ~ScopedGdiplus() { theGdiplus = m_previous; }
    // A copy would restore the old pointer a second time, at a moment of its own, so copying is
    // ruled out.
    ScopedGdiplus(const ScopedGdiplus&) = delete;
    ScopedGdiplus& operator=(const ScopedGdiplus&) = delete;

private:
    CGdiplus m_gdiplus;
    CGdiplus* m_previous;
};

// Four vertices a tenth of a degree apart, from the north-west corner clockwise. The ring is left
// open, without a repeat of the first vertex, and has no altitudes.
CDIPolygon Square(const char* name = "square")
{
    std::vector<V2> ring{{116, 40}, {116.1, 40}, {116.1, 39.9}, {116, 39.9}};
    return CDIPolygon(ring, nullptr, name);
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps the line ends as given, which the CSV rows with \r\n rely on. The
    // temporary stream closes at the end of the statement, so the text is on disk before anyone
    // loads it.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(Polygon, FactoryMakesPolygonsForBothKinds)
{
    for (long type : {long(DI_POLYGON), long(DI_NEWPOLYGON)}) {
        std::unique_ptr<CDI_Base> item(CDI_Base::GetDrawItem(type));
        auto* polygon = dynamic_cast<CDIPolygon*>(item.get());
        ASSERT_NE(polygon, nullptr) << type;
        // Both kinds report DI_POLYGON once made, so the kind that was asked for cannot be read
        // back from the item.
        EXPECT_EQ(item->Type(), DI_POLYGON);
        EXPECT_STREQ(item->m_strName, "区域");
        // In ARGB order this is alpha 0x78, a little under half opaque, over a green of 0xc8.
        EXPECT_EQ(polygon->m_clrFill.GetValue(), 0x7800c800u);
        EXPECT_EQ(polygon->m_bFill, 1);
        EXPECT_EQ(polygon->m_bVisible, 1);
    }
}

TEST(Polygon, RecordKeepsStyleAndVerticesButNotAltitudes)
{
    std::vector<V2> ring{{116, 40}, {116.5, 40.25}, {116.25, 39.75}};
    std::vector<float> heights{1, 2, 3};
    CDIPolygon polygon(ring, &heights, "湖&<");
    polygon.m_strText = "t";
    polygon.m_bFill = 0;
    polygon.m_clrFill = Gdiplus::Color(0x11223344);
    polygon.m_nLineWidth = 5;
    polygon.m_clrLine = Gdiplus::Color(0xff010203);
    // The point width and zmin differ from their defaults, so the checks further down can tell a
    // field that was not stored from one that was.
    polygon.m_nPointWidth = 7;
    polygon.zmin = 9;

    const std::vector<BYTE> expected = ts::StoreArchive([&](CArchive& ar) {
        CObjBase base;
        base.m_strName = "湖&<";
        base.m_strText = "t";
        base.Serialize(ar);
        // Field order after the base part: fill flag, fill colour, line width, line colour, then
        // the vertex count and each vertex as x and y. A change here makes stored records
        // unreadable.
        ar << int(0) << Gdiplus::Color(0x11223344) << int(5) << Gdiplus::Color(0xff010203) << int(3);
        for (const V2& v : ring)
            ar << v.x << v.y;
    });
    EXPECT_EQ(RecordOf(polygon), expected);
    ExpectRecordRoundTrip(DI_POLYGON, expected);

    CDIPolygon read;
    // SetDIData takes a pointer to bytes it may change, so it gets a copy.
    std::vector<BYTE> bytes = expected;
    ASSERT_EQ(read.SetDIData(bytes.data(), int(bytes.size())), 1);
    EXPECT_EQ(read.m_vCoords, ring);
    EXPECT_TRUE(read.m_vAltitudes.empty());
    // Point width and zoom range are back at their defaults, while the bound and the size of the
    // screen list follow from the vertices: lt takes the least x, 116, and the greatest y, 40.25.
    EXPECT_EQ(read.m_nPointWidth, 1);
    EXPECT_EQ(read.zmin, CDI_Bound::DEFAULT_ZMIN);
    EXPECT_EQ(read.lt, V2(116, 40.25));
    EXPECT_EQ(read.m_vPoints.size(), 3u);
}

TEST(Polygon, ErasingTheMiddleOfThreeKeepsTheOthers)
{
    std::vector<CDIPolygon> polygons{Square("a"), Square("b"), Square("c")};
    // The third polygon is given its own vertex count, colour and visibility, so any member lost
    // when erase assigns it over the second one shows up.
    polygons[2].m_vCoords.push_back(V2(116.05, 39.8));
    polygons[2].m_clrFill = Gdiplus::Color(0x01020304);
    polygons[2].m_bVisible = 0;
    polygons.erase(polygons.begin() + 1);
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_STREQ(polygons[0].m_strName, "a");
    EXPECT_STREQ(polygons[1].m_strName, "c");
    EXPECT_EQ(polygons[1].m_vCoords.size(), 5u);
    EXPECT_EQ(polygons[1].m_clrFill.GetValue(), 0x01020304u);
    EXPECT_EQ(polygons[1].m_bVisible, 0);

    // The constructor from another polygon takes its outline and area only.
    polygons[1].m_vAltitudes = {1, 2, 3, 4, 5};
    CDIPolygon copy(&polygons[1]);
    EXPECT_EQ(copy.m_vCoords, polygons[1].m_vCoords);
    EXPECT_STREQ(copy.m_strName, "c");
    EXPECT_TRUE(copy.m_vAltitudes.empty());
    // Visibility is back at its default of 1 although the source polygon has 0.
    EXPECT_EQ(copy.m_bVisible, 1);
    EXPECT_EQ(copy.lt, polygons[1].lt);
}

TEST(Polygon, NeverEqualToALineWithTheSameVertices)
{
    CDIPolygon polygon = Square("x");
    std::vector<V2> ring = polygon.m_vCoords;
    // Vertices and name match, so the kind of item is the one difference left. The comparison is
    // made from both sides because each side's operator is a separate one to get wrong.
    CDILines line(ring, nullptr, "x");
    EXPECT_EQ(polygon == &line, 0);
    EXPECT_EQ(line == &polygon, 0);
    CDIPolygon same = Square("x");
    EXPECT_EQ(polygon == &same, 1);
}

TEST(Polygon, HitInsideByWindingAndNearTheOutline)
{
    CDIPolygon polygon = Square();
    polygon.m_nLineWidth = 1;
    // A ring that crosses itself: the winding rule counts the middle in.
    polygon.m_vPoints = {{10, 10}, {100, 10}, {100, 70}, {10, 70}};
    // (101, 40) is 1 pixel outside the right edge at x 100 and still a hit, while (105, 40) is 5
    // pixels out and a miss. (50, 40) is far from every edge, so it counts by lying inside.
    struct Row {
        CPoint at;
        int hit;
    } rows[] = {{{50, 40}, 1}, {{105, 40}, 0}, {{101, 40}, 1}, {{5, 5}, 0}};
    for (Row& row : rows)
        EXPECT_EQ(polygon.IsPicked(row.at), row.hit) << row.at.x << "," << row.at.y;

    // Two screen points: only near the outline.
    polygon.m_vPoints = {{10, 10}, {100, 10}};
    // Two points enclose nothing. (50, 11) is 1 pixel from the segment and is picked; (50, 40) is
    // 30 pixels away and is not.
    CPoint near(50, 11), far(50, 40);
    EXPECT_EQ(polygon.IsPicked(near), 1);
    EXPECT_EQ(polygon.IsPicked(far), 0);
}

TEST(Polygon, VerticesAreTakenWithinThreePixelsWhateverTheOutline)
{
    // A ring on screen; each click lies 2 pixels outside a vertex, off both
    // its edges' ends, where the vertex is the nearest thing.
    const std::vector<Gdiplus::PointF> ring = {{10, 10}, {100, 10}, {100, 70}, {10, 70}};
    // Two pixels off in both x and y is about 2.83 pixels from the vertex, just inside the limit
    // of three.
    const CPoint nearVertex[] = {{8, 8}, {102, 8}, {102, 72}, {8, 72}};
    // Width 0 has to be as easy to grab as width 1, and the fill flag must make no difference.
    struct Row {
        int width;
        int fill;
    } rows[] = {{0, 1}, {1, 1}, {1, 0}, {2, 1}};
    for (const Row& row : rows) {
        CDIPolygon polygon = Square();
        polygon.m_nLineWidth = row.width;
        polygon.m_bFill = row.fill;
        polygon.m_vPoints = ring;
        std::vector<V2> vertices = polygon.m_vCoords;
        CDILines line(vertices, nullptr, "line");
        // A width of 0 is raised to 1, so the polyline gives the distance that a polygon without
        // an outline is held to.
        line.m_nLineWidth = std::max(row.width, 1);
        line.m_vPoints = ring;
        for (int v = 0; v < 4; ++v) {
            CPoint at = nearVertex[v];
            // IsPicked also records which vertex was hit and GetSelected reports it, so the two
            // calls belong in this order.
            EXPECT_EQ(polygon.IsPicked(at), 1) << "width " << row.width << " vertex " << v;
            EXPECT_EQ(polygon.GetSelected(), v) << "width " << row.width;
            // The same hit distance as a polyline's (of a one-pixel line at the least).
            if (v < 3) {
                CPoint same = nearVertex[v];
                line.IsPicked(same);
                EXPECT_EQ(line.GetSelected(), polygon.GetSelected()) << "width " << row.width << " vertex " << v;
            }
        }
        // The closing edge is an edge like the others: 2 pixels outside it.
        CPoint closing(8, 40);
        EXPECT_EQ(polygon.IsPicked(closing), 1) << "width " << row.width;
        // The loop above left vertex 3 selected, so a hit on a bare edge has to clear the
        // selection to -1.
        EXPECT_EQ(polygon.GetSelected(), -1);
        // 5 pixels off a vertex, outside the ring, is no hit at width 1 or less.
        if (row.width <= 1) {
            // Five pixels off in both x and y, about 7.1 from the vertex.
            CPoint far(5, 5);
            EXPECT_EQ(polygon.IsPicked(far), 0) << "width " << row.width;
        }
    }
}

TEST(Polygon, DrawsFillAndOutline)
{
    CDIPolygon polygon = Square();
    polygon.m_clrFill = Gdiplus::Color(0xff00c800);
    polygon.m_clrLine = Gdiplus::Color(0xff0000ff);
    polygon.m_nLineWidth = 1;
    polygon.m_vPoints = {{20, 20}, {100, 20}, {100, 60}, {20, 60}};
    const QImage picture = draw_check::Render(polygon);
    const QImage expected = draw_check::Expect([](QPainter& p) {
        // The fill covers columns 20 to 99 and rows 20 to 59, and the outline is painted over it
        // afterwards, so the order of these calls matters.
        p.fillRect(QRect(20, 20, 80, 40), QColor(0, 200, 0));
        p.setPen(QPen(QColor(0, 0, 255), 1));
        p.drawRect(QRect(20, 20, 80, 40));
    });
    EXPECT_TRUE(draw_check::Same("polygon-filled", picture, expected, 8, 8));

    polygon.m_bFill = 0;
    const QImage outline = draw_check::Render(polygon);
    EXPECT_EQ(draw_check::CountColour(outline, qRgb(0, 200, 0)), 0);
    // The outline is 2 * (80 + 40) = 240 pixels long; 230 leaves a little room at the corners.
    EXPECT_GE(draw_check::CountColour(outline, qRgb(0, 0, 255)), 230);
}

TEST(Polygon, UnderOnePixelDrawsOnlyTheAreaLabelWhileSelected)
{
    ScopedGdiplus gdiplus;
    CDIPolygon polygon = Square();
    polygon.m_clrFill = Gdiplus::Color(0xff00c800);
    // The three points span 0.3 of a pixel. No projection runs here, so the flag for a shape under
    // one pixel is set by hand on the next lines.
    polygon.m_vPoints = {{60, 40}, {60.3f, 40}, {60.3f, 40.3f}};
    polygon.m_bOnePixel = 1;
    // Without a selection the picture stays blank: each of its W * H pixels is still white.
    EXPECT_EQ(draw_check::CountColour(draw_check::Render(polygon), qRgb(255, 255, 255)), draw_check::W * draw_check::H);

    polygon.SelectPoint(0);
    const QImage picture = draw_check::Render(polygon);
    // The label's figure comes from the map coordinates, so it is the area of the whole square
    // although the screen points have shrunk to a dot.
    const double area = CMath::CalculateAcreagePolygon(polygon.m_vCoords);
    const QImage expected =
        draw_check::Render([&](Gdiplus::Graphics* g) { theGdiplus->DrawTextW(g, 60, 40, L"%gKm", area); });
    EXPECT_TRUE(draw_check::Same("polygon-label", picture, expected, 8, 0));
    EXPECT_GT(draw_check::CountColour(picture, qRgb(255, 0, 0), QRect(), 120), 10);
    EXPECT_EQ(draw_check::CountColour(picture, qRgb(0, 200, 0)), 0);
}

TEST(PolySelect, AreaLabelOfARegionClosedByEndAdd)
{
    ScopedGdiplus gdiplus;
    CDIPolySelect region;
    // SetCoord adds one vertex a call while the region is being drawn, and EndAdd then makes four
    // out of three.
    for (V2 v : {V2(116, 40), V2(116.1, 40), V2(116.1, 39.9)})
        region.SetCoord(v);
    ASSERT_EQ(region.EndAdd(), 1);
    ASSERT_EQ(region.m_vCoords.size(), 4u);
    region.m_vPoints = {{10, 10}, {110, 10}, {110, 70}, {10, 10}};
    region.SelectPoint(1);
    CDIPolygon plain(&region); // draws the label the same way, without hatch
    // With fill and outline off, the label is the one thing left to draw.
    plain.m_bFill = 0;
    plain.m_nLineWidth = 0;
    // The constructor takes the outline in map coordinates, so the screen points and the selection
    // have to be set again.
    plain.m_vPoints = region.m_vPoints;
    plain.SelectPoint(1);
    // Drops the repeated first vertex, so the label has to show the area of the open ring and the
    // closing copy must not change it.
    std::vector<V2> open(region.m_vCoords.begin(), region.m_vCoords.end() - 1);
    const double area = CMath::CalculateAcreagePolygon(open);
    // The triangle is half of about 8.5 by 11.1 km, near 47, so the limit of 40 rules out a label
    // with an empty area.
    ASSERT_GT(area, 40);
    const QImage label = draw_check::Render(plain);
    // (60, 40) is the middle of the box around the screen points: (10 + 110) / 2 and (10 + 70) /
    // 2.
    const QImage expected =
        draw_check::Render([&](Gdiplus::Graphics* g) { theGdiplus->DrawTextW(g, 60, 40, L"%gKm", area); });
    EXPECT_TRUE(draw_check::Same("polyselect-label", label, expected, 8, 0));
}

TEST(Polygon, KmlStyleAndClone)
{
    CDIPolygon polygon = Square("s");
    _kml_style_id style;
    style.width = 3;
    style.lineColor = 0xff0000ff;
    style.polyColor = 0x80ff0000;
    style.fill = 0;
    polygon.SetKmlStyle(&style);
    EXPECT_EQ(polygon.m_nLineWidth, 3);
    // KML writes colours as alpha, blue, green, red, so red and blue trade places: 0xff0000ff
    // becomes 0xffff0000, and below 0x80ff0000 becomes 0x800000ff.
    EXPECT_EQ(polygon.m_clrLine.GetValue(), 0xffff0000u);
    EXPECT_EQ(polygon.m_clrFill.GetValue(), 0x800000ffu);
    EXPECT_EQ(polygon.m_bFill, 0);

    // Clone keeps the altitudes, unlike the constructor from another polygon, and adds "_clone" to
    // the name.
    polygon.m_vAltitudes = {1, 2, 3, 4};
    std::unique_ptr<CDI_Base> clone(polygon.Clone());
    auto* copy = dynamic_cast<CDIPolygon*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->m_strName, "s_clone");
    EXPECT_EQ(copy->m_clrFill.GetValue(), 0x800000ffu);
    EXPECT_EQ(copy->m_vAltitudes, polygon.m_vAltitudes);
    EXPECT_EQ(copy->m_vPoints.size(), 4u);

    CDIPolySelect region;
    region.SetRectangle(V2(1, 2), V2(3, 1));
    std::unique_ptr<CDI_Base> regionClone(region.Clone());
    // The clone of a region is a plain polygon, so it has no adding state and no hatch.
    EXPECT_EQ(dynamic_cast<CDIPolySelect*>(regionClone.get()), nullptr);
    EXPECT_NE(dynamic_cast<CDIPolygon*>(regionClone.get()), nullptr);
}

TEST(Polygon, KmlWritesFillZeroOnlyWhenUnfilledAndNothingWithNothingToShow)
{
    const auto dir = ts::MakeTempFolder("polygon-kml");
    // A placemark is written when there is a fill or a line; a point width alone writes nothing.
    // The fill tag appears for an unfilled polygon that has a line, and the line style appears
    // when the width is above 0.
    struct Row {
        int lineWidth, pointWidth, fill;
        bool written, fillZero, lineStyle;
    } rows[] = {
        {0, 0, 0, false, false, false}, {2, 0, 0, true, true, true},   {0, 1, 0, false, false, false},
        {0, 0, 1, true, false, false},  {1, 1, 1, true, false, true},
    };
    for (const Row& row : rows) {
        const auto path = dir / "p.kml";
        // Opening with "wb" empties the file, so the position after the export counts the bytes of
        // this row alone.
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        CDIPolygon polygon = Square();
        polygon.m_nLineWidth = row.lineWidth;
        polygon.m_nPointWidth = row.pointWidth;
        polygon.m_bFill = row.fill;
        polygon.ExportKml(file);
        const long written = std::ftell(file);
        std::fclose(file);
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written > 0, row.written) << row.lineWidth << row.pointWidth << row.fill;
        EXPECT_EQ(text.find("<fill>0</fill>") != std::string::npos, row.fillZero);
        EXPECT_EQ(text.find("<LineStyle>") != std::string::npos, row.lineStyle);
        if (row.written) {
            // Four vertices give five coordinates: the first is repeated to close the ring, and a
            // polygon without altitudes gets 0 as its third value.
            EXPECT_NE(text.find("116,40,0 116.1,40,0 116.1,39.9,0 116,39.9,0 116,40,0 </coordinates>"),
                      std::string::npos)
                << text;
        }
    }
}

TEST(PolySelect, EndAddClosesARingOfThreeOrMore)
{
    // Two vertices are refused with 0, and the region stays as it was, still adding. Three become
    // four by the closing copy.
    struct Row {
        std::vector<V2> vertices;
        int result;
        size_t after;
        int adding;
    } rows[] = {
        {{{1, 1}, {2, 2}}, 0, 2, 1},
        {{{1, 1}, {2, 2}, {3, 1}}, 1, 4, 0},
        {{{1, 1}, {2, 2}, {3, 1}, {1, 1}}, 1, 4, 0}, // already closed: no second copy
    };
    for (Row& row : rows) {
        CDIPolySelect region;
        EXPECT_EQ(region.IsAdding(), 1);
        for (V2& v : row.vertices)
            region.m_vCoords.push_back(v);
        EXPECT_EQ(region.EndAdd(), row.result);
        EXPECT_EQ(region.m_vCoords.size(), row.after);
        EXPECT_EQ(region.IsAdding(), row.adding);
        // After a close the last vertex equals the first; after a refusal it is still the one
        // added last.
        EXPECT_EQ(region.m_vCoords.back(), row.result ? row.vertices[0] : row.vertices.back());
    }
    CDIPolySelect region;
    region.m_bAdding = 0;
    region.EnableAdding();
    EXPECT_EQ(region.IsAdding(), 1);
}

TEST(PolySelect, DrawPointsAreAClosedRing)
{
    // The points (0, 0), (10, 0), (0, 0) already end where they start and get no further copy, and
    // an empty list stays empty.
    struct Row {
        std::vector<CPoint> points;
        std::vector<V2> ring;
    } rows[] = {
        {{{0, 0}, {10, 0}, {10, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 0}}},
        {{{0, 0}, {10, 0}, {0, 0}}, {{0, 0}, {10, 0}, {0, 0}}},
        {{}, {}},
    };
    for (Row& row : rows) {
        CDIPolySelect region;
        for (CPoint p : row.points)
            region.AddDrawPoint(p);
        // Draw points are kept apart from the vertices, so sketching a region does not change
        // m_vCoords.
        EXPECT_TRUE(region.m_vCoords.empty());
        // The marker (-1, -1) shows that GetDrawPoints appends to the list it is given and does
        // not clear it.
        std::vector<V2> out{{-1, -1}};
        region.GetDrawPoints(out);
        row.ring.insert(row.ring.begin(), V2(-1, -1));
        EXPECT_EQ(out, row.ring);
    }
}

TEST(PolySelect, MovingAVertexOfAClosedRingMovesItsTwin)
{
    // In a closed ring of four, indices 0 and 3 are the same corner, so moving either moves both.
    // Index 1 has no twin, and a selection of -1 moves nothing.
    struct Row {
        int adding;
        int selected;
        std::vector<V2> after;
    } rows[] = {
        {0, 0, {{9, 9}, {2, 2}, {3, 1}, {9, 9}}},
        {0, 3, {{9, 9}, {2, 2}, {3, 1}, {9, 9}}},
        {0, 1, {{1, 1}, {9, 9}, {3, 1}, {1, 1}}},
        {1, 0, {{9, 9}, {2, 2}, {3, 1}, {1, 1}}}, // still open: no twin
        {0, -1, {{1, 1}, {2, 2}, {3, 1}, {1, 1}}},
    };
    for (Row& row : rows) {
        CDIPolySelect region;
        region.m_vCoords = {{1, 1}, {2, 2}, {3, 1}, {1, 1}};
        region.m_bAdding = row.adding;
        region.SelectPoint(row.selected);
        region.SetSelectedCoord(V2(9, 9));
        EXPECT_EQ(region.m_vCoords, row.after) << row.adding << " " << row.selected;
    }
}

TEST(PolySelect, SetRectangleAndConstruction)
{
    CDIPolySelect region;
    EXPECT_STREQ(region.m_strName, "任选区域");
    EXPECT_EQ(region.m_clrLine.GetValue(), 0xc800ff00u);
    EXPECT_EQ(region.m_nLineWidth, 2);
    region.SetRectangle(V2(1, 4), V2(3, 2));
    // The corners (1, 4) and (3, 2) become north-west, north-east, south-east, south-west and
    // north-west again. The ring is closed, yet the region still counts as adding.
    EXPECT_EQ(region.m_vCoords, (std::vector<V2>{{1, 4}, {3, 4}, {3, 2}, {1, 2}, {1, 4}}));
    EXPECT_EQ(region.m_vPoints.size(), 5u);
    EXPECT_EQ(region.IsAdding(), 1);

    CDIPolygon polygon = Square();
    CDIPolySelect fromPolygon(&polygon);
    // A region made from a polygon starts as finished. Its vertices are taken as they are, four
    // here, and its name is the region's default, not the polygon's.
    EXPECT_EQ(fromPolygon.IsAdding(), 0);
    EXPECT_EQ(fromPolygon.m_vCoords, polygon.m_vCoords);
    EXPECT_STREQ(fromPolygon.m_strName, "任选区域");
}

TEST(PolySelect, HatchOpenAndClosed)
{
    CDIPolySelect region;
    region.m_clrLine = Gdiplus::Color(0xff00ff00);
    region.m_clrFill = Gdiplus::Color(0xffffff00);
    region.m_nLineWidth = 1;
    region.m_vPoints = {{20, 20}, {100, 20}, {100, 60}, {20, 60}};

    // Open: the dotted grid (a dot every other pixel of every eighth row and column).
    const QImage open = draw_check::Render(region);
    EXPECT_EQ(draw_check::CountColour(open, qRgb(0, 0, 255)), 0);
    // 48 by 16 pixels, or 768, well away from the outline, so just the hatch and the fill are
    // counted.
    const QRect inside(32, 32, 48, 16);
    const int green = draw_check::CountColour(open, qRgb(0, 255, 0), inside);
    const int yellow = draw_check::CountColour(open, qRgb(255, 255, 0), inside);
    // Two rows of 24 dots and six columns of 8 make 96, fewer where they meet, which lies between
    // 768 / 16 = 48 and 768 / 4 = 192.
    EXPECT_GT(green, 48 * 16 / 16);
    EXPECT_LT(green, 48 * 16 / 4);
    // Each pixel is either line colour or fill colour, so the dots are drawn without blending.
    EXPECT_EQ(green + yellow, 48 * 16);
    // The closing segment is not drawn while open: the left edge has no line.
    EXPECT_EQ(draw_check::CountColour(open, qRgb(0, 255, 0), QRect(19, 30, 1, 20)), 0);

    // Closed: the blue vertex circles.
    region.m_bAdding = 0;
    const QImage closed = draw_check::Render(region);
    // A box of 7 by 7 pixels around each vertex, 3 to each side, has to catch part of its circle.
    for (QPoint corner : {QPoint(20, 20), QPoint(100, 20), QPoint(100, 60), QPoint(20, 60)})
        EXPECT_GE(draw_check::CountColour(closed, qRgb(0, 0, 255), QRect(corner - QPoint(3, 3), QSize(7, 7))), 6);

    // One point: a circle of the line colour.
    region.m_vPoints = {{60, 40}};
    const QImage one = draw_check::Render(region);
    EXPECT_GE(draw_check::CountColour(one, qRgb(0, 255, 0), QRect(57, 37, 7, 7)), 6);
    // The centre pixel is not green, so the circle is an outline and not a disc.
    EXPECT_EQ(draw_check::CountColour(one, qRgb(0, 255, 0), QRect(60, 40, 1, 1)), 0);
}

TEST(PolySelect, CsvRegionFiles)
{
    const auto dir = ts::MakeTempFolder("region-csv");
    // The last extension decides, in either case: b.Kpy.csv is read as CSV and c.txt is not read
    // at all. A line counts when its first two fields are whole numbers or decimals; further
    // fields, leading spaces and \r do no harm, while blank lines, a header, 1x or an empty field
    // are passed over.
    struct Row {
        const char* name;
        const char* text;
        std::vector<V2> vertices;
    } rows[] = {
        {"a.csv", "116.5, 39.9, 50\n\n116.6\n116.7,\n  116.8,40.1\r\n", {{116.5, 39.9}, {116.8, 40.1}}},
        {"A.CSV", "1,2\n", {{1, 2}}},
        {"b.Kpy.csv", "X,Y,name\n3.5,4.5,x\n", {{3.5, 4.5}}},
        {"c.txt", "1,2\n", {}},
        {"d.csv", "1x,2\n1,y\n,5\n", {}},
    };
    for (const Row& row : rows) {
        WriteText(dir / row.name, row.text);
        CDIPolySelect region;
        // The vertex already there has to survive, because Load adds to the region and does not
        // replace it.
        region.m_vCoords = {{-5, -5}};
        region.Load((dir / row.name).c_str());
        std::vector<V2> expected{{-5, -5}};
        expected.insert(expected.end(), row.vertices.begin(), row.vertices.end());
        EXPECT_EQ(region.m_vCoords, expected) << row.name;
        // The screen list is resized along with the vertices, so each vertex has its place for the
        // next projection.
        EXPECT_EQ(region.m_vPoints.size(), expected.size());
    }
}

TEST(PolySelect, CsvWrittenByGdalLoadsTheSameVertices)
{
    const auto dir = ts::MakeTempFolder("region-ogr");
    const auto wkt = dir / "ring.csv";
    // The coordinates are exact in binary, so they can be compared without a tolerance after the
    // trip through text.
    WriteText(wkt, "id,WKT\n1,\"POLYGON ((116.25 39.5,116.75 39.5,116.75 40.125,116.25 39.5))\"\n");
    const auto points = dir / "points.csv";
    // The ring's vertices as points, one a line, with the X,Y header GDAL puts first.
    QProcess ogr;
    // The query takes points 1 to 3 of the ring and leaves out the fourth, which repeats the
    // first. The layer is called ring after the name of the input file.
    ogr.start("ogr2ogr", {"-f", "CSV", "-lco", "GEOMETRY=AS_XY", "-explodecollections", "-nlt", "POINT",
                          "-dialect", "sqlite", "-sql",
                          "SELECT ST_PointN(ST_ExteriorRing(GEOMETRY), 1) FROM ring UNION ALL "
                          "SELECT ST_PointN(ST_ExteriorRing(GEOMETRY), 2) FROM ring UNION ALL "
                          "SELECT ST_PointN(ST_ExteriorRing(GEOMETRY), 3) FROM ring",
                          QString::fromStdString(points.string()), QString::fromStdString(wkt.string())});
    // Unlike a missing sox in the sound tests, a missing ogr2ogr fails this test and does not skip
    // it.
    ASSERT_TRUE(ogr.waitForFinished(60000));
    ASSERT_EQ(ogr.exitCode(), 0) << ogr.readAllStandardError().toStdString();
    std::ifstream in(points);
    std::string header;
    std::getline(in, header);
    // Makes sure that the file really starts with a header, which Load then has to pass over.
    EXPECT_EQ(header.substr(0, 3), "X,Y");

    CDIPolySelect region;
    region.m_vCoords.clear();
    region.Load(points.c_str());
    EXPECT_EQ(region.m_vCoords, (std::vector<V2>{{116.25, 39.5}, {116.75, 39.5}, {116.75, 40.125}}));
}

TEST(PolySelect, KpyRoundTripAndUnreadableFiles)
{
    const auto dir = ts::MakeTempFolder("region-kpy");
    CDIPolySelect region;
    region.SetRectangle(V2(116.125, 40.5), V2(117.25, 39.75));
    // The upper-case extension has to be recognised by both Save and Load.
    const auto path = dir / "r.KPY";
    ASSERT_EQ(region.Save(path.c_str()), 1);
    // The file is the serialized vertex vector and nothing else: no name, colours or adding state.
    const std::vector<BYTE> expected = ts::StoreArchive([&](CArchive& ar) { SerializeVector(ar, region.m_vCoords); });
    EXPECT_EQ(ts::ReadFileBytes(path), expected);

    CDIPolySelect read;
    read.Load(path.c_str());
    EXPECT_EQ(read.m_vCoords, region.m_vCoords);

    // A cut file, a missing file and a folder read nothing; the region stays.
    std::vector<BYTE> cut(expected.begin(), expected.end() - 3);
    ts::WriteFileBytes(dir / "cut.kpy", cut);
    for (const auto& bad : {dir / "cut.kpy", dir / "none.kpy", dir / "none.csv", dir})
    {
        CDIPolySelect kept;
        kept.m_vCoords = {{1, 1}, {2, 2}};
        kept.Load(bad.c_str());
        EXPECT_EQ(kept.m_vCoords, (std::vector<V2>{{1, 1}, {2, 2}})) << bad;
    }
    // Save does not create folders, so a path through missing ones returns 0.
    EXPECT_EQ(region.Save((dir / "no" / "such" / "x.kpy").c_str()), 0);
}

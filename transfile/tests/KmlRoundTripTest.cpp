// Items written by the KML export and read back by the KML reader: the same
// items, kind by kind, with their vertices, names and styles.

#include "transfile/DlgKmz.h"

#include "planview/DILineNames.h"
#include "planview/DILines.h"
#include "planview/DIPicture.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "planview/tests/ScopedOption.h"
#include "testing/Testing.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using V2 = CVec2Temp<double>;

// Coordinates are written with six decimals.
constexpr double COORD_TOLERANCE = 1e-6;

// Writes one item to a file of its own and returns what the reader makes of that file, owned by
// the caller. A failed open is a non-fatal failure and gives an empty list, so callers assert the
// size before they index the result.
std::vector<std::unique_ptr<CDI_Base>> ExportAndRead(CDI_Base& item, const std::string& path)
{
    FILE* file = CDI_Base::ExportKmlOpen(path.c_str());
    EXPECT_NE(file, nullptr);
    if (!file)
        return {};
    item.ExportKml(file);
    // The file has to be closed before ParseKmz opens the same path, or the reader could meet a
    // document that is not yet complete.
    CDI_Base::ExportKmlClose(file);
    std::vector<CDI_Base*> read;
    CDlgKmz::ParseKmz(path.c_str(), read, KMZ_IMPORT_ALL);
    std::vector<std::unique_ptr<CDI_Base>> out;
    // The reader hands out raw pointers; each is wrapped here so that the items are deleted even
    // when a later assertion leaves the test early.
    for (CDI_Base* back : read)
        out.emplace_back(back);
    return out;
}

// Compares in order, within the tolerance. Rounding to six decimals moves a value by at most
// 0.0000005, which is inside it.
void ExpectSameVertices(const std::vector<V2>& a, const std::vector<V2>& b)
{
    // The sizes must match before the loop, which indexes b by the length of a. A fatal failure
    // here returns from this function only; the calling check carries on.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, COORD_TOLERANCE) << i;
        EXPECT_NEAR(a[i].y, b[i].y, COORD_TOLERANCE) << i;
    }
}

// Four distinct vertices, left open: the last is not a repeat of the first. The x values lie near
// 116 and the y values near 40, so swapped coordinates could not pass.
const std::vector<V2> kRing = {{116.1, 39.9}, {116.4, 39.9}, {116.4, 40.1}, {116.2, 40.2}};

TEST(KmlRoundTrip, EveryKindTheExportWritesComesBackTheSame)
{
    ScopedOption option("kml-round-trip");
    const auto folder = testing_support::MakeTempFolder("kml-round-trip");
    const std::string picturePath = (folder / "overlay.png").string();
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The picture row stores this path, so the image is on disk before any row is made.
    ASSERT_TRUE(image.save(QString::fromStdString(picturePath)));

    // One kind of item. make returns a new item that the loop takes over; same gets the written
    // item first and the read one second, and is left null where samePolygon does the check.
    struct Row {
        const char* what;
        std::function<CDI_Base*()> make;
        std::function<void(CDI_Base& written, CDI_Base& read)> same;
    };
    const Row rows[] = {
        {"text label",
         [] {
             auto* text = new CDIText(V2(116.25, 39.75), "标签", "标签");
             text->m_font.m_color = Gdiplus::Color(0xff3366cc);
             return text;
         },
         [](CDI_Base& w, CDI_Base& r) {
             // The written item's type is known from make, so a static cast will do. The type of
             // the read item is part of what is tested, hence the dynamic cast and the null check.
             auto& a = static_cast<CDIText&>(w);
             auto* b = dynamic_cast<CDIText*>(&r);
             ASSERT_NE(b, nullptr);
             EXPECT_EQ(std::string(b->m_bstrText), std::string(a.m_bstrText));
             EXPECT_EQ(b->m_strName, a.m_strName);
             EXPECT_NEAR(b->m_vCoord.x, a.m_vCoord.x, COORD_TOLERANCE);
             EXPECT_NEAR(b->m_vCoord.y, a.m_vCoord.y, COORD_TOLERANCE);
             // KML orders colour bytes as alpha, blue, green, red, while Gdiplus uses alpha, red,
             // green, blue. Red and blue differ here, so a missed swap would turn ff3366cc into
             // ffcc6633 and fail.
             EXPECT_EQ(b->m_font.m_color.GetValue(), a.m_font.m_color.GetValue());
             EXPECT_EQ(b->m_nThumbSize, a.m_nThumbSize);
         }},
        {"polyline",
         [] {
             std::vector<V2> points = kRing;
             auto* line = new CDILines(points, nullptr, "线路");
             line->m_nLineWidth = 3;
             line->m_nPointWidth = 0;
             line->m_clrLine = Gdiplus::Color(0xff0000ff);
             return line;
         },
         [](CDI_Base& w, CDI_Base& r) {
             auto& a = static_cast<CDILines&>(w);
             auto* b = dynamic_cast<CDILines*>(&r);
             ASSERT_NE(b, nullptr);
             // The cast above does not by itself rule out a polygon, so this makes sure that an
             // open line was not read back as a closed shape.
             EXPECT_EQ(dynamic_cast<CDIPolygon*>(&r), nullptr);
             EXPECT_EQ(b->m_strName, a.m_strName);
             ExpectSameVertices(a.m_vCoords, b->m_vCoords);
             EXPECT_EQ(b->m_nLineWidth, a.m_nLineWidth);
             EXPECT_EQ(b->m_clrLine.GetValue(), a.m_clrLine.GetValue());
         }},
        {"filled polygon",
         [] {
             std::vector<V2> points = kRing;
             auto* polygon = new CDIPolygon(points, nullptr, "区域");
             polygon->m_nLineWidth = 2;
             polygon->m_clrLine = Gdiplus::Color(0xffff0000);
             // The alpha is 0x78, or 120 of 255, so an export that dropped transparency would fail
             // the comparison.
             polygon->m_clrFill = Gdiplus::Color(0x7800c800);
             polygon->m_bFill = 1;
             return polygon;
         },
         nullptr},
        {"outlined polygon",
         [] {
             std::vector<V2> points = kRing;
             auto* polygon = new CDIPolygon(points, nullptr, "边界");
             polygon->m_nLineWidth = 1;
             polygon->m_clrLine = Gdiplus::Color(0xff00ff00);
             // The fill colour is compared even though filling is off, so it has to survive the
             // file separately from the flag.
             polygon->m_clrFill = Gdiplus::Color(0x40102030);
             polygon->m_bFill = 0;
             return polygon;
         },
         nullptr},
        {"picture",
         [&picturePath] {
             auto* picture = new CDIPicture();
             picture->m_strName = "影像";
             picture->m_bFixedSize = 0;
             picture->m_vPos = V2(116.0, 40.0);
             picture->m_vHot = V2(0, 0);
             // Width and height differ, so exchanging them would show.
             picture->m_vSize = V2(0.5, 0.25);
             picture->m_strPath = picturePath.c_str();
             picture->CalcBound();
             return picture;
         },
         [](CDI_Base& w, CDI_Base& r) {
             auto& a = static_cast<CDIPicture&>(w);
             auto* b = dynamic_cast<CDIPicture*>(&r);
             ASSERT_NE(b, nullptr);
             EXPECT_EQ(b->m_strName, a.m_strName);
             EXPECT_EQ(b->m_strPath, a.m_strPath);
             EXPECT_NEAR(b->m_vPos.x, a.m_vPos.x, COORD_TOLERANCE);
             EXPECT_NEAR(b->m_vPos.y, a.m_vPos.y, COORD_TOLERANCE);
             EXPECT_NEAR(b->m_vSize.x, a.m_vSize.x, COORD_TOLERANCE);
             EXPECT_NEAR(b->m_vSize.y, a.m_vSize.y, COORD_TOLERANCE);
         }},
    };
    // Shared by both polygon rows, which differ in their fill flag and colours.
    const auto samePolygon = [](CDI_Base& w, CDI_Base& r) {
        auto& a = static_cast<CDIPolygon&>(w);
        auto* b = dynamic_cast<CDIPolygon*>(&r);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_strName, a.m_strName);
        ExpectSameVertices(a.m_vCoords, b->m_vCoords); // no closing vertex added
        EXPECT_EQ(b->m_nLineWidth, a.m_nLineWidth);
        EXPECT_EQ(b->m_clrLine.GetValue(), a.m_clrLine.GetValue());
        EXPECT_EQ(b->m_clrFill.GetValue(), a.m_clrFill.GetValue());
        EXPECT_EQ(b->m_bFill, a.m_bFill);
    };
    int n = 0;
    for (const Row& row : rows) {
        // Adds the kind to every failure message below, including those raised inside the
        // comparison functions.
        SCOPED_TRACE(row.what);
        std::unique_ptr<CDI_Base> written(row.make());
        // The counter keeps the file names apart: the first row writes item0.kml, then again1.kml,
        // since n has already moved on by then.
        const auto read = ExportAndRead(*written, (folder / ("item" + std::to_string(n++) + ".kml")).string());
        // Guards the index below and also rejects extra items. A failure here ends the whole test,
        // so later rows do not run.
        ASSERT_EQ(read.size(), 1u);
        (row.same ? row.same : samePolygon)(*written, *read[0]);
        // Read and written a second time, it is still the same.
        const auto again = ExportAndRead(*read[0], (folder / ("again" + std::to_string(n) + ".kml")).string());
        // The second result is compared with the original item, not with the first result, so
        // small losses cannot add up unnoticed over two passes.
        ASSERT_EQ(again.size(), 1u);
        (row.same ? row.same : samePolygon)(*written, *again[0]);
    }
}

// A polygon whose list already ends on its first vertex (a region closed by
// its tool) is written with one closing vertex and read with each vertex once.
TEST(KmlRoundTrip, AClosedRingGivesEachVertexOnce)
{
    const auto folder = testing_support::MakeTempFolder("kml-closed-ring");
    std::vector<V2> points = kRing;
    points.push_back(kRing.front()); // a region closed by its tool
    CDIPolygon closed(points, nullptr, "closed");
    const auto read = ExportAndRead(closed, (folder / "closed.kml").string());
    ASSERT_EQ(read.size(), 1u);
    auto* polygon = dynamic_cast<CDIPolygon*>(read[0].get());
    ASSERT_NE(polygon, nullptr);
    // Five points go in and four must come out, so the comparison is with kRing and not with
    // points.
    ExpectSameVertices(kRing, polygon->m_vCoords);
}

// A route has no kind of its own in KML: it comes back as its line, with
// one label a station.
TEST(KmlRoundTrip, ARouteComesBackAsItsLineAndItsStations)
{
    ScopedOption option("kml-round-trip-route");
    const auto folder = testing_support::MakeTempFolder("kml-round-trip-route");
    CDILineNames route;
    route.m_strName = "一路";
    route.m_vCoords = kRing;
    route.m_nLineWidth = 4;
    route.m_clrLine = Gdiplus::Color(0xff336699);
    route.m_nBoxHalf = 3;
    // The stations sit on the first and third vertices, so their positions differ in both x and y.
    route.m_vStations = {{"东站", kRing[0]}, {"西站", kRing[2]}};
    const auto read = ExportAndRead(route, (folder / "route.kml").string());
    // One line and two stations make three items.
    ASSERT_EQ(read.size(), 3u);
    auto* line = dynamic_cast<CDILines*>(read[0].get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->m_strName, route.m_strName);
    ExpectSameVertices(route.m_vCoords, line->m_vCoords);
    EXPECT_EQ(line->m_nLineWidth, 4);
    EXPECT_EQ(line->m_clrLine.GetValue(), 0xff336699u);
    for (size_t k = 0; k < 2; ++k) {
        // The line is item 0, so station k is item k + 1, in the order of the route's own list.
        auto* station = dynamic_cast<CDIText*>(read[1 + k].get());
        ASSERT_NE(station, nullptr) << k;
        EXPECT_EQ(std::string(station->m_bstrText), route.m_vStations[k].m_strName.str());
        EXPECT_NEAR(station->m_vCoord.x, route.m_vStations[k].m_vPos.x, COORD_TOLERANCE);
        EXPECT_NEAR(station->m_vCoord.y, route.m_vStations[k].m_vPos.y, COORD_TOLERANCE);
    }
}

} // namespace

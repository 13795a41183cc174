/*
 * Checks BUSLINE, its COptionBusline and the CDILineNames item built from a line. SampleLine
 * supplies the common data, Store turns a Serialize call into bytes, and the archive cases load
 * those bytes into a fresh object and store it again, so a field lost on the way shows up as a
 * byte difference. The drawing cases render into small bitmaps and compare or count pixels, which
 * needs a view or a projection set up before Draw. The remaining cases cover bounds, KML text,
 * cloning and the factory.
 */
#include "planview/BUSLINE.h"
#include "planview/DILineNames.h"
#include "planview/OptionBusline.h"
#include "planview/tests/ItemTestSupport.h"
#include "planview/tests/TestView.h"

#include "paintkit/GdiArchive.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace item_test;
namespace ts = testing_support;

// Swaps the global view pointer for one scope and puts the old one back even when an ASSERT
// returns early. It does not own the view, so declare it after the view; it is then destroyed
// first and the global never dangles.
struct Scoped2dMap {
    explicit Scoped2dMap(CChildView* view) : previous(the2dMap) { the2dMap = view; }
    ~Scoped2dMap() { the2dMap = previous; }
    CChildView* previous;
};

// Builds three stations 0.01 degrees apart and a five-vertex route over the same span. The offset
// is non-zero so that code which drops it fails the comparisons.
BUSLINE SampleLine()
{
    BUSLINE line;
    line.m_strName = "1路";
    line.m_vOffset = CVec2Temp<double>(0.01, -0.002);
    // The middle name mixes multi-byte text with characters that are special in markup.
    const char* names[] = {"天安门东", "王府井 & <东单>", "北京站"};
    for (int i = 0; i < 3; ++i) {
        STATION s;
        s.m_strName = names[i];
        s.m_vPos = CVec2Temp<double>(116.40 + 0.01 * i, 39.90);
        line.m_stations.Add(s);
    }
    // Longitudes run from 116.400 to 116.420 while latitude alternates between 39.900 and 39.901,
    // so the route is not a straight line.
    for (int i = 0; i < 5; ++i)
        line.m_route.Add(CVec2Temp<double>(116.40 + 0.005 * i, 39.90 + 0.001 * (i % 2)));
    return line;
}

std::vector<BYTE> Store(const std::function<void(CArchive&)>& write)
{
    return ts::StoreArchive(write);
}

TEST(Busline, RecordsRoundTripAndDamagedCountsFailCleanly)
{
    BUSLINE line = SampleLine();
    const std::vector<BYTE> bytes = Store([&](CArchive& ar) { line.Serialize(ar); });
    BUSLINE back;
    ts::LoadArchive(bytes, [&](CArchive& ar) { back.Serialize(ar); });
    EXPECT_EQ(Store([&](CArchive& ar) { back.Serialize(ar); }), bytes);
    EXPECT_EQ(back.m_stations.GetSize(), 3);
    EXPECT_EQ(back.m_stations[1].m_strName, CString("王府井 & <东单>"));
    EXPECT_EQ(back.m_vOffset, CVec2Temp<double>(0.01, -0.002));

    // Each proper prefix, from no bytes to one byte short, has to throw. The full length is left
    // out because it loads.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        BUSLINE partial;
        EXPECT_ANY_THROW(ts::LoadArchive(std::vector<BYTE>(bytes.begin(), bytes.begin() + long(cut)),
                                         [&](CArchive& ar) { partial.Serialize(ar); }))
            << cut;
    }
    // A station count of two thousand million over a few bytes.
    std::vector<BYTE> huge = Store([&](CArchive& ar) { ar << CString("x") << 0.0 << 0.0 << int(2000000000); });
    BUSLINE damaged;
    EXPECT_ANY_THROW(ts::LoadArchive(huge, [&](CArchive& ar) { damaged.Serialize(ar); }));
    // Still empty after the throw: the count has to be rejected before the array is sized from it.
    EXPECT_EQ(damaged.m_stations.GetSize(), 0);

    COptionBusline option;
    option.m_clrLine = Gdiplus::Color(0x80123456);
    option.m_nLineWidth = 7;
    option.m_bShowNames = 0;
    option.m_clrStation = Gdiplus::Color(0xff00ff00);
    option.m_nStationSize = 9;
    option.m_font = CGdiFont("宋体", 16, Gdiplus::Color(0xff0000ff));
    const std::vector<BYTE> optionBytes = Store([&](CArchive& ar) { option.Serialize(ar); });
    COptionBusline optionBack;
    ts::LoadArchive(optionBytes, [&](CArchive& ar) { optionBack.Serialize(ar); });
    EXPECT_EQ(Store([&](CArchive& ar) { optionBack.Serialize(ar); }), optionBytes);
    EXPECT_EQ(optionBack.m_nStationSize, 9);
    EXPECT_EQ(optionBack.m_font.m_nSize, 16);
    // The test never calls CreateFontA on the loaded option, so loading itself has to leave a
    // usable font. The copy below is held to the same rule.
    EXPECT_NE(optionBack.m_font.GetFont(), nullptr);
    COptionBusline copy = option;
    EXPECT_EQ(copy.m_nLineWidth, 7);
    EXPECT_NE(copy.m_font.GetFont(), nullptr);
}

// Draws the same stations with sizes 1 and 9 and expects identical pictures, then measures one
// dot. Size 0 is the exception: it switches the dots off and leaves the canvas white.
TEST(Busline, StationDotsAreTwelvePixelsWhateverTheStationSize)
{
    CTestView view;
    view.m_vCenter = CVec3Temp<double>(116.41, 39.9, 14);
    view.m_szClient = CSize(200, 200);
    // Draw receives only the graphics, so the view that places the stations has to be installed
    // beforehand.
    Scoped2dMap scope(&view);
    BUSLINE line = SampleLine();
    line.m_vOffset = CVec2Temp<double>(0, 0);
    // Without a route or names, the dots are the only ink on the canvas.
    line.m_route.RemoveAll();
    COptionBusline option;
    option.m_bShowNames = 0;
    option.m_clrStation = Gdiplus::Color(0xff00a000);
    line.m_pOption = &option;
    QImage drawn[2];
    for (int i = 0; i < 2; ++i) {
        option.m_nStationSize = i == 0 ? 1 : 9;
        Gdiplus::Bitmap canvas(200, 200, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics g(&canvas);
        g.Clear(Gdiplus::Color(0xffffffff));
        line.Draw(&g);
        drawn[i] = canvas.ToQImage().convertToFormat(QImage::Format_ARGB32);
    }
    EXPECT_TRUE(SamePicture(drawn[0], drawn[1], "busline-dots", 0));
    Gdiplus::PointF centre;
    CVec2Temp<double> station = line.m_stations[1].m_vPos;
    view.GetPosByCrood(station, centre);
    // Counts the non-white pixels in the row through the middle station, which sits at the view
    // centre. The dot's green is 160 against 255 for white. The whole row is scanned, so a second
    // dot on it would be added to the width; the tolerance of 1 leaves room for blended edges.
    int width = 0;
    for (int x = 0; x < 200; ++x)
        width += qGreen(drawn[0].pixel(x, int(centre.Y))) < 250;
    EXPECT_NEAR(width, 12, 1);
    option.m_nStationSize = 0;
    Gdiplus::Bitmap blank(200, 200, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&blank);
    g.Clear(Gdiplus::Color(0xffffffff));
    line.Draw(&g);
    EXPECT_TRUE(SamePicture(blank.ToQImage(), WhitePicture(), "busline-no-dots", 0));
}

// Stations lie at longitudes 0, 1 and 2 on the equator, so stations 0 to 2 span two one-degree
// hops.
TEST(Busline, StationLongnessIsTheDistanceAlongTheStations)
{
    BUSLINE line;
    for (int i = 0; i < 3; ++i) {
        STATION s;
        s.m_vPos = CVec2Temp<double>(i, 0);
        line.m_stations.Add(s);
    }
    // One degree of the equator is 111.32 km on WGS84.
    EXPECT_NEAR(line.GetStationLongness(0, 2), 2 * 111.3195, 0.01);
    EXPECT_NEAR(line.GetStationLongness(1, 2), 111.3195, 0.01);
    EXPECT_EQ(line.GetStationLongness(1, 1), 0);
    // Valid indices are 0 to 2 here; an index outside them yields 0 instead of a partial sum.
    EXPECT_EQ(line.GetStationLongness(-1, 2), 0);
    EXPECT_EQ(line.GetStationLongness(0, 3), 0);
    line.Reset();
    EXPECT_EQ(line.m_stations.GetSize(), 0);
    EXPECT_EQ(line.GetStationLongness(0, 1), 0);
}

// The constructor adds the offset into its own copies: the first vertex, 116.40, becomes 116.41,
// and latitude 39.90 becomes 39.898. The source line keeps its values, which the copy taken
// beforehand confirms.
TEST(RouteItem, TheLinesOffsetShiftsEveryVertexAndStation)
{
    BUSLINE line = SampleLine();
    const BUSLINE before = line;
    CDILineNames route(&line);
    ASSERT_EQ(route.m_vCoords.size(), 5u);
    ASSERT_EQ(route.m_vStations.size(), 3u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(route.m_vCoords[size_t(i)].x, line.m_route[i].x + 0.01);
        EXPECT_DOUBLE_EQ(route.m_vCoords[size_t(i)].y, line.m_route[i].y - 0.002);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(route.m_vStations[size_t(i)].m_vPos.x, line.m_stations[i].m_vPos.x + 0.01);
        EXPECT_EQ(route.m_vStations[size_t(i)].m_strName, line.m_stations[i].m_strName);
    }
    EXPECT_EQ(line.m_route[0], before.m_route[0]); // the line itself is unchanged
    EXPECT_EQ(route.m_nBoxHalf, 5);
    EXPECT_EQ(route.m_clrBox.GetValue(), 0xff7d7d00u);
    EXPECT_EQ(route.m_vLabels.size(), 3u);
    EXPECT_STREQ(static_cast<const char*>(route.m_vLabels[0].text), "天安门东");
    EXPECT_TRUE(route.IsNull()); // the bound is the caller's
}

// Follows one item through its record: store, load, truncation, a corrupt count, and finally a
// pixel comparison of the original with the loaded item.
TEST(RouteItem, RecordRoundTripsAndDrawsTheStationsInItsStoredFont)
{
    BUSLINE line = SampleLine();
    line.m_vOffset = CVec2Temp<double>(-116.41, -39.9); // around (0, 0) for drawing
    CDILineNames route(&line);
    route.m_strName = "1路";
    route.m_font = CGdiFont("宋体", 20, Gdiplus::Color(0xff008000));
    route.m_font.CreateFontA();
    route.m_nBoxHalf = 4;
    route.m_clrBox = Gdiplus::Color(0xff0000c0);
    route.m_nLineWidth = 2;
    route.m_clrLine = Gdiplus::Color(0xffc00000);
    const std::vector<BYTE> record = Record(route);

    CDILineNames back;
    ASSERT_TRUE(back.SetDIData(const_cast<BYTE*>(record.data()), int(record.size())));
    EXPECT_EQ(Record(back), record);
    ASSERT_EQ(back.m_vStations.size(), 3u);
    EXPECT_EQ(back.m_vStations[1].m_strName, CString("王府井 & <东单>"));
    EXPECT_EQ(back.m_font.m_nSize, 20);
    EXPECT_TRUE(back == &route);
    ExpectEveryCutFails(record, []() { return new CDILineNames; });

    // A station count the record cannot hold fails before anything is made.
    std::vector<BYTE> damaged(record.begin(), record.end());
    // The record ends with a four-byte station count followed by the stations, so storing the
    // stations alone tells where the count begins. Its last byte is the most significant one:
    // setting it to 0x7f turns 3 into 0x7f000003, or 2130706435.
    size_t stationBytes = 0;
    for (STATION& station : route.m_vStations)
        stationBytes += Store([&](CArchive& ar) { station.Serialize(ar); }).size();
    const size_t countAt = damaged.size() - stationBytes - 4;
    damaged[countAt + 3] = 0x7f;
    CDILineNames broken;
    // SetDIData reports the damage by returning 0, whereas a bare Serialize in the BUSLINE test
    // throws.
    EXPECT_EQ(broken.SetDIData(damaged.data(), int(damaged.size())), 0);

    // Both items get the same projection, so a differing pixel points at something the record
    // failed to carry.
    Project(route);
    Project(back);
    Canvas a, b;
    const QImage original = a.Draw(route);
    const QImage loaded = b.Draw(back);
    EXPECT_TRUE(SamePicture(loaded, original, "route-stored-font", 0));
    // The box of the middle station, and its label's green ink below right of it.
    const QPoint s = ScreenOf(0, 0);
    // With a half size of 4, a pixel 3 left and 3 up from the station is still inside the box.
    EXPECT_EQ(loaded.pixel(s.x() - 3, s.y() - 3), qRgb(0, 0, 0xc0));
    // Green must exceed red and blue by more than 40, which excludes the white ground, the blue
    // box and the red line. The lowest matching row gives the height of the text.
    int green = 0, bottom = 0;
    for (int y = s.y(); y < 200; ++y)
        for (int x = s.x(); x < std::min(200, s.x() + 60); ++x) {
            const QRgb p = loaded.pixel(x, y);
            if (qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 40)
                ++green, bottom = std::max(bottom, y);
        }
    EXPECT_GT(green, 30);
    EXPECT_GT(bottom - s.y(), 14); // a 20-point face, taller than the 12-point default
    // Changing only the font size has to change the picture; otherwise the equality above would
    // prove nothing about the font.
    CDILineNames plainFont = route;
    plainFont.m_font = CGdiFont("宋体", 12, Gdiplus::Color(0xff008000));
    plainFont.m_font.CreateFontA();
    Project(plainFont);
    Canvas c;
    EXPECT_NE(c.Draw(plainFont), original);
}

// SetBound shifts the item by the difference between the new top left and the current one. Passing
// the current corner changes nothing, even with a zero br and size; adding (1, -2) moves vertices
// and stations alike.
TEST(RouteItem, SetBoundMovesTheWholeRoute)
{
    BUSLINE line = SampleLine();
    CDILineNames route(&line);
    // The constructor leaves the bound null, so lt has to be computed before it can serve as a
    // reference.
    route.CalcBound();
    const std::vector<CVec2Temp<double>> vertices = route.m_vCoords;
    CVec2Temp<double> lt = route.lt, br(0, 0);
    CSize size(0, 0);
    route.SetBound(lt, br, size);
    EXPECT_EQ(route.m_vCoords, vertices);
    CVec2Temp<double> moved = route.lt + CVec2Temp<double>(1, -2);
    route.SetBound(moved, br, size);
    EXPECT_DOUBLE_EQ(route.m_vCoords[0].x, vertices[0].x + 1);
    EXPECT_DOUBLE_EQ(route.m_vStations[2].m_vPos.y, 39.898 - 2);
}

// Exports through a C file and returns the text. The file is closed before it is read back,
// because buffered output may not have reached it earlier.
std::string Exported(CDILineNames& route)
{
    const auto path = ts::MakeTempFolder("route-kml") / "r.kml";
    FILE* file = std::fopen(path.c_str(), "w");
    route.ExportKml(file);
    std::fclose(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Line width and box half size act as independent switches: 2/0 writes only the line, 0/5 only the
// station folder, and 0/0 leaves the file empty.
TEST(RouteItem, ExportWritesTheLineByItsWidthAndTheStationsByTheirBoxes)
{
    BUSLINE line = SampleLine();
    CDILineNames route(&line);
    route.m_strName = "1路";
    const struct {
        int lineWidth, boxHalf;
        bool line, stations;
    } rows[] = {{2, 5, true, true}, {2, 0, true, false}, {0, 5, false, true}, {0, 0, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.lineWidth << "/" << row.boxHalf);
        route.m_nLineWidth = row.lineWidth;
        route.m_nBoxHalf = row.boxHalf;
        route.m_nPointWidth = 0;
        const std::string kml = Exported(route);
        EXPECT_EQ(kml.find("<LineString>") != std::string::npos, row.line);
        EXPECT_EQ(kml.find("<Folder>\n<name>1路</name>\n<Placemark>\n<name>天安门东</name>") != std::string::npos,
                  row.stations);
        if (!row.line && !row.stations) {
            EXPECT_TRUE(kml.empty());
        }
    }
}

// Clone appends "_clone" to the name, while copy construction keeps it, so only the latter is
// compared for equality. A CDILines with the same name and vertices is still unequal, since the
// kind counts too.
TEST(RouteItem, CloneEqualityAndFactory)
{
    BUSLINE line = SampleLine();
    CDILineNames route(&line);
    route.m_strName = "2路";
    std::unique_ptr<CDI_Base> clone(route.Clone());
    auto* copy = dynamic_cast<CDILineNames*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_strName, CString("2路_clone"));
    EXPECT_EQ(copy->m_vStations.size(), 3u);
    EXPECT_EQ(copy->m_vLabels.size(), 3u);
    EXPECT_EQ(copy->Type(), DI_LINENAMES);
    CDILineNames same = route;
    EXPECT_TRUE(route == &same);
    CDILines plain;
    plain.m_strName = route.m_strName;
    plain.m_vCoords = route.m_vCoords;
    EXPECT_FALSE(route == &plain);
    std::unique_ptr<CDI_Base> made(CDI_Base::GetDrawItem(DI_LINENAMES));
    EXPECT_NE(dynamic_cast<CDILineNames*>(made.get()), nullptr);
}

} // namespace

/*
 * Tests reading regions from files and downloading their tiles one region after the other.
 * RegionFiles writes small files of the supported kinds, plus some that must be refused, and
 * compares the points and reasons that come back. The BatQueue fixture sets up a local tile
 * server, an image manager and two regions; its tests drive CDlgBatDownload through its buttons
 * and methods and wait for the queue to end. What was downloaded is judged by the request paths
 * the server recorded, compared with the tiles that GetRegionTiles gives for the region.
 */
#include "app/dialogs/DlgBatDownload.h"

#include "geodex/Coordinate.h"
#include "jobdesk/DlgWorkTileDown.h"
#include "layerhub/MapServer.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgBound.h"
#include "planview/tests/ScopedOption.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace tile_testing;
namespace ts = testing_support;
using V2 = CVec2Temp<double>;

namespace {

using testing_support::WaitFor;

// Turns a pixel position at a level into longitude and latitude, so that regions can be laid out
// in pixels.
V2 At(double px, double py, int level)
{
    return {CCoordinate::PixelToLongitude(px, level), CCoordinate::PixelToLatitude(py, level)};
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Writes KML "longitude,latitude,0" tuples. Ten decimals round by at most 5e-11 degrees, well
// within the 1e-9 that RegionFiles allows.
std::string Coords(const std::vector<V2>& points)
{
    std::string text;
    char buffer[64];
    for (const V2& p : points) {
        snprintf(buffer, sizeof buffer, "%.10f,%.10f,0 ", p.x, p.y);
        text += buffer;
    }
    return text;
}

// The ring is written as given and not closed here: callers pass it with or without the repeated
// first vertex.
std::string PolygonPlacemark(const std::vector<V2>& ring)
{
    return "<Placemark><name>p</name><Polygon><outerBoundaryIs><LinearRing><coordinates>" + Coords(ring) +
           "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>";
}

std::string Kml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml><Document>" + body + "</Document></kml>";
}

// Finds a control by the object name made from its id. The result is null when there is none, and
// the callers use it unchecked.
template <class T>
T* Control(QWidget& dlg, UINT id)
{
    return dlg.findChild<T*>(ControlName(id));
}

} // namespace

TEST(BatDownload, RegionFiles)
{
    ScopedOption option("bat-files");
    const auto dir = ts::MakeTempFolder("bat-files");
    // The last point repeats the first; openRing is the same triangle without it.
    const std::vector<V2> ring{{116.25, 39.5}, {116.75, 39.5}, {116.75, 40.125}, {116.25, 39.5}};
    const std::vector<V2> openRing(ring.begin(), ring.end() - 1);
    // The eastern longitude comes first, the lines end in CR LF and the last has no line end. The
    // expected region still starts at the north-west corner, 116, 40.25, and goes round by the
    // north-east.
    WriteText(dir / "a.kbd", "116.5\r\n40.25\r\n116\r\n39.75");
    // Both latitudes are 40, so the rectangle has no height and gives no region.
    WriteText(dir / "flat.kbd", "116.5\n40\n116\n40\n");
    // The upper case extension must be recognised too.
    WriteText(dir / "b.CSV", "116.25,39.5\n116.75,39.5\n116.75,40.125\n");
    // Three lines but two distinct points: the third repeats the first, which leaves no area.
    WriteText(dir / "two.csv", "116.25,39.5\n116.75,39.5\n116.25,39.5\n");
    WriteText(dir / "empty.csv", "");
    {
        CDIPolySelect saved;
        saved.m_vCoords = ring;
        ASSERT_EQ(saved.Save((dir / "c.kpy").c_str()), 1);
    }
    // A line string stands between two polygons: it must be passed over without ending the
    // reading, and the second ring is left open on purpose.
    WriteText(dir / "d.kml",
              Kml(PolygonPlacemark(ring) + "<Placemark><LineString><coordinates>1,1 2,2 3,1</coordinates>"
                                           "</LineString></Placemark>" +
                  PolygonPlacemark({{10, 10}, {11, 10}, {11, 11}})));
    WriteText(dir / "line.kml", Kml("<Placemark><LineString><coordinates>1,1 2,2 3,1</coordinates></LineString>"
                                    "</Placemark><Placemark><Point><coordinates>1,1</coordinates></Point></Placemark>"));
    // The same text as b.CSV, so it is the extension alone that gets it refused.
    WriteText(dir / "e.txt", "116.25,39.5\n116.75,39.5\n116.75,40.125\n");

    const struct Row {
        const char* file;
        std::vector<std::vector<V2>> regions;
        const char* why; // the start of the reason when there is no region
    } rows[] = {
        {"a.kbd", {{{116, 40.25}, {116.5, 40.25}, {116.5, 39.75}, {116, 39.75}}}, ""},
        {"b.CSV", {{{116.25, 39.5}, {116.75, 39.5}, {116.75, 40.125}}}, ""},
        {"c.kpy", {ring}, ""},
        // KML rings read without the closing vertex that repeats the first.
        {"d.kml", {openRing, {{10, 10}, {11, 10}, {11, 11}}}, ""},
        {"flat.kbd", {}, "文件中没有区域"},
        {"two.csv", {}, "文件中没有区域"},
        {"empty.csv", {}, "文件中没有区域"},
        {"line.kml", {}, "文件中没有区域"},
        {"e.txt", {}, "不支持的文件类型"},
        {"missing.kpy", {}, "无法读取文件"},
    };
    for (const Row& row : rows) {
        const std::string path = (dir / row.file).string();
        CString why;
        const std::vector<BAT_REGION> got = ReadBatRegions(path.c_str(), why);
        // Asserted rather than expected, because the loops below index both lists by the size of
        // one.
        ASSERT_EQ(got.size(), row.regions.size()) << row.file;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].points.size(), row.regions[i].size()) << row.file;
            for (size_t k = 0; k < got[i].points.size(); ++k) {
                EXPECT_NEAR(got[i].points[k].x, row.regions[i][k].x, 1e-9) << row.file;
                EXPECT_NEAR(got[i].points[k].y, row.regions[i][k].y, 1e-9) << row.file;
            }
        }
        EXPECT_EQ(why.Find(row.why), 0) << row.file << ": " << why.GetString();
        if (!got.empty())
            continue;
        // The dialog says why and keeps its list.
        ts::ScopedMessageBoxAnswers answers;
        CDlgBatDownload dlg;
        EXPECT_FALSE(dlg.AddRegionFile(path.c_str()));
        ASSERT_EQ(answers.Asked().size(), 1u) << row.file;
        EXPECT_NE(answers.Asked()[0].text.Find(row.file), -1);
        EXPECT_TRUE(dlg.Regions().empty());
        EXPECT_FALSE(Control<QPushButton>(dlg, CDlgBatDownload::IDC_START)->isEnabled());
    }
    // One file may add several regions. After the first is removed, the second moves to index 0,
    // recognised by its first longitude of 10.
    CDlgBatDownload dlg;
    ASSERT_TRUE(dlg.AddRegionFile((dir / "d.kml").c_str()));
    ASSERT_EQ(dlg.Regions().size(), 2u);
    EXPECT_EQ(dlg.Regions()[1].name, "d.kml #2");
    dlg.RemoveRegion(0);
    ASSERT_EQ(dlg.Regions().size(), 1u);
    EXPECT_EQ(dlg.Regions()[0].points[0].x, 10);
}

namespace {

// Gives each queue test its own server, cache folder, image manager and source, with two regions
// on disk. MakeDialog is left to the test, so that it can change the server's answer or the
// manager beforehand.
class BatQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The timeouts in force are kept here, and TearDown puts them back for the tests that
        // follow.
        GetWebTimeout(m_connect, m_total);
        // Every tile of the local server comes: a loaded machine only makes it slower.
        SetWebTimeout(30000, 60000);
        m_dir = ts::MakeTempFolder("bat-queue");
        m_server.SetDefault({200, PngTile(qRgb(20, 160, 40))});
        m_source = Shared(WebServer(m_server.Base(), 12));
        std::filesystem::create_directories(m_dir / "cache");
        m_mgr = std::make_unique<CImageMgr>();
        // The first queue test compares the request list exactly, and a repeated request would
        // upset it.
        m_mgr->m_nRetries = 0;
        m_mgr->OnInitialize((m_dir / "cache").string().c_str(), 3);
        // Two regions far apart near Beijing, given at level 10 pixels: a
        // quadrilateral in a KML file and a rectangle in a bound file.
        m_ring = {At(215890, 99200, 10), At(216700, 99300, 10), At(216500, 99900, 10), At(215950, 99700, 10)};
        WriteText(m_dir / "ring.kml", Kml(PolygonPlacemark(m_ring)));
        const V2 lt = At(219000, 97000, 10), br = At(219700, 97500, 10);
        ASSERT_TRUE(WriteBoundFile((m_dir / "box.kbd").c_str(), lt, br));
        // The corners run from the top left by the top right, bottom right and bottom left.
        m_box = {lt, {br.x, lt.y}, br, {lt.x, br.y}};
    }
    void TearDown() override
    {
        // The dialog goes first: its job was given a plain pointer to the image manager, which
        // must outlive it.
        m_dlg.reset();
        m_mgr.reset();
        SetWebTimeout(m_connect, m_total);
    }
    // The job gets its manager, source and state folder before anything starts. The levels are
    // given as 11 and 9, higher first, while the tests expect tiles of levels 9 to 11.
    void MakeDialog()
    {
        m_dlg = std::make_unique<CDlgBatDownload>();
        CStcWorkTileDown* job = m_dlg->Work().GetStcWork();
        job->SetImageMgr(m_mgr.get());
        job->SetServers({m_source});
        job->SetStateFolder((m_dir / "jobs").string().c_str());
        ASSERT_TRUE(m_dlg->AddRegionFile((m_dir / "ring.kml").c_str()));
        ASSERT_TRUE(m_dlg->AddRegionFile((m_dir / "box.kbd").c_str()));
        m_dlg->SetLevels(11, 9);
    }
    // Lists the request paths a region should cause over a range of levels, both ends included:
    // tile 421, 193 of level 9 becomes "/9/421/193.png". A multiset keeps duplicates, so a tile
    // requested twice does not compare equal to one requested once.
    static std::multiset<std::string> Paths(const std::vector<V2>& region, int from, int to)
    {
        std::multiset<std::string> paths;
        for (int level = from; level <= to; ++level)
            for (const CPoint& t : CStcWorkTileDown::GetRegionTiles(1, region, level))
                paths.insert("/" + std::to_string(level) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) +
                             ".png");
        return paths;
    }
    QString Status() { return Control<QLabel>(*m_dlg, CDlgBatDownload::IDC_STATUS)->text(); }

    int m_connect = 0, m_total = 0;
    std::filesystem::path m_dir;
    ScopedOption m_option{"bat-queue-option"};
    TestHttpServer m_server;
    MAPSERVER_PTR m_source;
    std::unique_ptr<CImageMgr> m_mgr;
    std::vector<V2> m_ring, m_box;
    std::unique_ptr<CDlgBatDownload> m_dlg;
};

} // namespace

TEST_F(BatQueue, DownloadsEachRegionsTilesOneAfterTheOther)
{
    MakeDialog();
    const std::multiset<std::string> first = Paths(m_dlg->Regions()[0].points, 9, 11),
                                     second = Paths(m_dlg->Regions()[1].points, 9, 11);
    // The comparison below splits the requests between the regions; a tile belonging to both would
    // make that split ambiguous.
    for (const std::string& p : first)
        ASSERT_EQ(second.count(p), 0u) << "the regions share no tile";
    Control<QPushButton>(*m_dlg, CDlgBatDownload::IDC_START)->click();
    ASSERT_TRUE(m_dlg->IsQueueRunning());
    EXPECT_EQ(m_dlg->CurrentRegion(), 0);
    EXPECT_TRUE(Status().contains(QString::fromUtf8("1/2"))) << Status().toStdString();
    EXPECT_TRUE(Status().contains("ring.kml"));
    EXPECT_TRUE(m_dlg->Work().isVisible());
    EXPECT_FALSE(Control<QPushButton>(*m_dlg, CDlgBatDownload::IDC_START)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(*m_dlg, CDlgBatDownload::IDC_STOP)->isEnabled());

    // The second region's status exists only while the queue runs, so it is checked inside the
    // wait, and the flag limits the check to the first time it is seen.
    bool sawSecond = false;
    ASSERT_TRUE(WaitFor([&] {
        if (m_dlg->CurrentRegion() == 1 && !sawSecond) {
            sawSecond = true;
            EXPECT_TRUE(Status().contains(QString::fromUtf8("2/2"))) << Status().toStdString();
        }
        return !m_dlg->IsQueueRunning();
    }));
    EXPECT_TRUE(sawSecond);
    EXPECT_EQ(m_dlg->RegionState(0), "完成");
    EXPECT_EQ(m_dlg->RegionState(1), "完成");
    // Exactly the tiles of each region, the first region's all before the second's.
    const std::vector<std::string> requested = m_server.Requests();
    // The size must match before the list is cut at first.size(), or the iterators below could run
    // past its end.
    ASSERT_EQ(requested.size(), first.size() + second.size());
    EXPECT_EQ(std::multiset<std::string>(requested.begin(), requested.begin() + long(first.size())), first);
    EXPECT_EQ(std::multiset<std::string>(requested.begin() + long(first.size()), requested.end()), second);
    EXPECT_EQ(m_mgr->GetImageFile(m_source.get())->GetImageCount(), int(first.size() + second.size()));
    EXPECT_TRUE(Control<QPushButton>(*m_dlg, CDlgBatDownload::IDC_START)->isEnabled());
}

TEST_F(BatQueue, StopEndsTheQueue)
{
    m_server.SetDefault({200, PngTile(qRgb(20, 160, 40)), 30});
    MakeDialog();
    ASSERT_TRUE(m_dlg->Start());
    // Waiting for three tiles makes sure that the stop comes while work is under way, not before
    // it begins.
    ASSERT_TRUE(WaitFor([&] { return m_dlg->Work().GetStcWork()->GetDone() >= 3; }));
    // The work window's stop ends the queue as well as the dialog's own.
    m_dlg->Work().OnCommand(CDlgWork::IDC_STOP);
    ASSERT_TRUE(WaitFor([&] { return !m_dlg->IsQueueRunning(); }));
    EXPECT_EQ(m_dlg->RegionState(0), "已停止");
    EXPECT_EQ(m_dlg->RegionState(1), "");
    const std::multiset<std::string> second = Paths(m_dlg->Regions()[1].points, 9, 11);
    for (const std::string& p : m_server.Requests())
        EXPECT_EQ(second.count(p), 0u) << "the second region never started";
    // Fewer requests than the region has tiles shows that the stop cut the first region short.
    EXPECT_LT(m_server.Requests().size(), Paths(m_dlg->Regions()[0].points, 9, 11).size());

    // Started again, the dialog's stop button stops the first region.
    ASSERT_TRUE(m_dlg->Start());
    Control<QPushButton>(*m_dlg, CDlgBatDownload::IDC_STOP)->click();
    ASSERT_TRUE(WaitFor([&] { return !m_dlg->IsQueueRunning(); }));
    EXPECT_EQ(m_dlg->RegionState(0), "已停止");
    EXPECT_EQ(m_dlg->RegionState(1), "");
}

TEST_F(BatQueue, RegionsThatCannotStartAreMarkedAndSkipped)
{
    // Offline, neither region can start. Start must still go through both and mark them, return
    // false and leave no queue running, and the server must see no request.
    m_mgr->m_offline = true;
    MakeDialog();
    EXPECT_FALSE(m_dlg->Start());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(m_dlg->RegionState(i), "失败：脱机浏览时不能下载瓦片") << i;
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_FALSE(m_dlg->IsQueueRunning());
}

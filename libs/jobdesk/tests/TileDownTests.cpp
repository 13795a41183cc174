/*
 * Runs tile download jobs against a local HTTP server and checks which tiles were asked for, how
 * the job counted them and what it left on disk. The fixture makes the server, a source pointing
 * at it, an image cache in a temporary folder and a region; a job must be given cache, source and
 * state folder before it is started or continued. Jobs work in the background, so tests wait for a
 * condition and then read the counters. A stopped job passes its position to another job object
 * through tiledown.job in the state folder.
 */
#include "jobdesk/StcWorkTileDown.h"

#include "geodex/Coordinate.h"
#include "layerhub/MapServer.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"
#include "win/WindowMessage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

using namespace tile_testing;

namespace {

// Takes WM_USER + 8 and keeps a copy of its points.
class CReceiver : public QObject {
public:
    // The message carries the address of the points, so they are copied while the event is
    // handled. Other window messages are also reported as handled.
    bool event(QEvent* e) override
    {
        if (const CWindowMessageEvent* m = AsWindowMessage(e)) {
            if (m->m_message == WM_USER + 8) {
                points = *reinterpret_cast<const std::vector<CVec2Temp<double>>*>(m->m_wParam);
                ++count;
            }
            return true;
        }
        return QObject::event(e);
    }
    std::vector<CVec2Temp<double>> points;
    int count = 0;
};

using testing_support::WaitFor;

// Places points by map pixel, so it is plain which tiles they fall in. With 256-pixel tiles, x
// 215890 at level 10 is in column 843, since 215890 / 256 is 843.3.
CVec2Temp<double> At(double px, double py, int level)
{
    return {CCoordinate::PixelToLongitude(px, level), CCoordinate::PixelToLatitude(py, level)};
}

class TileDownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time limits are not held by an object of the fixture, so the old values are kept
        // here and put back in TearDown; otherwise the changed limits would stay for whatever runs
        // next in this process.
        GetWebTimeout(m_connect, m_total);
        // Room for a loaded machine: a tile of the local server that came
        // after a one-second limit failed 1 run in 80.
        SetWebTimeout(30000, 60000);
        m_dir = testing_support::MakeTempFolder("jobdesk");
        m_server = std::make_unique<TestHttpServer>();
        m_server->SetDefault({200, PngTile(qRgb(20, 160, 40))});
        m_source = Shared(WebServer(m_server->Base(), 12));
        m_mgr = MakeMgr();
        // A small quadrilateral near Beijing, given at level 10 pixels.
        m_region = {At(215890, 99200, 10), At(216700, 99300, 10), At(216500, 99900, 10), At(215950, 99700, 10)};
    }
    void TearDown() override
    {
        m_mgr.reset();
        SetWebTimeout(m_connect, m_total);
    }

    std::unique_ptr<CImageMgr> MakeMgr()
    {
        // Created on each call, because one test deletes the folder between two managers.
        std::filesystem::create_directories(m_dir / "cache");
        auto mgr = std::make_unique<CImageMgr>();
        mgr->m_nRetries = 0;
        mgr->OnInitialize((m_dir / "cache").string().c_str(), 3);
        return mgr;
    }
    // To be called before SetDownload or ContinueDowndload. Every job in a test gets the same
    // state folder, which is how a second job finds what the first one left.
    void Attach(CStcWorkTileDown& job)
    {
        job.SetImageMgr(m_mgr.get());
        job.SetServers({m_source});
        job.SetStateFolder((m_dir / "jobs").string().c_str());
    }
    // The request paths of the tiles touching the region at the levels.
    std::multiset<std::string> ExpectedPaths(int from, int to) const
    {
        // A multiset, so that a tile asked for twice makes the comparison fail. Column 843, row
        // 388 of level 10 gives /10/843/388.png.
        std::multiset<std::string> paths;
        for (int level = from; level <= to; ++level)
            for (const CPoint& t : CStcWorkTileDown::GetRegionTiles(1, m_region, level))
                paths.insert("/" + std::to_string(level) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) +
                             ".png");
        return paths;
    }
    std::multiset<std::string> Requested() const
    {
        const auto r = m_server->Requests();
        return {r.begin(), r.end()};
    }

    int m_connect = 0, m_total = 0;
    std::filesystem::path m_dir;
    std::unique_ptr<TestHttpServer> m_server;
    MAPSERVER_PTR m_source;
    std::unique_ptr<CImageMgr> m_mgr;
    std::vector<CVec2Temp<double>> m_region;
};

} // namespace

TEST_F(TileDownTest, FetchesExactlyTheTilesTouchingTheRegionAndTellsTheMap)
{
    // The tiles of the polygon, fewer than those of its box.
    CPoint first, last;
    ASSERT_TRUE(CStcWork::GetBoundTile(1, At(215890, 99200, 10), At(216700, 99900, 10), 12, first, last));
    const size_t boxTiles = size_t((last.x - first.x + 1) * (last.y - first.y + 1));
    const std::multiset<std::string> expected = ExpectedPaths(10, 12);
    // Guards the comparison below: expected comes from GetRegionTiles too, so if that returned the
    // whole box, the job could fetch the whole box and still match.
    ASSERT_LT(CStcWorkTileDown::GetRegionTiles(1, m_region, 12).size(), boxTiles);

    CReceiver map;
    CStcWorkTileDown job;
    Attach(job);
    job.SetNotify(&map);
    // The levels are given high first while expected runs from 10 to 12: the order of the pair
    // must not matter.
    ASSERT_TRUE(job.SetDownload(m_region, CPoint(12, 10))) << job.GetMessage().GetString();
    EXPECT_EQ(job.GetTotal(), int(expected.size()));
    EXPECT_NE(job.GetPlan().Find(std::to_string(expected.size()).c_str()), -1);
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_DONE);
    EXPECT_EQ(Requested(), expected);
    EXPECT_EQ(job.GetDone(), int(expected.size()));
    EXPECT_EQ(job.GetFailed(), 0);
    EXPECT_EQ(m_mgr->GetImageFile(m_source.get())->GetImageCount(), int(expected.size()));
    EXPECT_FALSE(job.HasSavedState());

    ASSERT_TRUE(WaitFor([&] { return map.count == 1; }));
    ASSERT_EQ(map.points.size(), m_region.size());
    EXPECT_EQ(map.points[2].x, m_region[2].x);

    // Again in a new program run: everything comes from the cache.
    m_mgr = MakeMgr();
    CStcWorkTileDown again;
    Attach(again);
    ASSERT_TRUE(again.SetDownload(m_region, CPoint(10, 12)));
    ASSERT_TRUE(WaitFor([&] { return !again.IsRunning(); }));
    // Tiles found in the cache are counted apart from fetched ones, so the second run has zero
    // done and the server's list has not grown.
    EXPECT_EQ(again.GetCached(), int(expected.size()));
    EXPECT_EQ(again.GetDone(), 0);
    EXPECT_EQ(Requested(), expected);
}

TEST_F(TileDownTest, StoppedJobContinuesInANewDialogWithoutFetchingATileTwice)
{
    m_server->SetDefault({200, PngTile(qRgb(20, 160, 40)), 30});
    const std::multiset<std::string> expected = ExpectedPaths(11, 13);
    {
        CStcWorkTileDown job;
        Attach(job);
        ASSERT_TRUE(job.SetDownload(m_region, CPoint(11, 13)));
        ASSERT_TRUE(WaitFor([&] { return job.GetDone() >= 10; }));
        job.Stop();
        ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
        EXPECT_EQ(job.GetState(), WS_STOPPED);
        // Shows that the stop came before the end; with all tiles already requested, the
        // continuation below would prove nothing.
        EXPECT_LT(m_server->Requests().size(), expected.size());
        EXPECT_TRUE(job.HasSavedState());
    }
    CStcWorkTileDown job;
    Attach(job);
    ASSERT_TRUE(job.ContinueDowndload());
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_DONE);
    EXPECT_EQ(Requested(), expected); // each tile once
    // A tile under way at the stop may be in the cache by the time the second job gets to it, so
    // only the sum of the two counts is fixed.
    EXPECT_EQ(job.GetDone() + job.GetCached(), int(expected.size()));
    EXPECT_EQ(job.GetFailed(), 0);
    EXPECT_FALSE(job.ContinueDowndload()); // nothing left to continue
}

TEST_F(TileDownTest, AStateFileLeftByAKilledProcessIsContinuedFromItsNextTile)
{
    const int from = 11, to = 12;
    const std::vector<CPoint> level11 = CStcWorkTileDown::GetRegionTiles(1, m_region, 11);
    // The position runs through the levels as one list, lowest level first. With 30 tiles at level
    // 11, next is 32, and the job goes on at index 2 of level 12.
    const int next = int(level11.size()) + 2; // level 11 and two tiles of level 12 were settled
    std::filesystem::create_directories(m_dir / "jobs");
    std::ofstream(m_dir / "jobs" / "tiledown.job")
        << "KelvarJob\nfrom=" << from << "\nto=" << to << "\nlayers=12\nnext=" << next << "\ndone=" << next
        << "\ncached=0\nfailed=0\npoints=" << FormatWorkPoints(m_region) << "\n";

    CStcWorkTileDown job;
    Attach(job);
    ASSERT_TRUE(job.ContinueDowndload());
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_DONE);
    const std::vector<CPoint> level12 = CStcWorkTileDown::GetRegionTiles(1, m_region, 12);
    std::multiset<std::string> expected;
    for (size_t i = 2; i < level12.size(); ++i)
        expected.insert("/12/" + std::to_string(level12[i].x) + "/" + std::to_string(level12[i].y) + ".png");
    // The cache is empty here, yet the tiles before next are not asked for: the job goes by the
    // position in the file.
    EXPECT_EQ(Requested(), expected);
    // The done count goes on from the file. With 30 and 50 tiles it starts at 32, and the
    // remaining 48 bring it to 80.
    EXPECT_EQ(job.GetDone(), int(level11.size() + level12.size()));
}

TEST_F(TileDownTest, UnreadableStateFilesContinueNothing)
{
    std::filesystem::create_directories(m_dir / "jobs");
    // In turn: no known heading, a first level above the last, a layer the job was not given, and
    // a region of one point.
    for (const char* text : {"garbage", "KelvarJob\nfrom=3\nto=2\nlayers=12\nnext=0\npoints=1,1;2,2\n",
                             "KelvarJob\nfrom=3\nto=4\nlayers=99\nnext=0\npoints=1,1;2,2\n",
                             "KelvarJob\nfrom=3\nto=4\nlayers=12\nnext=0\npoints=1,1\n"}) {
        std::ofstream(m_dir / "jobs" / "tiledown.job") << text;
        CStcWorkTileDown job;
        Attach(job);
        EXPECT_FALSE(job.ContinueDowndload()) << text;
        EXPECT_FALSE(job.IsRunning());
    }
    EXPECT_TRUE(m_server->Requests().empty());
}

TEST_F(TileDownTest, FailingServersEndInTheFailedCountWithoutAHang)
{
    struct Case {
        const char* name;
        TestHttpServer::Reply reply;
    } cases[] = {
        {"503", {503, "busy", 0, "text/plain"}},
        {"never answers", {200, PngTile(qRgb(1, 2, 3)), 5000}},
    };
    // The server that never answers ends in the failed count at the limit.
    SetWebTimeout(1500, 1000);
    for (const Case& c : cases) {
        m_server->SetDefault(c.reply);
        m_mgr = MakeMgr();
        CStcWorkTileDown job;
        Attach(job);
        ASSERT_TRUE(job.SetDownload(m_region, CPoint(10, 10))) << c.name;
        ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }, 60)) << c.name;
        // A job whose tiles all fail still ends as done; the failures show only in the failed
        // count.
        EXPECT_EQ(job.GetState(), WS_DONE) << c.name;
        EXPECT_EQ(job.GetFailed(), job.GetTotal()) << c.name;
        // Without this, zero failed of zero tiles would pass.
        EXPECT_GT(job.GetTotal(), 0) << c.name;
        EXPECT_EQ(job.GetDone(), 0) << c.name;
        std::filesystem::remove_all(m_dir / "cache");
    }
}

TEST_F(TileDownTest, RefusedWhileOfflineOrWithoutARegion)
{
    CStcWorkTileDown job;
    Attach(job);
    m_mgr->m_offline = 1;
    EXPECT_FALSE(job.SetDownload(m_region, CPoint(10, 12)));
    EXPECT_EQ(job.GetMessage(), CString("脱机浏览时不能下载瓦片"));
    m_mgr->m_offline = 0;
    EXPECT_FALSE(job.SetDownload({m_region[0]}, CPoint(10, 12)));
    EXPECT_EQ(job.GetMessage(), CString("未识别有效区域"));
    EXPECT_FALSE(job.IsRunning());
    // A refused download must not leave a state that a later job would continue.
    EXPECT_FALSE(job.HasSavedState());
    EXPECT_TRUE(m_server->Requests().empty());
}

TEST_F(TileDownTest, PauseHoldsTheJobAndContinueFinishesIt)
{
    m_server->SetDefault({200, PngTile(qRgb(20, 160, 40)), 20});
    CStcWorkTileDown job;
    Attach(job);
    ASSERT_TRUE(job.SetDownload(m_region, CPoint(11, 13)));
    ASSERT_TRUE(WaitFor([&] { return job.GetDone() >= 4; }));
    job.Pause();
    EXPECT_EQ(job.GetState(), WS_PAUSED);
    // Once the step under way has settled, nothing more is asked. A step the
    // worker had begun just before the pause may still ask for its batch:
    // that one settles too before the count is taken.
    ASSERT_TRUE(WaitFor([&] { return m_mgr->GetPendingCount() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(WaitFor([&] { return m_mgr->GetPendingCount() == 0; }));
    const size_t asked = m_server->Requests().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_server->Requests().size(), asked);
    // A paused job still counts as running, so waiting for IsRunning to turn false would not end
    // until it is resumed or stopped.
    EXPECT_TRUE(job.IsRunning());
    EXPECT_TRUE(job.Resume());
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_DONE);
    EXPECT_EQ(Requested(), ExpectedPaths(11, 13));
}

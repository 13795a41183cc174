#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"

#include "gdiplus/Gdiplus.h"
#include "testing/Testing.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>

using namespace tile_testing;

namespace {

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetWebTimeout(m_connect, m_total);
        SetWebTimeout(2000, 1500);
        m_dir = testing_support::MakeTempFolder("tiles");
    }
    void TearDown() override { SetWebTimeout(m_connect, m_total); }

    std::unique_ptr<CImageMgr> MakeMgr(int retries = 0)
    {
        auto mgr = std::make_unique<CImageMgr>();
        mgr->m_nRetries = retries;
        mgr->OnInitialize(m_dir.string().c_str(), 3);
        return mgr;
    }

    int m_connect = 0, m_total = 0;
    std::filesystem::path m_dir;
};

TEST_F(DownloadTest, DownloadsCachesAndRestartsFromTheCacheWithTheServerGone)
{
    auto server = std::make_unique<TestHttpServer>();
    server->Set("/3/6/2.png", {200, PngTile(qRgb(200, 10, 10))});
    const MAPSERVER source = WebServer(server->Base(), 12);
    const unsigned __int64 key = source.TileKey(6, 2, 3);
    {
        auto mgr = MakeMgr();
        std::shared_ptr<CMapImage> item = mgr->Request(Shared(source), key);
        ASSERT_TRUE(item);
        EXPECT_EQ(WaitSettled(*item), DS_LOADED);
        Gdiplus::Color c;
        ASSERT_NE(item->GetImage(), nullptr);
        item->GetImage()->GetPixel(100, 100, &c);
        EXPECT_EQ(c.GetR(), 200);
        EXPECT_EQ(mgr->m_nDownloaded, 1);
        EXPECT_EQ(mgr->GetImageFile(&source)->GetImageCount(), 1);
        // Asked again: the same tile from memory, no second request.
        EXPECT_EQ(mgr->Request(Shared(source), key), item);
        EXPECT_EQ(server->RequestCount("/3/6/2.png"), 1);
    }
    server.reset(); // nothing listens any more

    auto mgr = MakeMgr();
    std::shared_ptr<CMapImage> item = mgr->Request(Shared(source), key);
    EXPECT_EQ(WaitSettled(*item), DS_LOADED);
    EXPECT_EQ(mgr->m_nCacheHits, 1);
    EXPECT_EQ(mgr->m_nDownloaded, 0);
    Gdiplus::Color c;
    item->GetImage()->GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetR(), 200);
    // The saved tile is the picture.
    const std::string saved = (m_dir / "tile.png").string();
    ASSERT_TRUE(item->SaveImage(saved.c_str(), nullptr));
    EXPECT_FALSE(QImage(QString::fromStdString(saved)).isNull());
}

TEST_F(DownloadTest, FailuresEndInTheirStatusAndNothingIsCached)
{
    TestHttpServer server;
    server.Set("/2/0/0.png", {404, "no tile", 0, "text/plain"});
    server.Set("/2/1/0.png", {200, "late", 4000});
    server.Set("/2/2/0.png", {200, "<html>blocked</html>", 0, "text/html"});
    server.Set("/2/3/0.png", {200, "", 0});
    server.Set("/2/0/1.png", {503, "busy", 0, "text/plain"});
    const MAPSERVER source = WebServer(server.Base(), 13);
    auto mgr = MakeMgr();
    struct Row {
        long x, y;
        int status;
    } rows[] = {
        {0, 0, DS_NOT_EXIST}, {1, 0, DS_TIMEOUT}, {2, 0, DS_SCRAP}, {3, 0, DS_SCRAP}, {0, 1, DS_FAILED},
    };
    std::vector<std::shared_ptr<CMapImage>> items;
    for (const Row& r : rows)
        items.push_back(mgr->Request(Shared(source), source.TileKey(r.x, r.y, 2)));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(WaitSettled(*items[i]), rows[i].status) << "tile " << rows[i].x << "," << rows[i].y;
        EXPECT_EQ(items[i]->GetImage(), nullptr);
    }
    EXPECT_EQ(mgr->GetImageFile(&source)->GetImageCount(), 0);
    // Out of the source's levels: no request at all.
    MAPSERVER narrow = source;
    narrow.id = narrow.index = 14;
    narrow.minLevel = 5;
    auto limited = mgr->Request(Shared(narrow), narrow.TileKey(0, 0, 2));
    EXPECT_EQ(WaitSettled(*limited), DS_LIMIT);
    EXPECT_EQ(server.Requests().size(), 5u);
}

TEST_F(DownloadTest, RetriesThenFetchAgainOnRequest)
{
    TestHttpServer server;
    server.Set("/1/1/1.png", {503, "busy", 0, "text/plain"});
    const MAPSERVER source = WebServer(server.Base(), 15);
    auto mgr = MakeMgr(2);
    auto item = mgr->Request(Shared(source), source.TileKey(1, 1, 1));
    EXPECT_EQ(WaitSettled(*item), DS_FAILED);
    EXPECT_EQ(server.RequestCount("/1/1/1.png"), 3); // the first fetch and two retries

    server.Set("/1/1/1.png", {200, PngTile(qRgb(0, 0, 255))});
    item->SetStatus(DS_UNDOWN); // "fetch again"
    EXPECT_EQ(WaitSettled(*item), DS_LOADED);
    EXPECT_EQ(mgr->GetImageFile(&source)->GetImageCount(), 1);
}

TEST_F(DownloadTest, OfflineSwitchKeepsTheNetworkOut)
{
    TestHttpServer server;
    server.Set("/1/0/0.png", {200, PngTile(qRgb(0, 255, 0))});
    const MAPSERVER source = WebServer(server.Base(), 16);
    auto mgr = MakeMgr();
    mgr->OnOffline();
    ASSERT_EQ(mgr->m_offline, 1);
    auto item = mgr->Request(Shared(source), source.TileKey(0, 0, 1));
    EXPECT_EQ(WaitSettled(*item), DS_OFFLINE);
    EXPECT_TRUE(server.Requests().empty());
    mgr->OnOffline();
    // Online again: the next request of the tile fetches it.
    EXPECT_EQ(mgr->Request(Shared(source), source.TileKey(0, 0, 1)), item);
    EXPECT_EQ(WaitSettled(*item), DS_LOADED);
}

TEST_F(DownloadTest, MapUpdateFetchesCachedTilesAgainAndKeepsTheCopyOnFailure)
{
    TestHttpServer server;
    server.Set("/1/1/0.png", {200, PngTile(qRgb(10, 0, 0))});
    server.Set("/1/0/1.png", {200, PngTile(qRgb(20, 0, 0))});
    const MAPSERVER source = WebServer(server.Base(), 19);
    {
        auto mgr = MakeMgr();
        WaitSettled(*mgr->Request(Shared(source), source.TileKey(1, 0, 1)));
        WaitSettled(*mgr->Request(Shared(source), source.TileKey(0, 1, 1)));
    }
    server.Set("/1/1/0.png", {200, PngTile(qRgb(99, 0, 0))}); // the map changed
    server.Set("/1/0/1.png", {503, "busy", 0, "text/plain"});  // the server fails
    auto mgr = MakeMgr();
    mgr->OnMapUpdate();
    ASSERT_EQ(mgr->m_update, 1);
    auto changed = mgr->Request(Shared(source), source.TileKey(1, 0, 1));
    auto failing = mgr->Request(Shared(source), source.TileKey(0, 1, 1));
    ASSERT_EQ(WaitSettled(*changed), DS_LOADED);
    ASSERT_EQ(WaitSettled(*failing), DS_LOADED);
    Gdiplus::Color c;
    changed->GetImage()->GetPixel(5, 5, &c);
    EXPECT_EQ(c.GetR(), 99);
    failing->GetImage()->GetPixel(5, 5, &c);
    EXPECT_EQ(c.GetR(), 20);
    std::vector<BYTE> stored;
    ASSERT_TRUE(mgr->GetImageFile(&source)->GetImageData(source.TileKey(1, 0, 1), stored));
    CMapImage check(0, nullptr);
    ASSERT_TRUE(check.SetImageData(stored.data(), stored.size()));
    check.GetImage()->GetPixel(5, 5, &c);
    EXPECT_EQ(c.GetR(), 99); // the cache holds the new tile
}

TEST_F(DownloadTest, ItemsOutliveTheirManager)
{
    TestHttpServer server;
    server.Set("/1/0/0.png", {200, PngTile(qRgb(1, 2, 3))});
    const MAPSERVER source = WebServer(server.Base(), 17);
    std::shared_ptr<CMapImage> item;
    {
        auto mgr = MakeMgr();
        item = mgr->Request(Shared(source), source.TileKey(0, 0, 1));
        WaitSettled(*item);
    }
    // The manager is gone: asking for a fetch again must not reach it.
    item->SetStatus(DS_UNDOWN);
    EXPECT_EQ(item->GetStatus(), DS_UNDOWN);
}

TEST_F(DownloadTest, MemoryCacheIsBoundedButKeepsTilesInUse)
{
    TestHttpServer server;
    server.SetDefault({200, PngTile(qRgb(9, 9, 9), 8)});
    const MAPSERVER source = WebServer(server.Base(), 18);
    auto mgr = MakeMgr();
    mgr->m_nMemoryTiles = 4;
    auto kept = mgr->Request(Shared(source), source.TileKey(0, 0, 4));
    WaitSettled(*kept);
    for (long x = 1; x < 12; ++x) {
        auto item = mgr->Request(Shared(source), source.TileKey(x, 0, 4));
        WaitSettled(*item);
    }
    mgr->Request(Shared(source), source.TileKey(12, 0, 4)); // trims once more
    EXPECT_NE(mgr->FindDownload(kept->GetKey()), nullptr);
    EXPECT_EQ(mgr->FindDownload(source.TileKey(1, 0, 4)), nullptr);
    int inMemory = 0;
    for (long x = 0; x <= 12; ++x)
        inMemory += mgr->FindDownload(source.TileKey(x, 0, 4)) != nullptr;
    EXPECT_LE(inMemory, 5);
}

} // namespace

/*
 * Drives CImageMgr against a local HTTP server and checks the status each tile ends in, what
 * reaches the cache file and how many requests the server saw. A test sets replies on the server,
 * turns its base address into a MAPSERVER, asks the manager for a tile key and waits with
 * WaitSettled before it reads the item, since the fetch runs on worker threads. The web timeouts,
 * the address URL and the log are shared by the whole process, so the tests that change them put
 * them back. A second manager on the same folder plays a restarted program. Where order between
 * threads matters, promises fix it; the last test does so for CDecodePool alone.
 */
#include "tilestore/DecodePool.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"

#include "basekit/Trace.h"
#include "gdiplus/Gdiplus.h"
#include "testing/Testing.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

using namespace tile_testing;

namespace {

// The CRC of PNG chunks (ISO 3309).
std::uint32_t Crc32(const std::string& bytes)
{
    // The register starts as all ones and is inverted at the end, as the PNG checksum requires;
    // leaving out either step gives a different value.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // Eight steps take one byte, lowest bit first. The factor 0u - (crc & 1u) is a mask: a low
        // bit of 1 gives 0xFFFFFFFF and applies the polynomial, a low bit of 0 gives 0 and leaves
        // a plain shift.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Each test gets its own temporary folder, so cache files never carry over from one test to the
// next. Managers made within one test share that folder, which is what lets a second one find the
// tiles of the first.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The limits in force are read before they are replaced, because TearDown hands exactly
        // these two values back.
        GetWebTimeout(m_connect, m_total);
        // The local server answers: a loaded machine only makes it slower.
        // The one test of a late reply sets the short limit itself.
        SetWebTimeout(30000, 60000);
        m_dir = testing_support::MakeTempFolder("tiles");
    }
    void TearDown() override { SetWebTimeout(m_connect, m_total); }

    // The retry count is set before OnInitialize, so the workers start with the final value. The 3
    // is the number of download workers. The caller owns the manager, and leaving the scope of the
    // pointer ends it.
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

// The inner block destroys the first manager before the server goes, so the second one starts with
// empty memory and a dead address. A loaded tile can then have come from the cache file alone.
TEST_F(DownloadTest, DownloadsCachesAndRestartsFromTheCacheWithTheServerGone)
{
    auto server = std::make_unique<TestHttpServer>();
    server->Set("/3/6/2.png", {200, PngTile(qRgb(200, 10, 10))});
    const MAPSERVER source = WebServer(server->Base(), 12);
    // TileKey takes x, y and then the level, while the server's path has the level first:
    // TileKey(6, 2, 3) is fetched as /3/6/2.png. Swapping the arguments would ask for a path with
    // no reply set.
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
        // One stored tile shows that the download was also written to the source's cache file,
        // which the second half of the test relies on.
        EXPECT_EQ(mgr->GetImageFile(&source)->GetImageCount(), 1);
        // Asked again: the same tile from memory, no second request.
        EXPECT_EQ(mgr->Request(Shared(source), key), item);
        EXPECT_EQ(server->RequestCount("/3/6/2.png"), 1);
    }
    server.reset(); // nothing listens any more

    auto mgr = MakeMgr();
    std::shared_ptr<CMapImage> item = mgr->Request(Shared(source), key);
    EXPECT_EQ(WaitSettled(*item), DS_LOADED);
    // The counters belong to this new manager. One cache hit and no download tell the path the
    // tile took, which the status DS_LOADED alone would not.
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

// A 200 reply is not enough for a tile: an HTML page or an empty body ends as DS_SCRAP. A 404 ends
// as DS_NOT_EXIST, a 503 as DS_FAILED and a reply past the time limit as DS_TIMEOUT.
TEST_F(DownloadTest, FailuresEndInTheirStatusAndNothingIsCached)
{
    TestHttpServer server;
    server.Set("/2/0/0.png", {404, "no tile", 0, "text/plain"});
    // The third field is the delay in milliseconds: this reply comes after 8000, while the limit
    // set further down for it is 1500.
    server.Set("/2/1/0.png", {200, "late", 8000});
    server.Set("/2/2/0.png", {200, "<html>blocked</html>", 0, "text/html"});
    server.Set("/2/3/0.png", {200, "", 0});
    server.Set("/2/0/1.png", {503, "busy", 0, "text/plain"});
    const MAPSERVER source = WebServer(server.Base(), 13);
    auto mgr = MakeMgr();
    // The timeout row has to stay last. The short limit it sets holds until TearDown, so a row
    // placed after it would be fetched under 1500 ms as well and might time out on a slow machine.
    struct Row {
        long x, y;
        int status;
    } rows[] = {
        {0, 0, DS_NOT_EXIST}, {2, 0, DS_SCRAP}, {3, 0, DS_SCRAP}, {0, 1, DS_FAILED}, {1, 0, DS_TIMEOUT},
    };
    std::vector<std::shared_ptr<CMapImage>> items;
    for (const Row& r : rows) {
        // Only the late reply meets the short limit (and comes 5x after it),
        // asked once the others are in.
        if (r.status == DS_TIMEOUT) {
            // The limits are process-wide, so the earlier fetches must be over before they shrink.
            for (const auto& item : items)
                WaitSettled(*item);
            SetWebTimeout(2000, 1500);
        }
        items.push_back(mgr->Request(Shared(source), source.TileKey(r.x, r.y, 2)));
    }
    // The items were pushed in the order of the rows, so index i means the same tile in both
    // lists.
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(WaitSettled(*items[i]), rows[i].status) << "tile " << rows[i].x << "," << rows[i].y;
        EXPECT_EQ(items[i]->GetImage(), nullptr);
    }
    EXPECT_EQ(mgr->GetImageFile(&source)->GetImageCount(), 0);
    // Out of the source's levels: no request at all.
    MAPSERVER narrow = source;
    // The copy gets an id of its own so that the manager takes it for another source. Its lowest
    // level is 5 and the tile asked for is at level 2, hence DS_LIMIT.
    narrow.id = narrow.index = 14;
    narrow.minLevel = 5;
    auto limited = mgr->Request(Shared(narrow), narrow.TileKey(0, 0, 2));
    EXPECT_EQ(WaitSettled(*limited), DS_LIMIT);
    // MakeMgr was called with no retries, so the five rows make one request each. A sixth would
    // mean that a failure was retried or that the tile below the lowest level was fetched.
    EXPECT_EQ(server.Requests().size(), 5u);
}

// Setting DS_UNDOWN on a settled item is itself the order to fetch: the manager takes it up
// without another call to Request.
TEST_F(DownloadTest, RetriesThenFetchAgainOnRequest)
{
    TestHttpServer server;
    server.Set("/1/1/1.png", {503, "busy", 0, "text/plain"});
    const MAPSERVER source = WebServer(server.Base(), 15);
    auto mgr = MakeMgr(2);
    auto item = mgr->Request(Shared(source), source.TileKey(1, 1, 1));
    EXPECT_EQ(WaitSettled(*item), DS_FAILED);
    EXPECT_EQ(server.RequestCount("/1/1/1.png"), 3); // the first fetch and two retries

    // The good reply must be in place before the status is set, as a worker may start the new
    // fetch at once and would otherwise meet the 503 again.
    server.Set("/1/1/1.png", {200, PngTile(qRgb(0, 0, 255))});
    item->SetStatus(DS_UNDOWN); // "fetch again"
    EXPECT_EQ(WaitSettled(*item), DS_LOADED);
    EXPECT_EQ(mgr->GetImageFile(&source)->GetImageCount(), 1);
}

// OnOffline is a switch that flips with each call: the first turns the network off, the second
// turns it on again. A tile asked for in between settles as DS_OFFLINE instead of waiting for the
// network.
TEST_F(DownloadTest, OfflineSwitchKeepsTheNetworkOut)
{
    TestHttpServer server;
    server.Set("/1/0/0.png", {200, PngTile(qRgb(0, 255, 0))});
    const MAPSERVER source = WebServer(server.Base(), 16);
    auto mgr = MakeMgr();
    mgr->OnOffline();
    ASSERT_EQ(mgr->m_offline.load(), 1);
    auto item = mgr->Request(Shared(source), source.TileKey(0, 0, 1));
    EXPECT_EQ(WaitSettled(*item), DS_OFFLINE);
    EXPECT_TRUE(server.Requests().empty());
    mgr->OnOffline();
    // Online again: the next request of the tile fetches it.
    EXPECT_EQ(mgr->Request(Shared(source), source.TileKey(0, 0, 1)), item);
    EXPECT_EQ(WaitSettled(*item), DS_LOADED);
}

// The first manager fills the cache with red values 10 and 20. The second runs with the update
// switch on, so it asks the server although both tiles are cached: one reply is a new picture with
// red 99, the other a 503.
TEST_F(DownloadTest, MapUpdateFetchesCachedTilesAgainAndKeepsTheCopyOnFailure)
{
    TestHttpServer server;
    server.Set("/1/1/0.png", {200, PngTile(qRgb(10, 0, 0))});
    server.Set("/1/0/1.png", {200, PngTile(qRgb(20, 0, 0))});
    const MAPSERVER source = WebServer(server.Base(), 19);
    {
        auto mgr = MakeMgr();
        // The returned pointer is a temporary that lives to the end of the statement, so the item
        // stays valid while WaitSettled waits on it.
        WaitSettled(*mgr->Request(Shared(source), source.TileKey(1, 0, 1)));
        WaitSettled(*mgr->Request(Shared(source), source.TileKey(0, 1, 1)));
    }
    server.Set("/1/1/0.png", {200, PngTile(qRgb(99, 0, 0))}); // the map changed
    server.Set("/1/0/1.png", {503, "busy", 0, "text/plain"});  // the server fails
    auto mgr = MakeMgr();
    mgr->OnMapUpdate();
    ASSERT_EQ(mgr->m_update.load(), 1);
    auto changed = mgr->Request(Shared(source), source.TileKey(1, 0, 1));
    auto failing = mgr->Request(Shared(source), source.TileKey(0, 1, 1));
    ASSERT_EQ(WaitSettled(*changed), DS_LOADED);
    // The 503 does not surface as DS_FAILED: the item falls back to the cached copy, whose red
    // value of 20 is checked below.
    ASSERT_EQ(WaitSettled(*failing), DS_LOADED);
    Gdiplus::Color c;
    changed->GetImage()->GetPixel(5, 5, &c);
    EXPECT_EQ(c.GetR(), 99);
    failing->GetImage()->GetPixel(5, 5, &c);
    EXPECT_EQ(c.GetR(), 20);
    std::vector<BYTE> stored;
    ASSERT_TRUE(mgr->GetImageFile(&source)->GetImageData(source.TileKey(1, 0, 1), stored));
    // This item belongs to no manager and serves only to decode the stored bytes. Looking at them
    // directly tells a renewed cache file from a tile renewed in memory alone.
    CMapImage check(0, nullptr);
    ASSERT_TRUE(check.SetImageData(stored.data(), stored.size()));
    check.GetImage()->GetPixel(5, 5, &c);
    EXPECT_EQ(c.GetR(), 99); // the cache holds the new tile
}

// The item is declared outside the block and the manager inside it, so the item is still held when
// the manager is destroyed. DS_UNDOWN then simply stays, because no manager is left to take it up.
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
    // The default reply serves any path, so the loop needs no entry for each tile. The second
    // argument of PngTile is the side of the picture in pixels.
    server.SetDefault({200, PngTile(qRgb(9, 9, 9), 8)});
    const MAPSERVER source = WebServer(server.Base(), 18);
    auto mgr = MakeMgr();
    // With room for 4 tiles, the 13 keys used below force trimming. The first tile is held in kept
    // throughout; the others lose their last outside reference at the end of each pass and may be
    // dropped.
    mgr->m_nMemoryTiles = 4;
    auto kept = mgr->Request(Shared(source), source.TileKey(0, 0, 4));
    WaitSettled(*kept);
    for (long x = 1; x < 12; ++x) {
        auto item = mgr->Request(Shared(source), source.TileKey(x, 0, 4));
        WaitSettled(*item);
    }
    mgr->Request(Shared(source), source.TileKey(12, 0, 4)); // trims once more
    EXPECT_NE(mgr->FindDownload(kept->GetKey()), nullptr);
    // Tile 1 is the oldest one that nobody holds, so it has to be gone by now.
    EXPECT_EQ(mgr->FindDownload(source.TileKey(1, 0, 4)), nullptr);
    int inMemory = 0;
    for (long x = 0; x <= 12; ++x)
        inMemory += mgr->FindDownload(source.TileKey(x, 0, 4)) != nullptr;
    // The bound is the limit of 4 plus one, since a tile in use stays even when the memory is
    // full.
    EXPECT_LE(inMemory, 5);
}

// A 404 or 410 is an answer about the tile and is not asked again. The other codes are failures
// that may pass. Within one fetch the 503 alone uses the retries: one request and two retries make
// 3.
TEST_F(DownloadTest, OnlyMissingAndGoneMeanNoSuchTile)
{
    TestHttpServer server;
    struct Row {
        int http;
        const char* headers;
        int status;   // after the first fetch
        int requests; // by then (two retries allowed)
        bool again;   // fetched again when asked after the failure time limit
    } rows[] = {
        {404, "", DS_NOT_EXIST, 1, false},
        {410, "", DS_NOT_EXIST, 1, false},
        {401, "", DS_FAILED, 1, true},
        {403, "", DS_FAILED, 1, true},
        {429, "", DS_FAILED, 1, true},
        {429, "Retry-After: 3600\r\n", DS_FAILED, 1, false},
        {400, "", DS_FAILED, 1, true},
        {503, "", DS_FAILED, 3, true},
    };
    auto mgr = MakeMgr(2);
    std::vector<MAPSERVER> sources;
    // Each row is a source with its own id and its own path prefix. A Retry-After sent to one
    // source then cannot hold back another, and the requests can be counted row by row: row 2 is
    // asked at /2/1/0/0.png.
    for (size_t i = 0; i < std::size(rows); ++i) {
        sources.push_back(WebServer(server.Base() + "/" + std::to_string(i), 40 + int(i)));
        server.Set("/" + std::to_string(i) + "/1/0/0.png",
                   {rows[i].http, "no", 0, "text/plain", rows[i].headers});
    }
    auto path = [](size_t i) { return "/" + std::to_string(i) + "/1/0/0.png"; };
    std::vector<std::shared_ptr<CMapImage>> items;
    for (const MAPSERVER& s : sources)
        items.push_back(mgr->Request(Shared(s), s.TileKey(0, 0, 1)));
    // This loop has to finish before the time limit changes, since it pins the request counts that
    // the second round is compared with.
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(WaitSettled(*items[i]), rows[i].status) << rows[i].http << " " << rows[i].headers;
        EXPECT_EQ(server.RequestCount(path(i)), rows[i].requests) << rows[i].http << " " << rows[i].headers;
    }

    // With a limit of 0 each earlier failure is already old enough to be tried again. What still
    // refuses a fetch is DS_NOT_EXIST or the rest the server asked for.
    mgr->m_nFailTimeLimit = 0; // the workers are idle: the queue orders this before their next item
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(mgr->Request(Shared(sources[i]), sources[i].TileKey(0, 0, 1)), items[i]);
        WaitSettled(*items[i]);
        const int count = server.RequestCount(path(i));
        // Growth is checked, not an exact number, because a new fetch of the 503 row may spend its
        // retries again while the 401 row adds a single request.
        EXPECT_EQ(count > rows[i].requests, rows[i].again) << rows[i].http << " " << rows[i].headers;
    }
    // A source that asked for an hour's rest gets no request for any tile.
    const MAPSERVER& resting = sources[5];
    // The source is picked by its place in the table: index 5 is the row with Retry-After, and the
    // path /5 below repeats that number. A row inserted above it would shift both.
    auto other = mgr->Request(Shared(resting), resting.TileKey(1, 1, 1));
    EXPECT_EQ(WaitSettled(*other), DS_FAILED);
    EXPECT_EQ(server.RequestCount("/5/1/1/1.png"), 0);
}

// Decoded at 4 bytes a pixel, 60000 x 60000 pixels would take 14.4 GB, so the size must be judged
// from the header. The two real pictures mark the limit from both sides: 1024 pixels a side loads,
// 2048 is scrap.
TEST_F(DownloadTest, TilesClaimingHugeSizesAreScrapBeforeDecoding)
{
    // A PNG header claiming 60000 x 60000 pixels, and a real picture past the tile limit.
    std::string huge = PngTile(qRgb(1, 1, 1), 1);
    // PNG stores numbers with the high byte first: 0xEA60 is 234 * 256 + 96 = 60000.
    const unsigned char size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
    // The width starts at byte 16, after the 8 signature bytes, the 4 length bytes and the 4
    // letters of IHDR.
    huge.replace(16, 8, reinterpret_cast<const char*>(size), 8); // IHDR width and height
    // The checksum must match the changed header. With the old one the picture could be refused as
    // damaged, and the test would say nothing about its size.
    const std::uint32_t crc = Crc32(huge.substr(12, 17));       // "IHDR" and its 13 bytes
    // The checksum sits right behind the bytes it covers, at 12 + 17 = 29, and goes in high byte
    // first with shifts of 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i)
        huge[size_t(29 + i)] = char(crc >> (24 - 8 * i));
    TestHttpServer server;
    server.Set("/1/0/0.png", {200, huge});
    server.Set("/1/1/0.png", {200, PngTile(qRgb(2, 2, 2), 2048)});
    server.Set("/1/0/1.png", {200, PngTile(qRgb(3, 3, 3), 1024)});
    const MAPSERVER source = WebServer(server.Base(), 20);
    auto mgr = MakeMgr();
    auto claimed = mgr->Request(Shared(source), source.TileKey(0, 0, 1));
    auto large = mgr->Request(Shared(source), source.TileKey(1, 0, 1));
    auto largest = mgr->Request(Shared(source), source.TileKey(0, 1, 1));
    EXPECT_EQ(WaitSettled(*claimed), DS_SCRAP);
    EXPECT_EQ(WaitSettled(*large), DS_SCRAP);
    EXPECT_EQ(WaitSettled(*largest), DS_LOADED);
    EXPECT_EQ(claimed->GetImage(), nullptr);
    EXPECT_EQ(large->GetImage(), nullptr);
    EXPECT_EQ(mgr->GetImageFile(&source)->GetImageCount(), 1);
}

// The memory has room for 2 tiles while 19 more pass through it. The pointer in found is the sole
// outside hold on the first tile, as the result of its Request was a temporary.
TEST_F(DownloadTest, AFoundTileStaysWhileOtherWorkersTrimTheMemory)
{
    TestHttpServer server;
    server.SetDefault({200, PngTile(qRgb(7, 7, 7), 8)});
    const MAPSERVER source = WebServer(server.Base(), 21);
    auto mgr = MakeMgr();
    mgr->m_nMemoryTiles = 2;
    const unsigned __int64 key = source.TileKey(0, 0, 5);
    WaitSettled(*mgr->Request(Shared(source), key));
    std::shared_ptr<CDownloadItem> found = mgr->FindDownload(key);
    ASSERT_TRUE(found);
    for (long x = 1; x < 20; ++x)
        WaitSettled(*mgr->Request(Shared(source), source.TileKey(x, 0, 5)));
    // Held by the caller: still the manager's tile, and whole.
    EXPECT_EQ(mgr->FindDownload(key), found);
    Gdiplus::Color c;
    ASSERT_NE(found->GetImage(), nullptr);
    found->GetImage()->GetPixel(1, 1, &c);
    EXPECT_EQ(c.GetR(), 7);

    // FindImage works in a buffer that the caller provides, here of IMAGE_BUFFER bytes.
    std::vector<BYTE> buffer(CImageMgr::IMAGE_BUFFER);
    std::shared_ptr<CMapImage> fromFile = mgr->FindImage(source.TileKey(19, 0, 5), buffer.data());
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->GetStatus(), DS_LOADED);
}

// A second thread flips both switches without pause while 40 tiles are fetched. Whichever state a
// worker meets, a tile must end as loaded or as offline; any other status fails the test.
TEST_F(DownloadTest, SwitchesFlippedWhileTheWorkersRun)
{
    TestHttpServer server;
    server.SetDefault({200, PngTile(qRgb(5, 5, 5), 8)});
    const MAPSERVER source = WebServer(server.Base(), 22);
    auto mgr = MakeMgr();
    // The flag is written here and read by the window thread, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread window([&] {
        while (!done) {
            mgr->OnOffline();
            mgr->OnMapUpdate();
            std::this_thread::yield();
        }
    });
    std::vector<std::shared_ptr<CMapImage>> items;
    for (long x = 0; x < 40; ++x)
        items.push_back(mgr->Request(Shared(source), source.TileKey(x, 1, 6)));
    // The checks are EXPECT on purpose: an ASSERT would return before the join, and destroying a
    // thread that is still joinable ends the program.
    for (auto& item : items) {
        const int s = WaitSettled(*item);
        EXPECT_TRUE(s == DS_LOADED || s == DS_OFFLINE) << GetStatusName(s);
    }
    done = true;
    window.join();
}

TEST_F(DownloadTest, AddressTextKeepsToTheCallersBuffer)
{
    TestHttpServer server;
    // The path shows how the numbers are written into the address: six decimals for latitude and
    // longitude, one for the radius, so 39.9 becomes 39.900000 and 50 becomes 50.0.
    server.Set("/rarp?lat=39.900000&lon=116.400000&r=50.0", {200, std::string(100, 'a'), 0, "text/plain"});
    CImageMgr::m_strAddressUrl = (server.Base() + "/rarp?lat={lat}&lon={lon}&r={radius}").c_str();
    char buffer[64];
    // Only 32 of the 64 bytes are offered to the call. The marks in the other half would show a
    // write past that size.
    std::memset(buffer, '#', sizeof buffer);
    int len = -1;
    // The reply of 100 characters does not fit into 32 bytes. The call then returns 0 and sets the
    // length to 0 instead of handing out a shortened text.
    EXPECT_EQ(CImageMgr::GoogleAddressRARP(0, 116.4, 39.9, 50, buffer, 32, len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(std::string(buffer + 32, 32), std::string(32, '#')) << "nothing past the size given";

    std::vector<char> room(200);
    EXPECT_EQ(CImageMgr::GoogleAddressRARP(0, 116.4, 39.9, 50, room.data(), int(room.size()), len), 100);
    EXPECT_EQ(len, 100);
    EXPECT_EQ(std::string(room.data()), std::string(100, 'a'));
    // The address is a static member, so it would outlast this test if it were not emptied here.
    CImageMgr::m_strAddressUrl.Empty();
}

// The 4096 bytes of junk stand where source 23 has its cache file. The manager moves them to
// 23.kts.bad and starts a new file that takes tiles at once.
TEST_F(DownloadTest, ABrokenCacheFileIsKeptAsideAndAMissingOneAskedForOnce)
{
    const std::string junk(4096, 'j');
    testing_support::WriteFileBytes(m_dir / "23.kts", std::vector<unsigned char>(junk.begin(), junk.end()));
    const auto log = (testing_support::MakeTempFolder("tiles-log") / "kelvar.log").string();
    LogToStderr(false);
    ASSERT_TRUE(LogOpen(log.c_str()));
    {
        auto mgr = MakeMgr();
        CImageFile* file = mgr->GetImageFile(23);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->AddImageData(1, "x", 1, 1));
        // A second lookup gives the same object, so the file is not opened or set aside again.
        EXPECT_EQ(mgr->GetImageFile(23), file);
    }
    const auto bad = testing_support::ReadFileBytes(m_dir / "23.kts.bad");
    EXPECT_EQ(std::string(bad.begin(), bad.end()), junk);

    // A cache folder below a plain file can hold nothing: said once a run.
    testing_support::WriteFileBytes(m_dir / "plain", {1});
    CImageMgr mgr;
    mgr.OnInitialize((m_dir / "plain" / "cache").string().c_str(), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mgr.GetImageFile(24), nullptr);
    // The log is closed before it is read back, so that its last lines are on disk.
    LogClose();
    LogToStderr(true);
    std::ifstream in(log);
    int opens = 0, remembered = 0;
    for (std::string line; std::getline(in, line);) {
        // Both texts must be in the line, so a message about the broken file of source 23 is not
        // counted. Each comparison adds 0 or 1.
        opens += line.find("cannot open") != std::string::npos && line.find("/plain/") != std::string::npos;
        remembered += line.find("no cache file for source 24") != std::string::npos;
    }
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(remembered, 1);
}

} // namespace

TEST_F(DownloadTest, ACachedTileComesInWhileEveryDownloadWorkerWaitsOnTheNetwork)
{
    // The one download worker is held by a fetch the server answers only
    // when told; a tile in the cache file must not wait behind it.
    SetWebTimeout(60000, 60000); // the held fetch must not time out meanwhile
    // Two signals fix the order: asked tells the test that the fetch has reached the server, and
    // answer lets the server reply. They are declared before the server because its handler refers
    // to them and must not outlive them.
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::promise<void> asked;
    std::atomic<bool> once{false};
    TestHttpServer server;
    server.SetHandler([&](const std::string&) {
        // Setting a promise twice throws, so only the first request may do it, even if a second
        // one arrives.
        if (!once.exchange(true))
            asked.set_value();
        answered.wait();
        return TestHttpServer::Reply{200, PngTile(qRgb(0, 0, 90))};
    });
    const MAPSERVER source = WebServer(server.Base(), 19);
    const unsigned __int64 cached = source.TileKey(1, 0, 3);
    {
        // The tile is written straight into the cache file of source 19. The block closes that
        // file before the manager opens it.
        CImageFile file;
        ASSERT_TRUE(file.Open((m_dir / "19.").string().c_str(), 0));
        const std::string png = PngTile(qRgb(70, 80, 90));
        ASSERT_TRUE(file.AddImageData(cached, png.data(), int(png.size()), 1));
    }
    // MakeMgr would start three download workers; a single one is enough to have them all held.
    auto mgr = std::make_unique<CImageMgr>();
    mgr->OnInitialize(m_dir.string().c_str(), 1);
    auto fetched = mgr->Request(Shared(source), source.TileKey(0, 0, 3));
    // Without this wait the cached tile might be read before the worker is busy, and the test
    // would pass without showing anything.
    asked.get_future().wait(); // the worker is in the fetch now
    auto item = mgr->Request(Shared(source), cached);
    EXPECT_EQ(WaitSettled(*item), DS_LOADED);
    EXPECT_EQ(fetched->GetStatus(), DS_DOWNING) << "the fetch is still held";
    Gdiplus::Color c;
    ASSERT_NE(item->GetImage(), nullptr);
    item->GetImage()->GetPixel(3, 3, &c);
    EXPECT_EQ(c.GetR(), 70);
    // The reply is let go only after the checks above, which need the fetch to be still running.
    answer.set_value();
    EXPECT_EQ(WaitSettled(*fetched), DS_LOADED);
    EXPECT_EQ(server.Requests().size(), 1u) << "the cached tile is not fetched";
}

TEST(DecodePool, NewestJobsFirstAndPendingCounted)
{
    // The tiles of the view the user looks at now (asked last) come first.
    CDecodePool pool(1);
    std::promise<void> go, started, done;
    std::shared_future<void> going = go.get_future().share();
    std::vector<int> order; // written by the one pool thread alone
    // The first job blocks the pool's single thread, so the jobs pushed after it pile up and their
    // order can be seen.
    pool.Push([&] {
        started.set_value();
        going.wait();
    });
    // The blocking job must be running before more are pushed. As the newest job goes first, it
    // could otherwise be overtaken while it is still in the queue.
    started.get_future().wait();
    // Job 1 is the oldest of the three that wait and so runs last, which is why it is the one to
    // signal the end.
    pool.Push([&] {
        order.push_back(1);
        done.set_value();
    });
    for (int i = 2; i <= 3; ++i)
        pool.Push([&, i] { order.push_back(i); });
    // The count takes in the job that is running: the blocked one and three in the queue make 4.
    EXPECT_EQ(pool.GetPendingCount(), 4);
    go.set_value();
    done.get_future().wait();
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

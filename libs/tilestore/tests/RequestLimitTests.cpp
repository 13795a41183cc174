// The request limit of a source: read from the catalogue with its default,
// and kept by the download workers together.

#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"

#include "layerhub/LayerMgr.h"
#include "testing/Testing.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tile_testing;

TEST(RequestLimit, TheCatalogueGivesEachSourceItsRateOrTheDefault)
{
    const auto dir = testing_support::MakeTempFolder("rate");
    const std::string path = (dir / "layers.json").string();
    std::ofstream(path) << R"({"layers": [
        {"id": 1, "name": "none given", "url": "http://127.0.0.1/{z}/{x}/{y}.png"},
        {"id": 2, "name": "slow", "requestsPerSecond": 2.5, "url": "http://127.0.0.1/{z}/{x}/{y}.png"},
        {"id": 3, "name": "no limit", "requestsPerSecond": 0, "url": "http://127.0.0.1/{z}/{x}/{y}.png"},
        {"id": 4, "name": "below zero", "requestsPerSecond": -1, "url": "http://127.0.0.1/{z}/{x}/{y}.png"}
    ]})";
    CLayerMgr mgr;
    ASSERT_EQ(mgr.LoadLayers(path.c_str()), 3) << "the entry below zero is skipped";
    struct {
        int id;
        double rate;
    } rows[] = {{1, MAPSERVER_DEFAULT_REQUEST_RATE}, {2, 2.5}, {3, 0}};
    for (const auto& row : rows) {
        MAPSERVER_PTR s = mgr.GetMapServerById(row.id);
        ASSERT_NE(s, nullptr) << row.id;
        EXPECT_EQ(s->requestRate, row.rate) << row.id;
    }
    EXPECT_EQ(mgr.GetMapServerById(4), nullptr);
}

TEST(RequestLimit, TheWorkersTogetherStayUnderTheSourcesRate)
{
    int connect = 0, total = 0;
    GetWebTimeout(connect, total);
    SetWebTimeout(2000, 2000);
    TestHttpServer server;
    server.SetDefault({200, PngTile(qRgb(1, 2, 3))});
    MAPSERVER source = WebServer(server.Base(), 21);
    source.requestRate = 5;
    MAPSERVER_PTR shared = Shared(source);
    const auto dir = testing_support::MakeTempFolder("rate-cache");
    {
        CImageMgr mgr;
        mgr.OnInitialize(dir.string().c_str(), 6);
        std::vector<std::shared_ptr<CMapImage>> items;
        for (long x = 0; x < 12; ++x)
            items.push_back(mgr.Request(shared, shared->TileKey(x, 3, 5)));
        for (const auto& item : items) {
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(WaitSettled(*item), DS_LOADED);
        }
    }
    const auto times = server.RequestTimes();
    ASSERT_EQ(times.size(), 12u);
    // Any six requests in a row span a second (5 a second at most), less
    // what the connection of the first may have been slower than that of the
    // last; a slow machine only spreads them more.
    for (size_t i = 0; i + 5 < times.size(); ++i)
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(times[i + 5] - times[i]).count(), 900) << i;
    // Without the limit the same twelve come at once.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(times.back() - times.front()).count(), 60000);
    SetWebTimeout(connect, total);
}

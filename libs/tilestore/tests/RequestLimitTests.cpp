// The request limit of a source: read from the catalogue with its default,
// and kept by the download workers together.

#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"

#include "layerhub/LayerMgr.h"
#include "testing/Testing.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    SetWebTimeout(30000, 60000); // the local server answers every tile
    TestHttpServer server;
    server.SetDefault({200, PngTile(qRgb(1, 2, 3))});
    MAPSERVER source = WebServer(server.Base(), 21);
    source.requestRate = 5;
    MAPSERVER_PTR shared = Shared(source);
    const auto dir = testing_support::MakeTempFolder("rate-cache");
    std::chrono::steady_clock::time_point start;
    {
        CImageMgr mgr;
        mgr.OnInitialize(dir.string().c_str(), 6);
        std::vector<std::shared_ptr<CMapImage>> items;
        start = std::chrono::steady_clock::now();
        for (long x = 0; x < 12; ++x)
            items.push_back(mgr.Request(shared, shared->TileKey(x, 3, 5)));
        for (const auto& item : items) {
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(WaitSettled(*item), DS_LOADED);
        }
    }
    const auto times = server.RequestTimes();
    ASSERT_EQ(times.size(), 12u);
    // The k-th request to arrive was sent no earlier than the k-th slot of
    // 200 ms after the start. A busy machine only delays arrivals, so this
    // holds however late any of them is seen (comparing two arrivals does
    // not: the earlier one may be seen late).
    auto arrivals = times;
    std::sort(arrivals.begin(), arrivals.end());
    for (size_t k = 0; k < arrivals.size(); ++k)
        EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(arrivals[k] - start).count(),
                  std::int64_t(k) * 200000 - 1)
            << k;
    // Without the limit the same twelve come at once.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(times.back() - times.front()).count(), 60000);
    SetWebTimeout(connect, total);
}

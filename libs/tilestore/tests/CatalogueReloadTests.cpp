// The layer catalogue read again while tiles of its sources are on their way.

#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"

#include "layerhub/LayerMgr.h"
#include "testing/Testing.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tile_testing;

namespace {

TEST(CatalogueReload, TileInFlightKeepsItsSourceThroughAReload)
{
    TestHttpServer server;
    server.Set("/3/6/2.png", {200, PngTile(qRgb(10, 200, 10)), 300});
    const auto dir = testing_support::MakeTempFolder("reload");
    const std::string before = (dir / "before.json").string(), after = (dir / "after.json").string();
    std::ofstream(before) << R"({"layers": [{"id": 31, "name": "旧的", "index": 31, "url": ")" << server.Base()
                          << R"(/{z}/{x}/{y}.png"}]})";
    std::ofstream(after) << R"({"layers": [{"id": 32, "name": "新的", "index": 32, "url": "http://127.0.0.1:9/x"}]})";

    CLayerMgr layers;
    ASSERT_EQ(layers.LoadLayers(before.c_str()), 1);
    CImageMgr mgr;
    mgr.m_nRetries = 0;
    mgr.OnInitialize(dir.string().c_str(), 2);

    MAPSERVER_PTR source = layers.GetMapServerById(31);
    const unsigned __int64 key = source->TileKey(6, 2, 3);
    std::shared_ptr<CMapImage> item = mgr.Request(source, key);
    source.reset(); // only the queue and the memory cache hold it now
    // The fetch has reached the server; the catalogue changes under it.
    while (server.RequestCount("/3/6/2.png") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(layers.LoadLayers(after.c_str()), 1);
    EXPECT_EQ(layers.GetMapServerById(31), nullptr);

    EXPECT_EQ(WaitSettled(*item), DS_LOADED);
    ASSERT_NE(item->GetServer(), nullptr);
    EXPECT_STREQ(item->GetServer()->name, "旧的");
    EXPECT_EQ(item->GetServer()->id, 31);
    ASSERT_NE(mgr.GetImageFile(31), nullptr);
    EXPECT_EQ(mgr.GetImageFile(31)->GetImageCount(), 1);
}

} // namespace

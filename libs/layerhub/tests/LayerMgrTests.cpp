#include "layerhub/LayerMgr.h"

#include "testing/Testing.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

std::string WriteCatalogue(const std::string& name, const std::string& text)
{
    const auto path = testing_support::MakeTempFolder(name) / "layers.json";
    std::ofstream(path) << text;
    return path.string();
}

TEST(LayerMgrTest, ShippedCatalogueHasTheOfflineMapShownAndOnlineSourcesOfSeveralSchemes)
{
    CLayerMgr mgr;
    ASSERT_EQ(mgr.LoadLayers(LAYERHUB_CATALOGUE), 6);
    EXPECT_EQ(mgr.GetEnableLayers(), std::vector<int>{1});
    const MAPSERVER* offline = mgr.GetMapServerById(1);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->kind, MAPSERVER_KIND_OFFLINE);
    EXPECT_EQ(offline->online, 0);
    std::set<int> schemes;
    for (const MAPSERVER& s : mgr.m_servers)
        if (s.online)
            schemes.insert(s.coord);
    EXPECT_GE(schemes.size(), 3u);
    EXPECT_STREQ(mgr.GetCompanyName(5), "百度");
    const MAPSERVER* image = mgr.GetMapServerById(MAPSERVER_ID_IMAGE_LAYER);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->id, -2);
    EXPECT_EQ(image->TileKey(0, 0, 1), 0u); // no tiles of its own
    EXPECT_TRUE(mgr.GetCompanyName(99).IsEmpty());
}

TEST(LayerMgrTest, BadEntriesAreSkippedAndTheRestKept)
{
    const std::string path = WriteCatalogue("bad", R"({
      "layers": [
        {"id": 1, "name": "ok", "url": "http://127.0.0.1/{z}/{x}/{y}.png"},
        {"id": 2, "name": "no address"},
        {"id": 3, "name": "bad scheme", "coord": 12, "url": "http://127.0.0.1/a"},
        {"id": 4, "name": "same index", "index": 1, "url": "http://127.0.0.1/a"},
        {"id": 5, "name": "city index", "index": 54, "url": "http://127.0.0.1/a"},
        {"id": 6, "name": "levels", "minLevel": 5, "maxLevel": 3, "url": "http://127.0.0.1/a"},
        {"id": 1, "name": "same id", "index": 9, "url": "http://127.0.0.1/a"},
        {"name": "no id", "url": "http://127.0.0.1/a"},
        {"id": 7, "name": "offline without file", "kind": 1}
      ]})");
    CLayerMgr mgr;
    EXPECT_EQ(mgr.LoadLayers(path.c_str()), 1);
    EXPECT_STREQ(mgr.m_servers[0].name, "ok");
    EXPECT_EQ(mgr.LoadLayers(WriteCatalogue("broken", "{ \"layers\": [ ").c_str()), 0);
    EXPECT_EQ(mgr.LoadLayers("/nonexistent/layers.json"), 0);
}

TEST(LayerMgrTest, TileAddressesFillEveryPlaceholder)
{
    MAPSERVER s;
    s.index = 7;
    s.url = "http://h{s}.test/{z}/{x}/{y}?q={q}";
    s.servers = {"a", "b", "c"};
    struct Row {
        long x, y;
        int level;
        const char* url;
    } rows[] = {
        {3, 5, 3, "http://hc.test/3/3/5?q=213"}, // (3 + 5) % 3 = 2; quadkey of Bing's documented rule
        {0, 0, 1, "http://ha.test/1/0/0?q=0"},
        {1, 1, 1, "http://hc.test/1/1/1?q=3"},
        {843, 387, 10, "http://ha.test/10/843/387?q=1321001033"}, // 843 = 1101001011b, 387 = 0110000011b
    };
    for (const Row& r : rows) {
        CString url;
        ASSERT_TRUE(s.GetURL(s.TileKey(r.x, r.y, r.level), url));
        EXPECT_STREQ(url, r.url);
    }
    // Bing's example: tile (3, 5) at level 3 is quadkey "213".
    EXPECT_STREQ(GetQuadKey(3, 5, 3), "213");
    // A key of another source has no address here.
    MAPSERVER other = s;
    other.index = 8;
    CString url;
    EXPECT_FALSE(s.GetURL(other.TileKey(1, 1, 2), url));
    EXPECT_TRUE(url.IsEmpty());
}

TEST(LayerMgrTest, KeysKeepTheLevelAndBaiduNumbersBothSidesOfItsOrigin)
{
    MAPSERVER web;
    web.index = 2;
    const unsigned __int64 key = web.TileKey(843, 387, 10);
    EXPECT_EQ((key >> 46) % 23, 10u);
    EXPECT_EQ(GET_INDEX_FROM_URLID(key), 2);
    EXPECT_EQ(web.TileKey(-1, 0, 3), 0u);
    EXPECT_EQ(web.TileKey(8, 0, 3), 0u);

    MAPSERVER baidu;
    baidu.index = 6;
    baidu.coord = 4;
    baidu.url = "http://b/?x={x}&y={y}&z={z}";
    for (long x : {-3L, 0L, 3L})
        for (long y : {-4L, 2L}) {
            const unsigned __int64 k = baidu.TileKey(x, y, 4);
            ASSERT_NE(k, 0u);
            long bx = 0, by = 0;
            int level = 0;
            ASSERT_TRUE(baidu.TileFromKey(k, bx, by, level));
            EXPECT_EQ(bx, x);
            EXPECT_EQ(by, y);
            EXPECT_EQ(level, 4);
        }
    CString url;
    ASSERT_TRUE(baidu.GetURL(baidu.TileKey(-3, 2, 4), url));
    EXPECT_STREQ(url, "http://b/?x=-3&y=2&z=4");
}

TEST(LayerMgrTest, MenuEnableAndSaveKeepOrderAndShownFlags)
{
    const auto dir = testing_support::MakeTempFolder("catalogue");
    std::filesystem::copy_file(LAYERHUB_CATALOGUE, dir / "layers.json");
    const std::string path = (dir / "layers.json").string();
    CLayerMgr mgr;
    ASSERT_EQ(mgr.LoadLayers(path.c_str()), 6);

    QMenu menu;
    EXPECT_EQ(mgr.AddLayerMenu(&menu), 6);
    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->data().toInt(), 40100);
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_EQ(actions[5]->data().toInt(), 40105);
    EXPECT_EQ(mgr.GetLayerFromCommand(40105), mgr.GetMapServerById(6));
    EXPECT_EQ(mgr.GetLayerFromCommand(40106), nullptr);
    EXPECT_EQ(mgr.GetLayerFromCommand(40099), nullptr);

    mgr.EnableLayers({6, 2});
    std::swap(mgr.m_order[0], mgr.m_order[5]); // 6 first, 1 last
    EXPECT_EQ(mgr.GetEnableLayers(), (std::vector<int>{6, 2}));
    ASSERT_TRUE(mgr.SaveLayers());

    CLayerMgr again;
    ASSERT_EQ(again.LoadLayers(path.c_str()), 6);
    EXPECT_EQ(again.GetEnableLayers(), (std::vector<int>{6, 2}));
    EXPECT_EQ(again.m_servers[5].url, mgr.m_servers[5].url);
}

} // namespace

namespace {

TEST(LayerMgrTest, FirstRunSeedsTheProgramFolderFromTheShippedCatalogue)
{
    const auto dir = testing_support::MakeTempFolder("seed");
    const std::string target = (dir / "home" / "layers" / "layers.json").string();
    EXPECT_FALSE(CLayerMgr::SeedCatalogue(target.c_str(), (dir / "none.json").string().c_str()));
    ASSERT_TRUE(CLayerMgr::SeedCatalogue(target.c_str(), LAYERHUB_CATALOGUE));
    CLayerMgr mgr;
    EXPECT_EQ(mgr.LoadLayers(target.c_str()), 6);
    // A catalogue the user has is never replaced.
    std::ofstream(target) << "{\"layers\": []}";
    ASSERT_TRUE(CLayerMgr::SeedCatalogue(target.c_str(), LAYERHUB_CATALOGUE));
    EXPECT_EQ(mgr.LoadLayers(target.c_str()), 0);
}

} // namespace

#include "basekit/TreeCtrlEx.h"

namespace {

TEST(LayerMgrTest, TreeGroupsLayersByCompanyWithTheirRecords)
{
    CLayerMgr mgr;
    ASSERT_EQ(mgr.LoadLayers(LAYERHUB_CATALOGUE), 6);
    CTreeCtrlEx tree;
    mgr.SetLayers(&tree, nullptr);
    EXPECT_EQ(tree.GetCount(), 12); // six companies, one layer each
    HTREEITEM group = tree.GetRootItem();
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(tree.GetItemText(group), "本机");
    EXPECT_EQ(tree.GetItemData(group), 0);
    HTREEITEM layer = tree.GetChildItem(group);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(tree.GetItemText(layer), "离线世界地图");
    const auto* state = reinterpret_cast<const CLayerState*>(tree.GetItemData(layer));
    EXPECT_EQ(mgr.GetLayerPos(state), 0);
    EXPECT_EQ(tree.GetItemImage(layer), CLayerMgr::LAYER_IMAGE_SHOWN);
    CLayerState other;
    EXPECT_EQ(mgr.GetLayerPos(&other), -1);
}

} // namespace

/*
 * Exercises the layer catalogue from file to menu, tree and tile address. Tests load either the
 * shipped catalogue or a small one written to a temporary folder, then compare what CLayerMgr
 * hands out with the entries in it. Where a test saves or breaks a file, it works on its own copy,
 * so the shipped catalogue stays as it is for the others. The tile key tests need no manager and
 * build MAPSERVER records by hand. One test reloads the catalogue while other threads read it.
 */
#include "layerhub/LayerMgr.h"

#include "testing/Testing.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// The stream is a temporary that closes at the end of its statement, so the text is on file before
// the path is returned.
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
    const MAPSERVER_PTR offline = mgr.GetMapServerById(1);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->kind, MAPSERVER_KIND_OFFLINE);
    EXPECT_EQ(offline->online, 0);
    // A set counts the different coord values among the online layers, so several layers of one
    // scheme add one to the size.
    std::set<int> schemes;
    for (int pos = 0; pos < mgr.GetLayerCount(); ++pos)
        if (mgr.GetLayer(pos)->online)
            schemes.insert(mgr.GetLayer(pos)->coord);
    EXPECT_GE(schemes.size(), 3u);
    EXPECT_STREQ(mgr.GetCompanyName(5), "百度");
    const MAPSERVER_PTR image = mgr.GetMapServerById(MAPSERVER_ID_IMAGE_LAYER);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->id, -2);
    // Tile (0, 0) at level 1 is within range, so the 0 can come only from the record's index lying
    // outside what a key can carry.
    EXPECT_EQ(image->TileKey(0, 0, 1), 0u); // no tiles of its own
    EXPECT_TRUE(mgr.GetCompanyName(99).IsEmpty());
}

TEST(LayerMgrTest, BadEntriesAreSkippedAndTheRestKept)
{
    // Ten entries, of which the first and the last are good. The others break one rule apiece: id
    // 4 asks for index 1, which the first entry holds through its id although it names no index,
    // and the second id 1 has a free index but a taken id.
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
        {"id": 7, "name": "offline without file", "kind": 1},
        {"id": 55, "name": "3D city", "index": 55, "coord": 11, "kind": 11, "url": "http://127.0.0.1/c/{z}/{x}/{y}"}
      ]})");
    CLayerMgr mgr;
    // Only the 3D-city scheme may use the 3D-city sources' indexes.
    EXPECT_EQ(mgr.LoadLayers(path.c_str()), 2);
    EXPECT_STREQ(mgr.GetLayer(0)->name, "ok");
    EXPECT_STREQ(mgr.GetLayer(1)->name, "3D city");
    // The manager still holds two layers from the load above, so these calls also go through
    // replacing a filled catalogue with an empty one.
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
    // Going through TileKey rather than a ready key also checks that the numbers survive the round
    // trip. The server letter follows x + y: 843 + 387 = 1230 leaves 0 by 3, hence "a".
    for (const Row& r : rows) {
        CString url;
        ASSERT_TRUE(s.GetURL(s.TileKey(r.x, r.y, r.level), url));
        EXPECT_STREQ(url, r.url);
    }
    // Bing's example: tile (3, 5) at level 3 is quadkey "213".
    EXPECT_STREQ(GetQuadKey(3, 5, 3), "213");
    // A key of another source has no address here.
    MAPSERVER other = s;
    // The two records differ in the index alone, which is what TileFromKey compares before it
    // accepts a key.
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
    // The bits from 46 up hold index * 23 + level, here 2 * 23 + 10 = 56, and 56 % 23 gives the
    // level 10 back.
    EXPECT_EQ((key >> 46) % 23, 10u);
    EXPECT_EQ(GET_INDEX_FROM_URLID(key), 2);
    EXPECT_EQ(web.TileKey(-1, 0, 3), 0u);
    // Level 3 has 8 tiles a side, numbered 0 to 7, so 8 is the first number past the edge.
    EXPECT_EQ(web.TileKey(8, 0, 3), 0u);

    MAPSERVER baidu;
    baidu.index = 6;
    baidu.coord = 4;
    baidu.url = "http://b/?x={x}&y={y}&z={z}";
    // At level 4 the keys hold these numbers moved by 8: x = -3 is stored as 5 and y = -4 as 4.
    // TileFromKey has to take the 8 off again.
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
    // The address must carry the signed numbers, not the shifted 5 and 10 that are in the key.
    ASSERT_TRUE(baidu.GetURL(baidu.TileKey(-3, 2, 4), url));
    EXPECT_STREQ(url, "http://b/?x=-3&y=2&z=4");
}

TEST(LayerMgrTest, MenuEnableAndSaveKeepOrderAndShownFlags)
{
    const auto dir = testing_support::MakeTempFolder("catalogue");
    // SaveLayers writes to the file that was loaded, so the test works on a copy.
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
    // With six layers the commands run from 40100 to 40105; this one and the next lie just outside
    // at either end.
    EXPECT_EQ(mgr.GetLayerFromCommand(40106), nullptr);
    EXPECT_EQ(mgr.GetLayerFromCommand(40099), nullptr);

    mgr.EnableLayers({6, 2});
    std::vector<int> order = mgr.GetDisplayOrder();
    // The swap is what puts id 6 ahead of id 2 in GetEnableLayers, which answers in display order.
    std::swap(order[0], order[5]); // 6 first, 1 last
    ASSERT_TRUE(mgr.SetDisplayOrder(order));
    // Position 4 comes twice and 5 is missing; the list after it is too short. Both must be
    // refused and leave the order set above in place.
    EXPECT_FALSE(mgr.SetDisplayOrder({0, 1, 2, 3, 4, 4}));
    EXPECT_FALSE(mgr.SetDisplayOrder({0, 1, 2}));
    EXPECT_EQ(mgr.GetDisplayOrder(), order);
    EXPECT_EQ(mgr.GetEnableLayers(), (std::vector<int>{6, 2}));
    ASSERT_TRUE(mgr.SaveLayers());

    // A fresh manager has no state but what it reads, so the flags and order it reports must have
    // come through the file.
    CLayerMgr again;
    ASSERT_EQ(again.LoadLayers(path.c_str()), 6);
    EXPECT_EQ(again.GetEnableLayers(), (std::vector<int>{6, 2}));
    EXPECT_EQ(again.GetLayer(5)->url, mgr.GetLayer(5)->url);
}

} // namespace

namespace {

TEST(LayerMgrTest, FirstRunSeedsTheProgramFolderFromTheShippedCatalogue)
{
    const auto dir = testing_support::MakeTempFolder("seed");
    // Neither "home" nor "layers" exists yet, so seeding has to make the folders as well as the
    // file.
    const std::string target = (dir / "home" / "layers" / "layers.json").string();
    EXPECT_FALSE(CLayerMgr::SeedCatalogue(target.c_str(), (dir / "none.json").string().c_str()));
    ASSERT_TRUE(CLayerMgr::SeedCatalogue(target.c_str(), LAYERHUB_CATALOGUE));
    CLayerMgr mgr;
    EXPECT_EQ(mgr.LoadLayers(target.c_str()), 6);
    // A catalogue the user has is never replaced.
    std::ofstream(target) << "{\"layers\": []}";
    // TRUE here means that a catalogue is in place, not that one was copied: the empty list
    // written above must still be there, which the load of 0 layers shows.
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
    // Groups carry no record, so item data 0 tells a company from a layer when the tree is walked.
    EXPECT_EQ(tree.GetItemData(group), 0);
    HTREEITEM layer = tree.GetChildItem(group);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(tree.GetItemText(layer), "离线世界地图");
    // The item data is a pointer to a record the manager owns, valid until the next load; it must
    // not be used after one.
    const auto* state = reinterpret_cast<const CLayerState*>(tree.GetItemData(layer));
    EXPECT_EQ(mgr.GetLayerPos(state), 0);
    EXPECT_EQ(tree.GetItemImage(layer), CLayerMgr::LAYER_IMAGE_SHOWN);
    // A record of the same type that the manager did not hand out has no position, whatever its
    // values.
    CLayerState other;
    EXPECT_EQ(mgr.GetLayerPos(&other), -1);
}

} // namespace

#include <atomic>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Reads raw bytes, so a changed line end or encoding shows up as a difference in the comparisons
// below.
std::string ReadText(const fs::path& path)
{
    const auto bytes = testing_support::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A catalogue the user broke: told with file, line and column, kept as
// ".bad" byte for byte, and the shipped layers are there to choose.
TEST(LayerMgrTest, BrokenUserCatalogueIsReportedKeptAndReplacedByTheShippedOne)
{
    struct Row {
        const char* what;
        std::string text;
        const char* where;
    } rows[] = {
        {"unterminated array", "{\n  \"layers\": [\n    {\"id\": 1, \"name\": \"我的\"},\n", "第 4 行, 第 1 列"},
        {"missing comma", "{\n  \"companies\": [\"本机\"]\n  \"layers\": []\n}\n", "第 3 行, 第 3 列"},
        {"not an object", "[1, 2]", "第 1 行, 第 1 列"},
        {"empty file", "", "第 1 行, 第 1 列"},
    };
    for (const Row& r : rows) {
        const fs::path dir = testing_support::MakeTempFolder("broken");
        const fs::path path = dir / "layers" / "layers.json";
        fs::create_directories(path.parent_path());
        std::ofstream(path) << r.text;

        // Must exist before the load, as it catches the message box and keeps its text for the
        // checks below.
        testing_support::ScopedMessageBoxAnswers answers;
        CLayerMgr mgr;
        EXPECT_EQ(mgr.LoadUserCatalogue(path.c_str(), LAYERHUB_CATALOGUE), 6) << r.what;
        ASSERT_EQ(answers.Asked().size(), 1u) << r.what;
        const std::string text = answers.Asked()[0].text.GetString();
        EXPECT_NE(text.find("图层目录文件 " + path.string() + " 有错误, 无法读取:\n" + r.where + ": "), std::string::npos)
            << r.what << ": " << text;
        EXPECT_NE(text.find("原文件已另存为 " + path.string() + ".bad, 现使用程序自带的图层目录."), std::string::npos)
            << text;
        EXPECT_EQ(ReadText(path.string() + ".bad"), r.text) << r.what;
        // The shipped catalogue took the file's place and is the one saved.
        EXPECT_EQ(ReadText(path), ReadText(LAYERHUB_CATALOGUE)) << r.what;
        // The path stays the user's, so a later SaveLayers writes there and not into the shipped
        // file.
        EXPECT_EQ(mgr.GetPath(), CString(path.string()));
        EXPECT_EQ(mgr.GetEnableLayers(), std::vector<int>{1});
    }
}

// Entries that fail alone are no reason to bother the user.
TEST(LayerMgrTest, CatalogueWithBadEntriesOnlyIsNotReported)
{
    const fs::path path = testing_support::MakeTempFolder("entries") / "layers.json";
    std::ofstream(path) << R"({"layers": [{"id": 1, "name": "ok", "url": "http://127.0.0.1/{z}/{x}/{y}.png"},
                                           {"id": 2, "name": "no address"}]})";
    CLayerMgr mgr; // a message box here fails the test
    // A count of 1 rather than 6 shows that the user's file was kept and the shipped one not read
    // in its place.
    EXPECT_EQ(mgr.LoadUserCatalogue(path.c_str(), LAYERHUB_CATALOGUE), 1);
    EXPECT_FALSE(fs::exists(path.string() + ".bad"));
}

// Nothing is ever written over a catalogue that was not read whole.
TEST(LayerMgrTest, SaveNeverWritesOverAFileThatWasNotRead)
{
    const std::string broken = "{ \"layers\": [ {\"id\": 1, \"name\": \"mine\"} ";
    struct Row {
        const char* what;
        bool exists;
        std::function<void(const fs::path&)> after; // changes the file after the load
    } rows[] = {
        {"does not parse", true, nullptr},
        {"missing", false, nullptr},
        {"broken on disk after reading", true, [&](const fs::path& p) { std::ofstream(p) << broken; }},
    };
    for (const Row& r : rows) {
        const fs::path path = testing_support::MakeTempFolder("save") / "layers.json";
        // The last row must load properly first, so it starts as the shipped catalogue and is
        // broken afterwards. There the load succeeded, and it is SaveLayers' own parse of the file
        // that has to refuse.
        if (r.exists)
            std::ofstream(path) << (r.after ? ReadText(LAYERHUB_CATALOGUE) : broken);
        CLayerMgr mgr;
        mgr.LoadLayers(path.c_str());
        if (r.after)
            r.after(path);
        // Hides the layers so that there is a change to save.
        mgr.EnableLayers({});
        EXPECT_FALSE(mgr.SaveLayers()) << r.what;
        if (r.exists)
            EXPECT_EQ(ReadText(path), broken) << r.what;
        else
            EXPECT_FALSE(fs::exists(path)) << r.what;
    }
}

TEST(LayerMgrTest, ParseErrorsSayLineAndColumn)
{
    const fs::path path = testing_support::MakeTempFolder("where") / "layers.json";
    std::ofstream(path) << "{\"companies\": [\"百度\", \"高德\"],\n \"layers\": [\"百度\" \"x\"]}\n";
    CLayerMgr mgr;
    CString why;
    EXPECT_EQ(mgr.LoadLayers(path.c_str(), &why), 0);
    // Columns count characters, not bytes.
    EXPECT_EQ(std::string(why.GetString()).rfind("第 2 行, 第 18 列: ", 0), 0u) << why.GetString();
    EXPECT_TRUE(mgr.GetPath().IsEmpty());
}

// Records handed out live on through a reload, and readers on other threads
// never see a catalogue half read.
TEST(LayerMgrTest, RecordsOutliveAReloadAndReadersRaceReloadsSafely)
{
    const fs::path other = testing_support::MakeTempFolder("other") / "layers.json";
    std::ofstream(other) << R"({"layers": [{"id": 9, "name": "另一个", "index": 9, "url": "http://127.0.0.1/{z}/{x}/{y}.png"}]})";
    CLayerMgr mgr;
    ASSERT_EQ(mgr.LoadLayers(LAYERHUB_CATALOGUE), 6);
    const MAPSERVER_PTR kept = mgr.GetMapServerById(2);
    ASSERT_TRUE(kept);
    // Copies of the texts, taken before the reload, so the kept record is compared with something
    // that does not depend on it.
    const CString name = kept->name, url = kept->url;
    ASSERT_EQ(mgr.LoadLayers(other.c_str()), 1);
    EXPECT_EQ(mgr.GetMapServerById(2), nullptr);
    EXPECT_EQ(kept->name, name);
    EXPECT_EQ(kept->url, url);

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                // Indexes 1 and 2 belong to the shipped catalogue and 9 to the other, so a null
                // answer is normal here. The pointer keeps its record alive while the name is
                // read, even if a reload comes between.
                for (int index : {1, 2, 9})
                    if (const MAPSERVER_PTR s = mgr.GetMapServer(index))
                        EXPECT_FALSE(s->name.IsEmpty());
                // The shown layers and the order are asked for in two calls with a reload possible
                // between them, so the sizes are checked separately and not against each other.
                const std::vector<int> shown = mgr.GetEnableLayers();
                EXPECT_LE(shown.size(), 6u);
                const std::vector<int> order = mgr.GetDisplayOrder();
                EXPECT_TRUE(order.size() == 6 || order.size() == 1) << order.size();
                ++reads;
            }
        });
    // Even rounds load the six layers and odd ones the single layer, so nearly every load changes
    // the size the readers see.
    for (int i = 0; i < 200; ++i)
        mgr.LoadLayers(i % 2 ? other.c_str() : LAYERHUB_CATALOGUE);
    // Waits until the readers have really run, since the 200 loads may be over before the threads
    // get going.
    while (reads < 1000)
        std::this_thread::yield();
    // The threads hold references to the manager and the counters, so they are stopped and joined
    // before those go out of scope.
    stop = true;
    for (std::thread& t : readers)
        t.join();
}

} // namespace

namespace {

TEST(LayerMgrTest, AddressOnlySourcesAreFoundButNeverDrawn)
{
    // Both entries of kind 12 stay out of the layer count, the menu and the display order. Id 8
    // can still be looked up by id and by index because it is marked as an address source; id 9 is
    // not marked.
    const std::string path = WriteCatalogue("address", R"({
      "layers": [
        {"id": 1, "name": "tiles", "url": "http://127.0.0.1/{z}/{x}/{y}.png", "shown": 1},
        {"id": 8, "index": 8, "name": "geocoding", "kind": 12, "address": 1},
        {"id": 9, "index": 9, "name": "not an address source", "kind": 12}
      ]})");
    CLayerMgr mgr;
    EXPECT_EQ(mgr.LoadLayers(path.c_str()), 1) << "no tile layer besides the first";
    EXPECT_TRUE(mgr.IsAddressLayer(8));
    EXPECT_FALSE(mgr.IsAddressLayer(9));
    ASSERT_EQ(mgr.GetAddrLayers().size(), 1u);
    EXPECT_EQ(mgr.GetMapServerById(8)->name.str(), "geocoding");
    EXPECT_EQ(mgr.GetMapServer(8)->id, 8);
    QMenu menu;
    EXPECT_EQ(mgr.AddLayerMenu(&menu), 1);
    EXPECT_EQ(mgr.GetDisplayOrder().size(), 1u);

    // The shipped catalogue: the offline names first, then the three web
    // services, none with an address of its own.
    CLayerMgr shipped;
    shipped.LoadLayers(LAYERHUB_CATALOGUE);
    std::vector<int> ids;
    for (const MAPSERVER_PTR& s : shipped.GetAddrLayers()) {
        ids.push_back(s->id);
        EXPECT_TRUE(s->url.IsEmpty());
    }
    // The order is part of the check: sources come in catalogue order, not sorted by id, and the
    // enabled flags are matched to them by position.
    EXPECT_EQ(ids, (std::vector<int>{110, 8, 111, 112}));
}

} // namespace

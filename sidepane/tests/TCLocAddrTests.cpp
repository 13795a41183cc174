// The place-name page: the KML import and its parent rules, the children by
// box in pinyin order, the region list file and the name query of the box.

#include "AddressTestSupport.h"

#include "basekit/JTabCtrlBar.h"
#include "sidepane/CmbAddress.h"
#include "sidepane/TCLocAddr.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

using namespace address_test;

namespace {

std::filesystem::path Kml(const std::string& name)
{
    return testing_support::SourceFolder() / "tests" / "data" / "placenames" / "Data KML" / name;
}

// name -> "type|parent name" of every row.
std::map<std::string, std::string> Places(const std::filesystem::path& db)
{
    std::map<std::string, std::string> out;
    sqlite3* raw = nullptr;
    sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT a.name, a.type, coalesce(p.name, '') FROM addr a LEFT JOIN addr p ON p.id = a.parent_id",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
            std::to_string(sqlite3_column_int(st, 1)) + "|" + reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return out;
}

std::vector<std::string> Texts(CTCLocAddr& tree, HTREEITEM parent)
{
    std::vector<std::string> out;
    for (HTREEITEM i = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i))
        out.push_back(tree.GetItemText(i).str());
    return out;
}

HTREEITEM Item(CTCLocAddr& tree, HTREEITEM parent, const std::string& text)
{
    for (HTREEITEM i = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i))
        if (tree.GetItemText(i).str() == text)
            return i;
    return nullptr;
}

class PlaceNames : public ::testing::Test {
protected:
    PlaceNames() : folder(testing_support::MakeTempFolder("placenames")) {}
    std::unique_ptr<CTCLocAddr> MakePanel()
    {
        auto panel = std::make_unique<CTCLocAddr>();
        panel->m_strDataFolder = (folder.string() + "/").c_str();
        panel->OnCreate();
        return panel;
    }
    std::filesystem::path Db() const { return folder / "adn.adr"; }
    std::filesystem::path Kan() const { return folder / "adn.kan"; }
    std::filesystem::path folder;
    CMapView view;
};

} // namespace

TEST_F(PlaceNames, ImportFollowsTheParentRules)
{
    auto panel = MakePanel();
    panel->Import(Kml("").string().c_str()); // the folder, with capitals in its name and its files'
    const auto places = Places(Db());
    EXPECT_EQ(places.at("广东省"), "2|");
    EXPECT_EQ(places.at("广州市"), "3|广东省");
    EXPECT_EQ(places.at("越秀区"), "6|广东省") << "a capital city is never a parent";
    EXPECT_EQ(places.at("深圳市"), "4|广东省");
    EXPECT_EQ(places.at("南山区"), "6|深圳市");
    EXPECT_EQ(places.at("东山村"), "8|南澳镇");
    // The second file's first place: its own province's county, typed by its
    // own style although the first file ended with the same style.
    EXPECT_EQ(places.at("某县"), "6|广西壮族自治区");
    EXPECT_EQ(places.size(), 11u);

    EXPECT_EQ(Texts(*panel, nullptr), (std::vector<std::string>{"广东省", "广西壮族自治区"}));
    EXPECT_EQ(Texts(*panel, Item(*panel, nullptr, "广东省")),
              (std::vector<std::string>{"广州市", "深圳市", "越秀区"}));

    // Once more, as a single file: the province is there already.
    panel->Import(Kml("GuangDong.KML").string().c_str());
    EXPECT_EQ(Places(Db()).size(), 11u);
}

TEST_F(PlaceNames, ChildrenByBoxInPinyinOrder)
{
    auto panel = MakePanel();
    panel->Import(Kml("").string().c_str());
    HTREEITEM province = Item(*panel, nullptr, "广东省");
    HTREEITEM city = Item(*panel, province, "深圳市");
    ASSERT_TRUE(city);
    panel->setCurrentItem(city);
    // 福 (fu) before 南 (nan), though its UTF-8 bytes come later.
    EXPECT_EQ(Texts(*panel, city), (std::vector<std::string>{"福田区", "南山区"}));
    HTREEITEM county = Item(*panel, city, "福田区");
    panel->setCurrentItem(county);
    EXPECT_EQ(Texts(*panel, county), std::vector<std::string>{"南澳镇"});
    HTREEITEM town = Item(*panel, county, "南澳镇");
    panel->setCurrentItem(town);
    EXPECT_EQ(Texts(*panel, town), (std::vector<std::string>{"东山村", "西涌村"}));

    panel->OnDblclk(town);
    ASSERT_EQ(view.m_located.size(), 1u);
    EXPECT_DOUBLE_EQ(view.m_located[0].x, 114.47);
    EXPECT_EQ(view.m_located[0].z, 0);
}

TEST_F(PlaceNames, RegionListFile)
{
    std::vector<std::string> top, shenzhen;
    {
        auto panel = MakePanel();
        panel->Import(Kml("").string().c_str());
        top = Texts(*panel, nullptr);
        shenzhen = Texts(*panel, Item(*panel, nullptr, "广东省"));
    }
    ASSERT_TRUE(std::filesystem::exists(Kan()));
    {
        // Read back from the file: the same two levels.
        auto panel = MakePanel();
        EXPECT_EQ(Texts(*panel, nullptr), top);
        EXPECT_EQ(Texts(*panel, Item(*panel, nullptr, "广东省")), shenzhen);
        EXPECT_EQ(panel->GetRecord(Item(*panel, nullptr, "广东省"))->type, 2);
    }
    // Without it the database gives them, and the file is written again.
    std::filesystem::remove(Kan());
    {
        auto panel = MakePanel();
        EXPECT_EQ(Texts(*panel, nullptr), top);
        EXPECT_TRUE(std::filesystem::exists(Kan()));
    }
    // Without the database the file alone fills the tree.
    std::filesystem::remove(Db());
    {
        auto panel = MakePanel();
        EXPECT_EQ(Texts(*panel, nullptr), top);
        EXPECT_EQ(Texts(*panel, Item(*panel, nullptr, "广东省")), shenzhen);
    }
}

TEST_F(PlaceNames, TheBoxFindsNamesThroughThePage)
{
    CAddressWorld world;
    CJTabCtrlBar bar;
    theLeftBar = &bar;
    auto* panel = new CTCLocAddr();
    panel->m_strDataFolder = (folder.string() + "/").c_str();
    panel->OnCreate();
    bar.AddView(CTCLocAddr::CAPTION, panel);
    panel->Import(Kml("").string().c_str());

    CCmbAddress box;
    box.OnCreate();
    box.OnCommand(CCmbAddress::ID_ADDR_NAME);
    box.lineEdit()->setText(QString::fromUtf8("南"));
    box.OnGetAddress(1);
    std::vector<std::string> listed;
    for (int i = 0; i < box.count(); ++i)
        listed.push_back(box.itemText(i).toStdString());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"南山区", "南澳镇"}));
    for (int i = 0; i < box.count(); ++i)
        EXPECT_EQ(box.GetResult(i)->type, box.itemText(i) == QString::fromUtf8("南山区") ? 8 : 10);
    // The user's wildcard is a character.
    box.lineEdit()->setText("%");
    box.OnGetAddress(1);
    EXPECT_EQ(box.count(), 0);
    theLeftBar = nullptr;
}

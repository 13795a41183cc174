// The polygon tree and its two files in the cache folder: the bytes, the
// pre-order numbering, the older layout, damaged and short files, write
// failures; and the page's "收藏" choice through the message-box answerer.

#include "app/panels/tests/PolyAdminFixture.h"

#include "basekit/FileUtil.h"
#include "win/Archive.h"
#include "win/File.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace poly_testing;

namespace {

using BYTES = std::vector<unsigned char>;

// The tree and the panel are given their cache folder with a slash at the end.
std::string Folder(const fs::path& path) { return path.string() + "/"; }

// The archive form of the values, as expected bytes are spelt here.
class Bytes {
public:
    // Writes four bytes, lowest first: 3 gives 03 00 00 00 and -1 gives FF FF FF FF. The cast to
    // unsigned keeps the shifts free of sign effects.
    Bytes& Int(int v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back((unsigned(v) >> (8 * i)) & 0xFF);
        return *this;
    }
    // A short string: its length, then its code page 936 bytes.
    Bytes& Text(const char* utf8)
    {
        // The length counts encoded bytes, not characters: 北京 takes two bytes a character, so its
        // length byte is 4. One length byte is enough for the short names used here.
        const std::string gbk = ConvertUtf8ToGBK(utf8).str();
        m_bytes.push_back(static_cast<unsigned char>(gbk.size()));
        m_bytes.insert(m_bytes.end(), gbk.begin(), gbk.end());
        return *this;
    }
    // The record comes from the polygon's own Serialize, so the tests pin what stands around a
    // record and in what order, not the layout inside it. The polygon is taken by value, so the
    // caller's stays untouched.
    Bytes& Record(CDIPolygon polygon)
    {
        CMemFile file;
        {
            // The archive buffers what it stores, so it is closed and gone before Detach takes the
            // bytes from the file.
            CArchive ar(&file, CArchive::store);
            polygon.Serialize(ar);
            ar.Close();
        }
        const auto data = file.Detach();
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    const BYTES& Get() const { return m_bytes; }

private:
    BYTES m_bytes;
};

BYTES Read(const fs::path& path) { return testing_support::ReadFileBytes(path); }

// Flattens the tree in pre-order, one "text=data" line per item with a space for each level of
// depth. The data is the index of the item's group in the group file, so one comparison checks
// names, nesting and numbering.
std::vector<std::string> Texts(const CTreePlyAdmin& tree)
{
    std::vector<std::string> out;
    // A lambda has no name to call itself by, so the walk is held in a std::function that it
    // captures by reference.
    std::function<void(const std::vector<PLYADM_NODE>&, const std::string&)> walk =
        [&](const std::vector<PLYADM_NODE>& nodes, const std::string& indent) {
            for (const PLYADM_NODE& node : nodes) {
                out.push_back(indent + node.text.str() + "=" + std::to_string(node.data));
                walk(node.children, indent + " ");
            }
        };
    walk(tree.GetModel(), "");
    return out;
}

// Matches the whole text at any depth, so 海淀 does not find 海淀区. Gives the first match, or null
// when there is none.
HTREEITEM FindItem(const CTreePlyAdmin& tree, const char* text)
{
    const auto found = tree.findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Each group's first polygon's name ("" for an empty group).
std::vector<std::string> GroupNames(CTreePlyAdmin& tree)
{
    std::vector<PLYADM_GROUP> groups;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(tree.LoadGroups(groups));
    std::vector<std::string> out;
    for (const PLYADM_GROUP& group : groups)
        out.push_back(group.empty() ? "" : group[0].m_strName.str());
    return out;
}

// One polygon with the same triangle for every name, so a group is told apart by its name alone.
PLYADM_GROUP Group(const char* name) { return {Polygon(name, {{1, 1}, {2, 1}, {2, 2}})}; }

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override { m_cache = testing_support::MakeTempFolder("plyadm"); }
    fs::path Lst() const { return m_cache / CPlyAdmFile::TREE_FILE; }
    fs::path Pdt() const { return m_cache / CPlyAdmFile::GROUP_FILE; }
    // Each call builds a new tree over the same folder, which loads the files there; tests call it
    // again to check what an earlier tree wrote.
    std::unique_ptr<CTreePlyAdmin> Tree() { return std::make_unique<CTreePlyAdmin>(nullptr, nullptr, Folder(m_cache).c_str()); }

    // 北京 with the child 海淀, then 上海.
    void MakeSmallTree(CTreePlyAdmin& tree)
    {
        // AddGroup puts the new item under the selected one and then selects it, so 海淀 lands below
        // 北京. Clearing the selection sends 上海 to the root.
        tree.AddGroup("北京", Group("g北京"));
        tree.AddGroup("海淀", Group("g海淀"));
        tree.SelectItem(nullptr);
        tree.AddGroup("上海", Group("g上海"));
    }

    fs::path m_cache;
};

} // namespace

TEST_F(TreeTest, BothFilesByteForByteForASmallTreeWithChineseNames)
{
    auto tree = Tree();
    MakeSmallTree(*tree);
    // After the leading -1, "\r" opens a level of siblings and "\n" closes it: the second "\r"
    // opens the children of 北京, the first "\n" ends them, and 上海 follows at the root.
    const BYTES lst = Bytes().Int(-1).Text("\r").Text("北京").Text("\r").Text("海淀").Text("\n").Text("上海").Text("\n").Get();
    EXPECT_EQ(Read(Lst()), lst);
    Bytes pdt;
    // The group file starts with -1 twice and then the number of groups.
    pdt.Int(-1).Int(-1).Int(3);
    for (const char* name : {"g北京", "g海淀", "g上海"}) {
        CDIPolygon polygon = Group(name)[0];
        // Each group starts with its polygon count, 1 here, followed by the polygon's name and its
        // record.
        pdt.Int(1).Text(name).Record(polygon);
    }
    EXPECT_EQ(Read(Pdt()), pdt.Get());
    EXPECT_EQ(Texts(*tree), (std::vector<std::string>{"北京=0", " 海淀=1", "上海=2"}));

    // Read back as written.
    auto again = Tree();
    EXPECT_EQ(Texts(*again), Texts(*tree));
    // The next free index equals the number of items, as the groups are numbered from 0 without
    // gaps.
    EXPECT_EQ(again->GetNextGroup(), 3);
    std::vector<PLYADM_GROUP> groups;
    ASSERT_TRUE(again->LoadGroups(groups));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1][0].m_strName.str(), "g海淀");
    EXPECT_EQ(groups[1][0].m_vCoords, Group("x")[0].m_vCoords);
}

TEST_F(TreeTest, AnEmptyTreeIsFourBytesAndAnEmptyNameIsNoName)
{
    auto tree = Tree();
    ASSERT_TRUE(tree->SaveTree(nullptr));
    // With no items not even a root level is opened, so only the leading -1 remains.
    EXPECT_EQ(Read(Lst()), Bytes().Int(-1).Get());
    tree->AddGroup("", Group("p"));
    EXPECT_EQ(Texts(*tree), (std::vector<std::string>{"无名=0"}));
    // The last item goes: the tree file is four bytes again.
    tree->SelectItem(FindItem(*tree, "无名"));
    tree->OnDelete();
    EXPECT_EQ(Read(Lst()), Bytes().Int(-1).Get());
    // The group file keeps its whole header, with a count of 0.
    EXPECT_EQ(Read(Pdt()), Bytes().Int(-1).Int(-1).Int(0).Get());
}

TEST_F(TreeTest, AChildAddedMidTreeLandsAfterItsParentsGroupAndMovesLaterIndices)
{
    auto tree = Tree();
    MakeSmallTree(*tree);
    tree->SelectItem(FindItem(*tree, "北京"));
    tree->AddGroup("朝阳", Group("g朝阳"));
    // The new item takes index 2 and 上海 moves from 2 to 3. Its group has to go into the file at
    // the same place, or 上海 would show the polygons of 朝阳.
    EXPECT_EQ(Texts(*tree), (std::vector<std::string>{"北京=0", " 海淀=1", " 朝阳=2", "上海=3"}));
    EXPECT_EQ(GroupNames(*tree), (std::vector<std::string>{"g北京", "g海淀", "g朝阳", "g上海"}));
    EXPECT_EQ(tree->GetNextGroup(), 4);
    EXPECT_EQ(tree->GetSelectedItem(), FindItem(*tree, "朝阳"));
}

TEST_F(TreeTest, DeletingAnItemWithChildrenDropsTheirGroups)
{
    auto tree = Tree();
    MakeSmallTree(*tree);
    // 北京 and its child hold groups 0 and 1; both go, and 上海 is renumbered from 2 to 0.
    tree->SelectItem(FindItem(*tree, "北京"));
    tree->OnDelete();
    EXPECT_EQ(Texts(*tree), (std::vector<std::string>{"上海=0"}));
    EXPECT_EQ(GroupNames(*tree), (std::vector<std::string>{"g上海"}));
    EXPECT_EQ(tree->GetSelectedItem(), nullptr);
}

TEST_F(TreeTest, RenamingRewritesOnlyTheTreeFileAndAnEmptyNameIsRefused)
{
    auto tree = Tree();
    MakeSmallTree(*tree);
    const BYTES pdt = Read(Pdt());
    // The time is kept as well as the bytes, because a rewrite with the same content would not
    // show in the bytes.
    const auto pdtTime = fs::last_write_time(Pdt());
    HTREEITEM item = FindItem(*tree, "海淀");
    tree->OnEndLabelEdit(item, "海淀区");
    EXPECT_EQ(Read(Lst()),
              Bytes().Int(-1).Text("\r").Text("北京").Text("\r").Text("海淀区").Text("\n").Text("上海").Text("\n").Get());
    const BYTES renamed = Read(Lst());
    tree->OnEndLabelEdit(item, "");
    EXPECT_EQ(tree->GetItemText(item).str(), "海淀区");
    EXPECT_EQ(Read(Lst()), renamed);
    EXPECT_EQ(Read(Pdt()), pdt);
    EXPECT_EQ(fs::last_write_time(Pdt()), pdtTime);

    // Through the label editor.
    tree->resize(200, 200);
    tree->show();
    tree->SelectItem(item);
    // The command opens a line editor inside the viewport, which is why the tree is shown and
    // given a size first.
    tree->OnCommand(CTreePlyAdmin::ID_RENAME);
    QCoreApplication::processEvents();
    auto* editor = tree->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("中关村");
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's item delegate queues the commit after Return, so events have to run before the new text
    // can be read.
    QCoreApplication::processEvents();
    EXPECT_EQ(tree->GetItemText(item).str(), "中关村");
    // A second tree shows that the name reached the file and not just the item.
    auto again = Tree();
    EXPECT_EQ(Texts(*again), (std::vector<std::string>{"北京=0", " 中关村=1", "上海=2"}));
}

TEST_F(TreeTest, TheOlderGroupLayoutIsReadAndWrittenBackInTheCurrentOne)
{
    // Two bare records, a group each; the tree names two items.
    testing_support::WriteFileBytes(Lst(), Bytes().Int(-1).Text("\r").Text("甲").Text("乙").Text("\n").Get());
    // The older layout has 0 and the record count where the current one has -1, -1 and the group
    // count, and its records carry no polygon count or separate name before them.
    testing_support::WriteFileBytes(
        Pdt(), Bytes().Int(0).Int(2).Record(Group("旧一")[0]).Record(Group("旧二")[0]).Get());
    auto tree = Tree();
    EXPECT_EQ(GroupNames(*tree), (std::vector<std::string>{"旧一", "旧二"}));
    tree->SelectItem(nullptr);
    // Adding an item rewrites the whole group file, so the two old groups are converted along with
    // the new one.
    tree->AddGroup("丙", Group("新"));
    Bytes pdt;
    pdt.Int(-1).Int(-1).Int(3);
    for (const char* name : {"旧一", "旧二", "新"})
        pdt.Int(1).Text(name).Record(Group(name)[0]);
    EXPECT_EQ(Read(Pdt()), pdt.Get());
}

TEST_F(TreeTest, AGroupFileWithFewerGroupsThanItemsGivesThoseItemsEmptyGroups)
{
    testing_support::WriteFileBytes(Lst(), Bytes().Int(-1).Text("\r").Text("甲").Text("乙").Text("丙").Text("\n").Get());
    testing_support::WriteFileBytes(Pdt(), Bytes().Int(-1).Int(-1).Int(1).Int(1).Text("g甲").Record(Group("g甲")[0]).Get());
    auto tree = Tree();
    // Double clicks on the items without a group show nothing.
    // A new group for the last item, two places past the file's groups.
    tree->SelectItem(FindItem(*tree, "丙"));
    // 丙 has index 2 while the file holds only group 0, so an empty group is put in at index 1 to
    // keep 丙 in its place. The temporary group lives until the end of this statement, long enough
    // for the call.
    ASSERT_TRUE(tree->ReplaceGroup(&*std::make_unique<PLYADM_GROUP>(Group("g丙"))));
    EXPECT_EQ(GroupNames(*tree), (std::vector<std::string>{"g甲", "", "g丙"}));
    tree->SelectItem(nullptr);
    tree->AddGroup("丁", Group("g丁"));
    EXPECT_EQ(GroupNames(*tree), (std::vector<std::string>{"g甲", "", "g丙", "g丁"}));
}

TEST_F(TreeTest, BothFilesCutAtEveryByteLoadWhatWasComplete)
{
    {
        auto tree = Tree();
        MakeSmallTree(*tree);
    }
    const BYTES lst = Read(Lst());
    const BYTES pdt = Read(Pdt());
    // Every proper prefix is tried, from the empty file to one byte short of the whole.
    for (size_t cut = 0; cut < lst.size(); ++cut) {
        testing_support::WriteFileBytes(Lst(), BYTES(lst.begin(), lst.begin() + long(cut)));
        auto tree = Tree();
        EXPECT_LE(tree->GetCount(), 3) << cut;
        // However much was lost, the next index must match the items that did load, or a later
        // group would be stored under the wrong number.
        EXPECT_EQ(tree->GetNextGroup(), tree->GetCount()) << cut;
    }
    // The tree file is made whole again first, so the second loop tests damage to the group file
    // alone.
    testing_support::WriteFileBytes(Lst(), lst);
    auto tree = Tree();
    size_t last = 0;
    for (size_t cut = 0; cut < pdt.size(); ++cut) {
        testing_support::WriteFileBytes(Pdt(), BYTES(pdt.begin(), pdt.begin() + long(cut)));
        std::vector<PLYADM_GROUP> groups;
        // A short file is no failure, even at zero bytes: LoadGroups reads the file anew on each
        // call and returns the groups that are complete.
        ASSERT_TRUE(tree->LoadGroups(groups)) << cut;
        EXPECT_LT(groups.size(), 3u) << cut;
        // A longer prefix must not yield fewer groups than a shorter one. One byte short of the
        // end, just the last group is incomplete, which leaves 2.
        EXPECT_GE(groups.size(), last) << cut;
        last = groups.size();
    }
    EXPECT_EQ(last, 2u);
}

TEST_F(TreeTest, AWriteFailureKeepsBothOldFilesAndSaysSo)
{
    auto tree = Tree();
    tree->AddGroup("甲", Group("g甲"));
    const BYTES lst = Read(Lst());
    const BYTES pdt = Read(Pdt());
    testing_support::ScopedMessageBoxAnswers answers;
    {
        // Files may not grow past 64 bytes: the new tree file fits, the
        // groups do not.
        std::signal(SIGXFSZ, SIG_IGN);
        // By default SIGXFSZ ends the process; while it is ignored, a write past the limit fails
        // with an error the code can handle. Only the soft limit is lowered, so it can be raised
        // again without special rights.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
        tree->SelectItem(nullptr);
        // The new tree file would take 14 bytes: 4 for -1, 2 each for "\r" and "\n", and 3 for
        // each name. The group of twenty polygons is what goes past the limit.
        EXPECT_FALSE(tree->AddGroup("乙", PLYADM_GROUP(20, Group("大")[0])));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    // The tree file must stay as it was although its new form fitted: its numbering is only right
    // together with the matching group file.
    EXPECT_EQ(Read(Lst()), lst);
    EXPECT_EQ(Read(Pdt()), pdt);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_NE(answers.Asked()[0].text.Find(Pdt().string().c_str()), -1) << answers.Asked()[0].text.str();
    // No temporary file is left beside them.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(m_cache))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST_F(TreeTest, AGroupFileThatCannotBeReadIsNotWrittenOver)
{
    auto tree = Tree();
    tree->AddGroup("甲", Group("g甲"));
    const BYTES lst = Read(Lst());
    fs::remove(Pdt());
    // A folder in the file's place exists but cannot be read as a file, which differs from a
    // missing file.
    fs::create_directory(Pdt());
    testing_support::ScopedMessageBoxAnswers answers;
    EXPECT_FALSE(tree->AddGroup("乙", Group("g乙")));
    EXPECT_EQ(Read(Lst()), lst);
    EXPECT_TRUE(fs::is_directory(Pdt()));
    // One message is shown, and it names the file that could not be read.
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_NE(answers.Asked()[0].text.Find(Pdt().string().c_str()), -1);
}

TEST_F(PolyMapTest, ADoubleClickPutsTheItemsGroupOnTheMapWithThePanelsFlags)
{
    const auto cache = testing_support::MakeTempFolder("plyadmmap");
    FakePolyPanel panel(Folder(cache).c_str(), Program().c_str());
    panel.m_treePoly->AddGroup("两块", {Polygon("x", {{110, 30}, {111, 30}, {111, 31}}), Polygon("y", {{112, 32}, {113, 32}})});
    std::vector<CDIPolygon> before = {Polygon("old", {{1, 1}, {2, 2}})};
    view->SetBoundaryPolygons(before, 1, 0);
    // With the clear flag off, the group's polygons are added after those already on the map.
    panel.m_bClear = 0;
    panel.m_bCentre = 1;
    panel.m_treePoly->OnDblClk();
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"old", "x", "y"}));
    // The x values run from 1 to 113, and their middle is 57.
    EXPECT_NEAR(view->GetViewCenter().x, 57.0, 0.5); // fitted to all three
    panel.m_bClear = 1;
    panel.m_treePoly->OnDblClk();
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"x", "y"}));
    // With "old" gone, x runs from 110 to 113, so the middle is 111.5.
    EXPECT_NEAR(view->GetViewCenter().x, 111.5, 0.2);
    // Without a selection nothing happens.
    panel.m_treePoly->SelectItem(nullptr);
    // The clear flag is still set here, so a double click that went on without an item could empty
    // the map.
    panel.m_treePoly->OnDblClk();
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(PolyMapTest, KeepRegionsAsksWhetherToAddAChildOrReplace)
{
    const auto cache = testing_support::MakeTempFolder("plyadmkeep");
    FakePolyPanel panel(Folder(cache).c_str(), Program().c_str());
    CTreePlyAdmin& tree = *panel.m_treePoly;
    std::vector<CDIPolygon> first = {Polygon("一", {{1, 1}, {2, 2}})};
    // Nothing selected: a group at the root, named by the query text.
    panel.m_strName = "北京";
    {
        // No answers are supplied, because with nothing selected no question may be asked.
        testing_support::ScopedMessageBoxAnswers answers;
        panel.KeepRegions(first);
        EXPECT_TRUE(answers.Asked().empty());
    }
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"北京=0"}));
    EXPECT_EQ(panel.m_edtName->text().toStdString(), "北京");

    std::vector<CDIPolygon> second = {Polygon("二", {{3, 3}, {4, 4}})};
    panel.m_strName = "海淀";
    {
        // 北京 is still selected from the first call, so the question comes up; yes adds a child
        // named by the new query text.
        testing_support::ScopedMessageBoxAnswers answers({IDYES});
        panel.KeepRegions(second);
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text.str(), CDlgSidepanePolyAdmin::KEEP_QUESTION);
    }
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"北京=0", " 海淀=1"}));
    EXPECT_EQ(GroupNames(tree), (std::vector<std::string>{"一", "二"}));

    std::vector<CDIPolygon> third = {Polygon("三", {{5, 5}, {6, 6}})};
    {
        // No replaces the group of the selected 海淀 and leaves the items as they are.
        testing_support::ScopedMessageBoxAnswers answers({IDNO});
        panel.KeepRegions(third);
    }
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"北京=0", " 海淀=1"}));
    EXPECT_EQ(GroupNames(tree), (std::vector<std::string>{"一", "三"}));

    const BYTES lst = Read(cache / CPlyAdmFile::TREE_FILE), pdt = Read(cache / CPlyAdmFile::GROUP_FILE);
    {
        // Cancel must change neither the tree nor a byte of either file.
        testing_support::ScopedMessageBoxAnswers answers({IDCANCEL});
        panel.KeepRegions(first);
    }
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"北京=0", " 海淀=1"}));
    EXPECT_EQ(Read(cache / CPlyAdmFile::TREE_FILE), lst);
    EXPECT_EQ(Read(cache / CPlyAdmFile::GROUP_FILE), pdt);
}

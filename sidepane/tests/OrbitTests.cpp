// The satellite panel: "obs.db" and its damage, the check states, importing
// element sets, cut, paste and delete with the views told, locating at a
// fixed time, and the update job against a local archive, which keeps
// the groups that failed.

#include "sidepane/TCOrbit.h"
#include "sidepane/TLE_Obj.h"

#include "PanelTestSupport.h"

#include "assetlib/ResMgr.h"
#include "basekit/ThreadEx.h"
#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"
#include "webfetch/tests/TestHttpServer.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <typeinfo>

using namespace panel_test;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

// ISS (ZARYA) comes first and MINOTAUR second. Several tests cut this text at the word MINOTAUR to
// get one complete set of three lines, so the order of the two sets and the spelling of that name
// matter.
const std::string kTwoSets = Fixture("orbit", "two-crlf.txt");

// Fills each field that SameRecord compares, with numbers that differ from one another, so a field
// written or read in the wrong place shows up as a mismatch. The parameters cover the fields in
// which the tests' satellites differ.
CTLE Satellite(const char* name, int catalog, int colour = 0x11223344, int width = 3, const char* icon = "")
{
    CTLE tle;
    tle.m_strName = name;
    tle.m_nCatalog = catalog;
    tle.m_dInclination = 0.9;
    tle.m_dRaan = 4.3;
    tle.m_dEccentricity = 0.0006;
    tle.m_dArgPerigee = 2.2;
    tle.m_dMeanAnomaly = 5.6;
    tle.m_dMeanMotion = 0.068;
    tle.m_dEpoch = 8264.51782528;
    tle.m_dBstar = -1.1606e-5;
    tle.m_nElementSet = 292;
    tle.m_dEpochJD = 2454728.5;
    tle.m_nColor = colour;
    tle.m_nWidth = width;
    tle.m_strIconPath = icon;
    return tle;
}

// Sets the check directly on the item and tells no parent. A folder's state is stale until
// UpdateCheckedState or its deep form runs, or the list is read back from a file.
std::unique_ptr<CTLE_Item> Item(const CTLE& tle, int check)
{
    auto item = std::make_unique<CTLE_Item>(tle);
    item->m_nCheck = check;
    return item;
}

// The tree as text with check states: "F[3](a[1],b[0])".
std::string Shape(CTLE_Floder& folder)
{
    // The folder passed in is not printed itself, just what lies below it, so an empty result
    // means an empty list. The panel's tree is accepted as well, since it serves as the root
    // folder of its own list.
    std::string out;
    for (auto& child : folder.m_children) {
        if (!out.empty())
            out += ",";
        out += child->GetText().GetString();
        out += "[" + std::to_string(child->m_nCheck) + "]";
        // Type 0 is a folder, which makes the cast valid. An empty folder gets no parentheses and
        // so reads like a satellite, as in "空[1]"; tell the two apart by name when adding cases.
        if (child->Type() == 0 && !static_cast<CTLE_Floder&>(*child).m_children.empty())
            out += "(" + Shape(static_cast<CTLE_Floder&>(*child)) + ")";
    }
    return out;
}

HTREEITEM Find(CTCOrbit& tree, const char* text)
{
    // Gives the first match from the top of the tree. When a name stands in several folders, as
    // ISS (ZARYA) does in the archive tests, the upper one is found; no match gives null.
    QTreeWidgetItemIterator it(&tree);
    for (; *it; ++it)
        if (tree.GetItemText(*it) == text)
            return *it;
    return nullptr;
}

bool SameRecord(const CTLE& a, const CTLE& b)
{
    // Doubles are compared with == on purpose: the file must give back the same values, not close
    // ones. m_pModel is left out, as it is made from the elements and is no part of the stored
    // record.
    return a.m_strName == b.m_strName && a.m_nCatalog == b.m_nCatalog && a.m_dInclination == b.m_dInclination &&
           a.m_dRaan == b.m_dRaan && a.m_dEccentricity == b.m_dEccentricity && a.m_dArgPerigee == b.m_dArgPerigee &&
           a.m_dMeanAnomaly == b.m_dMeanAnomaly && a.m_dMeanMotion == b.m_dMeanMotion && a.m_dEpoch == b.m_dEpoch &&
           a.m_dBstar == b.m_dBstar && a.m_nElementSet == b.m_nElementSet && a.m_dEpochJD == b.m_dEpochJD &&
           a.m_nColor == b.m_nColor && a.m_nWidth == b.m_nWidth && a.m_strIconPath == b.m_strIconPath;
}

} // namespace

TEST(OrbitFile, RoundTripsWithIconPathsThatFollowTheProgramFolder)
{
    const CString program = "/opt/kelvar/";
    CTLE_Floder root;
    auto folder = std::make_unique<CTLE_Floder>("站");
    auto inner = std::make_unique<CTLE_Floder>("内");
    // This icon lies inside the program folder and must follow when that folder moves. The icon of
    // "out" below lies elsewhere and must keep its full path.
    inner->m_children.push_back(Item(Satellite("in", 1, 0x7f00ff00, 2, "/opt/kelvar/images/sat1.png"), 1));
    folder->m_children.push_back(std::move(inner));
    folder->m_children.push_back(Item(Satellite("out", 2, -1, 10, "/usr/share/pixmaps/x.png"), 0));
    root.m_children.push_back(std::move(folder));
    root.m_children.push_back(Item(Satellite("top", 3, 0, 1, ""), 1));
    root.m_children.push_back(std::make_unique<CTLE_Floder>("空"));
    root.UpdateCheckedStateDeep();
    const std::vector<BYTE> bytes = WriteOrbitFile(root, program);

    // Read back where the program folder moved: the inside path follows it.
    CTLE_Floder read;
    // Starts as FALSE, so the TRUE expected below has to be set by ReadOrbitFile itself.
    BOOL whole = FALSE;
    ASSERT_TRUE(ReadOrbitFile(bytes.data(), bytes.size(), read, "/home/u/kelvar/", &whole));
    EXPECT_TRUE(whole);
    // The file stores no state for a folder, so these are worked out while reading: 内 holds {1}
    // and gets 1, 站 holds {1, 0} and gets 3, and the empty 空 counts as checked.
    EXPECT_EQ(Shape(read), "站[3](内[1](in[1]),out[0]),top[1],空[1]");
    auto& station = static_cast<CTLE_Floder&>(*read.m_children[0]);
    const CTLE& in = static_cast<CTLE_Item&>(*static_cast<CTLE_Floder&>(*station.m_children[0]).m_children[0]).m_tle;
    // "/opt/kelvar/images/sat1.png" was written against "/opt/kelvar/" and comes back under
    // "/home/u/kelvar/": the part after the program folder is kept and the new folder is put
    // before it.
    EXPECT_TRUE(SameRecord(in, Satellite("in", 1, 0x7f00ff00, 2, "/home/u/kelvar/images/sat1.png")));
    const CTLE& out = static_cast<CTLE_Item&>(*station.m_children[1]).m_tle;
    EXPECT_TRUE(SameRecord(out, Satellite("out", 2, -1, 10, "/usr/share/pixmaps/x.png")));
    // Written again from the new folder, the bytes are the same.
    EXPECT_EQ(WriteOrbitFile(read, "/home/u/kelvar/"), bytes);
}

TEST(OrbitFile, DamageKeepsWhatCameBefore)
{
    CTLE_Floder root;
    auto folder = std::make_unique<CTLE_Floder>("f");
    folder->m_children.push_back(Item(Satellite("a", 1), 1));
    folder->m_children.push_back(Item(Satellite("b", 2), 0));
    root.m_children.push_back(std::move(folder));
    root.m_children.push_back(Item(Satellite("c", 3), 0));
    // In numbers, firstKind is 9 and innerCount 15. Everything outside the records takes 31 bytes:
    // the head, both names, both counts and four kinds. The rest divided by 3 is one record, which
    // holds because a, b and c have names of one letter and no icon path. A longer name on one of
    // them would move bKind off its field.
    const std::vector<BYTE> good = WriteOrbitFile(root, "/p/");
    // Offsets: 37 (4), root name "" (1), count (4), kind (4), "f" (2), count (4), kind (4), then a's record.
    const size_t firstKind = 4 + 1 + 4, innerCount = firstKind + 4 + 2, bKind = innerCount + 4 + 4 + (good.size() - 4 - 1 - 4 - 4 - 2 - 4 - 4 - 4 - 4) / 3;
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        BOOL read;
        std::string shape;
    };
    // Works on a copy, so each case has exactly one damaged field. The four bytes are laid down in
    // the machine's own order, as the file format has them.
    auto patched = [&](size_t at, std::int32_t v) {
        std::vector<BYTE> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // Ten bytes fewer end inside c's record. A record that is not complete is dropped as a whole,
    // while f before it was already read to its end.
    std::vector<BYTE> cut = good;
    cut.resize(good.size() - 10);
    // Reading stops at the first thing that makes no sense, because nothing after it can be
    // placed. With kind 7 in front of b, both b and the later c are lost, and f turns from 3 to 1
    // as a is its one remaining child. With a bad count f itself stays, empty and therefore
    // checked.
    Case cases[] = {
        {"whole", good, TRUE, "f[3](a[1],b[0]),c[0]"},
        {"not 37: ignored", patched(0, 36), FALSE, ""},
        {"cut inside the last satellite", cut, FALSE, "f[3](a[1],b[0])"},
        {"a kind neither 0 nor 1", patched(bKind, 7), FALSE, "f[1](a[1])"},
        {"a count beyond the data", patched(innerCount, 1000000), FALSE, "f[1]"},
        {"a negative count", patched(innerCount, -1), FALSE, "f[1]"},
    };
    for (Case& c : cases) {
        CTLE_Floder read;
        // Starts as TRUE, the opposite of what the damaged cases expect, so a reader that leaves
        // the flag alone fails here.
        BOOL whole = TRUE;
        EXPECT_EQ(ReadOrbitFile(c.bytes.data(), c.bytes.size(), read, "/p/", &whole), c.read) << c.what;
        EXPECT_EQ(whole, c.read) << c.what;
        EXPECT_EQ(Shape(read), c.shape) << c.what;
    }
}

TEST(OrbitFile, UpdateCheckedState)
{
    // States are 0 for none, 1 for all and 3 for partly checked. A child in state 3 makes its
    // parent 3 whatever the others are: {0, 3} must not become 0, nor {1, 3, 1} become 1.
    struct Case {
        const char* what;
        std::vector<int> children; // 0, 1, 3
        int state;
    } cases[] = {
        {"empty counts as checked", {}, 1},
        {"all checked", {1, 1}, 1},
        {"mixed", {1, 0}, 3},
        {"none", {0, 0}, 0},
        {"a partly checked child", {1, 3, 1}, 3},
        {"a partly checked child among unchecked", {0, 3}, 3},
    };
    for (const Case& c : cases) {
        CTLE_Floder folder;
        for (int state : c.children) {
            auto child = std::make_unique<CTLE_Floder>();
            child->m_nCheck = state;
            folder.m_children.push_back(std::move(child));
        }
        folder.UpdateCheckedState();
        EXPECT_EQ(folder.m_nCheck, c.state) << c.what;
    }
}

TEST(OrbitFile, ImportReadsThreeLinesAtATime)
{
    // A set is a name line followed by two element lines. The reader moves on by three lines even
    // when a group is no set, so three header lines cost one group and the sets after them still
    // line up. One title line shifts each later group, none is valid, and the result is null, not
    // an empty folder.
    struct Case {
        const char* file;
        std::vector<std::string> names; // empty: no folder
    } cases[] = {
        {"two-crlf.txt", {"ISS (ZARYA)", "MINOTAUR"}},
        {"title-lf.txt", {}},                          // one title line shifts every set
        {"header3-lf.txt", {"ISS (ZARYA)", "MINOTAUR"}}, // three lines: the next step is a set again
    };
    for (const Case& c : cases) {
        const std::string text = Fixture("orbit", c.file);
        std::unique_ptr<CTLE_Floder> folder = ParseTLEText("f", text.data(), text.data() + text.size());
        if (c.names.empty()) {
            EXPECT_EQ(folder, nullptr) << c.file;
            continue;
        }
        ASSERT_NE(folder, nullptr) << c.file;
        std::vector<std::string> names;
        for (auto& child : folder->m_children) {
            names.push_back(child->GetText().GetString());
            // Imported satellites start unchecked and with line width 1, so an import puts nothing
            // on the map until the user checks something.
            EXPECT_EQ(child->m_nCheck, 0);
            EXPECT_EQ(static_cast<CTLE_Item&>(*child).m_tle.m_nWidth, 1);
        }
        EXPECT_EQ(names, c.names) << c.file;
    }
    // The text is not read past its given end, even without a terminator.
    const std::string text = Fixture("orbit", "two-crlf.txt");
    // The end lies just before the second name, while the buffer goes on with a valid set. A
    // reader that ran past the end would return two children instead of one.
    std::unique_ptr<CTLE_Floder> first = ParseTLEText("f", text.data(), text.data() + text.find("MINOTAUR"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_children.size(), 1u);
}

TEST(OrbitFile, ElementIndexTakesPlainNamesOnly)
{
    const std::string page = Fixture("orbit", "index.html");
    const auto files = ParseElementIndex(page.data(), page.size());
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [file, title] : files)
        got.emplace_back(file.GetString(), title.GetString());
    // Pairs of file name and link text, in the order of the page. The link text later becomes the
    // folder's name, and an update finds the group to replace by it.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"stations.txt", "Space Stations"}, {"missing.txt", "Gone Away"}, {"dead.txt", "Decayed"}}));
    // A name is appended to the index address, so it has to be one plain file in that folder. The
    // list covers a parent folder, a full address, a query, a second ending, nothing before the
    // ending, a space and a subfolder.
    for (const char* bad : {"../x.txt", "http://h/x.txt", "a?b.txt", "x.txt.gz", ".txt", "a b.txt", "a/b.txt"})
        EXPECT_FALSE(IsPlainElementFile(bad)) << bad;
    EXPECT_TRUE(IsPlainElementFile("visual-100_v2.txt"));
}

class Orbits : public ::testing::Test {
protected:
    Orbits() : m_world("orbits") { theRes = &m_res; }
    ~Orbits() override { theRes = nullptr; }

    std::filesystem::path File() const { return m_world.Program() / CTCOrbit::FILE_NAME; }
    // The closing slash belongs to the value: CTCOrbit, WriteOrbitFile and ReadOrbitFile are all
    // given the program folder in this form.
    std::string Folder() const { return m_world.Program().string() + "/"; }
    // "obs.db" with folder A (ISS checked, MINOTAUR not) and folder B.
    void WriteList()
    {
        CTLE_Floder root;
        std::unique_ptr<CTLE_Floder> a = ParseTLEText("A", kTwoSets.data(), kTwoSets.data() + kTwoSets.size());
        // A's own state is not updated here. It still shows as 3 in the tests, because folder
        // states are worked out when the tree reads the file.
        a->m_children[0]->m_nCheck = 1;
        root.m_children.push_back(std::move(a));
        root.m_children.push_back(std::make_unique<CTLE_Floder>("B"));
        WriteFileBytes(File(), WriteOrbitFile(root, Folder().c_str()));
    }
    // Reads the file from disk into a fresh root and not from the tree, so a test that compares it
    // with Shape(tree) proves that the change was saved. The flag for a whole file is optional,
    // hence the null.
    std::string Saved()
    {
        const std::vector<BYTE> bytes = ReadFileBytes(File());
        CTLE_Floder root;
        ReadOrbitFile(bytes.data(), bytes.size(), root, Folder().c_str(), nullptr);
        return Shape(root);
    }
    // Expands everything first, as items in a closed folder have no rectangle to click. The ASSERT
    // leaves just this helper, not the calling test.
    void Show(CTCOrbit& tree)
    {
        tree.resize(300, 300);
        tree.expandAll();
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }
    // Asks HitTest for each pixel from the left and clicks the first one that counts as icon, so
    // indent and icon size may change freely. The click goes to the viewport, whose coordinates
    // visualItemRect uses. The tree must have been through Show.
    void ClickIcon(CTCOrbit& tree, const char* text)
    {
        const QRect rect = tree.visualItemRect(Find(tree, text));
        // The icon is the first thing of the item's row.
        for (int x = rect.left(); x < rect.right(); ++x) {
            UINT flags = 0;
            const QPoint p(x, rect.center().y());
            if (tree.HitTest(p, &flags) && flags == TVHT_ONITEMICON) {
                QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, p);
                return;
            }
        }
        ADD_FAILURE() << "no icon for " << text;
    }

    CPanelWorld m_world;
    CResMgr m_res;
    // No test hands this object to the tree, which still reports its orbit changes and locate
    // calls to it. m_map.m_orbits collects pairs of name and 0 or 1 in the order they arrive.
    CRecordingViewMgr m_views;
};

TEST_F(Orbits, IconClicksCheckAndTellTheViewInTreeOrder)
{
    WriteList();
    CTCOrbit tree(nullptr, Folder().c_str());
    tree.OnCreate();
    Show(tree);
    EXPECT_EQ(Shape(tree), "A[3](ISS (ZARYA)[1],MINOTAUR[0]),B[1]");
    // The image index is the check state itself, so a changed state number needs a matching image.
    EXPECT_EQ(tree.GetItemImage(Find(tree, "A")), 3);

    // A click on the label does nothing.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree.visualItemRect(Find(tree, "A")).center() + QPoint(10, 0));
    EXPECT_TRUE(m_views.m_map.m_orbits.empty());

    ClickIcon(tree, "A"); // partly checked: everything below goes off
    using O = std::pair<CString, int>;
    // MINOTAUR was off already and is told as off again: a folder click reports each satellite
    // below it, not just those that changed.
    EXPECT_EQ(m_views.m_map.m_orbits, (std::vector<O>{{"ISS (ZARYA)", 0}, {"MINOTAUR", 0}}));
    EXPECT_EQ(Shape(tree), "A[0](ISS (ZARYA)[0],MINOTAUR[0]),B[1]");
    EXPECT_EQ(tree.GetItemImage(Find(tree, "A")), 0);
    // Cleared so that the next comparison sees the second click alone.
    m_views.m_map.m_orbits.clear();
    ClickIcon(tree, "A"); // then everything on
    EXPECT_EQ(m_views.m_map.m_orbits, (std::vector<O>{{"ISS (ZARYA)", 1}, {"MINOTAUR", 1}}));
    // Nothing here calls SaveOrbit; the click itself has to write the file.
    EXPECT_EQ(Saved(), "A[1](ISS (ZARYA)[1],MINOTAUR[1]),B[1]");
    std::vector<CTLE*> chosen;
    // Hands out pointers to the records inside the tree, so they are good as long as the tree
    // keeps those items.
    tree.GetSelectedOrbit(chosen);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0]->m_nCatalog, 25544);
    EXPECT_EQ(chosen[1]->m_nCatalog, 28872);
    // Checked records carry the propagation terms the views share, made
    // when checked or, for a list read from the file, when read.
    EXPECT_NE(chosen[1]->m_pModel, nullptr);
    // A second tree reads what the first one saved. The list of pointers is emptied before it is
    // asked, so the two counted below are the new tree's own.
    CTCOrbit again(nullptr, Folder().c_str());
    again.OnCreate();
    chosen.clear();
    again.GetSelectedOrbit(chosen);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_NE(chosen[0]->m_pModel, nullptr);
    EXPECT_NE(chosen[1]->m_pModel, nullptr);
}

TEST_F(Orbits, PasteSavesAndRefusesItsOwnSubtree)
{
    WriteList();
    CTCOrbit tree(nullptr, Folder().c_str());
    tree.OnCreate();
    tree.SelectItem(Find(tree, "A"));
    // Cutting marks A and leaves it where it is until a paste, which is why Find still gets A and
    // its satellites in the next steps.
    tree.OnEditCut();
    tree.SelectItem(Find(tree, "A"));
    EXPECT_FALSE(tree.IsCommandEnabled(CTCOrbit::ID_PASTE)); // onto itself
    tree.SelectItem(Find(tree, "ISS (ZARYA)"));
    EXPECT_FALSE(tree.IsCommandEnabled(CTCOrbit::ID_PASTE)); // not a folder
    tree.SelectItem(Find(tree, "B"));
    ASSERT_TRUE(tree.OnCommand(CTCOrbit::ID_PASTE));
    // B was 1 while empty and becomes 3 from its new child A. A keeps its own checks, so the move
    // changes states above it but not below.
    EXPECT_EQ(Shape(tree), "B[3](A[3](ISS (ZARYA)[1],MINOTAUR[0]))");
    // The mark has to go with the paste, or a second paste would act on an item that has already
    // been moved.
    EXPECT_EQ(tree.GetCutItem(), nullptr);
    EXPECT_EQ(Saved(), "B[3](A[3](ISS (ZARYA)[1],MINOTAUR[0]))");
}

TEST_F(Orbits, DeletingACheckedSatelliteRemovesItsOrbitFromTheView)
{
    WriteList();
    CTCOrbit tree(nullptr, Folder().c_str());
    tree.OnCreate();
    tree.SelectItem(Find(tree, "A"));
    // A is cut first on purpose: deleting it destroys the very item that is marked, so the mark
    // must be cleared with it. GetCutItem would otherwise return a dead pointer.
    tree.OnEditCut();
    tree.SelectItem(Find(tree, "A"));
    tree.OnEditClear();
    using O = std::pair<CString, int>;
    EXPECT_EQ(m_views.m_map.m_orbits, (std::vector<O>{{"ISS (ZARYA)", 0}})); // the checked one only
    EXPECT_EQ(tree.GetCutItem(), nullptr);
    EXPECT_EQ(Saved(), "B[1]");
}

TEST_F(Orbits, ImportAddsAFolderOnlyForValidSets)
{
    // WriteList is not called, so the tree starts without a list file and the shapes below hold
    // nothing but the import.
    CTCOrbit tree(nullptr, Folder().c_str());
    tree.OnCreate();
    const auto dir = m_world.Folder();
    WriteText(dir / "stations.txt", kTwoSets);
    WriteText(dir / "title.txt", Fixture("orbit", "title-lf.txt"));
    EXPECT_TRUE(tree.ImportFile((dir / "stations.txt").string().c_str()));
    EXPECT_FALSE(tree.ImportFile((dir / "title.txt").string().c_str()));
    // The folder takes the file's name without its ending. The refused title.txt leaves no trace,
    // not even an empty folder.
    EXPECT_EQ(Shape(tree), "stations[0](ISS (ZARYA)[0],MINOTAUR[0])");
    EXPECT_EQ(Saved(), "stations[0](ISS (ZARYA)[0],MINOTAUR[0])");
}

// The items a folder makes for its satellites: the same roles, image and
// object as the tree control gives one item at a time, under the top level
// and under a folder that is already shown.
TEST_F(Orbits, AFolderMakesTheItemsOfItsSatellitesAsTheTreeDoes)
{
    CTLE_Floder folder("f");
    int catalog = 1;
    // The checks alternate so that copied items need both images. With g put in at position 2 the
    // children are s1, s2, g, s3, s4, s5, s6: a folder splits the satellites into two runs, child
    // 3 is s3 and child 4 is s4.
    for (int check : {0, 1, 1, 0, 0, 1}) {
        const std::string name = "s" + std::to_string(catalog);
        folder.m_children.push_back(Item(Satellite(name.c_str(), catalog++), check));
    }
    auto inner = std::make_unique<CTLE_Floder>("g");
    inner->m_children.push_back(Item(Satellite("t1", catalog++), 1));
    inner->m_children.push_back(Item(Satellite("t2", catalog++), 1));
    folder.m_children.insert(folder.m_children.begin() + 2, std::move(inner));
    folder.UpdateCheckedStateDeep();

    // What the tree control makes of each object, one at a time.
    std::function<void(CTreeCtrlEx&, CTLE_Obj&, HTREEITEM)> oneByOne = [&](CTreeCtrlEx& tree, CTLE_Obj& object,
                                                                          HTREEITEM parent) {
        // The state is passed twice, as image and as selected image, so selecting an item does not
        // change its picture. The object's address goes into the item data, where GetObject finds
        // it again.
        HTREEITEM item = tree.InsertItem(object.GetText(), object.m_nCheck, object.m_nCheck, parent);
        tree.SetItemData(item, LPARAM(&object));
        if (object.Type() == 0)
            for (auto& child : static_cast<CTLE_Floder&>(object).m_children)
                oneByOne(tree, *child, item);
    };
    // Every role as the view and the tree control read it; images as pixels.
    auto sameRoles = [](HTREEITEM made, HTREEITEM expected) {
        for (int role = 0; role <= Qt::UserRole + 8; ++role) {
            const QVariant a = made->data(0, role), b = expected->data(0, role);
            // QIcon has no equality operator, so two icons with the same picture are compared by
            // the pixels they draw at size 16.
            if (role == Qt::DecorationRole)
                EXPECT_EQ(qvariant_cast<QIcon>(a).pixmap(16).toImage(), qvariant_cast<QIcon>(b).pixmap(16).toImage());
            else
                EXPECT_EQ(a, b) << "role " << role;
        }
    };
    std::function<void(HTREEITEM, HTREEITEM)> same = [&](HTREEITEM made, HTREEITEM expected) {
        SCOPED_TRACE(expected->text(0).toStdString());
        // Has to be an ASSERT: with unequal counts the loop would ask one side for a child that is
        // not there.
        ASSERT_EQ(made->childCount(), expected->childCount());
        sameRoles(made, expected);
        EXPECT_EQ(made->flags(), expected->flags());
        EXPECT_EQ(made->treeWidget(), expected->treeWidget());
        for (int i = 0; i < made->childCount(); ++i)
            same(made->child(i), expected->child(i));
    };

    // Items keep bare pointers to their objects. folder and outer are declared before tree and are
    // destroyed after it, so no item outlives its object's address.
    CTLE_Floder outer("shown");
    CTCOrbit tree(nullptr, Folder().c_str());
    tree.OnCreate();
    HTREEITEM shown = tree.InsertItem("shown", 1, 1);
    tree.SetItemData(shown, LPARAM(&outer));
    // Afterwards the top level holds "shown", then f from AddItem, then f made one at a time.
    // Under "shown" the two kinds follow in the same order, at 0 and 1, which is what the indexes
    // below rely on.
    folder.AddItem(&tree, TVI_ROOT);
    folder.AddItem(&tree, shown);
    oneByOne(tree, folder, TVI_ROOT);
    oneByOne(tree, folder, shown);
    ASSERT_EQ(tree.topLevelItemCount(), 3);
    ASSERT_EQ(shown->childCount(), 2);
    same(tree.topLevelItem(1), tree.topLevelItem(2));
    same(shown->child(0), shown->child(1));
    EXPECT_EQ(tree.GetObject(tree.topLevelItem(1)->child(3)), folder.m_children[3].get());
    EXPECT_EQ(tree.GetItemImage(tree.topLevelItem(1)), 3);

    // A copied item follows the selection, a check and a new name like any
    // other.
    HTREEITEM copied = tree.topLevelItem(1)->child(4);
    HTREEITEM expected = tree.topLevelItem(2)->child(4);
    // The folder's own items are of a different class than those of the tree control. If both were
    // of one class, the comparisons above would prove nothing about copying.
    ASSERT_NE(typeid(*copied), typeid(*expected));
    tree.SelectItem(copied);
    // s4 began unchecked, so one toggle gives image 1 and a single message to the view, from the
    // copied item alone although a second item shares its object.
    tree.ToggleCheck(copied);
    EXPECT_EQ(tree.GetItemImage(copied), 1);
    EXPECT_EQ(m_views.m_map.m_orbits, (std::vector<std::pair<CString, int>>{{"s4", 1}}));
    // Takes the selection away from the copied item and gives it back, so its roles are compared
    // after both changes.
    tree.SelectItem(expected);
    tree.SelectItem(copied);
    sameRoles(copied, expected);
    tree.SetItemText(copied, "renamed");
    EXPECT_EQ(tree.GetItemText(copied), "renamed");
    EXPECT_EQ(copied->data(0, Qt::EditRole).toString(), "renamed");
    EXPECT_EQ(copied->treeWidget(), &tree);

    // Shown, a copied item's icon is clicked like any other.
    Show(tree);
    // Find goes from the top, and the first folder under "shown" is the one made by AddItem, so
    // this s5 is a copied item; the class check after it makes sure.
    HTREEITEM s5 = Find(tree, "s5");
    ASSERT_NE(s5, nullptr);
    ASSERT_NE(typeid(*s5), typeid(*expected));
    m_views.m_map.m_orbits.clear();
    ClickIcon(tree, "s5");
    EXPECT_EQ(m_views.m_map.m_orbits, (std::vector<std::pair<CString, int>>{{"s5", 1}}));
    EXPECT_EQ(tree.GetItemImage(s5), 1);
}

TEST_F(Orbits, LocatingMovesToTheSubPointAtThatTimeAndNotForADecayedSet)
{
    WriteList();
    CTCOrbit tree(nullptr, Folder().c_str());
    tree.OnCreate();
    const QDateTime when(QDate(2008, 9, 21), QTime(12, 0, 0), Qt::UTC);
    // Replaces the current time, since the point below a satellite moves from second to second and
    // could not be compared otherwise.
    tree.SetClock([when] { return when; });
    tree.SelectItem(Find(tree, "MINOTAUR"));
    EXPECT_FALSE(tree.IsCommandEnabled(CTCOrbit::ID_LOCATE)); // unchecked
    tree.SelectItem(Find(tree, "ISS (ZARYA)"));
    ASSERT_TRUE(tree.OnLocate());
    // The expected point is propagated separately from the text of the set, while the tree works
    // from the record it read from its file. Agreement to 1e-9 therefore also covers the
    // conversion of the elements.
    CSGP expected;
    ASSERT_TRUE(expected.SetTleData(kTwoSets.substr(0, kTwoSets.find("MINOTAUR")).c_str()));
    ASSERT_TRUE(expected.Calculate_Pos(CSGP_Time::Julian_Date_of_Epoch(CSGP_Time::TimeNORAD(2008, 9, 21, 12, 0, 0))));
    ASSERT_EQ(m_views.m_map.m_located.size(), 1u);
    EXPECT_NEAR(m_views.m_map.m_located[0].x, expected.m_dSubLongitude, 1e-9);
    EXPECT_NEAR(m_views.m_map.m_located[0].y, expected.m_dSubLatitude, 1e-9);
    EXPECT_EQ(m_views.m_map.m_located[0].z, 0);

    // MINOTAUR came down within the hour of its epoch in 2005.
    tree.ToggleCheck(Find(tree, "MINOTAUR"));
    tree.SelectItem(Find(tree, "MINOTAUR"));
    testing_support::ScopedMessageBoxAnswers ok;
    EXPECT_FALSE(tree.OnLocate());
    // Still the one entry from the ISS: a failed locate leaves the map where it was.
    EXPECT_EQ(m_views.m_map.m_located.size(), 1u);
    ASSERT_EQ(ok.Asked().size(), 1u);
    EXPECT_EQ(ok.Asked()[0].text, CString(CTCOrbit::CANNOT_LOCATE));
}

TEST_F(Orbits, ADamagedFileLoadsWhatPrecedesAndIsKeptAsBad)
{
    WriteList();
    std::vector<BYTE> bytes = ReadFileBytes(File());
    bytes.resize(bytes.size() - 30); // inside MINOTAUR's record
    WriteFileBytes(File(), bytes);
    CTCOrbit tree(nullptr, Folder().c_str());
    tree.OnCreate();
    // MINOTAUR's record is incomplete and B came after it, so both are gone. A shows 1 and not 3
    // because the ISS, which is checked, is all it has left.
    EXPECT_EQ(Shape(tree), "A[1](ISS (ZARYA)[1])");
    EXPECT_FALSE(std::filesystem::exists(File().string() + ".bad")); // nothing written yet
    tree.SelectItem(Find(tree, "A"));
    tree.OnEditCut();
    // The first save over a damaged list must put the old bytes aside before it writes. A is
    // marked as cut at this point and is saved all the same, as the mark does not take it out of
    // the list.
    EXPECT_TRUE(tree.SaveOrbit());
    EXPECT_EQ(ReadFileBytes(File().string() + ".bad"), bytes);
    EXPECT_EQ(Saved(), "A[1](ISS (ZARYA)[1])");
}

// The archive of the update tests: its index names four groups and one
// hostile name; the last group is not in the old list.
class OrbitArchive : public Orbits {
protected:
    OrbitArchive()
    {
        // Link text and file name differ on purpose: the text names the folder in the tree, the
        // file name is what is requested. Replies for missing.txt and dead.txt are set by each
        // test.
        TestHttpServer::Reply page;
        page.body = "<ul><li><a href=\"stations.txt\">Space Stations</a></li>\n"
                    "<li><a href=\"missing.txt\">Gone Away</a></li>\n"
                    "<li><a href=\"../secret.txt\">Up One</a></li>\n"
                    "<li><a href=\"dead.txt\">Decayed</a></li>\n"
                    "<li><a href=\"fresh.txt\">New Group</a></li></ul>\n";
        page.contentType = "text/html";
        m_server.Set("/NORAD/elements/", page);
        Serve("stations.txt", Text(kTwoSets));
        Serve("fresh.txt", Text(kMinotaur));
        // Ends in a slash, so a file name can be added directly; the paths served by Serve are
        // built the same way.
        m_index = CString(m_server.Base()) + "/NORAD/elements/";
    }
    static TestHttpServer::Reply Text(const std::string& body, int status = 200)
    {
        return TestHttpServer::Reply{status, body, 0, "text/plain", ""};
    }
    void Serve(const char* file, TestHttpServer::Reply reply)
    {
        m_server.Set(std::string("/NORAD/elements/") + file, std::move(reply));
    }
    // The user's list before the update: three archive groups with their
    // own sets and checks, and a folder of the user's own.
    void WriteGroups()
    {
        // The order is not that of the archive, and "Mine" is no title in its index, so a replaced
        // group has to keep its place and "Mine" must be passed over.
        CTLE_Floder root;
        auto add = [&](const char* name, const std::string& text, std::vector<int> checks) {
            std::unique_ptr<CTLE_Floder> folder = ParseTLEText(name, text.data(), text.data() + text.size());
            // checks may not be longer than the number of sets in text, as it indexes the children
            // directly.
            for (size_t i = 0; i < checks.size(); ++i)
                folder->m_children[i]->m_nCheck = checks[i];
            root.m_children.push_back(std::move(folder));
        };
        add("Space Stations", kIss, {1});
        add("Mine", kMinotaur, {0});
        add("Gone Away", kTwoSets, {1, 0});
        add("Decayed", kMinotaur, {0});
        root.UpdateCheckedStateDeep();
        WriteFileBytes(File(), WriteOrbitFile(root, Folder().c_str()));
    }
    static CString Kept(int count, const char* names)
    {
        // Uses the panel's own format, so the tests check the number and the names and stay valid
        // when the wording changes.
        CString text;
        text.Format(CTCOrbit::GROUPS_KEPT, count, names);
        return text;
    }

    // These two are initialised before the constructor's body runs, although they stand below it,
    // so the body can already serve kMinotaur. kTwoSets must be defined above the fixture for the
    // same reason.
    const std::string kIss = kTwoSets.substr(0, kTwoSets.find("MINOTAUR"));
    const std::string kMinotaur = kTwoSets.substr(kTwoSets.find("MINOTAUR"));
    static constexpr const char* kOld = "Space Stations[1](ISS (ZARYA)[1]),Mine[0](MINOTAUR[0]),"
                                        "Gone Away[3](ISS (ZARYA)[1],MINOTAUR[0]),Decayed[0](MINOTAUR[0])";
    TestHttpServer m_server;
    CString m_index;
};

// Groups whose file fails or holds no set keep their satellites (and the
// views keep their orbits); the others are replaced in place, a new group is
// appended, the user's own folder stays, and the user is told once which
// groups failed.
TEST_F(OrbitArchive, FailedGroupsKeepTheirSatellitesAndAreNamed)
{
    struct Case {
        const char* what;
        TestHttpServer::Reply missing, dead;
    } cases[] = {
        {"not found and no element set", Text("", 404), Text("<html>busy, try later</html>\n")},
        {"server error and an empty reply", Text("oops", 500), Text("")},
        {"a set cut after its first line", Text(kIss.substr(0, kIss.find("2 25544"))), Text("\x01\x02\xff garbage")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Serve("missing.txt", c.missing);
        Serve("dead.txt", c.dead);
        // Each round writes the old list again and opens a new tree, because the round before has
        // updated the file.
        WriteGroups();
        m_views.m_map.m_orbits.clear();
        CTCOrbit tree(nullptr, Folder().c_str());
        tree.OnCreate();
        ASSERT_EQ(Shape(tree), kOld);

        CTCOrbit::DOWNLOAD result;
        // Runs the job right here, without a thread or a progress window. It just fills result;
        // the tree, the file and the views change in TakeDownload, so the two steps can be checked
        // apart.
        CTCOrbit::OnDownloadOrbitThread(m_index, nullptr, nullptr, result);
        // Four of the five links count, as "../secret.txt" is no plain name. The 3 sets are two
        // from stations.txt and one from fresh.txt.
        EXPECT_EQ(result.files, 4);
        EXPECT_EQ(result.sets, 3);
        for (const std::string& path : m_server.Requests())
            EXPECT_EQ(path.find("secret"), std::string::npos) << path;
        testing_support::ScopedMessageBoxAnswers ok;
        EXPECT_TRUE(tree.TakeDownload(result));
        // Replacing a group drops its checks: Space Stations goes from one checked satellite to
        // two unchecked ones. The failed groups keep sets and checks as they were.
        EXPECT_EQ(Shape(tree), "Space Stations[0](ISS (ZARYA)[0],MINOTAUR[0]),Mine[0](MINOTAUR[0]),"
                               "Gone Away[3](ISS (ZARYA)[1],MINOTAUR[0]),Decayed[0](MINOTAUR[0]),"
                               "New Group[0](MINOTAUR[0])");
        EXPECT_EQ(Saved(), Shape(tree));
        // Only the replaced group's checked satellite leaves the view.
        EXPECT_EQ(m_views.m_map.m_orbits, (std::vector<std::pair<CString, int>>{{"ISS (ZARYA)", 0}}));
        std::vector<CTLE*> chosen;
        tree.GetSelectedOrbit(chosen);
        // The one left is the ISS of the failed group Gone Away, whose check survived.
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0]->m_nCatalog, 25544);
        ASSERT_EQ(ok.Asked().size(), 1u);
        EXPECT_EQ(ok.Asked()[0].text, Kept(2, "Gone Away、Decayed"));
    }
}

// When every group fails nothing is lost and the user is told which groups
// failed; a stopped job and a failed index change nothing either.
TEST_F(OrbitArchive, NothingIsLostWhenEveryGroupFails)
{
    WriteGroups();
    // One tree serves all the cases, so each must leave it as it was for the next one to start
    // from kOld.
    CTCOrbit tree(nullptr, Folder().c_str());
    tree.OnCreate();
    const std::vector<BYTE> before = ReadFileBytes(File());
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool stop;
        CString told;
    } cases[] = {
        {"every file fails",
         [&] {
             Serve("stations.txt", Text("", 404));
             Serve("missing.txt", Text("", 404));
             Serve("dead.txt", Text("no sets here\n"));
             Serve("fresh.txt", Text("", 503));
         },
         false,
         CString(CTCOrbit::NOTHING_READ) + "\n" + Kept(4, "Space Stations、Gone Away、Decayed、New Group")},
        {"the index fails", [&] { m_server.Set("/NORAD/elements/", Text("", 404)); }, false, CTCOrbit::INDEX_FAILED},
        {"stopped", [&] { Serve("stations.txt", Text(kTwoSets)); }, true, CTCOrbit::UPDATE_STOPPED},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // Always passed to the job, but asked to quit in the last case alone; the others show that
        // a thread object by itself stops nothing.
        CThreadEx stopped;
        if (c.stop)
            stopped.RequestQuit();
        CTCOrbit::DOWNLOAD result;
        CTCOrbit::OnDownloadOrbitThread(m_index, &stopped, nullptr, result);
        testing_support::ScopedMessageBoxAnswers ok;
        EXPECT_FALSE(tree.TakeDownload(result));
        ASSERT_EQ(ok.Asked().size(), 1u);
        EXPECT_EQ(ok.Asked()[0].text, c.told);
        EXPECT_EQ(Shape(tree), kOld);
        EXPECT_EQ(ReadFileBytes(File()), before);
        EXPECT_TRUE(m_views.m_map.m_orbits.empty());
    }
    // A long list of failed groups is cut after the first ones.
    CTCOrbit::DOWNLOAD many;
    // Filled by hand, with no job behind it: two groups more than are listed, all failed and no
    // sets, which leads to the same message as when every file fails.
    many.files = CTCOrbit::GROUPS_LISTED + 2;
    CString listed;
    for (int i = 0; i < many.files; ++i) {
        many.failedGroups.push_back(CString("g") + std::to_string(i).c_str());
        // Names past the limit are left out of the text and " 等" stands for them, while the number
        // in the message still counts them all.
        if (i < CTCOrbit::GROUPS_LISTED)
            listed += (i ? "、" : "") + many.failedGroups.back();
    }
    testing_support::ScopedMessageBoxAnswers ok;
    EXPECT_FALSE(tree.TakeDownload(many));
    ASSERT_EQ(ok.Asked().size(), 1u);
    EXPECT_EQ(ok.Asked()[0].text, CString(CTCOrbit::NOTHING_READ) + "\n" + Kept(many.files, listed + " 等"));
    EXPECT_EQ(Shape(tree), kOld);
}

// The menu's "更新卫星库" runs the job under its progress dialog and ends
// on the interface thread with the list updated and the failed group named.
TEST_F(OrbitArchive, TheMenuEntryUpdatesAndTellsTheFailedGroups)
{
    WriteGroups();
    Serve("missing.txt", Text("", 404));
    // dead.txt now holds both sets, so Decayed must grow from one satellite to two and Gone Away
    // is the one group that fails.
    Serve("dead.txt", Text(kTwoSets));
    CTCOrbit tree(nullptr, Folder().c_str());
    tree.OnCreate();
    {
        // Without an archive the command says which setting is missing.
        testing_support::ScopedMessageBoxAnswers ok;
        tree.OnCommand(CTCOrbit::ID_UPDATE);
        ASSERT_EQ(ok.Asked().size(), 1u);
        EXPECT_NE(ok.Asked()[0].text.Find("OrbitArchiveIndex"), -1);
    }
    // The address is set after the tree was created and before the menu is built, so the command
    // has to read the setting when it is used.
    ASSERT_TRUE(m_world.m_services->SetValue(CTCOrbit::ARCHIVE_KEY, m_index));
    std::unique_ptr<QMenu> menu(tree.BuildContextMenu());
    QAction* update = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("更新卫星库"))
            update = action;
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(update->isEnabled());
    testing_support::ScopedMessageBoxAnswers ok;
    // Returns once the job has ended and its result is in the tree, so the checks can follow
    // without waiting.
    update->trigger();
    EXPECT_EQ(Shape(tree), "Space Stations[0](ISS (ZARYA)[0],MINOTAUR[0]),Mine[0](MINOTAUR[0]),"
                           "Gone Away[3](ISS (ZARYA)[1],MINOTAUR[0]),Decayed[0](ISS (ZARYA)[0],MINOTAUR[0]),"
                           "New Group[0](MINOTAUR[0])");
    EXPECT_EQ(Saved(), Shape(tree));
    ASSERT_EQ(ok.Asked().size(), 1u);
    EXPECT_EQ(ok.Asked()[0].text, Kept(1, "Gone Away"));
}

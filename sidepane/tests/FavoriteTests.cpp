// The favourites page: the stored form of the tree, the level and latitude
// forms, cut and paste, renaming, going to a favourite with its view and
// layers, coordinate editing, drag and drop, and saving that a crash cannot
// tear.

#include "sidepane/DlgSidepaneFavorite.h"
#include "sidepane/FavoriteItem.h"
#include "sidepane/TCFavorite.h"

#include "PanelTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace panel_test;
using testing_support::LoadArchive;
using testing_support::ReadFileBytes;
using testing_support::StoreArchive;
using testing_support::WriteFileBytes;

namespace {

// One record as the archive stores it; an empty name is a marker.
struct REC {
    // A marker's longitude holds OPEN or CLOSE instead of a place, so the array of records alone
    // spells out the nesting.
    const char* name;
    double longitude;
    std::vector<int> layers;
};
constexpr double OPEN = 0.0, CLOSE = 1.0;

// Builds the stored bytes by hand, apart from WriteFavorites, so a mistake shared by the writer
// and the reader cannot hide in a round trip. With version and layers both false it gives the form
// without the leading number and without layer lists.
std::vector<BYTE> Bytes(const std::vector<REC>& records, bool version = true, bool layers = true)
{
    return StoreArchive([&](CArchive& ar) {
        if (version)
            ar << std::int32_t(37);
        for (const REC& r : records) {
            const bool marker = r.name[0] == '\0';
            // Named records get latitude 0.5 and level 12.1, the same values Node() sets. The two
            // must stay equal or the byte comparison in StoredFormsRoundTrip fails. Markers carry
            // zeros there.
            ar << CString(r.name) << r.longitude << (marker ? 0.0 : 0.5) << (marker ? 0.0 : 12.1);
            if (layers) {
                // The count is written for an empty list too. A marker therefore takes 1 length
                // byte, 24 bytes of doubles and 4 of count, 29 in all, which the truncation sizes
                // below rely on.
                ar << std::int32_t(r.layers.size());
                for (int id : r.layers)
                    ar << std::int32_t(id);
            }
        }
    });
}

// The tree as text: "A(A1,A2),B".
std::string Shape(const FAVORITE_NODE& node)
{
    // Starts with the children, so the name of the node passed in does not appear and an unnamed
    // root leaves no trace in the text.
    std::string out;
    for (const auto& child : node.children) {
        if (!out.empty())
            out += ",";
        out += child->item.name.GetString();
        if (!child->children.empty())
            out += "(" + Shape(*child) + ")";
    }
    return out;
}

// Takes the names from the records and not from the item labels, so a comparison covers the data
// that belongs to each item.
std::string Shape(CTCFavorite& tree, HTREEITEM parent = TVI_ROOT)
{
    std::string out;
    for (HTREEITEM item = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); item;
         item = tree.GetNextSiblingItem(item)) {
        if (!out.empty())
            out += ",";
        out += tree.GetRecord(item)->name.GetString();
        if (tree.GetChildItem(item))
            out += "(" + Shape(tree, item) + ")";
    }
    return out;
}

// Searches depth first, an item before what lies below it, and returns the first match or null.
// With duplicate names the upper one wins, so the test trees keep the names they look up unique.
HTREEITEM Find(CTCFavorite& tree, const char* name, HTREEITEM parent = TVI_ROOT)
{
    for (HTREEITEM item = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); item;
         item = tree.GetNextSiblingItem(item)) {
        if (tree.GetRecord(item)->name == name)
            return item;
        if (HTREEITEM below = Find(tree, name, item))
            return below;
    }
    return nullptr;
}

// Longitude is left at the item's default, which has to be 0 to match the records the round trip
// expects.
std::unique_ptr<FAVORITE_NODE> Node(const char* name, std::vector<std::unique_ptr<FAVORITE_NODE>> children = {})
{
    auto node = std::make_unique<FAVORITE_NODE>();
    node->item.name = name;
    node->item.latitude = 0.5;
    node->item.level = 12.1;
    for (auto& c : children) {
        // The parent pointer is the address of the heap node, so it stays valid when the
        // unique_ptr that owns the node is moved on to a list or another parent.
        c->parent = node.get();
        node->children.push_back(std::move(c));
    }
    return node;
}

// A braced initializer list would copy its elements, which unique_ptr forbids, so the nodes are
// taken by value and moved in one at a time, in argument order.
template <class... N>
std::vector<std::unique_ptr<FAVORITE_NODE>> List(N... nodes)
{
    std::vector<std::unique_ptr<FAVORITE_NODE>> out;
    (out.push_back(std::move(nodes)), ...);
    return out;
}

} // namespace

TEST(FavoriteFile, StoredFormsRoundTrip)
{
    struct Case {
        const char* what;
        std::vector<std::unique_ptr<FAVORITE_NODE>> top;
        std::vector<REC> records;
        std::string shape;
    };
    std::vector<Case> cases;
    // A's children follow A's own record inside a marker pair of their own, while leaves such as
    // A1 and B have no pair. The outer pair encloses the top level.
    cases.push_back({"the example", List(Node("A", List(Node("A1"), Node("A2"))), Node("B")),
                     {{"", OPEN, {}}, {"A", 0, {}}, {"", OPEN, {}}, {"A1", 0, {}}, {"A2", 0, {}}, {"", CLOSE, {}},
                      {"B", 0, {}}, {"", CLOSE, {}}},
                     "A(A1,A2),B"});
    // An empty tree has no marker pair at all: the expected bytes are just the version number, and
    // reading them back still counts as success.
    cases.push_back({"empty", {}, {}, ""});
    cases.push_back({"top-level leaves", List(Node("x"), Node("y")),
                     {{"", OPEN, {}}, {"x", 0, {}}, {"y", 0, {}}, {"", CLOSE, {}}}, "x,y"});
    for (Case& c : cases) {
        FAVORITE_NODE root;
        for (auto& n : c.top) {
            // Node() links a parent to its children only, so the top nodes have no parent until
            // they are hung under the root here.
            n->parent = &root;
            root.children.push_back(std::move(n));
        }
        const std::vector<BYTE> written = WriteFavorites(root);
        EXPECT_EQ(written, Bytes(c.records)) << c.what;
        FAVORITE_NODE read;
        EXPECT_TRUE(ReadFavorites(written.data(), written.size(), read)) << c.what;
        EXPECT_EQ(Shape(read), c.shape) << c.what;
    }
}

TEST(FavoriteFile, OldDamagedAndUnsortedFiles)
{
    struct Case {
        // whole is the expected return value of ReadFavorites, and firstLayers the layer list of
        // the first top-level node once reading has ended, whether it succeeded or not.
        const char* what;
        std::vector<BYTE> bytes;
        BOOL whole;
        std::string shape;
        std::vector<int> firstLayers;
    };
    std::vector<BYTE> truncated = Bytes({{"", OPEN, {}}, {"A", 0, {0, 5}}, {"B", 0, {}}, {"", CLOSE, {}}});
    // The closing marker takes 29 bytes, so cutting 30 also takes the last byte of B's layer
    // count. B is then incomplete and must be dropped, while A, with its layers 0 and 5, stays.
    truncated.resize(truncated.size() - 30); // inside B's record
    std::vector<BYTE> badCount = Bytes({{"", OPEN, {}}, {"A", 0, {0, 5}}, {"B", 0, {0}}, {"", CLOSE, {}}});
    {
        // B's layer count says a million.
        const std::vector<BYTE> a = Bytes({{"", OPEN, {}}, {"A", 0, {0, 5}}});
        const std::int32_t n = 1000000;
        // The offset skips everything up to the end of A, then B's length byte, its one-letter
        // name and three doubles, and lands on B's count. The size of the data stays the same,
        // with one id where a million are announced.
        std::memcpy(badCount.data() + a.size() + 1 + 1 + 24, &n, 4);
    }
    // In the sorting case the top level puts 安徽 before 北京, which is not code point order (U+5B89
    // comes after U+5317), while z and b below 北京 keep their file order. In the last case the
    // surplus closing markers neither fail the read nor lose a record.
    Case cases[] = {
        {"no version: records without layer lists",
         Bytes({{"", OPEN, {}}, {"A", 0, {}}, {"", OPEN, {}}, {"A1", 0, {}}, {"", CLOSE, {}}, {"", CLOSE, {}}}, false,
               false),
         TRUE, "A(A1)", {}},
        {"truncated: the complete records stay", truncated, FALSE, "A", {0, 5}},
        {"a layer count beyond the data", badCount, FALSE, "A", {0, 5}},
        {"levels sorted as the markers pass them",
         Bytes({{"", OPEN, {}}, {"北京", 0, {}}, {"", OPEN, {}}, {"z", 0, {}}, {"b", 0, {}}, {"", CLOSE, {}},
                {"安徽", 0, {}}, {"", CLOSE, {}}}),
         TRUE, "安徽,北京(z,b)", {}},
        {"more closes than opens stay at the top",
         Bytes({{"", CLOSE, {}}, {"a", 0, {}}, {"", CLOSE, {}}, {"", CLOSE, {}}, {"b", 0, {}}}), TRUE, "a,b", {}},
    };
    for (Case& c : cases) {
        FAVORITE_NODE root;
        EXPECT_EQ(ReadFavorites(c.bytes.data(), c.bytes.size(), root), c.whole) << c.what;
        EXPECT_EQ(Shape(root), c.shape) << c.what;
        // Stops the test here when nothing was read, since the next line indexes the first child.
        ASSERT_FALSE(root.children.empty()) << c.what;
        EXPECT_EQ(root.children[0]->item.layers, c.firstLayers) << c.what;
    }
}

TEST(FavoriteFile, LevelAndLatitudeForms)
{
    struct Level {
        // The stored level is the zoom cut, not rounded, to one decimal plus 0.1, and the shown
        // level takes the 0.1 off again. So 12.37 becomes 12.3 + 0.1 = 12.4 and is shown as 12.3,
        // and 3.99 is stored as 4.0 but shown as 3.9.
        double zoom, stored, shown;
    } levels[] = {{12.0, 12.1, 12.0}, {12.37, 12.4, 12.3}, {0, 0.1, 0}, {3.99, 4.0, 3.9}};
    for (const Level& l : levels) {
        FAVORITE_ITEM item;
        item.level = FAVORITE_ITEM::ZoomToLevel(l.zoom);
        EXPECT_NEAR(item.level, l.stored, 1e-12) << l.zoom;
        EXPECT_NEAR(item.ShowLevel(), l.shown, 1e-12) << l.zoom;
    }
    // y = ln(tan(pi/4 + phi/2)): 45 degrees is asinh(1), the Mercator value.
    EXPECT_NEAR(FAVORITE_ITEM::LatitudeToMercator(45), std::asinh(1.0), 1e-12);
    // Both signs are tried, up to 85 degrees, because the Mercator value grows without bound
    // towards the poles and 90 has no finite form.
    for (double latitude : {0.0, 45.0, -45.0, 85.0, -85.0})
        EXPECT_NEAR(FAVORITE_ITEM::MercatorToLatitude(FAVORITE_ITEM::LatitudeToMercator(latitude)), latitude, 1e-9)
            << latitude;
}

class Favorites : public ::testing::Test {
protected:
    Favorites() : m_world("favorites") {}

    std::filesystem::path File() const { return m_world.Program() / CTCFavorite::FILE_NAME; }
    // Has to run before a tree's OnCreate, which is where the tree reads the file.
    void WriteTree(const std::vector<REC>& records) { WriteFileBytes(File(), Bytes(records)); }

    // Declared before m_views, so the world is set up first and is still there while the views are
    // destroyed.
    CPanelWorld m_world;
    CRecordingViewMgr m_views;
};

TEST_F(Favorites, CanPasteAndTheCutMark)
{
    WriteTree({{"", OPEN, {}}, {"A", 0, {}}, {"", OPEN, {}}, {"A1", 0, {}}, {"", OPEN, {}}, {"A1a", 0, {}},
               {"", CLOSE, {}}, {"A2", 0, {}}, {"", CLOSE, {}}, {"B", 0, {}}, {"", CLOSE, {}}});
    CTCFavorite tree;
    tree.OnCreate();
    ASSERT_EQ(Shape(tree), "A(A1(A1a),A2),B");
    struct Case {
        const char* cut;
        const char* target; // null: the top level
        bool can;
    } cases[] = {
        {"A", "A1a", false}, // own descendant
        {"A", "A", false},   // itself
        {"A1", "A", false},  // own parent
        {"A1", nullptr, true},
        {"A", nullptr, false}, // already at the top
        {"A1", "B", true},
        {"A1a", "A2", true},
    };
    // Cutting only marks the item and leaves the tree as it is, so each pass can replace the mark
    // of the one before and still find the names in their starting places.
    for (const Case& c : cases) {
        tree.SelectItem(Find(tree, c.cut));
        tree.OnEditCut();
        EXPECT_EQ(tree.CanPaste(c.target ? Find(tree, c.target) : nullptr) != 0, c.can) << c.cut << " > "
                                                                                        << (c.target ? c.target : "top");
    }
    // Paste moves the subtree and is the tree's change.
    tree.SelectItem(Find(tree, "A1"));
    tree.OnEditCut();
    tree.SelectItem(Find(tree, "B"));
    EXPECT_TRUE(tree.IsCommandEnabled(CTCFavorite::ID_PASTE));
    tree.OnEditPaste();
    EXPECT_EQ(Shape(tree), "A(A2),B(A1(A1a))");
    // A paste uses up the mark, so a second paste would have nothing to move.
    EXPECT_EQ(tree.GetCutItem(), nullptr);
    EXPECT_TRUE(tree.IsModified());
    // Deleting an ancestor of the cut item clears the mark.
    tree.SelectItem(Find(tree, "A1a"));
    tree.OnEditCut();
    // B now holds A1, which holds the cut A1a. Deleting B destroys the cut item as well, and a
    // mark left behind would point to an item that no longer exists.
    tree.SelectItem(Find(tree, "B"));
    tree.OnEditClear();
    EXPECT_EQ(tree.GetCutItem(), nullptr);
    EXPECT_EQ(Shape(tree), "A(A2)");
    tree.SelectItem(Find(tree, "A"));
    // A is selected and could take a child, so the command is off purely because there is no cut
    // item.
    EXPECT_FALSE(tree.IsCommandEnabled(CTCFavorite::ID_PASTE));
    // Nothing selected: the item commands are greyed.
    tree.setCurrentItem(nullptr);
    for (UINT id : {CTCFavorite::ID_RENAME, CTCFavorite::ID_MODIFY, CTCFavorite::ID_CUT, CTCFavorite::ID_DELETE,
                    CTCFavorite::ID_COORD_EDIT})
        EXPECT_FALSE(tree.IsCommandEnabled(id)) << id;
    tree.OnFileSave();
}

TEST_F(Favorites, RenamingToBlanksGivesNoNameAndSaves)
{
    WriteTree({{"", OPEN, {}}, {"A", 0, {}}, {"", CLOSE, {}}});
    CTCFavorite tree;
    tree.OnCreate();
    HTREEITEM a = Find(tree, "A");
    tree.SetItemText(a, "   "); // what the label editor hands back
    EXPECT_EQ(tree.GetRecord(a)->name, CString("无名字"));
    EXPECT_EQ(tree.GetItemText(a), CString("无名字"));
    // The name has changed, yet the tree is unmodified because renaming writes the file itself.
    // The bytes read below confirm it, as this test does not call OnFileSave.
    EXPECT_FALSE(tree.IsModified());
    FAVORITE_NODE saved;
    const std::vector<BYTE> bytes = ReadFileBytes(File());
    EXPECT_TRUE(ReadFavorites(bytes.data(), bytes.size(), saved));
    EXPECT_EQ(Shape(saved), "无名字");
    // Blanks around a real name are trimmed, and those inside the limits of the text do not
    // trigger the substitute name.
    tree.SetItemText(a, "  东方明珠 ");
    EXPECT_EQ(tree.GetRecord(a)->name, CString("东方明珠"));
}

TEST_F(Favorites, NewAndModifyTakeTheViewsPlace)
{
    m_world.m_layers.EnableLayers({2});
    // The centre is longitude, latitude in degrees, and zoom. The new record keeps the longitude
    // as it is, the latitude in Mercator form and the zoom as a level, 12.37 giving 12.4.
    m_views.m_map.m_vCenter = {121.5, 31.2, 12.37};
    CTCFavorite tree;
    tree.OnCreate();
    tree.OnNew();
    FAVORITE_ITEM* record = tree.GetRecord(tree.GetSelectedItem());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->name, CString("新地名"));
    // The first entry of a record's list is the view type and the enabled layer ids follow it, so
    // readers have to split off the first number.
    EXPECT_EQ(record->layers, (std::vector<int>{VIEW_PD, 2}));
    EXPECT_NEAR(record->level, 12.4, 1e-12);
    EXPECT_NEAR(FAVORITE_ITEM::MercatorToLatitude(record->latitude), 31.2, 1e-9);
    // Moves the view away from the recorded place, so that answering No and answering Yes lead to
    // different longitudes, 121.5 and 10.
    m_views.m_map.m_vCenter = {10, 20, 3};
    {
        testing_support::ScopedMessageBoxAnswers no({IDNO});
        tree.OnModify();
    }
    EXPECT_EQ(record->longitude, 121.5);
    testing_support::ScopedMessageBoxAnswers yes({IDYES});
    tree.OnModify();
    EXPECT_EQ(record->longitude, 10);
    EXPECT_EQ(yes.Asked().at(0).text, CString("确定将所选地标,修改为当前位置吗?"));
    tree.OnFileSave();
}

TEST_F(Favorites, DoubleClickMovesAndWithTheOptionShowsTheStoredViewAndLayers)
{
    WriteTree({{"", OPEN, {}}, {"A", 121, {VIEW_PD, 3, 1}}, {"", CLOSE, {}}});
    m_world.m_layers.EnableLayers({2});
    m_views.SwitchView(VIEW_3D);
    // Drops the switch made by the setup itself, so the list holds only what the double clicks
    // cause.
    m_views.m_switches.clear();
    CTCFavorite tree;
    tree.OnCreate();
    tree.SelectItem(Find(tree, "A"));

    m_world.m_option.m_bPlacemarkLayer = 0;
    tree.OnDblclk();
    EXPECT_TRUE(m_views.m_switches.empty());
    EXPECT_EQ(m_world.m_layers.GetEnableLayers(), std::vector<int>{2});
    ASSERT_EQ(m_views.m_globe.m_located.size(), 1u);
    // The record's latitude goes back to degrees and its level 12.1 arrives as the shown 12.0. The
    // move goes to the globe because the 3D view is current and the option is off.
    EXPECT_EQ(m_views.m_globe.m_located[0], CVec3Temp<double>(121, FAVORITE_ITEM::MercatorToLatitude(0.5), 12.0));
    EXPECT_EQ(m_views.m_globe.m_records[0], 1);

    m_world.m_option.m_bPlacemarkLayer = 1;
    std::vector<std::vector<int>> shown;
    // With a receiver connected, the ids are handed over through the signal in stored order,
    // without the leading view type: {VIEW_PD, 3, 1} arrives as {3, 1}.
    QObject::connect(&tree, &CTCFavorite::ShowLayers, [&](const std::vector<int>& ids) { shown.push_back(ids); });
    tree.OnDblclk();
    EXPECT_EQ(m_views.m_switches, std::vector<VIEW_TYPE>{VIEW_PD});
    EXPECT_EQ(shown, (std::vector<std::vector<int>>{{3, 1}}));
    // The view is switched before the move, so this second move reaches the map and not the globe.
    EXPECT_EQ(m_views.m_map.m_located.size(), 1u);
}

TEST_F(Favorites, WithoutAReceiverTheLayerManagerShowsExactlyTheStoredLayers)
{
    WriteTree({{"", OPEN, {}}, {"A", 121, {VIEW_PD, 3, 1}}, {"", CLOSE, {}}});
    m_world.m_layers.EnableLayers({2});
    m_world.m_option.m_bPlacemarkLayer = 1;
    CTCFavorite tree;
    tree.OnCreate();
    tree.SelectItem(Find(tree, "A"));
    tree.OnDblclk();
    std::vector<int> shown = m_world.m_layers.GetEnableLayers();
    // Layer 2 must be gone and 1 and 3 on; the order the manager returns them in does not matter,
    // so it is sorted away.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<int>{1, 3}));
}

TEST_F(Favorites, CoordinateEditingTakesOkAndLeavesCancel)
{
    WriteTree({{"", OPEN, {}}, {"A", 121, {VIEW_PD, 3}}, {"", CLOSE, {}}});
    m_world.m_layers.EnableLayers({2});
    // Cancel comes first because each pass saves to the same file: it leaves layer 3 stored for
    // the second pass, whereas OK replaces it with 2.
    for (bool ok : {false, true}) {
        CTCFavorite tree;
        tree.OnCreate();
        tree.SelectItem(Find(tree, "A"));
        // Must be queued before OnCoordEdit, which blocks in the modal dialog. The timer fires
        // inside the dialog's own event loop and closes it from there.
        QTimer::singleShot(0, [ok] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                ok ? dialog->accept() : dialog->reject();
        });
        tree.OnCoordEdit();
        const FAVORITE_ITEM* record = tree.GetRecord(Find(tree, "A"));
        // OK takes the view's layers with the entered place (the same here).
        EXPECT_EQ(record->layers, (ok ? std::vector<int>{VIEW_PD, 2} : std::vector<int>{VIEW_PD, 3})) << ok;
        EXPECT_EQ(tree.IsModified() != 0, ok);
        // The level must come back as 12.1 after either answer, without gaining or losing the 0.1
        // between the stored and the shown form.
        EXPECT_NEAR(record->level, 12.1, 1e-9);
        EXPECT_NEAR(record->longitude, 121, 1e-6);
        EXPECT_EQ(m_views.m_map.m_located.back().x, record->longitude);
        tree.OnFileSave();
    }
}

TEST_F(Favorites, DragAndDropMovesUnderTheDropItem)
{
    WriteTree({{"", OPEN, {}}, {"A", 0, {}}, {"", OPEN, {}}, {"A1", 0, {}}, {"", CLOSE, {}}, {"B", 0, {}},
               {"", CLOSE, {}}});
    CTCFavorite tree;
    tree.OnCreate();
    tree.resize(200, 300);
    // Items need a place on screen before the mouse can reach them, and A1 has none while A is
    // collapsed.
    tree.expandAll();
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    // Looks the item up and measures it at each call, because a successful drop moves the rows.
    auto centre = [&](const char* name) { return tree.visualItemRect(Find(tree, name)).center(); };
    auto drag = [&](const char* from, const char* to) {
        QWidget* port = tree.viewport();
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, centre(from));
        QTest::mouseMove(port, centre(from) + QPoint(0, 3));
        QTest::mouseMove(port, centre(to));
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, centre(to));
    };
    drag("A", "A1"); // onto its own child: nothing
    EXPECT_EQ(Shape(tree), "A(A1),B");
    drag("A1", "B");
    EXPECT_EQ(Shape(tree), "A,B(A1)");
    EXPECT_TRUE(tree.IsModified());
    tree.OnFileSave();
}

TEST_F(Favorites, TheSaveQuestionAtTheEndAndTheDamagedFileKept)
{
    std::vector<BYTE> damaged = Bytes({{"", OPEN, {}}, {"A", 0, {}}, {"B", 0, {}}, {"", CLOSE, {}}});
    // Removes the 29 bytes of the closing marker and 11 of B's 30, so A is the last complete
    // record.
    damaged.resize(damaged.size() - 40);
    WriteFileBytes(File(), damaged);
    {
        // Declared before the page and so destroyed after it, which keeps the answer available for
        // a question asked while the page is being destroyed.
        testing_support::ScopedMessageBoxAnswers no({IDNO});
        CDlgSidepaneFavorite page(nullptr, m_world.Program().string().c_str());
        ASSERT_EQ(Shape(*page.m_pFavorite), "A");
        page.m_pFavorite->OnNew();
    }
    EXPECT_EQ(ReadFileBytes(File()), damaged); // No: nothing written
    {
        testing_support::ScopedMessageBoxAnswers yes({IDYES});
        CDlgSidepaneFavorite page(nullptr, m_world.Program().string().c_str());
        // Without a selection the new record goes to the top level. Below A it would read "A(新地名)"
        // at the end instead of "A,新地名".
        page.m_pFavorite->setCurrentItem(nullptr);
        page.m_pFavorite->OnNew();
        // Called by hand while the page still exists, so the number and text of the questions can
        // be checked before the block ends.
        page.OnDestroy();
        ASSERT_EQ(yes.Asked().size(), 1u);
        EXPECT_EQ(yes.Asked()[0].text, CString("收藏夹已经修改,是否保存?"));
    }
    // Saving over a file that could not be read whole first keeps its exact bytes beside it under
    // ".bad", so the lost part of B can still be recovered by hand.
    EXPECT_EQ(ReadFileBytes(File().string() + ".bad"), damaged);
    FAVORITE_NODE saved;
    const std::vector<BYTE> bytes = ReadFileBytes(File());
    EXPECT_TRUE(ReadFavorites(bytes.data(), bytes.size(), saved));
    EXPECT_EQ(Shape(saved), "A,新地名");
}

TEST_F(Favorites, AKillDuringASaveLeavesTheOldOrTheNewFileWhole)
{
    WriteTree({{"", OPEN, {}}, {"old", 0, {}}, {"", CLOSE, {}}});
    const std::vector<BYTE> small = ReadFileBytes(File());
    CTCFavorite first, second;
    // Both trees load before either saves, so first keeps just "old" while second grows by 5000
    // records. The two saved forms then differ greatly in size.
    first.OnCreate();
    second.OnCreate();
    for (int i = 0; i < 5000; ++i)
        second.InsertRecord(new FAVORITE_ITEM{CString("new"), 1, 2, 3, {0, 1, 2}}, TVI_ROOT);
    ASSERT_TRUE(second.OnFileSave());
    const std::vector<BYTE> big = ReadFileBytes(File());
    // Puts the small form back, so the rounds begin with one of the two known contents in place.
    ASSERT_TRUE(first.OnFileSave());
    for (int round = 0; round < 20; ++round) {
        // The saves alternate between the two trees, so the file keeps changing form while it
        // runs. The step count cycles from 1 to 5, round 7 giving 1 + 2 = 3, and the kill lands at
        // varying moments.
        ASSERT_TRUE(testing_support::KillAfterSteps([&](int i) { (i % 2 ? first : second).OnFileSave(); },
                                                    size_t(1 + round % 5)));
        const std::vector<BYTE> now = ReadFileBytes(File());
        // A mix of both forms or a part of one equals neither, so comparing whole contents is
        // enough to detect a torn file.
        EXPECT_TRUE(now == small || now == big) << "round " << round << ", " << now.size() << " bytes";
    }
}

TEST_F(Favorites, TheImportAddsAfterTheExistingOnes)
{
    WriteTree({{"", OPEN, {}}, {"z", 0, {}}, {"", CLOSE, {}}});
    const auto kfv = m_world.Folder() / "more.kfv";
    WriteFileBytes(kfv, Bytes({{"", OPEN, {}}, {"b", 0, {}}, {"a", 0, {}}, {"", CLOSE, {}}}));
    CTCFavorite tree;
    tree.OnCreate();
    EXPECT_TRUE(tree.Load(kfv.string().c_str()));
    // The imported b and a are sorted among themselves and put behind z. Sorting the whole level
    // would have given "a,b,z".
    EXPECT_EQ(Shape(tree), "z,a,b");
}

// The web-page map views against a recording stand-in of the page's script:
// what each view operation hands to which page function.

#include "app/views/MapTileScheme.h"
#include "app/views/TilePath.h"
#include "app/views/MapView.h"
#include "app/views/VEView.h"

#include "basekit/FileUtil.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// (The web engine is prepared for this program in WebPageViewTests.cpp.)

struct PageCall {
    std::string name;
    QVariantList args;
};

// The page's script: the functions it has, and every call issued.
class RecordingScript : public CPageScript {
public:
    RecordingScript(std::set<std::string> functions, std::vector<PageCall>& calls)
        : m_functions(std::move(functions)), m_calls(calls)
    {
    }
    bool HasFunction(const char* name) override { return m_functions.count(name) > 0; }
    // Leaves the result argument untouched, so a caller learns only whether the function exists,
    // and the call is recorded just as a posted one is.
    bool Call(const char* name, const QVariantList& args, QVariant&) override { return Post(name, args); }
    bool Post(const char* name, const QVariantList& args) override
    {
        // An attempt at a function the page lacks leaves no entry, only the false result. An empty
        // list therefore does not prove that the view never tried.
        if (!HasFunction(name))
            return false;
        m_calls.push_back({name, args});
        return true;
    }

private:
    std::set<std::string> m_functions;
    // The list belongs to the view and not to the script, so tests can read it from the view, and
    // scripts made by repeated completions add to the same list. Nothing may be posted once the
    // view's own members are destroyed.
    std::vector<PageCall>& m_calls;
};

// A view whose page completes with the recording script.
template <class View>
class RecordingView : public View {
public:
    explicit RecordingView(std::set<std::string> functions) : m_functions(std::move(functions)) {}
    // Stands in for the end of page loading without an event loop or a real page. Tests leave it
    // out to examine a view that has no script yet.
    void Complete() { this->OnDocumentComplete(); }
    std::vector<PageCall> m_calls;

protected:
    std::unique_ptr<CPageScript> MakePageScript() override
    {
        // The set is copied rather than moved, because a page can complete more than once and each
        // script needs the full set.
        return std::make_unique<RecordingScript>(m_functions, m_calls);
    }
    std::set<std::string> m_functions;
};

const std::set<std::string> kVePage = {"setCenter", "setPoints", "setNavigation", "enableScale"};

// Items that say when they are deleted.
template <class Item>
class CountedItem : public Item {
public:
    // The counter is held by reference and must outlive the item, as the destructor still writes
    // to it.
    CountedItem(std::vector<CVec2Temp<double>> points, int& deleted) : m_deleted(deleted)
    {
        this->m_vCoords = std::move(points);
    }
    ~CountedItem() override { ++m_deleted; }
    int& m_deleted;
};

// Trimming may take zeros only after the dot, and then the dot itself: 39.9999999 is rounded to
// 40.000000 and becomes 40, while 100 must not shrink to 1. A comma joins the two coordinates, a
// space separates the points, and no points give an empty text.
TEST(VEViewTest, PointText)
{
    struct Row {
        std::vector<CVec2Temp<double>> points;
        const char* text;
    } const rows[] = {
        {{{120.5, 36.25}, {121, 36}}, "120.5,36.25 121,36"}, // the documented example
        {{{100, 0.1}}, "100,0.1"},                             // zeros before the dot stay
        {{{-0.5, -10}}, "-0.5,-10"},
        {{{0, 0}}, "0,0"},
        {{{116.1234567, 39.9999999}}, "116.123457,40"}, // six decimals, then trimmed
        {{}, ""},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(CVEView::FormatPointText(row.points), row.text);
}

TEST(VEViewTest, LocateNormalisesAndCutsTheZoom)
{
    RecordingView<CVEView> view(kVePage);
    // The function ids are looked up on completion, so this has to come before the checks on them.
    view.Complete();
    ASSERT_NE(view.m_idSetCenter, 0);
    EXPECT_NE(view.m_idSetNavigation, 0);
    EXPECT_NE(view.m_idEnableScale, 0);
    view.Locate(CVec3Temp<double>(190, 36.5, 12.9), 1);
    // Exactly one call also shows that completing the page finds the navigation and scale
    // functions without calling them.
    ASSERT_EQ(view.m_calls.size(), 1u);
    const PageCall& call = view.m_calls[0];
    EXPECT_EQ(call.name, "setCenter");
    ASSERT_EQ(call.args.size(), 3);
    // 190 lies beyond the date line, and 190 - 360 = -170.
    EXPECT_DOUBLE_EQ(call.args[0].toDouble(), -170.0);
    EXPECT_GT(call.args[0].toDouble(), -180.0);
    EXPECT_DOUBLE_EQ(call.args[1].toDouble(), 36.5);
    EXPECT_EQ(call.args[1].typeId(), QMetaType::Double);
    EXPECT_EQ(call.args[2].typeId(), QMetaType::Int);
    // The zoom is cut, not rounded: 12.9 gives 12, where rounding would give 13.
    EXPECT_EQ(call.args[2].toInt(), 12);
}

TEST(VEViewTest, WithoutThePageFunctionNothingIsCalled)
{
    RecordingView<CVEView> bare({"setPoints"});
    EXPECT_EQ(bare.SetCenter(CVec3Temp<double>(120, 36, 10)), 0); // no script yet
    bare.Complete();
    EXPECT_EQ(bare.m_idSetCenter, 0);
    EXPECT_EQ(bare.SetCenter(CVec3Temp<double>(120, 36, 10)), 0);
    EXPECT_TRUE(bare.m_calls.empty());
}

TEST(VEViewTest, ItemsBecomeLinesAndAreasAndAreDeleted)
{
    RecordingView<CVEView> view(kVePage);
    view.Complete();
    int deleted = 0;
    // The view takes over these raw pointers: it deletes each item, the skipped one included, and
    // empties the caller's vector.
    std::vector<CDI_Base*> items = {
        new CountedItem<CDIPolygon>({{120.5, 36.25}, {121, 36}, {121, 37}}, deleted),
        new CountedItem<CDILines>({}, deleted), // no points: skipped
        new CountedItem<CDILines>({{1.5, 2}, {3, 4.75}}, deleted),
    };
    EXPECT_NE(view.AddMultiDrawItems(items, 1, 1), 0);
    EXPECT_EQ(deleted, 3);
    EXPECT_TRUE(items.empty());
    ASSERT_EQ(view.m_calls.size(), 2u);
    EXPECT_EQ(view.m_calls[0].name, "setPoints");
    // The number after the text tells the page what to draw: 2 for an area, 1 for a line. The
    // area's first point is not repeated at the end to close it.
    EXPECT_EQ(view.m_calls[0].args, (QVariantList {QStringLiteral("120.5,36.25 121,36 121,37"), 2}));
    EXPECT_EQ(view.m_calls[1].args, (QVariantList {QStringLiteral("1.5,2 3,4.75"), 1}));
}

// A result of 0 does not hand the items back, so a caller must neither use nor delete them after a
// failure.
TEST(VEViewTest, ItemsAreDeletedAlsoWhenThePageCannotTakeThem)
{
    RecordingView<CVEView> view({"setCenter"});
    view.Complete();
    int deleted = 0;
    std::vector<CDI_Base*> items = {new CountedItem<CDILines>({{1, 2}, {3, 4}}, deleted)};
    EXPECT_EQ(view.AddMultiDrawItems(items, 0, 0), 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(view.m_calls.empty());
}

TEST(VEViewTest, ClearingSendsNull)
{
    RecordingView<CVEView> view(kVePage);
    view.Complete();
    view.OnClearAllDrawitems();
    ASSERT_EQ(view.m_calls.size(), 1u);
    EXPECT_EQ(view.m_calls[0].name, "setPoints");
    // The page gets the word "null" as text, not an empty variant, together with kind 0.
    EXPECT_EQ(view.m_calls[0].args, (QVariantList {QStringLiteral("null"), 0}));
}

TEST(VEViewTest, KindAndLayers)
{
    CVEView view;
    EXPECT_EQ(view.GetViewType(), VIEW_VE);
    EXPECT_STREQ(view.GetViewName(), "VEView");
    // Starts with an entry to show that the view adds its own layer behind those already in the
    // list.
    std::vector<int> layers = {0};
    view.GetViewLayers(layers);
    EXPECT_EQ(layers, (std::vector<int> {0, 5}));
}

TEST(MapViewTest, LocatePassesFloatsAndAWholeZoom)
{
    RecordingView<CMapView> view({"Locate"});
    // This early call is dropped, not kept for later: only the second one is in the list below.
    // Keeping a position until the page is ready is the work of Locate.
    EXPECT_EQ(view.CallLocate(CVec3Temp<double>(116.123456789, 39.5, 9.99)), 0); // no script yet
    view.Complete();
    EXPECT_EQ(view.CallLocate(CVec3Temp<double>(-190.25, 39.123456789, 9.99)), 1);
    ASSERT_EQ(view.m_calls.size(), 1u);
    const QVariantList& args = view.m_calls[0].args;
    EXPECT_EQ(view.m_calls[0].name, "Locate");
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[0].typeId(), QMetaType::Float);
    // -190.25 + 360 = 169.75, which a float holds exactly, so plain equality is enough. The
    // latitude below is not exact in a float and is compared with the same cast.
    EXPECT_EQ(args[0].toFloat(), 169.75f);
    EXPECT_EQ(args[1].typeId(), QMetaType::Float);
    EXPECT_EQ(args[1].toFloat(), float(39.123456789));
    EXPECT_EQ(args[2].typeId(), QMetaType::Int);
    EXPECT_EQ(args[2].toInt(), 9);
}

TEST(MapViewTest, APageWithoutLocateGetsNothing)
{
    RecordingView<CMapView> view({"setCenter"});
    view.Complete();
    EXPECT_EQ(view.CallLocate(CVec3Temp<double>(116, 39, 9)), 0);
    // Locate reports nothing here, so the call list is what gets checked; the page's setCenter
    // must not be used in place of the missing function.
    view.Locate(CVec3Temp<double>(116, 39, 9), 0);
    EXPECT_TRUE(view.m_calls.empty());
}

// The page still loading when the first locate comes: the last one is kept
// and given to the page once, when it is complete.
template <class View>
void ExpectLocateKeptUntilComplete(const std::set<std::string>& functions, const char* function)
{
    RecordingView<View> view(functions);
    view.Locate(CVec3Temp<double>(10, 20, 3), 1);
    view.Locate(CVec3Temp<double>(116, 39.5, 9), 1);
    EXPECT_TRUE(view.m_calls.empty());
    view.Complete();
    // A single call means that the second position replaced the first, rather than both being
    // queued.
    ASSERT_EQ(view.m_calls.size(), 1u) << function;
    EXPECT_EQ(view.m_calls[0].name, function);
    ASSERT_EQ(view.m_calls[0].args.size(), 3);
    // One view sends doubles and the other floats; 116 and 39.5 are exact in both, so the same
    // checks serve either view.
    EXPECT_DOUBLE_EQ(view.m_calls[0].args[0].toDouble(), 116.0) << function;
    EXPECT_DOUBLE_EQ(view.m_calls[0].args[1].toDouble(), 39.5) << function;
    EXPECT_EQ(view.m_calls[0].args[2].toInt(), 9) << function;
    // The page loads again: the locate was taken already.
    view.Complete();
    EXPECT_EQ(view.m_calls.size(), 1u) << function;
}

TEST(WebViewsTest, ALocateBeforeThePageIsCompleteIsGivenWhenItIs)
{
    ExpectLocateKeptUntilComplete<CVEView>(kVePage, "setCenter");
    ExpectLocateKeptUntilComplete<CMapView>({"Locate"}, "Locate");
}

TEST(MapViewTest, KindLayersAndItems)
{
    CMapView view;
    EXPECT_EQ(view.GetViewType(), VIEW_MAP);
    EXPECT_STREQ(view.GetViewName(), "MapView");
    std::vector<int> layers;
    view.GetViewLayers(layers);
    EXPECT_EQ(layers, (std::vector<int> {8}));
    int deleted = 0;
    std::vector<CDI_Base*> items = {new CountedItem<CDILines>({{1, 2}}, deleted)};
    // This view draws no items and answers 0, yet it still owns what it was given and deletes it.
    EXPECT_EQ(view.AddMultiDrawItems(items, 1, 1), 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(items.empty());
}

TEST(MapViewTest, ThePageIsASetting)
{
    CString folder = GetProgramFolder();
    // The expected path needs exactly one slash between folder and page, whether or not the folder
    // already ends with one.
    if (folder.Right(1) != "/")
        folder += "/";
    EXPECT_STREQ(CMapView::GetPagePath(), folder + "offlinemap/offlinemap.html");
    CRegFile profile;
    profile.Open("Kelvar%d.krg", 0);
    // The global must be put back before the test ends, since profile is a local object and the
    // pointer would dangle. The checks in between are EXPECTs, which do not leave the test early.
    CRegFile* const previous = theRegFile;
    theRegFile = &profile;
    EXPECT_STREQ(CMapView::GetPagePath(), folder + "offlinemap/offlinemap.html"); // not set yet
    profile.SetString(CMapView::PAGE_KEY, "/srv/maps/index.html");
    // A page that has been set is returned as it is, without the program folder in front.
    EXPECT_STREQ(CMapView::GetPagePath(), "/srv/maps/index.html");
    theRegFile = previous;
}

TEST(TilePathTest, Paths)
{
    // Level z has 2^z tiles each way, numbered from 0: level 4 ends at 15, so 16 is refused, and
    // level 22 ends at 4194303. Refused rows leave out the numbers, which are not compared.
    struct Row {
        const char* path;
        BOOL ok;
        int z;
        long x, y;
    } const rows[] = {
        {"4/12/6", TRUE, 4, 12, 6},
        {"0/0/0", TRUE, 0, 0, 0},
        {"22/4194303/0", TRUE, 22, 4194303, 0},
        {"4/16/6", FALSE},   // x outside the level
        {"4/6/16", FALSE},   // y outside the level
        {"23/0/0", FALSE},   // beyond the deepest level
        {"4/-1/6", FALSE},
        {"4/1/6/", FALSE},
        {"4/1", FALSE},
        {"", FALSE},
        {"a/1/2", FALSE},
        {"4/1/2.png", FALSE},
        {"99999999999/1/2", FALSE},
    };
    for (const Row& row : rows) {
        // Starting from -1 makes the 0/0/0 row meaningful, as zeros would match even if nothing
        // had been written.
        int z = -1;
        long x = -1, y = -1;
        EXPECT_EQ(ParseTilePath(row.path, z, x, y), row.ok) << row.path;
        if (row.ok) {
            EXPECT_EQ(z, row.z) << row.path;
            EXPECT_EQ(x, row.x) << row.path;
            EXPECT_EQ(y, row.y) << row.path;
        }
    }
    int z = 0;
    long x = 0, y = 0;
    EXPECT_FALSE(ParseTilePath(nullptr, z, x, y));
}

TEST(MapTileSchemeTest, PageSchemes)
{
    for (int scheme : {1, 2, 7, 9, 10})
        EXPECT_TRUE(CMapTileScheme::IsPageScheme(scheme)) << scheme;
    // Together the two lists cover 0 to 11 without a gap. A scheme moved from one to the other
    // also changes which layers can supply the pages' tiles.
    for (int scheme : {0, 3, 4, 5, 6, 8, 11})
        EXPECT_FALSE(CMapTileScheme::IsPageScheme(scheme)) << scheme;
}

} // namespace

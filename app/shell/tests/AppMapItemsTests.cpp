// The 2D map's lists and their workers: items added and removed by the view
// interface and the panels' operations, kept polygons, orbits and flights,
// the item database worker under a busy user, and the painting order.

#include "app/shell/tests/AppTestSupport.h"

#include "app/shell/PDView.h"

#include "basekit/JTabCtrlBar.h"
#include "basekit/Timer.h"
#include "geodex/Coordinate.h"
#include "opt/Option.h"
#include "orbitrack/SGP.h"
#include "planview/3DSound.h"
#include "planview/BUSLINE.h"
#include "planview/DIMarker.h"
#include "planview/DIOrbit.h"
#include "planview/DIPolySelect.h"
#include "planview/DrawItemDB.h"
#include "sidepane/LCFlight.h"
#include "opt/RegFile.h"
#include "sidepane/TCOrbit.h"
#include "testing/Testing.h"
#include "win/WindowMessage.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <map>
#include <set>
#include <thread>

using app_testing::TestApp;
using P = CVec3Temp<double>;
using V = CVec2Temp<double>;

namespace {

// Name line and two element lines in one string, as SetTleData takes them. The epoch field
// 08264.51782528 is day 264.5 of 2008, and the orbit worker's test picks its time to suit.
const char* const kIss = "ISS (ZARYA)\n"
                         "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
                         "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n";

// The elements are parsed once per call and then only the catalogue number and name are replaced.
// The satellites a test makes this way therefore share one path and differ just in the number that
// orbits are merged by.
CTLE IssWithCatalog(int catalog, const char* name)
{
    CSGP sgp;
    EXPECT_EQ(sgp.SetTleData(kIss), 1);
    CTLE tle;
    tle.CloneTLE(&sgp);
    tle.m_nCatalog = catalog;
    tle.m_strName = name;
    return tle;
}

// The satellite page with a fixed choice.
class FakeOrbitPage : public CTCOrbit {
public:
    // Hands out pointers into m_chosen, so they hold only until a test assigns a new choice.
    void GetSelectedOrbit(std::vector<CTLE*>& out) override
    {
        for (CTLE& tle : m_chosen)
            out.push_back(&tle);
    }
    std::vector<CTLE> m_chosen;
};

// Each test gets a freshly started application with the real map view at a known place and zoom.
// The view's workers run beside the test, so the lists are read under their locks unless the test
// has stopped the worker concerned or touches them from the window thread alone.
class MapItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before InitInstance, because the cast below needs the real map view to have been
        // created.
        app.m_bRealMap = true;
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        // Delivers the pending resize and show events first; W and H would otherwise be read
        // before the layout has settled.
        QCoreApplication::processEvents();
        W = view->width();
        H = view->height();
        theOption->m_bQualityFirst = 0;
        theOption->m_bNavBar = 0;
        // Level 10 is assumed by later numbers: the world is 256 << 10 = 262144 pixels wide there,
        // about 0.00137 degrees of longitude a pixel.
        view->Locate(P(116.5, 39.5, 10), 0);
        // A bar is made only when start-up left none, and m_bOwnBar remembers that, so TearDown
        // deletes just what was made here.
        if (!theLeftBar) {
            theLeftBar = new CJTabCtrlBar;
            m_bOwnBar = true;
        }
    }
    void TearDown() override
    {
        // The bar goes before ExitInstance, and the global is cleared so that nothing in the
        // shutdown finds a deleted bar.
        if (m_bOwnBar) {
            delete theLeftBar;
            theLeftBar = nullptr;
        }
        app.ExitInstance();
    }

    // Takes the items' lock itself, since workers change the list.
    size_t ItemCount()
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        return view->m_items.size();
    }
    // Converts a client pixel to map coordinates with the view as it stands. The result is tied to
    // the present centre and zoom, so call it after Locate, and again after anything that moves
    // the view.
    V At(int x, int y)
    {
        CPoint p(x, y);
        V out;
        view->GetCroodByPos(out, p);
        return out;
    }
    // Shown at every zoom (made from vertices, it would be shown near the
    // zoom that fits it).
    CDIPolygon* Square(int x, int y, int side, const char* name)
    {
        // Corners run clockwise on the screen from the top left and the first is not repeated at
        // the end. The caller owns the polygon until it is handed to the view.
        std::vector<V> ring = {At(x, y), At(x + side, y), At(x + side, y + side), At(x, y + side)};
        auto* p = new CDIPolygon(ring, nullptr, name);
        p->zmin = 2;
        p->zmax = 23;
        return p;
    }

    TestApp app;
    CPDView* view = nullptr;
    int W = 0, H = 0;
    bool m_bOwnBar = false;
};

} // namespace

// The last argument of AddDrawItem asks for the check. A duplicate must leave the list at one
// entry and, with the select tool (6), move the selection to the entry already there.
TEST_F(MapItems, AddDrawItemWithCheckSameKeepsTheListedOne)
{
    CDIPolygon* first = Square(100, 100, 50, "a");
    view->AddDrawItem(first, 0, 0);
    struct Case {
        int mode;
        bool selectedAfter;
    } cases[] = {{6, true}, {1, false}};
    // The order of the cases matters: the second begins with the item still selected from the
    // first, so it also shows that tool 1 ends with no selection on it.
    for (const Case& c : cases) {
        view->SetToolMode(c.mode);
        view->AddDrawItem(Square(100, 100, 50, "a"), 0, 1); // equal: deleted
        EXPECT_EQ(ItemCount(), 1u) << c.mode;
        EXPECT_EQ(view->m_pSelected == first, c.selectedAfter) << c.mode;
    }
    view->SetToolMode(6);
    // Differs in both place and name, so the same check lets it through.
    view->AddDrawItem(Square(300, 100, 50, "b"), 0, 1);
    EXPECT_EQ(ItemCount(), 2u);
}

// The two lines span 100 to 103 east and 30 to 33 north, so a view fitted to both together centres
// on 101.5, 31.5. Fitting only one of them would miss by a degree or more.
TEST_F(MapItems, AddMultiDrawItemsResultAndTheBoundItFits)
{
    std::vector<CDI_Base*> items;
    std::vector<V> a = {V(100, 30), V(101, 31)}, b = {V(102, 32), V(103, 33)};
    items.push_back(new CDILines(a, nullptr, "a"));
    items.push_back(new CDILines(b, nullptr, "b"));
    EXPECT_EQ(view->AddMultiDrawItems(items, 1, 1), 1);
    EXPECT_EQ(ItemCount(), 2u);
    const P centre = view->GetViewCenter();
    EXPECT_NEAR(centre.x, 101.5, 0.01);
    EXPECT_NEAR(centre.y, 31.5, 0.01);
    CDI_Bound fit;
    // The left top corner is west and north, the right bottom one east and south, hence the larger
    // latitude in lt.
    fit.lt = V(100, 33);
    fit.br = V(103, 30);
    fit.CalcZoomFromBound();
    // The fitted zoom is the middle of the bound's zoom range rounded down, worked out here from
    // an equal bound instead of a fixed number.
    EXPECT_EQ(centre.z, std::floor((fit.zmin + fit.zmax) / 2));
    EXPECT_EQ(view->m_pSelected, nullptr) << "the move tool leaves nothing selected";

    // Only duplicates: nothing added, result 0, the vector emptied.
    std::vector<CDI_Base*> again = {new CDILines(a, nullptr, "a")};
    EXPECT_EQ(view->AddMultiDrawItems(again, 1, 1), 0);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(ItemCount(), 2u);
}

TEST_F(MapItems, KeptPolygonsRemovedInOrderAndConvertedToItems)
{
    std::vector<CDIPolygon> kept;
    for (const char* name : {"a", "b", "c"}) {
        // The vector takes a copy, and the unique_ptr frees the original at the end of each turn.
        std::unique_ptr<CDIPolygon> p(Square(100, 100, 50, name));
        kept.push_back(*p);
    }
    view->SetBoundaryPolygons(kept, 1, 0);
    ASSERT_EQ(view->m_vecBoundaries.size(), 3u);
    // The argument points into the vector itself. Once the element is gone, "c" moves down to
    // index 1, and earlier pointers to the later elements no longer mean the same polygon.
    view->RemoveBoundaryPolygon(&view->m_vecBoundaries[1]);
    ASSERT_EQ(view->m_vecBoundaries.size(), 2u);
    EXPECT_STREQ(view->m_vecBoundaries[0].m_strName, "a");
    EXPECT_STREQ(view->m_vecBoundaries[1].m_strName, "c");

    // A selected kept polygon goes as a kept polygon, never as a listed item.
    view->SetToolMode(6);
    view->SelectDrawItem(&view->m_vecBoundaries[0]);
    view->OnDeleteItem();
    ASSERT_EQ(view->m_vecBoundaries.size(), 1u);
    EXPECT_STREQ(view->m_vecBoundaries[0].m_strName, "c");
    // Must be cleared along with the removal: the pointer led into the vector, where "c" now
    // occupies the place of "a".
    EXPECT_EQ(view->m_pSelected, nullptr);

    // Copied beforehand, because the conversion removes the polygon these vertices belong to.
    const std::vector<V> vertices = view->m_vecBoundaries[0].m_vCoords;
    view->ConvertBoundaryToItem(&view->m_vecBoundaries[0]);
    EXPECT_TRUE(view->m_vecBoundaries.empty());
    ASSERT_EQ(ItemCount(), 1u);
    // The kept polygon lives by value in a vector while the list holds pointers, so the item is a
    // separate object; equal vertices show that the shape came across.
    auto* item = dynamic_cast<CDIPolygon*>(view->m_items[0]);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_vCoords, vertices);
    EXPECT_EQ(view->m_pSelected, item);
}

TEST_F(MapItems, RemoveItemsByTagTakesOnlyLinesAndPolygonsOfThatTag)
{
    // The owner is set before the item enters the list, so no worker ever sees it there with
    // another tag. Returning the pointer lets the test compare identities later.
    auto add = [&](CDILines* item, int owner) {
        item->m_nOwner = owner;
        view->AddDrawItem(item, 0, 0);
        return item;
    };
    std::vector<V> line = {At(10, 10), At(20, 20)};
    add(new CDILines(line, nullptr, "l7"), 7);
    CDI_Base* keep = add(new CDILines(line, nullptr, "l8"), 8);
    CDI_Base* polygon = add(Square(50, 50, 20, "p7"), 7);
    view->SetToolMode(6);
    // Selects an item that is about to be removed, to check that the selection is dropped with it
    // and not left pointing at a deleted polygon.
    view->SelectDrawItem(polygon);
    view->RemoveItemsByTag(7);
    ASSERT_EQ(ItemCount(), 1u);
    // The survivor stood between the two removed items, so this also catches a removal that skips
    // or takes the neighbour.
    EXPECT_EQ(view->m_items[0], keep);
    EXPECT_EQ(view->m_pSelected, nullptr) << "the selection was one of them";
}

TEST_F(MapItems, ClearAllIsEnabledByAnyListAndEmptiesThemAll)
{
    // A bare action is enough, as the update handler reports only through its enabled state.
    QAction state;
    view->OnUpdateClearAllDrawitems(&state);
    EXPECT_FALSE(state.isEnabled()) << "nothing in any list";
    // Only a Ctrl marker.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(300, 300));
    // The marker goes to a list of its own. With the item list empty, the action can be enabled by
    // this list alone.
    ASSERT_EQ(view->m_vecMarkers.size(), 1u);
    EXPECT_EQ(ItemCount(), 0u);
    view->OnUpdateClearAllDrawitems(&state);
    EXPECT_TRUE(state.isEnabled());

    view->AddDrawItem(Square(100, 100, 50, "a"), 0, 0);
    // The temporary unique_ptr lives to the end of the full statement, so the copy is made before
    // the square is freed.
    std::vector<CDIPolygon> kept(1, *std::unique_ptr<CDIPolygon>(Square(200, 200, 30, "k")));
    view->SetBoundaryPolygons(kept, 1, 0);
    BUSLINE line;
    // The view keeps the pointer and not a copy, so the bus line has to outlive its display.
    view->ShowBusLine(&line, 0);
    view->OnClearAllDrawitems();
    EXPECT_EQ(ItemCount(), 0u);
    EXPECT_TRUE(view->m_vecBoundaries.empty());
    EXPECT_TRUE(view->m_vecMarkers.empty());
    EXPECT_EQ(view->m_pBusLine, nullptr);
    view->OnUpdateClearAllDrawitems(&state);
    EXPECT_FALSE(state.isEnabled());
}

TEST_F(MapItems, LoadOrbitsMergesByCatalogueNumberAndAddOrbitAddsAndRemoves)
{
    // In place of the frame's own satellite page.
    delete theLeftBar->GetView(CTCOrbit::CAPTION);
    // LoadOrbits finds the page by its caption, so this one is added under the same caption after
    // the frame's own was deleted.
    auto* page = new FakeOrbitPage;
    theLeftBar->AddView(CTCOrbit::CAPTION, page);
    page->m_chosen = {IssWithCatalog(1, "one"), IssWithCatalog(2, "two")};
    view->LoadOrbits();
    ASSERT_EQ(view->m_vecOrbits.size(), 2u);
    // Remembered as an address, to tell an orbit that was kept from one that was deleted and built
    // anew.
    CDIOrbit* kept = view->m_vecOrbits[1].get();
    EXPECT_EQ(kept->m_track.size(), size_t(CDIOrbit::kTrackPoints));

    // Number 1 is dropped, 2 stays under a new name and 3 is new. The merged list must be 2, 3,
    // with the old object for 2 moved to the front.
    page->m_chosen = {IssWithCatalog(2, "two renamed"), IssWithCatalog(3, "three")};
    view->LoadOrbits();
    ASSERT_EQ(view->m_vecOrbits.size(), 2u);
    EXPECT_EQ(view->m_vecOrbits[0].get(), kept) << "the same orbit takes the new record";
    EXPECT_STREQ(kept->m_tle.m_strName, "two renamed");
    EXPECT_EQ(view->m_vecOrbits[1]->m_tle.m_nCatalog, 3);

    CTLE four = IssWithCatalog(4, "four");
    view->AddOrbit(&four, 1);
    EXPECT_EQ(view->m_vecOrbits.size(), 3u);
    view->AddOrbit(&four, 1);
    EXPECT_EQ(view->m_vecOrbits.size(), 3u) << "one orbit a satellite";
    // Makes the orbit to be removed the tip's owner. The removal has to reset this pointer, or the
    // next use of the tip would reach a freed orbit.
    view->m_pTipItem = view->m_vecOrbits[2].get();
    // With 0 the same call removes, matching by catalogue number.
    view->AddOrbit(&four, 0);
    EXPECT_EQ(view->m_vecOrbits.size(), 2u);
    EXPECT_EQ(view->m_pTipItem, nullptr);
}

// One pass of the orbit calculation is run on a separate thread and joined before anything is
// read. What the worker leaves for the window thread therefore stays pending until processEvents.
TEST_F(MapItems, OrbitWorkerMovesTheOrbitAndRenewsItsTipOnTheWindowThread)
{
    CTLE iss = IssWithCatalog(25544, "ISS");
    view->AddOrbit(&iss, 1);
    CDIOrbit* orbit = view->m_vecOrbits[0].get();
    view->m_pTipItem = orbit;
    view->m_tip->setText("old");
    const std::time_t t0 = 1222000000; // near the element set's epoch
    std::thread worker([&] { view->OrbitCalcPass(t0); });
    worker.join();
    // A copy, because the second pass overwrites the position in place.
    const V first = orbit->m_vPos;
    EXPECT_EQ(view->m_tip->text(), QString("old")) << "the worker leaves the tip alone";
    QCoreApplication::processEvents();
    EXPECT_EQ(view->m_tip->text(), QString::fromUtf8(orbit->GetTipText().GetString()));
    std::thread later([&] { view->OrbitCalcPass(t0 + 600); });
    later.join();
    // At 15.72 revolutions a day, 600 seconds are about 0.109 of a turn, or 39 degrees along the
    // orbit, so a threshold of 1 leaves ample room.
    EXPECT_GT(std::fabs(orbit->m_vPos.x - first.x) + std::fabs(orbit->m_vPos.y - first.y), 1.0)
        << "ten minutes move the station by degrees";
    // Seconds since midnight UTC: 1222000600 % 86400 = 45400, which is 12:36:40.
    EXPECT_EQ(orbit->m_nTimeOfDay, uint32_t((t0 + 600) % 86400));
}

TEST_F(MapItems, UpdateWorkerReprojectsFlaggedItemsInSlices)
{
    view->Locate(P(116.5, 39.5, 10), 0);
    for (int i = 0; i < 25; ++i)
        view->AddDrawItem(Square(10 * i, 100, 8, "s"), 0, 0);
    // With the real worker running, it would clear flags between the counts below and make them
    // depend on timing.
    view->m_thrUpdatePoints.CloseThread(3000); // the pass is driven by hand
    // A pass handles one item more than the limit, so 9 gives slices of 10 and the 20 flagged
    // items need exactly two passes.
    theOption->m_DrawItem.m_nUpdateLimit = 9;
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        // Indexes 0, 5, 10, 15 and 20 are left unflagged, which leaves 20 of 25. Mixing them in
        // shows that a slice counts flagged items and not list positions.
        for (size_t i = 0; i < view->m_items.size(); ++i)
            view->m_items[i]->DrawInvalidate(i % 5 == 0 ? 0 : 1); // 20 flagged
    }
    auto flagged = [&] {
        CSingleLock lock(&view->m_lockItems, TRUE);
        int n = 0;
        for (CDI_Base* item : view->m_items)
            n += item->IsDrawInvalidate() ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(view->UpdatePointsPass());
    EXPECT_EQ(flagged(), 20 - 10) << "a slice of the limit + 1";
    EXPECT_TRUE(view->UpdatePointsPass());
    EXPECT_EQ(flagged(), 0);
    EXPECT_FALSE(view->UpdatePointsPass()) << "nothing flagged, no flights: no work";

    // The flight step follows a flight list.
    CLCFlight flights;
    const P c = view->GetViewCenter();
    // The first two flights are at the centre and about 7 pixels east of it; the third is 90
    // degrees away, far outside a view some 1.4 degrees wide.
    flights.SetFlights({{P(c.x, c.y, 270)}, {P(c.x + 0.01, c.y, 180)}, {P(c.x + 90, c.y, 0)}});
    EXPECT_TRUE(view->UpdatePointsPass());
    ASSERT_EQ(view->m_vecFlights.size(), 2u) << "the flights in view";
    // The third value of the flight data, 270 here, is not the stored heading: it comes out as 90.
    EXPECT_FLOAT_EQ(view->m_vecFlights[0].m_fHeading, 90);
    EXPECT_FALSE(view->UpdatePointsPass()) << "not ready and not moved";
    // A new list must be taken up even though the view has not moved, and it replaces the old
    // flights instead of adding to them.
    flights.SetFlights({{P(c.x, c.y, 0)}});
    EXPECT_TRUE(view->UpdatePointsPass());
    EXPECT_EQ(view->m_vecFlights.size(), 1u);
}

TEST_F(MapItems, PlaybackWorkerMovesARunningLine)
{
    std::uint64_t now = 0;
    CTimer* real = theTimer;
    // The clock reads the local variable, so time passes only when the test changes it and the
    // line's progress does not hang on the speed of the machine.
    CTimer fake([&] { return now; });
    theTimer = &fake;
    // The points run from west to east at one height, so progress along the line shows as a
    // growing x.
    std::vector<V> points = {At(100, 400), At(800, 400)};
    auto* line = new CDILines(points, nullptr, "run");
    line->m_runItem.Edit().m_bEnable = 1;
    line->m_runItem.Edit().m_fSpeed = 100000;
    line->m_runItem.Edit().SetLines(line->m_vCoords);
    view->AddDrawItem(line, 0, 0);
    EXPECT_FALSE(view->DrawItemRunPass()) << "the clock stands";
    fake.m_drawItemRun.Switch();
    // This pass fixes the starting position; the next one is measured against it after the clock
    // has moved by 500.
    view->DrawItemRunPass();
    const V start = line->m_runItem->m_vPos;
    now += 500;
    EXPECT_TRUE(view->DrawItemRunPass());
    EXPECT_GT(line->m_runItem->m_vPos.x, start.x);
    // Has to come before the end of the test: the fake clock is a local, and TearDown still shuts
    // the application down with the global timer in place. The checks above are all EXPECT, so no
    // failure can skip this line.
    theTimer = real;
}

TEST_F(MapItems, QueryAreaIsTheClientBoxOrTheWholeWorld)
{
    V lt, br;
    view->GetQueryArea(lt, br);
    // Compared exactly, as the area must be the very corners that the pixel conversion yields,
    // with no margin added.
    EXPECT_EQ(lt.x, At(0, 0).x);
    EXPECT_EQ(br.y, At(W, H).y);
    app.GetMainWnd()->resize(1800, 900);
    QCoreApplication::processEvents();
    // At level 1 the world is 256 << 1 = 512 pixels wide. Only a wider window shows all of it, and
    // then the area must stop at the world's edges.
    ASSERT_GT(view->width(), 512);
    view->Locate(P(0, 0, 1), 0); // 512 pixels of world in a wider window
    view->GetQueryArea(lt, br);
    EXPECT_EQ(lt, V(-180, 90));
    EXPECT_EQ(br, V(180, -90));
}

// The database worker's merge while the user works: nothing the user added is
// lost, nothing is deleted under the user, and the list ends as the
// database's answer for the view, the user's items stored among it.
TEST_F(MapItems, LoadDrawItemMergesUnderABusyUser)
{
    ASSERT_NE(theDrawItemsDB, nullptr);
    ASSERT_EQ(theDrawItemsDB->Open(), 1);
    view->Locate(P(116.5, 39.5, 10), 0);
    V lt, br;
    view->GetQueryArea(lt, br);
    // A fixed seed keeps the sequence of the generator the same from run to run.
    std::mt19937 random(7);
    // The box is three times the view in width and in height, so about one stored item in nine,
    // some 111 of 1000, falls in the view. The rest are there to be left out by the query.
    std::uniform_real_distribution<double> lon(lt.x - (br.x - lt.x), br.x + (br.x - lt.x));
    std::uniform_real_distribution<double> lat(br.y - (lt.y - br.y), lt.y + (lt.y - br.y));
    {
        std::vector<CDI_Base*> stored;
        for (int i = 0; i < 1000; ++i) {
            const double x = lon(random), y = lat(random);
            std::vector<V> ring = {V(x, y), V(x + 0.001, y), V(x + 0.001, y - 0.001)};
            auto* p = new CDIPolygon(ring, nullptr, "db");
            p->zmin = 2;
            p->zmax = 23;
            p->m_bModified = 1;
            stored.push_back(p);
        }
        ASSERT_TRUE(theDrawItemsDB->SaveItems(stored));
        // The database holds the records now, so these objects are freed and the listed ones must
        // come from the worker's own loading.
        for (CDI_Base* p : stored)
            delete p;
    }
    std::atomic<bool> stop{false};
    // Queries without a pause, to hit as many moments of the user's work as possible. Until the
    // join below only EXPECT may be used: an ASSERT would return from the test with the thread
    // still joinable, and its destruction would end the program.
    std::thread worker([&] {
        while (!stop)
            view->LoadDrawItemQuery();
    });
    // Two records of the user's work: the addresses still available for deletion, and the names
    // that must be listed at the end. Names are used for the final check because an address may be
    // reused.
    std::map<CDI_Base*, std::string> mine;
    std::set<std::string> kept;
    for (int round = 0; round < 60; ++round) {
        // Add an item, edit one, select one and delete one of the user's.
        const std::string name = "user " + std::to_string(round);
        CDIPolygon* added = Square(20 + round * 10, 300, 10, name.c_str());
        view->AddDrawItem(added, 0, 0);
        mine[added] = name;
        kept.insert(name);
        CDI_Base* any = nullptr;
        {
            CSingleLock lock(&view->m_lockItems, TRUE);
            // The modulo needs a list that is not empty, which the item added just above provides.
            any = view->m_items[size_t(random()) % view->m_items.size()];
            // Toggles one bit, so picking the same item again sets it back; each time the content
            // differs from what was there before.
            any->m_nFlags ^= 2; // an edit under the lock
        }
        view->SetToolMode(6);
        // The pointer is used here after the lock was released, so the round depends on the
        // worker's merge not deleting a listed item beneath the window thread.
        view->SelectDrawItem(any);
        // Every third round deletes one item, 20 in 60 rounds, so 40 of the user's names remain to
        // be found. The map is ordered by address, so which item goes is arbitrary.
        if (round % 3 == 2) {
            auto gone = mine.begin();
            // Stored items out of the view may have left the list already.
            kept.erase(gone->second);
            view->RemoveDrawItem(gone->first, 1);
            mine.erase(gone);
        }
        // The view moves now and then: stored items outside it may go.
        if (round % 5 == 4)
            view->Locate(P(116.5 + 0.02 * (round % 3), 39.5, 10), 0);
        // Gives work posted to the window thread its turn between the user's steps.
        QCoreApplication::processEvents();
        // The selection always points at a listed item.
        if (view->m_pSelected) {
            CSingleLock lock(&view->m_lockItems, TRUE);
            EXPECT_NE(std::find(view->m_items.begin(), view->m_items.end(), view->m_pSelected), view->m_items.end());
        }
    }
    // The flag must be set before the join, or the worker's loop would never end.
    stop = true;
    worker.join();
    QCoreApplication::processEvents();
    view->SelectDrawItem(nullptr);
    // The user's items reach the database on their own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            CSingleLock lock(&view->m_lockItems, TRUE);
            return std::none_of(view->m_items.begin(), view->m_items.end(),
                                [](const CDI_Base* item) { return item->m_bModified; });
        },
        20000));
    view->GetQueryArea(lt, br);
    // Read before the query is started, so that the wait sees this query's count and not that of
    // an earlier one.
    const int before = view->m_nItemQueries;
    view->LoadDrawItemQuery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->m_nItemQueries > before; }, 10000));

    CUIntArray found;
    theDrawItemsDB->Query(found, lt, br, float(view->GetViewCenter().z));
    // A multiset keeps repeated numbers, which is what lets the check below tell "listed once"
    // from "listed twice".
    std::multiset<unsigned> expected;
    for (int i = 0; i < found.GetSize(); ++i)
        expected.insert(found[i]);
    // Guards against an empty comparison: with few or no results the loops below would pass
    // without proving anything.
    ASSERT_GT(expected.size(), 50u);
    std::multiset<unsigned> listed;
    std::set<std::string> names;
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        for (CDI_Base* item : view->m_items) {
            EXPECT_NE(item->m_nID, 0) << "stored";
            listed.insert(unsigned(item->m_nID));
            names.insert(item->m_strName.str());
            // Only the stored triangles are held to the query's answer. The user's items may lie
            // outside it and are checked by name instead.
            if (item->m_strName == "db")
                EXPECT_TRUE(expected.count(unsigned(item->m_nID))) << "a stored item of the view";
        }
    }
    for (unsigned id : expected)
        EXPECT_EQ(listed.count(id), 1u) << "the database's answer for the view, once each";
    // Nothing the user added and kept is lost: it stays listed.
    for (const std::string& name : kept)
        EXPECT_TRUE(names.count(name)) << name;
}

TEST_F(MapItems, PaintingOrderPutsEachLaterStepOverTheEarlierOnes)
{
    theOption->m_bShowCenterCross = 0;
    theOption->m_bShowScale = 0;
    // The same square painted by several steps, each one red, green, blue:
    // a kept polygon (7), an item (9), the free region (14) and a measurement (20).
    auto filled = [&](CDIPolygon* p, ARGB colour) {
        // Outline and fill get the same colour, so a sampled pixel tells which step painted last,
        // wherever in the shape it lies.
        p->m_bFill = 1;
        p->m_clrFill = Gdiplus::Color(colour);
        p->m_clrLine = Gdiplus::Color(colour);
        return p;
    };
    // Paints the whole map into an image of its own, so steps are compared by pixels without
    // waiting for the window to repaint.
    auto render = [&] {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view->DrawMap(&painter);
        return image;
    };
    // The common middle of the squares below, not the middle of the view.
    const QPoint centre(400, 300);
    std::vector<CDIPolygon> kept(1, *std::unique_ptr<CDIPolygon>(filled(Square(350, 250, 100, "k"), 0xFFFF0000)));
    view->SetBoundaryPolygons(kept, 1, 0);
    EXPECT_EQ(render().pixel(centre), 0xFFFF0000) << "step 7 over the tiles";

    view->AddDrawItem(filled(Square(370, 270, 60, "i"), 0xFF00FF00), 0, 0);
    EXPECT_EQ(render().pixel(centre), 0xFF00FF00) << "step 9 over step 7";
    // The item covers 370 to 430 across, the kept polygon 350 to 450. This point lies in the
    // polygon alone and must stay red.
    EXPECT_EQ(render().pixel(QPoint(355, 255)), 0xFFFF0000);

    // A Ctrl marker (12) over the items: its picture changes the pixels there.
    const QImage withoutMarker = render();
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(380, 290));
    ASSERT_EQ(view->m_vecMarkers.size(), 1u);
    // The box spans x 364 to 395 and y 258 to 289, directly above the clicked point, where the
    // marker's picture stands.
    EXPECT_NE(render().copy(364, 258, 32, 32), withoutMarker.copy(364, 258, 32, 32)) << "step 12 over step 9";
    view->m_vecMarkers.clear();

    view->m_pFreeRegion = std::make_unique<CDIPolySelect>();
    // The region covers 390 to 420 by 260 to 340, so the sampled point 405, 300 is inside both it
    // and the green item.
    for (QPoint p : {QPoint(390, 260), QPoint(420, 260), QPoint(420, 340), QPoint(390, 340)}) {
        V at = At(p.x(), p.y());
        view->m_pFreeRegion->SetCoord(at);
    }
    view->m_pFreeRegion->EndAdd();
    const QImage withRegion = render();
    EXPECT_NE(withRegion.pixel(QPoint(405, 300)), 0xFF00FF00) << "step 14 over step 9";

    view->SetToolMode(15);
    // The last click is at 300, 400, which is why the text is looked for there. The first edge
    // runs along y = 200, above the squares, and the sample at 400, 200 lies on it.
    for (QPoint p : {QPoint(300, 200), QPoint(500, 200), QPoint(500, 400), QPoint(300, 400)})
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_FALSE(view->m_strTempText.IsEmpty());
    // The measurement's outline (width 2) runs over the items and its text at its last point.
    const QImage measured = render();
    EXPECT_NE(measured.copy(295, 395, 120, 30), withRegion.copy(295, 395, 120, 30)) << "step 20's text";
    EXPECT_NE(measured.pixel(QPoint(400, 200)), withRegion.pixel(QPoint(400, 200))) << "step 20's outline";
}

// Each operation is applied to the copy taken at selection and not to the current shape. The cases
// run one after another on the same item, so a result that builds on the previous one shows up as
// a wrong size.
TEST_F(MapItems, ChangeShapeScalesTurnsAndMovesFromTheCopy)
{
    // A rectangle 100 x 50 pixels, selected with the select tool (which copies it).
    std::vector<V> ring = {At(300, 300), At(400, 300), At(400, 350), At(300, 350)};
    auto* item = new CDIPolygon(ring, nullptr, "r");
    item->zmin = 2;
    item->zmax = 23;
    view->AddDrawItem(item, 0, 0);
    view->SetToolMode(6);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(350, 325));
    ASSERT_EQ(view->m_pSelected, item);
    ASSERT_NE(view->m_pSelectedCopy, nullptr);
    // Degrees of longitude per pixel at level 10, to turn the bound's width into pixels.
    const double px = 360.0 / (256 << 10);
    // Expected values follow from the 100 x 50 rectangle about its fixed centre. Doubled, it
    // reaches 50 further west; shrunk to width 1, its west edge moves in by (100 - 1) / 2 = 49.5;
    // turned a quarter, it is 50 wide and the edge moves in by 25.
    struct Case {
        int operation, a, b;
        double width, height; // of the bound in pixels afterwards
        double shiftX;        // of the bound's west edge in pixels
    } cases[] = {
        {0, 10, 10, 200, 100, -50}, // twice the size about the copy's centre
        {0, 10, 10, 200, 100, -50}, // again from the copy: not four times
        {0, -20, 0, 1, 50, 49.5},   // a factor not above 0 becomes 0.01
        {1, 90, 0, 50, 100, 25},    // a quarter turn
        {2, 30, -10, 100, 50, 30},  // a move by pixels
        {3, 5, 5, 100, 50, 0},      // other operations: the copy's shape
    };
    // Taken before the loop, because every operation rewrites the item's bound.
    const double west = item->lt.x;
    for (const Case& c : cases) {
        view->ChangeDIShape(c.operation, c.a, c.b, 0);
        const double w = (item->br.x - item->lt.x) / px;
        // Latitude is not linear in pixels, so both edges are converted first. Pixel rows grow
        // southwards, hence south minus north.
        const double h = (CCoordinate::LatitudeToPixel(item->br.y, 10) - CCoordinate::LatitudeToPixel(item->lt.y, 10));
        EXPECT_NEAR(w, c.width, 0.6) << c.operation << " " << c.a;
        EXPECT_NEAR(h, c.height, 0.6) << c.operation << " " << c.a;
        EXPECT_NEAR((item->lt.x - west) / px, c.shiftX, 0.6) << c.operation << " " << c.a;
    }
    // The database worker runs on during the test: the item is either still marked as changed or
    // has been stored and so has its number.
    EXPECT_TRUE(item->m_bModified == 1 || item->m_nID != 0); // or stored already
}

TEST_F(MapItems, MessagesAddItemsAndWakeTheUpdateWorker)
{
    std::vector<V> a = {V(116.4, 39.4), V(116.6, 39.6)};
    std::vector<CDI_Base*> items = {new CDILines(a, nullptr, "update")};
    // The message carries the address of a local vector. That works because sendEvent returns only
    // after the view has handled it; a posted event could arrive after the vector is gone.
    CWindowMessageEvent add(WM_USER + 4, 10, LPARAM(&items));
    QCoreApplication::sendEvent(view, &add);
    EXPECT_EQ(ItemCount(), 1u);
    // A running worker could consume the signal before the check, and the reset makes sure that
    // only the message can have set it.
    view->m_thrUpdatePoints.CloseThread(3000);
    view->m_evUpdatePoints.ResetEvent();
    CWindowMessageEvent wake(WM_USER + 4, 11, 0);
    QCoreApplication::sendEvent(view, &wake);
    EXPECT_TRUE(view->m_evUpdatePoints.IsSignaled());
}

TEST_F(MapItems, PanelOperationsAddLinesBusLinesAndDroppedItems)
{
    // A line of points and heights, selected.
    std::vector<V> points = {At(100, 100), At(200, 150)};
    std::vector<float> heights = {10, 20};
    // The heights go with the points one to one, two of each here.
    view->AddLinesItem("线", points, &heights);
    ASSERT_EQ(ItemCount(), 1u);
    auto* line = dynamic_cast<CDILines*>(view->m_items[0]);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->m_strName, "线");
    EXPECT_EQ(line->m_vAltitudes, heights);
    EXPECT_EQ(view->m_pSelected, line);
    // Made at level 10, shown at every level.
    EXPECT_FLOAT_EQ((line->zmin + line->zmax) / 2, 10);
    EXPECT_TRUE(line->IsShownAt(CDI_Bound::ALL_LEVELS_LOW) && line->IsShownAt(CDI_Bound::ALL_LEVELS_HIGH));

    // A bus line: shown and fitted, then kept as an item.
    BUSLINE bus;
    bus.m_strName = "1路";
    bus.m_route.Add(V(116.30, 39.90));
    bus.m_route.Add(V(116.40, 39.95));
    // With no bus line shown there is nothing to convert, and the call must leave the list as it
    // is.
    view->AddBusLineItem("none shown");
    EXPECT_EQ(ItemCount(), 1u) << "no bus line shown";
    view->ShowBusLine(&bus, 1);
    EXPECT_EQ(view->m_pBusLine, &bus);
    // The middle of the route's 116.30 and 116.40, which shows that the second argument, 1, fitted
    // the view.
    EXPECT_NEAR(view->GetViewCenter().x, 116.35, 0.01);
    view->AddBusLineItem("1路");
    ASSERT_EQ(ItemCount(), 2u);
    EXPECT_EQ(view->m_items[1]->Type(), DI_LINENAMES);
    // Takes the pointer back before the local bus line is destroyed.
    view->ShowBusLine(nullptr, 1);
    EXPECT_EQ(view->m_pBusLine, nullptr);

    // A dropped marker at a screen point.
    CDI_Base* marker = CDI_Base::GetDrawItem(DI_MARKER);
    // The drop position is given in screen coordinates, so the client point is mapped first and
    // the view has to map it back.
    const QPoint screen = view->mapToGlobal(QPoint(300, 200));
    CPoint drop(screen.x(), screen.y());
    view->AddDrawItem(marker, drop);
    ASSERT_EQ(ItemCount(), 3u);
    // Worked out here because fitting the bus line moved the view; coordinates from the start of
    // the test would be off.
    const V at = At(300, 200);
    EXPECT_NEAR(static_cast<CDIMarker*>(marker)->m_vPos.x, at.x, 1e-9);
    EXPECT_NEAR(static_cast<CDIMarker*>(marker)->m_vPos.y, at.y, 1e-9);
}

TEST_F(MapItems, ImportKmzKeepsTheKindsOfTheProfileMask)
{
    const auto dir = testing_support::MakeTempFolder("import-kml");
    const auto path = dir / "two.kml";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is imported. KML writes longitude before latitude.
    std::ofstream(path) << ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                                     "<Placemark><name>p</name><Point><coordinates>116.4,39.9</coordinates></Point></Placemark>"
                                     "<Placemark><name>l</name><LineString><coordinates>116.4,39.9 116.5,40.0</coordinates>"
                                     "</LineString></Placemark></Document></kml>\n");
    // Mask 0 keeps both the point and the line; the bit of value 2 drops one of the two kinds.
    struct Case {
        long mask;
        size_t items;
    } cases[] = {{0, 2}, {2, 1}};
    for (const Case& c : cases) {
        // Each case starts from an empty list, since equal items left by the one before would be
        // merged and hide the effect of the mask.
        view->OnClearAllDrawitems();
        theRegFile->SetLong("IOK", c.mask);
        view->ImportKmz(path.c_str());
        EXPECT_EQ(ItemCount(), c.items) << c.mask;
        EXPECT_EQ(view->m_pSelected, nullptr);
    }
    // The same file again adds nothing: equal items are kept once.
    theRegFile->SetLong("IOK", 0);
    // The list holds one item from the masked case. Importing both kinds now brings in the other
    // one only, giving 2 and not 3.
    view->ImportKmz(path.c_str());
    EXPECT_EQ(ItemCount(), 2u);
}

// Walks the range of kind numbers, so a new kind within it is covered without a change here.
TEST_F(MapItems, EveryKindTheFactoryMakesIsDrawn)
{
    theOption->m_bShowCenterCross = 0;
    theOption->m_bShowScale = 0;
    auto render = [&] {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view->DrawMap(&painter);
        return image;
    };
    const QImage blank = render();
    for (long kind = DI_ELLIPSE; kind <= DI_NEWPOLYGON; ++kind) {
        // A route is made from a bus line (AddBusLineItem), not from points.
        CDI_Base* item = kind == DI_LINENAMES ? nullptr : CDI_Base::GetDrawItem(kind);
        // Kinds the factory does not make give null and are passed over.
        if (!item)
            continue;
        if (auto* sound = dynamic_cast<C3DSound*>(item))
            sound->m_vPos = At(400, 300);
        item->zmin = 2;
        item->zmax = 23;
        item->m_vCoord = At(400, 300); // the anchor of the kinds placed by one point
        // Three points for every kind, whatever number it uses, so the loop needs no table of
        // kinds.
        for (QPoint p : {QPoint(400, 300), QPoint(480, 340), QPoint(420, 380)}) {
            V at = At(p.x(), p.y());
            item->SetCoord(at);
        }
        // The points were set one by one, so the bound is worked out before the view gets the
        // item.
        item->CalcBound();
        view->AddDrawItem(item, 0, 0);
        EXPECT_NE(render(), blank) << kind;
        // Removed again so that the next kind is compared with an otherwise blank map.
        view->RemoveDrawItem(item, 1);
    }
}

TEST_F(MapItems, FlightsAndOrbitsArePaintedOverTheItems)
{
    theOption->m_bShowCenterCross = 0;
    theOption->m_bShowScale = 0;
    auto render = [&] {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view->DrawMap(&painter);
        return image;
    };
    CDIPolygon* square = Square(350, 250, 100, "i");
    square->m_bFill = 1;
    square->m_clrFill = Gdiplus::Color(0xFF00FF00);
    view->AddDrawItem(square, 0, 0);
    const QImage items = render();
    // 32 pixels square about 400, 300, wholly inside the green square, so a change in it can only
    // come from something painted above the item.
    const QRect around(384, 284, 32, 32);
    // A flight at the square's middle (step 10).
    {
        CSingleLock lock(&view->m_lockFlights, TRUE);
        view->m_vecFlights.resize(1);
        const V at = At(400, 300);
        P data(at.x, at.y, 45);
        view->m_vecFlights[0].SetFlightData(data);
    }
    // Stopped with no lock held, so a worker waiting for the flights can finish. From here on only
    // this thread projects them.
    view->m_thrUpdatePoints.CloseThread(3000);
    {
        CSingleLock lock(&view->m_lockFlights, TRUE);
        CVec3Temp<double> centre = view->GetViewCenter();
        CSize size = view->m_szClient;
        // Does by hand the worker's step of turning coordinates into pixels for the present centre
        // and size.
        view->m_vecFlights[0].UpdatePoints(centre, size, view->m_pfnPixel);
    }
    const QImage flights = render();
    EXPECT_NE(flights.copy(around), items.copy(around)) << "step 10 over step 9";
    // An orbit whose satellite stands there too (step 11).
    CTLE iss = IssWithCatalog(25544, "ISS");
    view->AddOrbit(&iss, 1);
    {
        CSingleLock lock(&view->m_lockOrbits, TRUE);
        // Puts the satellite over the flight, replacing any position worked out from its elements,
        // so both are judged in the same box.
        view->m_vecOrbits[0]->m_vPos = At(400, 300);
    }
    view->CalcLayout(1); // the layout projects the orbits
    EXPECT_NE(render().copy(around), flights.copy(around)) << "step 11 over step 10";
}

// The side-bar panels with the real 2D map: checked satellites drawn as
// orbits, live flights from a local feed drawn as aircraft, and a favourite
// that brings back exactly its layers.

#include "app/shell/tests/AppTestSupport.h"

#include "app/shell/PDView.h"
#include "app/views/GEAppView.h"
#include "basekit/AppHelp.h"

#include "basekit/JTabCtrlBar.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "opt/Services.h"
#include "planview/DIOrbit.h"
#include "sidepane/DlgSidepaneFavorite.h"
#include "sidepane/DlgSidepaneGE.h"
#include "sidepane/LCFlight.h"
#include "sidepane/TCFavorite.h"
#include "sidepane/TCOrbit.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/MapLayer.h"
#include "webfetch/tests/TestHttpServer.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using app_testing::TestApp;
using P = CVec3Temp<double>;

namespace {

// Name line and two element lines, each ended by CR LF. Columns 3 to 7 of both element lines hold
// the catalogue number 25544, which the orbit test reads back from the map.
const char* const kIss = "ISS (ZARYA)\r\n"
                         "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\r\n"
                         "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\r\n";

using testing_support::WaitFor;

class SidepanePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both switches are set before InitInstance, so the start already sees them when it makes
        // the frame.
        app.m_bRealMap = true;
        app.m_bPanelPages = true;
        ASSERT_TRUE(app.InitInstance({}));
        // The cast gives null for a missing view as well as for one of another kind. The failed
        // ASSERT then skips the test body, but TearDown still runs.
        view = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        // Lets the resize and show events arrive before the map is moved. The first two flights of
        // the feed test lie within 0.01 degree of the centre set next.
        QCoreApplication::processEvents();
        view->Locate(P(116.5, 39.5, 10), 0);
    }
    void TearDown() override { app.ExitInstance(); }

    TestApp app;
    // Not owned. It is the view that was active in SetUp and does not follow a later switch, so
    // the globe test reads theActiveView again.
    CPDView* view = nullptr;
};

} // namespace

TEST_F(SidepanePages, ACheckedSatelliteIsDrawnAsAnOrbit)
{
    ASSERT_NE(theLeftBar, nullptr);
    auto* page = dynamic_cast<CTCOrbit*>(theLeftBar->GetView(CTCOrbit::CAPTION));
    ASSERT_NE(page, nullptr) << "the frame makes the satellite page";
    // The data is passed as a begin and an end pointer; strlen leaves the closing zero out.
    ASSERT_TRUE(page->ParseTLEData("stations", kIss, kIss + std::strlen(kIss)));
    // The parsed group is expected as the last top-level item. Ticking the group must reach its
    // one satellite, hence one orbit.
    HTREEITEM folder = page->topLevelItem(page->topLevelItemCount() - 1);
    page->ToggleCheck(folder);
    ASSERT_EQ(view->m_vecOrbits.size(), 1u);
    EXPECT_EQ(view->m_vecOrbits[0]->m_tle.m_nCatalog, 25544);
    // Deleting it takes the orbit off the map.
    page->SelectItem(folder);
    // The delete command works on the selected item, so the selection comes first.
    page->OnEditClear();
    EXPECT_TRUE(view->m_vecOrbits.empty());
}

// The outside globe program's page is on the side bar, and its view tells it
// the program is not installed.
TEST_F(SidepanePages, TheGlobeProgramsPageFollowsItsView)
{
    ASSERT_NE(theLeftBar, nullptr);
    auto* page = dynamic_cast<CDlgSidepaneGE*>(theLeftBar->GetView(CDlgSidepaneGE::CAPTION));
    ASSERT_NE(page, nullptr) << "the frame makes the program's page";
    testing_support::ScopedMessageBoxAnswers answers;
    // The help handler is replaced by an empty one while the command runs and put back right
    // after, so that the replacement does not reach later tests.
    auto previousHelp = SetAppHelp([](UINT, UINT) {});
    app.GetMainWnd()->OnCommand(32725);
    SetAppHelp(previousHelp);
    auto* ge = dynamic_cast<CGEAppView*>(theActiveView);
    ASSERT_NE(ge, nullptr);
    EXPECT_EQ(ge->GetSidePage(), page);
    // The control is found by its Qt object name, which is the decimal form of its id.
    const QString text = page->findChild<QLabel*>(QString::number(CDlgSidepaneGE::IDC_STATUS))->text();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("Google Earth: 没有安装"))) << text.toStdString();
}

TEST_F(SidepanePages, FlightsOfALocalFeedAreDrawnAtTheirPositions)
{
    TestHttpServer feed;
    TestHttpServer::Reply reply;
    reply.contentType = "application/json";
    // Two flights near the view's centre and one far off at 10, 10, which the list must count and
    // the map must leave out.
    reply.body = R"({"features":[
      {"geometry":{"coordinates":[116.5,39.5]},"properties":{"id":"A1","direction":270}},
      {"geometry":{"coordinates":[116.51,39.49]},"properties":{"id":"B2","direction":180}},
      {"geometry":{"coordinates":[10.0,10.0]},"properties":{"id":"C3","direction":0}}]})";
    feed.SetDefault(reply);
    ASSERT_TRUE(theServices->SetValue(CLCFlight::FEED_KEY, feed.Base().c_str()));
    {
        CLCFlight list;
        list.OnCreate();
        list.OnRefresh();
        // Waits for all three flights first. The count of two below then comes from the view's
        // choice and not from a feed read half way.
        ASSERT_TRUE(WaitFor([&] { return list.GetFlightCount() == 3; }));
        ASSERT_TRUE(WaitFor([&] {
            // The pass is run by hand on every poll, so the test does not depend on when the view
            // would run it.
            view->UpdatePointsPass();
            return view->m_vecFlights.size() == 2u;
        }));
        // The expected headings are half a turn from the feed's directions: 270 gives 90 and 180
        // gives 0.
        EXPECT_FLOAT_EQ(view->m_vecFlights[0].m_fHeading, 90);
        EXPECT_FLOAT_EQ(view->m_vecFlights[1].m_fHeading, 0);
    }
    // The list is gone by now, and the stored address is good only while the local server lives,
    // so it does not stay in the settings.
    theServices->SetValue(CLCFlight::FEED_KEY, "");
}

TEST_F(SidepanePages, AFavouriteBringsBackExactlyItsLayers)
{
    ASSERT_GE(theLayers->GetLayerCount(), 3);
    std::vector<int> ids;
    for (int pos = 0; pos < theLayers->GetLayerCount() && ids.size() < 2; ++pos) {
        MAPSERVER_PTR s = theLayers->GetLayer(pos);
        // Both layers must share the coordinate system of layer 0. Layers with coord 11 and
        // address layers are passed over, and the loop stops at two ids.
        if (s->coord != 11 && s->kind != MAPSERVER_KIND_ADDRESS && s->coord == theLayers->GetLayer(0)->coord)
            ids.push_back(s->id);
    }
    ASSERT_EQ(ids.size(), 2u);
    CDlgSidepaneFavorite* page =
        theLeftBar ? dynamic_cast<CDlgSidepaneFavorite*>(theLeftBar->GetView(CDlgSidepaneFavorite::CAPTION)) : nullptr;
    if (!page)
        GTEST_SKIP() << "the favourites page is off in this profile";
    theOption->m_bPlacemarkLayer = 1;
    // Two layers are to be shown together, so the single-layer option is off.
    theOption->m_bSingleLayer = 0;
    // The ids are stored in reverse and compared sorted, so the test checks the set of layers and
    // not their order. The stored zoom is 9.1, while the view is expected at 9.0.
    auto* record = new FAVORITE_ITEM{CString("两层"), 116.4, FAVORITE_ITEM::LatitudeToMercator(39.9), 9.1,
                                     {VIEW_PD, ids[1], ids[0]}};
    CTCFavorite* tree = page->m_pFavorite;
    // The double click takes the selected item, so the new record is selected before it.
    tree->SelectItem(tree->InsertRecord(record, TVI_ROOT));
    tree->OnDblclk();
    std::vector<int> shown = theLayers->GetEnableLayers();
    std::sort(shown.begin(), shown.end());
    std::vector<int> expected = ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    std::vector<int> drawn;
    {
        // The view's layer list is read under its lock, which is held for this block alone.
        CSingleLock lock(&view->m_lockLayers, TRUE);
        for (CMapLayer* layer : view->m_layers)
            drawn.push_back(layer->m_pServer->id);
    }
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, expected);
    EXPECT_NEAR(view->GetViewCenter().x, 116.4, 1e-9);
    EXPECT_NEAR(view->GetViewCenter().z, 9.0, 1e-9);
    // Deletes the record and saves the tree, so that the favourite is not left for a later test.
    tree->OnEditClear();
    tree->OnFileSave();
}

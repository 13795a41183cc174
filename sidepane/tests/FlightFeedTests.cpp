// The flight feed's replies, the tiles a view asks for, and the worker
// against a local feed: a fetch a "更新", fetches on every wait with auto
// update, and a close while the feed is slow.

#include "sidepane/LCFlight.h"

#include "PanelTestSupport.h"

#include "testing/WaitFor.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace panel_test;

namespace {

const std::string kTwo = Fixture("flight", "two.json");

// Collects what the parser hands to its callback, in the order of the reply and without merging by
// id.
std::vector<FLIGHT_ITEM> Parse(const std::string& text)
{
    std::vector<FLIGHT_ITEM> out;
    ParseAirportReply(text.data(), text.size(), [&](const FLIGHT_ITEM& f) { out.push_back(f); });
    return out;
}

using testing_support::WaitFor;

} // namespace

TEST(FlightFeed, RepliesAsATable)
{
    const std::vector<FLIGHT_ITEM> two = Parse(kTwo);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id, CString("CES123"));
    EXPECT_EQ(two[0].type, CString("A320"));
    EXPECT_EQ(two[0].origin, CString("PVG"));
    EXPECT_EQ(two[0].destination, CString("PEK"));
    EXPECT_FLOAT_EQ(two[0].longitude, 121.5f);
    EXPECT_FLOAT_EQ(two[0].latitude, 31.2f);
    EXPECT_FLOAT_EQ(two[0].direction, 225);
    EXPECT_FLOAT_EQ(two[0].altitude, 10600);
    EXPECT_FLOAT_EQ(two[0].speed, 830);
    EXPECT_FLOAT_EQ(two[1].longitude, -0.45f);

    // A flight needs a geometry, even an empty one, and an id. A broken pair after the id keeps
    // what was read so far, so A survives the missing colon, but properties that run to the end of
    // the text without closing give nothing.
    struct Case {
        const char* what;
        std::string reply;
        std::vector<std::string> ids;
    } cases[] = {
        {"no geometry", R"({"properties":{"id":"A"}})", {}},
        {"no id: skipped", R"({"geometry":{"coordinates":[1,2]},"properties":{"type":"X"}})", {}},
        {"a missing ':' ends the properties",
         R"({"geometry":{"coordinates":[1,2]},"properties":{"id":"A","type" "X"}})",
         {"A"}},
        {"an id without its ':'", R"({"geometry":{"coordinates":[1,2]},"properties":{"id" "A"}})", {}},
        {"a value unterminated at the end", R"({"geometry":{"coordinates":[1,2]},"properties":{"id":"AB)", {}},
        {"no properties' closing brace", R"({"geometry":{"coordinates":[1,2]},"properties":{"id":"A")", {}},
        {"no coordinates: at 0, 0", R"({"geometry":{},"properties":{"id":"Z"}})", {"Z"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const FLIGHT_ITEM& f : Parse(c.reply))
            ids.push_back(f.id.GetString());
        EXPECT_EQ(ids, c.ids) << c.what;
    }
}

TEST(FlightFeed, EveryCutOfTheFixtureStaysInItsBytes)
{
    // Each cut lives in a buffer of exactly its size: a read past it is an
    // error under the address sanitizer.
    for (size_t n = 0; n <= kTwo.size(); ++n) {
        // At n = 0 the vector is empty and its data pointer may be null, so the parser has to cope
        // with that too.
        std::vector<char> cut(kTwo.begin(), kTwo.begin() + long(n));
        size_t count = 0;
        ParseAirportReply(cut.data(), cut.size(), [&](const FLIGHT_ITEM&) { ++count; });
        // A cut may lose flights but must not make up more than the two the whole fixture holds.
        EXPECT_LE(count, 2u);
    }
}

TEST(FlightFeed, TileRangesAsATable)
{
    struct Case {
        const char* what;
        // The centre is in world pixels with 256 to a tile, and the ranges exclude their upper
        // end. At the right edge in zoom 5 the view starts at 8192 - 400 = 7792, in tile 30, and
        // the end is held at 32, the number of tiles across.
        double px, py;
        int w, h, z;
        int x0, x1, y0, y1;
    } cases[] = {
        {"the whole world at zoom 2", 512, 512, 1920, 1080, 2, 0, 4, 0, 4},
        {"at the left and top edge", 0, 0, 800, 600, 5, 0, 2, 0, 1},
        {"at the right edge", 32 * 256, 100, 800, 600, 5, 30, 32, 0, 2},
        {"zoom 0", 128, 128, 800, 600, 0, 0, 1, 0, 1},
        {"a negative zoom is zoom 0", 128, 128, 800, 600, -3, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        int x0, x1, y0, y1;
        GetFlightTiles(c.px, c.py, c.w, c.h, c.z, x0, x1, y0, y1);
        EXPECT_EQ((std::vector<int>{x0, x1, y0, y1}), (std::vector<int>{c.x0, c.x1, c.y0, c.y1})) << c.what;
        EXPECT_GE(x0, 0);
        EXPECT_GE(y0, 0);
        // At zoom 2 the whole world is 4 x 4 = 16 tiles, so a large window cannot ask for more.
        EXPECT_LE((x1 - x0) * (y1 - y0), c.z == 2 ? 16 : 1 << 20);
    }
}

TEST(FlightFeed, ParseAirportDataMergesById)
{
    CLCFlight list;
    EXPECT_EQ(list.ParseAirportData(kTwo.data(), kTwo.size()), 2);
    EXPECT_EQ(list.m_bReady, 1);
    std::string moved = kTwo;
    // The replacement is as long as the original and touches the first match alone, so just the
    // longitude of CES123 changes.
    moved.replace(moved.find("121.5"), 5, "122.0");
    // The result counts the flights in the reply, not the new ones: both ids are known already,
    // and the list still holds two.
    EXPECT_EQ(list.ParseAirportData(moved.data(), moved.size()), 2);
    EXPECT_EQ(list.GetFlightCount(), 2);
    // The rows follow the records through the event loop, so they are counted after the pending
    // events have run.
    QApplication::processEvents();
    EXPECT_EQ(list.GetItemCount(), 2); // one row an id
    using P = CVec3Temp<double>;
    CVec2Temp<double> lt(-180, 90), rb(180, -90);
    std::vector<P> out;
    list.GetFlights(out, lt, rb);
    // The heading is the direction less 180, so 225 becomes 45 and 90 becomes -90. The order is
    // not that of the reply, where CES123 comes first. The f suffixes match the float precision
    // the coordinates are stored in.
    EXPECT_EQ(out, (std::vector<P>{P(-0.45f, 51.47f, 90.0 - 180), P(122.0, 31.2f, 225.0 - 180)}));
    // Reading the flights takes the ready value back to 0, where a reply with flights had set it
    // to 1.
    EXPECT_EQ(list.m_bReady, 0);
    // A reply without geometry leaves the ready value as it was.
    const std::string none = R"({"features":[]})";
    EXPECT_EQ(list.ParseAirportData(none.data(), none.size()), 0);
    EXPECT_EQ(list.m_bReady, 0);
    // Clearing is tried with a row selected, so the selection must not keep anything alive.
    list.SelectRow(0);
    list.OnClearAll();
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetFlightCount(), 0);
}

class FlightWorker : public ::testing::Test {
protected:
    FlightWorker()
    {
        TestHttpServer::Reply reply;
        reply.body = kTwo;
        reply.contentType = "application/json";
        m_server.SetDefault(reply);
        // Built here and not in the initializer list because the configuration needs the address
        // of the running server. As a later member than the server, the world is also destroyed
        // before it.
        m_world = std::make_unique<CPanelWorld>("flights", std::string(),
                                                std::string("FlightFeedHost=") + m_server.Base() + "\n");
        m_views.m_map.m_vCenter = {121.5, 31.2, 2};
        m_views.m_map.m_szClient = CSize(1920, 1080);
    }
    size_t Fetches() const { return m_server.Requests().size(); }

    TestHttpServer m_server;
    std::unique_ptr<CPanelWorld> m_world;
    CRecordingViewMgr m_views;
};

TEST_F(FlightWorker, RefreshFetchesOnceAndAutoUpdateOnEveryWait)
{
    CLCFlight list;
    // Set before OnCreate so the worker starts with the short wait. The 300 ms sleeps then span
    // about six waits, enough for an unwanted fetch to show.
    list.m_nWaitMs = 50;
    list.OnCreate();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Fetches(), 0u); // without auto update nothing is fetched

    list.OnCommand(CLCFlight::ID_REFRESH);
    // Each tile gets the same two flights as its reply, and merging by id keeps the list at two
    // rows.
    ASSERT_TRUE(WaitFor([&] { return list.GetItemCount() == 2; }));
    // Zoom 2, a screen of 1920 x 1080 around Shanghai: the world's 4 x 4 tiles.
    const size_t once = 16;
    // The rows can be complete after the first tile's reply, so the full number of requests is
    // awaited separately.
    ASSERT_TRUE(WaitFor([&] { return Fetches() == once; }));
    for (const std::string& path : m_server.Requests())
        EXPECT_EQ(path.rfind("/ajax/airport_vicinity_json.rvt?z=2;x=", 0), 0u) << path;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Fetches(), once);

    list.OnCommand(CLCFlight::ID_PAUSE);
    // 16 requests are already counted, so reaching 48 takes two more full rounds without another
    // refresh.
    ASSERT_TRUE(WaitFor([&] { return Fetches() >= 3 * once; }));
    // The command is a toggle: the first use turned auto update on and this one turns it off
    // before the list goes.
    list.OnCommand(CLCFlight::ID_PAUSE);
}

TEST_F(FlightWorker, ClosingWhileTheFeedIsSlowEndsCleanly)
{
    TestHttpServer::Reply slow;
    slow.body = kTwo;
    slow.delayMs = 4000;
    m_server.SetDefault(slow);
    // Held by pointer so the test can destroy the list at a chosen moment, while the server holds
    // its reply back for 4 seconds.
    auto list = std::make_unique<CLCFlight>();
    list->m_nWaitMs = 50;
    list->OnCreate();
    list->OnRefresh();
    ASSERT_TRUE(WaitFor([&] { return Fetches() >= 1; }));
    // The page goes while a fetch waits for the feed: the worker ends, the
    // records go after it.
    list.reset();
    EXPECT_EQ(theFlight, nullptr);
}

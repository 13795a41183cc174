/*
 * Exercises the web elevation store without a network: reply parsing, request addresses, batch
 * fetching, point and box queries, failures and the service setting. The fixture gives a test its
 * own folder and database and a fake service as fetch function. That service answers with the
 * KnownHeight slope, so a test can work out the height expected at a position. Its request and
 * position counters show whether an answer came from the database or had to be asked for.
 */
#include "terrainkit/SQLiteGoogleDEM.h"

#include "opt/Services.h"
#include "terrainkit/tests/ElevationAnswer.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using elevation_testing::FakeElevationService;
using elevation_testing::KnownHeight;
using V = CVec2Temp<double>;
using P = CVec3Temp<double>;

// The store holds a fetch function that points back at m_service, so the service has to outlive
// the store. TearDown drops the store first, and the member order would give the same result,
// since m_store is declared last and destroyed first.
class WebDem : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ts::MakeTempFolder("webdem");
        m_store = std::make_unique<CSQLiteGoogleDEM>((m_dir / "webdem.db").string().c_str());
        m_store->SetServiceUrl(m_service.Address().c_str());
        // Without this the store would not reach the fake service; a test that builds a store of
        // its own has to set it again.
        m_store->SetWebFetch(m_service.Fetch());
    }
    void TearDown() override { m_store.reset(); }
    // n x n positions of the grid of step degrees from (lon, lat).
    static std::vector<V> Grid(double lon, double lat, double step, int n)
    {
        // Longitude runs fastest, so the point of row r and column c has index r * n + c.
        std::vector<V> grid;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                grid.emplace_back(lon + c * step, lat + r * step);
        return grid;
    }

    fs::path m_dir;
    FakeElevationService m_service;
    std::unique_ptr<CSQLiteGoogleDEM> m_store;
};

} // namespace

TEST(ElevationReply, Table)
{
    // Heights and positions are compared only for rows with count above 0. An empty result list is
    // a good reply with no heights, while a null elevation is a good result without a height. An
    // elevation that is missing, a string or 99999 spoils the reply, and so does a latitude of 91.
    struct Row {
        const char* reply;
        bool ok;
        int count;
        bool hasHeight0;
        double height0;
        bool hasPosition0;
    } rows[] = {
        {R"({"results":[{"elevation":12.5,"location":{"lat":39.9,"lng":116.4}}],"status":"OK"})", true, 1, true, 12.5,
         true},
        {R"({"results":[{"latitude":39.9,"longitude":116.4,"elevation":-3}]})", true, 1, true, -3, true},
        {R"({"results":[{"elevation":null,"location":{"lat":39.9,"lng":116.4}}],"status":"OK"})", true, 1, false, 0,
         true},
        {R"({"results":[{"elevation":8.25}]})", true, 1, true, 8.25, false},
        {R"({"results":[],"status":"OK"})", true, 0, false, 0, false},
        {R"({"results":[{"elevation":1}],"status":"OVER_QUERY_LIMIT"})", false, 0, false, 0, false},
        {R"({"error":"no"})", false, 0, false, 0, false},
        {R"({"results":{"elevation":1}})", false, 0, false, 0, false},
        {R"({"results":[{"elevation":"12"}]})", false, 0, false, 0, false},
        {R"({"results":[{"location":{"lat":1,"lng":2}}]})", false, 0, false, 0, false},
        {R"({"results":[{"elevation":99999}]})", false, 0, false, 0, false},
        {R"({"results":[{"elevation":1,"location":{"lat":91,"lng":2}}]})", false, 0, false, 0, false},
        {R"({"results":[1,2]})", false, 0, false, 0, false},
        {R"([{"elevation":1}])", false, 0, false, 0, false},
        {R"({"results":[{"elevation":1})", false, 0, false, 0, false},
        {"", false, 0, false, 0, false},
        {"<html>busy</html>", false, 0, false, 0, false},
    };
    for (const Row& row : rows) {
        std::vector<WEB_DEM_RESULT> results;
        CString why;
        // The OVER_QUERY_LIMIT row carries a readable height and must still fail, because a status
        // other than OK overrules the results.
        const BOOL ok = ParseElevationReply(row.reply, strlen(row.reply), results, &why);
        EXPECT_EQ(bool(ok), row.ok) << row.reply;
        // Checked for refused replies too: a failed parse must hand back no half-read results.
        EXPECT_EQ(int(results.size()), row.count) << row.reply;
        // The reason is filled exactly when parsing fails, so a caller can show it without a
        // second test.
        EXPECT_EQ(ok != 0, why.IsEmpty()) << row.reply;
        if (row.count > 0) {
            EXPECT_EQ(results[0].hasHeight, row.hasHeight0) << row.reply;
            EXPECT_EQ(results[0].hasPosition, row.hasPosition0) << row.reply;
            if (row.hasHeight0) {
                EXPECT_FLOAT_EQ(results[0].height, float(row.height0)) << row.reply;
            }
        }
    }
}

TEST(ElevationReply, RequestAddress)
{
    // Points are (longitude, latitude) but the address wants latitude first, so {116.4, 39.9}
    // becomes 39.9000000,116.4000000. Points are separated by %7C, the escaped form of the bar.
    const std::vector<V> two = {{116.4, 39.9}, {-0.5, -10.25}};
    EXPECT_STREQ(CSQLiteGoogleDEM::MakeRequestUrl("http://h/lookup?locations={locations}&key=k", two),
                 "http://h/lookup?locations=39.9000000,116.4000000%7C-10.2500000,-0.5000000&key=k");
    // An address without the placeholder gets the parameter appended, with a question mark here
    // and with an ampersand when it already has a query, as in the next case.
    EXPECT_STREQ(CSQLiteGoogleDEM::MakeRequestUrl("http://h/v1/srtm90m", {V(1, 2)}),
                 "http://h/v1/srtm90m?locations=2.0000000,1.0000000");
    EXPECT_STREQ(CSQLiteGoogleDEM::MakeRequestUrl("http://h/e?x=1", {V(1, 2)}),
                 "http://h/e?x=1&locations=2.0000000,1.0000000");
}

TEST_F(WebDem, ABatchFillsTheStoreAndTheBoxQueriesReadItBack)
{
    for (elevation_testing::Form form : {elevation_testing::GOOGLE, elevation_testing::OPEN_ELEVATION}) {
        m_service.SetForm(form);
        // The two reply forms fill grids 16 degrees apart, so no point of the second overwrites
        // one of the first and the count can reach 2 x 100.
        const std::vector<V> grid = Grid(form == elevation_testing::GOOGLE ? 116.0 : 100.0, 39.0, 0.01, 10);
        std::vector<float> heights;
        std::vector<int> statuses;
        CString why;
        ASSERT_TRUE(m_store->FetchBatch(grid, 0.01, heights, statuses, &why)) << why.GetString();
        for (size_t i = 0; i < grid.size(); ++i) {
            double h = 0;
            ASSERT_TRUE(KnownHeight(grid[i].x, grid[i].y, h));
            EXPECT_EQ(statuses[i], DGS_WEB);
            EXPECT_FLOAT_EQ(heights[i], float(h));
        }
    }
    // A batch of 100 positions travels in one request, hence one for each form.
    EXPECT_EQ(m_service.Requests(), 2);
    EXPECT_EQ(m_store->GetCount(), 200);

    // The box 116.02..116.05 x 39.03..39.04 (edges included): 4 x 2 points.
    std::vector<P> box;
    // The corners are east-south and west-north: the query has to sort longitudes and latitudes
    // itself. Columns 116.02 to 116.05 and rows 39.03 and 39.04 give the 8 points.
    EXPECT_EQ(m_store->OrginQuery(V(116.05, 39.03), V(116.02, 39.04), box, 0), 8);
    ASSERT_EQ(box.size(), 8u);
    for (const P& p : box) {
        // Grid positions come from sums such as 116.0 + 2 * 0.01, which may differ from the
        // literal 116.02 in the last bits.
        EXPECT_GE(p.x, 116.02 - 1e-12);
        EXPECT_LE(p.x, 116.05 + 1e-12);
        double h = 0;
        KnownHeight(p.x, p.y, h);
        // Heights here are near 4722, where rounding to a float can shift a value by up to
        // 0.00024; the tolerance leaves room for that.
        EXPECT_NEAR(p.z, h, 1e-3);
    }
    std::vector<P> all;
    EXPECT_EQ(m_store->OrginQueryAll(all), 200);

    // Deleting two points removes exactly those two.
    const std::vector<P> gone = {box[1], box[5]};
    // The points to delete are ones the store returned itself, so their coordinates match the
    // stored ones to the last bit.
    EXPECT_EQ(m_store->OrginDelete(gone), 2);
    std::vector<P> after;
    // The same box with its corners given the other way round must find the remaining 8 - 2
    // points.
    m_store->OrginQuery(V(116.02, 39.04), V(116.05, 39.03), after, 0);
    ASSERT_EQ(after.size(), 6u);
    for (const P& p : after)
        for (const P& g : gone)
            EXPECT_FALSE(p.x == g.x && p.y == g.y);
    EXPECT_EQ(m_store->OrginDelete({}), 0);
    EXPECT_EQ(m_store->GetCount(), 198);

    // The store keeps its points for the next start.
    m_store = std::make_unique<CSQLiteGoogleDEM>((m_dir / "webdem.db").string().c_str());
    // The new store is constructed before the assignment destroys the old one, so for a moment
    // both have the same database file open.
    EXPECT_EQ(m_store->GetCount(), 198);
}

TEST_F(WebDem, PointQueriesTakeTheCellOfTheNearestStoredPoint)
{
    std::vector<float> heights;
    std::vector<int> statuses;
    ASSERT_TRUE(m_store->FetchBatch(Grid(116.0, 39.0, 0.01, 3), 0.01, heights, statuses));
    // Latitude 61 lies north of the slope's limit of 60. The batch still succeeds: a null height
    // is an answer, and it is kept as a void.
    ASSERT_TRUE(m_store->FetchBatch({V(10.0, 61.0)}, 0.01, heights, statuses)); // no height there
    ASSERT_EQ(statuses[0], DGS_VOID);
    // The stored step of 0.01 makes a point answer for 0.005 degrees to either side. 116.0149,
    // 39.0051 is 0.0049 from 116.01 and from 39.01 and so takes that point, while 115.994 is 0.006
    // from the nearest column and finds nothing. A void covers its cell in the same way, and
    // longitude 200 is off the globe.
    struct Row {
        double lon, lat;
        DEM_GOOGLE_STATUS status;
        double nearLon, nearLat;
    } rows[] = {
        {116.01, 39.01, DGS_STORED, 116.01, 39.01},
        {116.0149, 39.0051, DGS_STORED, 116.01, 39.01},
        {115.996, 39.0, DGS_STORED, 116.0, 39.0},  // within half a step outside the grid
        {115.994, 39.0, DGS_NOTILE, 0, 0},         // beyond it
        {116.02, 39.026, DGS_NOTILE, 0, 0},
        {10.003, 61.0, DGS_VOID, 0, 0},
        {-5, 0, DGS_NOTILE, 0, 0},
        {200, 0, DGS_VOID, 0, 0},
    };
    const int asked = m_service.Requests();
    for (const Row& row : rows) {
        // Starting from 1 shows that a query without a height really writes NO_DATA.
        float h = 1;
        EXPECT_EQ(m_store->OrginQuery(row.lon, row.lat, h, 0), row.status) << row.lon << "," << row.lat;
        if (row.status == DGS_STORED) {
            double expected = 0;
            KnownHeight(row.nearLon, row.nearLat, expected);
            EXPECT_FLOAT_EQ(h, float(expected)) << row.lon << "," << row.lat;
        } else {
            EXPECT_EQ(h, CSRTM::NO_DATA);
        }
    }
    EXPECT_EQ(m_service.Requests(), asked) << "the store's queries never ask the service";

    // With web set a missing position is asked and then kept (step 0).
    float h = 0;
    // The last argument lets the query go to the service. The answer is kept with step 0, so the
    // repeat is DGS_STORED and even 0.0001 degrees away nothing is found.
    EXPECT_EQ(m_store->OrginQuery(-5.0, 1.0, h, 1), DGS_WEB);
    EXPECT_EQ(m_service.Requests(), asked + 1);
    EXPECT_EQ(m_store->OrginQuery(-5.0, 1.0, h, 1), DGS_STORED);
    EXPECT_EQ(m_store->OrginQuery(-5.0001, 1.0, h, 0), DGS_NOTILE) << "a single point covers only itself";
    EXPECT_EQ(m_service.Requests(), asked + 1);
}

TEST_F(WebDem, GetWebDemsAsksOnlyWhatTheStoreLacksUnlessAskedAgain)
{
    float h = 0;
    ASSERT_EQ(m_store->GetWebDem(116.0, 39.0, h), DGS_WEB);
    std::vector<int> statuses;
    std::vector<float> values;
    // Three positions are spread evenly from corner to corner, both ends included: 116.0, 116.1
    // and 116.2. The first was stored by the call above.
    EXPECT_EQ(m_store->GetWebDems(V(116.0, 39.0), V(116.2, 39.0), 3, statuses, values, 0), 3);
    ASSERT_EQ(statuses, (std::vector<int>{DGS_STORED, DGS_WEB, DGS_WEB}));
    // Values come in threes of longitude, latitude and height, so the second position occupies
    // indexes 3 to 5.
    ASSERT_EQ(values.size(), 9u);
    EXPECT_FLOAT_EQ(values[3], 116.1f);
    EXPECT_FLOAT_EQ(values[4], 39.0f);
    double expected = 0;
    KnownHeight(116.1, 39.0, expected);
    EXPECT_FLOAT_EQ(values[5], float(expected));
    // One position from the single query plus the two that were lacking; the stored one is not
    // sent again.
    EXPECT_EQ(m_service.Positions(), 3);
    // A last argument of 1 asks for stored positions too, which takes the count from 3 to 6.
    m_store->GetWebDems(V(116.0, 39.0), V(116.2, 39.0), 3, statuses, values, 1);
    EXPECT_EQ(statuses, (std::vector<int>{DGS_WEB, DGS_WEB, DGS_WEB}));
    EXPECT_EQ(m_service.Positions(), 6);
    // 250 positions go in three requests.
    const int requests = m_service.Requests();
    m_store->GetWebDems(V(0, 0), V(2.49, 0), 250, statuses, values, 1);
    EXPECT_EQ(m_service.Requests(), requests + 3);
}

TEST_F(WebDem, FailuresStoreNothing)
{
    std::vector<float> heights;
    std::vector<int> statuses;
    CString why;
    // A service that fails.
    m_service.FailWith(503);
    // The fake returns -503 in place of a byte count. Both positions must still get a status, so
    // that the caller's arrays stay in step with its points.
    EXPECT_FALSE(m_store->FetchBatch({V(1, 1), V(2, 2)}, 0, heights, statuses, &why));
    EXPECT_EQ(statuses, (std::vector<int>{DGS_BADFILE, DGS_BADFILE}));
    EXPECT_FALSE(why.IsEmpty());
    float h = 0;
    EXPECT_EQ(m_store->GetWebDem(1, 1, h), DGS_BADFILE);
    m_service.FailWith(0);
    // A reply for another number of positions or for other positions.
    for (const char* body : {R"({"results":[{"elevation":1},{"elevation":2}]})",
                             R"({"results":[{"elevation":1,"location":{"lat":3.1,"lng":3}}]})"}) {
        // Both bodies are well-formed replies, so only the comparison with the question can refuse
        // them: two results for one position, or latitude 3.1 where 3 was asked.
        m_store->SetWebFetch([body](const char*, char* buf, int size) {
            const int n = int(strlen(body));
            if (n > size)
                return -3;
            memcpy(buf, body, size_t(n));
            return n;
        });
        EXPECT_EQ(m_store->GetWebDem(3, 3, h), DGS_BADFILE) << body;
    }
    m_store->SetWebFetch(m_service.Fetch());
    // Counted after the failing service and both mismatched replies, so a height stored by one of
    // them would show here.
    EXPECT_EQ(m_store->GetCount(), 0);
    // No service set: nothing is asked.
    const int requests = m_service.Requests();
    m_store->SetServiceUrl("");
    EXPECT_EQ(m_store->GetWebDem(5, 5, h), DGS_NONE);
    EXPECT_FALSE(m_store->FetchBatch({V(5, 5)}, 0, heights, statuses, &why));
    // The reason has to name the setting, since a missing address is something the user can fill
    // in.
    EXPECT_NE(why.Find(CSQLiteGoogleDEM::SERVICE_KEY), -1);
    EXPECT_EQ(m_service.Requests(), requests);
    // Too many positions, or a position off the globe.
    m_store->SetServiceUrl(m_service.Address().c_str());
    // The positions are valid in themselves, so the batch is refused for its size alone.
    EXPECT_FALSE(m_store->FetchBatch(std::vector<V>(CSQLiteGoogleDEM::BATCH + 1, V(1, 1)), 0, heights, statuses));
    EXPECT_FALSE(m_store->FetchBatch({V(1, 95)}, 0, heights, statuses));
    // Both batches are turned down before the fetch function is called.
    EXPECT_EQ(m_service.Requests(), requests);
}

TEST_F(WebDem, AnUnreadableStoreAnswersNothingAndIsKept)
{
    const fs::path bad = m_dir / "bad.db";
    ts::WriteFileBytes(bad, {'n', 'o', 't', ' ', 'a', ' ', 'd', 'b', 0, 1, 2, 3});
    CSQLiteGoogleDEM store(bad.string().c_str());
    store.SetServiceUrl(m_service.Address().c_str());
    store.SetWebFetch(m_service.Fetch());
    EXPECT_FALSE(store.IsReady());
    float h = 0;
    // An unusable store answers like an empty one, so callers need no special case for it.
    EXPECT_EQ(store.OrginQuery(1, 1, h, 0), DGS_NOTILE);
    std::vector<float> heights;
    std::vector<int> statuses;
    EXPECT_FALSE(store.FetchBatch({V(1, 1)}, 0, heights, statuses));
    // The 12 bytes written above are still there: opening must not replace a file it cannot read
    // with a new database.
    EXPECT_EQ(ts::ReadFileBytes(bad).size(), 12u);
}

TEST_F(WebDem, TheServiceAddressIsTheSettingOfServicesIni)
{
    const fs::path program = m_dir / "program";
    fs::create_directories(program);
    // The shipped file has the key, empty, under its comment.
    const fs::path shipped = ts::SourceFolder() / ".." / ".." / "data" / "services.ini";
    std::ifstream in(shipped);
    std::string previous, line;
    bool found = false;
    while (std::getline(in, line)) {
        // Nothing may follow the equals sign: as shipped, no service is set and so none is asked.
        if (line == std::string(CSQLiteGoogleDEM::SERVICE_KEY) + "=") {
            found = true;
            // rfind with position 0 matches only at the start of the line. A key on the first line
            // fails as well, because previous is still empty then.
            EXPECT_EQ(previous.rfind("; ", 0), 0u) << "a comment above the key";
        }
        previous = line;
    }
    EXPECT_TRUE(found);

    // The temporary stream is closed at the end of this statement, so the file is complete before
    // CServices reads it.
    std::ofstream(program / "services.ini") << CSQLiteGoogleDEM::SERVICE_KEY << "=" << m_service.Address() << "\n";
    CServices* before = theServices;
    {
        CServices services((program.string() + "/").c_str());
        theServices = &services;
        // SetServiceUrl is not called on this store, so its address can only come from
        // theServices.
        CSQLiteGoogleDEM store((m_dir / "other.db").string().c_str());
        store.SetWebFetch(m_service.Fetch());
        float h = 0;
        EXPECT_EQ(store.GetWebDem(116.5, 39.5, h), DGS_WEB);
        ASSERT_TRUE(services.SetValue(CSQLiteGoogleDEM::SERVICE_KEY, ""));
        // The emptied setting counts at once for a store already in use, which means the address
        // is looked up again rather than kept from the first request.
        EXPECT_EQ(store.GetWebDem(116.6, 39.5, h), DGS_NONE);
        theServices = before;
    }
    EXPECT_EQ(m_service.Requests(), 1);
}

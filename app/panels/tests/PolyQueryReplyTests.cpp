// The boundary query's readers of outside bytes and its ArcGIS address: the
// script page's reply as a table, the query address of each source, and the
// ring reader on fixture replies under tests/data/arcgis/.

#include "app/panels/PolyQueryReply.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using VERTICES = std::vector<std::pair<double, double>>;

struct EXPECTED_POLYGON {
    std::string name;
    VERTICES vertices;
};

// A failed ASSERT returns from this helper only, so the calling test goes on to its next case; the
// label in the message tells which case broke.
void ExpectPolygons(const std::vector<CDIPolygon>& got, const std::vector<EXPECTED_POLYGON>& expected,
                    const std::string& label)
{
    // The sizes must agree before the loop starts, because expected is indexed by positions in
    // got.
    ASSERT_EQ(got.size(), expected.size()) << label;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].m_strName.str(), expected[i].name) << label << " #" << i;
        ASSERT_EQ(got[i].m_vCoords.size(), expected[i].vertices.size()) << label << " #" << i;
        // The starting values lie outside the coordinates used here, so the first vertex replaces
        // all four. The bound is then worked out from the delivered vertices, not from the
        // expected ones.
        double left = 1e9, right = -1e9, top = -1e9, bottom = 1e9;
        for (size_t v = 0; v < got[i].m_vCoords.size(); ++v) {
            EXPECT_DOUBLE_EQ(got[i].m_vCoords[v].x, expected[i].vertices[v].first) << label << " #" << i << "." << v;
            EXPECT_DOUBLE_EQ(got[i].m_vCoords[v].y, expected[i].vertices[v].second) << label << " #" << i << "." << v;
            left = std::min(left, got[i].m_vCoords[v].x), right = std::max(right, got[i].m_vCoords[v].x);
            top = std::max(top, got[i].m_vCoords[v].y), bottom = std::min(bottom, got[i].m_vCoords[v].y);
        }
        // Every delivered polygon carries its bound.
        EXPECT_DOUBLE_EQ(got[i].lt.x, left) << label;
        // lt pairs the smallest x with the largest y: for the vertices 116,39 117,39 117,40 it is
        // (116, 40), and br is (117, 39).
        EXPECT_DOUBLE_EQ(got[i].lt.y, top) << label;
        EXPECT_DOUBLE_EQ(got[i].br.x, right) << label;
        EXPECT_DOUBLE_EQ(got[i].br.y, bottom) << label;
    }
}

std::string Fixture(const char* name)
{
    const auto bytes = testing_support::ReadFileBytes(testing_support::SourceFolder() / "tests" / "data" / "arcgis" / name);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(PolyQueryReply, ScriptReplies)
{
    const VERTICES square = {{116.0, 39.0}, {117.0, 39.0}, {117.0, 40.0}};
    // A reply is a polygon count and ';', then for each polygon a vertex count, ':' and its "x,y;"
    // vertices. The name suffix follows the place in the reply, not the number delivered: when the
    // first polygon is dropped for having one vertex, the second is still "北京-1". A vertex equal
    // to the one before it is skipped, so four announced vertices give three. In "3:5,5;6" only
    // one vertex can be read, so that polygon is dropped while the two before it stay.
    const struct {
        const char* label;
        const char* reply;
        std::vector<EXPECTED_POLYGON> expected;
    } kCases[] = {
        {"count 0", "0;", {}},
        {"empty reply", "", {}},
        {"no ';'", "1:2:116,39,117,40", {}},
        {"one polygon", "1;3:116,39;117,39;117,40;", {{"北京", square}}},
        // The single vertex is neither delivered nor carried into the next.
        {"one vertex, then a good one", "2;1:1,1;3:116,39;117,39;117,40;", {{"北京-1", square}}},
        {"a repeated vertex", "1;4:116,39;116,39;117,39;117,40;", {{"北京", square}}},
        {"three polygons", "3;2:1,1;2,2;2:3,3;4,4;2:5,5;6,6;",
         {{"北京", {{1, 1}, {2, 2}}}, {"北京-1", {{3, 3}, {4, 4}}}, {"北京-2", {{5, 5}, {6, 6}}}}},
        {"a broken polygon after two good ones (no ':')", "3;2:1,1;2,2;2:3,3;4,4;2",
         {{"北京", {{1, 1}, {2, 2}}}, {"北京-1", {{3, 3}, {4, 4}}}}},
        {"a broken polygon after two good ones (no ',')", "3;2:1,1;2,2;2:3,3;4,4;3:5,5;6",
         {{"北京", {{1, 1}, {2, 2}}}, {"北京-1", {{3, 3}, {4, 4}}}}},
        // A missing ';' ends reading after the polygon its vertex went into.
        {"the last ';' missing", "2;2:1,1;2,2;2:3,3;4,4", {{"北京", {{1, 1}, {2, 2}}}, {"北京-1", {{3, 3}, {4, 4}}}}},
        {"a count beyond the polygons", "9;2:1,1;2,2;", {{"北京", {{1, 1}, {2, 2}}}}},
        {"decimals and signs", "1;2:-73.5,-12.25;0.125,1e1;", {{"北京", {{-73.5, -12.25}, {0.125, 10}}}}},
    };
    for (const auto& c : kCases) {
        // Each case gets its own list, so polygons from one reply cannot be counted in the next.
        std::vector<CDIPolygon> out;
        CPolyQueryReply::ParseScriptReply(c.reply, "北京", out);
        ExpectPolygons(out, c.expected, c.label);
    }
}

TEST(PolyQueryReply, ArcgisAddressOfEachSource)
{
    // The tail starts with the escaped '%' and the quote that close the like pattern, so Hebei is
    // asked for as '%Hebei%'. Only the callback's number differs between sources, which is why
    // each case adds it after the tail.
    const std::string tail = "%25'&returnGeometry=true&spatialRel=esriSpatialRelEnvelopeIntersects&outFields=&callback="
                             "dojo.io.script.jsonp_dojoIoScript";
    // Sources 1, 2 and 3 map to layers 3, 4 and 5 and callback numbers 7, 8 and 10; source 3
    // searches CNAME instead of NAME. A slash at the end of the base is not doubled. A quote in
    // the name is doubled for the where clause and then escaped, so O'Brien becomes O%27%27Brien,
    // and Chinese names go out as escaped UTF-8 bytes.
    const struct {
        int source;
        const char* base;
        const char* name;
        // Empty for a source outside 1 to 3, which has no address.
        std::string url;
    } kCases[] = {
        {1, "http://127.0.0.1:8080", "Hebei",
         "http://127.0.0.1:8080/arcgis/rest/services/ch/MapServer/3/query?f=json&where=NAME%20like%20'%25Hebei" + tail +
             "7._jsonpCallback"},
        {2, "http://127.0.0.1:8080/", "O'Brien",
         "http://127.0.0.1:8080/arcgis/rest/services/ch/MapServer/4/query?f=json&where=NAME%20like%20'%25O%27%27Brien" +
             tail + "8._jsonpCallback"},
        {3, "https://maps.example:9443", "北京",
         "https://maps.example:9443/arcgis/rest/services/ch/MapServer/5/query?f=json&where=CNAME%20like%20'%25"
         "%E5%8C%97%E4%BA%AC" + tail + "10._jsonpCallback"},
        {3, "http://h", "a b&c",
         "http://h/arcgis/rest/services/ch/MapServer/5/query?f=json&where=CNAME%20like%20'%25a%20b%26c" + tail +
             "10._jsonpCallback"},
        {0, "http://h", "x", ""},
        {4, "http://h", "x", ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CPolyQueryReply::ArcgisQueryUrl(c.base, c.source, c.name).str(), c.url) << c.source << " " << c.name;
}

TEST(PolyQueryReply, ArcgisRepliesRingByRing)
{
    // These rings are closed: the last vertex repeats the first and is delivered too, so a
    // triangle counts four vertices.
    const VERTICES first = {{116.1, 39.5}, {116.9, 39.5}, {116.9, 40.5}, {116.1, 39.5}};
    const VERTICES second = {{117.0, 39.0}, {117.5, 39.0}, {117.5, 39.6}, {117.0, 39.0}};
    const VERTICES south = {{110.0, 20.0}, {111.0, 20.0}, {111.0, 21.0}, {110.0, 20.0}};
    // Every ring becomes a polygon of its own, even when two belong to one feature, and the suffix
    // counts on across them. A ring left with two vertices is still delivered.
    const struct {
        const char* file;
        std::vector<EXPECTED_POLYGON> expected;
    } kCases[] = {
        {"two-features.js", {{"河北", first}, {"河北-1", second}}},
        {"feature-of-two-rings.js",
         {{"河北", {{120.0, 30.0}, {121.0, 30.0}, {121.0, 31.0}, {120.0, 30.0}}},
          {"河北-1", {{120.2, 30.2}, {120.4, 30.2}, {120.4, 30.4}, {120.2, 30.2}}}}},
        {"last-ring-cut-two.js", {{"河北", south}, {"河北-1", {{112.0, 22.0}, {113.0, 22.0}}}}},
        {"last-ring-cut-one.js", {{"河北", south}}},
        // The reader needs the service's own spacing.
        {"pretty-printed.json", {}},
    };
    for (const auto& c : kCases) {
        const std::string reply = Fixture(c.file);
        // Without this check an empty fixture would pass the pretty-printed case, which expects no
        // polygons.
        ASSERT_FALSE(reply.empty()) << c.file;
        std::vector<CDIPolygon> out;
        CPolyQueryReply::ParseArcgisReply(reply.data(), reply.size(), "河北", out);
        ExpectPolygons(out, c.expected, c.file);
    }
}

TEST(PolyQueryReply, ArcgisReaderStopsAtTheReceivedLength)
{
    // Bytes after the count are not the reply's: a ring there is not read.
    const std::string reply = Fixture("two-features.js");
    // The cut falls on the opening brace of the second feature, so the first feature is whole and
    // the second lies in memory just past the given length.
    const size_t cut = reply.find("{\"attributes\":{},\"geometry\":{\"rings\":[[[117.0");
    // If the text were not found, npos would be passed as the length and the reader would run far
    // past the buffer.
    ASSERT_NE(cut, std::string::npos);
    std::vector<CDIPolygon> out;
    CPolyQueryReply::ParseArcgisReply(reply.data(), cut, "河北", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].m_vCoords.size(), 4u);
    out.clear();
    // A zero length with a good pointer, and a null pointer with a length of 10, must both leave
    // the list empty.
    CPolyQueryReply::ParseArcgisReply(reply.data(), 0, "河北", out);
    CPolyQueryReply::ParseArcgisReply(nullptr, 10, "河北", out);
    EXPECT_TRUE(out.empty());
}

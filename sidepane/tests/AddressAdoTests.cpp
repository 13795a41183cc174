// The address cache: the four reply parsers on small fixtures, the database
// (one row a place, the parent chain, bound texts, damaged files) and the
// rebuild from the reply store.

#include "AddressTestSupport.h"

#include "sidepane/AddressAdo.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace address_test;

namespace {

// Picks the parser by source number: 8 is Google, 111 is Baidu, and any other number ends at Amap,
// so a mistyped source does not fail here. The parsers get a begin and end pair that leaves out
// the string's terminator.
ADDRESS_QUEUE Parse(int source, const std::string& reply)
{
    ADDRESS_QUEUE queue;
    const char* b = reply.c_str();
    const char* e = b + reply.size();
    if (source == 8)
        CAddressAdo::OnParseAddrGoogle(b, e, queue);
    else if (source == 111)
        CAddressAdo::OnParseAddrBaidu(b, e, queue);
    else
        CAddressAdo::OnParseAddrAmap(b, e, queue);
    return queue;
}

// Keeps the order of the results, so comparisons against it check the order as well as the names.
std::vector<std::string> Names(const ADDRESS_RESULTS& results)
{
    std::vector<std::string> out;
    for (auto& r : results)
        out.push_back(r->name.str());
    return out;
}

// Runs a query on the database file; the rows as "a|b|c".
std::vector<std::string> Rows(const std::filesystem::path& db, const std::string& sql)
{
    sqlite3* raw = nullptr;
    // Read-only, so a missing database is not created by looking at it. The query then fails to
    // prepare and the test reports it.
    sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    // A query that cannot be prepared fails the test but still returns, with no rows. A check that
    // expects an empty list therefore cannot pass unnoticed on a misspelled table.
    if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(raw);
    else
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                // SQL NULL gives a null pointer here and becomes an empty field, so NULL and an
                // empty text look the same in the rows. Numbers come as SQLite's text of them,
                // which is why a real zero reads "0.0".
                row += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
            }
            out.push_back(row);
        }
    // Reached after a failed prepare too: the statement is still null then, and finalizing null
    // does nothing. It must come before the close, which refuses while a statement is open.
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return out;
}

class Cache : public ::testing::Test {
protected:
    // Declared before ado, so the world is set up first and torn down last, after the cache object
    // is gone.
    CAddressWorld world;
    CAddressAdo ado;
    // The database file of a source, for example "8_adr.kw" for source 8.
    std::filesystem::path Db(int source) const { return world.Cache() / (std::to_string(source) + "_adr.kw"); }
    // For tests that look only at what was stored: the results reported for the reply are dropped.
    void Add(const std::string& reply)
    {
        ADDRESS_RESULTS results;
        ado.AddAddressData(reply.data(), reply.data() + reply.size(), results);
    }
};

} // namespace

TEST(AddressParsers, BaiduPlacesAreReportedInReverseOrder)
{
    const ADDRESS_QUEUE queue = Parse(111, Fixture("baidu_abc.json"));
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].parts.front().name.str(), "C店 - 丙路3号");
    EXPECT_EQ(queue[2].parts.front().name.str(), "A店 - 甲路1号");
    EXPECT_EQ(queue[0].parts.front().type, 19);
    EXPECT_DOUBLE_EQ(queue[0].position.x, 116.3);
    EXPECT_DOUBLE_EQ(queue[0].position.y, 39.3);
    EXPECT_EQ(queue[0].position.z, 0);
}

TEST(AddressParsers, GoogleChainFromGeneralToSpecificWithoutPostalCode)
{
    const ADDRESS_QUEUE queue = Parse(8, Fixture("google_chain.json"));
    ASSERT_EQ(queue.size(), 1u);
    std::vector<std::pair<std::string, int>> parts;
    for (const ADDRESS& a : queue[0].parts)
        parts.emplace_back(a.name.str(), a.type);
    // The order matters as much as the names: each part is the parent of the next one when the
    // chain is stored, and the last part is the place itself.
    EXPECT_EQ(parts, (std::vector<std::pair<std::string, int>>{
                         {"中国", 5}, {"某省", 6}, {"某市", 10}, {"某区", 11}, {"某路", 2}, {"1", 21}}));
    EXPECT_DOUBLE_EQ(queue[0].position.x, 116.41);
    EXPECT_DOUBLE_EQ(queue[0].position.y, 39.91);
    EXPECT_EQ(queue[0].position.z, 16); // 360 / 0.02 = 18000 -> 2 + 14
}

TEST(AddressParsers, LevelFromBounds)
{
    struct Row {
        const char* fixture;
        double level;
    } rows[] = {{"google_nobounds.json", 0}, {"google_point.json", 22}};
    for (const Row& row : rows) {
        const ADDRESS_QUEUE queue = Parse(8, Fixture(row.fixture));
        // An assertion rather than an expectation, because the next line indexes the queue.
        ASSERT_EQ(queue.size(), 1u) << row.fixture;
        EXPECT_EQ(queue[0].position.z, row.level) << row.fixture;
    }
    // A huge quotient caps, a wide place gets a low level.
    EXPECT_EQ(CAddressAdo::GetBoundsLevel(0, 0, 1e-12, 1e-12), 22);
    // By the same rule as above, 360 / 340 is just over 1, which adds nothing to the base level 2.
    EXPECT_EQ(CAddressAdo::GetBoundsLevel(-80, -170, 80, 170), 2);
}

TEST(AddressParsers, AmapPlaces)
{
    const ADDRESS_QUEUE queue = Parse(112, Fixture("amap_two.json"));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].parts.front().name.str(), "前门 - 前门大街");
    EXPECT_DOUBLE_EQ(queue[0].position.x, 116.4056);
    EXPECT_DOUBLE_EQ(queue[1].position.y, 39.9088);
    // A reply with an error status and no places gives an empty queue.
    EXPECT_EQ(Parse(112, "{\"status\":\"E1\"}").size(), 0u);
}

TEST(AddressParsers, Suggestions)
{
    const std::string reply = Fixture("suggest.txt");
    ADDRESS_RESULTS results;
    // The return value is not the number of suggestions: it is 1 although two are read.
    EXPECT_EQ(CAddressAdo::OnParseSuggestGoogle(reply.data(), reply.data() + reply.size(), results), 1);
    ASSERT_EQ(Names(results), (std::vector<std::string>{"北京", "北京西站"}));
    // The expected degrees are whole numbers of ten-millionths: 399087654 gives 39.9087654,
    // 1163912345 gives 116.3912345 and -123456 gives -0.0123456. The number of digits varies, so
    // the decimal point cannot be placed by counting from the left.
    EXPECT_NEAR(results[0]->position.y, 39.9087654, 1e-12); // nine digits
    EXPECT_NEAR(results[0]->position.x, 116.3912345, 1e-12); // ten digits
    EXPECT_NEAR(results[1]->position.y, -0.0123456, 1e-12); // a short negative
    EXPECT_EQ(results[1]->type, 19);
}

// Every fixture cut at every length: the parsers read nothing past the cut
// (the sanitizer builds catch a read or write outside the buffer).
TEST(AddressParsers, EveryCutOfEveryFixture)
{
    for (const char* name : {"google_chain.json", "google_nobounds.json", "google_point.json", "baidu_abc.json",
                             "amap_two.json", "suggest.txt"}) {
        const std::string reply = Fixture(name);
        for (size_t n = 0; n <= reply.size(); ++n) {
            // A new heap block for each length, so that a read past the cut leaves the block
            // instead of landing in the rest of the reply. Cuts also fall inside multi-byte
            // characters, and length 0 gives an empty range whose pointer may be null.
            std::vector<char> cut(reply.begin(), reply.begin() + long(n)); // exactly n bytes, no terminator
            const char* b = cut.data();
            ADDRESS_QUEUE queue;
            ADDRESS_RESULTS results;
            // Each parser gets every fixture, also those in another source's format. Nothing is
            // expected of the results, only that the calls stay inside the buffer.
            CAddressAdo::OnParseAddrGoogle(b, b + n, queue);
            CAddressAdo::OnParseAddrBaidu(b, b + n, queue);
            CAddressAdo::OnParseAddrAmap(b, b + n, queue);
            CAddressAdo::OnParseSuggestGoogle(b, b + n, results);
        }
    }
}

TEST(AddressParsers, ReplyKeyIsTheFirstEightBytesOfTheTrimmedText)
{
    // The first byte is the lowest: 'a' is 0x61 and 'b' is 0x62, giving 0x6261. A text shorter
    // than eight bytes leaves the upper bytes zero.
    EXPECT_EQ(CAddressAdo::GetReplyKey("  ab "), 0x6261ull);
    // "北京" is four bytes of code page 936: B1 B1 BE A9.
    EXPECT_EQ(CAddressAdo::GetReplyKey("北京"), 0xA9BEB1B1ull);
    // Texts that agree in their first eight bytes share a key. In code page 936 that is as few as
    // four Chinese characters.
    EXPECT_EQ(CAddressAdo::GetReplyKey("abcdefghXYZ"), CAddressAdo::GetReplyKey("abcdefgh"));
}

TEST_F(Cache, GoogleReplyStoresTheChainAndFindGivesItWhole)
{
    ASSERT_EQ(ado.Open(8), 1);
    ADDRESS_RESULTS results;
    const std::string reply = Fixture("google_chain.json");
    ado.AddAddressData(reply.data(), reply.data() + reply.size(), results);
    // Only the most specific part is reported, under its own short name; the parts above it are
    // stored as its parents.
    ASSERT_EQ(Names(results), std::vector<std::string>{"1"});
    EXPECT_EQ(results[0]->type, 21);
    EXPECT_EQ(results[0]->parent_type, 2);
    EXPECT_EQ(Rows(Db(8), "SELECT name, parent_id, parent_type FROM addr5"), std::vector<std::string>{"中国|0|0"});
    // Each part goes to the table numbered by its type and names its parent's type. Only the last
    // part gets the reply's position; those above it keep 0.0.
    EXPECT_EQ(Rows(Db(8), "SELECT name, parent_type, lng FROM addr6"), std::vector<std::string>{"某省|5|0.0"});
    EXPECT_EQ(Rows(Db(8), "SELECT name, lng, lat, zoom FROM addr21"),
              std::vector<std::string>{"1|116.41|39.91|16"});
    EXPECT_TRUE(Rows(Db(8), "SELECT name FROM addr15").empty()) << "the postal code is not stored";

    ADDRESS_RESULTS found;
    // Find matches the row's own name, then puts the names of its parents in front, from the most
    // general down.
    ado.Find("1", found);
    ASSERT_EQ(Names(found), std::vector<std::string>{"中国某省某市某区某路1"});
    // The parts without a position are not found by themselves.
    found.clear();
    ado.Find("某省", found);
    EXPECT_TRUE(found.empty());
}

TEST_F(Cache, BaiduPlacesAreStoredInAddr19)
{
    ASSERT_EQ(ado.Open(111), 1);
    ADDRESS_RESULTS results;
    const std::string reply = Fixture("baidu_abc.json");
    ado.AddAddressData(reply.data(), reply.data() + reply.size(), results);
    EXPECT_EQ(Names(results), (std::vector<std::string>{"C店 - 丙路3号", "B店 - 乙路2号", "A店 - 甲路1号"}));
    // The ids follow the order in which the parser reports the places, so the last place of the
    // reply has the lowest id.
    EXPECT_EQ(Rows(Db(111), "SELECT name, parent_id, parent_type FROM addr19 ORDER BY id"),
              (std::vector<std::string>{"C店 - 丙路3号|0|0", "B店 - 乙路2号|0|0", "A店 - 甲路1号|0|0"}));
}

TEST_F(Cache, SamePlaceTwiceKeepsOneRowWithTheLaterPosition)
{
    ASSERT_EQ(ado.Open(111), 1);
    ADDRESS part{"某店", 19};
    const CVec3Temp<double> first{116.1, 39.1, 0}, second{116.2, 39.2, 12};
    // A place is known by its name, type and parent together. The position is not part of that, so
    // a second call with another position updates the row and returns the same id.
    const long id = ado.AddAddress(part, 0, 0, &first);
    EXPECT_GT(id, 0);
    EXPECT_EQ(ado.AddAddress(part, 0, 0, &second), id);
    EXPECT_EQ(ado.AddAddress(part, 0, 0, nullptr), id) << "found again without touching its position";
    EXPECT_EQ(Rows(Db(111), "SELECT lng, lat, zoom FROM addr19"), std::vector<std::string>{"116.2|39.2|12"});
    // Another parent is another place.
    EXPECT_NE(ado.AddAddress(part, id, 19, &first), id);
}

TEST_F(Cache, TextsAreValuesAndFindWhatTheyContain)
{
    ASSERT_EQ(ado.Open(111), 1);
    const CVec3Temp<double> p{116, 39, 0};
    const char* names[] = {"O'Brien 路", "100% 纯", "a_b 街", "axb 街", "plain", "x'); DROP TABLE addr19; --"};
    for (const char* n : names)
        ado.AddAddress(ADDRESS{n, 19}, 0, 0, &p);
    // The quote must not end the SQL text, and '%' and '_' must not act as wildcards: "a_b" finds
    // "a_b 街" but not "axb 街".
    struct Row {
        const char* text;
        std::vector<std::string> found;
    } rows[] = {
        {"'", {"O'Brien 路", "x'); DROP TABLE addr19; --"}},
        {"%", {"100% 纯"}},
        {"_", {"a_b 街"}},
        {"a_b", {"a_b 街"}},
        {"'); DROP TABLE addr19; --", {"x'); DROP TABLE addr19; --"}},
        {"nothing", {}},
    };
    for (const Row& row : rows) {
        ADDRESS_RESULTS found;
        ado.Find(row.text, found);
        EXPECT_EQ(Names(found), row.found) << row.text;
    }
    // All six rows are still there, so neither storing nor searching the DROP TABLE text ran it.
    EXPECT_EQ(Rows(Db(111), "SELECT count(*) FROM addr19"), std::vector<std::string>{"6"});
}

TEST_F(Cache, AParentCycleEndsTheWalk)
{
    ASSERT_EQ(ado.Open(8), 1);
    const CVec3Temp<double> p{116, 39, 10};
    const long a = ado.AddAddress(ADDRESS{"甲", 10}, 0, 0, nullptr);
    const long b = ado.AddAddress(ADDRESS{"乙", 10}, a, 10, &p);
    ado.AddAddress(ADDRESS{"丙", 10}, 0, 77, &p); // a table that does not exist
    // Closed first, because the parents are changed below through a connection of the test's own.
    ado.CloseAdo();
    {
        sqlite3* raw = nullptr;
        sqlite3_open(Db(8).c_str(), &raw);
        // Makes 甲 and 乙 each other's parent, which AddAddress cannot do since a parent needs its
        // id first. 丙 gets a nonzero parent id, as parent id 0 is what a place without a parent
        // has.
        const std::string sql = "UPDATE addr10 SET parent_id=" + std::to_string(b) + ", parent_type=10 WHERE id=" +
                                std::to_string(a) + "; UPDATE addr10 SET parent_id=5 WHERE name='丙'";
        sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    // Back to the value of a fresh object, so that source 8 does not count as the current one when
    // it is opened again.
    ado.m_nProvider = -1;
    ASSERT_EQ(ado.Open(8), 1);
    ADDRESS_RESULTS found;
    ado.Find("乙", found);
    ASSERT_EQ(found.size(), 1u);
    // The walk goes from 乙 to 甲 and back to 乙, whose name is added once more before it ends.
    EXPECT_EQ(found[0]->name.str(), "乙甲乙");
    found.clear();
    ado.Find("丙", found);
    // A parent in a missing table ends the walk too, and the place is still found under its own
    // name.
    EXPECT_EQ(Names(found), std::vector<std::string>{"丙"});
}

TEST_F(Cache, SwitchingSourcesClosesAndOpensTheRightFiles)
{
    ASSERT_EQ(ado.Open(8), 1);
    const CVec3Temp<double> p{1, 1, 0};
    ado.AddAddress(ADDRESS{"谷歌的", 19}, 0, 0, &p);
    ASSERT_EQ(ado.Open(111), 1);
    EXPECT_EQ(ado.m_nProvider, 111);
    EXPECT_TRUE(std::filesystem::exists(Db(111)));
    EXPECT_TRUE(std::filesystem::exists(world.Cache() / "111_adr.kts"));
    ADDRESS_RESULTS found;
    ado.Find("谷歌", found);
    EXPECT_TRUE(found.empty());
    // A source that is no address layer: the source is set, nothing is open.
    EXPECT_EQ(ado.Open(32922), 0);
    EXPECT_EQ(ado.m_nProvider, 32922);
    EXPECT_FALSE(ado.IsOpen());
    EXPECT_EQ(ado.Open(8), 1);
    ado.Find("谷歌", found);
    // The row was written before the two switches, so it comes from the file and not from memory.
    EXPECT_EQ(Names(found), std::vector<std::string>{"谷歌的"});
    EXPECT_EQ(CAddressAdo().m_nProvider, -1);
}

TEST_F(Cache, AFileThatIsNoDatabaseIsLeftAlone)
{
    const std::string junk = "this is no database, but somebody's notes\n";
    WriteText(Db(8), junk);
    EXPECT_EQ(ado.Open(8), 0);
    EXPECT_FALSE(ado.IsOpen());
    std::ifstream in(Db(8), std::ios::binary);
    // Compared byte for byte: a failed open must not write a database header or empty the file.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), junk);
}

TEST_F(Cache, StoredReplyRebuildsTheSameRows)
{
    ASSERT_EQ(ado.Open(8), 1);
    const std::string reply = Fixture("google_chain.json");
    Add(reply);
    ADDRESS_RESULTS results;
    const std::string other = Fixture("google_point.json");
    ado.AddAddressData(other.data(), other.data() + other.size(), results);
    // The raw replies are put into the store by hand, since the rebuild reads them from there. The
    // two keys differ, so neither reply replaces the other.
    ado.GetReplyStore().AddImageData(CAddressAdo::GetReplyKey("某路1"), reply.data(), int(reply.size()), 1);
    ado.GetReplyStore().AddImageData(CAddressAdo::GetReplyKey("旗杆"), other.data(), int(other.size()), 1);
    std::vector<BYTE> stored;
    ASSERT_TRUE(ado.GetReplyStore().GetImageData(CAddressAdo::GetReplyKey("某路1"), stored));
    EXPECT_EQ(std::string(stored.begin(), stored.end()), reply) << "the reply as received";

    auto all = [&] {
        std::vector<std::string> rows;
        // Reads the tables addr0 to addr34; a missing one fails the test in Rows. Ids and parent
        // ids are left out and the rows sorted by name, so the comparison does not depend on the
        // order in which a rebuild numbers them.
        for (int n = 0; n < 35; ++n)
            for (const std::string& r :
                 Rows(Db(8), "SELECT name, lng, lat, zoom, parent_type FROM addr" + std::to_string(n) + " ORDER BY name"))
                rows.push_back(std::to_string(n) + ":" + r);
        return rows;
    };
    const std::vector<std::string> before = all();
    // Without this, two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(before.empty());
    ado.Open(111); // closes source 8
    // Only the database goes; the reply store of source 8 stays and is what the next Open rebuilds
    // from.
    std::filesystem::remove(Db(8));
    ASSERT_EQ(ado.Open(8), 1);
    EXPECT_EQ(all(), before);
}

TEST_F(Cache, EnumDataListsPlacesWithPositionsAndFullNames)
{
    ASSERT_EQ(ado.Open(8), 1);
    ADDRESS_RESULTS none;
    ado.EnumData(none);
    EXPECT_TRUE(none.empty());
    Add(Fixture("google_chain.json"));
    ADDRESS_RESULTS listed;
    ado.EnumData(listed);
    // The reply stores six parts, but only the last has a position, so one place is listed, under
    // its full name.
    EXPECT_EQ(Names(listed), std::vector<std::string>{"中国某省某市某区某路1"});
}

TEST_F(Cache, TheShippedCopyOfASourceIsTakenWhenTheCacheHasNone)
{
    {
        CAddressAdo maker;
        // Points the maker at the program's data folder, so the database it writes there serves as
        // the shipped copy. The inner block destroys the maker before the cache under test opens
        // the source.
        maker.m_strCacheFolder = (world.Program() / "data").string().append("/").c_str();
        ASSERT_EQ(maker.Open(110), 1);
        const CVec3Temp<double> p{113.26, 23.13, 10};
        maker.AddAddress(ADDRESS{"广州", 10}, 0, 0, &p);
    }
    ASSERT_EQ(ado.Open(110), 1);
    ADDRESS_RESULTS found;
    ado.Find("广州", found);
    EXPECT_EQ(Names(found), std::vector<std::string>{"广州"});
    // The place is now served from a file in the cache folder, not from the program folder.
    EXPECT_TRUE(std::filesystem::exists(Db(110)));
}

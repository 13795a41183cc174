// The level databases of the boundary library: the boundary blob both ways,
// opening and creating the files, and the import from shapefiles.

#include "app/panels/AdminPolyAdo.h"
#include "app/panels/AdminPolyImport.h"
#include "app/panels/tests/AdminPolyFixture.h"

#include "basekit/Trace.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace admin_poly_testing;

namespace {

// Bytes are split at white space, so a text joined from several literals needs a space at each
// seam. An empty text gives no bytes.
std::vector<BYTE> Hex(const std::string& text)
{
    std::vector<BYTE> out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(BYTE(std::stoul(byte, nullptr, 16)));
    return out;
}

// A file that cannot be opened reads as an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// name -> (parent, id) of every record of a level.
struct RECORD {
    int parent;
    int id;
};
// A multimap, because one name may occur under several parents. The check on opening is an EXPECT
// since ASSERT cannot be used in a function that returns a value.
std::multimap<std::string, RECORD> Records(const fs::path& programFolder, int level)
{
    CAdminPolyAdo ado;
    EXPECT_EQ(ado.OpenLevelDatabase(level, (programFolder.string() + "/").c_str()), 1);
    std::multimap<std::string, RECORD> out;
    for (ado.Select("SELECT * FROM ap"); !ado.IsEOF(); ado.MoveNext())
        out.emplace(ado.GetString("name").str(), RECORD{int(ado.GetLong("parent")), int(ado.GetLong("id"))});
    return out;
}

} // namespace

TEST(AdminPolyBlob, TableOfBytesBothWays)
{
    const struct {
        const char* what;
        ADMIN_RINGS rings;
        const char* bytes;
    } rows[] = {
        {"no ring", {}, "00 00 00 00"},
        {"one ring", {{{1.5f, -2.0f}, {0.0f, 1.0f}}}, "01 00 00 00 02 00 00 00 00 00 c0 3f 00 00 00 c0 00 00 00 00 00 00 80 3f"},
        {"three rings",
         {{{1.0f, 1.0f}}, {}, {{0.5f, 0.25f}, {-1.0f, 2.0f}}},
         "03 00 00 00 01 00 00 00 00 00 80 3f 00 00 80 3f 00 00 00 00 "
         "02 00 00 00 00 00 00 3f 00 00 80 3e 00 00 80 bf 00 00 00 40"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CAdminPolyAdo::WriteBlob(row.rings), Hex(row.bytes)) << row.what;
        const std::vector<BYTE> bytes = Hex(row.bytes);
        ADMIN_RINGS back;
        ASSERT_TRUE(CAdminPolyAdo::ReadBlob(bytes.data(), bytes.size(), back)) << row.what;
        // The sizes are asserted before the loops, which index both sides by the same numbers.
        ASSERT_EQ(back.size(), row.rings.size()) << row.what;
        for (size_t r = 0; r < back.size(); ++r) {
            ASSERT_EQ(back[r].size(), row.rings[r].size()) << row.what;
            for (size_t i = 0; i < back[r].size(); ++i) {
                // Compared exactly: the floats are stored as they are, so nothing may be rounded
                // on the way.
                EXPECT_EQ(back[r][i].X, row.rings[r][i].X) << row.what;
                EXPECT_EQ(back[r][i].Y, row.rings[r][i].Y) << row.what;
            }
        }
    }
}

// Each row claims more than its bytes hold. In "points beyond the bytes" two points need 16 bytes
// and only 8 follow. The huge and negative counts must be refused before they serve as a size for
// memory or for a loop.
TEST(AdminPolyBlob, CountsBeyondTheBytesGiveNoRings)
{
    const struct {
        const char* what;
        const char* bytes;
    } rows[] = {
        {"empty", ""},
        {"short ring count", "01 00 00"},
        {"rings beyond the bytes", "02 00 00 00 00 00 00 00"},
        {"points beyond the bytes", "01 00 00 00 02 00 00 00 00 00 80 3f 00 00 80 3f"},
        {"huge ring count", "ff ff ff 7f 00 00 00 00"},
        {"negative ring count", "ff ff ff ff 00 00 00 00"},
        {"negative point count", "01 00 00 00 ff ff ff ff 00 00 80 3f 00 00 80 3f"},
    };
    for (const auto& row : rows) {
        const std::vector<BYTE> bytes = Hex(row.bytes);
        // Starts with one ring, so the test also proves that a refused blob empties the output
        // instead of leaving old rings in it.
        ADMIN_RINGS rings{{{9, 9}}};
        EXPECT_FALSE(CAdminPolyAdo::ReadBlob(bytes.data(), bytes.size(), rings)) << row.what;
        EXPECT_TRUE(rings.empty()) << row.what;
    }
}

TEST(AdminPolyAdo, MissingFileIsCreatedWithItsTableAndOpensAgain)
{
    const fs::path home = testing_support::MakeTempFolder("created");
    const std::string folder = home.string() + "/";
    {
        // The inner scope ends this object before the file is opened again, so the record found
        // below must have come from the file.
        CAdminPolyAdo ado;
        ASSERT_EQ(ado.OpenLevelDatabase(3, folder.c_str()), 1);
        EXPECT_EQ(ado.OpenLevelDatabase(3, folder.c_str()), 1); // already open
        EXPECT_TRUE(fs::exists(home / "data" / "wap3.dat"));
        EXPECT_TRUE(ado.AddRecord(7, "Hebei", {Square(114, 37, 1)}));
    }
    CAdminPolyAdo again;
    ASSERT_EQ(again.OpenLevelDatabase(3, folder.c_str()), 1);
    ASSERT_TRUE(again.Select("SELECT * FROM ap WHERE parent=%d", 7));
    EXPECT_EQ(again.GetString("name").str(), "Hebei");
    EXPECT_EQ(again.GetLong("id"), 1);
    ADMIN_RINGS rings;
    ASSERT_TRUE(again.GetPolygon(rings));
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].size(), 5u);
    // Square lists five points, the first one repeated at the end. Index 2 is the corner opposite
    // the start, so X is 114 + 1 = 115.
    EXPECT_EQ(rings[0][2].X, 115.0f);
}

TEST(AdminPolyAdo, FileThatIsNoDatabaseIsTracedAndLeftAlone)
{
    const fs::path home = testing_support::MakeTempFolder("nodb");
    fs::create_directories(home / "data");
    const std::string garbage(4096, 'x');
    std::ofstream(home / "data" / "wap0.dat", std::ios::binary) << garbage;
    const fs::path log = home / "trace.log";
    ASSERT_TRUE(LogOpen(log.string().c_str()));
    {
        CAdminPolyAdo ado;
        EXPECT_EQ(ado.OpenLevelDatabase(0, (home.string() + "/").c_str()), 0);
        EXPECT_FALSE(ado.IsOpen());
    }
    // The log is closed before it is read, so that its text is complete in the file.
    LogClose();
    EXPECT_NE(ReadText(log).find("Open m_pConnection Error [0x80004005]"), std::string::npos) << ReadText(log);
    // The same 4096 bytes must still be there: a file that fails to open is not to be replaced by
    // a new database, as a missing one would be.
    EXPECT_EQ(ReadText(home / "data" / "wap0.dat"), garbage);
}

TEST(AdminPolyAdo, BlobWithCountsBeyondItsBytesReadsAsNoRings)
{
    const fs::path home = testing_support::MakeTempFolder("damaged");
    CAdminPolyAdo ado;
    ASSERT_EQ(ado.OpenLevelDatabase(0, (home.string() + "/").c_str()), 1);
    // Inserted by plain SQL, because WriteBlob would not produce such a blob: it claims five
    // rings, and the first claims one point with no bytes after it.
    ASSERT_TRUE(ado.ExecuteSQLParams("INSERT INTO ap(name,dat,parent) VALUES(?,?,0)",
                                     {"cut", CAdoValue(Hex("05 00 00 00 01 00 00 00"))}));
    ASSERT_TRUE(ado.Select("SELECT * FROM ap WHERE id=%d", 1));
    ADMIN_RINGS rings{{{1, 1}}};
    EXPECT_FALSE(ado.GetPolygon(rings));
    EXPECT_TRUE(rings.empty());
}

TEST(AdminPolyImport, TwoCountriesWithTheirDivisions)
{
    const fs::path source = testing_support::MakeTempFolder("source");
    const fs::path home = testing_support::MakeTempFolder("imported");
    WriteTwoCountries(source);
    std::vector<std::string> told;
    CAdminPolyImport job((home.string() + "/").c_str());
    ASSERT_TRUE(job.Run(source.string().c_str(), [&](const char* text) { told.push_back(text); }));
    // Two countries, three areas at level 1 and three at level 2.
    EXPECT_EQ(job.m_nRecords, 2 + 3 + 3);
    EXPECT_EQ(job.m_strLastEntry.str(), "GH");
    // Two folders with levels 0 to 5 each make 12 messages, so a level is announced even when the
    // folder has no shapefile for it.
    ASSERT_EQ(told.size(), 12u);
    EXPECT_EQ(told[0], "import CI-0 ...");
    EXPECT_EQ(told[11], "import GH-5 ...");

    const auto level0 = Records(home, 0);
    ASSERT_EQ(level0.size(), 2u);
    const RECORD ci = level0.find("Côte d'Ivoire")->second;
    const RECORD gh = level0.find("Ghana")->second;
    EXPECT_EQ(ci.parent, 0);
    EXPECT_EQ(gh.parent, 0);

    // One name under two parents: two records, each under its own country.
    const auto level1 = Records(home, 1);
    ASSERT_EQ(level1.size(), 3u);
    EXPECT_EQ(level1.find("Lagunes")->second.parent, ci.id);
    // Maps each country's id to the id of its own "Centre". Two entries prove that the records
    // have different parents and were not merged by name.
    std::map<int, int> centreByCountry;
    for (auto [it, end] = level1.equal_range("Centre"); it != end; ++it)
        centreByCountry[it->second.parent] = it->second.id;
    ASSERT_EQ(centreByCountry.size(), 2u);
    ASSERT_TRUE(centreByCountry.count(ci.id) && centreByCountry.count(gh.id));

    const auto level2 = Records(home, 2);
    ASSERT_EQ(level2.size(), 3u);
    // A lookup by name alone could pick the other country's "Centre"; these two lines show that
    // the parent is searched within the right country.
    EXPECT_EQ(level2.find("Yamoussoukro")->second.parent, centreByCountry[ci.id]);
    EXPECT_EQ(level2.find("Cape Coast")->second.parent, centreByCountry[gh.id]);
    // No level-1 "Nowhere": the parent found at level 0 stays.
    EXPECT_EQ(level2.find("Accra")->second.parent, gh.id);

    // The source has no files for these levels, so their databases must open and hold no record.
    for (int level = 3; level < CAdminPolyAdo::LEVELS; ++level)
        EXPECT_TRUE(Records(home, level).empty()) << level;
}

// A source folder that does not exist makes Run return false, with the count and the last entry
// still at their starting values.
TEST(AdminPolyImport, FolderThatCannotBeListedAddsNothing)
{
    const fs::path home = testing_support::MakeTempFolder("unlisted");
    CAdminPolyImport job((home.string() + "/").c_str());
    EXPECT_FALSE(job.Run((home / "missing").string().c_str()));
    EXPECT_EQ(job.m_nRecords, 0);
    EXPECT_TRUE(job.m_strLastEntry.IsEmpty());
    EXPECT_TRUE(Records(home, 0).empty());
}

TEST(AdminPolyImport, QuitStopsBeforeTheNextFolderAndKeepsWhatWasDone)
{
    const fs::path source = testing_support::MakeTempFolder("quit_source");
    const fs::path home = testing_support::MakeTempFolder("quit");
    WriteTwoCountries(source);
    int asked = 0;
    CAdminPolyImport job((home.string() + "/").c_str());
    // The callback answers false the first time and true the second, so CI is imported and GH is
    // not. Both level 1 records of CI are present, which shows that the question is asked between
    // folders and not between levels. Stopping this way still counts as success.
    EXPECT_TRUE(job.Run(source.string().c_str(), {}, [&] { return ++asked > 1; }));
    EXPECT_EQ(job.m_strLastEntry.str(), "CI");
    EXPECT_EQ(Records(home, 0).size(), 1u);
    EXPECT_EQ(Records(home, 1).size(), 2u);
}

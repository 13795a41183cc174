// The tile database of a package fed one tile file at a time: made only
// when missing, a tile stored again replaces its row, and a name without its
// level, column and row or a file that cannot be read is refused.

#include "transfile/SQLiteOruxmaps.h"

#include "ToolRun.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string Sql(const fs::path& db, const std::string& query)
{
    std::string out;
    EXPECT_TRUE(tool_run::Run("sqlite3", {tool_run::Q(db), QString::fromStdString(query)}, &out));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(OruxAddImage, EachLevelsFirstTileKeepsTheLevelsBefore)
{
    const fs::path pkg = testing_support::MakeTempFolder("orux_levels") / "pkg";
    fs::create_directories(pkg / "12");
    fs::create_directories(pkg / "13");
    testing_support::WriteFileBytes(pkg / "12" / "a-12_0_0.jpg", {'a', '1', '2'});
    testing_support::WriteFileBytes(pkg / "13" / "a-13_0_0.jpg", {'a', '1', '3'});
    testing_support::WriteFileBytes(pkg / "13" / "a-x.jpg", {'x'});
    const fs::path db = pkg / "OruxMapsImages.db";

    EXPECT_TRUE(CSQLiteOruxmaps::AddImage((pkg / "12" / "a-12_0_0.jpg").c_str()));
    EXPECT_TRUE(CSQLiteOruxmaps::AddImage((pkg / "13" / "a-13_0_0.jpg").c_str()));
    EXPECT_EQ(Sql(db, "select group_concat(z || ':' || hex(image), ' ') from (select * from tiles order by z)"),
              "12:613132 13:613133");

    // A second export of the same tile overwrites its row.
    testing_support::WriteFileBytes(pkg / "12" / "a-12_0_0.jpg", {'n', 'e', 'w'});
    EXPECT_TRUE(CSQLiteOruxmaps::AddImage((pkg / "12" / "a-12_0_0.jpg").c_str()));
    EXPECT_EQ(Sql(db, "select count(*) from tiles"), "2");
    EXPECT_EQ(Sql(db, "select hex(image) from tiles where z=12"), "6E6577");

    // A name that does not parse stores nothing and leaves the rows.
    const struct {
        const char* name;
    } refused[] = {{"a-x.jpg"}, {"a.jpg"}, {"a-12_0.jpg"}, {"a-12_-1_0.jpg"}};
    for (const auto& r : refused) {
        testing_support::WriteFileBytes(pkg / "13" / r.name, {'x'});
        EXPECT_FALSE(CSQLiteOruxmaps::AddImage((pkg / "13" / r.name).c_str())) << r.name;
    }
    EXPECT_EQ(Sql(db, "select count(*) from tiles"), "2");
    // A tile file that cannot be read (missing, empty, a folder) is refused:
    // no empty tile stands in the package for it.
    testing_support::WriteFileBytes(pkg / "13" / "a-13_2_0.jpg", {});
    fs::create_directories(pkg / "13" / "a-13_3_0.jpg");
    for (const char* name : {"a-13_1_0.jpg", "a-13_2_0.jpg", "a-13_3_0.jpg"})
        EXPECT_FALSE(CSQLiteOruxmaps::AddImage((pkg / "13" / name).c_str())) << name;
    EXPECT_EQ(Sql(db, "select count(*) from tiles"), "2");
    // Nor is a database made for it.
    const fs::path other = testing_support::MakeTempFolder("orux_unread") / "pkg";
    fs::create_directories(other / "12");
    EXPECT_FALSE(CSQLiteOruxmaps::AddImage((other / "12" / "a-12_0_0.jpg").c_str()));
    EXPECT_FALSE(fs::exists(other / "OruxMapsImages.db"));
    // The tables stay those of the package format, with their one locale row.
    EXPECT_EQ(Sql(db, "select count(*) from android_metadata"), "1");
}

} // namespace

/*
 * Builds SQLite files, damages them at chosen bytes and checks what CheckDatabaseFile says of them
 * and what ReadDamagedTable still gets out. MakeDatabase writes a table and returns the file's
 * bytes; the tests damage copies of those bytes in memory and write them out under other names. A
 * row's name and blob follow from its id alone, so ReadBack can judge each recovered row without a
 * copy of the table.
 */
#include "basekit/AdoRecover.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testing_support::MakeTempFolder;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// With 300-byte blobs the table needs at least 600,000 bytes, about 146 pages, so one lost page is
// a small share of the rows.
constexpr int kRows = 2000;
// Must equal the page size set in MakeDatabase, since the damage is placed at multiples of it.
constexpr size_t kPageSize = 4096;

// The blob of a row: its id spread over 300 bytes, so that a row read from
// the wrong place shows.
std::vector<BYTE> Blob(long long id)
{
    // Id 2 starts 62, 63, 64 and id 3 starts 93, so neighbouring rows differ in each byte. Ids 256
    // apart get the same blob, and there only the name tells them apart.
    std::vector<BYTE> blob(300);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = BYTE((id * 31 + (long long)i) & 0xFF);
    return blob;
}

CString Name(long long id)
{
    CString name;
    name.Format("row %lld", id);
    return name;
}

// A table "data" of kRows rows (ids 1 to kRows) in pages of 4096 bytes.
Bytes MakeDatabase(const fs::path& path)
{
    {
        // The inner block ends the connection object's life before the file's bytes are read.
        CAdo db;
        EXPECT_TRUE(db.OpenAdo(path.c_str(), TRUE));
        // SQLite takes a page size only before the database has content, so this comes ahead of
        // CREATE TABLE.
        EXPECT_TRUE(db.ExecuteSQL("PRAGMA page_size = 4096"));
        EXPECT_TRUE(db.ExecuteSQL("CREATE TABLE data(id INTEGER PRIMARY KEY, name TEXT, data BLOB)"));
        // One transaction for all the rows; otherwise SQLite would commit each insert by itself.
        EXPECT_TRUE(db.ExecuteSQL("BEGIN"));
        for (long long id = 1; id <= kRows; ++id)
            EXPECT_TRUE(db.ExecuteSQLParams("INSERT INTO data VALUES (?, ?, ?)", {id, Name(id), CAdoValue(Blob(id))}));
        EXPECT_TRUE(db.ExecuteSQL("COMMIT"));
    }
    return ReadFileBytes(path);
}

struct Read {
    std::vector<long long> ids;
    // Stays true when no row arrives at all, so it means something only together with the number
    // of ids.
    bool allRight = true; // every row as it was written
    DAMAGED_TABLE_READ result;
    bool reached = false;
};

Read ReadBack(const fs::path& path)
{
    Read read;
    read.reached = ReadDamagedTable(
        path.c_str(), "data", {"name", "data"},
        [&](const std::vector<CAdoValue>& row) {
            // The row id comes first, ahead of the columns asked for: name is row[1] and data is
            // row[2].
            const long long id = row[0].AsInt();
            read.ids.push_back(id);
            // Once a row is wrong this stays false, whatever follows.
            read.allRight = read.allRight && row[1].AsString() == Name(id) && row[2].AsBlob() == Blob(id);
            return true;
        },
        60000, read.result);
    return read;
}

// Strictly rising, so a row delivered twice fails as well as one out of order. An empty list
// passes.
bool Increasing(const std::vector<long long>& ids)
{
    for (size_t i = 1; i < ids.size(); ++i)
        if (ids[i] <= ids[i - 1])
            return false;
    return true;
}

} // namespace

// A file that is there but spoilt counts as damaged; one that cannot be read as a file, because it
// is missing or a folder, counts as unreadable.
TEST(AdoRecover, TheCheckTellsSoundDamagedAndUnreadableFiles)
{
    const fs::path dir = MakeTempFolder("ado-check");
    const Bytes sound = MakeDatabase(dir / "sound.db");
    Bytes cut(sound.begin(), sound.begin() + long(sound.size() / 2));
    Bytes header = sound;
    // The first 100 bytes of a SQLite file are its header; the pages behind it stay whole.
    std::fill(header.begin(), header.begin() + 100, 0xA5);
    Bytes page = sound;
    // Overwrites bytes 163,840 to 167,935, one whole page. The header stays good, so only a check
    // that goes through the pages can notice.
    std::fill(page.begin() + long(40 * kPageSize), page.begin() + long(41 * kPageSize), 0x5A);
    WriteFileBytes(dir / "cut.db", cut);
    WriteFileBytes(dir / "header.db", header);
    WriteFileBytes(dir / "page.db", page);
    WriteFileBytes(dir / "text.db", Bytes(3000, 'x'));
    fs::create_directories(dir / "folder.db");
    const struct {
        const char* name;
        DB_CHECK expected;
    } rows[] = {
        {"sound.db", DB_CHECK::DB_SOUND},   {"cut.db", DB_CHECK::DB_DAMAGED},
        {"header.db", DB_CHECK::DB_DAMAGED}, {"page.db", DB_CHECK::DB_DAMAGED},
        {"text.db", DB_CHECK::DB_DAMAGED},   {"missing.db", DB_CHECK::DB_UNREADABLE},
        {"folder.db", DB_CHECK::DB_UNREADABLE},
    };
    for (const auto& r : rows) {
        CString why;
        EXPECT_EQ(CheckDatabaseFile((dir / r.name).c_str(), &why), r.expected) << r.name << ": " << why.GetString();
        // The reason is filled in exactly when the file is not sound.
        EXPECT_EQ(why.IsEmpty(), r.expected == DB_CHECK::DB_SOUND) << r.name;
    }
    EXPECT_FALSE(fs::exists(dir / "missing.db")) << "the check makes no file";
}

// What each damage leaves readable, every row read as it was written, and
// the damaged file untouched.
TEST(AdoRecover, RowsAreReadPastTheDamage)
{
    const fs::path dir = MakeTempFolder("ado-recover");
    const Bytes sound = MakeDatabase(dir / "sound.db");
    const size_t pages = sound.size() / kPageSize;
    // The bounds below assume a table of many pages, with a leaf of it in the middle of the file.
    ASSERT_GT(pages, 100u);
    Bytes cut(sound.begin(), sound.begin() + long((pages / 2) * kPageSize));
    // Goes 2048 bytes further than the cut above, so the last page is there only by half.
    Bytes cutInPage(sound.begin(), sound.begin() + long((pages / 2) * kPageSize + kPageSize / 2));
    Bytes header = sound;
    std::fill(header.begin(), header.begin() + 100, 0xA5);
    Bytes page = sound; // a leaf in the middle of the table
    std::fill(page.begin() + long((pages / 2) * kPageSize), page.begin() + long((pages / 2 + 1) * kPageSize), 0x5A);
    const struct {
        const char* name;
        Bytes bytes;
        // Half the file holds roughly half the rows, so 666 to 1333 are accepted. A 4096-byte leaf
        // holds about a dozen rows of over 300 bytes, so its loss must cost at least one row and
        // at most 30.
        int fewest, most; // rows read
        bool lastRead;    // the table's last row among them
        bool headerRebuilt;
        bool exact; // every row read is as written (a page cut inside may give its rows half)
    } rows[] = {
        {"sound", sound, kRows, kRows, true, false, true},
        {"cut in half", cut, kRows / 3, kRows * 2 / 3, false, false, true},
        {"cut inside a page", cutInPage, kRows / 3, kRows * 2 / 3, false, false, false},
        {"garbage header", header, kRows, kRows, true, true, true},
        {"one leaf overwritten", page, kRows - 30, kRows - 1, true, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path path = dir / "damaged.db";
        // Each case overwrites the same file, which is why the folder listing below has just two
        // names.
        WriteFileBytes(path, r.bytes);
        const Read read = ReadBack(path);
        ASSERT_TRUE(read.reached);
        if (r.exact)
            EXPECT_TRUE(read.allRight);
        EXPECT_TRUE(Increasing(read.ids));
        EXPECT_GE(int(read.ids.size()), r.fewest);
        EXPECT_LE(int(read.ids.size()), r.most);
        // Losing a middle leaf must not end the read: id 2000 lies behind it. In the cut files
        // that row is gone.
        EXPECT_EQ(!read.ids.empty() && read.ids.back() == kRows, r.lastRead);
        EXPECT_EQ(read.result.rows, (long long)read.ids.size());
        EXPECT_EQ(read.result.headerRebuilt, r.headerRebuilt);
        // Damaged parts are counted only where rows can be lost. The garbage header loses none, so
        // it shows in headerRebuilt alone.
        EXPECT_EQ(read.result.damagedParts > 0, r.fewest < kRows);
        EXPECT_FALSE(read.result.outOfTime);
        EXPECT_EQ(ReadFileBytes(path), r.bytes) << "the damaged file stays as it was";
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"damaged.db", "sound.db"})) << "no scratch copy left";
    }
}

TEST(AdoRecover, NothingToReadIsSaid)
{
    const fs::path dir = MakeTempFolder("ado-recover-none");
    WriteFileBytes(dir / "text.db", Bytes(3000, 'x'));
    // A sound database, so here only the unknown table name can make the read fail.
    MakeDatabase(dir / "other.db");
    const struct {
        const char* file;
        const char* table;
    } rows[] = {{"text.db", "data"}, {"other.db", "no_such_table"}, {"missing.db", "data"}};
    for (const auto& r : rows) {
        DAMAGED_TABLE_READ result;
        CString why;
        int calls = 0;
        EXPECT_FALSE(ReadDamagedTable((dir / r.file).c_str(), r.table, {"name"},
                                      [&](const std::vector<CAdoValue>&) { return ++calls, true; }, 60000, result, &why))
            << r.file;
        // A failed read hands over no row, not even a partial one.
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(why.IsEmpty()) << r.file;
    }
}

// The reader stops when the caller says so.
TEST(AdoRecover, TheCallerCanStop)
{
    const fs::path dir = MakeTempFolder("ado-recover-stop");
    MakeDatabase(dir / "sound.db");
    DAMAGED_TABLE_READ result;
    int calls = 0;
    // The tenth call returns false, as 10 < 10 does not hold. That row has already been delivered,
    // so the count ends at 10, and a stop by the caller still counts as success.
    EXPECT_TRUE(ReadDamagedTable((dir / "sound.db").c_str(), "data", {"name"},
                                 [&](const std::vector<CAdoValue>&) { return ++calls < 10; }, 60000, result));
    EXPECT_EQ(calls, 10);
}

/*
 * Tests the item database on a real file: opening, recovery of a damaged file, saving, and
 * searching by box and zoom. An item is stored as a row with its bound, its zoom range and its
 * byte record, and comes back through the maker of its kind, so the fixture keeps a test kind
 * registered. The item's modified flag decides whether a save writes it, and its id says which row
 * it has. Searches use an index beside the table; the tests therefore compare the row counts of
 * both and repeat searches as plain SQL.
 */
#include "planview/DrawItemDB.h"
#include "planview/DI_Base.h"
#include "planview/DIText.h"
#include "planview/tests/ScopedOption.h"
#include "planview/tests/TestItem.h"

#include "basekit/ListCtrlEx.h"
#include "basekit/Trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

namespace {

using V2 = CVec2Temp<double>;

// Makes an unsaved item whose two points are the corners of its bound; the bound itself is worked
// out from them by the time the row is written. Latitude grows upwards, so lt.y should not be
// below br.y. The modified flag has to be set, as a save passes over items without it.
std::unique_ptr<CTestItem> MakeItem(const char* name, V2 lt, V2 br, float zmin, float zmax)
{
    auto item = std::make_unique<CTestItem>();
    item->m_strName = name;
    item->m_points = {lt, br};
    item->zmin = zmin;
    item->zmax = zmax;
    item->m_bModified = 1;
    return item;
}

// Keeps the order of the ids, so a comparison with an expected list checks the order as well as
// the content.
std::vector<UINT> Ids(const CUIntArray& ids)
{
    std::vector<UINT> out;
    for (int i = 0; i < ids.GetSize(); ++i)
        out.push_back(ids[i]);
    return out;
}

// The box queries as plain SQL on the table, as the program first wrote them.
std::vector<UINT> PlainByZoom(CAdo& db, V2 lt, V2 br, float zoom)
{
    std::vector<UINT> out;
    // The four box conditions rule out rows to the right, to the left, above and below, in this
    // order. Because they use >= and <=, a row that merely touches an edge is out: with a box
    // ending at x 110, a row starting at 110 is not found. The zoom limits do count, so a row for
    // 10 to 10 is found at zoom 10.
    db.Select("SELECT id FROM data WHERE (%f BETWEEN zmin AND zmax) AND NOT (ltx >= %f OR brx <= %f OR bry >= %f OR "
              "lty <= %f)",
              zoom, br.x, lt.x, lt.y, br.y);
    for (; !db.IsEOF(); db.MoveNext())
        out.push_back(UINT(db.GetLong("id")));
    db.CloseRecordset();
    return out;
}

// Finds the rows whose zoom span overlaps the range, where x is the lower end and y the upper.
// Unlike in the search by a single zoom the ends do not count: a row for 10 to 12 is out for the
// range (9, 10), because its zmin is not below 10.
std::vector<UINT> PlainByRange(CAdo& db, V2 lt, V2 br, CPoint range)
{
    std::vector<UINT> out;
    db.Select("SELECT id FROM data WHERE NOT (zmin >= %d OR zmax <= %d  OR ltx >= %f OR brx <= %f OR bry >= %f OR "
              "lty <= %f)",
              int(range.y), int(range.x), br.x, lt.x, lt.y, br.y);
    for (; !db.IsEOF(); db.MoveNext())
        out.push_back(UINT(db.GetLong("id")));
    db.CloseRecordset();
    return out;
}

// Gives each test an option named after it, so that tests do not meet each other's files, and
// keeps the log quiet while errors are provoked. TearDown also runs after a failed ASSERT, so the
// log is switched on again in that case too.
class DrawItemDBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogToStderr(false);
        m_option = std::make_unique<ScopedOption>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { LogToStderr(true); }

    // Has to be the path that Open uses, because tests look for the file there, damage it or put a
    // folder in its place.
    std::string DbPath() const { return m_option->CachePath() + CDrawItemDB::FILE_NAME; }

    ScopedKind m_kind;
    std::unique_ptr<ScopedOption> m_option;
};

TEST_F(DrawItemDBTest, OpenCreatesTheFileAndTable)
{
    CDrawItemDB db;
    // Constructing the object creates nothing on disk; Open does that.
    EXPECT_FALSE(std::filesystem::exists(DbPath()));
    ASSERT_EQ(db.Open(), 1);
    EXPECT_TRUE(std::filesystem::exists(DbPath()));
    EXPECT_TRUE(db.IsIndexed());
    EXPECT_NE(db.GetSaveEvent(), nullptr);
    // Open on a database that is already open succeeds as well.
    EXPECT_EQ(db.Open(), 1);
    EXPECT_EQ(db.GetRecordCount(), 0u);
    db.CloseAdo();

    // A second object on the existing file.
    CDrawItemDB again;
    EXPECT_EQ(again.Open(), 1);
    EXPECT_EQ(again.GetRecordCount(), 0u);
}

// Counts both tables in one statement, so the two numbers describe the same state. The values are
// copied out before the recordset is closed, since they are read from its current row.
std::pair<long, long> RowsAndIndexed(CAdo& db)
{
    db.SelectParams("SELECT (SELECT count(*) FROM data) AS rows, (SELECT count(*) FROM data_rtree) AS indexed",
                    std::vector<CAdoValue>());
    const std::pair<long, long> counts{db.GetLong("rows"), db.GetLong("indexed")};
    db.CloseRecordset();
    return counts;
}

// A file that cannot be looked at (a folder in its place) is left alone:
// the database stays closed and a save says why.
TEST_F(DrawItemDBTest, OpenFailsWhereNoFileCanBe)
{
    std::filesystem::create_directories(DbPath());
    CDrawItemDB db;
    EXPECT_EQ(db.Open(), 0);
    CUIntArray ids;
    // An open database empties the list before it searches. The 7 that stays shows that a closed
    // one returns before that.
    ids.Add(7);
    V2 lt(0, 10), br(10, 0);
    db.Query(ids, lt, br, 10.0f);
    EXPECT_EQ(ids.GetSize(), 1); // not open: returns at once
    auto item = MakeItem("lost?", V2(0, 1), V2(1, 0), 2, 8);
    CString why;
    EXPECT_FALSE(db.SaveItems({item.get()}, &why));
    EXPECT_FALSE(why.IsEmpty());
    EXPECT_EQ(why, db.GetOpenError());
    // The flag stays set, so the item still counts as unsaved and a later save would write it.
    EXPECT_EQ(item->m_bModified, 1);
    EXPECT_TRUE(db.SaveItems({}, &why)) << "nothing to save is no failure";
    EXPECT_TRUE(std::filesystem::is_directory(DbPath()));
    EXPECT_TRUE(db.TakeRecoveryMessage().IsEmpty());
}

// A damaged file: kept aside as it was, what can be read comes back in a
// new file, the user's words say how many and where the damaged one is, and
// what is saved afterwards is there when the file is opened again.
TEST_F(DrawItemDBTest, ADamagedFileIsKeptAsideAndItsItemsRecovered)
{
    constexpr int kItems = 400;
    std::vector<std::unique_ptr<CTestItem>> originals;
    {
        CDrawItemDB db;
        ASSERT_EQ(db.Open(), 1);
        std::vector<CDI_Base*> batch;
        for (int i = 0; i < kItems; ++i) {
            auto item = MakeItem(("item " + std::to_string(i)).c_str(), V2(i * 0.01, 1), V2(i * 0.01 + 0.005, 0), 2, 8);
            // The extra points lengthen the record without widening the bound: the last one lies
            // 0.0019 to the right of the left edge, and the item is 0.005 wide.
            for (int k = 0; k < 20; ++k)
                item->m_points.push_back(V2(i * 0.01 + k * 0.0001, 0.5));
            batch.push_back(item.get());
            originals.push_back(std::move(item));
        }
        ASSERT_TRUE(db.SaveItems(batch));
    }
    // Read after the database object is gone, so that the bytes are those of a closed file.
    const auto sound = testing_support::ReadFileBytes(DbPath());
    std::vector<unsigned char> header = sound;
    // SQLite's file header takes the first 100 bytes. The pages with the rows are left as they
    // were, so this case expects all 400 items back.
    std::fill(header.begin(), header.begin() + 100, 0xA5);
    // `fewest` and `most` limit the number of recovered items. For the file cut in half it is open
    // which rows survive, so anything from 1 to 399 passes; the other two cases have an exact
    // number.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        int fewest, most;
    } cases[] = {
        {"cut in half", std::vector<unsigned char>(sound.begin(), sound.begin() + long(sound.size() / 2)), 1, kItems - 1},
        {"garbage header", header, kItems, kItems},
        {"no database at all", std::vector<unsigned char>(2048, 'x'), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::WriteFileBytes(DbPath(), c.bytes);
        long recovered = -1;
        {
            CDrawItemDB db;
            ASSERT_EQ(db.Open(), 1);
            // The file set aside must equal the damaged one byte for byte, so nothing may be
            // written to it before or during the recovery.
            EXPECT_EQ(testing_support::ReadFileBytes(DbPath() + ".bad"), c.bytes);
            recovered = long(db.GetRecordCount());
            EXPECT_GE(recovered, c.fewest);
            EXPECT_LE(recovered, c.most);
            CString expected;
            expected.Format(CDrawItemDB::RECOVERED_MESSAGE, DbPath().c_str(), recovered, (DbPath() + ".bad").c_str());
            EXPECT_EQ(db.TakeRecoveryMessage(), expected);
            EXPECT_TRUE(db.TakeRecoveryMessage().IsEmpty()) << "given once";
            // Every item that came back is the one saved under its id.
            std::vector<CDI_Base*> back;
            db.Query("SELECT * FROM data", back);
            EXPECT_EQ(long(back.size()), recovered);
            for (CDI_Base* item : back) {
                // Ids in the new file started at 1 and followed the order of the batch, so id 1
                // belongs to originals[0]. The range is checked first because the id is used as an
                // index just below.
                ASSERT_GE(item->m_nID, 1);
                ASSERT_LE(item->m_nID, kItems);
                EXPECT_TRUE(*item == originals[size_t(item->m_nID - 1)].get()) << item->m_nID;
                delete item;
            }
            EXPECT_EQ(RowsAndIndexed(db), std::make_pair(recovered, recovered));
            // Placed far from the recovered items, whose bounds end at x 3.995, so the box search
            // further down can find this one alone.
            auto later = MakeItem("after", V2(50, 51), V2(51, 50), 2, 8);
            ASSERT_TRUE(db.SaveItems({later.get()}));
        }
        CDrawItemDB again;
        ASSERT_EQ(again.Open(), 1);
        EXPECT_TRUE(again.TakeRecoveryMessage().IsEmpty()) << "the new file is sound";
        EXPECT_EQ(long(again.GetRecordCount()), recovered + 1);
        CUIntArray found;
        V2 lt(49, 52), br(52, 49);
        again.Query(found, lt, br, 5.0f);
        EXPECT_EQ(found.GetSize(), 1);
        again.CloseAdo();
        // The next case expects its own copy under the same name.
        std::filesystem::remove(DbPath() + ".bad");
    }
}

TEST_F(DrawItemDBTest, SaveGetDelete)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    // The quote in the name would end an SQL string if the name were pasted into the statement.
    auto item = MakeItem("北京 'x'", V2(116, 40), V2(117, 39), 9, 11);
    item->m_strText = "second";
    db.SaveItem(item.get());
    EXPECT_GT(item->m_nID, 0);
    EXPECT_EQ(item->m_bModified, 0);
    EXPECT_EQ(db.GetRecordCount(), 1u);

    std::unique_ptr<CDI_Base> read(db.GetItem(item->m_nID));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(*read == item.get());
    EXPECT_EQ(read->m_nID, item->m_nID);
    EXPECT_EQ(read->m_bModified, 0);
    EXPECT_EQ(read->m_strText, CString("second"));
    EXPECT_EQ(read->lt, V2(116, 40));
    EXPECT_EQ(read->br, V2(117, 39));
    EXPECT_EQ(read->zmin, 9.0f);

    // Unmodified: nothing is written, even when the row changed meanwhile.
    ASSERT_TRUE(db.ExecuteSQLParams("UPDATE data SET name = 'changed' WHERE id = ?", {item->m_nID}));
    // The flag was cleared by the first save, so this call must pass over the item.
    db.SaveItem(item.get());
    read.reset(db.GetItem(item->m_nID));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(db.GetRecordCount(), 1u);

    // Edited: the same row is written again.
    const int id = item->m_nID;
    item->m_points[1] = V2(118, 38);
    item->m_bModified = 1;
    db.SaveItem(item.get());
    EXPECT_EQ(item->m_nID, id);
    EXPECT_EQ(db.GetRecordCount(), 1u);
    read.reset(db.GetItem(id));
    EXPECT_EQ(read->br, V2(118, 38));

    db.DeleteItem(id);
    EXPECT_EQ(db.GetItem(id), nullptr);
    EXPECT_EQ(db.GetRecordCount(), 0u);
    EXPECT_EQ(db.GetItem(12345), nullptr);
}

// The rows of data and of its index, which must always be equal.

TEST_F(DrawItemDBTest, SaveItemsWritesTheBatchWithItsIndex)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    auto kept = MakeItem("kept", V2(0, 1), V2(1, 0), 2, 8);
    // Saved on its own first, so that the batch mixes the update of a row with the insertion of
    // new ones.
    db.SaveItem(kept.get());
    ASSERT_GT(kept->m_nID, 0);

    std::vector<std::unique_ptr<CTestItem>> owned;
    std::vector<CDI_Base*> batch;
    for (int i = 0; i < 150; ++i) {
        CString name;
        name.Format("batch %d", i);
        owned.push_back(MakeItem(name, V2(10 + i, 11), V2(10.5 + i, 10), 3, 9));
        batch.push_back(owned.back().get());
    }
    // An edited item with a row, an unmodified one, one listed twice, a null.
    kept->m_points[1] = V2(2, -1);
    kept->m_bModified = 1;
    batch.push_back(kept.get());
    auto untouched = MakeItem("untouched", V2(0, 1), V2(1, 0), 2, 8);
    untouched->m_bModified = 0;
    batch.push_back(untouched.get());
    batch.push_back(owned[7].get());
    batch.push_back(nullptr);

    ASSERT_TRUE(db.SaveItems(batch));
    // 150 new items and `kept`. The unmodified item, the second mention of owned[7] and the null
    // add no row.
    EXPECT_EQ(db.GetRecordCount(), 151u);
    EXPECT_EQ(RowsAndIndexed(db), std::make_pair(151L, 151L));
    EXPECT_EQ(untouched->m_nID, 0);
    for (const auto& item : owned) {
        EXPECT_GT(item->m_nID, kept->m_nID);
        EXPECT_EQ(item->m_bModified, 0);
        std::unique_ptr<CDI_Base> read(db.GetItem(item->m_nID));
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(*read == item.get());
    }
    std::unique_ptr<CDI_Base> read(db.GetItem(kept->m_nID));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->br, V2(2, -1));
    EXPECT_EQ(kept->m_bModified, 0);

    // Ids in the order of the list, each once.
    for (size_t i = 1; i < owned.size(); ++i)
        EXPECT_EQ(owned[i]->m_nID, owned[i - 1]->m_nID + 1);

    // The box query finds the batch through the index.
    CUIntArray ids;
    V2 lt(9, 12), br(70, 9);
    db.Query(ids, lt, br, 5.0f);
    // Item i starts at x 10 + i and the box ends at 70, so i = 0 to 59 are found. Item 60 starts
    // at 70 and merely touches the edge; `kept` lies below the box.
    EXPECT_EQ(ids.GetSize(), 60);

    // Nothing modified: nothing written, success.
    EXPECT_TRUE(db.SaveItems(batch));
    EXPECT_EQ(db.GetRecordCount(), 151u);

    // Ids go on after the highest ever given, also after the last rows are deleted.
    const int highest = owned.back()->m_nID;
    db.DeleteItem(highest);
    db.DeleteItem(highest - 1);
    // `kept` has id 1 and the batch 2 to 151. With 150 and 151 deleted the next id must be 152,
    // whereas a plain SQLite rowid would start again at 150. An item that still holds a deleted id
    // therefore cannot meet another item's row.
    auto after = MakeItem("after", V2(0, 1), V2(1, 0), 2, 8);
    ASSERT_TRUE(db.SaveItems({after.get()}));
    EXPECT_EQ(after->m_nID, highest + 1);
}

// A row refused in the middle of a batch: none of the batch is stored, the
// items keep their flags and the ids they had, and a later save goes through.
TEST_F(DrawItemDBTest, AFailedBatchStoresNothing)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    auto edited = MakeItem("edited", V2(0, 1), V2(1, 0), 2, 8);
    db.SaveItem(edited.get());
    const int editedId = edited->m_nID;
    ASSERT_GT(editedId, 0);
    // The trigger acts on inserts only, so the update of the edited row succeeds before the batch
    // fails and has to be undone with the rest.
    ASSERT_TRUE(db.ExecuteSQL("CREATE TRIGGER refuse BEFORE INSERT ON data WHEN new.name = 'bad'"
                              " BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    edited->m_points[1] = V2(5, -5);
    edited->m_bModified = 1;
    // The refused row among many new ones, and alone at the end.
    for (int badAt : {10, 140}) {
        SCOPED_TRACE(badAt);
        std::vector<std::unique_ptr<CTestItem>> owned;
        // The edited item goes first, so that its row has been written by the time the bad one is
        // refused.
        std::vector<CDI_Base*> batch = {edited.get()};
        for (int i = 0; i <= 140; ++i) {
            owned.push_back(MakeItem(i == badAt ? "bad" : "new", V2(20, 21), V2(21, 20), 2, 8));
            batch.push_back(owned.back().get());
        }
        EXPECT_FALSE(db.SaveItems(batch));
        EXPECT_EQ(RowsAndIndexed(db), std::make_pair(1L, 1L));
        std::unique_ptr<CDI_Base> read(db.GetItem(editedId));
        ASSERT_NE(read, nullptr);
        // Still the corner from the first save, not (5, -5): the update was rolled back.
        EXPECT_EQ(read->br, V2(1, 0));
        EXPECT_EQ(edited->m_nID, editedId);
        for (const auto& item : owned) {
            // Items inserted before the refused one must not keep an id, because no row stands
            // behind it.
            EXPECT_EQ(item->m_nID, 0);
            EXPECT_EQ(item->m_bModified, 1);
        }
        EXPECT_EQ(edited->m_bModified, 1);
        if (badAt == 140) {
            // With the trigger gone the same list goes through, which needs the flags to have
            // survived the failure. The 142 rows are the edited one and 141 new ones.
            ASSERT_TRUE(db.ExecuteSQL("DROP TRIGGER refuse"));
            EXPECT_TRUE(db.SaveItems(batch));
            EXPECT_EQ(RowsAndIndexed(db), std::make_pair(142L, 142L));
            EXPECT_EQ(edited->m_nID, editedId);
            EXPECT_EQ(edited->m_bModified, 0);
        }
    }
}

// The batch nests in a transaction the caller holds, which decides.
TEST_F(DrawItemDBTest, SaveItemsInsideTheCallersTransaction)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    auto item = MakeItem("inside", V2(0, 1), V2(1, 0), 2, 8);
    // SQLite refuses a BEGIN inside a transaction, so SaveItems has to nest in another way when
    // the caller already holds one. Its success then means "written within the caller's
    // transaction", and the ROLLBACK still removes the row.
    ASSERT_TRUE(db.ExecuteSQL("BEGIN"));
    EXPECT_TRUE(db.SaveItems({item.get()}));
    ASSERT_TRUE(db.ExecuteSQL("ROLLBACK"));
    EXPECT_EQ(RowsAndIndexed(db), std::make_pair(0L, 0L));
}

// A row deleted behind an item's back: its next save makes a new row.
TEST_F(DrawItemDBTest, AnItemWhoseRowIsGoneGetsANewOne)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    auto item = MakeItem("gone", V2(0, 1), V2(1, 0), 2, 8);
    db.SaveItem(item.get());
    const int old = item->m_nID;
    db.DeleteItem(old);
    // The item keeps the id of the deleted row. An update of that id would touch no row and lose
    // the item, so the save has to notice this and insert instead.
    item->m_bModified = 1;
    db.SaveItem(item.get());
    EXPECT_GT(item->m_nID, old);
    EXPECT_EQ(item->m_bModified, 0);
    EXPECT_EQ(RowsAndIndexed(db), std::make_pair(1L, 1L));
}

TEST_F(DrawItemDBTest, GetItemOfAnUnknownKindOrADamagedRecordIsNull)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    auto item = MakeItem("a", V2(1, 2), V2(2, 1), 2, 23);
    db.SaveItem(item.get());
    // The length is given because the bytes contain a zero, at which a C string would end. The
    // record is too short for a test item, so reading it fails.
    ASSERT_TRUE(db.ExecuteSQLParams("UPDATE data SET data = ? WHERE id = ?",
                                    {CAdoValue::Blob("\x01x\x00\x30\x20", 5), item->m_nID}));
    EXPECT_EQ(db.GetItem(item->m_nID), nullptr);
    std::vector<CDI_Base*> items;
    // A row that cannot be read is left out of the result; no null pointer is added for it.
    db.Query("SELECT * FROM data", items);
    EXPECT_TRUE(items.empty());

    // The factory has no maker for kind 0, so it fails before the record matters.
    ASSERT_TRUE(db.ExecuteSQLParams("UPDATE data SET type = 0 WHERE id = ?", {item->m_nID}));
    EXPECT_EQ(db.GetItem(item->m_nID), nullptr);
}

TEST_F(DrawItemDBTest, BoxAndZoomCases)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    const V2 boxLt(100, 40), boxBr(110, 30);
    struct Row {
        const char* name;
        V2 lt, br;
        float zmin, zmax;
        bool byZoom10;     // found by zoom 10
        bool byRange9to10; // found by the range (9, 10)
    };
    // Each row differs from a plain hit in one respect. A point has a bound without any area and
    // is still found inside the box, but on the edge it is out like any other touching bound.
    const Row rows[] = {
        {"inside 9-11", {101, 39}, {102, 38}, 9, 11, true, true},
        {"inside 10-10", {101, 39}, {102, 38}, 10, 10, true, false},
        {"inside 10-12", {101, 39}, {102, 38}, 10, 12, true, false},
        {"inside 11-12", {101, 39}, {102, 38}, 11, 12, false, false},
        {"right of the box, touching", {110, 39}, {111, 38}, 9, 11, false, false},
        {"left of the box, touching", {99, 39}, {100, 38}, 9, 11, false, false},
        {"above, touching", {101, 41}, {102, 40}, 9, 11, false, false},
        {"below, touching", {101, 30}, {102, 29}, 9, 11, false, false},
        {"overlapping the corner", {109, 41}, {111, 39}, 9, 11, true, true},
        {"covering the box", {90, 50}, {120, 20}, 9, 11, true, true},
        {"point inside", {105, 35}, {105, 35}, 9, 11, true, true},
        {"point on the edge", {110, 35}, {110, 35}, 9, 11, false, false},
    };
    // Filled in the order of saving, so the comparisons below also demand that a search returns
    // its ids in ascending order.
    std::vector<UINT> byZoom, byRange;
    for (const Row& row : rows) {
        auto item = MakeItem(row.name, row.lt, row.br, row.zmin, row.zmax);
        db.SaveItem(item.get());
        ASSERT_GT(item->m_nID, 0) << row.name;
        if (row.byZoom10)
            byZoom.push_back(UINT(item->m_nID));
        if (row.byRange9to10)
            byRange.push_back(UINT(item->m_nID));
    }
    V2 lt = boxLt, br = boxBr;
    CUIntArray ids;
    ids.Add(999); // emptied first
    db.Query(ids, lt, br, 10.0f);
    EXPECT_EQ(Ids(ids), byZoom);
    EXPECT_EQ(PlainByZoom(db, lt, br, 10.0f), byZoom);
    db.Query(ids, lt, br, CPoint(9, 10));
    EXPECT_EQ(Ids(ids), byRange);
    // The plain SQL is checked against the same table of cases, which makes it a fair yardstick
    // for the random test.
    EXPECT_EQ(PlainByRange(db, lt, br, CPoint(9, 10)), byRange);
}

// A label whose text is still to be measured is stored with the bound of its
// text: a box over the text alone, away from the anchor, finds it, as it
// finds the label measured when made, and the row holds the same bound.
TEST_F(DrawItemDBTest, ALabelIsStoredWithTheBoundOfItsText)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    CDIText made(V2(100, 40), "标签 stored label", "made");
    // Only this label is measured by hand. The other one reaches SaveItems unmeasured, and the
    // save has to see to it.
    made.MeasureText();
    made.CalcBound();
    CDIText lazy(V2(100, 40), "标签 stored label", "lazy");
    made.m_bModified = lazy.m_bModified = 1; // as every new item is
    ASSERT_TRUE(db.SaveItems({&made, &lazy}));
    ASSERT_GT(made.m_nID, 0);
    ASSERT_GT(lazy.m_nID, 0);
    const double w = made.br.x - made.lt.x, h = made.lt.y - made.br.y;
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    // The box covers the middle half of the text in both directions: with w = 4 it runs from x 101
    // to 103. It does not touch the anchor at (100, 40), so a row stored with the bare anchor as
    // its bound would be missed.
    V2 lt(100 + w * 0.25, 40 - h * 0.25), br(100 + w * 0.75, 40 - h * 0.75);
    CUIntArray ids;
    // The middle of the label's own zoom range, so that the zoom cannot be what rules a label out.
    db.Query(ids, lt, br, (made.zmin + made.zmax) / 2);
    EXPECT_EQ(Ids(ids), (std::vector<UINT>{UINT(made.m_nID), UINT(lazy.m_nID)}));
    std::unique_ptr<CDI_Base> back(db.GetItem(lazy.m_nID));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lt, made.lt);
    EXPECT_EQ(back->br, made.br);
}

TEST_F(DrawItemDBTest, IndexedQueriesEqualThePlainSqlOnRandomItems)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    // The fixed seed gives the same items in each run, so a failure can be repeated. The grid
    // halves whole numbers: grid(-20, 20) yields -10 to 10 in steps of 0.5.
    std::mt19937 random(20261216);
    // Coordinates on a coarse grid, so that many bounds touch the boxes' edges.
    auto grid = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random) * 0.5; };
    // One transaction around all the rows; otherwise each save would commit by itself, which is
    // slow for 10000 of them.
    ASSERT_TRUE(db.ExecuteSQL("BEGIN"));
    for (int i = 0; i < 10000; ++i) {
        const double x = grid(-20, 20), y = grid(-20, 20);
        V2 lt(x, y), br(x + grid(0, 6), y - grid(0, 6));
        const float zmin = float(grid(0, 36)), zmax = zmin + float(grid(0, 10));
        std::unique_ptr<CTestItem> item;
        // Of every 50 items one has a null bound and one is inside out, which makes 200 of each
        // among the 10000.
        switch (i % 50) {
        case 0: // a null bound, as an item without points keeps it
            item = MakeItem("null", V2(), V2(), zmin, zmax);
            item->m_points.clear();
            break;
        case 1: // inside out, written by someone else's SQL
            item = MakeItem("inverted", br, lt, zmax, zmin);
            item->m_points.clear();
            break;
        default:
            item = MakeItem("item", lt, br, zmin, zmax);
        }
        // An empty point list marks the two odd kinds. They are inserted by plain SQL, as a save
        // would work out a bound from the points, and the index has to take up such rows as well.
        if (item->m_points.empty()) {
            ASSERT_TRUE(db.ExecuteSQLParams(
                "INSERT INTO data(name, type, ltx, lty, brx, bry, zmin, zmax) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {item->m_strName, item->Type(), item->m_strName == "null" ? CBound().lt.x : lt.x,
                 item->m_strName == "null" ? CBound().lt.y : lt.y, item->m_strName == "null" ? CBound().br.x : br.x,
                 item->m_strName == "null" ? CBound().br.y : br.y, zmin, zmax}));
            continue;
        }
        db.SaveItem(item.get());
    }
    ASSERT_TRUE(db.ExecuteSQL("COMMIT"));
    ASSERT_EQ(db.GetRecordCount(), 10000u);

    size_t found = 0;
    for (int q = 0; q < 200; ++q) {
        const double x = grid(-22, 22), y = grid(-22, 22);
        // At least half a unit wide and high, so the box is never empty.
        V2 lt(x, y), br(x + grid(1, 10), y - grid(1, 10));
        const float zoom = float(grid(0, 40));
        CUIntArray ids;
        db.Query(ids, lt, br, zoom);
        ASSERT_EQ(Ids(ids), PlainByZoom(db, lt, br, zoom)) << q;
        found += size_t(ids.GetSize());
        // The two ends are drawn separately, so the upper one can lie below the lower one. Both
        // searches have to agree on such ranges too.
        const CPoint range(grid(0, 20), grid(0, 20) + grid(0, 8));
        db.Query(ids, lt, br, range);
        ASSERT_EQ(Ids(ids), PlainByRange(db, lt, br, range)) << q;
        found += size_t(ids.GetSize());
    }
    // Without this the test would also pass if both sides found nothing each time.
    EXPECT_GT(found, 2000u); // the boxes do find things
}

TEST_F(DrawItemDBTest, AnOlderFileWithoutTheIndexGetsOneInStep)
{
    {
        // Builds a file that has the table but no index. The block closes it before the database
        // under test opens it.
        CAdo raw;
        ASSERT_TRUE(raw.OpenAdo(DbPath().c_str(), TRUE));
        ASSERT_TRUE(raw.ExecuteSQL("CREATE TABLE data(name text,type long DEFAULT 0,ltx float DEFAULT 0,lty float "
                                   "DEFAULT 0,brx float DEFAULT 0,bry float DEFAULT 0,zmin float DEFAULT 0,zmax float "
                                   "DEFAULT 0,data image,id AUTOINCREMENT,PRIMARY KEY(id))"));
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(raw.ExecuteSQLParams("INSERT INTO data(name, type, ltx, lty, brx, bry, zmin, zmax) "
                                             "VALUES ('a', 40028, ?, 10, ?, 0, 5, 15)",
                                             {double(i), double(i + 1)}));
    }
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    ASSERT_TRUE(db.IsIndexed());
    // The row with id n spans x from n - 1 to n. The box from 4.5 to 7.5 thus overlaps the rows 5
    // to 8, and rows that were there before the index existed must be in it.
    V2 lt(4.5, 5), br(7.5, 4);
    CUIntArray ids;
    db.Query(ids, lt, br, 10.0f);
    EXPECT_EQ(Ids(ids), (std::vector<UINT>{5, 6, 7, 8}));

    // Rows changed and deleted by plain SQL stay in step with the index.
    ASSERT_TRUE(db.ExecuteSQL("UPDATE data SET ltx = 100, brx = 101 WHERE id = 6"));
    db.DeleteItem(7);
    // Row 6 has moved to x 100 and row 7 is deleted, so 5 and 8 remain.
    db.Query(ids, lt, br, 10.0f);
    EXPECT_EQ(Ids(ids), (std::vector<UINT>{5, 8}));
    EXPECT_EQ(Ids(ids), PlainByZoom(db, lt, br, 10.0f));
}

TEST_F(DrawItemDBTest, SqlQueriesIntoAListAndAVector)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    for (const char* name : {"a", "b", "c"}) {
        auto item = MakeItem(name, V2(1, 2), V2(2, 1), 2, 23);
        db.SaveItem(item.get());
    }
    CListCtrlEx list;
    db.Query("SELECT * FROM data", &list);
    ASSERT_EQ(list.GetItemCount(), 3);
    // The list form replaces what the control held, so the count falls from 3 to 1 and then to 0.
    db.Query("SELECT * FROM data WHERE name = 'b'", &list);
    ASSERT_EQ(list.GetItemCount(), 1);
    auto* light = reinterpret_cast<CTestItem*>(list.GetItemData(0));
    EXPECT_EQ(light->m_strName, CString("b"));
    EXPECT_TRUE(light->m_points.empty()); // no record in the list form
    EXPECT_EQ(light->lt, V2(1, 2));
    db.Query("SELECT * FROM data WHERE 0", &list);
    EXPECT_EQ(list.GetItemCount(), 0);

    std::vector<CDI_Base*> items;
    db.Query("SELECT * FROM data ORDER BY id", items);
    // The vector form appends: three items from the first search and one from this, which is
    // items[3]. The caller owns them and deletes them at the end.
    db.Query("SELECT * FROM data WHERE name = 'c'", items);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(static_cast<CTestItem*>(items[3])->m_points.size(), 2u);
    for (CDI_Base* item : items)
        delete item;
}

TEST_F(DrawItemDBTest, RecordCountReleasesTheLockOnAnError)
{
    CDrawItemDB db;
    ASSERT_EQ(db.Open(), 1);
    // Without the table the count fails inside GetRecordCount, after which 0 is returned and the
    // lock must be free.
    ASSERT_TRUE(db.ExecuteSQL("DROP TABLE data"));
    EXPECT_EQ(db.GetRecordCount(), 0u);
    bool locked = false;
    // A critical section lets its owner in again, so a lock left behind by this thread can be
    // noticed only from another one.
    std::thread other([&] {
        CSingleLock lock(&db.m_cs);
        locked = lock.Lock();
    });
    other.join();
    EXPECT_TRUE(locked);
}

TEST_F(DrawItemDBTest, EventsAreAutoReset)
{
    CDrawItemDB db;
    db.SetSaveEvent(); // before Open: no event yet, nothing happens
    ASSERT_EQ(db.Open(), 1);
    db.SetQueryEvent();
    // The first wait uses up the signal, so the second one times out. The save event stays unset,
    // which shows that the two are separate events.
    EXPECT_EQ(WaitForSingleObject(db.GetQueryEvent(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(db.GetQueryEvent(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(db.GetSaveEvent(), 0), WAIT_TIMEOUT);
}

} // namespace

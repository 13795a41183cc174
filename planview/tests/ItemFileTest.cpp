/*
 * Checks saving a list of draw items to a file and loading it again, above all what is left when
 * the file is damaged. The file is a 4-byte count followed by a 4-byte kind and a record for each
 * item. Loading appends to the caller's vector, stops at the first record it cannot read and keeps
 * the items before it. The return value says whether loading went well, and an optional counter
 * tells how many announced items were lost. Tests that write records hold a ScopedKind until they
 * end.
 */
#include "planview/DI_Base.h"
#include "planview/tests/TestItem.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace ts = testing_support;

// Owns the raw pointers in the vector, including those DrawItemsLoad appends, and frees them even
// when a failed ASSERT leaves the test early. Never copy it or put one item in two lists, or the
// item is deleted twice.
struct OwnedItems {
    std::vector<CDI_Base*> items;
    ~OwnedItems()
    {
        for (CDI_Base* item : items)
            delete item;
    }
};

// The points run (100, 30), (101, 29) and so on, so lost or reordered points make items unequal.
// The caller owns the result.
CTestItem* MakeItem(const char* name, int points)
{
    auto* item = new CTestItem();
    item->m_strName = name;
    for (int i = 0; i < points; ++i)
        item->m_points.push_back({100.0 + i, 30.0 - i});
    return item;
}

TEST(ItemFile, EmptyListIsFourZeroBytes)
{
    const auto path = ts::MakeTempFolder("itemfile-empty") / "empty.dat";
    std::vector<CDI_Base*> none;
    ASSERT_EQ(CDI_Base::DrawItemsSave(path.c_str(), none), 1);
    EXPECT_EQ(ts::ReadFileBytes(path), std::vector<unsigned char>(4, 0));

    OwnedItems loaded;
    // Starts at -1, so a 0 afterwards must have been written by the call.
    int lost = -1;
    // Returns 0 although the file is sound, because the vector is still empty afterwards.
    EXPECT_EQ(CDI_Base::DrawItemsLoad(path.c_str(), loaded.items, &lost), 0);
    EXPECT_TRUE(loaded.items.empty());
    EXPECT_EQ(lost, 0);

    // A whole, empty file is no failure: items already held make the answer non-zero.
    OwnedItems held;
    held.items.push_back(MakeItem("held", 1));
    EXPECT_NE(CDI_Base::DrawItemsLoad(path.c_str(), held.items, &lost), 0);
    EXPECT_EQ(held.items.size(), 1u);
    EXPECT_EQ(lost, 0);
}

TEST(ItemFile, RoundTripAppendsBehindTheItemsAlreadyThere)
{
    ScopedKind kind;
    const auto path = ts::MakeTempFolder("itemfile-roundtrip") / "items.dat";
    OwnedItems saved;
    // Covers a name outside ASCII and an item without points.
    saved.items = {MakeItem("一", 2), MakeItem("two", 0), MakeItem("three", 5)};
    ASSERT_EQ(CDI_Base::DrawItemsSave(path.c_str(), saved.items), 1);

    OwnedItems loaded;
    loaded.items.push_back(MakeItem("before", 1));
    ASSERT_EQ(CDI_Base::DrawItemsLoad(path.c_str(), loaded.items), 1);
    ASSERT_EQ(loaded.items.size(), 4u);
    EXPECT_EQ(loaded.items[0]->m_strName, CString("before"));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(*loaded.items[i + 1] == saved.items[i]) << i;
}

TEST(ItemFile, OrbitAndFlightItemsAreLeftOut)
{
    ScopedKind kind;
    const auto path = ts::MakeTempFolder("itemfile-orbit") / "items.dat";
    OwnedItems saved;
    // The two kinds that are not stored stand between ordinary items, so the save has to step over
    // them and go on to "b".
    saved.items = {MakeItem("a", 1), new CTestItem(DI_ORBIT), new CTestItem(DI_BASE), MakeItem("b", 2)};
    int skipped = -1;
    ASSERT_EQ(CDI_Base::DrawItemsSave(path.c_str(), saved.items, &skipped), 1);
    EXPECT_EQ(skipped, 2);

    OwnedItems loaded;
    int lost = -1;
    ASSERT_EQ(CDI_Base::DrawItemsLoad(path.c_str(), loaded.items, &lost), 1);
    // Shows that the stored count leaves out the skipped items: had it been 4 instead of 2, two
    // items would be reported lost here.
    EXPECT_EQ(lost, 0);
    ASSERT_EQ(loaded.items.size(), 2u);
    EXPECT_EQ(loaded.items[1]->m_strName, CString("b"));
}

TEST(ItemFile, MissingFileIsAFailureEvenWithItemsInTheVector)
{
    OwnedItems loaded;
    loaded.items.push_back(MakeItem("kept", 1));
    // Zero despite the held item, unlike an empty but readable file, which gives non-zero in that
    // case.
    EXPECT_EQ(CDI_Base::DrawItemsLoad("/nonexistent/folder/items.dat", loaded.items), 0);
    EXPECT_EQ(loaded.items.size(), 1u);

    std::vector<CDI_Base*> none;
    // Having nothing to write does not help: a file that cannot be created is a failed save.
    EXPECT_EQ(CDI_Base::DrawItemsSave("/nonexistent/folder/items.dat", none), 0);
}

TEST(ItemFile, TruncatedFilesKeepTheItemsBeforeTheDamage)
{
    ScopedKind kind;
    const auto folder = ts::MakeTempFolder("itemfile-truncated");
    const auto path = folder / "items.dat";
    OwnedItems saved;
    saved.items = {MakeItem("a", 1), MakeItem("b", 2), MakeItem("c", 3)};
    ASSERT_EQ(CDI_Base::DrawItemsSave(path.c_str(), saved.items), 1);
    const std::vector<unsigned char> whole = ts::ReadFileBytes(path);

    // Where each record ends: 4 bytes of count, then kind + record.
    std::vector<size_t> ends;
    // With records of 20 and 30 bytes, for example, the ends would be 4 + 4 + 20 = 28 and 28 + 4 +
    // 30 = 62. The check against the file size below confirms this layout before the cuts rely on
    // it.
    size_t end = 4;
    for (CDI_Base* item : saved.items) {
        CByteArray record;
        item->GetDIData(record);
        end += 4 + size_t(record.GetSize());
        ends.push_back(end);
    }
    ASSERT_EQ(ends.back(), whole.size());

    // Tries each length short of the whole file, so cuts fall inside the count, a kind and a
    // record, and also exactly between records. The result is 0 each time, even when some items
    // were loaded.
    for (size_t length = 0; length < whole.size(); ++length) {
        const auto cut = folder / "cut.dat";
        ts::WriteFileBytes(cut, std::vector<unsigned char>(whole.begin(), whole.begin() + long(length)));
        OwnedItems loaded;
        int lost = -1;
        EXPECT_EQ(CDI_Base::DrawItemsLoad(cut.c_str(), loaded.items, &lost), 0) << length;
        size_t whole_records = 0;
        // A record that ends exactly at the cut is still whole, hence <=. With a first end of 28,
        // length 27 gives no item and length 28 gives one.
        while (whole_records < ends.size() && ends[whole_records] <= length)
            ++whole_records;
        ASSERT_EQ(loaded.items.size(), whole_records) << length;
        for (size_t i = 0; i < whole_records; ++i)
            EXPECT_TRUE(*loaded.items[i] == saved.items[i]);
        // Below 4 bytes the count itself cannot be read, so no loss can be told. From there on it
        // is the count minus the items read: 3 at length 4, 1 right behind the second record.
        EXPECT_EQ(lost, length < 4 ? 0 : int(3 - whole_records)) << length;
    }
}

TEST(ItemFile, RecordOfAnUnknownKindStopsTheReading)
{
    ScopedKind kind;
    const auto folder = ts::MakeTempFolder("itemfile-unknown");
    const auto path = folder / "items.dat";
    OwnedItems saved;
    saved.items = {MakeItem("a", 1), MakeItem("b", 1)};
    ASSERT_EQ(CDI_Base::DrawItemsSave(path.c_str(), saved.items), 1);
    std::vector<unsigned char> bytes = ts::ReadFileBytes(path);
    CByteArray first;
    saved.items[0]->GetDIData(first);
    // The second record's kind becomes the orbit's 0.
    const size_t kindAt = 4 + 4 + size_t(first.GetSize());
    bytes[kindAt] = bytes[kindAt + 1] = bytes[kindAt + 2] = bytes[kindAt + 3] = 0;
    ts::WriteFileBytes(path, bytes);

    OwnedItems loaded;
    int lost = -1;
    // No length is stored between kind and record, so the reader cannot step over a kind it does
    // not know and has to stop there.
    EXPECT_EQ(CDI_Base::DrawItemsLoad(path.c_str(), loaded.items, &lost), 0);
    ASSERT_EQ(loaded.items.size(), 1u);
    EXPECT_EQ(loaded.items[0]->m_strName, CString("a"));
    // Two announced, one read.
    EXPECT_EQ(lost, 1);
}

TEST(ItemFile, DamagedFixtures)
{
    ScopedKind kind;
    // The loss follows the count written in the file, 1000 - 1 = 999, however little data there
    // is. A negative count announces nothing, so nothing counts as lost.
    const struct {
        const char* file;
        size_t items;
        int lost;
    } rows[] = {
        {"negative-count.dat", 0, 0},     // count -1
        {"count-too-large.dat", 1, 999},  // says 1000, holds one
        {"huge-vertex-count.dat", 0, 1},  // a vertex count beyond the file
    };
    for (const auto& row : rows) {
        const auto path = ts::SourceFolder() / "tests" / "data" / "itemfile" / row.file;
        OwnedItems loaded;
        int lost = -1;
        // Damage gives 0 even in the row where one item was loaded and stays in the vector.
        EXPECT_EQ(CDI_Base::DrawItemsLoad(path.c_str(), loaded.items, &lost), 0) << row.file;
        EXPECT_EQ(loaded.items.size(), row.items) << row.file;
        EXPECT_EQ(lost, row.lost) << row.file;
    }
}

} // namespace

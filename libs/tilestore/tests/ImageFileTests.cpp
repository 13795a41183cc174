/*
 * Checks the on-disk tile cache by writing through one object and reading back through another or
 * through raw SQLite. Each test makes its own temp folder and passes a path prefix, to which the
 * class adds its extension to get the file name. The flag given when opening decides what happens
 * to a missing file: 0 creates it, 1 opens for reading only and fails. Where persistence matters,
 * an inner block destroys the writer before the second object opens the same prefix, so results
 * must come from disk.
 */
#include "tilestore/ImageFile.h"

#include "basekit/Handles.h"
#include "geodex/Coordinate.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

TEST(ImageFileTest, TilesRoundTripByKeyIncludingHighBitKeys)
{
    const auto dir = testing_support::MakeTempFolder("imagefile");
    const std::string prefix = (dir / "7.").string();
    // The third argument carries the level: 2 * 23 + 10 = 56, and 56 % 23 gives back level 10.
    const unsigned __int64 keys[] = {
        CCoordinate::Convert(843, 387, 2 * 23 + 10),
        CCoordinate::Convert(1, 0, 3 * 23 + 1),
        CCoordinate::ConvertIndex(5, 6, 3, 12, 0xFFFFC00000000000ull), // a 3D-city key: negative as signed
    };
    {
        CImageFile file;
        ASSERT_TRUE(file.Open(prefix.c_str(), 0));
        EXPECT_TRUE(std::filesystem::exists(prefix + CImageFile::EXTENSION));
        for (int i = 0; i < 3; ++i) {
            // Lengths 10, 11 and 12 with letters a, b and c tell the tiles apart, so a mixed-up
            // key shows in the size or the bytes.
            const std::string data(size_t(10 + i), char('a' + i));
            EXPECT_TRUE(file.AddImageData(keys[i], data.data(), int(data.size()), 0));
        }
        // replace 0 keeps the tile, replace 1 overwrites it
        EXPECT_TRUE(file.AddImageData(keys[0], "zz", 2, 0));
        char buf[64];
        // Still 10 bytes: adding an existing key with replace 0 reports success but leaves the
        // stored tile alone.
        EXPECT_EQ(file.GetImageData(keys[0], buf, sizeof buf), 10);
        EXPECT_TRUE(file.AddImageData(keys[0], "zz", 2, 1));
        EXPECT_EQ(file.GetImageData(keys[0], buf, sizeof buf), 2);
        EXPECT_EQ(file.GetImageData(keys[1], buf, 5), -1); // does not fit
        // Empty data is refused even with replace 1. The count of 3 after reopening relies on this
        // and on a replacement not adding a second row.
        EXPECT_FALSE(file.AddImageData(12345, "", 0, 1));
    }
    CImageFile file;
    ASSERT_TRUE(file.Open(prefix.c_str(), 1));
    EXPECT_EQ(file.GetImageCount(), 3);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(file.GetImageData(keys[2], bytes));
    EXPECT_EQ(bytes, std::vector<BYTE>(12, 'c'));
    std::vector<unsigned __int64> all;
    file.GetAllUrlids(all);
    EXPECT_EQ(all.size(), 3u);

    // Enumeration and index access visit every tile once.
    std::set<unsigned __int64> seen;
    // Enumeration starts from cursor 0, and the same variable is handed back on each call so that
    // the walk can move on.
    __int64 cursor = 0;
    unsigned __int64 key = 0;
    char buf[64];
    int count = 0;
    while (file.EnumImageData(cursor, key, buf, sizeof buf, count)) {
        EXPECT_GT(count, 0);
        seen.insert(key);
    }
    // Comparing sets leaves the visiting order free. The high-bit key must come back as the same
    // unsigned number.
    EXPECT_EQ(seen, std::set<unsigned __int64>(std::begin(keys), std::end(keys)));
    std::set<unsigned __int64> byIndex;
    // The loop has no bound of its own: a returned key of 0 marks the end, so an index past the
    // last tile must give 0.
    for (int i = 0;; ++i) {
        const unsigned __int64 k = file.GetImageDataIndex(i, buf, sizeof buf);
        if (!k)
            break;
        byIndex.insert(k);
    }
    EXPECT_EQ(byIndex, seen);
}

TEST(ImageFileTest, RemoveResetAndForeignFiles)
{
    const auto dir = testing_support::MakeTempFolder("imagefile2");
    CImageFile file;
    ASSERT_TRUE(file.Open((dir / "1.").string().c_str(), 0));
    ASSERT_TRUE(file.AddImageData(1, "x", 1, 1));
    ASSERT_TRUE(file.AddImageData(2, "y", 1, 1));
    EXPECT_TRUE(file.RemoveImage(1));
    // The second removal fails because the result tells whether there was a tile to remove.
    EXPECT_FALSE(file.RemoveImage(1));
    EXPECT_FALSE(file.HasImage(1));
    EXPECT_TRUE(file.HasImage(2));
    EXPECT_TRUE(file.Reset());
    EXPECT_EQ(file.GetImageCount(), 0);

    // A file that is no tile cache is refused read-only and left as it is.
    testing_support::WriteFileBytes(dir / "9.kts", {'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'});
    CImageFile foreign;
    EXPECT_FALSE(foreign.Open((dir / "9.").string().c_str(), 1));
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "9.kts").size(), 8u);
    CImageFile missing;
    EXPECT_FALSE(missing.Open((dir / "nothere.").string().c_str(), 1));
    // After a failed open the object can still be called: it counts no tiles and refuses to store
    // one.
    EXPECT_EQ(missing.GetImageCount(), 0);
    EXPECT_FALSE(missing.AddImageData(1, "x", 1, 1));
}

TEST(ImageFileTest, AFilePastItsLimitDropsTheTilesStoredLongestAgo)
{
    const auto dir = testing_support::MakeTempFolder("imagefile-limit");
    const std::string prefix = (dir / "3.").string();
    const std::string tile(16 * 1024, 't');
    CImageFile file;
    // 512 KB holds at most 32 tiles of 16 KB. The first ten take 160 KB and fit; with the forty
    // added later the total would be 800 KB, so tiles must be dropped.
    file.m_nSizeLimit = 512 * 1024;
    ASSERT_TRUE(file.Open(prefix.c_str(), 0));
    for (unsigned __int64 key = 100; key < 110; ++key)
        ASSERT_TRUE(file.AddImageData(key, tile.data(), int(tile.size()), 1));
    {
        // Stored a day ago.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((prefix + CImageFile::EXTENSION).c_str(), &raw), SQLITE_OK);
        SqlitePtr db(raw);
        // The time column counts seconds, so 86400 moves the first ten back a day. Without this
        // both batches would carry almost the same time and age could not separate them.
        ASSERT_EQ(sqlite3_exec(db.get(), "UPDATE tiles SET time = time - 86400", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Newer tiles with smaller keys: the age decides, not the key.
    for (unsigned __int64 key = 1; key <= 40; ++key)
        ASSERT_TRUE(file.AddImageData(key, tile.data(), int(tile.size()), 1));
    const int count = file.GetImageCount();
    EXPECT_LE(count * tile.size(), file.m_nSizeLimit);
    // Trimming may go below the limit, but it must leave at least 20 tiles; the last loop checks
    // that these include the newest, keys 21 to 40.
    EXPECT_GE(count, 20);
    for (unsigned __int64 key = 100; key < 110; ++key)
        EXPECT_FALSE(file.HasImage(key)) << key;
    for (unsigned __int64 key = 41 - 20; key <= 40; ++key)
        EXPECT_TRUE(file.HasImage(key)) << key;
}

TEST(ImageFileTest, OffsetRecordsAreSavedAndFoundByLevelAndRange)
{
    const auto dir = testing_support::MakeTempFolder("offsets");
    const std::string prefix = (dir / "3.").string();
    {
        CImageFile file;
        ASSERT_TRUE(file.Open(prefix.c_str(), 0));
        // The returned pointer refers to the record held by the file object, so the fields are
        // edited in place and SaveOffset then writes them.
        CImageFile::IMAGE_OFFSET* o = file.AddOffset(CVec3Temp<double>(116.4, 39.9, 12.4));
        o->name = "北京";
        o->px = 5;
        o->py = -3;
        o->dlon = 0.001;
        o->bPixel = 1;
        ASSERT_TRUE(file.SaveOffset());
    }
    CImageFile file;
    ASSERT_TRUE(file.Open(prefix.c_str(), 0));
    ASSERT_EQ(file.GetOffsets().size(), 1u);
    // Zoom 12.4 was stored and 12.9 is asked for: both cut down to level 12, where rounding would
    // give 13 and miss. The longitude is 0.01 degrees off, inside the record's range; the 1.1
    // degrees tried below is not.
    const CImageFile::IMAGE_OFFSET* o = file.GetOffset(CVec3Temp<double>(116.41, 39.9, 12.9));
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "北京");
    EXPECT_EQ(o->px, 5);
    EXPECT_EQ(o->py, -3);
    EXPECT_DOUBLE_EQ(o->dlon, 0.001);
    EXPECT_EQ(o->level, 12);
    EXPECT_EQ(file.GetOffset(CVec3Temp<double>(116.41, 39.9, 11.0)), nullptr); // other level
    EXPECT_EQ(file.GetOffset(CVec3Temp<double>(117.5, 39.9, 12.0)), nullptr);  // outside its range
}

} // namespace

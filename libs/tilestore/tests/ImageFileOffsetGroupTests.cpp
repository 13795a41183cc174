// The offset records' groups (one a zoom level), their deletion, the copy of
// a record to the other levels, and the batch store of tiles.

#include "tilestore/ImageFile.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using OFFSET = CImageFile::IMAGE_OFFSET;
using P = CVec3Temp<double>;

// A record's group is the whole part of its level: 12.7 joins 12 and 20.9 joins 20. The range is
// checked before the fraction is dropped, so -0.5 is refused and does not land in group 0.
TEST(ImageFileOffsetGroupTest, RecordsKeepTheirLevelGroupsAcrossASaveAndLevelsOutsideHaveNone)
{
    const auto dir = testing_support::MakeTempFolder("offset-groups");
    const std::string prefix = (dir / "4.").string();
    {
        CImageFile file;
        ASSERT_TRUE(file.Open(prefix.c_str(), 0));
        ASSERT_NE(file.AddOffset(P(10, 10, 12.7)), nullptr);
        ASSERT_NE(file.AddOffset(P(20, 10, 3)), nullptr);
        ASSERT_NE(file.AddOffset(P(30, 10, 12)), nullptr);
        ASSERT_NE(file.AddOffset(P(40, 10, 20.9)), nullptr);
        EXPECT_EQ(file.AddOffset(P(50, 10, 21)), nullptr) << "no group past level 20";
        EXPECT_EQ(file.AddOffset(P(50, 10, -0.5)), nullptr) << "no group below level 0";
        EXPECT_EQ(file.GetOffset(P(50, 10, 22)), nullptr);
        // The records are written by this call. The block then closes the file, so the second
        // object can know them only from disk.
        ASSERT_TRUE(file.SaveOffset());
    }
    CImageFile file;
    ASSERT_TRUE(file.Open(prefix.c_str(), 0));
    const auto twelve = file.GetOffsets(12);
    ASSERT_EQ(twelve.size(), 2u);
    EXPECT_EQ(twelve[0]->lon, 10) << "in the order they were added";
    EXPECT_EQ(twelve[1]->lon, 30);
    EXPECT_EQ(file.GetOffsets(3).size(), 1u);
    EXPECT_EQ(file.GetOffsets(20).size(), 1u);
    EXPECT_TRUE(file.GetOffsets(21).empty());
    const auto all = file.GetOffsets();
    // The order is by level first and by time of adding within a level: 3, 12, 12, 20, although
    // level 3 was added second.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]->level, 3) << "group after group";
    EXPECT_EQ(all[3]->level, 20);
}

// Both records have the same place and level, so they can be told apart only by their address.
// DeleteOffset refuses a pointer that is not among the file's own records, and null as well. After
// a successful delete the pointer is dead and must not be used.
TEST(ImageFileOffsetGroupTest, DeleteFreesOnlyItsOwnRecords)
{
    const auto dir = testing_support::MakeTempFolder("offset-delete");
    CImageFile file, other;
    ASSERT_TRUE(file.Open((dir / "1.").string().c_str(), 0));
    ASSERT_TRUE(other.Open((dir / "2.").string().c_str(), 0));
    OFFSET* mine = file.AddOffset(P(116, 40, 9));
    OFFSET* theirs = other.AddOffset(P(116, 40, 9));
    EXPECT_FALSE(file.DeleteOffset(theirs));
    EXPECT_FALSE(file.DeleteOffset(nullptr));
    EXPECT_EQ(other.GetOffsets().size(), 1u);
    EXPECT_TRUE(file.DeleteOffset(mine));
    EXPECT_TRUE(file.GetOffsets().empty());
    EXPECT_EQ(file.GetOffset(P(116, 40, 9)), nullptr);
}

TEST(ImageFileOffsetGroupTest, SameOffsetFillsEveryOtherLevelWithoutARecordThere)
{
    const auto dir = testing_support::MakeTempFolder("offset-same");
    CImageFile file;
    ASSERT_TRUE(file.Open((dir / "1.").string().c_str(), 0));
    OFFSET* source = file.AddOffset(P(116.4, 39.9, 10));
    source->name = "城区";
    source->range = 0.5;
    source->px = 6;
    source->py = -3;
    source->dlon = 0.002;
    source->dlat = -0.001;
    // Level 12 already has a record covering the centre; level 5 one elsewhere.
    OFFSET* kept = file.AddOffset(P(116.41, 39.9, 12));
    kept->px = 99;
    // This record is far from the source's centre and does not cover it, so level 5 still receives
    // a copy.
    file.AddOffset(P(0, 0, 5));

    // Type 0 copies the shift in pixels and type 1 the shift in degrees; type 2 is neither.
    EXPECT_EQ(file.AddSameOffset(source, 2), 0) << "another type adds nothing";
    EXPECT_EQ(file.GetOffsets().size(), 3u);
    // Pixel shifts double with each level up and halve with each level down. From level 10, a px
    // of 6 becomes 6 * 8 = 48 at level 13 and 6 / 4 = 1.5, rounded to 2, at level 8.
    ASSERT_EQ(file.AddSameOffset(source, 0), 19) << "21 levels less its own and level 12";
    EXPECT_EQ(file.GetOffset(P(116.4, 39.9, 12))->px, 99) << "a level with a record keeps it";
    struct Row {
        int level, px, py;
    } rows[] = {{11, 12, -6}, {13, 48, -24}, {20, 6144, -3072}, {9, 3, -2}, {8, 2, -1}, {0, 0, 0}, {5, 0, 0}};
    // -3 / 2 = -1.5 rounds away from zero; 6 / 1024 rounds to 0.
    for (const Row& r : rows) {
        // The lookup goes by place, so it also proves that each copy covers the source's centre at
        // its own level.
        const OFFSET* o = file.GetOffset(P(116.4, 39.9, r.level));
        ASSERT_NE(o, nullptr) << r.level;
        EXPECT_EQ(o->px, r.px) << r.level;
        EXPECT_EQ(o->py, r.py) << r.level;
        EXPECT_EQ(o->bPixel, 1) << r.level;
        EXPECT_EQ(o->bDegree, 0) << r.level;
        EXPECT_EQ(o->range, 0.5) << r.level;
        EXPECT_STREQ(o->name, "城区");
        EXPECT_EQ(o->level, r.level);
    }

    // Degrees as they are, on a file of its own.
    CImageFile degrees;
    ASSERT_TRUE(degrees.Open((dir / "2.").string().c_str(), 0));
    OFFSET* d = degrees.AddOffset(P(116.4, 39.9, 10));
    d->dlon = 0.002;
    d->dlat = -0.001;
    EXPECT_EQ(degrees.AddSameOffset(file.GetOffsets(10)[0], 1), 0) << "a record of another file";
    // A shift in degrees does not depend on the zoom, so it is copied unchanged and the pixel
    // fields stay 0. No other level has a record here, which leaves 21 - 1 = 20 copies.
    ASSERT_EQ(degrees.AddSameOffset(d, 1), 20);
    for (int level : {0, 9, 11, 20}) {
        const OFFSET* o = degrees.GetOffset(P(116.4, 39.9, level));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->dlon, 0.002);
        EXPECT_EQ(o->dlat, -0.001);
        EXPECT_EQ(o->bDegree, 1);
        EXPECT_EQ(o->bPixel, 0);
        EXPECT_EQ(o->px, 0);
    }
}

// The second argument decides about tiles already stored: 0 keeps them, 1 replaces them. An empty
// tile is skipped either way.
TEST(ImageFileOffsetGroupTest, ABatchOfTilesIsStoredTogetherAndKeepsExistingTiles)
{
    const auto dir = testing_support::MakeTempFolder("batch");
    CImageFile file;
    ASSERT_TRUE(file.Open((dir / "1.").string().c_str(), 0));
    ASSERT_TRUE(file.AddImageData(2, "old", 3, 0));
    std::vector<std::pair<unsigned __int64, std::vector<BYTE>>> tiles = {
        {1, {1, 2}}, {2, {9}}, {3, {}}, {0xFFFFFFFFFFFFFFFFull, {7, 7, 7}}};
    // Keys 1 and the one with all bits set are new, which makes 2; key 2 is already there and key
    // 3 has no bytes.
    EXPECT_EQ(file.AddImageDataBatch(tiles, 0), 2) << "the kept tile and the empty one are not written";
    std::vector<BYTE> data;
    ASSERT_TRUE(file.GetImageData(2, data));
    EXPECT_EQ(data, std::vector<BYTE>({'o', 'l', 'd'}));
    // The highest possible key must come back unharmed, although the database holds it as a signed
    // number.
    ASSERT_TRUE(file.GetImageData(0xFFFFFFFFFFFFFFFFull, data));
    EXPECT_EQ(data.size(), 3u);
    EXPECT_EQ(file.AddImageDataBatch(tiles, 1), 3);
    ASSERT_TRUE(file.GetImageData(2, data));
    EXPECT_EQ(data, std::vector<BYTE>({9}));
    // Replacing a tile adds no row, so the three keys that have bytes remain three tiles.
    EXPECT_EQ(file.GetImageCount(), 3);
}

} // namespace

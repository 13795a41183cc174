// CLargeBmp: the stored layout, where tiles land, and what it refuses.

#include "paintkit/LargeBmp.h"

#include "gdiplus/Image.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// BMP fields are little-endian, so the bytes are joined lowest first whatever the host order. The
// casts come before the shifts because a byte of 128 or more shifted by 24 would not fit a signed
// int.
std::uint32_t U32(const Bytes& b, size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
unsigned U16(const Bytes& b, size_t at) { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; }

// A tile whose every pixel has its own colour, from (x, y) in the tile.
Gdiplus::Bitmap MakeTile(int w, int h, const std::function<QColor(int x, int y)>& colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, colour(x, y));
    return Gdiplus::Bitmap(image, Gdiplus::PixelFormat24bppRGB);
}

// 5 and 7 are odd, so over 256 columns and rows no red or green value repeats, and a shifted or
// flipped tile shows up. For example, (52, 0) gives red 260 % 256 = 4, green 0, blue 52.
QColor Pattern(int x, int y) { return QColor((x * 5) % 256, (y * 7) % 256, (x + y) % 256); }

// The pixel (blue, green, red) at a file row (0 = bottom) and column.
struct Bgr {
    int b, g, r;
    bool operator==(const Bgr&) const = default;
};
// Rows are found by their padded length. For width 3, row 1, column 2 the offset is 54 + 12 * 1 +
// 3 * 2 = 72.
Bgr PixelAt(const Bytes& file, UINT width, int fileRow, int column)
{
    const size_t at = CLargeBmp::HEADER_SIZE + CLargeBmp::RowSize(width) * size_t(fileRow) + 3 * size_t(column);
    return {file[at], file[at + 1], file[at + 2]};
}
Bgr Expected(const QColor& c) { return {c.blue(), c.green(), c.red()}; }

// Rows are 3 bytes a pixel rounded up to a multiple of 4, and fileSize is 54 + rowSize * height.
// Width 3 needs 9 bytes, stored as 12, so two rows make 54 + 24 = 78; width 4 needs exactly 12 and
// gets no padding.
struct HeaderCase {
    UINT width, height;
    unsigned rowSize, fileSize;
};

TEST(LargeBmp, HeaderAndRowPadding)
{
    const fs::path dir = testing_support::MakeTempFolder("bmp");
    for (const HeaderCase& c : {HeaderCase{3, 2, 12, 78}, HeaderCase{4, 1, 12, 66}, HeaderCase{1, 1, 4, 58},
                                HeaderCase{255, 3, 768, 54 + 768 * 3}, HeaderCase{5, 4, 16, 118}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const fs::path path = dir / "h.bmp";
        CLargeBmp bmp;
        ASSERT_EQ(bmp.CreateBmpFile(path.c_str(), c.width, c.height), 1);
        bmp.CloseBmpFile();
        const Bytes file = testing_support::ReadFileBytes(path);
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(CLargeBmp::RowSize(c.width), c.rowSize);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(U32(file, 2), c.fileSize);
        EXPECT_EQ(U32(file, 6), 0u);
        EXPECT_EQ(U32(file, 10), 54u);
        EXPECT_EQ(U32(file, 14), 40u);
        EXPECT_EQ(U32(file, 18), c.width);
        // A positive height marks a bottom-up BMP, which is why file row 0 is the bottom of the
        // picture in these tests.
        EXPECT_EQ(U32(file, 22), c.height);
        EXPECT_EQ(U16(file, 26), 1u);
        EXPECT_EQ(U16(file, 28), 24u);
        // The remaining header fields, starting with compression (0 is uncompressed), and all
        // pixel and padding bytes must be zero, so areas without a tile come out black.
        for (size_t at = 30; at < file.size(); ++at)
            ASSERT_EQ(file[at], 0) << "byte " << at;
    }
}

TEST(LargeBmp, DiskSpaceIsTakenAtCreation)
{
    const fs::path path = testing_support::MakeTempFolder("bmp") / "big.bmp";
    CLargeBmp bmp;
    ASSERT_EQ(bmp.CreateBmpFile(path.c_str(), 2000, 1000), 1);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Not a sparse file: the blocks are there before any tile comes.
    EXPECT_GE(ULONGLONG(st.st_blocks) * 512, ULONGLONG(st.st_size));
}

struct PlacementCase {
    int rowMode;
    int firstFileRow;  // where the tile's bottom row lands
};

TEST(LargeBmp, TilesLandByRowMode)
{
    // Row mode 0: y counts image rows from the top, so (0, 0) is the upper
    // half of the picture, the last 256 file rows. Row mode 1: y counts file
    // rows from the bottom, the mirror placement. The tile stands upright in both.
    for (const PlacementCase& c : {PlacementCase{0, 256}, PlacementCase{1, 0}}) {
        SCOPED_TRACE(c.rowMode);
        const fs::path path = testing_support::MakeTempFolder("bmp") / "tiles.bmp";
        CLargeBmp bmp;
        ASSERT_EQ(bmp.CreateBmpFile(path.c_str(), 512, 512), 1);
        Gdiplus::Bitmap tile = MakeTile(256, 256, Pattern);
        EXPECT_TRUE(bmp.WriteBmpToFile(&tile, CPoint(0, 0), c.rowMode)) << bmp.Error().GetString();
        bmp.CloseBmpFile();
        const Bytes file = testing_support::ReadFileBytes(path);
        // Tile rows count from the top and file rows from the bottom, so y = 0 lands at
        // firstFileRow + 255 and y = 255 at firstFileRow. The step of 17 reaches both, as 15 * 17
        // = 255.
        for (int y = 0; y < 256; y += 17)
            for (int x = 0; x < 256; x += 13)
                ASSERT_EQ(PixelAt(file, 512, c.firstFileRow + 255 - y, x), Expected(Pattern(x, y)))
                    << "tile pixel " << x << "," << y;
        const int otherHalf = c.firstFileRow == 0 ? 256 : 0;
        for (int row = otherHalf; row < otherHalf + 256; row += 31)
            EXPECT_EQ(PixelAt(file, 512, row, 10), (Bgr{0, 0, 0}));
        EXPECT_EQ(PixelAt(file, 512, c.firstFileRow, 300), (Bgr{0, 0, 0}));
    }
}

TEST(LargeBmp, OddWidthTileWithoutShear)
{
    const fs::path path = testing_support::MakeTempFolder("bmp") / "odd.bmp";
    CLargeBmp bmp;
    ASSERT_EQ(bmp.CreateBmpFile(path.c_str(), 300, 20), 1);
    // A row of 255 pixels is 765 bytes, which QImage pads to 768. Copying without skipping such
    // padding would shift each row one pixel more than the last. At x = 45 the tile also ends
    // exactly at the right edge, 300.
    Gdiplus::Bitmap tile = MakeTile(255, 7, Pattern);
    bmp.WriteBmpToFile(&tile, CPoint(45, 3), 0);
    bmp.CloseBmpFile();
    const Bytes file = testing_support::ReadFileBytes(path);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 255; ++x)
            ASSERT_EQ(PixelAt(file, 300, 20 - 1 - (3 + y), 45 + x), Expected(Pattern(x, y))) << x << "," << y;
    EXPECT_EQ(PixelAt(file, 300, 20 - 1 - 3, 44), (Bgr{0, 0, 0}));
}

struct RefusedCase {
    int x, y, rowMode;
};

TEST(LargeBmp, TilesOutsideTheImageAreRefused)
{
    const fs::path path = testing_support::MakeTempFolder("bmp") / "bounds.bmp";
    CLargeBmp bmp;
    ASSERT_EQ(bmp.CreateBmpFile(path.c_str(), 40, 30), 1);
    const Bytes before = testing_support::ReadFileBytes(path);
    Gdiplus::Bitmap tile = MakeTile(10, 10, [](int, int) { return QColor(255, 255, 255); });
    // A 10 × 10 tile fits up to x = 30 and y = 20, so 31 and 21 are the first positions past the
    // limit. Such a tile is refused whole, not clipped.
    for (const RefusedCase& c : {RefusedCase{31, 0, 0}, RefusedCase{-1, 0, 0}, RefusedCase{0, 21, 0},
                                 RefusedCase{0, -1, 0}, RefusedCase{0, 21, 1}, RefusedCase{0, -1, 1},
                                 RefusedCase{1000000, 1000000, 1}}) {
        EXPECT_FALSE(bmp.WriteBmpToFile(&tile, CPoint(c.x, c.y), c.rowMode)) << c.x << "," << c.y;
        EXPECT_NE(bmp.Error().Find("outside"), -1) << bmp.Error().GetString();
    }
    bmp.CloseBmpFile();
    EXPECT_EQ(testing_support::ReadFileBytes(path), before);
}

TEST(LargeBmp, TileAtTheVeryCornersIsTaken)
{
    const fs::path path = testing_support::MakeTempFolder("bmp") / "corner.bmp";
    CLargeBmp bmp;
    ASSERT_EQ(bmp.CreateBmpFile(path.c_str(), 40, 30), 1);
    Gdiplus::Bitmap tile = MakeTile(10, 10, [](int, int) { return QColor(1, 2, 3); });
    bmp.WriteBmpToFile(&tile, CPoint(30, 20), 0); // bottom-right corner of the picture
    bmp.CloseBmpFile();
    const Bytes file = testing_support::ReadFileBytes(path);
    // The tile's bottom row is file row 0 and its top row is file row 9; row 10 lies just above it
    // and stays black.
    EXPECT_EQ(PixelAt(file, 40, 0, 39), (Bgr{3, 2, 1}));
    EXPECT_EQ(PixelAt(file, 40, 9, 30), (Bgr{3, 2, 1}));
    EXPECT_EQ(PixelAt(file, 40, 10, 30), (Bgr{0, 0, 0}));
}

class SmallDiskBmp : public CLargeBmp {
protected:
    // Reports 1000 free bytes whatever the real disk holds. A 100 × 100 file needs 54 + 300 * 100
    // = 30,054 bytes and is refused; a 10 × 10 file needs 54 + 32 * 10 = 374 and fits.
    ULONGLONG FreeDiskSpace(const char*) const override { return 1000; }
};

TEST(LargeBmp, NotEnoughSpaceIsToldAndLeavesNoFile)
{
    const fs::path dir = testing_support::MakeTempFolder("bmp");
    testing_support::ScopedMessageBoxAnswers answers;
    SmallDiskBmp bmp;
    EXPECT_EQ(bmp.CreateBmpFile((dir / "full.bmp").c_str(), 100, 100), 0);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, "磁盘空间不足");
    EXPECT_FALSE(fs::exists(dir / "full.bmp"));
    // A file that fits the small disk is made.
    EXPECT_EQ(bmp.CreateBmpFile((dir / "small.bmp").c_str(), 10, 10), 1);
    // Still the one message from the refused file: success shows none, and the writer is usable
    // again after a failure.
    EXPECT_EQ(answers.Asked().size(), 1u);
}

TEST(LargeBmp, UncreatableFileGivesZeroWithoutMessage)
{
    testing_support::ScopedMessageBoxAnswers answers;
    CLargeBmp bmp;
    // The folder "no" does not exist, so creation fails. Unlike a full disk this shows no message
    // box; the reason is left in Error().
    const fs::path path = testing_support::MakeTempFolder("bmp") / "no" / "folder.bmp";
    EXPECT_EQ(bmp.CreateBmpFile(path.c_str(), 10, 10), 0);
    EXPECT_TRUE(answers.Asked().empty());
    EXPECT_FALSE(bmp.Error().IsEmpty());
    // Writing into a writer without a file fails.
    Gdiplus::Bitmap tile = MakeTile(2, 2, Pattern);
    EXPECT_FALSE(bmp.WriteBmpToFile(&tile, CPoint(0, 0), 0));
    // Closing must be harmless with no file open, also when repeated.
    bmp.CloseBmpFile();
    bmp.CloseBmpFile();
}

TEST(LargeBmp, AFileCutShortBehindTheWritersBackFailsTheWrite)
{
    const fs::path path = testing_support::MakeTempFolder("bmp") / "cut.bmp";
    CLargeBmp bmp;
    ASSERT_EQ(bmp.CreateBmpFile(path.c_str(), 64, 64), 1);
    Gdiplus::Bitmap tile = MakeTile(8, 8, Pattern);
    EXPECT_TRUE(bmp.WriteBmpToFile(&tile, CPoint(0, 0), 0));
    // The file was 54 + 192 * 64 = 12,342 bytes. A tile at (0, 0) in row mode 0 goes to file rows
    // 56 to 63, from byte 10,806 on, so it now lies wholly past the end.
    fs::resize_file(path, 100);
    EXPECT_FALSE(bmp.WriteBmpToFile(&tile, CPoint(0, 0), 0)) << "a write past the end would end the program";
    EXPECT_NE(bmp.Error().Find("cut short"), -1) << bmp.Error().GetString();
    bmp.CloseBmpFile();
}

TEST(LargeBmp, OffsetsBeyondFourGigabytes)
{
    const fs::path dir = testing_support::MakeTempFolder("bmp");
    const UINT width = 65536, height = 22000; // 4.3 GB of rows
    // This is 196,608 * 22,000 + 54 = 4,325,376,054 bytes, about 30 million over 2^32, so an
    // offset kept in 32 bits would wrap and put the tile near the start of the file.
    const ULONGLONG size = 54 + CLargeBmp::RowSize(width) * height;
    std::error_code ec;
    if (fs::space(dir, ec).available < size * 4)
        GTEST_SKIP() << "not enough disk for a file over 4 GiB";
    const fs::path path = dir / "huge.bmp";
    {
        CLargeBmp bmp;
        ASSERT_EQ(bmp.CreateBmpFile(path.c_str(), width, height), 1);
        Gdiplus::Bitmap tile = MakeTile(4, 2, [](int x, int y) { return QColor(x + 1, y + 1, 9); });
        bmp.WriteBmpToFile(&tile, CPoint(65532, 0), 0); // top right: the end of the file
    }
    EXPECT_EQ(fs::file_size(path), size);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    unsigned char px[3] = {};
    // Image row 0 is the last file row; its last pixel is tile pixel (3, 0).
    const off_t last = off_t(54 + CLargeBmp::RowSize(width) * (height - 1) + 3 * 65535);
    ASSERT_EQ(::pread(fd, px, 3, last), 3);
    ::close(fd);
    fs::remove(path, ec);
    // Tile pixel (3, 0) is red 4, green 1, blue 9, stored blue first.
    EXPECT_EQ(px[0], 9);
    EXPECT_EQ(px[1], 1);
    EXPECT_EQ(px[2], 4);
}

} // namespace

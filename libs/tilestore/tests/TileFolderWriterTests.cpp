/*
 * Checks that map tiles end up as z/x/y picture files in a folder, either copied byte for byte or
 * converted to the folder's format. Pictures are encoded in memory, handed to a CTileFolderWriter,
 * and the files found on disk are listed, read back and decoded. Bytes that are no picture,
 * unusable folders and unknown formats must be refused without leaving a file. The last test fills
 * a tile cache directly and exports it through the same writer, so it needs no download.
 */
#include "tilestore/TileFolderWriter.h"

#include "layerhub/MapServer.h"
#include "testing/Testing.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using namespace tile_testing;

namespace {

// Quality 95 keeps the JPEG loss small enough for the colour tolerance used below. The string is
// built with an explicit length because encoded pictures contain zero bytes.
std::string Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::string ReadAll(const fs::path& path)
{
    const auto bytes = testing_support::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The JPEG row passes RGB32, which has no alpha channel; the default ARGB32 lets the fill colour
// be transparent.
QImage Solid(QRgb colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(256, 256, format);
    image.fill(colour);
    return image;
}

// Every file under the folder, as paths relative to it.
std::set<std::string> Files(const fs::path& folder)
{
    std::set<std::string> out;
    // Folders are not counted, so an empty set means that no file was written, even if level
    // folders exist. The generic form uses forward slashes on every platform, as the expected
    // names do.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out.insert(fs::relative(e.path(), folder).generic_string());
    return out;
}

// Each row pairs a folder format with the bytes of one tile. Where the formats agree the file must
// equal the input; where they differ only the decoded colours can be compared.
TEST(TileFolderWriterTest, WritesEachTileInTheFolderFormat)
{
    // Rows 0 to 127 are opaque red and rows 128 to 255 fully transparent, which shows what a
    // conversion to JPEG does with the clear part.
    const QImage halfClear = [] {
        QImage image = Solid(qRgba(0, 0, 0, 0));
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x)
                image.setPixel(x, y, qRgba(200, 30, 30, 255));
        return image;
    }();
    const std::string png = Encoded(Solid(qRgb(10, 120, 200)), "PNG");
    const std::string jpg = Encoded(Solid(qRgb(10, 120, 200), QImage::Format_RGB32), "JPG");
    const std::string clear = Encoded(halfClear, "PNG");
    struct Row {
        // An empty string lets each tile keep the format it came in.
        const char* ext;
        std::string bytes;
        const char* file;   // expected file below the folder
        bool same;          // written byte for byte
        QRgb top, bottom;   // colours read back (opaque parts)
    } rows[] = {
        {"png", png, "5/3/7.png", true, qRgb(10, 120, 200), qRgb(10, 120, 200)},
        {"jpg", jpg, "5/3/7.jpg", true, qRgb(10, 120, 200), qRgb(10, 120, 200)},
        {"png", jpg, "5/3/7.png", false, qRgb(10, 120, 200), qRgb(10, 120, 200)},
        {"jpg", png, "5/3/7.jpg", false, qRgb(10, 120, 200), qRgb(10, 120, 200)},
        // JPEG has no transparency: the clear half turns white.
        {"jpg", clear, "5/3/7.jpg", false, qRgb(200, 30, 30), qRgb(255, 255, 255)},
        // Per tile: its own format.
        {"", jpg, "5/3/7.jpg", true, qRgb(10, 120, 200), qRgb(10, 120, 200)},
        {"", png, "5/3/7.png", true, qRgb(10, 120, 200), qRgb(10, 120, 200)},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.ext) + " <- " + row.file + " #" + std::to_string(n));
        // A new folder for each row, so a file left by an earlier row cannot satisfy a later one.
        const fs::path folder = testing_support::MakeTempFolder("tilefolder" + std::to_string(n++));
        const CTileFolderWriter writer(folder.string().c_str(), row.ext);
        CString why, error;
        ASSERT_TRUE(writer.Prepare(why)) << why.GetString();
        // The order is level, column, row: 5, 3, 7 becomes 5/3/7 with the extension.
        ASSERT_TRUE(writer.Write(5, 3, 7, row.bytes.data(), row.bytes.size(), &error)) << error.GetString();
        // The comparison is with the whole set, so a leftover temporary file or a second format
        // would fail it too.
        EXPECT_EQ(Files(folder), std::set<std::string>{row.file});
        EXPECT_TRUE(writer.Exists(5, 3, 7));
        EXPECT_FALSE(writer.Exists(5, 3, 8));
        const std::string written = ReadAll(folder / row.file);
        if (row.same)
            EXPECT_EQ(written, row.bytes);
        const QImage back = QImage::fromData(QByteArray(written.data(), qsizetype(written.size())));
        ASSERT_EQ(back.size(), QSize(256, 256));
        for (auto [y, colour] : {std::pair{20, row.top}, std::pair{230, row.bottom}}) {
            const QRgb got = back.pixel(100, y);
            EXPECT_NEAR(qRed(got), qRed(colour), 6);
            EXPECT_NEAR(qGreen(got), qGreen(colour), 6);
            EXPECT_NEAR(qBlue(got), qBlue(colour), 6);
        }
    }
}

// Covers two kinds of bad bytes, those with no picture signature and those that only start like a
// picture, and then the folders and formats that Prepare must turn down.
TEST(TileFolderWriterTest, RefusesWhatIsNoPictureAndWritesNothing)
{
    const fs::path folder = testing_support::MakeTempFolder("tilefolder_bad");
    const CTileFolderWriter writer(folder.string().c_str(), "png");
    CString why, error;
    ASSERT_TRUE(writer.Prepare(why));
    const std::string text = "<html>not found</html>";
    EXPECT_FALSE(writer.Write(1, 0, 0, text.data(), text.size(), &error));
    EXPECT_FALSE(error.IsEmpty());
    // A JPEG header over bytes that do not decode.
    const std::string broken = "\xff\xd8\xff\xe0garbage";
    EXPECT_FALSE(writer.Write(1, 0, 0, broken.data(), broken.size(), &error));
    EXPECT_TRUE(Files(folder).empty());

    EXPECT_FALSE(CTileFolderWriter(folder.string().c_str(), "tif").Prepare(why));
    EXPECT_FALSE(CTileFolderWriter("", "png").Prepare(why));
    // A plain file stands where a parent folder is needed, so the folder below it cannot be
    // created. It is made only now because the check above expects the folder to be empty.
    const fs::path file = folder / "a-file";
    testing_support::WriteFileBytes(file, {'x'});
    EXPECT_FALSE(CTileFolderWriter((file / "sub").string().c_str(), "png").Prepare(why));
}

TEST(TileFolderWriterTest, SniffsTheFormatsTilesComeIn)
{
    // The WebP row gives its length, 16, because the string would otherwise end at the first zero
    // byte, before the WEBP mark. The last row has only three bytes of the PNG signature, which
    // must not count as a match.
    const struct {
        std::string bytes;
        const char* format;
    } rows[] = {
        {"\x89PNG\r\n\x1a\n....", "png"}, {"\xff\xd8\xff\xdb", "jpg"}, {"GIF89a..", "gif"}, {"BM......", "bmp"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"}, {"<html>", nullptr}, {"", nullptr}, {"\x89PN", nullptr},
    };
    for (const auto& row : rows) {
        const char* got = CTileFolderWriter::SniffFormat(row.bytes.data(), row.bytes.size());
        if (row.format)
            EXPECT_STREQ(got, row.format) << row.bytes;
        else
            EXPECT_EQ(got, nullptr) << row.bytes;
    }
}

// The cache of a source as z/x/y files: its tiles at every level, none of
// another source sharing the numbers, and a stored error page left out.
TEST(TileFolderWriterTest, ExportsTheCacheOfASource)
{
    const fs::path dir = testing_support::MakeTempFolder("imageexport");
    fs::create_directories(dir / "cache");
    CImageMgr mgr;
    mgr.OnInitialize((dir / "cache").string().c_str(), 1);
    MAPSERVER server = WebServer("http://127.0.0.1:1", 12);
    CImageFile* file = mgr.GetImageFile(&server);
    ASSERT_TRUE(file);
    const std::string tile = PngTile(qRgb(1, 2, 3));
    const struct {
        int z;
        long x, y;
    } tiles[] = {{3, 1, 2}, {3, 7, 7}, {10, 843, 387}, {0, 0, 0}};
    // The table lists level first, while TileKey takes column, row, level.
    for (const auto& t : tiles)
        ASSERT_TRUE(file->AddImageData(server.TileKey(t.x, t.y, t.z), tile.data(), int(tile.size()), 1));
    // Differs from server only in its index and is stored in the same cache file, so only the key
    // tells the two sources apart. Its tile 4/5/5 must not be exported.
    MAPSERVER other = server;
    other.index = 13;
    ASSERT_TRUE(file->AddImageData(other.TileKey(5, 5, 4), tile.data(), int(tile.size()), 1));
    const std::string page = "<html>503</html>";
    ASSERT_TRUE(file->AddImageData(server.TileKey(4, 4, 4), page.data(), int(page.size()), 1));

    // The space and the Chinese characters check that such a path survives the conversions on its
    // way to the disk.
    const fs::path out = dir / "out 目录";
    const CTileFolderWriter writer(out.string().c_str(), "");
    CString why;
    // Starting at -1 shows whether the progress callback was called at all.
    int skipped = 0, lastDone = -1, lastTotal = -1;
    const int written = mgr.ExportCachedTiles(server, writer,
                                              [&](int done, int total) {
                                                  lastDone = done, lastTotal = total;
                                                  return true;
                                              },
                                              why, &skipped);
    EXPECT_EQ(written, 4) << why.GetString();
    EXPECT_EQ(skipped, 1);
    // Progress runs over all records in the cache file: four tiles, the error page and the other
    // source's tile make 6, although only 4 files are written.
    EXPECT_EQ(lastDone, 6);
    EXPECT_EQ(lastTotal, 6);
    EXPECT_EQ(Files(out), (std::set<std::string>{"3/1/2.png", "3/7/7.png", "10/843/387.png", "0/0/0.png"}));
    EXPECT_EQ(ReadAll(out / "10/843/387.png"), tile);

    // A stop before the first tile writes nothing more.
    const fs::path none = dir / "none";
    // The callback's false ends the export, and the result is the number of tiles written so far,
    // here 0.
    EXPECT_EQ(mgr.ExportCachedTiles(server, CTileFolderWriter(none.string().c_str(), "png"),
                                    [](int, int) { return false; }, why),
              0);
}

} // namespace

// Pictures from the tile cache: the world at a level with each cached tile in
// its place, a box of it scaled, and none without cached tiles.

#include "jobdesk/StcWorkTileExport.h"

#include "gdiplus/Image.h"
#include "tilestore/ImageMgr.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <memory>

namespace {

std::string PngTile(QColor colour)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

QColor Pixel(Gdiplus::Bitmap* bitmap, int x, int y)
{
    Gdiplus::Color c;
    bitmap->GetPixel(x, y, &c);
    return QColor(c.GetR(), c.GetG(), c.GetB());
}

class TileExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_images.OnInitialize(testing_support::MakeTempFolder("jobdesk-cache").string().c_str(), 1);
        MAPSERVER server;
        server.name = "test";
        server.id = 31;
        server.index = 31;
        server.coord = 1;
        m_server = std::make_shared<const MAPSERVER>(server);
        CImageFile* file = m_images.GetImageFile(m_server.get());
        ASSERT_NE(file, nullptr);
        // Level 1: the north-west tile red, north-east green, south-west blue;
        // south-east not cached.
        const struct {
            long x, y;
            QColor colour;
        } tiles[] = {{0, 0, Qt::red}, {1, 0, Qt::green}, {0, 1, Qt::blue}};
        for (const auto& t : tiles) {
            const std::string png = PngTile(t.colour);
            ASSERT_TRUE(file->AddImageData(m_server->TileKey(t.x, t.y, 1), png.data(), int(png.size()), 1));
        }
    }

    CImageMgr m_images;
    MAPSERVER_PTR m_server;
};

} // namespace

TEST_F(TileExportTest, WorldAtALevelHasEachTileInItsPlace)
{
    CStcWorkTileExport job(m_server, 1, &m_images);
    std::unique_ptr<Gdiplus::Bitmap> world(job.MakeEarthImage(1));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetWidth(), 512u);
    EXPECT_EQ(world->GetHeight(), 512u);
    EXPECT_EQ(Pixel(world.get(), 100, 100), QColor(Qt::red));
    EXPECT_EQ(Pixel(world.get(), 400, 100), QColor(Qt::green));
    EXPECT_EQ(Pixel(world.get(), 100, 400), QColor(Qt::blue));
    EXPECT_EQ(Pixel(world.get(), 400, 400), QColor(128, 128, 128)); // not cached
    // No tile of level 2 is cached.
    EXPECT_EQ(job.MakeEarthImage(2), nullptr);
}

TEST_F(TileExportTest, BoxIsScaledToTheAskedSize)
{
    CStcWorkTileExport job(m_server, 1, &m_images);
    // Inside the north-east tile (east of Greenwich, north of the equator).
    std::unique_ptr<Gdiplus::Bitmap> box(job.MakerTexture({20, 60}, {150, 10}, CSize(64, 32)));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetWidth(), 64u);
    EXPECT_EQ(box->GetHeight(), 32u);
    EXPECT_EQ(Pixel(box.get(), 32, 16), QColor(Qt::green));
    // Across the meridian: red in the west half, green in the east.
    std::unique_ptr<Gdiplus::Bitmap> across(job.MakerTexture({-90, 60}, {90, 10}, CSize(256, 64)));
    ASSERT_NE(across, nullptr);
    EXPECT_EQ(Pixel(across.get(), 40, 32), QColor(Qt::red));
    EXPECT_EQ(Pixel(across.get(), 215, 32), QColor(Qt::green));
    // Only the uncached south-east: nothing.
    EXPECT_EQ(job.MakerTexture({20, -10}, {150, -60}, CSize(64, 64)), nullptr);
}

// A picture made on a worker gives up when asked to stop: between the tiles.
TEST_F(TileExportTest, StopAskedBetweenTheTilesGivesUp)
{
    CStcWorkTileExport job(m_server, 1, &m_images);
    for (int stopAt : {1, 2, 4}) {
        int asked = 0;
        EXPECT_EQ(job.MakeEarthImage(1, [&] { return ++asked >= stopAt; }), nullptr) << stopAt;
        EXPECT_EQ(asked, stopAt);
    }
    // Never stopping: one question a tile place, and the whole picture.
    int asked = 0;
    std::unique_ptr<Gdiplus::Bitmap> world(job.MakeEarthImage(1, [&] { return ++asked > 4; }));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(Pixel(world.get(), 400, 100), QColor(Qt::green));
}

TEST_F(TileExportTest, SourcesOfOtherTileSchemesAndNoSourceGiveNothing)
{
    MAPSERVER baidu = *m_server;
    baidu.coord = 4;
    CStcWorkTileExport other(std::make_shared<const MAPSERVER>(baidu), 1, &m_images);
    EXPECT_EQ(other.MakeEarthImage(1), nullptr);
    EXPECT_EQ(other.MakerTexture({20, 60}, {150, 10}, CSize(64, 64)), nullptr);
    CStcWorkTileExport none(nullptr, 1, &m_images);
    EXPECT_EQ(none.MakeEarthImage(1), nullptr);
}

TEST_F(TileExportTest, TilesThatAreNoPictureOrClaimTooManyPixelsAreLeftGrey)
{
    CImageFile* file = m_images.GetImageFile(m_server.get());
    const std::string junk = "not a picture";
    ASSERT_TRUE(file->AddImageData(m_server->TileKey(1, 1, 1), junk.data(), int(junk.size()), 1));
    CStcWorkTileExport job(m_server, 1, &m_images);
    std::unique_ptr<Gdiplus::Bitmap> world(job.MakeEarthImage(1));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(Pixel(world.get(), 400, 400), QColor(128, 128, 128));

    // A picture wider than any tile.
    QImage big(2000, 8, QImage::Format_RGB32);
    big.fill(Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    big.save(&buffer, "PNG");
    ASSERT_TRUE(file->AddImageData(m_server->TileKey(1, 1, 1), bytes.constData(), int(bytes.size()), 1));
    world.reset(job.MakeEarthImage(1));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(Pixel(world.get(), 400, 400), QColor(128, 128, 128));
}

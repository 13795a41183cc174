// CGdalImage: tiles from bitmaps and files, georeference, and what a failed
// step leaves. Read back through the same bound GDAL.

#include "paintkit/GdalImage.h"

#include "assetlib/CPL.h"
#include "assetlib/GDAL.h"
#include "assetlib/OSR.h"
#include "gdiplus/Image.h"
#include "testing/Testing.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kWebMercator =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +wktext +no_defs";

// The colour depends on the position, so a shifted or flipped tile or swapped channels show up in
// a comparison. Pattern(64, 0) is (64, 0, 64), as 320 wraps to 64. Within the sizes used here only
// (0, 0) is black, which keeps written pixels apart from empty ones.
QColor Pattern(int x, int y) { return QColor((x * 5) % 256, (y * 7) % 256, (x + 3 * y) % 256); }

QImage MakeImage(int w, int h, const std::function<QColor(int, int)>& colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, colour(x, y));
    return image;
}

// A copy of what the tests compare, so the dataset is already closed when they look at it.
struct Written {
    int width = 0, height = 0, bands = 0, type = 0;
    double gt[6] = {};
    std::string wkt;
    std::vector<unsigned char> rgb; // band after band

    // The planes lie one after another. In a 128 x 64 file a plane is 8192 bytes, so pixel (2, 1)
    // has index 130 and its green and blue are at 8322 and 16514.
    QColor At(int x, int y) const
    {
        const size_t plane = size_t(width) * size_t(height), i = size_t(y) * size_t(width) + size_t(x);
        return QColor(rgb[i], rgb[plane + i], rgb[2 * plane + i]);
    }
};

// Lets unique_ptr close the dataset on the early returns of ReadBack too.
struct Closer {
    void operator()(void* ds) const { GDAL::Close(ds); }
};

// Gives nothing when the file does not open, has fewer than three bands or cannot be read.
std::optional<Written> ReadBack(const fs::path& path)
{
    std::unique_ptr<void, Closer> ds(GDAL::Open(path.c_str(), GA_ReadOnly));
    if (!ds)
        return std::nullopt;
    Written w;
    w.width = GDAL::GetRasterXSize(ds.get());
    w.height = GDAL::GetRasterYSize(ds.get());
    w.bands = GDAL::GetRasterCount(ds.get());
    w.type = GDAL::GetRasterDataType(GDAL::GetRasterBand(ds.get(), 1));
    GDAL::GetGeoTransform(ds.get(), w.gt);
    w.wkt = GDAL::GetProjectionRef(ds.get());
    w.rgb.resize(size_t(w.width) * size_t(w.height) * 3);
    int bands[3] = {1, 2, 3};
    // The band count is tested first, so the read never asks for a band that is not there. The
    // three zero spacings make GDAL pack the buffer band after band, as Written::At expects.
    if (w.bands < 3 || GDAL::DatasetRasterIO(ds.get(), GF_Read, 0, 0, w.width, w.height, w.rgb.data(), w.width,
                                             w.height, GDT_Byte, 3, bands, 0, 0, 0) != CE_None)
        return std::nullopt;
    return w;
}

// The PROJ.4 form GDAL gives for a coordinate-system text.
std::string CanonicalProj4(const std::string& text)
{
    void* srs = OSR::Create();
    std::string out;
    // Starts as null because Free below also runs when no text was exported.
    char* proj4 = nullptr;
    if (OSR::SetFromUserInput(srs, text.c_str()) == 0 && OSR::ExportToProj4(srs, &proj4) == 0)
        out = proj4;
    CPL::Free(proj4);
    OSR::DestroySpatialReference(srs);
    return out;
}

// Gives each test its own writer and temporary folder, and the tile size of 64 x 32 that the tests
// pass to Open.
class GdalImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writer.reset(CGdalImage::Create());
        ASSERT_TRUE(writer);
        dir = testing_support::MakeTempFolder("geotiff");
    }
    std::unique_ptr<CGdalImage> writer;
    fs::path dir;
    CSize tile{64, 32};
};

TEST_F(GdalImageTest, BitmapAndFileTilesWithGeoreference)
{
    const fs::path out = dir / "mosaic.tif";
    const fs::path tileFile = dir / "tile.png";
    // The file's pattern starts at x = 64, where the tile will be placed, so the finished mosaic
    // can be checked against a single Pattern(x, y).
    ASSERT_TRUE(MakeImage(64, 32, [](int x, int y) { return Pattern(x + 64, y); }).save(tileFile.c_str()));
    ASSERT_EQ(writer->Open(out.c_str(), 128, 64, tile), 1);
    EXPECT_STREQ(writer->GetPathName(), out.c_str());

    // A 24-bit bitmap with a padded stride (64 x 3 is a multiple of 4; 3 x 21 is not: test both).
    Gdiplus::Bitmap bitmap(MakeImage(64, 32, Pattern), Gdiplus::PixelFormat24bppRGB);
    CPoint first(0, 0), second(64, 0), third(0, 32);
    writer->Add(&bitmap, first);
    writer->Add(tileFile.c_str(), second);
    // This bitmap is larger than a tile: 85 x 40 against 64 x 32. Its surplus 21 columns must not
    // spill into the fourth tile, which is never added.
    Gdiplus::Bitmap wider(MakeImage(85, 40, [](int x, int y) { return Pattern(x, y + 32); }),
                          Gdiplus::PixelFormat24bppRGB);
    writer->Add(&wider, third);
    ASSERT_EQ(writer->SetProjGeo(kWebMercator, 12000000.0, 2.5, 0.0, 4000000.0, 0.0, -2.5), 1);
    writer->Close();
    // A second Close must do no harm.
    writer->Close();

    const auto w = ReadBack(out);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->width, 128);
    EXPECT_EQ(w->height, 64);
    EXPECT_EQ(w->bands, 3);
    EXPECT_EQ(w->type, GDT_Byte);
    for (int y = 0; y < 64; y += 3)
        for (int x = 0; x < 128; x += 5) {
            // The lower right tile was not added and has to read as black.
            const QColor expected = y >= 32 && x >= 64 ? QColor(0, 0, 0) : Pattern(x, y);
            ASSERT_EQ(w->At(x, y), expected) << x << "," << y;
        }
    const double gt[6] = {12000000.0, 2.5, 0.0, 4000000.0, 0.0, -2.5};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(w->gt[i], gt[i]);
    // The file returns its own wording of the coordinate system, so both texts are brought to
    // PROJ.4 form before they are compared.
    EXPECT_EQ(CanonicalProj4(w->wkt), CanonicalProj4(kWebMercator)) << w->wkt;
}

TEST_F(GdalImageTest, UnreadableTileFilesWriteNothing)
{
    const fs::path out = dir / "gaps.tif";
    const fs::path good = dir / "good.png";
    const fs::path grey = dir / "grey.png";
    ASSERT_TRUE(MakeImage(64, 32, Pattern).save(good.c_str()));
    // The conversion makes the PNG a true grey one, not a colour image that happens to look grey.
    ASSERT_TRUE(MakeImage(64, 32, [](int, int) { return QColor(90, 90, 90); })
                    .convertToFormat(QImage::Format_Grayscale8)
                    .save(grey.c_str()));
    ASSERT_TRUE(MakeImage(10, 10, Pattern).save((dir / "small.png").c_str()));
    ASSERT_EQ(writer->Open(out.c_str(), 256, 32, tile), 1);
    CPoint p0(0, 0), p1(64, 0), p2(128, 0), p3(192, 0);
    writer->Add(good.c_str(), p0);
    // After a good tile the buffer holds its pixels: none of them may appear below.
    writer->Add((dir / "missing.png").c_str(), p1);
    writer->Add(grey.c_str(), p2);
    writer->Add((dir / "small.png").c_str(), p3);
    writer->Close();

    const auto w = ReadBack(out);
    ASSERT_TRUE(w);
    // Shows that the good tile did arrive, so the black found below is not just an empty file.
    EXPECT_EQ(w->At(5, 5), Pattern(5, 5));
    for (int x = 64; x < 256; x += 7)
        for (int y = 0; y < 32; y += 5)
            ASSERT_EQ(w->At(x, y), QColor(0, 0, 0)) << x << "," << y;
}

TEST_F(GdalImageTest, BitmapSmallerThanATileWritesNothing)
{
    const fs::path out = dir / "small.tif";
    ASSERT_EQ(writer->Open(out.c_str(), 64, 32, tile), 1);
    Gdiplus::Bitmap small(MakeImage(20, 20, Pattern), Gdiplus::PixelFormat24bppRGB);
    CPoint p(0, 0);
    writer->Add(&small, p);
    // The refusal can be seen in the bitmap's own status.
    EXPECT_NE(small.GetLastStatus(), Gdiplus::Ok);
    writer->Close();
    const auto w = ReadBack(out);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->At(3, 3), QColor(0, 0, 0));
}

TEST_F(GdalImageTest, FailedOpenLeavesLaterCallsHarmless)
{
    // The parent folders do not exist, so Open has to fail.
    const fs::path out = dir / "no" / "folder" / "x.tif";
    EXPECT_EQ(writer->Open(out.c_str(), 64, 32, tile), 0);
    Gdiplus::Bitmap bitmap(MakeImage(64, 32, Pattern), Gdiplus::PixelFormat24bppRGB);
    CPoint p(0, 0);
    writer->Add(&bitmap, p);
    writer->Add("whatever.png", p);
    EXPECT_EQ(writer->SetProjGeo(kWebMercator, 0, 1, 0, 0, 0, -1), 0);
    writer->Close();
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(GdalImageTest, UnknownCoordinateSystemIsNotReportedAsSet)
{
    const fs::path out = dir / "nosrs.tif";
    ASSERT_EQ(writer->Open(out.c_str(), 64, 32, tile), 1);
    // The file itself is open and valid here, so the 0 comes from the coordinate system text.
    EXPECT_EQ(writer->SetProjGeo("+proj=nonsense", 0, 1, 0, 0, 0, -1), 0);
}

} // namespace

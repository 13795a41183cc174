// GDAL::ConvertImageProject against gdalwarp on the same input, and the
// georeference readers.

#include "GdalRasterFixtures.h"

#include "assetlib/GDAL.h"
#include "testing/Testing.h"

#include <gdalwarper.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It hands the child this process's environment.
extern char** environ;

namespace {

using namespace raster_fixtures;
namespace fs = std::filesystem;

// Mercator on a sphere of radius 6378137 m, so x is that radius times the longitude in radians:
// 100 degrees lies near 11131949 m.
const char* const kWebMercator =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +wktext +no_defs";

// Runs a program with an argument vector (no shell); its exit code, or -1.
int RunProgram(const std::vector<std::string>& args)
{
    // The pointers refer to the strings in args, which therefore must stay unchanged until the
    // spawn. The closing null marks the end of the vector.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A child ended by a signal has no exit code and counts as -1, like one that could not be
    // started.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Lists everything in the folder, so comparing with an exact list also catches temporary files
// left behind. Directory order is unspecified, hence the sort.
std::vector<std::string> FolderEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One resampling method under its two names: the constant passed to ConvertImageProject and the
// word gdalwarp takes after -r.
struct WarpCase {
    const char* name;
    int resampleAlg;
    const char* gdalwarpMethod;
};

class ConvertAgainstGdalwarp : public ::testing::TestWithParam<WarpCase> {};

// Warps one source twice, with ConvertImageProject and with the gdalwarp program, then demands the
// same size, grid, samples and coordinate system. gdalwarp serves as the reference, so no expected
// pixels are stored.
TEST_P(ConvertAgainstGdalwarp, SameGridAndPixels)
{
    const WarpCase& c = GetParam();
    const fs::path dir = testing_support::MakeTempFolder("warp");
    const std::string src = (dir / "src.tif").string();
    const std::string ours = (dir / "ours.tif").string();
    const std::string theirs = (dir / "gdalwarp.tif").string();
    RasterFixture raster;
    raster.width = 96;
    raster.height = 64;
    // 96 x 64 pixels of 0.05 degrees cover 4.8 by 3.2 degrees, from x 100 to 104.8 and y 45 down
    // to 41.8.
    raster.geoTransform = {100.0, 0.05, 0.0, 45.0, 0.0, -0.05};
    // The product term and the wrap at 256 make the image uneven; on a flat slope, bilinear and
    // cubic would hardly differ. Band 1 at x 10, y 2 gives 60 + 50 + 6 + 3 = 119.
    raster.value = [](int b, int x, int y) { return (b * 60 + x * 5 + y * 3 + (x * y) % 17) % 256; };
    MakeGeoTiff(src, raster);

    ASSERT_EQ(GDAL::ConvertImageProject(src.c_str(), ours.c_str(), kWebMercator, nullptr, nullptr, c.resampleAlg), 1);
    // -et sets the transformer's permitted error in pixels explicitly, so the comparison does not
    // hang on gdalwarp's default.
    ASSERT_EQ(RunProgram({"gdalwarp", "-q", "-t_srs", kWebMercator, "-r", c.gdalwarpMethod, "-et", "0.125", "-of",
                          "GTiff", src, theirs}),
              0)
        << "gdalwarp (gdal-bin) is needed";

    const auto a = ReadRaster(ours);
    const auto b = ReadRaster(theirs);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    ASSERT_EQ(a->bands, 3);
    EXPECT_EQ(a->type, GDT_Byte);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(a->geoTransform[size_t(i)], b->geoTransform[size_t(i)], 1e-6) << "geotransform " << i;
    // A negative row step means the first row is the northern one.
    EXPECT_LT(a->geoTransform[5], 0.0);
    // Same transformer, approximation and resampling: the same samples.
    ASSERT_EQ(a->pixels.size(), b->pixels.size());
    // Differences are gathered and reported once, with the largest, instead of one failure for
    // each pixel. Stopping at the shorter band keeps the loop in range when the size checks above
    // have already failed.
    int differing = 0;
    double largest = 0;
    for (size_t band = 0; band < a->pixels.size(); ++band)
        for (size_t i = 0; i < a->pixels[band].size() && i < b->pixels[band].size(); ++i) {
            const double d = std::fabs(a->pixels[band][i] - b->pixels[band][i]);
            differing += d > 0;
            largest = std::max(largest, d);
        }
    EXPECT_EQ(differing, 0) << "largest difference " << largest;

    // The two WKT texts may be worded differently and still mean the same system, so the parsed
    // systems are compared.
    Srs ourSrs(OSRNewSpatialReference(a->wkt.c_str()));
    Srs theirSrs(OSRNewSpatialReference(b->wkt.c_str()));
    EXPECT_TRUE(OSRIsSame(ourSrs.get(), theirSrs.get())) << a->wkt << "\n" << b->wkt;
}

INSTANTIATE_TEST_SUITE_P(Resampling, ConvertAgainstGdalwarp,
                         ::testing::Values(WarpCase{"nearest", GRA_NearestNeighbour, "near"},
                                           WarpCase{"bilinear", GRA_Bilinear, "bilinear"},
                                           WarpCase{"cubic", GRA_Cubic, "cubic"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks that the warp neither squeezes 16-bit samples into bytes nor treats no-data as colour.
// Nearest neighbour mixes no pixels, so an output sample is a source sample or the 0 of an
// untouched pixel.
TEST(ConvertImageProject, SixteenBitSourceKeepsItsSamplesAndPerBandNoData)
{
    const fs::path dir = testing_support::MakeTempFolder("warp16");
    const std::string src = (dir / "src16.tif").string();
    const std::string dst = (dir / "dst16.tif").string();
    RasterFixture raster;
    raster.type = GDT_UInt16;
    // Band 2 alone has no-data (7), in its left column.
    raster.value = [](int b, int x, int y) { return b == 2 && x == 0 ? 7.0 : 1000.0 * b + 10 * x + y; };
    raster.noData = {std::nullopt, 7.0, std::nullopt};
    MakeGeoTiff(src, raster);

    ASSERT_EQ(GDAL::ConvertImageProject(src.c_str(), dst.c_str(), kWebMercator, nullptr, nullptr,
                                        GRA_NearestNeighbour),
              1);
    const auto r = ReadRaster(dst);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, GDT_UInt16);
    ASSERT_EQ(r->bands, 3);
    EXPECT_LT(r->geoTransform[5], 0.0);
    int maskedInBand2 = 0;
    for (int y = 0; y < r->height; ++y)
        for (int x = 0; x < r->width; ++x) {
            // Samples above 255 arrive whole.
            if (r->At(1, x, y) != 0) {
                // Band 1 holds 1000 to 1033 in the 4 x 4 source, so anything but 0 below 1000
                // would have been cut or blended.
                EXPECT_GE(r->At(1, x, y), 1000.0);
            }
            if (r->At(3, x, y) != 0) {
                EXPECT_GE(r->At(3, x, y), 3000.0);
            }
            EXPECT_NE(r->At(2, x, y), 7.0) << "no-data sample was warped as data";
            // Where band 1 has data and band 2 had no-data, band 2 is left at 0.
            if (r->At(1, x, y) != 0 && r->At(2, x, y) == 0)
                ++maskedInBand2;
        }
    // Without this the loop could pass with no masked pixel ever met.
    EXPECT_GT(maskedInBand2, 0);
}

// A failed conversion must not touch a file already at the destination nor leave one of its own.
// The four bytes are no TIFF, so any rewriting would show.
TEST(ConvertImageProject, MissingSourceLeavesDestinationAlone)
{
    const fs::path dir = testing_support::MakeTempFolder("warpmissing");
    const fs::path dst = dir / "dst.tif";
    testing_support::WriteFileBytes(dst, {'k', 'e', 'e', 'p'});
    EXPECT_EQ(GDAL::ConvertImageProject((dir / "none.tif").c_str(), dst.c_str(), kWebMercator, nullptr, nullptr,
                                        GRA_NearestNeighbour),
              0);
    EXPECT_EQ(testing_support::ReadFileBytes(dst), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"dst.tif"}));
}

// The source is valid here, so the failure comes from the target system alone; neither a
// destination nor a temporary file may appear.
TEST(ConvertImageProject, UnknownCoordinateSystemFailsWithoutOutput)
{
    const fs::path dir = testing_support::MakeTempFolder("warpbadsrs");
    const std::string src = (dir / "src.tif").string();
    MakeGeoTiff(src, RasterFixture{});
    EXPECT_EQ(GDAL::ConvertImageProject(src.c_str(), (dir / "dst.tif").c_str(), "+proj=nonsense", nullptr, nullptr,
                                        GRA_NearestNeighbour),
              0);
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"src.tif"}));
}

// The source is still being read while the result is produced, so the result can take over the
// path only at the end. The folder must then hold that one file and no helper.
TEST(ConvertImageProject, SourceAsItsOwnDestinationIsReplacedByTheResult)
{
    const fs::path dir = testing_support::MakeTempFolder("warpsame");
    const std::string path = (dir / "same.tif").string();
    MakeGeoTiff(path, RasterFixture{});
    ASSERT_EQ(GDAL::ConvertImageProject(path.c_str(), path.c_str(), kWebMercator, nullptr, nullptr,
                                        GRA_NearestNeighbour),
              1);
    const auto r = ReadRaster(path);
    ASSERT_TRUE(r);
    // The left edge moves from 100 to about 11131949, so a file left unconverted fails by a wide
    // margin.
    EXPECT_GT(r->geoTransform[0], 1.0e7);  // metres now, not degrees
    EXPECT_EQ(r->bands, 3);
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"same.tif"}));
}

// GDAL creates src.tif directly, so its mode is what a new file gets under the current umask, such
// as 0644 with umask 022. A result that began as an owner-only temporary file, 0600, must be
// brought to the same mode.
TEST(ConvertImageProject, OutputGetsTheUsersFileMode)
{
    const fs::path dir = testing_support::MakeTempFolder("warpmode");
    const std::string src = (dir / "src.tif").string();
    MakeGeoTiff(src, RasterFixture{});
    const fs::path dst = dir / "dst.tif";
    ASSERT_EQ(GDAL::ConvertImageProject(src.c_str(), dst.c_str(), kWebMercator, nullptr, nullptr,
                                        GRA_NearestNeighbour),
              1);
    EXPECT_EQ(fs::status(dst).permissions(), fs::status(src).permissions());
}

// A progress function that returns 0 asks GDAL to stop. The call must then return 0, keep the old
// destination bytes and clear away what was written so far.
TEST(ConvertImageProject, CancelledWarpFailsAndLeavesNoPartialFile)
{
    const fs::path dir = testing_support::MakeTempFolder("warpcancel");
    const std::string src = (dir / "src.tif").string();
    const fs::path dst = dir / "dst.tif";
    MakeGeoTiff(src, RasterFixture{});
    testing_support::WriteFileBytes(dst, {'o', 'l', 'd'});
    int calls = 0;
    // Without captures the lambda converts to a plain function pointer; the counter reaches it
    // through arg.
    auto cancel = [](double, const char*, void* arg) -> int {
        ++*static_cast<int*>(arg);
        return 0;
    };
    EXPECT_EQ(GDAL::ConvertImageProject(src.c_str(), dst.c_str(), kWebMercator, cancel, &calls, GRA_Bilinear), 0);
    // Shows that the callback was reached, so the conversion failed by being cancelled and not
    // earlier.
    EXPECT_GT(calls, 0);
    EXPECT_EQ(testing_support::ReadFileBytes(dst), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"dst.tif", "src.tif"}));
}

// Keeps the last fraction reported. It starts at 0, so a callback that is never called fails the
// test, as does a warp that stops reporting before the end.
TEST(ConvertImageProject, ProgressReachesTheEnd)
{
    const fs::path dir = testing_support::MakeTempFolder("warpprogress");
    const std::string src = (dir / "src.tif").string();
    MakeGeoTiff(src, RasterFixture{});
    double last = 0;
    auto progress = [](double done, const char*, void* arg) -> int {
        *static_cast<double*>(arg) = done;
        // Any value but 0 lets the warp go on.
        return 1;
    };
    EXPECT_EQ(GDAL::ConvertImageProject(src.c_str(), (dir / "dst.tif").c_str(), kWebMercator, progress, &last,
                                        GRA_NearestNeighbour),
              1);
    EXPECT_NEAR(last, 1.0, 1e-3);
}

TEST(GeoReference, GetGeoProjAndGetGeoForDxf)
{
    const fs::path dir = testing_support::MakeTempFolder("georef");
    const std::string path = (dir / "img.tif").string();
    RasterFixture raster;
    raster.width = 8;
    raster.height = 6;
    // The origin and both pixel sizes are exact in binary, so the values read back can be compared
    // without a wider tolerance.
    raster.geoTransform = {100.0, 0.5, 0.0, 40.0, 0.0, -0.25};
    MakeGeoTiff(path, raster);

    double gt[6] = {};
    CString projection;
    ASSERT_EQ(GDAL::GetGeoProj(path.c_str(), gt, projection), 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(gt[i], raster.geoTransform[size_t(i)]);
    Srs srs(OSRNewSpatialReference(projection));
    // Created empty and filled from the EPSG code, as the system to compare with the one read from
    // the file.
    Srs wgs84(OSRNewSpatialReference(nullptr));
    OSRSetFromUserInput(wgs84.get(), "EPSG:4326");
    EXPECT_TRUE(OSRIsSame(srs.get(), wgs84.get())) << projection.GetString();

    // Left edge, the y of the lower edge (40 - 6 x 0.25), width (8 x 0.5).
    double out[3] = {};
    ASSERT_EQ(GDAL::GetGeoForDxf(path.c_str(), out), 1);
    EXPECT_DOUBLE_EQ(out[0], 100.0);
    EXPECT_DOUBLE_EQ(out[1], 38.5);
    EXPECT_DOUBLE_EQ(out[2], 4.0);

    // On a file that cannot be opened both readers return 0, and GetGeoProj leaves the caller's
    // projection text alone.
    CString untouched("x");
    EXPECT_EQ(GDAL::GetGeoProj((dir / "none.tif").c_str(), gt, untouched), 0);
    EXPECT_EQ(untouched, "x");
    EXPECT_EQ(GDAL::GetGeoForDxf((dir / "none.tif").c_str(), out), 0);
}

} // namespace

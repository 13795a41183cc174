// Times GDAL::ConvertImageProject on a generated 4096 x 4096 3-band GeoTIFF
// (EPSG:4326 to Web Mercator) beside gdalwarp on the same input: the gdalwarp
// program of gdal-bin and the same utility called in-process (no start-up
// cost). Neither side asks for extra warp threads (no -multi, no NUM_THREADS).
//
//   bench_reproject [near|bilinear|cubic] [runs]

#include "assetlib/GDAL.h"

#include <gdal.h>
#include <gdal_utils.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// posix_spawnp takes the environment as an argument; this hands the program the bench's own.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kWebMercator =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +wktext +no_defs";
constexpr int kSize = 4096;

void MakeSource(const std::string& path)
{
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kSize, kSize, 3, GDT_Byte, nullptr);
    // The upper left corner is at 100 E, 45 N and a pixel is 20 / 4096 = 0.00488 degrees, so the
    // raster spans 100 to 120 E and 25 to 45 N. The last value is negative because rows run
    // southwards.
    double gt[6] = {100.0, 20.0 / kSize, 0.0, 45.0, 0.0, -20.0 / kSize};
    GDALSetGeoTransform(ds, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(srs, "EPSG:4326");
    GDALSetSpatialRef(ds, srs);
    // The dataset does not take over the reference, so it is released here.
    OSRDestroySpatialReference(srs);
    std::vector<unsigned char> row(size_t(kSize) * 3);
    for (int y = 0; y < kSize; ++y) {
        // The bands differ by the factor on x, and the exclusive-or adds fine detail. For x 10, y
        // 3 and band 1 the value is 20 + 9 + (9 & 31) = 38; larger sums wrap at 256.
        for (int x = 0; x < kSize; ++x)
            for (int b = 0; b < 3; ++b)
                row[size_t(x) * 3 + size_t(b)] = (unsigned char)((x * (b + 1) + y * 3 + ((x ^ y) & 31)) & 255);
        // Writes one row of all three bands at once from interleaved pixels: 3 bytes to the next
        // pixel, kSize * 3 to the next row, 1 to the next band.
        if (GDALDatasetRasterIO(ds, GF_Write, 0, y, kSize, 1, row.data(), kSize, 1, GDT_Byte, 3, nullptr, 3,
                                kSize * 3, 1) != CE_None) {
            std::fprintf(stderr, "cannot write the source\n");
            std::exit(1);
        }
    }
    // Closing writes out what GDAL still holds in its cache; the source must be complete before a
    // warp opens it.
    GDALClose(ds);
}

// A run that reports failure ends the program, so a short time from a broken run cannot enter the
// medians.
double Seconds(const std::function<bool()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pointers borrow from args, which outlives the call. The program is looked up on PATH, and
// true means that it was started and ended with status 0.
bool RunProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// args holds the options alone, without a program name or file names; those go to GDALWarp
// directly. GDALWarp is given a path and no open dataset, so it creates the output itself.
bool GdalWarpInProcess(const std::string& src, const std::string& dst, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.data(), nullptr);
    GDALDatasetH source = GDALOpen(src.c_str(), GA_ReadOnly);
    int usageError = 0;
    GDALDatasetH out = GDALWarp(dst.c_str(), nullptr, 1, &source, options, &usageError);
    GDALWarpAppOptionsFree(options);
    GDALClose(source);
    if (!out)
        return false;
    // The rest of the output is written when it is closed, so this belongs inside the timed call.
    GDALClose(out);
    return true;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const std::string method = argc > 1 ? argv[1] : "near";
    // At least one run, because the first round is thrown away and the medians need something
    // left.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // ConvertImageProject takes GDAL's number and gdalwarp the word, so alg and method have to
    // name the same resampling for the comparison to be fair.
    const int alg = method == "bilinear" ? GRA_Bilinear : method == "cubic" ? GRA_Cubic : GRA_NearestNeighbour;

    GDALAllRegister();
    // mkdtemp writes the final name over the X's, which is why this is an array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/bench-reproject-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    const std::string src = (dir / "source.tif").string();
    const std::string ours = (dir / "assetlib.tif").string();
    const std::string theirs = (dir / "gdalwarp.tif").string();
    std::printf("source: %d x %d, 3 bands, Byte, EPSG:4326 -> Web Mercator, resampling %s, %d run(s) each\n", kSize,
                kSize, method.c_str(), runs);
    MakeSource(src);

    // Shared by the program and the in-process call. -overwrite is needed because both write the
    // same output file round after round; -et is the error in pixels allowed to the approximate
    // transformer.
    const std::vector<std::string> warpArgs = {"-q", "-overwrite", "-t_srs", kWebMercator, "-r", method, "-et", "0.125",
                                               "-of", "GTiff"};
    std::vector<std::string> programArgs = {"gdalwarp"};
    programArgs.insert(programArgs.end(), warpArgs.begin(), warpArgs.end());
    // The file names come last, after the options: source, then destination.
    programArgs.push_back(src);
    programArgs.push_back(theirs);

    // The first warp of a process also pays for setting up PROJ (its database
    // and the operation search): shown apart, the medians are warm runs. The
    // order alternates so neither side always finds the page cache the other
    // left behind.
    std::vector<double> assetlib, program, library;
    auto runOurs = [&] {
        assetlib.push_back(Seconds([&] {
            return GDAL::ConvertImageProject(src.c_str(), ours.c_str(), kWebMercator, nullptr, nullptr, alg) == 1;
        }));
    };
    auto runLibrary = [&] { library.push_back(Seconds([&] { return GdalWarpInProcess(src, theirs, warpArgs); })); };
    // One round more than asked for, as round 0 is the warm-up. With 3 runs there are four rounds,
    // and the three that remain start with the library, with assetlib and with the library again.
    for (int i = 0; i <= runs; ++i) {
        if (i % 2) {
            runLibrary();
            runOurs();
        } else {
            runOurs();
            runLibrary();
        }
        // None of these is dropped later: each is a new process and pays its own start-up, so
        // there is no warm state to wait for.
        program.push_back(Seconds([&] { return RunProgram(programArgs); }));
    }
    // Has to be taken before the erase below removes it.
    const double firstOurs = assetlib.front();
    assetlib.erase(assetlib.begin());
    library.erase(library.begin());
    const double a = Median(assetlib), p = Median(program), l = Median(library);
    std::printf("warp threads: 1 on both sides (GDAL's default)\n");
    std::printf("GDAL::ConvertImageProject  %8.3f s   (first of the process, with PROJ set-up: %.3f s)\n", a,
                firstOurs);
    // Above 1 means that assetlib is slower: 1.10 s against 1.00 s gives 1.100, the limit of the
    // goal.
    std::printf("gdalwarp in-process        %8.3f s   ratio %.3f\n", l, a / l);
    std::printf("gdalwarp program (gdal-bin)%8.3f s   ratio %.3f (each run a new process)\n", p, a / p);
    std::printf("goal, within 1.10 of gdalwarp in-process: %s\n", a / l <= 1.10 ? "met" : "missed");
    // With an error code remove_all does not throw, so a failed clean-up cannot spoil a finished
    // run.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}

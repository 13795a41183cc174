// Times the mosaic export of 64 x 64 cached tiles (a 16384 x 16384 picture)
// into a tiled GeoTIFF beside gdalbuildvrt + gdal_translate (tiled output)
// on the same tiles written out as PNG files with world files, in one run.
// The tiles are generated, so both sides decode the same PNG bytes.
//
//   bench_mosaic [runs] [threads]

#include "jobdesk/StcWorkTileExport.h"
#include "layerhub/MapServer.h"
#include "tilestore/ImageMgr.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 64;
constexpr int kLevel = 12;
// Level 12 has 4096 tiles a side, so columns 3360 to 3423 and rows 1520 to 1583 lie wholly inside
// the grid.
constexpr long kX0 = 3360, kY0 = 1520;
constexpr double kR = 6378137.0;
constexpr double kPi = 3.14159265358979323846;

// The tile's column and row shift the pattern, so neighbours get different pixels, and the mask
// keeps each channel within 0 to 255. The top left pixel of tile (3360, 1520) comes out as red
// 160, green 176, blue 208.
std::string Tile(long tx, long ty)
{
    QImage image(256, 256, QImage::Format_RGB32);
    for (int j = 0; j < 256; ++j) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(j));
        for (int i = 0; i < 256; ++i)
            row[i] = qRgb(int((tx * 37 + i + (i * j >> 7)) & 255), int((ty * 53 + j + ((i ^ j) & 15)) & 255),
                          int(((tx + ty) * 29 + (i ^ j)) & 255));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The length is passed explicitly because PNG data holds zero bytes, which would cut a plain C
    // string short.
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Returns wall time, so work on other threads and waiting for child processes count. A failed run
// ends the program here instead of adding a figure to the medians.
double Seconds(const std::function<bool()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool RunProgram(const std::vector<std::string>& args)
{
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn; the const_cast only satisfies the signature.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Blocks until the child has ended, so the caller's timing spans its whole life. A child
    // killed by a signal counts as failed, as does a nonzero exit code.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Web Mercator easting in metres of a pixel's left edge. The level is 1048576 pixels wide: pixel 0
// gives about -20037508.34, pixel 524288 gives 0.
double PixelX(long px)
{
    return (double(px) / (256.0 * (1 << kLevel)) - 0.5) * 2 * kPi * kR;
}

// Rows count downwards while northing grows upwards, hence the subtraction the other way round
// from PixelX.
double PixelY(long py)
{
    return (0.5 - double(py) / (256.0 * (1 << kLevel))) * 2 * kPi * kR;
}

// Sorts its own copy, so the caller's list keeps run order. The list must not be empty; an even
// count yields the upper of the two middle values, index 2 of 4.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is built, which picks its platform plugin then;
    // the benchmark so needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is no number, and max lifts that to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;

    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/bench-mosaic-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    fs::create_directories(dir / "cache");
    fs::create_directories(dir / "tiles");

    MAPSERVER server;
    server.name = "bench";
    server.id = 5;
    server.index = 5;
    server.coord = 1;
    const MAPSERVER_PTR source = std::make_shared<const MAPSERVER>(server);
    CImageMgr images;
    images.m_offline = 1;
    images.OnInitialize((dir / "cache/").string().c_str(), 1);
    CImageFile* file = images.GetImageFile(source.get());
    // Side of a pixel in projected metres, about 38.22 at this level.
    const double pixel = 2 * kPi * kR / (256.0 * (1 << kLevel));
    std::ofstream list(dir / "tiles.txt");
    for (long ty = kY0; ty < kY0 + kSide; ++ty)
        for (long tx = kX0; tx < kX0 + kSide; ++tx) {
            const std::string png = Tile(tx, ty);
            file->AddImageData(source->TileKey(tx, ty, kLevel), png.data(), int(png.size()), 1);
            const fs::path name = dir / "tiles" / (std::to_string(tx) + "_" + std::to_string(ty) + ".png");
            std::ofstream(name, std::ios::binary).write(png.data(), std::streamsize(png.size()));
            // The extension is replaced on a temporary copy, so name still ends in .png when it
            // goes into the list.
            std::ofstream world(fs::path(name).replace_extension(".pgw"));
            char text[256];
            // World file order: x size, two rotation terms, negative y size, then the centre of
            // the top left pixel. The centre is why half a pixel is added to the edge coordinates;
            // 17 digits let a double survive the trip through text.
            std::snprintf(text, sizeof text, "%.17g\n0\n0\n%.17g\n%.17g\n%.17g\n", pixel, -pixel,
                          PixelX(tx * 256) + pixel / 2, PixelY(ty * 256) - pixel / 2);
            world << text;
            list << name.string() << "\n";
        }
    // Flushes the list to disk before gdalbuildvrt reads it.
    list.close();
    std::printf("%d x %d tiles (%d x %d pixels) at level %d, PNG; %d run(s) each, %d decoding thread(s)\n", kSide,
                kSide, kSide * 256, kSide * 256, kLevel, runs, threads);

    const double west = CCoordinate::PixelToLongitude(double(kX0 * 256), kLevel);
    const double east = CCoordinate::PixelToLongitude(double((kX0 + kSide) * 256), kLevel);
    const double north = CCoordinate::PixelToLatitude(double(kY0 * 256), kLevel);
    const double south = CCoordinate::PixelToLatitude(double((kY0 + kSide) * 256), kLevel);
    // Follows the outer edges of the tile block, with the first corner repeated to close the ring.
    const std::vector<CVec2Temp<double>> ring = {{west, north}, {east, north}, {east, south}, {west, south}, {west, north}};

    std::vector<double> ours, buildvrt, translate, theirs;
    for (int run = 0; run < runs; ++run) {
        // Old output is deleted outside the timed part.
        fs::remove(dir / "ours.tif");
        ours.push_back(Seconds([&] {
            // Built inside the timed lambda, so setting up and destroying the job count as export
            // time.
            CStcWorkTileExport job(source, kLevel, &images);
            job.SetStateFolder("");
            job.SetImageMgr(&images);
            job.SetServers({source});
            job.SetThreads(threads);
            if (!job.SetExport((dir / "ours.tif").string().c_str(), ring, kLevel, CSize(1, 1), 0, 1, 0, 0, 0.0f)) {
                std::fprintf(stderr, "%s\n", job.GetMessage().GetString());
                return false;
            }
            // Polling can add about 2 ms to a run, little beside an export of 4096 tiles.
            while (job.IsRunning())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // A cached count other than 4096 only prints the message; the state alone decides
            // whether the run passes.
            if (job.GetState() != WS_DONE || job.GetCached() != kSide * kSide)
                std::fprintf(stderr, "export: %s\n", job.GetMessage().GetString());
            return job.GetState() == WS_DONE;
        }));
        fs::remove(dir / "theirs.tif");
        const double a = Seconds([&] {
            return RunProgram({"gdalbuildvrt", "-q", "-overwrite", "-a_srs", "EPSG:3857", "-input_file_list",
                               (dir / "tiles.txt").string(), (dir / "tiles.vrt").string()});
        });
        const double b = Seconds([&] {
            return RunProgram({"gdal_translate", "-q", "-co", "TILED=YES", (dir / "tiles.vrt").string(),
                               (dir / "theirs.tif").string()});
        });
        buildvrt.push_back(a);
        translate.push_back(b);
        theirs.push_back(a + b);
        std::printf("run %d: mosaic export %.3f s; gdalbuildvrt %.3f s + gdal_translate %.3f s = %.3f s\n", run + 1,
                    ours.back(), a, b, a + b);
    }
    // The median of the sums is taken, which need not equal the sum of the two medians printed in
    // brackets.
    const double o = Median(ours), t = Median(theirs);
    std::printf("median: mosaic export %.3f s, gdalbuildvrt + gdal_translate %.3f s (%.3f + %.3f); ratio %.2f (goal "
                "<= 1.10)\n",
                o, t, Median(buildvrt), Median(translate), o / t);
    // With an error code, a failed removal neither throws nor changes the exit status.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}

// Times the joiner of the snapshot mosaic (16 x 12 cells of 1000 x 600
// pixels, a 16000 x 7200 picture) to BMP and to JPEG beside gdalbuildvrt +
// gdal_translate on the same cells, and prints each side's peak memory. Each
// side runs in its own child process, so that the peaks are its own. The
// joiner's peak is also taken for a picture twice as high (the same cells
// again below), which must not need more memory.
//
//   bench_globelink [runs]

#include "globelink/DlgGeExport.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kColumns = 16, kRows = 12, kWidth = 1000, kHeight = 600;

struct Figure {
    double seconds = 0;
    long peakKb = 0;
};

// Runs the work in a forked child: its time and its peak resident memory.
Figure InChild(const std::function<bool()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss};
}

bool Spawn(const std::vector<std::string>& args)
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

Figure Median(std::vector<Figure> v)
{
    std::sort(v.begin(), v.end(), [](const Figure& a, const Figure& b) { return a.seconds < b.seconds; });
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path dir = fs::temp_directory_path() / ("bench-globelink-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string folder = dir.string() + "/";

    // The cells, as the worker saves them, and a list for gdalbuildvrt with
    // each cell's place (a world file of one unit a pixel).
    std::ofstream list(dir / "cells.txt");
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            QImage cell(kWidth, kHeight, QImage::Format_RGB32);
            for (int y = 0; y < kHeight; ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
                for (int x = 0; x < kWidth; ++x)
                    line[x] = qRgb((x + c * 17) & 255, (y + r * 29) & 255, (x ^ y) & 255);
            }
            const std::string name = CDlgGeExport::CellFile(folder.c_str(), "gp", c, r, "tmp").GetString();
            cell.save(QString::fromStdString(name), "BMP");
            const std::string bmp = folder + "gp_" + std::to_string(c) + "_" + std::to_string(r) + ".bmp";
            fs::copy_file(name, bmp, fs::copy_options::overwrite_existing);
            std::ofstream world(folder + "gp_" + std::to_string(c) + "_" + std::to_string(r) + ".wld");
            world << "1\n0\n0\n-1\n" << c * kWidth + 0.5 << "\n" << -(r * kHeight) - 0.5 << "\n";
            list << bmp << "\n";
        }
    list.close();

    // The same cells again below, for the taller picture.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            fs::create_hard_link(CDlgGeExport::CellFile(folder.c_str(), "gp", c, r, "tmp").GetString(),
                                 CDlgGeExport::CellFile(folder.c_str(), "gp", c, r + kRows, "tmp").GetString());

    for (const char* ext : {"bmp", "jpg"}) {
        std::vector<Figure> ours, gdal, taller;
        for (int i = 0; i < runs; ++i) {
            const std::string out = folder + "join." + ext;
            ours.push_back(InChild([&] {
                return CDlgGeExport::MakeTmpSingle(out.c_str(), folder.c_str(), "gp", kColumns, kRows, nullptr) == 1;
            }));
            if (QImageReader(QString::fromStdString(out)).size() != QSize(kColumns * kWidth, kRows * kHeight)) {
                std::fprintf(stderr, "the joined %s has not the picture's size\n", ext);
                return 1;
            }
            const std::string vrt = folder + "cells.vrt", ref = folder + "ref." + ext;
            gdal.push_back(InChild([&] {
                return Spawn({"gdalbuildvrt", "-q", "-overwrite", "-input_file_list", folder + "cells.txt", vrt}) &&
                       Spawn({"gdal_translate", "-q", "-of", std::string(ext) == "bmp" ? "BMP" : "JPEG", vrt, ref});
            }));
        }
        const std::string tall = folder + "tall." + ext;
        taller.push_back(InChild([&] {
            return CDlgGeExport::MakeTmpSingle(tall.c_str(), folder.c_str(), "gp", kColumns, 2 * kRows, nullptr) == 1;
        }));
        fs::remove(tall);
        const Figure a = Median(ours), b = Median(gdal), t = Median(taller);
        std::printf("%s: joiner %.2f s, peak %ld MB; gdalbuildvrt + gdal_translate %.2f s, peak %ld MB; ratio %.2f; "
                    "joiner at twice the height: peak %ld MB\n",
                    ext, a.seconds, a.peakKb / 1024, b.seconds, b.peakKb / 1024, a.seconds / b.seconds,
                    t.peakKb / 1024);
        for (size_t i = 0; i < ours.size(); ++i)
            std::printf("  run %zu: joiner %.2f s, gdal %.2f s, ratio %.2f\n", i + 1, ours[i].seconds, gdal[i].seconds,
                        ours[i].seconds / gdal[i].seconds);
    }
    std::printf("picture %d x %d (%.0f MB as 24-bit pixels)\n", kColumns * kWidth, kRows * kHeight,
                double(kColumns) * kWidth * kRows * kHeight * 3 / 1048576.0);
    fs::remove_all(dir);
    return 0;
}

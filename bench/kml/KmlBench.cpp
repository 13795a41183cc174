// bench_kml [placemarks] [folder]: writes a KML of points, lines and polygons
// with styles (500,000 placemarks, about 100 MB, by default), then reads it
// with CDlgKmz::ParseKmz and with `ogrinfo -ro -al -so` over GDAL's LIBKML
// driver, each in a process of its own, and prints the time and the peak
// memory of each.

#include "transfile/DlgKmz.h"

#include "planview/DI_Base.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void WriteKml(const std::string& path, long count)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lon(70, 135), lat(15, 55), step(-0.01, 0.01);
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n", out);
    for (int s = 0; s < 8; ++s)
        std::fprintf(out,
                     "<Style id=\"s%d\"><IconStyle><scale>1.1</scale></IconStyle><LineStyle><color>ff%06x</color><width>%d</width>"
                     "</LineStyle><PolyStyle><color>7f%06x</color></PolyStyle></Style>\n",
                     s, s * 0x102030, s + 1, s * 0x030201);
    for (long i = 0; i < count; ++i) {
        const double x = lon(random), y = lat(random);
        std::fprintf(out, "<Placemark><name>地标 %ld</name><styleUrl>#s%ld</styleUrl>", i, i % 8);
        switch (i % 3) {
        case 0:
            std::fprintf(out, "<Point><coordinates>%.7f,%.7f,0</coordinates></Point>", x, y);
            break;
        case 1:
            std::fputs("<LineString><coordinates>", out);
            for (int k = 0; k < 4; ++k)
                std::fprintf(out, "%.7f,%.7f,%d ", x + k * 0.001 + step(random), y + step(random), k);
            std::fputs("</coordinates></LineString>", out);
            break;
        default:
            std::fputs("<Polygon><outerBoundaryIs><LinearRing><coordinates>", out);
            std::fprintf(out, "%.7f,%.7f,0 %.7f,%.7f,0 %.7f,%.7f,0 %.7f,%.7f,0", x, y, x + 0.01, y, x + 0.01, y + 0.01, x, y);
            std::fputs("</coordinates></LinearRing></outerBoundaryIs></Polygon>", out);
            break;
        }
        std::fputs("</Placemark>\n", out);
    }
    std::fputs("</Document></kml>\n", out);
    std::fclose(out);
}

struct Figures {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs the work in a child process: its own time and peak memory.
template <class Work>
Figures InChild(Work work)
{
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.peakKiB = usage.ru_maxrss;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 500000;
    const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    const std::string path = folder + "/bench_kml.kml";
    WriteKml(path, count);
    std::printf("%s: %ld placemarks, %.1f MB\n", path.c_str(), count, std::filesystem::file_size(path) / 1e6);

    const Figures ours = InChild([&] {
        int qargc = 1;
        char name[] = "bench_kml";
        char* qargv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication app(qargc, qargv);
        std::vector<CDI_Base*> items;
        CDlgKmz::ParseKmz(path.c_str(), items, KMZ_IMPORT_ALL);
        std::printf("ParseKmz: %zu items\n", items.size());
        std::fflush(stdout);
        return items.size() == size_t(count) ? 0 : 2;
    });
    const Figures gdal = InChild([&] {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        execlp("ogrinfo", "ogrinfo", "--config", "OGR_SKIP", "KML", "-ro", "-al", "-so", path.c_str(), nullptr);
        return 127;
    });
    std::printf("%-28s %10s %12s\n", "reader", "seconds", "peak MiB");
    std::printf("%-28s %10.2f %12.1f%s\n", "CDlgKmz::ParseKmz", ours.seconds, ours.peakKiB / 1024.0, ours.status ? "  (failed)" : "");
    std::printf("%-28s %10.2f %12.1f%s\n", "ogrinfo -ro -al -so LIBKML", gdal.seconds, gdal.peakKiB / 1024.0, gdal.status ? "  (failed)" : "");
    if (ours.status == 0 && gdal.status == 0)
        std::printf("ratio: time %.2f, memory %.2f (goal: at most 0.5 each)\n", ours.seconds / gdal.seconds,
                    double(ours.peakKiB) / double(gdal.peakKiB));
    std::filesystem::remove(path);
    return 0;
}

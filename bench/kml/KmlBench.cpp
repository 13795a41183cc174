// bench_kml [placemarks] [runs] [folder]: the KML reader beside GDAL's two
// KML drivers (LIBKML, and KML over expat), each reading every feature
// through the OGR API, on two files:
//   - a point-heavy file written here: placemarks with styles, a third of
//     them points, a third lines, a third polygons (500,000 by default);
//   - a file GDAL's LIBKML driver wrote (ogr2ogr from a CSV of WKT
//     geometries, as many features).
// Every reader runs in a process of its own, alternated with the others,
// `runs` times (5 by default); the bench checks that every side read as
// many features as the file holds, then prints time and peak RSS of each
// (min and median), and our ratio to each driver.
// bench_kml --ours file.kml reads one file with our reader alone, in this
// process (for a profiler).

#include "transfile/DlgKmz.h"

#include "planview/DI_Base.h"

#include <QApplication>

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

FILE* OpenOut(const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return out;
}

void WritePointHeavy(const std::string& path, long count)
{
    FILE* out = OpenOut(path);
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

// The same mix as a CSV of WKT geometries, for ogr2ogr to write as KML.
void WriteCsv(const std::string& path, long count)
{
    FILE* out = OpenOut(path);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> lon(70, 135), lat(15, 55);
    std::fputs("WKT,Name\n", out);
    for (long i = 0; i < count; ++i) {
        const double x = lon(random), y = lat(random);
        switch (i % 3) {
        case 0:
            std::fprintf(out, "\"POINT (%.7f %.7f)\"", x, y);
            break;
        case 1:
            std::fprintf(out, "\"LINESTRING (%.7f %.7f,%.7f %.7f,%.7f %.7f)\"", x, y, x + 0.001, y + 0.001, x + 0.002, y);
            break;
        default:
            std::fprintf(out, "\"POLYGON ((%.7f %.7f,%.7f %.7f,%.7f %.7f,%.7f %.7f))\"", x, y, x + 0.01, y, x + 0.01, y + 0.01, x, y);
            break;
        }
        std::fprintf(out, ",\"地标 %ld & <%ld>\"\n", i, i % 8);
    }
    std::fclose(out);
}

bool RunProgram(const std::vector<std::string>& args)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    long count = -1;
};

// The work in a child process: its time, peak memory and the count it
// reports through a pipe.
template <class Work>
Run InChild(Work work)
{
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const long n = work();
        if (write(fds[1], &n, sizeof n) != sizeof n)
            _exit(3);
        _exit(0);
    }
    close(fds[1]);
    Run run;
    long n = -1;
    if (read(fds[0], &n, sizeof n) == sizeof n)
        run.count = n;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.count = -1;
    return run;
}

long ReadOurs(const std::string& path)
{
    int argc = 1;
    char name[] = "bench_kml";
    char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::vector<CDI_Base*> items;
    CDlgKmz::ParseKmz(path.c_str(), items, KMZ_IMPORT_ALL);
    // The items stay: the process ends, as a reader's caller keeps them.
    return long(items.size());
}

// Every feature of every layer through the OGR API, with one driver only.
long ReadGdal(const std::string& path, const char* driver)
{
    GDALAllRegister();
    const char* drivers[] = {driver, nullptr};
    GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!ds)
        return -1;
    long count = 0;
    for (int l = 0; l < GDALDatasetGetLayerCount(ds); ++l) {
        OGRLayerH layer = GDALDatasetGetLayer(ds, l);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            if (OGR_F_GetGeometryRef(feature))
                ++count;
            OGR_F_Destroy(feature);
        }
    }
    GDALClose(ds);
    return count;
}

struct Side {
    const char* name;
    std::vector<Run> runs;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Returns false when a side read another number of features.
bool Compare(const std::string& title, const std::string& path, long expected, int runs)
{
    std::printf("\n%s: %s, %.1f MB, %ld features; %d runs each, alternated\n", title.c_str(), path.c_str(),
                std::filesystem::file_size(path) / 1e6, expected, runs);
    Side sides[3] = {{"CDlgKmz::ParseKmz", {}}, {"GDAL LIBKML", {}}, {"GDAL KML (expat)", {}}};
    for (int r = 0; r < runs; ++r) {
        sides[0].runs.push_back(InChild([&] { return ReadOurs(path); }));
        sides[1].runs.push_back(InChild([&] { return ReadGdal(path, "LIBKML"); }));
        sides[2].runs.push_back(InChild([&] { return ReadGdal(path, "KML"); }));
    }
    bool same = true;
    std::printf("%-20s %10s %10s %10s %12s %12s %9s\n", "reader", "features", "min s", "median s", "min MiB", "median MiB",
                "spread");
    double medianTime[3], medianMem[3], minTime[3], minMem[3];
    for (int s = 0; s < 3; ++s) {
        std::vector<double> t, m;
        long count = sides[s].runs.front().count;
        for (const Run& run : sides[s].runs) {
            t.push_back(run.seconds);
            m.push_back(run.peakKiB / 1024.0);
            if (run.count != count)
                count = -2;
        }
        medianTime[s] = Median(t);
        medianMem[s] = Median(m);
        minTime[s] = *std::min_element(t.begin(), t.end());
        minMem[s] = *std::min_element(m.begin(), m.end());
        const double spread = (*std::max_element(t.begin(), t.end()) - minTime[s]) / minTime[s];
        std::printf("%-20s %10ld %10.2f %10.2f %12.1f %12.1f %8.0f%%%s\n", sides[s].name, count, minTime[s], medianTime[s],
                    minMem[s], medianMem[s], spread * 100, count == expected ? "" : "  (features differ)");
        same = same && count == expected;
    }
    for (int s = 1; s < 3; ++s)
        std::printf("ours / %-16s time %.2f (min) %.2f (median), memory %.2f (min) %.2f (median)\n", sides[s].name,
                    minTime[0] / minTime[s], medianTime[0] / medianTime[s], minMem[0] / minMem[s], medianMem[0] / medianMem[s]);
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    // bench_kml --ours file.kml: our reader alone in this process, to profile.
    if (argc == 3 && std::string(argv[1]) == "--ours") {
        std::printf("%ld items\n", ReadOurs(argv[2]));
        return 0;
    }
    const long count = argc > 1 ? std::atol(argv[1]) : 500000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string folder = argc > 3 ? argv[3] : std::filesystem::temp_directory_path().string();
    const std::string heavy = folder + "/bench_kml_points.kml";
    const std::string csv = folder + "/bench_kml_gdal.csv";
    const std::string written = folder + "/bench_kml_gdal.kml";
    WritePointHeavy(heavy, count);
    WriteCsv(csv, count);
    std::filesystem::remove(written);
    if (!RunProgram({"ogr2ogr", "-f", "LIBKML", written, csv, "-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO"})) {
        std::fprintf(stderr, "ogr2ogr could not write %s\n", written.c_str());
        return 1;
    }
    bool same = Compare("point-heavy file", heavy, count, runs);
    same = Compare("written by GDAL's LIBKML driver", written, count, runs) && same;
    for (const std::string& path : {heavy, csv, written})
        std::filesystem::remove(path);
    if (!same)
        std::printf("\nthe readers did not all read every feature: the figures compare unlike work\n");
    return same ? 0 : 1;
}

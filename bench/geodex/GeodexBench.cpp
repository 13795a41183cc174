// geodex-bench [points] [pairs]: prints
//  (a) longitude/latitude to world pixels for each scheme, points a second;
//  (b) the points (10 million by default) from WGS84 to the ellipsoidal
//      World Mercator of the coordinate systems (EPSG:3395) and to UTM
//      through ConvertCoordnite, and to the spherical Web Mercator of the
//      tile schemes (EPSG:3857) through the pixel functions, beside cs2cs on
//      the same points, with the largest difference between the two;
//  (c) CalculateDistance of the pairs (1 million by default) beside PROJ's
//      geodesic (geod_inverse) and the geod program, with the largest
//      difference.

#include "basekit/FileUtil.h"
#include "geodex/CoordMgr.h"
#include "geodex/Coordinate.h"
#include "geodex/Coordinate_arcgis.h"
#include "geodex/Coordinate_baidu.h"
#include "geodex/Coordinate_edushi.h"
#include "geodex/Coordinate_geflat.h"
#include "geodex/Coordinate_mapfan.h"
#include "geodex/Coordinate_sogou.h"
#include "geodex/Coordinate_tianditu.h"
#include "geodex/Math.h"

#include <geodesic.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Times the coordinate code and measures how far its results lie from PROJ's. main makes one set
// of points and uses it in three parts: SchemeRate times the pixel functions, Conversion times a
// converter and then the cs2cs program, and a final loop compares distances with geod_inverse.
// Conversion reads the points from a text file in a temporary folder, so main has to write that
// file first. RunTool starts the outside programs and ReadNumbers brings back cs2cs's output; a
// tool that cannot run costs only its own lines. The environment declared here is passed on to
// those programs.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The build's plain tables for the Baidu scheme.
void* ServeTable(const char* name, size_t* length)
{
    std::ifstream in(std::string(GEODEX_TABLE_FOLDER) + "/" + name, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Set even when the table is missing or empty; it is then 0 and the function returns null.
    if (length)
        *length = bytes.size();
    if (bytes.empty())
        return nullptr;
    // One byte more than the table for a closing zero, which the reported length leaves out. The
    // block comes from malloc and no pointer to it is kept here.
    void* block = std::malloc(bytes.size() + 1);
    std::memcpy(block, bytes.data(), bytes.size());
    static_cast<char*>(block)[bytes.size()] = 0;
    return block;
}

// Runs a program with an argument vector, stdin and stdout from and to files.
// Returns the seconds it took, or -1 when it could not run or failed.
double RunTool(const std::vector<std::string>& argv, const std::string& input, const std::string& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The pointers borrow the strings in argv, which outlive the spawn; the list must end in a
    // null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The time covers starting the program and its reading and writing of text files, not just its
    // arithmetic.
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // Released before the result is looked at, so the failure path frees it too.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = Seconds(start);
    // A program that ended by a signal or with a nonzero status counts as failed, however long it
    // ran.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

std::vector<std::string> Words(const char* text)
{
    std::vector<std::string> w;
    std::string s(text);
    size_t i = 0;
    while (i < s.size()) {
        const size_t j = s.find(' ', i);
        const size_t end = j == std::string::npos ? s.size() : j;
        // Skips the empty word between two spaces: in "a  b" the second space gives end == i and
        // only "a" and "b" are kept.
        if (end > i)
            w.push_back(s.substr(i, end - i));
        i = end + 1;
    }
    return w;
}

// All numbers of the file in one flat list, without line boundaries; a file that cannot be opened
// gives an empty list. Callers must know how many numbers a line holds.
std::vector<double> ReadNumbers(const std::string& path)
{
    std::vector<double> v;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return v;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        const char* p = line;
        for (;;) {
            const char* end = nullptr;
            const double d = ParseDoubleC(p, &end);
            // Nothing was parsed, so the rest of the line is dropped and reading goes on with the
            // next line.
            if (end == p)
                break;
            v.push_back(d);
            p = end;
        }
    }
    std::fclose(f);
    return v;
}

template <class C>
void SchemeRate(const char* name, const std::vector<CVec2Temp<double>>& points, int level)
{
    const auto start = Clock::now();
    double sink = 0;
    // The results are summed and printed so that the compiler cannot drop the loop as unused work.
    for (const auto& p : points)
        sink += C::LongitudeToPixel(p.x, level) + C::LatitudeToPixel(p.y, level);
    const double s = Seconds(start);
    std::printf("  %-10s %8.1f million points/s  (checksum %.3g)\n", name, points.size() / s / 1e6, sink);
}

// Converts the points in place; 1 on success.
using Converter = std::function<int(std::vector<CVec2Temp<double>>&)>;

// Holds dst by value, so the returned function stays usable after this call. main uses 1 for World
// Mercator and 2 for UTM zone 51.
Converter ThroughSystem(int dst)
{
    return [dst](std::vector<CVec2Temp<double>>& p) {
        return CCoordinate::ConvertCoordnite(p.data(), int(p.size()), 0, dst, 0);
    };
}

// The spherical Web Mercator metres of the tile schemes' pixel functions: the
// world at the level spans the equator's length of the sphere of radius a.
int WebMercatorThroughPixels(std::vector<CVec2Temp<double>>& points)
{
    constexpr int LEVEL = 22;
    constexpr double EQUATOR = 2 * 3.14159265358979323846 * 6378137.0;
    const double west = CCoordinate::LongitudeToPixel(-180, LEVEL), east = CCoordinate::LongitudeToPixel(180, LEVEL);
    // Metres per pixel, taken from the pixel functions' own width of the world, so no tile size is
    // assumed here.
    const double metres = EQUATOR / (east - west);
    const double x0 = CCoordinate::LongitudeToPixel(0, LEVEL), y0 = CCoordinate::LatitudeToPixel(0, LEVEL);
    // Finds which way pixel rows run: if latitude 10 has a smaller y than the equator, rows grow
    // southwards and the sign is turned so that north is positive.
    const double north = CCoordinate::LatitudeToPixel(10, LEVEL) > y0 ? 1 : -1;
    for (CVec2Temp<double>& p : points) {
        const double x = (CCoordinate::LongitudeToPixel(p.x, LEVEL) - x0) * metres;
        const double y = (CCoordinate::LatitudeToPixel(p.y, LEVEL) - y0) * metres * north;
        p = CVec2Temp<double>(x, y);
    }
    return 1;
}

void Conversion(const char* what, const Converter& convert, const char* dstText,
                const std::vector<CVec2Temp<double>>& points, const std::string& folder)
{
    // The converter overwrites its input, so it gets a copy, made before the clock starts.
    std::vector<CVec2Temp<double>> ours = points;
    const auto start = Clock::now();
    const int ok = convert(ours);
    const double s = Seconds(start);
    std::printf("  %-48s geodex %6.2f s  %7.2f million points/s  (result %d)\n", what, s, points.size() / s / 1e6, ok);

    const std::string in = folder + "/points.txt", out = folder + "/cs2cs.txt";
    // Six decimals of a metre, so rounding in the text adds at most about half a micrometre to the
    // differences below.
    std::vector<std::string> argv = {"cs2cs", "-f", "%.6f"};
    for (auto& w : Words("+proj=longlat +ellps=WGS84 +datum=WGS84"))
        argv.push_back(w);
    argv.push_back("+to");
    for (auto& w : Words(dstText))
        argv.push_back(w);
    // Reads points.txt, which main must have written and closed, holding the same points in the
    // same order.
    const double t = RunTool(argv, in, out);
    if (t < 0) {
        std::printf("  %-48s cs2cs could not run (proj-bin)\n", what);
        return;
    }
    const std::vector<double> ref = ReadNumbers(out);
    double worst = 0;
    size_t compared = 0;
    // Expects three numbers a line, x, y and z, of which z is skipped: point 2 is compared with
    // ref[6] and ref[7]. It stops at the shorter of the two lists, and the printed count tells how
    // many points that was.
    for (size_t i = 0; i < ours.size() && 3 * i + 1 < ref.size(); ++i, ++compared)
        worst = std::max({worst, std::fabs(ours[i].x - ref[3 * i]), std::fabs(ours[i].y - ref[3 * i + 1])});
    std::printf("  %-48s cs2cs  %6.2f s  %7.2f million points/s  largest difference %.6f m over %zu points\n", what,
                t, points.size() / t / 1e6, worst, compared);
}

} // namespace

int main(int argc, char** argv)
{
    const size_t count = argc > 1 ? size_t(std::atoll(argv[1])) : 10000000;
    const size_t pairs = argc > 2 ? size_t(std::atoll(argv[2])) : 1000000;
    // Installed before the manager is built and any scheme runs, so that a table asked for by
    // either comes from ServeTable.
    LoadCryptData = ServeTable;
    CCoordMgr mgr;
    // The global points at a local of main and is set back to null before main returns.
    theCoordMgr = &mgr;

    // A fixed seed gives the same points on each run, so timings and differences can be compared.
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> lon(73, 135), lat(18, 53);
    std::vector<CVec2Temp<double>> points(count);
    for (auto& p : points)
        p = CVec2Temp<double>(lon(random), lat(random));

    std::printf("(a) longitude/latitude to world pixels, level 15, %zu points\n", count);
    SchemeRate<CCoordinate>("webmerc", points, 15);
    SchemeRate<CCoordinate_arcgis>("arcgis", points, 15);
    SchemeRate<CCoordinate_geflat>("geflat", points, 15);
    SchemeRate<CCoordinate_baidu>("baidu", points, 15);
    SchemeRate<CCoordinate_tianditu>("tianditu", points, 15);
    SchemeRate<CCoordinate_mapfan>("mapfan", points, 15);
    SchemeRate<CCoordinate_sogou>("sogou", points, 15);
    SchemeRate<CCoordinate_edushi>("edushi", points, 8);

    // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
    char folder[] = "/tmp/geodex-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    {
        // Longitude first, the order in which cs2cs reads +proj=longlat input.
        FILE* f = std::fopen((std::string(folder) + "/points.txt").c_str(), "w");
        for (const auto& p : points)
            std::fputs(CString(FloatToString(p.x) + " " + FloatToString(p.y) + "\n"), f);
        std::fclose(f);
    }
    std::printf("(b) WGS84 to projected metres beside cs2cs, %zu points\n", count);
    Conversion("WGS84 to World Mercator (ellipsoidal, EPSG:3395)", ThroughSystem(1), "+proj=merc +datum=WGS84",
               points, folder);
    Conversion("WGS84 to Web Mercator (spherical, EPSG:3857)", WebMercatorThroughPixels,
               "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null",
               points, folder);
    Conversion("WGS84 to UTM zone 51", ThroughSystem(2), "+proj=utm +zone=51 +ellps=WGS84 +datum=WGS84", points,
               folder);

    std::printf("(c) CalculateDistance, %zu pairs\n", pairs);
    // The starts are the first of the points above, so there are never more pairs than points,
    // whatever was asked for.
    std::vector<CVec2Temp<double>> a(points.begin(), points.begin() + std::min(pairs, count));
    std::vector<CVec2Temp<double>> b(a.size());
    for (auto& p : b)
        p = CVec2Temp<double>(lon(random), lat(random));
    std::vector<double> ours(a.size()), reference(a.size());
    auto start = Clock::now();
    for (size_t i = 0; i < a.size(); ++i)
        ours[i] = CMath::CalculateDistance(a[i].x, a[i].y, b[i].x, b[i].y);
    const double tOurs = Seconds(start);
    geod_geodesic g;
    geod_init(&g, 6378137, 1 / 298.257223563);
    start = Clock::now();
    for (size_t i = 0; i < a.size(); ++i) {
        // geod_inverse takes latitude before longitude, while CalculateDistance takes longitude
        // first. It returns metres, turned into kilometres on the next line to match.
        geod_inverse(&g, a[i].y, a[i].x, b[i].y, b[i].x, &reference[i], nullptr, nullptr);
        reference[i] /= 1000;
    }
    const double tGeod = Seconds(start);
    double worst = 0, worstRelative = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::fabs(ours[i] - reference[i]));
        // Coinciding ends have no relative error; the test avoids dividing by zero.
        if (reference[i] > 0)
            worstRelative = std::max(worstRelative, std::fabs(ours[i] - reference[i]) / reference[i]);
    }
    std::printf("  CalculateDistance  %6.3f s  %7.2f million pairs/s\n", tOurs, a.size() / tOurs / 1e6);
    std::printf("  geod_inverse       %6.3f s  %7.2f million pairs/s\n", tGeod, a.size() / tGeod / 1e6);
    std::printf("  largest difference %.4f km (%.2e of the distance)\n", worst, worstRelative);
    {
        // Latitude before longitude, the order the geod program reads, unlike points.txt.
        FILE* f = std::fopen((std::string(folder) + "/pairs.txt").c_str(), "w");
        for (size_t i = 0; i < a.size(); ++i)
            std::fputs(CString(FloatToString(a[i].y) + " " + FloatToString(a[i].x) + " " + FloatToString(b[i].y) + " "
                               + FloatToString(b[i].x) + "\n"),
                       f);
        std::fclose(f);
    }
    // Only the time is used: the distances geod writes are not read back.
    const double tTool = RunTool({"geod", "+ellps=WGS84", "-I", "-f", "%.6f", "+units=km"},
                                 std::string(folder) + "/pairs.txt", std::string(folder) + "/geod.txt");
    if (tTool < 0)
        std::printf("  geod -I could not run (proj-bin)\n");
    else
        std::printf("  geod -I            %6.3f s  %7.2f million pairs/s\n", tTool, a.size() / tTool / 1e6);
    std::printf("(GeodSolve of geographiclib-tools is not installed: PROJ's geodesic is the reference)\n");

    // The files go first, since rmdir removes only an empty folder; removing one that a failed
    // tool never made does no harm.
    std::remove((std::string(folder) + "/points.txt").c_str());
    std::remove((std::string(folder) + "/cs2cs.txt").c_str());
    std::remove((std::string(folder) + "/pairs.txt").c_str());
    std::remove((std::string(folder) + "/geod.txt").c_str());
    rmdir(folder);
    theCoordMgr = nullptr;
    return 0;
}

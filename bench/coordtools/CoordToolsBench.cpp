// bench_coordtools [points] [parts]: in one run, with the seconds of both
// sides and the results compared:
//   a  the coordinate system tool (text in, text out) from WGS84 to the
//      Mercator system and to UTM zone 51 beside `cs2cs` on the same points
//      (1 mm)
//   b  the format tool reading the degrees-minutes-seconds text that
//      `GeoConvert -d` wrote beside `GeoConvert -g` on the same text (1e-7
//      degrees)
//   c  the web correction of 2,000 points with 20 workers against a service
//      on 127.0.0.1 that answers after 20 ms, beside
//      `curl --parallel --parallel-max 20` fetching the same 2,000 addresses
// points: for a and b (default 1,000,000); parts: any of "abc" (default all).

#include "transfile/DlgBdGeodexCvt.h"
#include "transfile/DlgGeodexFmtCvt.h"
#include "transfile/DlgGeodexSysCvt.h"
#include "transfile/tests/webcvt/CoordService.h"

#include "basekit/FileUtil.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program with stdin from a file and stdout into one; its seconds,
// negative when it failed.
double Timed(const QString& program, const QStringList& args, const fs::path& in, const fs::path& out)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // An empty path leaves stdin alone; an empty output path sends stdout to the null device.
    if (!in.empty())
        process.setStandardInputFile(QString::fromStdString(in.string()));
    process.setStandardOutputFile(out.empty() ? QProcess::nullDevice() : QString::fromStdString(out.string()));
    // The clock starts before the process does, so the launch of the peer program is part of its
    // time.
    const auto start = Clock::now();
    process.start(program, args);
    // Starting may take 30 seconds; after that there is no limit, as a large point count can run
    // long.
    if (!process.waitForStarted(30000) || !process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    return Since(start);
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A ratio below 1 means the program's tool was faster: 2 s against 4 s prints 0.50. A peer that
// failed comes in as -1 and gets the ratio 0.00.
void Report(const char* what, double ours, double peer, const char* peerName, size_t bad)
{
    std::printf("%-44s %8.3f s   %-10s %8.3f s   ratio %.2f   differing %zu\n", what, ours, peerName, peer,
                peer > 0 ? ours / peer : 0.0, bad);
}

// Writes the same random points once as the tool's text and once as cs2cs input, converts both,
// then walks the two results in step, since each keeps the order of its input.
void SystemTool(size_t count, const fs::path& folder)
{
    // The fixed seed gives the same points on each run of the same build, so timings can be
    // compared.
    std::mt19937_64 random(1);
    // Latitudes stop at 80 degrees because Mercator northings grow without bound towards the
    // poles. The UTM longitudes stay within 9 degrees of the zone's central meridian, 123.
    std::uniform_real_distribution<double> lon(-179, 179), lat(-80, 80), utmLon(114, 126), z(-100, 5000);
    // `dst` and `proj` of a row must describe the same system, one for the tool and one for cs2cs,
    // or all its points count as differing.
    const struct {
        const char* name;
        int dst;
        const char* proj;
        bool utm;
    } targets[] = {{"system tool WGS84 -> Mercator", 1, "+proj=merc +datum=WGS84", false},
                   {"system tool WGS84 -> UTM 51", 2, "+proj=utm +zone=51 +ellps=WGS84 +datum=WGS84", true}};
    for (const auto& target : targets) {
        std::string source, input;
        source.reserve(count * 50);
        input.reserve(count * 50);
        for (size_t i = 0; i < count; ++i) {
            // Both inputs are built from these strings, so the rounding to text is the same on
            // both sides.
            const std::string x = FloatToString(target.utm ? utmLon(random) : lon(random)).str();
            const std::string y = FloatToString(lat(random)).str();
            const std::string h = FloatToString(z(random)).str();
            source += x + "," + y + "," + h + "\r\n";
            input += x + " " + y + " " + h + "\n";
        }
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before cs2cs opens it.
        std::ofstream(folder / "cs2cs.in", std::ios::binary) << input;
        CDlgGeodexSysCvt::SETTINGS s;
        s.src = 0;
        s.dst = target.dst;
        CString result, error;
        const auto start = Clock::now();
        CDlgGeodexSysCvt::ConvertText(s, CString(source), result, error);
        const double ours = Since(start);
        const double peer = Timed("cs2cs", {"-f", "%.6f", "+proj=longlat +datum=WGS84 +no_defs", "+to", target.proj},
                                  folder / "cs2cs.in", folder / "cs2cs.out");
        std::istringstream theirs(ReadAll(folder / "cs2cs.out"));
        const std::string& text = result.str();
        size_t bad = 0, pos = 0, n = 0;
        while (pos < text.size()) {
            double x = 0, y = 0, h = 0, px = 0, py = 0, ph = 0;
            std::sscanf(text.c_str() + pos, "%lf,%lf,%lf", &x, &y, &h);
            theirs >> px >> py >> ph;
            // A point counts once, however many of its three coordinates are off. If cs2cs wrote
            // too few numbers, the point is compared with the zeros set above.
            bad += std::fabs(x - px) > 1e-3 || std::fabs(y - py) > 1e-3 || std::fabs(h - ph) > 1e-3;
            // When no newline is left, `npos + 1` wraps to 0; the check below then ends the loop
            // instead of reading the text again from its start.
            pos = text.find('\n', pos) + 1;
            if (pos == 0)
                break;
            ++n;
        }
        // Lines the tool did not return count as differing: 998 lines for 1,000 points add 2.
        bad += count - n;
        Report(target.name, ours, peer, "cs2cs", bad);
    }
}

// GeoConvert first turns random degrees into the text that both sides then read. That step is not
// timed, and its rounding affects both sides alike.
void FormatTool(size_t count, const fs::path& folder)
{
    std::mt19937_64 random(2);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-89.9, 89.9);
    std::string input;
    input.reserve(count * 40);
    // Latitude comes first, the order GeoConvert expects by default.
    for (size_t i = 0; i < count; ++i)
        input += FloatToString(lat(random)).str() + " " + FloatToString(lon(random)).str() + "\n";
    std::ofstream(folder / "geo.in", std::ios::binary) << input;
    if (Timed("GeoConvert", {"-d", "-p", "3"}, folder / "geo.in", folder / "dms.txt") < 0) {
        std::printf("GeoConvert is missing (geographiclib-tools)\n");
        return;
    }
    const std::string dms = ReadAll(folder / "dms.txt");
    // These settings describe GeoConvert's text: the marks after degrees, minutes and seconds, a
    // space between the two values, and latitude first.
    CDlgGeodexFmtCvt::SETTINGS s;
    s.srcFormat = 1;
    s.srcDegree = "d";
    s.srcMinute = "'";
    s.srcSecond = "\"";
    s.srcSplit = " ";
    s.srcLatFirst = 1;
    const auto start = Clock::now();
    const CString result = CDlgGeodexFmtCvt::ConvertText(s, CString(dms));
    const double ours = Since(start);
    const double peer = Timed("GeoConvert", {"-g", "-p", "9"}, folder / "dms.txt", folder / "geo.out");
    std::istringstream theirs(ReadAll(folder / "geo.out"));
    const std::string& text = result.str();
    size_t bad = 0, pos = 0, n = 0;
    while (pos < text.size()) {
        double x = 0, y = 0, py = 0, px = 0;
        std::sscanf(text.c_str() + pos, "%lf,%lf", &x, &y);
        // GeoConvert prints latitude first while the tool's result has longitude first, hence the
        // swapped order of reading.
        theirs >> py >> px;
        // At the equator 1e-7 degrees is about 1 cm.
        bad += std::fabs(x - px) > 1e-7 || std::fabs(y - py) > 1e-7;
        pos = text.find('\n', pos) + 1;
        if (pos == 0)
            break;
        ++n;
    }
    bad += count - n;
    Report("format tool DMS -> degrees", ours, peer, "GeoConvert", bad);
}

// With 20 requests at a time and 20 ms for each answer, 2,000 requests need at least 100 rounds,
// or 2 seconds, on either side. Time beyond that is the overhead being compared.
void WebCorrection(const fs::path& folder)
{
    constexpr int POINTS = 2000;
    constexpr int WORKERS = 20;
    // The service shifts each point by a fixed amount, so the expected result is known without a
    // second converter.
    coord_service::CoordService service([](double x, double y, int) {
        char a[64], b[64];
        std::snprintf(a, sizeof a, "%.6f", x + 0.006);
        std::snprintf(b, sizeof b, "%.6f", y + 0.0015);
        return coord_service::CoordService::ANSWER{200, coord_service::ReplyFor(a, b), 20};
    });
    std::ofstream(folder / "services.ini") << "CoordCorrectHost=" << service.Base() << "\n";
    CServices services((folder.string() + "/").c_str());
    // The global points at a local object, so it is set back to null before this function returns.
    theServices = &services;

    std::vector<CVec2Temp<double>> points;
    std::string config;
    for (int i = 0; i < POINTS; ++i) {
        points.emplace_back(100 + i * 0.001, 30 + i * 0.0005);
        char url[256];
        std::snprintf(url, sizeof url, "%s/ag/coord/convert?from=2&to=4&x=%f&y=%f", service.Base().c_str(),
                      points.back().x, points.back().y);
        // Each address gets its own output entry, so the reply bodies are thrown away rather than
        // printed.
        config += std::string("url = \"") + url + "\"\noutput = \"/dev/null\"\n";
    }
    std::ofstream(folder / "curl.cfg") << config;

    CDlgBdGeodexCvt dialog;
    dialog.SetCoords(points);
    // The edit field is found by its object name and must hold the worker count before the start,
    // so that both sides use 20.
    dialog.findChild<QLineEdit*>("1381")->setText(QString::number(WORKERS));
    const auto start = Clock::now();
    dialog.OnStart();
    auto done = [&] {
        for (const auto& r : dialog.GetRecords())
            if (r.state != CDlgBdGeodexCvt::STATE_DONE)
                return false;
        return true;
    };
    // The event loop has to keep turning while the dialog works; the short sleep keeps the polling
    // from using a whole core.
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double ours = Since(start);
    dialog.OnStart(); // stop
    size_t bad = 0;
    const auto records = dialog.GetRecords();
    // The expected correction takes the service's shift away from the point: 100 is answered with
    // 100.006 and must end as 99.994.
    for (size_t i = 0; i < records.size(); ++i)
        bad += std::fabs(records[i].pt.x - (points[i].x - 0.006)) > 1e-6;
    const double peer = Timed("curl", {"-s", "--no-progress-meter", "--parallel", "--parallel-immediate", "--parallel-max", QString::number(WORKERS), "-K",
                                       QString::fromStdString((folder / "curl.cfg").string())},
                              {}, {});
    Report("web correction 2,000 points, 20 workers", ours, peer, "curl", bad);
    theServices = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Message boxes are printed and answered with OK, so a run without a user does not stop at
    // one.
    SetMessageBoxAnswerer([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "message: %s\n", r.text.GetString());
        return IDOK;
    });
    // Set before any tool runs and cleared at the end, because the global points at this local
    // object.
    CRegFile reg;
    theRegFile = &reg;
    const size_t count = argc > 1 ? size_t(std::atol(argv[1])) : 1000000;
    const std::string parts = argc > 2 ? argv[2] : "abc";
    const fs::path folder = fs::temp_directory_path() / ("bench_coordtools." + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Each letter is looked up separately, so the parts run in the order a, b, c even when given
    // as "ca".
    if (parts.find('a') != std::string::npos)
        SystemTool(count, folder);
    if (parts.find('b') != std::string::npos)
        FormatTool(count, folder);
    if (parts.find('c') != std::string::npos)
        WebCorrection(folder);
    theRegFile = nullptr;
    fs::remove_all(folder);
    return 0;
}

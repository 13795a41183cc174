// bench_gpx [points] [folder]: has gpsbabel write a GPX track of 1,000,000
// points (about 230 MB) by default, then reads it with CDlgKmz::ImportGpx
// into the import dialog's list (offscreen, rows and list items made), with
// CDlgKmz::ImportGpxTimeLine into a map view without a window, and with
// `gpsbabel -i gpx -f <file> -o unicsv -F /dev/null`, each in a process of
// its own, and prints the time and the peak memory of each.

#include "transfile/DlgKmz.h"

#include "planview/DILines.h"
#include "planview/tests/TestView.h"

#include <QApplication>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The using declarations make the two import methods callable from main without opening the
// dialog.
class Importer : public CDlgKmz {
public:
    using CDlgKmz::ImportGpx;
    using CDlgKmz::ImportGpxTimeLine;
};

// A status other than 0 counts as failure; -1 stands for a child that did not exit by itself, such
// as one killed by a signal.
struct Figures {
    double seconds = 0;
    double cpu = 0; // user and system seconds: steadier on a busy machine
    long peakKiB = 0;
    int status = -1;
};

// Runs the work in a child process: its own time and peak memory.
template <class Work>
Figures InChild(Work work)
{
    // Text still in the buffer would be copied into the child by fork and printed a second time
    // when the child flushes.
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage for children would mix in the
    // earlier ones. The child begins with the parent's memory, so main should stay small for the
    // peaks to mean anything.
    wait4(pid, &status, 0, &usage);
    Figures f;
    // Wall time of the whole process: the fork, starting Qt or the program, the work and the exit.
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Linux gives ru_maxrss in KiB.
    f.peakKiB = usage.ru_maxrss;
    f.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

// Replaces the calling process with the program, so it belongs inside InChild. It returns only if
// the program can't be started, with 127 as a shell does.
int Run(const char* program, std::initializer_list<const char*> args)
{
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    // execvp finds the end of the arguments by this null.
    argv.push_back(nullptr);
    const int devnull = open("/dev/null", O_WRONLY);
    // Only standard output is discarded; the program's error messages still appear.
    dup2(devnull, 1);
    execvp(program, argv.data());
    return 127;
}

// A track that wanders over north China, one point a second.
void WriteSource(const std::string& path, long count)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fputs("lat,lon,alt,utc_d,utc_t\n", out);
    const long start = 1398939630; // 2014-05-01 10:20:30 UTC
    // The track goes north in 20000 steps of 0.00001 degrees, then starts again at 39.9 one 0.001
    // degree step further east. Point 20001 is at 39.90001, 116.401 and height 40.1. A million
    // points make 50 such passes over about eleven and a half days, so the date changes too.
    for (long i = 0; i < count; ++i) {
        const time_t t = start + i;
        std::tm u{};
        gmtime_r(&t, &u);
        std::fprintf(out, "%.7f,%.7f,%.1f,%04d/%02d/%02d,%02d:%02d:%02d\n", 39.9 + (i % 20000) * 1e-5,
                     116.4 + (i / 20000) * 1e-3, 40 + (i % 500) * 0.1, u.tm_year + 1900, u.tm_mon + 1, u.tm_mday,
                     u.tm_hour, u.tm_min, u.tm_sec);
    }
    std::fclose(out);
}

// The widths match the heading printed in main. Memory is turned from KiB into MiB.
void Print(const char* name, const Figures& f)
{
    std::printf("%-44s %10.2f %10.2f %12.1f%s\n", name, f.seconds, f.cpu, f.peakKiB / 1024.0,
                f.status ? "  (failed)" : "");
}

} // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    const std::string source = folder + "/bench_gpx.csv";
    const std::string path = folder + "/bench_gpx.gpx";
    WriteSource(source, count);
    // The filter turns the waypoints of the CSV into a track and deletes the waypoints, so the GPX
    // file holds track points only.
    const Figures written = InChild([&] {
        return Run("gpsbabel", {"-i", "unicsv", "-f", source.c_str(), "-x", "transform,trk=wpt,del", "-o", "gpx",
                                "-F", path.c_str()});
    });
    // Removed before the status is checked, so that it goes after a failure as well.
    std::filesystem::remove(source);
    if (written.status != 0) {
        std::printf("gpsbabel could not write the track (scripts/setup installs it)\n");
        return 1;
    }
    std::printf("%s: %ld points, %.1f MB, written by gpsbabel in %.1f s\n", path.c_str(), count,
                std::filesystem::file_size(path) / 1e6, written.seconds);

    // Wraps the work so that the QApplication is made in the child, after the fork: the parent
    // never has one, and each reader pays for its own start.
    auto withApp = [&](auto work) {
        return [work] {
            // QApplication keeps references to these, so they must live as long as it does.
            int qargc = 1;
            char name[] = "bench_gpx";
            char* qargv[] = {name, nullptr};
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            QApplication app(qargc, qargv);
            return work();
        };
    };
    const Figures rows = InChild(withApp([&] {
        Importer dialog;
        const auto start = Clock::now();
        dialog.ImportGpx(path.c_str());
        // Time of the call alone; the table shows the whole process, with Qt's start.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const size_t n = dialog.Places().size();
        const int shown = dialog.List()->topLevelItemCount();
        std::printf("ImportGpx: %zu rows, %d list items, %.2f s in the call\n", n, shown, seconds);
        // _exit does not flush stdio, so without this the line could be lost.
        std::fflush(stdout);
        // One row more than there are points is expected, and a list item for each row: 1000001 of
        // both by default. Anything else gives status 2, shown as failed.
        _exit(n == size_t(count) + 1 && shown == int(n) ? 0 : 2); // the rest is the process's end
        // Never reached, but it gives the lambda its int result, which InChild passes to _exit.
        return 0;
    }));
    const Figures line = InChild(withApp([&] {
        CTestView view;
        // The import has no view parameter, so the globals must point at the view before the call.
        the2dMap = theActiveView = &view;
        Importer dialog;
        const auto start = Clock::now();
        dialog.ImportGpxTimeLine(path.c_str());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Exactly one item of the right type is accepted; otherwise n stays 0 and the check below
        // fails.
        const auto* timed = view.m_items.size() == 1 ? dynamic_cast<CDILines*>(view.m_items[0].get()) : nullptr;
        const size_t n = timed ? timed->m_vCoords.size() : 0;
        std::printf("ImportGpxTimeLine: %zu lines, %zu vertices, %.2f s in the call\n", view.m_items.size(), n, seconds);
        std::fflush(stdout);
        _exit(n == size_t(count) ? 0 : 2);
        return 0;
    }));
    const Figures babel = InChild([&] {
        return Run("gpsbabel", {"-i", "gpx", "-f", path.c_str(), "-o", "unicsv", "-F", "/dev/null"});
    });

    std::printf("%-44s %10s %10s %12s\n", "reader", "seconds", "cpu s", "peak MiB");
    Print("CDlgKmz::ImportGpx (rows and list items)", rows);
    Print("CDlgKmz::ImportGpxTimeLine", line);
    Print("gpsbabel -i gpx -o unicsv -F /dev/null", babel);
    // Without gpsbabel's figures there is nothing to divide by. The ratios compare whole
    // processes, so 0.5 means half of gpsbabel's time.
    if (babel.status == 0)
        for (const auto& [name, f] : {std::pair{"ImportGpx", rows}, std::pair{"ImportGpxTimeLine", line}})
            std::printf("%s / gpsbabel: time %.2f, cpu %.2f (goal at most 0.5), memory %.2f (goal at most 2)\n", name,
                        f.seconds / babel.seconds, f.cpu / babel.cpu, double(f.peakKiB) / double(babel.peakKiB));
    std::filesystem::remove(path);
    return 0;
}

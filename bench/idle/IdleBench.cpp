// idle-bench [seconds]: what the program costs while nobody uses it.
#include "bench/MapBenchApp.h"

#include "tilestore/ImageMgr.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

double Now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct ThreadUse {
    double seconds = 0; // CPU time
    long wakeUps = 0;   // voluntary context switches: each sleep that ended
};

// What each thread of the process used so far, by thread id and name.
std::map<std::string, ThreadUse> ThreadTimes()
{
    std::map<std::string, ThreadUse> times;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stod(field);
            if (i == 15)
                stime = std::stod(field);
        }
        ThreadUse& use = times[task.path().filename().string() + " " + stat.substr(open + 1, close - open - 1)];
        use.seconds = (utime + stime) / tick;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                use.wakeUps = std::stol(line.substr(line.find(':') + 1));
    }
    return times;
}

// Runs the event loop for that long, as the program's own loop would.
void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    bench::PrepareProcess();
    QApplication qapp(argc, argv);
    bench::MapBenchApp app;
    CPDView* view = app.Start();
    if (!view) {
        std::fprintf(stderr, "idle-bench: the program did not start\n");
        return 1;
    }
    app.SizeMap(view, 1280, 800);
    view->Locate(CVec3Temp<double>(112, 34, 5), 0);
    // The tiles of the view come in and the workers finish what the start gave them.
    for (int waited = 0; waited < 30000; waited += 100) {
        RunFor(100);
        bool busy = !view->m_bMapImageWaiting || theImageMgr->GetPendingCount() != 0;
        CSingleLock lock(&view->m_lockLayers, TRUE);
        for (CMapItem* cell : view->m_cells)
            busy |= cell->GetStatus() < DS_LOADED || cell->IsStatusChanged(cell->m_nServerId);
        if (!busy)
            break;
    }
    RunFor(1000);
    const auto threads0 = ThreadTimes();
    const double cpu0 = Now(CLOCK_PROCESS_CPUTIME_ID), wall0 = Now(CLOCK_MONOTONIC);
    RunFor(seconds * 1000);
    const double cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = Now(CLOCK_MONOTONIC) - wall0;
    // The threads that woke or used any (in clock ticks), to show where it goes.
    for (const auto& [thread, use] : ThreadTimes()) {
        const auto before = threads0.find(thread);
        const ThreadUse was = before != threads0.end() ? before->second : ThreadUse{};
        if (use.seconds > was.seconds || use.wakeUps > was.wakeUps)
            std::printf("  thread %-30s %.2f s, woke %ld times\n", thread.c_str(), use.seconds - was.seconds,
                        use.wakeUps - was.wakeUps);
    }
    std::printf("idle-bench: map shown, %.1f s idle: %.3f s of CPU = %.3f%% of a core\n", wall, cpu,
                100.0 * cpu / wall);
    return 0;
}

// idle-bench [seconds]: what the program costs while nobody uses it.
#include "bench/MapBenchApp.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

double Now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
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
    RunFor(5000);
    const double cpu0 = Now(CLOCK_PROCESS_CPUTIME_ID), wall0 = Now(CLOCK_MONOTONIC);
    RunFor(seconds * 1000);
    const double cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = Now(CLOCK_MONOTONIC) - wall0;
    std::printf("idle-bench: map shown, %.1f s idle: %.3f s of CPU = %.3f%% of a core\n", wall, cpu,
                100.0 * cpu / wall);
    return 0;
}

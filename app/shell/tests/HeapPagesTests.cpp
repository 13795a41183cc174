#include "app/shell/HeapPages.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace {

struct Start {
    QString pid, tunables, words;
};

// The probe's lines, split: "start"/"running", pid, tunables, [in use], words.
struct ProbeRun {
    std::vector<Start> starts;
    Start running;
    QString inUse;
    int exitCode = -1;
};

ProbeRun RunProbe(const char* tunables, const QStringList& words)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("GLIBC_TUNABLES");
    environment.remove("KELVAR_SAVED_GLIBC_TUNABLES");
    if (tunables)
        environment.insert("GLIBC_TUNABLES", tunables);
    probe.setProcessEnvironment(environment);
    probe.start(HEAP_PAGES_PROBE, words);
    ProbeRun run;
    if (!probe.waitForFinished(30000))
        return run;
    run.exitCode = probe.exitCode();
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        QStringList parts = line.split(' ');
        if (parts.size() < 3)
            continue;
        if (parts[0] == "start") {
            run.starts.push_back({parts[1], parts[2], line.section(' ', 3)});
        } else if (parts[0] == "running") {
            run.running = {parts[1], parts[2], line.section(' ', 4)};
            run.inUse = parts.value(3);
        }
    }
    return run;
}

} // namespace

TEST(HeapPages, TheTunableIsFoundAmongOthers)
{
    const struct {
        const char* tunables;
        int value;
    } cases[] = {
        {nullptr, -1},
        {"", -1},
        {"glibc.malloc.hugetlb=1", 1},
        {"glibc.malloc.check=0:glibc.malloc.hugetlb=0", 0},
        {"glibc.malloc.hugetlb=2:glibc.malloc.check=0", 2},
        {"glibc.malloc.hugetlbx=1", -1},
        {"xglibc.malloc.hugetlb=1", -1},
        {"glibc.malloc.hugetlb=yes", 0},
        {"glibc.malloc.hugetlb", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHeapPages::TunableIn(c.tunables), c.value) << (c.tunables ? c.tunables : "(none)");
}

// The restart keeps the process, its arguments and the user's environment,
// and happens once; a user's own choice of the tunable is left alone.
TEST(HeapPages, TheProgramRestartsOnceWithTheTunableAndGivesTheEnvironmentBack)
{
    const bool offered = CHeapPages::KernelOffersThem();
    const struct {
        const char* tunables;
        bool restarts;
        const char* inUse;
    } cases[] = {
        {nullptr, offered, offered ? "1" : "0"},
        {"glibc.malloc.check=0", offered, offered ? "1" : "0"},
        {"glibc.malloc.hugetlb=0", false, "0"},
        {"glibc.malloc.hugetlb=1", false, "1"},
    };
    const QStringList words = {"a b", "", "c"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tunables ? c.tunables : "(none)");
        const ProbeRun run = RunProbe(c.tunables, words);
        ASSERT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.starts.size(), c.restarts ? 2u : 1u);
        for (const Start& start : run.starts) {
            EXPECT_EQ(start.pid, run.running.pid);
            EXPECT_EQ(start.words, "a b||c");
        }
        if (c.restarts) {
            EXPECT_EQ(run.starts[1].tunables,
                      c.tunables ? QString(c.tunables) + ":glibc.malloc.hugetlb=1" : QString("glibc.malloc.hugetlb=1"));
        }
        EXPECT_EQ(run.running.tunables, c.tunables ? c.tunables : "-");
        EXPECT_EQ(run.running.words, "a b||c");
        EXPECT_EQ(run.inUse, c.inUse);
    }
}

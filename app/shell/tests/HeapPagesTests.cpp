/*
 * Tests the heap's use of huge pages at two levels. The parsing of the tunables text is checked
 * directly, while the effect on a heap is checked in a separate probe process, because glibc reads
 * GLIBC_TUNABLES only when a process starts. RunProbe sets that variable, runs the probe to its
 * end and splits its printed lines into fields, which the last test compares with what the kernel
 * offers.
 */
#include "app/shell/HeapPages.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <vector>

namespace {

// The probe's lines: "start <pid>", "running <pid> <in use> <marked>".
struct ProbeRun {
    // One entry per start line: a program that executed itself again would print a second one,
    // even under the same pid.
    std::vector<QString> starts;
    QString pid, inUse, marked;
    int exitCode = -1;
};

ProbeRun RunProbe(const char* tunables)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value inherited from the tester's environment would otherwise leak into the rows that
    // expect none.
    environment.remove("GLIBC_TUNABLES");
    if (tunables)
        environment.insert("GLIBC_TUNABLES", tunables);
    probe.setProcessEnvironment(environment);
    probe.start(HEAP_PAGES_PROBE, {});
    ProbeRun run;
    // On a timeout the exit code stays -1, which fails the caller's check.
    if (!probe.waitForFinished(30000))
        return run;
    run.exitCode = probe.exitCode();
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 2 && parts[0] == "start")
            run.starts.push_back(parts[1]);
        else if (parts.size() == 4 && parts[0] == "running") {
            run.pid = parts[1];
            run.inUse = parts[2];
            run.marked = parts[3];
        }
    }
    return run;
}

} // namespace

TEST(HeapPages, TheTunableIsFoundAmongOthers)
{
    // -1 means the tunable is not set. The whole name has to match, so a longer name on either
    // side does not count, nor does a name without "="; a value that is no number reads as 0.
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

// The heap asks for huge pages from the first start on, in the same process;
// a user's own choice of the tunable is left to glibc.
TEST(HeapPages, TheHeapAsksForHugePagesWithoutARestart)
{
    const bool offered = CHeapPages::KernelOffersThem();
    // A user's own tunable leaves the heap to glibc: what it marks is its own.
    const struct {
        const char* tunables;
        const char* inUse;
        bool ours;
    } cases[] = {
        {nullptr, offered ? "1" : "0", true},
        {"glibc.malloc.check=0", offered ? "1" : "0", true},
        {"glibc.malloc.hugetlb=0", "0", false},
        {"glibc.malloc.hugetlb=1", "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tunables ? c.tunables : "(none)");
        const ProbeRun run = RunProbe(c.tunables);
        ASSERT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.starts.size(), 1u);
        EXPECT_EQ(run.starts[0], run.pid);
        EXPECT_EQ(run.inUse, c.inUse);
        // With no huge pages offered both fields must be 0, so the comparison holds on either kind
        // of kernel.
        if (c.ours)
            EXPECT_EQ(run.marked, c.inUse) << "the reader's blocks in the marked stretch";
    }
}

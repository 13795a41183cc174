// The exit on signals in a process of its own: the first signal reaches the
// program's exit function, a second one during an exit that hangs ends the
// process at once, and a signal its starter ignored stays ignored.

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

struct ProbeRun {
    QProcess::ExitStatus status;
    int code;
    QByteArray output;
};

// Starts the probe, sends the signals in turn (each after the probe said
// what the one before did), and waits for its end.
ProbeRun RunProbe(const QStringList& args, const std::vector<int>& sent)
{
    QProcess probe;
    probe.start(EXIT_SIGNAL_PROBE, args);
    EXPECT_TRUE(probe.waitForStarted(30000));
    QByteArray output;
    auto readLine = [&] {
        while (!probe.canReadLine() && probe.state() == QProcess::Running)
            probe.waitForReadyRead(1000);
        output += probe.readLine();
    };
    readLine(); // "ready"
    for (int s : sent) {
        ::kill(pid_t(probe.processId()), s);
        if (&s != &sent.back())
            readLine();
    }
    if (probe.state() != QProcess::NotRunning)
        EXPECT_TRUE(probe.waitForFinished(60000));
    output += probe.readAll();
    return {probe.exitStatus(), probe.exitCode(), output};
}

TEST(ExitSignals, FirstSignalRunsTheExitAndASecondEndsAHungExitAtOnce)
{
    struct Row {
        const char* what;
        QStringList args;
        std::vector<int> sent;
        QProcess::ExitStatus status;
        int code; // the exit status, or the signal that ended the process
        QByteArray output;
    } rows[] = {
        {"term", {}, {SIGTERM}, QProcess::NormalExit, 0, "ready\nexiting 15\n"},
        {"interrupt", {}, {SIGINT}, QProcess::NormalExit, 0, "ready\nexiting 2\n"},
        {"hang-up", {}, {SIGHUP}, QProcess::NormalExit, 0, "ready\nexiting 1\n"},
        {"hung exit, term again", {"hang"}, {SIGTERM, SIGTERM}, QProcess::CrashExit, SIGTERM,
         "ready\nexiting 15\n"},
        {"hung exit, interrupt", {"hang"}, {SIGTERM, SIGINT}, QProcess::CrashExit, SIGINT,
         "ready\nexiting 15\n"},
    };
    for (const Row& r : rows) {
        const ProbeRun run = RunProbe(r.args, r.sent);
        EXPECT_EQ(run.status, r.status) << r.what;
        EXPECT_EQ(run.code, r.code) << r.what;
        EXPECT_EQ(run.output, r.output) << r.what;
    }
}

TEST(ExitSignals, HangUpIgnoredByTheStarterStaysIgnored)
{
    QProcess probe;
    probe.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    probe.start(EXIT_SIGNAL_PROBE, {});
    ASSERT_TRUE(probe.waitForStarted(30000));
    while (!probe.canReadLine() && probe.state() == QProcess::Running)
        probe.waitForReadyRead(1000);
    EXPECT_EQ(probe.readLine(), "ready\n");
    ::kill(pid_t(probe.processId()), SIGHUP);
    // Still running: the next signal is the one it acts on.
    ::kill(pid_t(probe.processId()), SIGTERM);
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(probe.readAll(), "exiting 15\n");
}

} // namespace

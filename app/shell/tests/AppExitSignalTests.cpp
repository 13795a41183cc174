// The program itself, started as the user starts it, ended by a signal: it
// goes through its exit steps and ends with status 0. Started without the
// web engine's sandbox settings, as root too: the program turns it off itself.
// Started twice: one instance for one user's data.

#include "opt/Option.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"
#include "tileserve/SrvHttp.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An options file naming the cache folder, so that the program starts
// without its first-run question, and a profile without the about box at
// start (a modal box nobody closes).
void WriteOptions(const fs::path& home, const fs::path& cache)
{
    const std::string saved = std::getenv("KELVAR_HOME");
    setenv("KELVAR_HOME", home.c_str(), 1);
    {
        COption option;
        option.m_strCachePath = CString(cache.string() + "/");
        EXPECT_TRUE(option.SaveOption());
        CRegFile profile;
        profile.Open("Kelvar%d.krg", 0);
        profile.SetLong("startabout", 0);
        // The map service on a free port: 8765 may be taken on a test machine.
        profile.SetLong(CSrvHttp::KEY_PORT, 0);
    }
    setenv("KELVAR_HOME", saved.c_str(), 1);
}

// Waits for the line in the program's trace; false when the program ended
// first or the bound passed (so that a broken start fails instead of hanging).
bool WaitForTrace(QProcess& program, const fs::path& log, const std::string& line)
{
    for (int i = 0; i < 1200; ++i) {
        if (ReadText(log).find(line) != std::string::npos)
            return true;
        if (program.state() == QProcess::NotRunning)
            return false;
        program.waitForFinished(100);
    }
    return false;
}

TEST(AppExitSignal, SignalEndsTheProgramThroughItsExitStepsWithStatusZero)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const fs::path home = testing_support::MakeTempFolder("program");
        const fs::path cache = home / "cache";
        const fs::path runtime = home / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        WriteOptions(home, cache);
        const std::string options = ReadText(home / "kelvar0.opt");
        ASSERT_FALSE(options.empty());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Everything the program and its libraries write stays below the test's folder.
        env.insert("HOME", QString::fromStdString((home / "user").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "user" / "config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((home / "user" / "data").string()));
        env.insert("KELVAR_HOME", QString::fromStdString(home.string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((home / "xdg-cache").string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("QTWEBENGINE_DISABLE_SANDBOX");
        env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(KELVAR_PROGRAM, {});
        ASSERT_TRUE(program.waitForStarted(30000));
        const fs::path log = home / "KelvarHomeEx.log";
        ASSERT_TRUE(WaitForTrace(program, log, "] ok\n")) << ReadText(log);
        EXPECT_FALSE(fs::exists(cache / "center.dat"));

        ASSERT_EQ(::kill(pid_t(program.processId()), signal), 0);
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        const std::string trace = ReadText(log);
        EXPECT_NE(trace.find("signal " + std::to_string(signal) + ": the program exits"), std::string::npos) << trace;
        // The exit steps ran to their end, every worker ended in time.
        EXPECT_NE(trace.find("CWinApp::ExitInstance ok"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("did not end in time"), std::string::npos) << trace;
        // The map's position, the profile files and the options are there.
        EXPECT_TRUE(fs::exists(cache / "center.dat"));
        EXPECT_TRUE(fs::exists(home / "Kelvar0.krg"));
        EXPECT_EQ(ReadText(home / "kelvar0.opt"), options);
        // The program folder was seeded with the services file.
        EXPECT_NE(ReadText(home / "services.ini").find("ScriptPageService="), std::string::npos);
        // The dock layout, in the program's one settings file.
        EXPECT_TRUE(fs::exists(home / "user" / "config" / "Kestsoft" / "Orvanta.ini"));
        if (::geteuid() == 0)
            EXPECT_NE(trace.find("the web engine's sandbox is turned off"), std::string::npos);
    }
}

// The environment of a program whose data is in dataHome (KELVAR_HOME) or,
// without it, under user (HOME); every run shares the runtime folder.
QProcessEnvironment ProgramEnvironment(const fs::path& dataHome, const fs::path& user, const fs::path& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(user.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((user / "config").string()));
    env.remove("XDG_DATA_HOME");
    if (dataHome.empty())
        env.remove("KELVAR_HOME");
    else
        env.insert("KELVAR_HOME", QString::fromStdString(dataHome.string()));
    env.insert("XDG_CACHE_HOME", QString::fromStdString((user / "xdg-cache").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

void EndProgram(QProcess& program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(120000))
        program.kill();
    program.waitForFinished(30000);
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// A second start on the same data brings the running window forward and
// starts nothing; on another KELVAR_HOME or another HOME it is another user's
// program and runs beside the first.
TEST(AppSingleInstance, OneInstanceForOneUsersData)
{
    enum class Second { SameHome, OtherKelvarHome, OtherHome };
    for (Second second : {Second::SameHome, Second::OtherKelvarHome, Second::OtherHome}) {
        SCOPED_TRACE(int(second));
        const fs::path root = testing_support::MakeTempFolder("two-starts");
        const fs::path runtime = root / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        // Where each program keeps its data: KELVAR_HOME, or below HOME.
        const bool byHome = second == Second::OtherHome;
        const fs::path firstUser = root / "user1", secondUser = byHome ? root / "user2" : firstUser;
        const fs::path firstHome = byHome ? firstUser / ".local/share/KelvarHomeEx" : root / "home1";
        const fs::path secondHome = second == Second::SameHome ? firstHome
                                    : byHome                  ? secondUser / ".local/share/KelvarHomeEx"
                                                              : root / "home2";
        for (const fs::path& home : {firstHome, secondHome}) {
            fs::create_directories(home);
            WriteOptions(home, home / "cache");
        }

        QProcess first;
        first.setProcessEnvironment(ProgramEnvironment(byHome ? fs::path() : firstHome, firstUser, runtime));
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(KELVAR_PROGRAM, {});
        ASSERT_TRUE(first.waitForStarted(30000));
        const fs::path firstLog = firstHome / "KelvarHomeEx.log";
        ASSERT_TRUE(WaitForTrace(first, firstLog, "] ok\n")) << ReadText(firstLog);

        QProcess next;
        next.setProcessEnvironment(ProgramEnvironment(byHome ? fs::path() : secondHome, secondUser, runtime));
        next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        next.start(KELVAR_PROGRAM, {});
        ASSERT_TRUE(next.waitForStarted(30000));
        if (second == Second::SameHome) {
            // The running one comes forward; the second shows which program
            // runs (a box nobody answers here) and makes no window.
            EXPECT_TRUE(WaitForTrace(first, firstLog, "a second start: the window is brought forward"))
                << ReadText(firstLog);
            EXPECT_EQ(next.state(), QProcess::Running) << "the message box waits for its answer";
            EXPECT_EQ(Count(ReadText(firstLog), "Initialize finish"), 1u) << ReadText(firstLog);
        } else {
            const fs::path nextLog = secondHome / "KelvarHomeEx.log";
            EXPECT_TRUE(WaitForTrace(next, nextLog, "] ok\n")) << ReadText(nextLog);
            EXPECT_EQ(first.state(), QProcess::Running);
            EXPECT_EQ(ReadText(firstLog).find("a second start"), std::string::npos);
        }
        EndProgram(next);
        EndProgram(first);
        EXPECT_EQ(first.exitCode(), 0);
        EXPECT_NE(ReadText(firstLog).find("CWinApp::ExitInstance ok"), std::string::npos);
    }
}

} // namespace

#pragma once
// Helpers shared by the tests of every folder.

#include "win/Archive.h"
#include "win/MessageBox.h"

#include <atomic>
#include <chrono>
#include <functional>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// The fresh folder the test main made and put into KELVAR_HOME.
std::filesystem::path HomeFolder();

// A new empty folder under the test's home folder.
std::filesystem::path MakeTempFolder(const std::string& name);

// The source folder of the running test's directory (for fixtures): the
// KELVAR_TEST_SOURCE environment variable, else the folder the build recorded.
std::filesystem::path SourceFolder();

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

// The bytes a storing archive writes, and a loading archive over given bytes:
// the two halves of every stored-form test.
std::vector<BYTE> StoreArchive(const std::function<void(CArchive&)>& write);
void LoadArchive(const std::vector<BYTE>& bytes, const std::function<void(CArchive&)>& read);

// Runs step(0), step(1), ... in a forked child and kills it with SIGKILL once
// it has finished `steps` of them (and `delay` more has passed, so that the
// kill can fall inside a long step), wherever it is then: a crash at an
// arbitrary point of the work. False when the child could not be run.
bool KillAfterSteps(const std::function<void(int)>& step, size_t steps,
                    std::chrono::microseconds delay = std::chrono::microseconds(0));

// Runs a program (found on PATH) with its arguments, output to /dev/null,
// and waits up to timeoutMs for it: its exit status, -1 when it could not be
// run or did not end in time (it is then killed). Started by posix_spawn,
// which the thread sanitizer follows (Qt's process start does not) and which
// runs no fork handlers: PROJ's closes its SQLite databases in a forked
// child, and hangs there when another thread held SQLite's lock at the fork.
int RunProgram(const std::vector<std::string>& argv, int timeoutMs = 60000);

// The names of this process's threads now.
std::set<std::string> ThreadNames();

// Forks up to `forks` children that end at once, one after another, while
// work(stop) runs on `threads` threads of its own (until stop is set), and
// gives how many children did not end within a minute (they are killed; the
// forks stop at the first). The work of a thread whose locks a fork handler
// takes again in the child shows here as a child that hangs.
int ForkedChildrenThatHang(int forks, int threads, const std::function<void(const std::atomic<bool>& stop, int thread)>& work);

// A disk that fills up: during its life every write of this process that
// would take a file past `bytes` fails (EFBIG), as writes to a full disk do.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(unsigned long long bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    unsigned long long m_previous[2];
    void (*m_previousHandler)(int);
};

// Answers every message box during its life with the given answers in turn
// (the last one repeats) and records what was asked.
class ScopedMessageBoxAnswers {
public:
    explicit ScopedMessageBoxAnswers(std::vector<int> answers = {IDOK});
    ~ScopedMessageBoxAnswers();
    ScopedMessageBoxAnswers(const ScopedMessageBoxAnswers&) = delete;
    ScopedMessageBoxAnswers& operator=(const ScopedMessageBoxAnswers&) = delete;

    const std::vector<MessageBoxRequest>& Asked() const { return m_asked; }

private:
    std::vector<int> m_answers;
    std::vector<MessageBoxRequest> m_asked;
    MessageBoxAnswerer m_previous;
};

} // namespace testing_support

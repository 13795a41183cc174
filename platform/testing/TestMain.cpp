// The main of every test program: a QApplication for widget tests, numbers in
// the C locale, and a fresh program folder in KELVAR_HOME (the default cache
// folder below it).

#include "testing/Testing.h"

#include "d3d/SharedContexts.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <mutex>
#include <thread>
#include <iterator>

// Written by the build beside each test program.
extern const char* const kKelvarTestSourceDir;

namespace testing_support {
namespace {
// Empty until main has made the folder, so the helpers below that build on it must not run from
// static initializers.
std::filesystem::path g_home;
}

std::filesystem::path HomeFolder() { return g_home; }

std::filesystem::path MakeTempFolder(const std::string& name)
{
    // One counter serves all names, so "a" then "b" give "a-1" and "b-2". It has no lock: call
    // this from one thread at a time.
    static int counter = 0;
    auto dir = g_home / "tmp" / (name + "-" + std::to_string(++counter));
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path SourceFolder()
{
    // The environment variable wins over the path built into the program.
    const char* s = std::getenv("KELVAR_TEST_SOURCE");
    return s ? std::filesystem::path(s) : std::filesystem::path(kKelvarTestSourceDir);
}

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<BYTE> StoreArchive(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        // Closing flushes what the archive still buffers into the file; Data() must be taken after
        // that.
        ar.Close();
    }
    return file.Data();
}

void LoadArchive(const std::vector<BYTE>& bytes, const std::function<void(CArchive&)>& read)
{
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    read(ar);
}

// Gives the program's exit code, or -1 when it could not start, was ended by a signal or ran past
// the timeout. Its output is discarded.
int RunProgram(const std::vector<std::string>& argv, int timeoutMs)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    // Descriptor 1 is redirected first and 2 is then copied from it. In the other order the error
    // output would still go to the parent's standard output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    for (int waited = 0;; waited += 10) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The time is counted in sleeps of 10 ms: a timeout of 25 gives up at waited = 30. The
        // blocking waitpid after the kill reaps the child, so no zombie stays behind.
        if (done < 0 || waited >= timeoutMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(10000);
    }
}

// Forks a child that repeats step without end and sends one byte per finished step; the parent
// kills it once it has counted enough. The child does not wait for the parent, so it may be
// further on than steps when it dies. True means that all the awaited steps were reported.
bool KillAfterSteps(const std::function<void(int)>& step, size_t steps, std::chrono::microseconds delay)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // While the child held a read end itself, its writes would not fail after the parent had
        // gone, and it could block for ever on a full pipe.
        close(fds[0]);
        for (int i = 0;; ++i) {
            step(i);
            if (write(fds[1], "s", 1) != 1)
                _exit(0);
        }
    }
    // With the parent's own write end open, read would not report end of file if the child died
    // early, and the loop below would hang.
    close(fds[1]);
    char buffer[64];
    size_t got = 0;
    while (got < steps) {
        const ssize_t n = read(fds[0], buffer, std::min(sizeof buffer, steps - got));
        if (n <= 0)
            break;
        got += size_t(n);
    }
    // Lets the child run on into later work, so that the kill can land in the middle of a step.
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return got == steps;
}

// Threads that share a name give one entry, and Linux cuts these names to 15 characters.
std::set<std::string> ThreadNames()
{
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        names.insert(name);
    }
    return names;
}

// Forks while the workers are busy. The child's own code just exits, so a hang has to come from
// fork itself, such as a fork handler waiting for a lock that a worker held at that moment. Stops
// at the first stuck child, so the result is 0 or 1.
int ForkedChildrenThatHang(int forks, int threads, const std::function<void(const std::atomic<bool>& stop, int thread)>& work)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w)
        workers.emplace_back([&stop, &work, w] { work(stop, w); });
    int stuck = 0;
    for (int f = 0; f < forks && stuck == 0; ++f) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        if (child < 0)
            break;
        // A pidfd becomes readable when the process ends, which gives the wait a limit of 60
        // seconds; waitpid has none.
        const int fd = int(::syscall(SYS_pidfd_open, child, 0));
        pollfd ended{fd, POLLIN, 0};
        if (fd < 0 || ::poll(&ended, 1, 60000) != 1) {
            ++stuck;
            ::kill(child, SIGKILL);
        }
        if (fd >= 0)
            ::close(fd);
        ::waitpid(child, nullptr, 0);
    }
    // The joins below return only if work watches this flag and leaves when it is set.
    stop = true;
    for (std::thread& t : workers)
        t.join();
    return stuck;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long long bytes)
{
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    m_previous[0] = old.rlim_cur;
    m_previous[1] = old.rlim_max;
    // The signal would end the test; the failing write is what is wanted.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit is lowered. An unprivileged process cannot raise a hard limit again, so
    // lowering that too would keep the destructor from restoring it.
    rlimit limit{rlim_t(bytes), old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    rlimit old{rlim_t(m_previous[0]), rlim_t(m_previous[1])};
    // The limit goes back before the signal handler, so no write in between can meet the low limit
    // with the signal active again.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, m_previousHandler);
}

// Answers are used in order and the last one repeats: with two answers, the third box gets the
// second. An empty list means IDOK for every box.
ScopedMessageBoxAnswers::ScopedMessageBoxAnswers(std::vector<int> answers) : m_answers(std::move(answers))
{
    if (m_answers.empty())
        m_answers.push_back(IDOK);
    // The callback holds this, so the object must stay in place while installed, and nested
    // objects must end in reverse order to restore the right answerer.
    m_previous = SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
        static std::mutex m;
        std::lock_guard lock(m);
        const size_t i = std::min(m_asked.size(), m_answers.size() - 1);
        m_asked.push_back(r);
        return m_answers[i];
    });
}

ScopedMessageBoxAnswers::~ScopedMessageBoxAnswers() { SetMessageBoxAnswerer(std::move(m_previous)); }

} // namespace testing_support

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/kelvar-test-XXXXXX";
    // mkdtemp fills in the pattern in place and returns that same array, so home stays valid until
    // main ends.
    const char* home = mkdtemp(pattern);
    if (!home) {
        std::perror("mkdtemp");
        return 2;
    }
    testing_support::g_home = home;
    setenv("KELVAR_HOME", home, 1);
    // The default cache folder too, never the user's own.
    setenv("XDG_CACHE_HOME", (testing_support::g_home / "cache").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // Qt honours context sharing only when it is requested before the application object exists,
    // so this call must stay ahead of the next line.
    PrepareSharedOpenGLContexts();
    QApplication app(argc, argv);
    // Qt has set the process locale from the environment; numbers stay C.
    std::setlocale(LC_NUMERIC, "C");

    ::testing::InitGoogleTest(&argc, argv);
    // Offscreen nobody can press a button: a message box a test did not
    // expect fails that test instead of waiting for ever. Tests that expect
    // one answer it with ScopedMessageBoxAnswers.
    SetMessageBoxAnswerer([](const MessageBoxRequest& r) {
        // ADD_FAILURE records the failure without leaving the function, so the default answer
        // still lets the test run on.
        ADD_FAILURE() << "unexpected message box: " << r.text.GetString();
        return DefaultMessageBoxAnswer(r.type);
    });
    const int rc = RUN_ALL_TESTS();
    // Set this variable to keep the folder for inspection after the run, whatever the result.
    if (!std::getenv("KELVAR_KEEP_TEST_HOME"))
        std::filesystem::remove_all(home);
    return rc;
}

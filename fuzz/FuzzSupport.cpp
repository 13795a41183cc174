#include "FuzzSupport.h"

#include "basekit/Trace.h"
#include "win/MessageBox.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace fuzz {
namespace {

// The private folder lives as long as the process that made it.
class PrivateFolder {
public:
    PrivateFolder()
    {
        const char* base = std::getenv("KELVAR_FUZZ_TMP");
        std::string pattern = base && *base ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        pattern += "/kelvar-fuzz-XXXXXX";
        std::string buffer = pattern;
        if (!mkdtemp(buffer.data())) {
            std::perror("fuzz: cannot make the private folder");
            std::abort();
        }
        m_path = buffer + "/";
        std::filesystem::create_directories(m_path + "home");
        std::filesystem::create_directories(m_path + "cache");
        // Nothing a target does reaches the user's own folders.
        setenv("KELVAR_HOME", (m_path + "home").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_path + "cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_path + "home").c_str(), 1);
        setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

PrivateFolder& Private()
{
    static PrivateFolder folder;
    return folder;
}

} // namespace

void Init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Private();
    std::setlocale(LC_ALL, "C");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Widgets too (the import dialog reads rows); kept to the end of the
    // process: destroying it at exit gains nothing.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    std::setlocale(LC_NUMERIC, "C");
    SetMessageBoxAnswerer([](const MessageBoxRequest& request) { return DefaultMessageBoxAnswer(request.type); });
    LogToStderr(false);
}

const std::string& Folder() { return Private().Path(); }

Session::Session()
{
    Init();
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer) || chdir(Folder().c_str()) != 0) {
        std::perror("fuzz: cannot enter the private folder");
        std::abort();
    }
    m_previous = buffer;
}

Session::~Session()
{
    if (chdir(m_previous.c_str()) != 0)
        std::abort(); // the fuzzer's own relative paths would go astray
}

std::string WriteFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = Folder() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out) {
        std::perror(("fuzz: cannot write " + path).c_str());
        std::abort();
    }
    return path;
}

std::string EmptyFolder(const std::string& name)
{
    const std::string path = Folder() + name;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directories(path);
    return path + "/";
}

} // namespace fuzz

// The libraries and the targets share the sanitizers' shared runtime, which
// the C++ library comes before in the load order: harmless here. A small
// quarantine of freed memory still catches a use after free within one
// input, and keeps the runs about ten times faster than the default 256 MB,
// whose churn of fresh pages costs more than the parsing.
extern "C" const char* __asan_default_options()
{
    return "verify_asan_link_order=0:detect_leaks=1:quarantine_size_mb=16";
}

// Fontconfig keeps its caches to the end of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

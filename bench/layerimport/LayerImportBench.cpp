// layerimport-bench [tiles]
#include "app/panels/ListLayers.h"

#include "tilestore/ImageFile.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The program's exit status, -1 when it could not be run.
int Run(const std::vector<std::string>& argv)
{
    // Between fork and exec the child works on its own copy of the memory, so the pointers into
    // argv stay valid there.
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the parent's exit handlers and unwritten
        // output, which exit would run and print a second time. The caller then sees 127, while a
        // failed fork or a death by signal gives -1.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Builds one source cache, copies it into an empty target through ImportLayerCache, then has the
// sqlite3 program copy the same source into a second empty target, and compares the two times.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";

    // The source: count tiles of 4 KB.
    QDir().mkpath(QString::fromStdString(folder + "source"));
    CImageFile source;
    if (!source.Open((folder + "source/1.").c_str(), 0)) {
        std::fprintf(stderr, "cannot make the source cache\n");
        return 1;
    }
    std::vector<std::pair<unsigned __int64, std::vector<BYTE>>> batch;
    for (int i = 0; i < count; ++i) {
        // Keys are distinct (1, 7920, 15839, ...), so INSERT OR IGNORE has no duplicates to drop.
        // The cast comes before the product, which would pass the int range from i = 271,182 on.
        batch.push_back({static_cast<unsigned __int64>(i) * 7919 + 1, std::vector<BYTE>(4096, BYTE(i))});
        // Written in groups of 1000, with the rest at the last tile: 2500 tiles go as 1000, 1000
        // and 500. This keeps about 4 MB of tiles in memory at a time.
        if (batch.size() == 1000 || i + 1 == count) {
            source.AddImageDataBatch(batch, 0);
            batch.clear();
        }
    }
    source.Close();

    // The import, as the worker does it.
    CImageFile target, reader;
    if (!target.Open((folder + "import.").c_str(), 0) || !reader.Open((folder + "source/1.").c_str(), 1)) {
        std::fprintf(stderr, "cannot open the caches\n");
        return 1;
    }
    Clock::time_point start = Clock::now();
    const int read = CListLayers::ImportLayerCache(target, reader, [](int, int) { return true; });
    // Taken before the count and the closing, which are thus not part of the import's time.
    const double importSeconds = Seconds(start);
    const int imported = target.GetImageCount();
    target.Close();
    reader.Close();

    // The sqlite3 program on a target of the same form.
    {
        // Opening it once creates the file with its tiles table, which the INSERT needs; the scope
        // ends the object before sqlite3 opens the file.
        CImageFile empty;
        empty.Open((folder + "shell.").c_str(), 0);
    }
    start = Clock::now();
    const int status = Run({"sqlite3", folder + "shell.kts",
                            "ATTACH '" + folder + "source/1.kts' AS s; "
                            "INSERT OR IGNORE INTO tiles(key, data) SELECT key, data FROM s.tiles;"});
    const double shellSeconds = Seconds(start);

    std::printf("tiles of 4 KB:              %d (read %d, stored %d)\n", count, read, imported);
    std::printf("import worker:              %.3f s (%.0f tiles/s)\n", importSeconds, count / importSeconds);
    // The import's own figures still stand without the comparison, so this is not treated as a
    // failure.
    if (status != 0) {
        std::printf("sqlite3 program:            not run (status %d)\n", status);
        return 0;
    }
    std::printf("sqlite3 ATTACH + INSERT:    %.3f s (%.0f tiles/s)\n", shellSeconds, count / shellSeconds);
    std::printf("ratio (goal at most 2):     %.2f\n", importSeconds / shellSeconds);
    return 0;
}

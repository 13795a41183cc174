// bench_shpimport file.shp: one shapefile imported as drawing items and
// nothing else, to measure as a whole process (time -v: page faults, peak
// resident memory) beside `ogrinfo -al -so` on the same file. The name
// column dialog is answered with no column.

#include "app/shell/HeapPages.h"
#include "transfile/ShpFile.h"

#include "planview/DI_Base.h"

#include <malloc.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    const bool hugePages = std::getenv("KELVAR_SMALL_PAGES") ? false : CHeapPages::UseHugePages();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_shpimport file.shp\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            if (auto* none = dialog->findChild<QPushButton*>("3"))
                none->click();
    });
    answer.start(0);
    CShpFile file;
    const auto start = std::chrono::steady_clock::now();
    const int opened = file.Open(argv[1]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("heap: %s pages; opened %d, %zu items in %.3f s (freeing not timed)\n",
                hugePages ? "2 MiB" : "4 KiB", opened, file.items.size(), seconds);
    // Where the memory is: the heap's blocks in use, and the resident
    // pages split into the heap and anonymous maps against mapped files
    // (the libraries).
    const struct mallinfo2 heap = mallinfo2();
    std::printf("heap in use %.1f MB in %zu mapped + arena blocks;", double(heap.uordblks + heap.hblkhd) / 1e6,
                size_t(heap.hblks));
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon", 0) == 0 || line.rfind("RssFile", 0) == 0 || line.rfind("VmRSS", 0) == 0)
            std::printf(" %s;", line.c_str());
    std::printf("\n");
    for (CDI_Base* item : file.items)
        delete item;
    return opened ? 0 : 1;
}

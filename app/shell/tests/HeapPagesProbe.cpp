// A program that puts its heap on huge pages as KelvarHomeEx does, for the
// heap-page tests. Usage: heap_pages_probe [words...]
// Prints "start <pid> <GLIBC_TUNABLES or -> <words joined by |>" each time it
// starts and "running <pid> <GLIBC_TUNABLES or -> <in use 0/1> <words>" once.

#include "app/shell/HeapPages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

void Say(const char* what, const char* extra, int argc, char** argv)
{
    std::string words;
    for (int i = 1; i < argc; ++i)
        words += std::string(i > 1 ? "|" : "") + argv[i];
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("%s %d %s%s %s\n", what, int(::getpid()), tunables ? tunables : "-", extra, words.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Say("start", "", argc, argv);
    const bool inUse = CHeapPages::RestartOnHugePages(argv);
    Say("running", inUse ? " 1" : " 0", argc, argv);
    return std::getenv("KELVAR_SAVED_GLIBC_TUNABLES") ? 4 : 0;
}

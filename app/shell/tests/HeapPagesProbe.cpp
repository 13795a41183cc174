// A program that puts its heap on huge pages as KelvarHomeEx does, for the
// heap-page tests. Prints "start <pid>" when it starts, then
// "running <pid> <in use 0/1> <marked 0/1>": marked when blocks it then
// allocates lie in a mapping that asks for huge pages.

#include "app/shell/HeapPages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Whether the mapping that holds the address has "hg" among its VmFlags.
bool Marked(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = uintptr_t(address) >= begin && uintptr_t(address) < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.find(" hg") != std::string::npos;
        }
    }
    return false;
}

} // namespace

int main()
{
    std::printf("start %d\n", int(::getpid()));
    std::fflush(stdout);
    const bool inUse = CHeapPages::UseHugePages();
    // A reader's blocks: many small ones and a few large.
    std::vector<void*> blocks;
    for (int i = 0; i < 100000; ++i)
        blocks.push_back(std::malloc(i % 1000 == 0 ? 1 << 20 : 64));
    bool marked = true;
    // Small and large in turn (every 1,000th is large).
    for (size_t i = 0; i < blocks.size(); i += 500)
        marked = marked && Marked(blocks[i]);
    std::printf("running %d %d %d\n", int(::getpid()), inUse ? 1 : 0, marked ? 1 : 0);
    for (void* block : blocks)
        std::free(block);
    return 0;
}

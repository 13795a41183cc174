#include "app/shell/HeapPages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kHugeTlb[] = "glibc.malloc.hugetlb";
// glibc's own limit of blocks from mappings of their own.
constexpr int kMmapMax = 65536;
// The largest that glibc's own threshold grows to on 64-bit systems.
constexpr int kMmapThreshold = 32 << 20;

} // namespace

int CHeapPages::TunableIn(const char* tunables)
{
    std::string_view rest = tunables ? tunables : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos || entry.substr(0, equals) != kHugeTlb)
            continue;
        const std::string value(entry.substr(equals + 1));
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        return !value.empty() && *end == 0 && number >= 0 && number <= 2 ? int(number) : 0;
    }
    return -1;
}

bool CHeapPages::KernelOffersThem()
{
    std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!file)
        return false;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    return read && (std::strstr(line, "[always]") || std::strstr(line, "[madvise]"));
}

bool CHeapPages::UseHugePages()
{
    if (TunableIn(std::getenv(kTunables)) >= 0 || !KernelOffersThem())
        return false;
    // The stretch comes from the heap's top (brk), not a mapping of its own,
    // and stays there when freed: the top is given back to the system only
    // past twice its size. Blocks up to glibc's largest threshold stay in the
    // heap too (setting the trim would fix the threshold at its smallest).
    if (::mallopt(M_TRIM_THRESHOLD, int(2 * RESERVE)) == 0 || ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 0 ||
        ::mallopt(M_MMAP_MAX, 0) == 0)
        return false;
    void* block = std::malloc(RESERVE);
    ::mallopt(M_MMAP_MAX, kMmapMax);
    if (!block)
        return false;
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // From the page where the stretch begins: the heap's next blocks come
    // from there once it is freed.
    const uintptr_t begin = uintptr_t(block) & ~(page - 1);
    const uintptr_t end = (uintptr_t(block) + RESERVE) & ~(page - 1);
    const bool advised = ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
    std::free(block);
    return advised;
}

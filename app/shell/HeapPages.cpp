#include "app/shell/HeapPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kHugeTlb[] = "glibc.malloc.hugetlb";
// Set across the restart: the user's GLIBC_TUNABLES (with "=" in front, so
// that an empty one and none differ), to give back afterwards.
constexpr char kSaved[] = "KELVAR_SAVED_GLIBC_TUNABLES";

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

bool CHeapPages::RestartOnHugePages(char** argv)
{
    const char* tunables = std::getenv(kTunables);
    if (const char* saved = std::getenv(kSaved)) {
        // The second start: glibc has read the tunable; give the user's back.
        const bool inUse = TunableIn(tunables) == 1;
        if (saved[0] == '=')
            ::setenv(kTunables, saved + 1, 1);
        else
            ::unsetenv(kTunables);
        ::unsetenv(kSaved);
        return inUse;
    }
    const int chosen = TunableIn(tunables);
    if (chosen >= 0)
        return chosen > 0;
    if (!argv || !KernelOffersThem())
        return false;
    const std::string saved = tunables ? std::string("=") + tunables : std::string("-");
    const std::string wanted = std::string(tunables && *tunables ? tunables : "") + (tunables && *tunables ? ":" : "") +
                               kHugeTlb + "=1";
    if (::setenv(kSaved, saved.c_str(), 1) != 0 || ::setenv(kTunables, wanted.c_str(), 1) != 0)
        return false;
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv);
    // Not restarted: go on as we are, with the environment as it was.
    if (tunables)
        ::setenv(kTunables, saved.c_str() + 1, 1);
    else
        ::unsetenv(kTunables);
    ::unsetenv(kSaved);
    return false;
}

// The imagery updates' feed: the address it names and the file name kept
// for it in the cache folder.

#include "FuzzSupport.h"

#include "app/shell/LatestUpdate.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const CString href = CLatestUpdate::ReadFeedHref(reinterpret_cast<const char*>(data), int(size));
    const CString name = CLatestUpdate::UpdateFileName(href);
    const std::string kept = name.str();
    // A kept name never leaves its folder.
    if (kept.empty() || kept.find('/') != std::string::npos || kept.find('\\') != std::string::npos ||
        kept == "." || kept == ".." || kept[0] == '.')
        std::abort();
    (void)CLatestUpdate::ShortName(name);
    return 0;
}

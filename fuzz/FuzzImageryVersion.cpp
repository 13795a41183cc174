// The imagery version in a request address the probe page made (addresses
// come from a remote script).

#include "FuzzSupport.h"

#include "prefpages/ImageryVersion.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string url(reinterpret_cast<const char*>(data), size);
    // The first line is the pattern, the rest the address.
    const size_t cut = url.find('\n');
    const std::string pattern = cut == std::string::npos ? "host/kh?v=" : url.substr(0, cut);
    const std::string address = cut == std::string::npos ? url : url.substr(cut + 1);
    const int version = ImageryVersionOf(address.c_str(), pattern.c_str());
    return version >= 0 ? 0 : -1;
}

// The daylight earth-image service's reply: the check that takes it, then
// the picture decoding the globe's texture goes through.

#include "FuzzSupport.h"

#include "spherend/DaylightReply.h"

#include <QImage>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const char* bytes = reinterpret_cast<const char*>(data);
    constexpr int capacity = 3 * 1024 * 1024; // the globe's reply buffer
    const int n = size > size_t(capacity) ? capacity : int(size);
    const bool taken = DirectX::IsPngReply(bytes, n);
    if (taken != (n >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0))
        __builtin_trap();
    if (taken) {
        QImage image;
        image.loadFromData(data, n, "PNG");
    }
    return 0;
}

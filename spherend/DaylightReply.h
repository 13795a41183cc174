#pragma once
// The check of the daylight earth-image service's reply: a whole PNG
// signature at its start, the only reply the globe writes and shows.

#include <cstring>

namespace DirectX {

inline bool IsPngReply(const char* data, int size)
{
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return data && size >= int(sizeof(signature)) && std::memcmp(data, signature, sizeof(signature)) == 0;
}

} // namespace DirectX

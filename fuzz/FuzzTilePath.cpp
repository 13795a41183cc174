// The path of a tile address a map page asks the program's tile scheme for.

#include "FuzzSupport.h"

#include "app/views/TilePath.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    std::vector<char> path(data, data + size);
    path.push_back(0);
    int z = -1;
    long x = -1, y = -1;
    if (ParseTilePath(path.data(), z, x, y) &&
        (z < 0 || z > MAX_TILE_LEVEL || x < 0 || y < 0 || x >= (1L << z) || y >= (1L << z)))
        std::abort();
    return 0;
}

// The snapshot mosaic's work files: the first byte picks the kind.
#include "globelink/GPWorkFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const BYTE* rest = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 4) {
    case 0: GP_EXPORT_STATE().Load(rest, n); break;
    case 1: GP_CELL_LIST().Load(rest, n); break;
    case 2: GP_CELL_DATA().Load(rest, n); break;
    default: GP_CELL_HEIGHTS().Load(rest, n); break;
    }
    return 0;
}

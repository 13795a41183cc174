// Bound files (*.kbd): four number lines, any line ends.

#include "FuzzSupport.h"

#include "planview/DlgBound.h"

#include <string>

// Reads the input as a bound file, then clamps, orders and writes back its two corners.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("bound.kbd", data, size);
    CVec2Temp<double> lt, br;
    // A failed read leaves the corners unused.
    if (ReadBoundFile(path.c_str(), lt, br)) {
        ClampBound(lt, br);
        OrderBound(lt, br);
        WriteBoundFile(path.c_str(), lt, br);
    }
    return 0;
}

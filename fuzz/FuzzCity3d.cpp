// "ct.3d", the 3D-city tree's saved centres, read and written back.

#include "FuzzSupport.h"

#include "sidepane/TC3dCity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    CITY3D_CENTER_MAP centres;
    ReadCity3dCenters(data, size, centres);
    const std::vector<BYTE> written = WriteCity3dCenters(centres);
    CITY3D_CENTER_MAP again;
    ReadCity3dCenters(written.data(), written.size(), again);
    return 0;
}

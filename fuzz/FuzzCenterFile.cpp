// "center.dat": the map's last position and the two 3D-city cameras.

#include "FuzzSupport.h"

#include "app/shell/CenterFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("center.dat", data, size);
    CENTER_FILE file = CENTER_FILE::Defaults();
    if (file.Read(path.c_str()))
        file.Write(path.c_str());
    return 0;
}

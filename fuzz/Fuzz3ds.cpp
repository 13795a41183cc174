// 3DS files: the chunk walk of CFile3ds::Load.

#include "FuzzSupport.h"

#include "transfile/File3ds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    CFile3ds file;
    file.Load(fuzz::WriteFile("in.3ds", data, size).c_str());
    return 0;
}

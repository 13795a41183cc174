// "kwacl.dat": the user's sixteen shortcuts, read into the frame's table.

#include "FuzzSupport.h"

#include "prefpages/AccelFile.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    // Where the reader looks: the cache folder, or the working folder
    // without options.
    std::ofstream(CAccelFile::FilePath().GetString(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    CAccelFile file;
    const HACCEL table = file.GetAccel();
    for (const DWORD value : file.Values())
        CAccelFile::KeyText(value);
    return table->size() == CAccelFile::ACCEL_COUNT ? 0 : -1;
}

// A cached tile written out as a z/x/y file: its format told from its first
// bytes, and a tile of another format decoded and encoded again.

#include "FuzzSupport.h"

#include "tilestore/TileFolderWriter.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string folder = std::filesystem::path(fuzz::WriteFile("seed", data, 0)).parent_path().string() + "/tiles";
    (void)CTileFolderWriter::SniffFormat(data, size);
    for (const char* ext : {"png", "jpg", ""}) {
        const CTileFolderWriter writer(folder.c_str(), ext, 75);
        CString error;
        (void)writer.Write(3, 1, 2, data, size, &error);
    }
    return 0;
}

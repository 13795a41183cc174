// A tile cache file ("<id>.kts", SQLite), opened read-only as the map opens
// another user's cache, then every tile and offset record read.

#include "FuzzSupport.h"

#include "tilestore/ImageFile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string prefix = fuzz::Folder() + "cache/1.";
    fuzz::WriteFile(std::string("cache/1.") + CImageFile::EXTENSION, data, size);
    CImageFile file;
    if (!file.Open(prefix.c_str(), 1))
        return 0;
    (void)file.GetImageCount();
    std::vector<unsigned __int64> keys;
    file.GetAllUrlids(keys);
    std::vector<BYTE> buffer(64 * 1024);
    __int64 cursor = 0;
    unsigned __int64 key = 0;
    int count = 0;
    for (int i = 0; i < 64 && file.EnumImageData(cursor, key, buffer.data(), int(buffer.size()), count); ++i) {
        std::vector<BYTE> tile;
        file.GetImageData(key, tile);
    }
    (void)file.GetImageDataIndex(0, buffer.data(), int(buffer.size()));
    for (CImageFile::IMAGE_OFFSET* offset : file.GetOffsets())
        (void)file.GetOffset(CVec3Temp<double>(offset->lon, offset->lat, offset->level));
    // The offset dialog copies a record to the other levels.
    const auto offsets = file.GetOffsets();
    for (size_t i = 0; i < offsets.size() && i < 4; ++i)
        file.AddSameOffset(offsets[i], int(i % 2));
    // The layer list's import copies the tiles into the layer's own cache.
    CImageFile target;
    if (target.Open((fuzz::EmptyFolder("import") + "2.").c_str(), 0)) {
        std::vector<std::pair<unsigned __int64, std::vector<BYTE>>> tiles;
        cursor = 0;
        for (int i = 0; i < 64 && file.EnumImageData(cursor, key, buffer.data(), int(buffer.size()), count); ++i)
            if (count > 0)
                tiles.push_back({key, std::vector<BYTE>(buffer.begin(), buffer.begin() + count)});
        target.AddImageDataBatch(tiles, 0);
    }
    return 0;
}

// A reply of the web elevation service, read and (when it reads) stored.

#include "FuzzSupport.h"

#include "terrainkit/SQLiteGoogleDEM.h"

#include <cstring>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    std::vector<WEB_DEM_RESULT> results;
    CString why;
    if (!ParseElevationReply(reinterpret_cast<const char*>(data), size, results, &why) || results.size() != 2)
        return 0;
    // A reply that reads goes the whole way of a batch, into a store.
    const std::string db = fuzz::WriteFile("webdem.db", nullptr, 0);
    std::filesystem::remove(db);
    CSQLiteGoogleDEM store(db.c_str());
    store.SetServiceUrl("http://elevation.test/lookup?locations={locations}");
    store.SetWebFetch([data, size](const char*, char* buf, int capacity) {
        const int n = int(std::min(size, size_t(capacity)));
        std::memcpy(buf, data, size_t(n));
        return n;
    });
    std::vector<float> heights;
    std::vector<int> statuses;
    (void)store.FetchBatch({CVec2Temp<double>(116.4, 39.9), CVec2Temp<double>(116.5, 39.9)}, 0.01, heights, statuses);
    return 0;
}

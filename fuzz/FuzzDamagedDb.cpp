// A damaged database file (the item database found malformed at the start):
// checked, then its table "data" read row by row, past the damage and with a
// rebuilt header when its own is no SQLite header. The rows come in rising
// rowid order and the file is never changed.

#include "FuzzSupport.h"

#include "basekit/AdoRecover.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("damaged.db", data, size);
    (void)CheckDatabaseFile(path.c_str());
    DAMAGED_TABLE_READ result;
    bool first = true;
    long long last = 0;
    (void)ReadDamagedTable(
        path.c_str(), "data", {"name", "type", "data"},
        [&](const std::vector<CAdoValue>& row) {
            const long long id = row.at(0).AsInt();
            if (!first && id <= last)
                std::abort(); // a row twice, or out of order
            first = false;
            last = id;
            return true;
        },
        2000, result);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (after.size() != size || (size && std::memcmp(after.data(), data, size) != 0))
        std::abort(); // the damaged file must stay as it was
    return 0;
}

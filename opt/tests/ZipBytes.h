#pragma once
// ZIP archives written byte by byte, for archives no zip writer makes: entries
// that share one stored stream (a zip bomb) and sizes claimed at will.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zip_bytes {

struct ENTRY {
    std::string name;
    std::string data;     // stored as it is
    uint64_t claimed = 0; // the uncompressed size written; 0: the data's size
    int sharesWith = -1;  // another entry's index: this one points at its local header
};

inline void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

inline void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

inline std::string Archive(const std::vector<ENTRY>& entries)
{
    std::string out;
    std::vector<uint32_t> offsets;
    auto crcOf = [](const std::string& d) {
        return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(d.data()), unsigned(d.size())));
    };
    for (const ENTRY& e : entries) {
        if (e.sharesWith >= 0) {
            offsets.push_back(offsets[size_t(e.sharesWith)]);
            continue;
        }
        offsets.push_back(uint32_t(out.size()));
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, 0); // stored
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, crcOf(e.data));
        Put32(out, uint32_t(e.data.size()));
        Put32(out, uint32_t(e.claimed ? e.claimed : e.data.size()));
        Put16(out, uint32_t(e.name.size()));
        Put16(out, 0);
        out += e.name;
        out += e.data;
    }
    const uint32_t directory = uint32_t(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ENTRY& e = entries[i];
        const ENTRY& data = e.sharesWith >= 0 ? entries[size_t(e.sharesWith)] : e;
        Put32(out, 0x02014b50);
        Put16(out, 20);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, crcOf(data.data));
        Put32(out, uint32_t(data.data.size()));
        Put32(out, uint32_t(data.claimed ? data.claimed : data.data.size()));
        Put16(out, uint32_t(e.name.size()));
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, 0);
        Put32(out, offsets[i]);
        out += e.name;
    }
    const uint32_t size = uint32_t(out.size()) - directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(entries.size()));
    Put16(out, uint32_t(entries.size()));
    Put32(out, size);
    Put32(out, directory);
    Put16(out, 0);
    return out;
}

} // namespace zip_bytes

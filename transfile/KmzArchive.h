#pragma once
// CKmzArchive: a KMZ (zip) archive read in process with minizip, from a file
// or from bytes in memory. Entries are inflated into memory, bounded by
// CUnzip::MAX_ENTRY_SIZE and by the size the archive claims for them; an
// archive that CUnzip::CheckZip refuses (too large in all, or a zip bomb)
// is not opened.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CKmzArchive {
public:
    struct Entry {
        std::string name;
        uint64_t size = 0; // uncompressed, as the archive claims
    };

    CKmzArchive() = default;
    ~CKmzArchive();
    CKmzArchive(const CKmzArchive&) = delete;
    CKmzArchive& operator=(const CKmzArchive&) = delete;

    // False when the archive cannot be read or is refused (Refusal says
    // why). The bytes of OpenMemory must outlive the archive.
    bool Open(const char* path);
    bool OpenMemory(std::string_view bytes);
    // Why the archive was refused; empty when it was not.
    const std::string& Refusal() const { return m_refusal; }

    // The entries in the archive's order.
    const std::vector<Entry>& Entries() const { return m_entries; }
    // The whole entry: false when it is larger than the limit, when its data
    // does not match the size or checksum the archive claims, or cannot be read.
    bool Read(size_t index, std::string& out);
    // The entry in pieces, for a reader that keeps none of it: OpenEntry,
    // then ReadEntry until it gives 0 (the end) or -1 (an error, or more
    // data than the archive claims); CloseEntry is false when the checksum
    // does not match.
    bool OpenEntry(size_t index);
    int ReadEntry(char* buffer, int size);
    bool CloseEntry();

    // "doc.kml", else the first entry whose name ends in "kml" (any case);
    // -1 when there is none.
    int DocumentIndex() const;
    static bool IsKmlName(std::string_view name);

private:
    bool List(uint64_t archiveSize);

    void* m_zip = nullptr;
    std::vector<Entry> m_entries;
    bool m_entryOpen = false;
    uint64_t m_entryLeft = 0;
    // Each entry's place in the central directory, so that reading one does
    // not walk the entries before it.
    struct Position {
        uint64_t directory = 0, number = 0;
    };
    std::vector<Position> m_positions;
    std::string m_refusal;

public:
    // The read position in the bytes of OpenMemory (minizip's stream).
    struct MemoryStream {
        std::string_view bytes;
        uint64_t pos = 0;
    };

private:
    MemoryStream m_memory;
};

/*
 * Walks the bytes of a compound file to see whether its inner references agree, and can then copy
 * out the workbook stream. The steps of CCompound run in a fixed order because each relies on the
 * one before: the DIFAT gives the allocation table's sectors, the table gives the chains, the
 * directory's chain gives the entries, and these give the streams. The tables gathered on the way
 * stay in the object, where StreamBytes uses them again. The first step that fails puts its cause
 * in why and ends the check.
 */
#include "transfile/XlsCompound.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Numbers up to this one can name a sector; the ones above are marks.
constexpr uint32_t MAXREGSECT = 0xFFFFFFFA;
constexpr uint32_t DIFSECT = 0xFFFFFFFC;
constexpr uint32_t FATSECT = 0xFFFFFFFD;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr uint32_t FREESECT = 0xFFFFFFFF;
constexpr uint32_t NOSTREAM = 0xFFFFFFFF;
constexpr size_t HEADER_ENTRIES = 109;
constexpr size_t ENTRY_SIZE = 128;
constexpr uint32_t MINI_SECTOR = 64;
constexpr uint32_t MINI_CUTOFF = 4096;
// The longest record body BIFF8 allows (BIFF5: 2080).
constexpr uint32_t MAX_RECORD = 8224;

// Holds a reference to the caller's bytes, which must outlive it. Check appends to the member
// vectors, so it may run only once for each object.
class CCompound {
public:
    explicit CCompound(const std::string& bytes) : m_bytes(bytes) {}

    bool Check(std::string& why);
    // After a good Check: the workbook stream's bytes; false when there is none.
    bool Workbook(std::string& stream) const;

private:
    // Reads without a range check, so the caller must have shown that all four bytes lie in the
    // file. The casts to uint8_t keep a byte such as 0xFF from spreading its sign over the upper
    // bits.
    uint32_t U32(size_t at) const
    {
        return uint32_t(uint8_t(m_bytes[at])) | uint32_t(uint8_t(m_bytes[at + 1])) << 8 |
               uint32_t(uint8_t(m_bytes[at + 2])) << 16 | uint32_t(uint8_t(m_bytes[at + 3])) << 24;
    }
    unsigned U16(size_t at) const { return unsigned(uint8_t(m_bytes[at])) | unsigned(uint8_t(m_bytes[at + 1])) << 8; }
    // Where a sector starts: the header takes the place of sector -1.
    size_t OffsetOf(uint32_t sector) const { return (size_t(sector) + 1) * m_sector; }
    // A last sector that is cut short is not counted, so a number that passes can be read for its
    // full length at OffsetOf.
    bool InFile(uint32_t sector) const { return sector < m_sectors; }

    // The sectors of a chain through table, from start to its end mark: each
    // one in range and none twice.
    static bool Chain(const std::vector<uint32_t>& table, uint32_t start, size_t limit, std::vector<uint32_t>& out,
                      std::string& why, const char* what);
    bool ReadDifat(std::string& why);
    bool ReadFat(std::string& why);
    bool ReadDirectory(std::string& why);
    bool ReadMiniFat(std::string& why);
    bool CheckStreams(std::string& why);
    bool CheckWorkbook(std::string& why);
    // The bytes of a stream whose chain was checked.
    std::string StreamBytes(uint32_t start, uint64_t size, bool mini) const;

    const std::string& m_bytes;
    size_t m_sector = 512;
    size_t m_sectors = 0; // whole sectors in the file after the header
    std::vector<uint32_t> m_fatSectors;
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_miniFat;
    std::vector<uint32_t> m_miniStream; // the root entry's sectors
    uint64_t m_miniStreamSize = 0;
    struct ENTRY {
        uint8_t type = 0;
        std::u16string name;
        uint32_t start = 0;
        uint64_t size = 0;
    };
    std::vector<ENTRY> m_entries;
};

// A start of ENDOFCHAIN gives an empty chain and true. With the table 1, 2, ENDOFCHAIN and start
// 0, out becomes 0, 1, 2. On failure out keeps the sectors found so far.
bool CCompound::Chain(const std::vector<uint32_t>& table, uint32_t start, size_t limit, std::vector<uint32_t>& out,
                      std::string& why, const char* what)
{
    out.clear();
    // Sized by the smaller of the two, so the one test in the loop covers both the reading of
    // table[s] and the limit; a mark such as FREESECT fails it as too large.
    std::vector<bool> seen(std::min(table.size(), limit), false);
    for (uint32_t s = start; s != ENDOFCHAIN; s = table[s]) {
        if (s >= seen.size()) {
            why = std::string(what) + ": a sector outside the file";
            return false;
        }
        if (seen[s]) {
            why = std::string(what) + ": a sector chain that runs in a loop";
            return false;
        }
        seen[s] = true;
        out.push_back(s);
    }
    return true;
}

bool CCompound::Check(std::string& why)
{
    static const char SIGNATURE[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    // The header fields read here and in the later steps all lie in the first 512 bytes, so the
    // size is tested before them.
    if (m_bytes.size() < 512 || m_bytes.compare(0, 8, SIGNATURE, 8) != 0) {
        why = "no compound file";
        return false;
    }
    const unsigned major = U16(26), order = U16(28), shift = U16(30), miniShift = U16(32);
    if (order != 0xFFFE || !((major == 3 && shift == 9) || (major == 4 && shift == 12)) || miniShift != 6 ||
        U32(56) != MINI_CUTOFF) {
        why = "a header of unknown form";
        return false;
    }
    m_sector = size_t(1) << shift;
    if (m_bytes.size() < m_sector) {
        why = "a header cut short";
        return false;
    }
    // The header takes up one whole sector of either size; the test above keeps the subtraction
    // from wrapping round.
    m_sectors = (m_bytes.size() - m_sector) / m_sector;
    return ReadDifat(why) && ReadFat(why) && ReadDirectory(why) && ReadMiniFat(why) && CheckStreams(why) &&
           CheckWorkbook(why);
}

bool CCompound::ReadDifat(std::string& why)
{
    const uint32_t fatCount = U32(44);
    const uint32_t difatCount = U32(72);
    // Bounds the count by the file's own size before anything is gathered, so a huge number cannot
    // make the vectors grow beyond it.
    if (fatCount == 0 || fatCount > m_sectors) {
        why = "an allocation table of more sectors than the file has";
        return false;
    }
    for (size_t i = 0; i < HEADER_ENTRIES && m_fatSectors.size() < fatCount; ++i)
        m_fatSectors.push_back(U32(76 + 4 * i));
    // The last four bytes of a DIFAT sector link to the next one, which leaves 127 entries in 512
    // bytes or 1023 in 4096.
    const size_t perSector = m_sector / 4 - 1;
    std::vector<bool> seen(m_sectors, false);
    uint32_t s = U32(68);
    uint32_t read = 0;
    while (m_fatSectors.size() < fatCount) {
        if (read >= difatCount || !InFile(s)) {
            why = "the DIFAT points outside the file";
            return false;
        }
        if (seen[s]) {
            why = "the DIFAT runs in a loop";
            return false;
        }
        seen[s] = true;
        ++read;
        for (size_t i = 0; i < perSector && m_fatSectors.size() < fatCount; ++i)
            m_fatSectors.push_back(U32(OffsetOf(s) + 4 * i));
        s = U32(OffsetOf(s) + 4 * perSector);
    }
    // With 300 table sectors of 512 bytes the header gives 109, the first DIFAT sector 127 and the
    // second 64, so the header must say 2. Up to 109 it must say 0.
    if (read != difatCount) {
        why = "the DIFAT has a sector count of its own";
        return false;
    }
    return true;
}

bool CCompound::ReadFat(std::string& why)
{
    std::vector<bool> seen(m_sectors, false);
    for (uint32_t s : m_fatSectors) {
        if (!InFile(s) || seen[s]) {
            why = "an allocation table sector outside the file or listed twice";
            return false;
        }
        seen[s] = true;
        for (size_t at = OffsetOf(s); at < OffsetOf(s) + m_sector; at += 4)
            m_fat.push_back(U32(at));
    }
    // Entries past the file's sectors stand for nothing.
    for (size_t i = m_sectors; i < m_fat.size(); ++i)
        if (m_fat[i] <= MAXREGSECT) {
            why = "the allocation table chains sectors past the end of the file";
            return false;
        }
    // The table covers its own sectors as well. Their mark also keeps them out of the later
    // chains, since FATSECT is not a number that Chain can follow.
    for (uint32_t s : m_fatSectors)
        if (s >= m_fat.size() || m_fat[s] != FATSECT) {
            why = "an allocation table sector not marked as one";
            return false;
        }
    return true;
}

bool CCompound::ReadDirectory(std::string& why)
{
    std::vector<uint32_t> chain;
    if (!Chain(m_fat, U32(48), m_sectors, chain, why, "directory"))
        return false;
    if (chain.empty()) {
        why = "no directory";
        return false;
    }
    for (uint32_t s : chain)
        for (size_t at = OffsetOf(s); at < OffsetOf(s) + m_sector; at += ENTRY_SIZE) {
            ENTRY e;
            const unsigned nameLength = U16(at + 64);
            e.type = uint8_t(m_bytes[at + 66]);
            // The name length is in bytes and counts the closing zero unit, so a used entry has an
            // even number from 2 to 64; an unused one may have 0.
            if (nameLength > 64 || nameLength % 2 != 0 || (e.type != 0 && nameLength < 2) ||
                (e.type != 0 && e.type != 1 && e.type != 2 && e.type != 5)) {
                why = "a directory entry of unknown form";
                return false;
            }
            // Stops before the closing zero unit: a length of 18 gives eight units.
            for (unsigned i = 0; i + 2 < nameLength; i += 2)
                e.name.push_back(char16_t(U16(at + i)));
            e.start = U32(at + 116);
            // Version 3 files keep 32 bits of size; the high half may hold anything.
            e.size = U32(at + 120) | (m_sector == 4096 ? uint64_t(U32(at + 124)) << 32 : 0);
            // The two siblings and the child are indexes of entries, so they must lie below the
            // number the directory holds, four for each 512-byte sector.
            for (size_t link : {size_t(68), size_t(72), size_t(76)}) {
                const uint32_t id = U32(at + link);
                if (id != NOSTREAM && id >= chain.size() * (m_sector / ENTRY_SIZE)) {
                    why = "a directory entry linked to one that does not exist";
                    return false;
                }
            }
            m_entries.push_back(e);
        }
    if (m_entries[0].type != 5) {
        why = "no root entry";
        return false;
    }
    return true;
}

bool CCompound::ReadMiniFat(std::string& why)
{
    const uint32_t first = U32(60), count = U32(64);
    std::vector<uint32_t> chain;
    if (first == ENDOFCHAIN && count == 0)
        chain.clear();
    else if (!Chain(m_fat, first, m_sectors, chain, why, "mini allocation table"))
        return false;
    if (chain.size() != count) {
        why = "a mini allocation table of another length than the header says";
        return false;
    }
    for (uint32_t s : chain)
        for (size_t at = OffsetOf(s); at < OffsetOf(s) + m_sector; at += 4)
            m_miniFat.push_back(U32(at));
    // The mini stream, the root entry's own.
    const ENTRY& root = m_entries[0];
    m_miniStreamSize = root.size;
    if (root.size == 0)
        return true;
    if (!Chain(m_fat, root.start, m_sectors, m_miniStream, why, "mini stream"))
        return false;
    if (m_miniStream.size() != (root.size + m_sector - 1) / m_sector) {
        why = "a mini stream of another length than its size";
        return false;
    }
    return true;
}

bool CCompound::CheckStreams(std::string& why)
{
    // Rounded down, so each mini sector number below it lies wholly inside the mini stream, and
    // StreamBytes can look up its sector in m_miniStream.
    const size_t miniSectors = size_t(m_miniStreamSize / MINI_SECTOR);
    std::vector<uint32_t> chain;
    for (const ENTRY& e : m_entries) {
        if (e.type != 2 || e.size == 0)
            continue;
        const bool mini = e.size < MINI_CUTOFF;
        const uint64_t unit = mini ? MINI_SECTOR : m_sector;
        if (mini ? !Chain(m_miniFat, e.start, miniSectors, chain, why, "stream in the mini stream")
                 : !Chain(m_fat, e.start, m_sectors, chain, why, "stream"))
            return false;
        // Rounded up: 100 bytes need two mini sectors of 64, 5000 bytes ten sectors of 512.
        if (chain.size() != (e.size + unit - 1) / unit) {
            why = "a stream whose size does not match its sectors";
            return false;
        }
    }
    return true;
}

// The results of Chain are not looked at, as CheckStreams has been through the same chains. It
// skips a stream of size 0, but whatever is gathered for one is cut to nothing at the end.
std::string CCompound::StreamBytes(uint32_t start, uint64_t size, bool mini) const
{
    std::string out;
    std::vector<uint32_t> chain;
    std::string ignored;
    if (mini) {
        Chain(m_miniFat, start, size_t(m_miniStreamSize / MINI_SECTOR), chain, ignored, "");
        const size_t perSector = m_sector / MINI_SECTOR;
        for (uint32_t s : chain) {
            // With 512-byte sectors eight mini sectors share one: mini sector 10 lies in the
            // second sector of the mini stream, 128 bytes in.
            const size_t at = OffsetOf(m_miniStream[s / perSector]) + (s % perSector) * MINI_SECTOR;
            out.append(m_bytes, at, MINI_SECTOR);
        }
    } else {
        Chain(m_fat, start, m_sectors, chain, ignored, "");
        for (uint32_t s : chain)
            out.append(m_bytes, OffsetOf(s), m_sector);
    }
    out.resize(size_t(std::min<uint64_t>(size, out.size())));
    return out;
}

bool CCompound::Workbook(std::string& stream) const
{
    for (const ENTRY& e : m_entries)
        if (e.type == 2 && (e.name == u"Workbook" || e.name == u"Book")) {
            stream = StreamBytes(e.start, e.size, e.size < MINI_CUTOFF);
            return true;
        }
    return false;
}

// Goes through each stream of either name, while Workbook returns the first in directory order. A
// file with none passes here, and Workbook then returns false.
bool CCompound::CheckWorkbook(std::string& why)
{
    for (const ENTRY& e : m_entries) {
        if (e.type != 2 || (e.name != u"Workbook" && e.name != u"Book"))
            continue;
        const std::string stream = StreamBytes(e.start, e.size, e.size < MINI_CUTOFF);
        size_t at = 0;
        while (at + 4 <= stream.size()) {
            const unsigned length = unsigned(uint8_t(stream[at + 2])) | unsigned(uint8_t(stream[at + 3])) << 8;
            // Zero padding behind the last record reads as records of length 0 and is passed four
            // bytes at a time.
            if (length > MAX_RECORD || at + 4 + length > stream.size()) {
                why = "a workbook record longer than BIFF allows or than its stream";
                return false;
            }
            at += 4 + length;
        }
    }
    return true;
}

} // namespace

bool CheckXlsCompoundFile(const std::string& bytes, std::string* why)
{
    std::string reason;
    CCompound file(bytes);
    const bool sound = file.Check(reason);
    if (why)
        *why = reason;
    return sound;
}

bool XlsWorkbookStream(const std::string& bytes, std::string& stream)
{
    std::string reason;
    CCompound file(bytes);
    // Workbook follows the tables that Check fills, so Check has to come first.
    return file.Check(reason) && file.Workbook(stream);
}

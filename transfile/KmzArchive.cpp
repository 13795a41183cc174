/*
 * Lists a zip archive's entries and inflates them through minizip, from a path or from a caller's
 * bytes served by the Mem callbacks. Open or OpenMemory hands over to List, which runs the size
 * check and then fills m_entries and m_positions in step, so one index serves both. Read and
 * OpenEntry jump straight to a stored position. They share minizip's single current entry, so each
 * first closes the one left open.
 */
#include "transfile/KmzArchive.h"

#include "opt/Unzip.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/stat.h>

namespace {

// minizip's file functions over a byte range held by CKmzArchive.
using MemoryStream = CKmzArchive::MemoryStream;

// The stream is the opaque pointer itself, the archive's own m_memory, so nothing is allocated
// here and MemClose has nothing to free.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* m = static_cast<MemoryStream*>(stream);
    // A position at or past the end leaves 0 bytes, which minizip sees as a short read.
    const uint64_t left = m->pos < m->bytes.size() ? m->bytes.size() - m->pos : 0;
    const uLong n = uLong(std::min<uint64_t>(size, left));
    std::memcpy(buf, m->bytes.data() + m->pos, n);
    m->pos += n;
    return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->pos; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* m = static_cast<MemoryStream*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = m->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = m->bytes.size();
    // Written as a subtraction so that base + offset cannot wrap around. With 100 bytes, offset 0
    // from the end gives 100 and is allowed; offset 1 gives -1 and leaves the position as it was.
    if (offset > m->bytes.size() || base > m->bytes.size() - offset)
        return -1;
    m->pos = base + offset;
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// Only text is lowered, so tail must be given in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view tail)
{
    if (text.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

} // namespace

CKmzArchive::~CKmzArchive()
{
    CloseEntry();
    if (m_zip)
        unzClose(m_zip);
}

bool CKmzArchive::Open(const char* path)
{
    // An object takes one archive: m_zip stays set even when List refuses it, and later calls then
    // fail. The destructor closes it.
    if (m_zip || !path)
        return false;
    m_zip = unzOpen64(path);
    struct stat st {};
    return m_zip && List(::stat(path, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0);
}

bool CKmzArchive::OpenMemory(std::string_view bytes)
{
    if (m_zip)
        return false;
    m_memory.bytes = bytes;
    m_memory.pos = 0;
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = MemOpen;
    funcs.zread_file = MemRead;
    funcs.zwrite_file = MemWrite;
    funcs.ztell64_file = MemTell;
    funcs.zseek64_file = MemSeek;
    funcs.zclose_file = MemClose;
    funcs.zerror_file = MemError;
    funcs.opaque = &m_memory;
    m_zip = unzOpen2_64("", &funcs);
    return m_zip && List(bytes.size());
}

bool CKmzArchive::List(uint64_t archiveSize)
{
    m_entries.clear();
    m_positions.clear();
    if (!CUnzip::CheckZip(m_zip, archiveSize, &m_refusal))
        return false;
    for (int rc = unzGoToFirstFile(m_zip); rc == UNZ_OK; rc = unzGoToNextFile(m_zip)) {
        unz_file_info64 info{};
        char name[1024];
        unz64_file_pos pos{};
        if (unzGetCurrentFileInfo64(m_zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK
            || unzGetFilePos64(m_zip, &pos) != UNZ_OK)
            return false;
        // minizip leaves out the terminating zero when a name fills the buffer, hence strnlen;
        // longer names are cut to 1024 bytes.
        m_entries.push_back({std::string(name, strnlen(name, sizeof(name))), info.uncompressed_size});
        m_positions.push_back({pos.pos_in_zip_directory, pos.num_of_file});
    }
    return true;
}

bool CKmzArchive::Read(size_t index, std::string& out)
{
    out.clear();
    CloseEntry();
    if (!m_zip || index >= m_entries.size())
        return false;
    const uint64_t size = m_entries[index].size;
    // Refused before anything is allocated: the size comes from outside.
    if (size > CUnzip::MAX_ENTRY_SIZE)
        return false;
    unz64_file_pos pos{m_positions[index].directory, m_positions[index].number};
    if (unzGoToFilePos64(m_zip, &pos) != UNZ_OK)
        return false;
    if (unzOpenCurrentFile(m_zip) != UNZ_OK)
        return false;
    out.resize(size_t(size));
    size_t got = 0;
    bool ok = true;
    while (got < out.size()) {
        // Pieces of at most 16 MiB keep the count within the int that minizip returns.
        const unsigned chunk = unsigned(std::min<size_t>(out.size() - got, 1u << 24));
        const int n = unzReadCurrentFile(m_zip, out.data() + got, chunk);
        if (n <= 0) {
            ok = false;
            break;
        }
        got += size_t(n);
    }
    char extra;
    // An entry of claimed size 0 skips the loop, so this is its only read; an error (negative)
    // fails as well as surplus data.
    if (ok && unzReadCurrentFile(m_zip, &extra, 1) != 0)
        ok = false; // more data than claimed
    if (unzCloseCurrentFile(m_zip) != UNZ_OK)
        ok = false; // checksum
    if (!ok)
        out.clear();
    return ok;
}

bool CKmzArchive::OpenEntry(size_t index)
{
    CloseEntry();
    if (!m_zip || index >= m_entries.size() || index >= m_positions.size())
        return false;
    unz64_file_pos pos{m_positions[index].directory, m_positions[index].number};
    if (unzGoToFilePos64(m_zip, &pos) != UNZ_OK || unzOpenCurrentFile(m_zip) != UNZ_OK)
        return false;
    m_entryOpen = true;
    m_entryLeft = m_entries[index].size;
    return true;
}

int CKmzArchive::ReadEntry(char* buffer, int size)
{
    if (!m_entryOpen || size <= 0)
        return -1;
    // One byte past the claimed size tells a lying archive.
    const unsigned want = unsigned(std::min<uint64_t>(uint64_t(size), m_entryLeft + 1));
    const int n = unzReadCurrentFile(m_zip, buffer, want);
    if (n < 0 || uint64_t(n) > m_entryLeft)
        return -1;
    m_entryLeft -= uint64_t(n);
    return n;
}

// Also false when the caller stopped before the claimed size was read. The flag is cleared first,
// so a second call finds nothing open and returns true; only the first result tells about the
// entry.
bool CKmzArchive::CloseEntry()
{
    if (!m_entryOpen)
        return true;
    m_entryOpen = false;
    return unzCloseCurrentFile(m_zip) == UNZ_OK && m_entryLeft == 0;
}

// The first pass is exact in case and path: "sub/doc.kml" or "DOC.KML" can only be found by the
// second pass, in archive order.
int CKmzArchive::DocumentIndex() const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name == "doc.kml")
            return int(i);
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (IsKmlName(m_entries[i].name))
            return int(i);
    return -1;
}

// No dot is asked for, so "mykml" counts as well.
bool CKmzArchive::IsKmlName(std::string_view name)
{
    return EndsWithNoCase(name, "kml");
}

/*
 * Reads the files of a shapefile: the main file through a sliding window, the index mapped whole,
 * the attribute table through shapelib. The order of calls is ReadImages, CheckHeaders, then
 * GetRecord for an index entry and ReadPoly on what it returned. Record pointers lead into the
 * window and last only until a read refills it. CDbfTable runs shapelib on the same window class
 * by way of file hooks and turns the values into UTF-8. HEAP_RESERVE raises the allocator's
 * padding during a large read and puts it back afterwards.
 */
#include "transfile/ShpFileBase.h"

#include "basekit/Trace.h"
#include "win/Codepage.h"

#include <shapefil.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

using CShpFileImage = CShpFileBase::IMAGE;

// ------------------------------------------------------------ HEAP_RESERVE

namespace {

// glibc's own pad; a reserve below a few megabytes is not worth its calls.
constexpr size_t kDefaultTopPad = 128 * 1024;
constexpr size_t kLeastReserve = 4u << 20;
constexpr size_t kProbeBlock = 64 * 1024; // below glibc's least mmap threshold

} // namespace

// Grows the main heap in one step and has the kernel fill its pages ahead of use, instead of in
// many small steps. The returns after m_bActive is set still leave the destructor to restore the
// pad.
CShpFileBase::HEAP_RESERVE::HEAP_RESERVE(size_t bytes)
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    if (bytes < kLeastReserve)
        return;
    // The cap of 1 GiB also keeps the value within the int that mallopt takes.
    bytes = std::min<size_t>(bytes, size_t(1) << 30);
    m_bActive = true;
    // The pad makes the next growth of the heap take the whole reserve.
    mallopt(M_TOP_PAD, int(bytes));
    void* const before = sbrk(0);
    std::vector<void*> probes;
    bool mainHeap = true;
    if (mallinfo2().keepcost < bytes) {
        // Blocks until the heap grows: a block the size of the top would
        // be mapped apart from the heap instead.
        probes.reserve(64);
        for (int i = 0; i < 1024 && sbrk(0) == before; ++i) {
            void* block = std::malloc(kProbeBlock);
            if (!block)
                break;
            probes.push_back(block);
            // A thread with a heap of its own: brk is not its to grow.
            if (block >= sbrk(0)) {
                mainHeap = false;
                break;
            }
        }
        // Freed from last to first, so that each block borders on the free top of the heap and
        // merges into it, leaving one stretch.
        for (auto it = probes.rbegin(); it != probes.rend(); ++it)
            std::free(*it);
    }
    if (!mainHeap)
        return;
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
    const size_t top = mallinfo2().keepcost;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // The free top is the last keepcost bytes before the break. Its start is rounded up because
    // madvise wants a page boundary: with 4096-byte pages 0x1234 becomes 0x2000.
    const uintptr_t first = (end - top + page - 1) & ~(page - 1);
    if (first >= end)
        return;
    // Where the first touch of each 4 KiB page is dear even after the
    // kernel filled it (shadowed page tables), only fewer pages help: the
    // reserve asks for 2 MiB pages of its own, with or without the heap's.
    const uintptr_t huge = uintptr_t(2) << 20;
    // Only whole 2 MiB pages inside the range count: a range from 3 MiB to 9 MiB gives 4 MiB to 8
    // MiB.
    const uintptr_t hugeFirst = (first + huge - 1) & ~(huge - 1), hugeEnd = end & ~(huge - 1);
    if (hugeFirst < hugeEnd)
        madvise(reinterpret_cast<void*>(hugeFirst), hugeEnd - hugeFirst, MADV_HUGEPAGE);
    // Refused on kernels before 5.14: the pages then come one by one, as before.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)bytes;
#endif
}

// The pad applies to the whole process, so it is put back first; the trim then returns free memory
// at the heap's top beyond the usual pad.
CShpFileBase::HEAP_RESERVE::~HEAP_RESERVE()
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    if (!m_bActive)
        return;
    mallopt(M_TOP_PAD, int(kDefaultTopPad));
    malloc_trim(kDefaultTopPad);
#endif
}

namespace {

constexpr int32_t kFileCode = 9994;
constexpr int32_t kVersion = 1000;
constexpr size_t kHeaderSize = 100;

std::string LowerText(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// shapelib names the table's files itself (".dbf", ".DBF", ".cpg", ".CPG"):
// its opens go through here, so that a sibling in any case is found, and
// the file is read through one window instead of a seek and a read per row.
struct WINDOW_FILE {
    CShpFileBase::WINDOW bytes;
    uint64_t at = 0;
};

// Only plain reading gets through: "rb" is accepted, while "wb" and "rb+" give null.
SAFile OpenNoCase(const char* filename, const char* access)
{
    if (!access || access[0] != 'r' || std::strchr(access, '+'))
        return nullptr;
    auto file = std::make_unique<WINDOW_FILE>();
    if (!file->bytes.Open(FindFileNoCase(filename)))
        return nullptr;
    return reinterpret_cast<SAFile>(file.release()); // closed by CloseWindow
}

WINDOW_FILE* Window(SAFile file)
{
    return reinterpret_cast<WINDOW_FILE*>(file);
}

// Counts whole elements, like fread: with 70 bytes left, a request for 3 elements of 32 returns 2
// and moves the position by 64. Since whole comes from the bytes left, the product cannot pass the
// end of the file.
SAOffset ReadWindow(void* buffer, SAOffset size, SAOffset count, SAFile handle)
{
    WINDOW_FILE* file = Window(handle);
    if (size == 0)
        return 0;
    const uint64_t left = file->at < file->bytes.size() ? file->bytes.size() - file->at : 0;
    const size_t whole = size_t(std::min<uint64_t>(uint64_t(count), left / uint64_t(size)));
    if (whole == 0)
        return 0;
    const unsigned char* bytes = file->bytes.Bytes(file->at, whole * size_t(size));
    if (!bytes)
        return 0;
    std::memcpy(buffer, bytes, whole * size_t(size));
    file->at += whole * size_t(size);
    return SAOffset(whole);
}

SAOffset WriteWindow(void*, SAOffset, SAOffset, SAFile)
{
    return 0;
}

// A position past the end is accepted; ReadWindow then finds nothing left and returns 0.
SAOffset SeekWindow(SAFile handle, SAOffset offset, int whence)
{
    WINDOW_FILE* file = Window(handle);
    size_t base = 0;
    if (whence == SEEK_CUR)
        base = file->at;
    else if (whence == SEEK_END)
        base = file->bytes.size();
    file->at = base + uint64_t(offset);
    return 0;
}

SAOffset TellWindow(SAFile handle)
{
    return SAOffset(Window(handle)->at);
}

int FlushWindow(SAFile)
{
    return 0;
}

int CloseWindow(SAFile handle)
{
    delete Window(handle);
    return 0;
}

int RemoveNothing(const char*)
{
    return -1;
}

DBFHandle Dbf(void* handle)
{
    return static_cast<DBFHandle>(handle);
}

// The error hook receives only a text, with no handle to tie it to a table, so the message waits
// here until CDbfTable::Open picks it up. Being per thread, it does not mix the errors of tables
// opened in parallel.
thread_local std::string g_lastDbfError;

void KeepDbfError(const char* message)
{
    g_lastDbfError = message ? message : "";
}

// Checks lead bytes and the count of continuation bytes. The closing zero fails the continuation
// test, so a cut-off sequence does not lead past the end. The CP936 pair D6 D0 is refused: D6 asks
// for one continuation byte and D0 is not one.
bool IsValidUtf8(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        int extra;
        if (*p < 0x80)
            extra = 0;
        else if ((*p & 0xE0) == 0xC0 && *p >= 0xC2)
            extra = 1;
        else if ((*p & 0xF0) == 0xE0)
            extra = 2;
        else if ((*p & 0xF8) == 0xF0 && *p <= 0xF4)
            extra = 3;
        else
            return false;
        ++p;
        for (int i = 0; i < extra; ++i, ++p)
            if ((*p & 0xC0) != 0x80)
                return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

// The exact name wins without listing the folder. Otherwise the first match in name order is
// taken, such as "ROADS.DBF" for "roads.dbf"; an empty string means that there is none.
CString FindFileNoCase(const char* path)
{
    if (!path || !*path)
        return CString();
    const QString wanted = QString::fromUtf8(path);
    if (QFileInfo(wanted).isFile())
        return path;
    const QFileInfo info(wanted);
    const QDir folder = info.dir();
    const QString name = info.fileName();
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry).toUtf8().constData();
    return CString();
}

void TraceDbfError(const CString& reason)
{
    AfxTraceTime("%s [0x%08x], [%s], %s", "Open m_pCatalog Error", 0x80004005u, "DBF", reason.GetString());
}

// ---------------------------------------------------------------- CDbfTable

CDbfTable::~CDbfTable()
{
    if (m_dbf)
        DBFClose(Dbf(m_dbf));
}

int CDbfTable::Open(const char* path)
{
    if (m_dbf) {
        DBFClose(Dbf(m_dbf));
        m_dbf = nullptr;
    }
    m_strError.Empty();
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = OpenNoCase;
    hooks.FRead = ReadWindow;
    hooks.FWrite = WriteWindow;
    hooks.FSeek = SeekWindow;
    hooks.FTell = TellWindow;
    hooks.FFlush = FlushWindow;
    hooks.FClose = CloseWindow;
    hooks.Remove = RemoveNothing;
    hooks.Error = KeepDbfError;
    g_lastDbfError.clear();
    m_dbf = DBFOpenLL(path, "rb", &hooks);
    if (!m_dbf) {
        m_strError = g_lastDbfError.empty() ? CString("cannot open ") + path : CString(g_lastDbfError.c_str());
        return 0;
    }
    // A damaged header may claim more rows than the file holds: only the
    // complete rows count.
    const qint64 fileSize = QFileInfo(QString::fromUtf8(FindFileNoCase(path).GetString())).size();
    const DBFHandle dbf = Dbf(m_dbf);
    m_nRows = dbf->nRecords;
    // Also keeps the division from a zero record length. A 1000-byte file with a 97-byte header
    // and 50-byte rows holds (1000 - 97) / 50 = 18 complete rows, even if the header claims 100.
    if (dbf->nRecordLength <= 0 || fileSize < dbf->nHeaderLength)
        m_nRows = 0;
    else
        m_nRows = int(std::max<qint64>(0, std::min<qint64>(m_nRows, (fileSize - dbf->nHeaderLength) / dbf->nRecordLength)));
    if (m_nRows < dbf->nRecords)
        AfxTraceTime("%s: %d of %d rows complete", path, m_nRows, dbf->nRecords);
    m_encoding = ENC_GUESS;
    const char* page = DBFGetCodePage(Dbf(m_dbf));
    std::string cpg = LowerText(std::string(Trimmed(page ? page : "")));
    // shapelib reports the table's own language byte in the form "LDID/77"; past the five
    // characters of the prefix the number reads 77, hence CP936. Other numbers, and names not
    // listed below, leave the guess in place.
    if (cpg.rfind("ldid/", 0) == 0) {
        if (std::atoi(cpg.c_str() + 5) == 77)
            m_encoding = ENC_936;
    } else if (!cpg.empty()) {
        if (cpg == "utf-8" || cpg == "utf8" || cpg == "65001")
            m_encoding = ENC_UTF8;
        else if (cpg == "936" || cpg == "cp936" || cpg == "gbk" || cpg == "gb2312" || cpg == "gb18030" ||
                 cpg == "54936" || cpg == "ansi 936")
            m_encoding = ENC_936;
        else if (cpg == "1252" || cpg == "cp1252" || cpg == "iso-8859-1" || cpg == "88591" || cpg == "8859-1" ||
                 cpg == "iso88591" || cpg == "latin1")
            m_encoding = ENC_LATIN1;
    }
    return 1;
}

int CDbfTable::ColumnCount() const { return m_dbf ? DBFGetFieldCount(Dbf(m_dbf)) : 0; }

int CDbfTable::RowCount() const { return m_dbf ? m_nRows : 0; }

CString CDbfTable::ColumnName(int column) const
{
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    if (!m_dbf || DBFGetFieldInfo(Dbf(m_dbf), column, name, nullptr, nullptr) == FTInvalid)
        return CString();
    return Decode(name);
}

int CDbfTable::FindColumn(const char* name) const
{
    for (int c = 0; c < ColumnCount(); ++c)
        if (ColumnName(c).CompareNoCase(name) == 0)
            return c;
    return -1;
}

// Rows are checked against RowCount and not the header's claim, so a cut-off row gives an empty
// string, as does a column out of range or a null value.
CString CDbfTable::Value(int row, int column) const
{
    if (!m_dbf || row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount())
        return CString();
    const char* raw = DBFReadStringAttribute(Dbf(m_dbf), row, column);
    return Decode(raw ? raw : "");
}

// While guessing, each value is judged on its own: valid UTF-8 is kept and the rest is read as
// CP936.
CString CDbfTable::Decode(const char* bytes) const
{
    // Most values are plain or UTF-8 already: trimmed in place, copied once.
    if (m_encoding == ENC_UTF8 || (m_encoding == ENC_GUESS && IsValidUtf8(bytes))) {
        return CString(Trimmed(bytes));
    }
    std::string text;
    switch (m_encoding) {
    case ENC_936:
    case ENC_GUESS:
        text = win::Cp936ToUtf8(bytes);
        break;
    case ENC_LATIN1:
        text = QString::fromLatin1(bytes).toUtf8().constData();
        break;
    case ENC_UTF8:
        break;
    }
    return CString(Trimmed(text));
}

// ------------------------------------------------------------- CShpFileBase

CShpFileBase::~CShpFileBase() = default;

// An empty file counts as mapped, with null data and size 0, since mmap refuses a length of 0;
// CheckHeaders turns it down later. The mapping outlives the descriptor, which can be closed at
// once.
bool CShpFileBase::IMAGE::Map(const CString& path)
{
    Free();
    if (path.IsEmpty())
        return false;
    const int fd = ::open(path.GetString(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok && info.st_size > 0) {
        void* address = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        ok = address != MAP_FAILED;
        if (ok) {
            m_data = static_cast<const unsigned char*>(address);
            m_size = size_t(info.st_size);
        }
    }
    ::close(fd);
    return ok;
}

void CShpFileBase::IMAGE::Free()
{
    if (m_data)
        ::munmap(const_cast<unsigned char*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
}

bool CShpFileBase::WINDOW::Open(const CString& path)
{
    Close();
    if (path.IsEmpty())
        return false;
    m_fd = ::open(path.GetString(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return false;
    }
    m_size = uint64_t(info.st_size);
    return true;
}

void CShpFileBase::WINDOW::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_start = 0;
    m_filled = 0;
    // Swapping with an empty vector frees the buffer, which clear would not.
    std::vector<unsigned char>().swap(m_buffer);
}

// Returns length bytes at offset, or null when they cannot all be read. The pointer is good until
// a later call refills the window or Close frees it. The bounds test subtracts instead of adding,
// so a huge length cannot wrap round.
const unsigned char* CShpFileBase::WINDOW::Bytes(uint64_t offset, size_t length)
{
    if (m_fd < 0 || offset > m_size || length > m_size - offset)
        return nullptr;
    if (offset >= m_start && offset + length <= m_start + m_filled)
        return m_buffer.data() + (offset - m_start);
    // Big enough to read a large file in a few hundred calls, small enough
    // to cost next to nothing to set up.
    constexpr size_t WINDOW_BYTES = 256 * 1024;
    // Reads ahead: a request for 8 bytes at 1000 in a 300000-byte file takes 262144, so requests
    // ending by 263144 need no further read. A longer request widens the window and the end of the
    // file shortens it.
    const size_t want = size_t(std::min<uint64_t>(std::max(length, WINDOW_BYTES), m_size - offset));
    if (m_buffer.size() < want)
        m_buffer.resize(want);
    // The old range is given up before reading and m_filled grows only by bytes that arrived, so a
    // failed read leaves no stale content marked as valid. pread may deliver less than asked,
    // hence the loop.
    m_start = offset;
    m_filled = 0;
    while (m_filled < want) {
        const ssize_t got = ::pread(m_fd, m_buffer.data() + m_filled, want - m_filled, off_t(offset + m_filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        m_filled += size_t(got);
    }
    return m_filled >= length ? m_buffer.data() : nullptr;
}

int CShpFileBase::ReadImages(const char* prefix)
{
    FreeImages();
    const CString base = prefix ? prefix : "";
    if (!m_main.Open(FindFileNoCase(base + "shp")) || !m_index.Map(FindFileNoCase(base + "shx"))) {
        FreeImages();
        return 0;
    }
    return 1;
}

void CShpFileBase::FreeImages()
{
    m_main.Close();
    m_index.Free();
}

// The main pointer stays valid through the loop because the index is mapped and does not use the
// window. The file code is big-endian, the version little-endian. A file shorter than its header
// fails.
int CShpFileBase::CheckHeaders()
{
    const unsigned char* main = m_main.Bytes(0, kHeaderSize);
    for (const unsigned char* header : {main, m_index.size() >= kHeaderSize ? m_index.data() : nullptr}) {
        if (!header || ShpReadBE32(header) != kFileCode || ShpReadLE32(header + 28) != kVersion)
            return 0;
    }
    return 1;
}

int CShpFileBase::HeaderShapeType()
{
    const unsigned char* header = m_main.Bytes(0, kHeaderSize);
    return header ? ShpReadLE32(header + 32) : 0;
}

// An entry takes 8 bytes after the 100 of the header: 185 bytes give 10 records, and the remaining
// 5 bytes are ignored.
size_t CShpFileBase::IndexCount() const
{
    return m_index.size() < kHeaderSize ? 0 : (m_index.size() - kHeaderSize) / 8;
}

// k must be below IndexCount; it is not checked here. RECORD_SKIP gives up one record, while
// RECORD_STOP tells the caller to end: differing lengths mean that index and main file no longer
// agree.
CShpFileBase::RECORD_STATE CShpFileBase::GetRecord(size_t k, SHP_CONTENT& out)
{
    const unsigned char* entry = m_index.data() + kHeaderSize + 8 * k;
    // Offsets and lengths count 16-bit words: 50 means byte 100, the first after the header. The
    // cast to uint32_t keeps an offset with its top bit set from turning negative.
    const uint64_t offset = 2ull * uint32_t(ShpReadBE32(entry));
    const int32_t indexLength = ShpReadBE32(entry + 4);
    const unsigned char* header = offset < kHeaderSize ? nullptr : m_main.Bytes(offset, 8);
    if (!header)
        return RECORD_SKIP;
    const int32_t length = ShpReadBE32(header + 4);
    if (length != indexLength)
        return RECORD_STOP;
    const uint64_t bytes = 2ull * uint32_t(length);
    // Fewer than 2 words cannot hold the 4-byte type. This read may move the window, so header
    // must not be used after it; record starts at the record's head again.
    const unsigned char* record = length < 2 ? nullptr : m_main.Bytes(offset, size_t(8 + bytes));
    if (!record)
        return RECORD_SKIP;
    out.data = record + 8;
    out.length = size_t(bytes);
    out.type = ShpReadLE32(out.data);
    return RECORD_OK;
}

bool CShpFileBase::ReadPoly(const SHP_CONTENT& content, bool withZ, SHP_POLY& out)
{
    if (content.length < 44)
        return false;
    const int32_t parts = ShpReadLE32(content.data + 36);
    const int32_t points = ShpReadLE32(content.data + 40);
    if (parts < 0 || points < 0)
        return false;
    // 44 bytes lead up to the part table, then come 4 per part and 16 per point: one part of 5
    // points gives 44 + 4 + 80 = 128. Without Z the length must match exactly; with Z at least 16
    // + 40 more are needed, and measures may follow. Checking before the resize keeps a wrong
    // count from asking for memory the record does not justify.
    const uint64_t xyEnd = 44ull + 4ull * uint64_t(parts) + 16ull * uint64_t(points);
    if (withZ) {
        if (xyEnd + 16 + 8ull * uint64_t(points) > content.length)
            return false;
    } else if (xyEnd != content.length) {
        return false;
    }
    out.parts = parts;
    out.points = points;
    out.starts.resize(size_t(parts) + 1);
    int previous = 0;
    for (int i = 0; i < parts; ++i) {
        const int32_t start = ShpReadLE32(content.data + 44 + 4 * size_t(i));
        // Starts may not fall or pass the point count, so each part's range lies inside the vertex
        // array. Equal starts are allowed and give an empty part.
        if (start < previous || start > points)
            return false;
        out.starts[size_t(i)] = start;
        previous = start;
    }
    out.starts[size_t(parts)] = points;
    out.xy = content.data + 44 + 4 * size_t(parts);
    out.z = withZ ? out.xy + 16 * size_t(points) + 16 : nullptr;
    return true;
}

/*
 * Unpacks ZIP and RAR archives into a folder and takes the KML text out of a KMZ file, without
 * relying on the names and sizes an archive declares. Names pass through EntryNameToUtf8 and
 * SafeEntryPath; TargetFolder then creates files and folders by descriptor below its root and
 * counts the bytes written. CheckZip walks a ZIP before anything is unpacked from it, while RAR
 * archives have no such pass and depend on the counts made during writing. A refused entry does
 * not stop the others, but unpacking returns 1 only when every entry succeeded.
 */
#include "opt/Unzip.h"

#include "basekit/FileUtil.h"
#include "basekit/Handles.h"
#include "basekit/Trace.h"
#include "win/Codepage.h"
#include "win/String.h"

#include <archive.h>
#include <archive_entry.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view KML_DOCUMENT_ENTRY = "doc.kml";
constexpr std::string_view XML_START = "<?xml ";
constexpr std::string_view KML_END = "</kml>";
constexpr size_t COPY_CHUNK = 64 * 1024;

struct UnzipCloser {
    void operator()(void* zip) const { unzClose(static_cast<unzFile>(zip)); }
};
using UnzipPtr = std::unique_ptr<void, UnzipCloser>;

struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveReadFree>;

// The lead byte sets the length, 1 to 4, and the bytes after it must have the form 10xxxxxx. The
// code page 936 bytes D6 D0 fail: D6 announces two bytes, but D0 does not continue it.
bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Windows tools store names in code page 936 without saying so; names that
// already read as UTF-8 are kept.
std::string EntryNameToUtf8(std::string_view raw, bool flaggedUtf8)
{
    if (flaggedUtf8 || IsValidUtf8(raw))
        return std::string(raw);
    return win::Cp936ToUtf8(raw);
}

// Where the entries of one archive go. Every folder on the way is opened
// without following links, so neither a name nor a link already in the
// target folder can lead outside it.
class TargetFolder {
public:
    // limit: what all files written together may hold.
    TargetFolder(const char* folder, ULONGLONG limit) : m_left(limit)
    {
        std::error_code ec;
        // create_directories also returns false for a folder that already exists, so only ec tells
        // of a failure.
        if (folder && *folder && (std::filesystem::create_directories(folder, ec), !ec))
            m_root.reset(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    bool IsOpen() const { return bool(m_root); }

    // Opens (makes) the folder that holds the last part of rel, and gives
    // that last part. An empty rel or a part that is no folder fails.
    UniqueFd OpenParent(const std::string& rel, std::string& leaf) const
    {
        // A duplicate, so that replacing dir on the way down leaves m_root open. For "a/b/c.txt"
        // the loop steps into a, then b, and leaf becomes "c.txt".
        UniqueFd dir(::dup(m_root.get()));
        size_t start = 0;
        for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', start)) {
            const std::string part = rel.substr(start, slash - start);
            start = slash + 1;
            // An existing name is let through here; the open below then refuses it unless it is a
            // real folder.
            if (::mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
                return UniqueFd();
            UniqueFd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next)
                return UniqueFd();
            dir = std::move(next);
        }
        leaf = rel.substr(start);
        return leaf.empty() ? UniqueFd() : std::move(dir);
    }

    bool MakeFolder(const std::string& rel) const
    {
        std::string leaf;
        UniqueFd parent = OpenParent(rel, leaf);
        if (!parent)
            return false;
        if (::mkdirat(parent.get(), leaf.c_str(), 0755) == 0)
            return true;
        struct stat st {};
        // errno is read before fstatat can change it. An existing folder counts as made, a link to
        // one does not.
        return errno == EEXIST && ::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
    }

    // Writes one file from read(buffer, size) -> bytes, 0 at the end, < 0 on
    // error. An existing file is replaced; a link in its place is not
    // followed. A failed or oversized file is removed again.
    template <class Reader>
    bool WriteFile(const std::string& rel, Reader&& read) const
    {
        std::string leaf;
        UniqueFd parent = OpenParent(rel, leaf);
        if (!parent)
            return false;
        UniqueFd out(::openat(parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out)
            return false;
        std::vector<char> buffer(COPY_CHUNK);
        ULONGLONG total = 0;
        bool ok = true;
        for (;;) {
            const long n = read(buffer.data(), buffer.size());
            if (n == 0)
                break;
            // Real bytes are counted, since a declared size may be wrong, and before the write, so
            // that nothing over a limit reaches the disk. total bounds this file, m_left all files
            // of the archive together. The test n < 0 comes before the casts, which would turn a
            // negative n into a huge number.
            total += ULONGLONG(n < 0 ? 0 : n);
            if (n < 0 || total > CUnzip::MAX_ENTRY_SIZE || ULONGLONG(n) > m_left
                || !WriteAll(out.get(), buffer.data(), size_t(n))) {
                ok = false;
                break;
            }
            m_left -= ULONGLONG(n);
        }
        // Closed first whatever ok says, as a write error may show only here.
        ok = out.close() && ok;
        if (!ok)
            ::unlinkat(parent.get(), leaf.c_str(), 0);
        return ok;
    }

private:
    static bool WriteAll(int fd, const char* data, size_t size)
    {
        // write may take only part of the data, so the rest is sent again. A result of 0 counts as
        // failure, or the loop might not end.
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    UniqueFd m_root;
    // Shared by all files of one target and lowered by the const WriteFile; the bytes of a file
    // that fails later are not given back.
    mutable ULONGLONG m_left;
};

ULONGLONG FileSize(const char* path)
{
    struct stat st {};
    return path && ::stat(path, &st) == 0 && st.st_size > 0 ? ULONGLONG(st.st_size) : 0;
}

void TraceRefused(const char* archivePath, std::string_view name, const char* why)
{
    AfxTraceTime("unpack %s: entry \"%.*s\" refused (%s)", archivePath, int(name.size()), name.data(), why);
}

// One entry of an open ZIP archive; the current file is not open yet.
bool UnzipCurrentEntry(unzFile zip, const TargetFolder& target, const char* zipPath)
{
    unz_file_info64 info {};
    // Zeroed and passed one byte short, so the name stays terminated even when it fills the
    // buffer.
    char rawName[1024] = {};
    if (unzGetCurrentFileInfo64(zip, &info, rawName, sizeof rawName - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    const std::string name = EntryNameToUtf8(rawName, (info.flag & 0x800) != 0);
    const std::string rel = SafeEntryPath(name);
    if (rel.empty()) {
        TraceRefused(zipPath, name, "path leaves the folder");
        return false;
    }
    // For entries made on Unix the upper 16 bits of external_fa hold the file mode, which marks a
    // link.
    const bool madeOnUnix = (info.version >> 8) == 3;
    if (madeOnUnix && S_ISLNK(mode_t(info.external_fa >> 16))) {
        TraceRefused(zipPath, name, "link");
        return false;
    }
    // Tested on name, because SafeEntryPath drops the ending slash: "docs/" gives rel "docs". name
    // cannot be empty here, since rel is not.
    if (name.back() == '/' || name.back() == '\\')
        return target.MakeFolder(rel);
    if (info.uncompressed_size > CUnzip::MAX_ENTRY_SIZE) {
        TraceRefused(zipPath, name, "too large");
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    const bool written = target.WriteFile(rel, [zip](char* buffer, size_t size) -> long {
        return unzReadCurrentFile(zip, buffer, unsigned(size));
    });
    // A CRC mismatch shows only at the close.
    const bool intact = unzCloseCurrentFile(zip) == UNZ_OK;
    return written && intact;
}

// The bytes of "doc.kml" (any case, at the root of the archive), or false.
bool ReadKmlDocumentEntry(const char* kmzPath, std::string& bytes)
{
    UnzipPtr zip(unzOpen64(kmzPath));
    if (!zip)
        return false;
    std::string why;
    if (!CUnzip::CheckZip(zip.get(), FileSize(kmzPath), &why)) {
        AfxTraceTime("kmz %s: %s", kmzPath, why.c_str());
        return false;
    }
    unzFile z = static_cast<unzFile>(zip.get());
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        unz_file_info64 info {};
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(z, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // Compares the whole name, so "sub/doc.kml" is passed over. The first match decides the
        // result.
        if (CString(name).CompareNoCase(KML_DOCUMENT_ENTRY.data()) != 0)
            continue;
        if (info.uncompressed_size > CUnzip::MAX_ENTRY_SIZE || unzOpenCurrentFile(z) != UNZ_OK)
            return false;
        bytes.clear();
        char buffer[COPY_CHUNK];
        int n = 0;
        while ((n = unzReadCurrentFile(z, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, size_t(n));
            if (bytes.size() > CUnzip::MAX_ENTRY_SIZE)
                break;
        }
        const bool intact = unzCloseCurrentFile(z) == UNZ_OK;
        // n is still above 0 after the break for size and below 0 on a read error; both fail here.
        return n == 0 && intact;
    }
    return false;
}

} // namespace

// Returns a view into text, valid only as long as text is. Bytes before the XML declaration and
// after the first closing kml mark that follows it are left out; without either mark the view is
// empty.
std::string_view CutKmlDocument(std::string_view text)
{
    const size_t start = text.find(XML_START);
    if (start == std::string_view::npos)
        return {};
    const size_t end = text.find(KML_END, start);
    if (end == std::string_view::npos)
        return {};
    return text.substr(start, end + KML_END.size() - start);
}

// Builds a relative path with single forward slashes, or an empty string, which callers take as a
// refusal. "a\b/./c.txt" becomes "a/b/c.txt"; "/a", "C:a" and "a/../b" give an empty string, the
// last although it would stay inside.
std::string SafeEntryPath(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return {};
    if (name.size() >= 2 && name[1] == ':')
        return {};
    std::string rel;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return {};
        if (!rel.empty())
            rel += '/';
        rel += part;
    }
    return rel;
}

ULONGLONG CUnzip::TotalLimit(ULONGLONG archiveSize)
{
    // Compared by division first, as the product could overflow; the limit then stays at the
    // largest value. An archive of 50 MB allows 5000 MB, or MIN_TOTAL_SIZE if that is more.
    const ULONGLONG scaled = archiveSize > ~0ull / 100 ? ~0ull : archiveSize * 100;
    return std::max(MIN_TOTAL_SIZE, scaled);
}

// Inflates nothing: the declared sizes must fit the limit together, and no two entries may share
// compressed bytes, by which a small file could unpack to a huge one. It moves the current entry
// of zip, so callers must go to the first file again.
bool CUnzip::CheckZip(void* zip, ULONGLONG archiveSize, std::string* why)
{
    unzFile z = static_cast<unzFile>(zip);
    const ULONGLONG limit = TotalLimit(archiveSize);
    struct SPAN {
        ZPOS64_T begin, end;
    };
    std::vector<SPAN> spans;
    ULONGLONG total = 0;
    auto refuse = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    unz_global_info64 global {};
    if (unzGetGlobalInfo64(z, &global) == UNZ_OK && global.number_entry == 0)
        return true;
    int rc = unzGoToFirstFile(z);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return refuse("压缩文件已损坏");
        // Each size is capped at limit + 1, enough to be refused, so that huge declared sizes
        // cannot make the sum wrap round.
        total += std::min<ULONGLONG>(info.uncompressed_size, limit + 1);
        if (total > limit)
            return refuse("压缩文件解压后过大");
        if (info.compressed_size == 0)
            continue;
        // Raw: the local header is read and checked, nothing is inflated.
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(z, &method, &level, 1) != UNZ_OK)
            return refuse("压缩文件已损坏");
        const ZPOS64_T begin = unzGetCurrentFileZStreamPos64(z);
        unzCloseCurrentFile(z);
        spans.push_back({begin, begin + info.compressed_size});
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return refuse("压缩文件已损坏");
    // Once sorted by begin, only neighbours need comparing. 100 to 200 and 150 to 250 are refused;
    // 200 to 300 after 100 to 200 passes, as end is exclusive.
    std::sort(spans.begin(), spans.end(), [](const SPAN& a, const SPAN& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end)
            return refuse("压缩文件的条目共用压缩数据（压缩炸弹）");
    return true;
}

int CUnzip::Pkunzip(const char* zipPath, const char* outFolder)
{
    UnzipPtr zip(zipPath ? unzOpen64(zipPath) : nullptr);
    if (!zip) {
        AfxTraceTime("unpack %s: not a readable zip archive", zipPath ? zipPath : "");
        return 0;
    }
    std::string why;
    // Checked before TargetFolder makes the folder, so a refused archive leaves nothing on disk.
    if (!CheckZip(zip.get(), FileSize(zipPath), &why)) {
        AfxTraceTime("unpack %s: %s", zipPath, why.c_str());
        return 0;
    }
    const TargetFolder target(outFolder, TotalLimit(FileSize(zipPath)));
    if (!target.IsOpen())
        return 0;
    unzFile z = static_cast<unzFile>(zip.get());
    bool all = true;
    int rc = unzGoToFirstFile(z);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(z))
        all = UnzipCurrentEntry(z, target, zipPath) && all;
    return all && rc == UNZ_END_OF_LIST_OF_FILE ? 1 : 0;
}

int CUnzip::UncompressFilePkunzip_kmz(const char* kmzPath, const char* outPath)
{
    if (!kmzPath || !outPath)
        return 0;
    // Removed first, so that a failure below cannot leave an older result to be taken for this
    // one.
    std::remove(outPath);
    std::string bytes;
    if (!ReadKmlDocumentEntry(kmzPath, bytes)) {
        AfxTraceTime("kmz %s: no readable doc.kml", kmzPath);
        return 0;
    }
    const std::string_view kml = CutKmlDocument(bytes);
    if (kml.empty())
        return 0;
    return FileBufferWrite(kml.data(), kml.size(), outPath);
}

int CUnzip::UnRAR(const char* rarPath, const char* outFolder)
{
    ArchivePtr a(archive_read_new());
    if (!a || !rarPath)
        return 0;
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    if (archive_read_open_filename(a.get(), rarPath, COPY_CHUNK) != ARCHIVE_OK) {
        AfxTraceTime("unpack %s: %s", rarPath, archive_error_string(a.get()));
        return 0;
    }
    const TargetFolder target(outFolder, TotalLimit(FileSize(rarPath)));
    if (!target.IsOpen())
        return 0;
    bool all = true;
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    // ARCHIVE_WARN still delivers a usable entry. Any other result but ARCHIVE_OK ends the loop,
    // and only ARCHIVE_EOF counts as the normal end.
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = archive_entry_pathname(entry);
        // utf8 is null when the stored name cannot be converted; the raw bytes then go through the
        // same test as the names of a ZIP.
        const std::string name = utf8 ? std::string(utf8) : EntryNameToUtf8(raw ? raw : "", false);
        const std::string rel = SafeEntryPath(name);
        const auto type = archive_entry_filetype(entry);
        // Stays false unless MakeFolder or WriteFile succeeds, so each refusal below fails the
        // archive as a whole. A hard link can carry the type of a regular file and so has its own
        // test.
        bool ok = false;
        if (rel.empty())
            TraceRefused(rarPath, name, "path leaves the folder");
        else if (type == AE_IFDIR)
            ok = target.MakeFolder(rel);
        else if (type != AE_IFREG || archive_entry_hardlink(entry))
            TraceRefused(rarPath, name, "link or special file");
        else if (archive_entry_size_is_set(entry) && ULONGLONG(archive_entry_size(entry)) > MAX_ENTRY_SIZE)
            TraceRefused(rarPath, name, "too large");
        else
            ok = target.WriteFile(rel, [&a](char* buffer, size_t size) -> long {
                return long(archive_read_data(a.get(), buffer, size));
            });
        all = ok && all;
    }
    if (rc != ARCHIVE_EOF) {
        AfxTraceTime("unpack %s: %s", rarPath, archive_error_string(a.get()));
        return 0;
    }
    return all ? 1 : 0;
}

/*
 * Reserves a whole 24-bit BMP on disk, then copies tiles into it through short-lived shared
 * mappings that cover just the rows a tile touches. Creating or reopening closes the previous
 * file, fixes the dimensions and row size that tile writes use, and sets m_hFile last, so a failed
 * attempt leaves the object closed. Pixel rows are stored bottom-up, so both the tile's position
 * and its own row order are turned over on the way into the file.
 */
#include "paintkit/LargeBmp.h"

#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "gdiplus/Image.h"
#include "win/MessageBox.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace {

void PutU16(BYTE* p, unsigned v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

// Writes the low byte first, as BMP fields require on a host of either byte order: 40 becomes 28
// 00 00 00 in hexadecimal.
void PutU32(BYTE* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}

// A writable view of part of the file, aligned as mmap needs.
class CFileView {
public:
    // mmap takes only page-aligned offsets, so the mapping begins at the page boundary at or below
    // start and m_data skips the surplus. With 4096-byte pages, start 10000 and length 500 give
    // base 8192, a mapping of 2308 bytes and data 1808 bytes in. When mmap fails, Data() stays
    // null and errno still holds the reason.
    CFileView(int fd, ULONGLONG start, ULONGLONG length)
    {
        const ULONGLONG page = ULONGLONG(sysconf(_SC_PAGESIZE));
        const ULONGLONG base = start - start % page;
        m_length = size_t(start + length - base);
        void* p = mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(base));
        if (p != MAP_FAILED) {
            m_base = static_cast<BYTE*>(p);
            m_data = m_base + (start - base);
        }
    }
    ~CFileView()
    {
        if (m_base)
            munmap(m_base, m_length);
    }
    CFileView(const CFileView&) = delete;
    CFileView& operator=(const CFileView&) = delete;

    BYTE* Data() const { return m_data; }

private:
    BYTE* m_base = nullptr;
    BYTE* m_data = nullptr;
    size_t m_length = 0;
};

} // namespace

CLargeBmp::~CLargeBmp() { CloseBmpFile(); }

ULONGLONG CLargeBmp::FreeDiskSpace(const char* folder) const { return GetDiskFreeSpaceA(folder); }

int CLargeBmp::CreateBmpFile(const char* path, UINT width, UINT height)
{
    CloseBmpFile();
    m_strError.Empty();
    // The header holds width and height as int32 and rows are addressed by an
    // int32 row size.
    if (width > UINT(INT_MAX) || height > UINT(INT_MAX) || RowSize(width) > ULONGLONG(INT_MAX)) {
        m_strError.Format("%u x %u is too large for a BMP", width, height);
        AfxTraceTime("CreateBmpFile %s: %s", path, m_strError.GetString());
        return 0;
    }
    m_width = int(width);
    m_height = int(height);
    m_rowSize = int(RowSize(width));
    // Multiplied in 64 bits, since the file may exceed 4 GB. An image of 5 x 2 pixels has rows of
    // 15 bytes padded to 16, which gives 54 + 32 = 86 bytes.
    m_fileSize = HEADER_SIZE + ULONGLONG(m_rowSize) * height;

    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        m_strError = "no folder " + CString(folder.string());
        return 0;
    }
    if (FreeDiskSpace(folder.c_str()) < m_fileSize) {
        m_strError = LARGEBMP_DISK_FULL;
        AfxMessageBox(LARGEBMP_DISK_FULL, MB_OK, 0);
        return 0;
    }

    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_strError = std::strerror(errno);
        return 0;
    }
    // Blocks are reserved now; a sparse file would fail (SIGBUS) in the
    // middle of the tiles when the disk fills.
    const int err = posix_fallocate(fd, 0, off_t(m_fileSize));
    // The free-space figure read above can be out of date by now, so a full disk is reported here
    // as well. posix_fallocate returns its error code and does not set errno.
    if (err != 0) {
        ::close(fd);
        ::unlink(path);
        if (err == ENOSPC) {
            m_strError = LARGEBMP_DISK_FULL;
            AfxMessageBox(LARGEBMP_DISK_FULL, MB_OK, 0);
        } else {
            m_strError = std::strerror(err);
            AfxTraceTime("CreateBmpFile %s: %s", path, std::strerror(err));
        }
        return 0;
    }
    {
        CFileView header(fd, 0, HEADER_SIZE);
        BYTE* h = header.Data();
        if (!h) {
            m_strError = std::strerror(errno);
            ::close(fd);
            ::unlink(path);
            return 0;
        }
        // Fields not set below stay zero, which in the compression field means uncompressed.
        std::memset(h, 0, HEADER_SIZE);
        h[0] = 'B';
        h[1] = 'M';
        PutU32(h + 2, std::uint32_t(m_fileSize)); // the format has 32 bits for it
        PutU32(h + 10, HEADER_SIZE);
        PutU32(h + 14, 40);
        PutU32(h + 18, std::uint32_t(m_width));
        PutU32(h + 22, std::uint32_t(m_height));
        PutU16(h + 26, 1);
        PutU16(h + 28, 24);
    }
    m_hFile = fd;
    return 1;
}

int CLargeBmp::OpenBmpFile(const char* path, UINT width, UINT height)
{
    CloseBmpFile();
    if (width > UINT(INT_MAX) || height > UINT(INT_MAX) || RowSize(width) > ULONGLONG(INT_MAX))
        return 0;
    const ULONGLONG size = HEADER_SIZE + RowSize(width) * height;
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    BYTE h[HEADER_SIZE];
    // The real file length is compared, not the header's 32-bit size field, which wraps above 4
    // GB. The top byte is widened to UINT because shifting it as an int could reach the sign bit.
    const bool same = fstat(fd, &st) == 0 && ULONGLONG(st.st_size) == size &&
                      ::pread(fd, h, HEADER_SIZE, 0) == HEADER_SIZE && h[0] == 'B' && h[1] == 'M' &&
                      (h[18] | h[19] << 8 | h[20] << 16 | UINT(h[21]) << 24) == width &&
                      (h[22] | h[23] << 8 | h[24] << 16 | UINT(h[25]) << 24) == height && h[28] == 24;
    if (!same) {
        ::close(fd);
        return 0;
    }
    m_width = int(width);
    m_height = int(height);
    m_rowSize = int(RowSize(width));
    m_fileSize = size;
    m_hFile = fd;
    return 1;
}

bool CLargeBmp::WriteBmpToFile(Gdiplus::Bitmap* bitmap, CPoint pos, int rowMode)
{
    m_strError.Empty();
    if (m_hFile < 0 || !bitmap) {
        m_strError = m_hFile < 0 ? "the picture file is not open" : "no tile";
        return false;
    }
    const LONGLONG w = bitmap->GetWidth();
    const LONGLONG h = bitmap->GetHeight();
    if (w == 0 || h == 0)
        return true;
    // r0 is the lowest file row the tile covers. In a 1000-row image, a 256-row tile at pos.y 0 in
    // mode 0 gets r0 744 and fills file rows 744 to 999. The 64-bit arithmetic keeps the bounds
    // test below from overflowing.
    const LONGLONG r0 = rowMode ? LONGLONG(pos.y) : LONGLONG(m_height) - pos.y - h;
    if (pos.x < 0 || pos.x + w > m_width || r0 < 0 || r0 + h > m_height) {
        m_strError.Format("a %lld x %lld tile at (%d, %d) lies outside the %d x %d image", (long long)w, (long long)h,
                          pos.x, pos.y, m_width, m_height);
        AfxTraceTime("WriteBmpToFile: %s", m_strError.GetString());
        return false;
    }
    // A file cut short behind our back: its pages past the end would end the
    // program (SIGBUS) instead of failing the write.
    struct stat st {};
    if (fstat(m_hFile, &st) != 0 || ULONGLONG(st.st_size) < m_fileSize) {
        m_strError = "the picture file was cut short";
        AfxTraceTime("WriteBmpToFile: %s", m_strError.GetString());
        return false;
    }
    const ULONGLONG start = HEADER_SIZE + ULONGLONG(m_rowSize) * ULONGLONG(r0);
    // The view spans whole file rows, but the copy changes just 3 x w bytes in each, so
    // neighbouring tiles and the row padding keep their contents.
    CFileView view(m_hFile, start, ULONGLONG(m_rowSize) * ULONGLONG(h));
    if (!view.Data()) {
        m_strError = CString("cannot map the file: ") + std::strerror(errno);
        AfxTraceTime("WriteBmpToFile: %s", m_strError.GetString());
        return false;
    }
    Gdiplus::Rect area(0, 0, int(w), int(h));
    Gdiplus::BitmapData data{};
    if (bitmap->LockBits(&area, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat24bppRGB, &data) != Gdiplus::Ok) {
        m_strError = "the tile cannot be read";
        return false;
    }
    const BYTE* source = static_cast<const BYTE*>(data.Scan0);
    // The tile's top row goes to the highest row of the view: with h 256, i 0 lands in view row
    // 255. Source rows advance by the lock's own Stride, which need not equal m_rowSize.
    for (LONGLONG i = 0; i < h; ++i)
        std::memcpy(view.Data() + ULONGLONG(m_rowSize) * ULONGLONG(h - 1 - i) + 3 * ULONGLONG(pos.x),
                    source + LONGLONG(data.Stride) * i, size_t(3 * w));
    bitmap->UnlockBits(&data);
    return true;
}

void CLargeBmp::CloseBmpFile()
{
    if (m_hFile < 0)
        return;
    ::close(m_hFile);
    m_hFile = -1;
}

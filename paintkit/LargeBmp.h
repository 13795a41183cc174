#pragma once
// An uncompressed 24-bit BMP assembled tile by tile through a mapping of the
// file, so that images far larger than memory can be written.

#include "win/Rect.h"
#include "win/String.h"
#include "win/Types.h"

namespace Gdiplus {
class Bitmap;
}

// The message when the disk cannot hold the file.
constexpr const char* LARGEBMP_DISK_FULL = "磁盘空间不足";

class CLargeBmp {
public:
    CLargeBmp() = default;
    virtual ~CLargeBmp();
    CLargeBmp(const CLargeBmp&) = delete;
    CLargeBmp& operator=(const CLargeBmp&) = delete;

    // Makes the file at its full size, every pixel black, and writes its
    // header. The disk space is taken at once: a disk that cannot hold the
    // file gives "磁盘空间不足" here, never a failure while tiles are written.
    // 1 when the file is ready; 0 leaves no file behind, with the reason in
    // Error().
    int CreateBmpFile(const char* path, UINT width, UINT height);
    // Opens a file CreateBmpFile made before for writing more of it (an
    // export that goes on): 1 when it is a BMP of width x height of that size.
    int OpenBmpFile(const char* path, UINT width, UINT height);
    // Writes the bitmap with its top-left pixel at pos. Row mode 0: pos.y
    // counts image rows from the top; otherwise file rows from the bottom.
    // A tile that does not lie wholly inside the image is refused. False
    // when the tile could not be written, with the reason in Error().
    bool WriteBmpToFile(Gdiplus::Bitmap* bitmap, CPoint pos, int rowMode);
    // Closes the file; a second call does nothing.
    void CloseBmpFile();
    // Why the last create or write failed.
    const CString& Error() const { return m_strError; }

    // The stored layout: rows of 3 x width bytes padded to 4, bottom row first.
    static constexpr int HEADER_SIZE = 54;
    static ULONGLONG RowSize(UINT width) { return (ULONGLONG(width) * 3 + 3) & ~ULONGLONG(3); }

protected:
    // Free bytes on the file system that holds the folder.
    virtual ULONGLONG FreeDiskSpace(const char* folder) const;

private:
    int m_hFile = -1;
    ULONGLONG m_fileSize = 0;
    int m_width = 0;
    int m_height = 0;
    int m_rowSize = 0;
    CString m_strError;
};

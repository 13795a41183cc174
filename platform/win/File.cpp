/*
 * Implements file access twice behind one interface: CFile passes each operation to a POSIX
 * descriptor, and CMemFile does the same work on a byte vector with its own position. In CFile,
 * m_fd is -1 whenever nothing is open, and opening, closing and destruction all rely on that.
 * Failed system calls mostly become a CFileException built from errno and the stored path, while
 * the plain queries return 0 or FALSE instead.
 */
#include "win/File.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void ThrowErrno(const CString& path)
{
    // Saved first, because the calls that build the exception may change errno.
    const int err = errno;
    throw CFileException(CFileException::CauseFromErrno(err), err, path);
}

} // namespace

CFile::CFile(const char* path, UINT flags)
{
    // When this throws, the destructor does not run, but a failed Open has left m_fd at -1, so no
    // descriptor is lost.
    CFileException error;
    if (!Open(path, flags, &error))
        throw error;
}

CFile::~CFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

BOOL CFile::Open(const char* path, UINT flags, CFileException* error)
{
    // An object can be opened again: the earlier descriptor is closed first, even if the new open
    // then fails.
    Abort();
    int oflags = O_CLOEXEC;
    // The low two bits choose the access; both 2 and 3 open for reading and writing. The share and
    // type flags are not looked at here.
    switch (flags & 3) {
    case modeRead: oflags |= O_RDONLY; break;
    case modeWrite: oflags |= O_WRONLY; break;
    default: oflags |= O_RDWR; break;
    }
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        if (!(flags & modeNoTruncate))
            oflags |= O_TRUNC;
    }
    // 0644 is the mode of a newly created file, before the process's umask removes bits.
    m_fd = ::open(path ? path : "", oflags, 0644);
    if (m_fd < 0) {
        if (error)
            *error = CFileException(CFileException::CauseFromErrno(errno), errno, path);
        return FALSE;
    }
    m_strFileName = path;
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count)
{
    auto* out = static_cast<char*>(buffer);
    UINT done = 0;
    // One read may deliver less than was asked for, so the loop goes on until the buffer is full
    // or the file ends. A result below count therefore means the end was reached.
    while (done < count) {
        const ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0) {
            // A signal interrupted the call before it moved any bytes, so it is simply repeated.
            if (errno == EINTR)
                continue;
            ThrowErrno(m_strFileName);
        }
        if (n == 0)
            break;
        done += UINT(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count)
{
    const auto* in = static_cast<const char*>(buffer);
    UINT done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(m_strFileName);
        }
        // A partial write moves the start forward: with 100 bytes to go and 60 taken, the next
        // call sends the 40 from offset 60.
        done += UINT(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    // Any value other than begin and current counts from the end.
    const int whence = from == begin ? SEEK_SET : (from == current ? SEEK_CUR : SEEK_END);
    const off_t pos = ::lseek(m_fd, off_t(offset), whence);
    if (pos < 0)
        ThrowErrno(m_strFileName);
    return ULONGLONG(pos);
}

ULONGLONG CFile::GetPosition() const
{
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    return pos < 0 ? 0 : ULONGLONG(pos);
}

ULONGLONG CFile::GetLength() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return 0;
    return ULONGLONG(st.st_size);
}

void CFile::SetLength(ULONGLONG length)
{
    if (::ftruncate(m_fd, off_t(length)) != 0)
        ThrowErrno(m_strFileName);
}

void CFile::Flush()
{
    // fsync gives EINVAL for things that cannot be synchronised, such as a pipe; that is not
    // treated as an error.
    if (m_fd >= 0 && ::fsync(m_fd) != 0 && errno != EINVAL)
        ThrowErrno(m_strFileName);
}

void CFile::Close()
{
    if (m_fd >= 0) {
        const int fd = m_fd;
        // Cleared before the close, so that a close that fails and throws is not tried again by
        // the destructor on a number that may by then belong to another file.
        m_fd = -1;
        if (::close(fd) != 0)
            ThrowErrno(m_strFileName);
    }
}

void CFile::Abort()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

CString CFile::GetFileName() const
{
    const int slash = m_strFileName.ReverseFind('/');
    // Without a slash ReverseFind gives -1, and Mid(0) returns the whole name. For "/tmp/a.txt"
    // the slash is at 4 and Mid(5) gives "a.txt".
    return m_strFileName.Mid(slash + 1);
}

BOOL CFile::GetStatus(const char* path, CFileStatus& status)
{
    struct stat st {};
    if (!path || ::stat(path, &st) != 0)
        return FALSE;
    status.m_ctime = CTime(st.st_ctime);
    status.m_mtime = CTime(st.st_mtime);
    status.m_atime = CTime(st.st_atime);
    status.m_size = ULONGLONG(st.st_size);
    status.m_attribute = S_ISDIR(st.st_mode) ? 0x10 : 0;
    status.m_szFullName = path;
    return TRUE;
}

void CFile::Remove(const char* path)
{
    if (::unlink(path) != 0)
        ThrowErrno(path);
}

void CFile::Rename(const char* from, const char* to)
{
    if (::rename(from, to) != 0)
        ThrowErrno(from);
}

CMemFile::CMemFile(const BYTE* data, UINT size) : m_data(data, data + size) {}

UINT CMemFile::Read(void* buffer, UINT count)
{
    // The position may lie beyond the end after a Seek; the test keeps the unsigned subtraction
    // from wrapping and makes such a read return 0.
    const size_t n = std::min<size_t>(count, m_pos < m_data.size() ? m_data.size() - m_pos : 0);
    if (n)
        std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return UINT(n);
}

void CMemFile::Write(const void* buffer, UINT count)
{
    // Writing past the end grows the buffer, and a gap left by an earlier Seek is filled with
    // zeros.
    if (m_pos + count > m_data.size())
        m_data.resize(m_pos + count);
    if (count)
        std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos += count;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from)
{
    const LONGLONG base = from == begin ? 0 : (from == current ? LONGLONG(m_pos) : LONGLONG(m_data.size()));
    // Only a place before the start is refused. With 10 bytes, -3 from the end gives 7, and 5 from
    // the end gives 15, which is allowed.
    if (base + offset < 0)
        throw CFileException(CFileException::badSeek);
    m_pos = size_t(base + offset);
    return m_pos;
}

void CMemFile::SetLength(ULONGLONG length)
{
    m_data.resize(size_t(length));
    // Shortening pulls the position back to the new end; CFile's ftruncate leaves the descriptor's
    // position alone.
    m_pos = std::min(m_pos, m_data.size());
}

std::vector<BYTE> CMemFile::Detach()
{
    // The buffer is handed over and left empty, so the position must restart too, or the next
    // Write would pad up to the old one.
    m_pos = 0;
    return std::exchange(m_data, {});
}

/*
 * Closes descriptors, files and SQLite handles for their owner types, and writes whole buffers to
 * a descriptor.
 */
#include "basekit/Handles.h"

#include <sqlite3.h>

#include <cerrno>
#include <unistd.h>

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool UniqueFd::close()
{
    // Ownership is given up before closing, so even after a failed close the destructor does not
    // close the number again.
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

bool CloseFile(FilePtr& file)
{
    std::FILE* f = file.release();
    return !f || std::fclose(f) == 0;
}

bool WriteAllFd(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        // A write may take part of the data; the loop goes on with the rest.
        data += n;
        size -= size_t(n);
    }
    return true;
}

void SqliteCloser::operator()(sqlite3* db) const
{
    // The v2 form postpones the real close until the last statement is finalized, so a connection
    // may be released before its StatementPtr.
    sqlite3_close_v2(db);
}

void StatementFinalizer::operator()(sqlite3_stmt* st) const
{
    sqlite3_finalize(st);
}

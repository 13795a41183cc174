#pragma once
// The handles the program owns. Window-system handles are Qt values: a null
// icon is QIcon().isNull(); copies of one icon share its cacheKey(), which
// stands for the handle's identity. C handles (file descriptors, FILE*,
// SQLite connections and statements) get one owner type each, here, so that
// business code never calls a close function itself.

#include "win/Types.h"

#include <QCursor>
#include <QIcon>

#include <cstdio>
#include <memory>

using HICON = QIcon;
using HCURSOR = QCursor;

// Icon-size flags of WM_SETICON.
constexpr int ICON_SMALL = 0;
constexpr int ICON_BIG = 1;

// A file descriptor that closes itself.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : m_fd(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept
    {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Hands the descriptor over; the caller closes it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);
    // Closes now and tells whether the close succeeded (a write is complete
    // only then). True when there was nothing to close.
    bool close();

private:
    int m_fd;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
// Closes a written file now: false when its last bytes could not be written.
bool CloseFile(FilePtr& file);

// Writes all of data to fd, again after an interrupted call; false with errno
// set when a write fails (EIO when it writes nothing).
bool WriteAllFd(int fd, const char* data, size_t size);

struct sqlite3;
struct sqlite3_stmt;
struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* st) const;
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

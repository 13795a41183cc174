/*
 * Reads an .xls file into a sheet in one of two ways. ReadXls first offers it to the program's own
 * record reader, which takes only workbooks with a long shared string. For the others it forks a
 * child that checks the file's structure, reads the cells with freexl and sends them through a
 * pipe. The parent fills the sheet as they arrive and keeps it only when the end mark, a good
 * status and a normal exit have all come; a broken transfer empties it again.
 */
#include "transfile/XlsReader.h"

#include "basekit/Trace.h"
#include "transfile/XlsBiffReader.h"
#include "transfile/XlsCompound.h"

#include <freexl.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <memory>

namespace {

// unique_ptr calls this only for a handle that is not null, so an open that leaves raw null closes
// nothing.
struct FreexlClose {
    void operator()(const void* handle) const { freexl_close(handle); }
};
using FreexlPtr = std::unique_ptr<const void, FreexlClose>;

// freexl's texts of dates: "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS", "HH:MM:SS".
bool ParseFreexlDate(const char* text, unsigned short type, double& serial)
{
    // 1899-12-30 is serial 0, so a time alone, which keeps this date, gives 0 days plus its
    // fraction: 12:00:00 becomes 0.5.
    int y = 1899, m = 12, d = 30, hh = 0, mm = 0, ss = 0;
    if (type == FREEXL_CELL_TIME) {
        if (std::sscanf(text, "%d:%d:%d", &hh, &mm, &ss) != 3)
            return false;
    } else if (type == FREEXL_CELL_DATE) {
        if (std::sscanf(text, "%d-%d-%d", &y, &m, &d) != 3)
            return false;
    } else if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &m, &d, &hh, &mm, &ss) != 6)
        return false;
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    // Years are counted from March, which puts a leap day at the very end: January and February
    // belong to the year before, and 1 March has doy 0.
    const int yy = y - (m <= 2);
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The first three terms count the days from 1970-01-01; 25569 is the serial of that day.
    long long days = (long long)era * 146097 + doe - 719468 + 25569;
    // Excel's serials count a 29 February 1900 that never was, so the days before it are one lower
    // than the true distance from 1899-12-30. 1900-01-01 is 2 days away but serial 1, 1900-02-28
    // is 60 but serial 59; 1900-03-01 keeps 61.
    if (type != FREEXL_CELL_TIME && days > 0 && days < 61)
        days -= 1;
    serial = double(days) + (hh * 3600 + mm * 60 + ss) / 86400.0;
    return true;
}

// freexl trusts the compound file's chains, sizes and record lengths and
// reads past its buffers when they lie: a file whose structure is not sound
// is refused before freexl sees it.
bool StructureIsSound(const char* path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    // The file was opened at its end, so tellg gives its size; on failure it gives -1, hence the
    // max.
    std::string bytes(size_t(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    std::string why;
    if (CheckXlsCompoundFile(bytes, &why))
        return true;
    AfxTraceTime("XLS %s: %s", path, why.c_str());
    return false;
}

// What freexl reads, in the child's words to its parent.
enum CHILD_STATUS : uint8_t { CHILD_OK = 0, CHILD_MISSING = 1, CHILD_DAMAGED = 2, CHILD_ENCRYPTED = 3 };

using CELL_SINK = std::function<void(int row, int col, const XLS_CELL& cell)>;

// Runs in the child. Each return of false comes before the first cell is sent; after that, a cell
// freexl cannot give is skipped and the rest goes on.
bool ReadXlsHere(const char* path, const CELL_SINK& sink, CString& reason)
{
    if (::access(path, F_OK) != 0) {
        reason = "文件不存在";
        return false;
    }
    if (!StructureIsSound(path)) {
        reason = "工作簿已损坏";
        return false;
    }
    const void* raw = nullptr;
    const int opened = freexl_open(path, &raw);
    // Owns the handle from here on, so each return below closes it.
    FreexlPtr handle(raw);
    if (opened != FREEXL_OK) {
        reason = opened == FREEXL_FILE_NOT_FOUND ? "文件不存在" : "工作簿已损坏";
        return false;
    }
    unsigned int password = 0;
    if (freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) {
        reason = "工作簿已加密";
        return false;
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_select_active_worksheet(handle.get(), 0) != FREEXL_OK
        || freexl_worksheet_dimensions(handle.get(), &rows, &cols) != FREEXL_OK) {
        reason = "工作簿已损坏";
        return false;
    }
    for (unsigned int r = 0; r < rows && r < unsigned(CXlsSheet::MAX_ROWS); ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(handle.get(), r, c, &value) != FREEXL_OK)
                continue;
            XLS_CELL cell;
            switch (value.type) {
            case FREEXL_CELL_INT:
                cell.kind = XLS_CELL::NUMBER;
                cell.number = value.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.kind = XLS_CELL::NUMBER;
                cell.number = value.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell.kind = XLS_CELL::TEXT;
                cell.text = value.value.text_value ? value.value.text_value : "";
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                if (value.value.text_value && ParseFreexlDate(value.value.text_value, value.type, cell.number))
                    cell.kind = XLS_CELL::DATE;
                break;
            default:
                break;
            }
            if (cell.kind != XLS_CELL::EMPTY)
                sink(int(r), int(c), cell);
        }
    }
    return true;
}

// Gathers values and writes them out once 64 KB have come together. Value sends the raw bytes of a
// variable, which the parent can take back unchanged because the child is a fork of the same
// program.
class CPipeWriter {
public:
    explicit CPipeWriter(int fd) : m_fd(fd) {}
    ~CPipeWriter() { Flush(); }
    void Bytes(const void* data, size_t size)
    {
        m_buffer.append(static_cast<const char*>(data), size);
        if (m_buffer.size() >= 65536)
            Flush();
    }
    template <class T>
    void Value(T v) { Bytes(&v, sizeof v); }
    void Flush()
    {
        // write may take only part of the data or be interrupted by a signal, so it goes on from
        // where it stopped.
        size_t done = 0;
        while (done < m_buffer.size()) {
            const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                // The nonzero exit makes the parent drop what it has received.
                _exit(CHILD_DAMAGED);
            }
            done += size_t(n);
        }
        m_buffer.clear();
    }

private:
    int m_fd;
    std::string m_buffer;
};

// The child: reads with freexl and hands every cell over as it comes, then
// the end mark and its status.
[[noreturn]] void RunChild(const char* path, int fd)
{
    CString reason;
    CHILD_STATUS status = CHILD_OK;
    {
        // The block must end before _exit, which runs no destructors: the writer's destructor
        // sends the last cells and the status.
        CPipeWriter out(fd);
        const CELL_SINK sink = [&out](int row, int col, const XLS_CELL& cell) {
            // A cell is 22 bytes and then its text: mark, row, column, kind, number and text
            // length. ReadXls must read the same types in the same order.
            out.Value(uint8_t(1));
            out.Value(int32_t(row));
            out.Value(int32_t(col));
            out.Value(uint8_t(cell.kind));
            out.Value(cell.number);
            out.Value(uint32_t(cell.text.size()));
            out.Bytes(cell.text.data(), cell.text.size());
        };
        if (!ReadXlsHere(path, sink, reason))
            status = reason == "文件不存在" ? CHILD_MISSING : reason == "工作簿已加密" ? CHILD_ENCRYPTED : CHILD_DAMAGED;
        out.Value(uint8_t(0));
        out.Value(uint8_t(status));
    }
    // Exit code 0 even for a refused file, as the status byte tells that. _exit leaves out the
    // exit handlers and stdio buffers copied from the parent.
    _exit(0);
}

class CPipeReader {
public:
    explicit CPipeReader(int fd) : m_fd(fd) {}
    bool Bytes(void* data, size_t size)
    {
        char* out = static_cast<char*>(data);
        while (size > 0) {
            if (m_pos == m_end && !Fill())
                return false;
            const size_t n = std::min(size, m_end - m_pos);
            std::memcpy(out, m_buffer + m_pos, n);
            m_pos += n;
            out += n;
            size -= n;
        }
        return true;
    }
    template <class T>
    bool Value(T& v) { return Bytes(&v, sizeof v); }

private:
    bool Fill()
    {
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            // The limit holds for each wait, not for the whole transfer: a large workbook may take
            // longer, as long as the pipe is not silent for 60 seconds.
            const int ready = ::poll(&p, 1, CHILD_TIME_LIMIT_MS);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false; // the child hangs
            const ssize_t n = ::read(m_fd, m_buffer, sizeof m_buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_pos = 0;
            m_end = size_t(n);
            return true;
        }
    }
    static constexpr int CHILD_TIME_LIMIT_MS = 60000;
    int m_fd;
    char m_buffer[65536];
    size_t m_pos = 0, m_end = 0;
};

} // namespace


namespace {

enum LONG_STRINGS { LONG_STRINGS_NONE, LONG_STRINGS_READ };

// freexl reads a shared string over two records at most: a sound workbook
// with a longer one is read by the program's own reader of its records
// (reason empty when it was read).
LONG_STRINGS ReadXlsWithLongStrings(const char* path, CXlsSheet& sheet, CString& reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return LONG_STRINGS_NONE;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string stream, why;
    // XlsWorkbookStream checks the structure first. An unsound file therefore also gives
    // LONG_STRINGS_NONE and goes on to the child, which refuses it with a status.
    if (!XlsWorkbookStream(bytes, stream) || !XlsHasLongSharedString(stream))
        return LONG_STRINGS_NONE;
    if (ReadBiff8Sheet(stream, sheet, why)) {
        reason.Empty();
    } else {
        AfxTraceTime("XLS %s: %s", path, why.c_str());
        sheet = CXlsSheet();
        reason = "工作簿已损坏";
    }
    return LONG_STRINGS_READ;
}

} // namespace

// freexl 1.0.6 reads past its buffers on some damaged files: it runs in a
// child process, so that such a file is reported as damaged and nothing more.
bool ReadXls(const char* path, CXlsSheet& sheet, CString& reason)
{
    // Stands for the failures that set no text of their own, such as those of pipe2 and fork.
    reason = "工作簿已损坏";
    if (ReadXlsWithLongStrings(path, sheet, reason) != LONG_STRINGS_NONE)
        return reason.IsEmpty();
    int fds[2];
    // O_CLOEXEC keeps both ends out of programs started by exec meanwhile; a copy of the write end
    // there would hold back the end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        RunChild(path, fds[1]);
    }
    ::close(fds[1]);
    // The parent's own write end is closed by now, so a child that dies ends the reading at once
    // instead of after the time limit.
    bool whole = false;
    uint8_t status = CHILD_DAMAGED;
    {
        auto reader = std::make_unique<CPipeReader>(fds[0]);
        for (;;) {
            uint8_t more = 0;
            if (!reader->Value(more))
                break;
            if (more == 0) {
                whole = reader->Value(status);
                break;
            }
            int32_t row = 0, col = 0;
            uint8_t kind = 0;
            uint32_t length = 0;
            XLS_CELL cell;
            // The kind is tested before the cast to the enum and the length before the string is
            // allocated, with 16777216 bytes as the limit. A break here leaves whole false.
            if (!reader->Value(row) || !reader->Value(col) || !reader->Value(kind) || !reader->Value(cell.number)
                || !reader->Value(length) || kind > XLS_CELL::ERROR || length > (1u << 24))
                break;
            cell.kind = XLS_CELL::Kind(kind);
            std::string text(length, '\0');
            if (length > 0 && !reader->Bytes(text.data(), length))
                break;
            cell.text = std::move(text);
            sheet.Set(row, col, std::move(cell));
        }
    }
    ::close(fds[0]);
    int exitStatus = 0;
    // The child may still be hanging or writing; without the kill, waitpid could block for good.
    // The wait is needed either way, or the child would stay behind as a zombie.
    if (!whole)
        ::kill(child, SIGKILL);
    while (::waitpid(child, &exitStatus, 0) < 0 && errno == EINTR) {
    }
    if (!whole || !WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0) {
        AfxTraceTime("freexl could not read %s", path);
        sheet = CXlsSheet();
        return false;
    }
    if (status != CHILD_OK) {
        sheet = CXlsSheet();
        // Only the status byte crosses the pipe, so the child's reason is turned back into its
        // text here.
        reason = status == CHILD_MISSING ? "文件不存在" : status == CHILD_ENCRYPTED ? "工作簿已加密" : "工作簿已损坏";
        return false;
    }
    return true;
}

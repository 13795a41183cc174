/*
 * Turns group codes and values into DXF text and gathers it in one buffer of fixed size. Raw fills
 * the buffer and calls Flush when it is full; Flush hands the bytes to Drain, which a derived
 * class may replace to send them elsewhere. CopyFrom appends a range of another file, past the
 * buffer where it can. The first error is kept until Reset, and later output is dropped, so
 * callers may write on and check once at the end, after a last Flush.
 */
#include "transfile/DxfWriter.h"

#include "basekit/Handles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// One setting for the whole process, read when a writer is constructed; writers that exist already
// keep their size.
size_t& ChunkSize()
{
    static size_t chunk = CDxfWriter::kChunk;
    return chunk;
}

} // namespace

size_t DxfFormatNumber(double value, char* out, size_t size)
{
    // Gives the shortest digits that read back as the same double, without an exponent. out must
    // have room for at least one character.
    const auto [end, error] = std::to_chars(out, out + size, value, std::chars_format::fixed);
    if (error != std::errc()) {
        out[0] = '0';
        return 1;
    }
    size_t n = size_t(end - out);
    // Trailing zeros after a point go, and a "-0" left by them reads "0".
    if (std::memchr(out, '.', n)) {
        // Only reached with a point in the text, so the zeros of "100" stay.
        while (n > 0 && out[n - 1] == '0')
            --n;
        if (n > 0 && out[n - 1] == '.')
            --n;
        if (n == 2 && out[0] == '-' && out[1] == '0') {
            out[0] = '0';
            n = 1;
        }
    }
    return n;
}

// Returns the previous size so that the caller can restore it.
size_t CDxfWriter::SetChunk(size_t bytes)
{
    const size_t previous = ChunkSize();
    ChunkSize() = std::max<size_t>(bytes, 1);
    return previous;
}

CDxfWriter::CDxfWriter() : CDxfWriter(ChunkSize()) {}

// A capacity of 0 would leave Raw looping without ever placing a byte, hence the minimum of 1.
CDxfWriter::CDxfWriter(size_t chunk) : m_buffer(new char[std::max<size_t>(chunk, 1)]), m_cap(std::max<size_t>(chunk, 1)) {}

CDxfWriter::~CDxfWriter() = default;

void CDxfWriter::Number(int code, double value)
{
    // The longest fixed form of a double (a subnormal) has some 330 characters.
    char text[512];
    Text(code, std::string_view(text, DxfFormatNumber(value, text, sizeof text)));
}

void CDxfWriter::Integer(int code, long long value)
{
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    Text(code, std::string_view(text, error == std::errc() ? size_t(end - text) : 0));
}

void CDxfWriter::Hex(int code, uint64_t value)
{
    char text[16];
    char* p = text + sizeof text;
    do {
        *--p = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value);
    Text(code, std::string_view(p, size_t(text + sizeof text - p)));
}

void CDxfWriter::Code(int code)
{
    char text[16];
    // The code is padded to three columns: 0 is written as two blanks and "0".
    const int n = std::snprintf(text, sizeof text, "%3d\n", code);
    Raw(std::string_view(text, size_t(std::max(n, 0))));
}

void CDxfWriter::Raw(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (m_len == m_cap)
            Flush(); // empties the buffer, failed or not
        const size_t n = std::min(bytes.size(), m_cap - m_len);
        std::memcpy(m_buffer.get() + m_len, bytes.data(), n);
        m_len += n;
        bytes.remove_prefix(n);
    }
}

void CDxfWriter::CopyFrom(int fd, uint64_t offset, uint64_t length)
{
    // File to file inside the kernel where it can: the bytes are not copied
    // out to the buffer and back.
    if (m_fd >= 0 && length > 0 && Flush()) {
        // The flush has put the buffered text into the file first, so the copied range lands
        // behind it.
        loff_t from = loff_t(offset);
        while (length > 0) {
            const ssize_t n = ::copy_file_range(fd, &from, m_fd, nullptr, size_t(length), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // another file system, or no support: through the buffer
            // These bytes bypass Flush, so they are counted here.
            m_drained += uint64_t(n);
            length -= uint64_t(n);
        }
        // The kernel moved from past what it copied, so after a partial copy the loop below takes
        // up only the rest.
        offset = uint64_t(from);
    }
    while (length > 0 && !m_error) {
        if (m_len == m_cap && !Flush())
            return;
        const size_t wanted = size_t(std::min<uint64_t>(length, m_cap - m_len));
        const ssize_t n = ::pread(fd, m_buffer.get() + m_len, wanted, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 means the source ends before length bytes; it has no errno, so EIO stands
        // for it.
        if (n <= 0) {
            Fail(n < 0 ? errno : EIO);
            return;
        }
        m_len += size_t(n);
        offset += uint64_t(n);
        length -= uint64_t(n);
    }
}

bool CDxfWriter::Flush()
{
    if (m_error) {
        // What comes after a failed write is dropped: the file is lost anyway.
        m_len = 0;
        return false;
    }
    if (m_len == 0)
        return true;
    if (!Drain(m_buffer.get(), m_len)) {
        Fail(errno ? errno : EIO);
        m_len = 0;
        return false;
    }
    // Counted only after Drain succeeds: while it runs, the count still covers just the earlier
    // buffers, which is the offset where this one belongs.
    m_drained += m_len;
    m_len = 0;
    return true;
}

bool CDxfWriter::Drain(const char* data, size_t size)
{
    if (m_fd < 0) {
        // Flush takes its error from errno, so a writer without a file must set one.
        errno = EBADF;
        return false;
    }
    return WriteAllFd(m_fd, data, size);
}

void CDxfWriter::Fail(int error)
{
    // The first error stays, as later ones are mostly its consequences. 0 would mean no error, so
    // it becomes EIO.
    if (!m_error)
        m_error = error ? error : EIO;
}

// Discards buffered bytes without writing them and lets a failed writer be used again.
void CDxfWriter::Reset()
{
    m_len = 0;
    m_drained = 0;
    m_error = 0;
}

#pragma once
// CDxfWriter: DXF text, a line for the group code ("%3d") and a line for its
// value, written through a buffer of bounded size to a file descriptor, so
// that a drawing of any size is written without holding it. Numbers come out
// as FloatToString writes them: the shortest decimal that reads back the
// same value, never an exponent.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

class CDxfWriter {
public:
    // The buffer's size unless another is given.
    static constexpr size_t kChunk = size_t(1) << 20;
    // The size writers made from now on get (tests make it small); the
    // previous one.
    static size_t SetChunk(size_t bytes);

    CDxfWriter();
    explicit CDxfWriter(size_t chunk);
    virtual ~CDxfWriter();
    CDxfWriter(const CDxfWriter&) = delete;
    CDxfWriter& operator=(const CDxfWriter&) = delete;

    // The descriptor full buffers are written to (not owned).
    void Attach(int fd) { m_fd = fd; }

    void Text(int code, std::string_view value);
    void Number(int code, double value);
    void Integer(int code, long long value);
    void Hex(int code, uint64_t value);
    // The code line alone (its value follows later).
    void Code(int code);
    void Raw(std::string_view bytes);
    // Appends length bytes of the file fd from offset.
    void CopyFrom(int fd, uint64_t offset, uint64_t length);
    // Writes what the buffer holds; false once any write failed.
    bool Flush();

    bool Failed() const { return m_error != 0; }
    // The errno of the first failed write (0 when none failed).
    int Error() const { return m_error; }
    // The bytes handed to the writer so far.
    uint64_t Size() const { return m_drained + m_len; }

protected:
    // Takes a full buffer; false (with errno set) when it cannot.
    virtual bool Drain(const char* data, size_t size);
    // The bytes not drained yet: [Size() - Pending(), Size()).
    const char* Buffered() const { return m_buffer.get(); }
    size_t Pending() const { return m_len; }
    uint64_t Drained() const { return m_drained; }
    void Fail(int error);
    void Reset();

private:
    char* Room(size_t bytes);

    std::unique_ptr<char[]> m_buffer;
    size_t m_cap = 0;
    size_t m_len = 0;
    uint64_t m_drained = 0;
    int m_fd = -1;
    int m_error = 0;
};

// Formats a number as CDxfWriter::Number writes it; the text's length.
size_t DxfFormatNumber(double value, char* out, size_t size);

inline char* CDxfWriter::Room(size_t bytes)
{
    return m_cap - m_len >= bytes ? m_buffer.get() + m_len : nullptr;
}

inline void CDxfWriter::Text(int code, std::string_view value)
{
    char* p = Room(value.size() + 8);
    if (!p || code < 0 || code > 999) {
        Code(code);
        Raw(value);
        Raw("\n");
        return;
    }
    // "%3d\n" for the codes a drawing uses, without the call.
    if (code < 100) {
        p[0] = ' ';
        p[1] = code < 10 ? ' ' : char('0' + code / 10);
        p[2] = char('0' + code % 10);
    } else {
        p[0] = char('0' + code / 100);
        p[1] = char('0' + code / 10 % 10);
        p[2] = char('0' + code % 10);
    }
    p[3] = '\n';
    p += 4;
    for (size_t i = 0; i < value.size(); ++i)
        p[i] = value[i];
    p[value.size()] = '\n';
    m_len += value.size() + 5;
}

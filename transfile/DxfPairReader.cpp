#include "transfile/DxfPairReader.h"

#include <cctype>
#include <cstring>

namespace {

constexpr size_t kChunk = size_t(1) << 20;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool ParseCode(std::string_view line, int& code)
{
    size_t i = 0, n = line.size();
    while (i < n && IsBlank(line[i]))
        ++i;
    while (n > i && IsBlank(line[n - 1]))
        --n;
    if (i == n || n - i > 5)
        return false;
    bool negative = false;
    if (line[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == n)
        return false;
    int value = 0;
    for (; i < n; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        value = value * 10 + (line[i] - '0');
    }
    code = negative ? -value : value;
    return true;
}

bool IsSpaceOnly(std::string_view line)
{
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

bool CDxfPairReader::Open(const char* path, uint64_t offset)
{
    m_file.reset(path ? std::fopen(path, "rb") : nullptr);
    m_buffer.assign(kChunk, 0);
    m_pos = m_len = 0;
    m_base = offset;
    m_eof = m_error = false;
    if (!m_file)
        return false;
    return offset == 0 || fseeko(m_file.get(), off_t(offset), SEEK_SET) == 0;
}

bool CDxfPairReader::Fill()
{
    if (!m_file || m_eof)
        return false;
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_len - m_pos);
        m_base += m_pos;
        m_len -= m_pos;
        m_pos = 0;
    }
    if (m_len == m_buffer.size())
        m_buffer.resize(m_buffer.size() * 2);
    const size_t wanted = m_buffer.size() - m_len;
    const size_t read = std::fread(m_buffer.data() + m_len, 1, wanted, m_file.get());
    m_len += read;
    if (read < wanted) {
        m_eof = true;
        m_error = std::ferror(m_file.get()) != 0;
    }
    return read > 0;
}

bool CDxfPairReader::StartsWith(const char* bytes)
{
    const size_t n = std::strlen(bytes);
    while (m_len - m_pos < n && Fill()) {
    }
    return m_len - m_pos >= n && std::memcmp(m_buffer.data() + m_pos, bytes, n) == 0;
}

bool CDxfPairReader::AtEnd()
{
    return m_pos >= m_len && !Fill();
}

bool CDxfPairReader::ReadLine(std::string_view& line, bool& newline)
{
    if (AtEnd())
        return false;
    size_t searched = 0;
    for (;;) {
        const char* start = m_buffer.data() + m_pos;
        const size_t left = m_len - m_pos;
        const void* eol = std::memchr(start + searched, '\n', left - searched);
        size_t length;
        if (eol) {
            length = size_t(static_cast<const char*>(eol) - start);
            m_pos += length + 1;
            newline = true;
        } else if (m_eof) {
            length = left;
            m_pos = m_len;
            newline = false;
        } else {
            searched = left;
            Fill();
            continue;
        }
        while (length > 0 && start[length - 1] == '\r')
            --length;
        line = std::string_view(start, length);
        return true;
    }
}

CDxfPairReader::STATE CDxfPairReader::Next(int& code, std::string& value)
{
    std::string_view line;
    bool newline = false;
    if (!ReadLine(line, newline))
        return m_error ? PAIR_BAD : PAIR_END;
    const bool blank = IsSpaceOnly(line);
    const bool isCode = ParseCode(line, code);
    // The line view dies with the next read.
    if ((!newline || AtEnd()) && blank)
        return m_error ? PAIR_BAD : PAIR_END;
    if (!isCode || !newline || m_error)
        return PAIR_BAD;
    if (!ReadLine(line, newline)) {
        value.clear();
        return m_error ? PAIR_BAD : PAIR_READ;
    }
    if (code == 0) {
        size_t b = 0, e = line.size();
        while (b < e && std::isspace(static_cast<unsigned char>(line[b])))
            ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1])))
            --e;
        line = line.substr(b, e - b);
    }
    value.assign(line.data(), line.size());
    return m_error ? PAIR_BAD : PAIR_READ;
}

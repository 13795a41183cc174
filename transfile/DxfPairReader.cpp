#include "transfile/DxfPairReader.h"

#include <cctype>

namespace {

constexpr size_t kChunk = size_t(1) << 20;
// Bytes past the buffer's capacity that a look at 64 bytes at once may read.
constexpr size_t kPad = 64;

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

// Most lines of a drawing are a few bytes long: 16 bytes looked at at once
// find their end without a branch on each byte. end may lie up to kPad
// bytes before the end of the buffer's memory.
inline const char* FindNewline(const char* from, const char* end)
{
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    for (const char* p = from; p < end; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
        if (mask) {
            const char* hit = p + __builtin_ctz(mask);
            return hit < end ? hit : nullptr;
        }
    }
    return nullptr;
#else
    const char* stop = end - from > 32 ? from + 32 : end;
    for (const char* p = from; p < stop; ++p)
        if (*p == '\n')
            return p;
    return stop < end ? static_cast<const char*>(std::memchr(stop, '\n', size_t(end - stop))) : nullptr;
#endif
}

bool IsSpaceOnly(std::string_view line)
{
    for (char c : line)
        if (!(c == ' ' || (c >= '\t' && c <= '\r')))
            return false;
    return true;
}

} // namespace

std::string_view CDxfPairReader::TrimmedSlow(std::string_view line)
{
    size_t b = 0, e = line.size();
    while (b < e && std::isspace(static_cast<unsigned char>(line[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1])))
        --e;
    return line.substr(b, e - b);
}

bool CDxfPairReader::Open(const char* path, uint64_t offset)
{
    m_file.reset(path ? std::fopen(path, "rb") : nullptr);
    m_buffer.assign(kChunk + kPad, 0);
    m_pos = m_len = 0;
    m_maskValid = false;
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
    m_maskValid = false;
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_len - m_pos);
        m_base += m_pos;
        m_len -= m_pos;
        m_pos = 0;
    }
    const size_t capacity = m_buffer.size() - kPad;
    if (m_len == capacity)
        m_buffer.resize(capacity * 2 + kPad);
    const size_t wanted = m_buffer.size() - kPad - m_len;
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

inline bool CDxfPairReader::AtEnd()
{
    return m_pos >= m_len && !Fill();
}

inline bool CDxfPairReader::ReadLine(std::string_view& line, bool& newline)
{
    if (AtEnd())
        return false;
    size_t searched = 0;
    for (;;) {
        const char* start = m_buffer.data() + m_pos;
        const size_t left = m_len - m_pos;
        const char* eol = FindNewline(start + searched, start + left);
        size_t length;
        if (eol) {
            length = size_t(eol - start);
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

CDxfPairReader::STATE CDxfPairReader::NextSlow(int& code, std::string_view& value)
{
    // Both lines in the buffer, each with its line end: no refill, no end of
    // the file to look for.
    const size_t codeAt = LineEnd(m_pos);
    if (codeAt < m_len) {
        const size_t valueAt = LineEnd(codeAt + 1);
        if (valueAt < m_len) {
            const char* const begin = m_buffer.data() + m_pos;
            const char* const codeEnd = m_buffer.data() + codeAt;
            const char* const valueEnd = m_buffer.data() + valueAt;
            const bool isCode = ParseShortCode(begin, codeEnd, code) || ParseCode(WithoutReturns(begin, codeEnd), code);
            if (!isCode || m_error)
                return PAIR_BAD;
            m_pos = size_t(valueEnd + 1 - m_buffer.data());
            value = WithoutReturns(codeEnd + 1, valueEnd);
            if (code == 0)
                value = TrimmedName(value);
            return PAIR_READ;
        }
    }
    std::string_view line;
    bool newline = false;
    if (!ReadLine(line, newline))
        return m_error ? PAIR_BAD : PAIR_END;
    const bool isCode = ParseCode(line, code);
    // A blank last line ends the file. The line view dies with the next
    // read, so it is looked at before a read that could refill the buffer.
    if (!newline || m_pos >= m_len) {
        const bool blank = IsSpaceOnly(line);
        if ((!newline || AtEnd()) && blank)
            return m_error ? PAIR_BAD : PAIR_END;
    }
    if (!isCode || !newline || m_error)
        return PAIR_BAD;
    if (!ReadLine(line, newline)) {
        value = std::string_view();
        return m_error ? PAIR_BAD : PAIR_READ;
    }
    value = code == 0 ? TrimmedName(line) : line;
    return m_error ? PAIR_BAD : PAIR_READ;
}

void CDxfPairReader::SkipPairs()
{
    if (m_error || m_pos >= m_len)
        return;
    const char* const data = m_buffer.data();
    const size_t len = m_len;
    size_t pos = m_pos;
    // The line ends of the 64 bytes from blockAt, those passed cleared: the
    // lowest is the end of the next line.
    size_t blockAt = pos;
    uint64_t bits = NewlineBits(data + pos);
    if (len - pos < 64)
        bits &= (uint64_t(1) << (len - pos)) - 1;
    const auto lineEnd = [&]() -> size_t {
        while (!bits) {
            blockAt += 64;
            if (blockAt >= len)
                return len;
            bits = NewlineBits(data + blockAt);
            if (len - blockAt < 64)
                bits &= (uint64_t(1) << (len - blockAt)) - 1;
        }
        const size_t at = blockAt + size_t(__builtin_ctzll(bits));
        bits &= bits - 1;
        return at;
    };
    for (;;) {
        const size_t codeAt = lineEnd();
        if (codeAt >= len)
            break;
        const size_t valueAt = lineEnd();
        int code = 0;
        if (valueAt >= len || !ParseShortCode(data + pos, data + codeAt, code) || code == 0)
            break;
        pos = valueAt + 1;
    }
    m_pos = pos;
    m_maskValid = false;
}

CDxfPairReader::STATE CDxfPairReader::NextRecord(int& code, std::string_view& value)
{
    for (;;) {
        SkipPairs();
        const STATE state = Next(code, value);
        if (state != PAIR_READ || code == 0)
            return state;
    }
}

CDxfPairReader::STATE CDxfPairReader::Next(int& code, std::string& value)
{
    std::string_view view;
    const STATE state = Next(code, view);
    value.assign(view.data(), view.size());
    return state;
}

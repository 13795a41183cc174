#include "transfile/DxfPairReader.h"

#include <cctype>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bit i set when p[i] is a line end, i < 64.
inline uint64_t NewlineBits(const char* p)
{
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        bits |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)))) << (16 * i);
    }
    return bits;
#else
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        bits |= uint64_t(p[i] == '\n') << i;
    return bits;
#endif
}

// The usual code line, one to three characters of digits right-aligned in
// spaces ("  0", " 10", "330"), read without a branch on its form, which
// changes from one pair to the next; false sends any other to ParseCode.
inline bool ParseShortCode(const char* begin, const char* end, int& code)
{
    const size_t n = size_t(end - begin);
    if (n - 1 > 2)
        return false;
    // Taken as three characters, spaces added on the left.
    const unsigned char c0 = n == 3 ? begin[0] : ' ';
    const unsigned char c1 = n >= 2 ? end[-2] : ' ';
    const unsigned char c2 = end[-1];
    const unsigned d0 = unsigned(c0 - '0'), d1 = unsigned(c1 - '0'), d2 = unsigned(c2 - '0');
    const bool digit0 = d0 < 10, digit1 = d1 < 10, digit2 = d2 < 10;
    const bool space0 = c0 == ' ', space1 = c1 == ' ';
    // Spaces, then digits, and a digit last.
    const bool usual = digit2 & ((digit1 & (digit0 | space0)) | (space1 & space0));
    code = int((digit0 ? d0 : 0) * 100 + (digit1 ? d1 : 0) * 10 + d2);
    return usual;
}

inline const char* WithoutReturns(const char* begin, const char* end)
{
    while (end > begin && end[-1] == '\r')
        --end;
    return end;
}

// A "0" pair's value names a record: no white space around it counts.
inline std::string_view TrimmedName(std::string_view line)
{
    // A name with a visible ASCII character at each end has nothing to trim
    // in any locale.
    const auto visible = [](char c) { return c > ' ' && c < 0x7f; };
    if (!line.empty() && visible(line.front()) && visible(line.back()))
        return line;
    size_t b = 0, e = line.size();
    while (b < e && std::isspace(static_cast<unsigned char>(line[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1])))
        --e;
    return line.substr(b, e - b);
}

bool IsSpaceOnly(std::string_view line)
{
    for (char c : line)
        if (!(c == ' ' || (c >= '\t' && c <= '\r')))
            return false;
    return true;
}

} // namespace

bool CDxfPairReader::Open(const char* path, uint64_t offset)
{
    m_file.reset(path ? std::fopen(path, "rb") : nullptr);
    m_buffer.assign(kChunk + kPad, 0);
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

// Line by line, refilling the buffer as needed: every pair that is not read
// at once.
CDxfPairReader::STATE CDxfPairReader::NextLine(int& code, std::string_view& value)
{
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

template <typename TAKE>
size_t CDxfPairReader::TakePairs(size_t limit, TAKE take)
{
    if (m_error || m_pos >= m_len || limit == 0)
        return 0;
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
    size_t taken = 0;
    while (taken < limit) {
        const size_t codeAt = lineEnd();
        if (codeAt >= len)
            break;
        const size_t valueAt = lineEnd();
        int code = 0;
        if (valueAt >= len)
            break;
        // A line end of "\r\n" is looked for only when the code line is no usual one without it.
        if (!ParseShortCode(data + pos, data + codeAt, code) &&
            !ParseShortCode(data + pos, WithoutReturns(data + pos, data + codeAt), code))
            break;
        const char* const value = data + codeAt + 1;
        std::string_view view(value, size_t(WithoutReturns(value, data + valueAt) - value));
        if (code == 0)
            view = TrimmedName(view);
        if (!take(code, view))
            break;
        pos = valueAt + 1;
        ++taken;
    }
    m_pos = pos;
    return taken;
}

size_t CDxfPairReader::NextPairs(PAIR_VIEW* pairs, size_t count)
{
    return TakePairs(count, [&pairs](int code, std::string_view value) {
        *pairs++ = PAIR_VIEW{code, value};
        return true;
    });
}

CDxfPairReader::STATE CDxfPairReader::Next(int& code, std::string_view& value)
{
    PAIR_VIEW pair;
    if (NextPairs(&pair, 1) == 0)
        return NextLine(code, value);
    code = pair.code;
    value = pair.value;
    return PAIR_READ;
}

CDxfPairReader::STATE CDxfPairReader::NextRecord(int& code, std::string_view& value)
{
    for (;;) {
        TakePairs(SIZE_MAX, [](int code, std::string_view) { return code != 0; });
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

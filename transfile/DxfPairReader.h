#pragma once
// CDxfPairReader: the (group code, value) pairs of an ASCII DXF file read
// one at a time through a small buffer, so that a drawing of any size is
// read without holding it. Lines and codes are taken as CDxfText::Parse
// takes them.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class CDxfPairReader {
public:
    enum STATE { PAIR_READ, PAIR_END, PAIR_BAD };

    // false when the file cannot be opened or the offset not reached.
    bool Open(const char* path, uint64_t offset = 0);
    // True when the file (from the offset) begins with these bytes.
    bool StartsWith(const char* bytes);
    // The next pair; PAIR_END past the last one, PAIR_BAD at a line that is
    // no group code (or a code with no line after it) and at a read error.
    STATE Next(int& code, std::string& value);
    // The same, the value seen in the reader's buffer: valid until the next
    // call, and copied only by whoever keeps it. A pair whose two lines lie
    // whole in the buffer is read here, where the caller's loop sees it.
    STATE Next(int& code, std::string_view& value)
    {
        const size_t codeAt = LineEnd(m_pos);
        if (codeAt < m_len) {
            const size_t valueAt = LineEnd(codeAt + 1);
            if (valueAt < m_len && !m_error) {
                const char* const begin = m_buffer.data() + m_pos;
                const char* const codeEnd = m_buffer.data() + codeAt;
                if (ParseShortCode(begin, codeEnd, code)) {
                    const char* const valueEnd = m_buffer.data() + valueAt;
                    m_pos = valueAt + 1;
                    value = WithoutReturns(codeEnd + 1, valueEnd);
                    if (code == 0)
                        value = TrimmedName(value);
                    return PAIR_READ;
                }
            }
        }
        return NextSlow(code, value);
    }
    // The next "0" pair (or the end, or a bad pair), the pairs before it
    // checked as Next checks them and passed over.
    STATE NextRecord(int& code, std::string_view& value);
    // The file offset of the next pair.
    uint64_t Offset() const { return m_base + m_pos; }

private:
    STATE NextSlow(int& code, std::string_view& value);
    // Passes over the pairs of usual codes other than 0 that lie whole in
    // the buffer.
    void SkipPairs();
    bool Fill();
    // The first line end in the buffer at or after from; m_len when none.
    // Lines follow one another a few bytes apart: the line ends of 64 bytes
    // are found at once and handed out one by one.
    size_t LineEnd(size_t from)
    {
        for (;;) {
            if (m_maskValid && from >= m_maskAt && from - m_maskAt < 64) {
                const uint64_t bits = m_mask & (~uint64_t(0) << (from - m_maskAt));
                if (bits)
                    return m_maskAt + size_t(__builtin_ctzll(bits));
                from = m_maskAt + 64;
            }
            if (from >= m_len)
                return m_len;
            m_maskAt = from;
            m_mask = NewlineBits(m_buffer.data() + from);
            if (m_len - from < 64)
                m_mask &= (uint64_t(1) << (m_len - from)) - 1;
            m_maskValid = true;
        }
    }
    // Bit i set when p[i] is a line end, i < 64.
    static uint64_t NewlineBits(const char* p)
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
    // The usual code line, one to three characters of digits right-aligned
    // in spaces ("  0", " 10", "330"), read without a branch on its form,
    // which changes from one pair to the next; false sends any other to the
    // full reading.
    static bool ParseShortCode(const char* begin, const char* end, int& code)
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
    static std::string_view WithoutReturns(const char* begin, const char* end)
    {
        while (end > begin && end[-1] == '\r')
            --end;
        return std::string_view(begin, size_t(end - begin));
    }
    // A "0" pair's value names a record: no white space around it counts.
    static std::string_view TrimmedName(std::string_view line)
    {
        // A name with a visible ASCII character at each end has nothing to
        // trim in any locale.
        const auto visible = [](char c) { return c > ' ' && c < 0x7f; };
        if (!line.empty() && visible(line.front()) && visible(line.back()))
            return line;
        return TrimmedSlow(line);
    }
    static std::string_view TrimmedSlow(std::string_view line);
    bool AtEnd();
    // The next line without its line end; false when no byte is left.
    bool ReadLine(std::string_view& line, bool& newline);

    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    size_t m_len = 0;
    uint64_t m_base = 0;
    // The line ends among the buffer's 64 bytes from m_maskAt, one bit each.
    uint64_t m_mask = 0;
    size_t m_maskAt = 0;
    bool m_maskValid = false;
    bool m_eof = false;
    bool m_error = false;
};

#pragma once
// CDxfPairReader: the (group code, value) pairs of an ASCII DXF file read
// one at a time through a small buffer, so that a drawing of any size is
// read without holding it. Lines and codes are taken as CDxfText::Parse
// takes them.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDxfPairReader {
public:
    enum STATE { PAIR_READ, PAIR_END, PAIR_BAD };
    // A pair whose value is seen in the reader's buffer.
    struct PAIR_VIEW {
        int code;
        std::string_view value;
    };

    // false when the file cannot be opened or the offset not reached.
    bool Open(const char* path, uint64_t offset = 0);
    // True when the file (from the offset) begins with these bytes.
    bool StartsWith(const char* bytes);
    // The next pair; PAIR_END past the last one, PAIR_BAD at a line that is
    // no group code (or a code with no line after it) and at a read error.
    STATE Next(int& code, std::string& value);
    // The same, the value seen in the reader's buffer: valid until the next
    // read, and copied only by whoever keeps it.
    STATE Next(int& code, std::string_view& value);
    // Up to count pairs at once, read as Next reads them: those that lie
    // whole in the buffer with a code line of the usual form. 0 when the
    // next pair is one for Next: at the buffer's end, at an unusual code
    // line, at the end of the file, after a read error. The values are valid
    // until the next read.
    size_t NextPairs(PAIR_VIEW* pairs, size_t count);
    // The next "0" pair (or the end, or a bad pair), the pairs before it
    // checked as Next checks them and passed over.
    STATE NextRecord(int& code, std::string_view& value);
    // The file offset of the next pair.
    uint64_t Offset() const { return m_base + m_pos; }

private:
    // Reads up to limit pairs as NextPairs does, each handed to take, which
    // returns false to leave it unread and stop; the number read.
    template <typename TAKE>
    size_t TakePairs(size_t limit, TAKE take);
    STATE NextLine(int& code, std::string_view& value);
    bool Fill();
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
    bool m_eof = false;
    bool m_error = false;
};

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

    // false when the file cannot be opened or the offset not reached.
    bool Open(const char* path, uint64_t offset = 0);
    // True when the file (from the offset) begins with these bytes.
    bool StartsWith(const char* bytes);
    // The next pair; PAIR_END past the last one, PAIR_BAD at a line that is
    // no group code (or a code with no line after it) and at a read error.
    STATE Next(int& code, std::string& value);
    // The same, the value seen in the reader's buffer: valid until the next
    // call, and copied only by whoever keeps it.
    STATE Next(int& code, std::string_view& value);
    // The file offset of the next pair.
    uint64_t Offset() const { return m_base + m_pos; }

private:
    bool Fill();
    // The first line end in the buffer at or after from; m_len when none.
    size_t LineEnd(size_t from);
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

/*
 * Splits the bytes of an ASCII DXF drawing into one flat list of pairs and answers every look-up
 * by scanning that list. Parse fills pairs and the other methods work on it by index: FindSection
 * gives the bounds of a section, RecordEnd the bounds of a record, and Find, Value and Number look
 * inside such a range. Insertions and header changes shift the pairs behind them, so indexes taken
 * earlier must be looked up again. The free functions convert single values: numbers, hexadecimal
 * text and Unicode escapes.
 */
#include "transfile/DxfText.h"

#include "win/String.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

const char kBinarySentinel[] = "AutoCAD Binary DXF";

// Reads a group code with blanks around it. At most five characters remain after trimming, sign
// included, so the value cannot overflow an int. code is set only on success.
bool ParseCode(const std::string& line, int& code)
{
    size_t i = 0, n = line.size();
    while (i < n && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    while (n > i && (line[n - 1] == ' ' || line[n - 1] == '\t'))
        --n;
    if (i == n || n - i > 5)
        return false;
    int value = 0;
    bool negative = false;
    if (line[i] == '-') {
        negative = true;
        ++i;
    }
    // A lone minus sign has no digits.
    if (i == n)
        return false;
    for (; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
            return false;
        value = value * 10 + (line[i] - '0');
    }
    code = negative ? -value : value;
    return true;
}

std::string Trim(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return text.substr(b, e - b);
}

// The white space of the C locale, tested without isspace so that the program's locale has no say.
bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Digits with at most one point and nothing after them, whose digits make a
// whole number of at most 2^53 with at most 22 of them after the point: the
// number is that whole number divided by a power of ten, both held exactly,
// and one division rounds it as a full conversion would.
bool ReadPlainDecimal(const char* p, const char* end, double& value)
{
    // 1e22 is the last power of ten a double holds exactly, so the table ends there.
    static const double powers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* const begin = p;
    uint64_t whole = 0;
    const auto digits = [&] {
        // A character below '0' wraps to a huge unsigned value, so one comparison checks both ends
        // of the range.
        for (; p < end && unsigned(*p - '0') < 10; ++p)
            whole = whole * 10 + unsigned(*p - '0');
    };
    // At most 20 characters: at most 19 digits after the point, and a whole
    // number past 19 digits is refused below whatever it wrapped to.
    if (end - begin > 20)
        return false;
    digits();
    const char* const point = p;
    if (p < end && *p == '.') {
        ++p;
        digits();
    }
    // For "12.50" whole is 1250, after is 2 and count is 4, which gives 1250 / 100 = 12.5.
    const long after = point < end ? long(p - point - 1) : 0;
    const long count = long(p - begin) - (point < end ? 1 : 0);
    // An exponent or trailing text leaves p short of end, and a lone point has a count of 0; both
    // are left to the slower readers.
    if (p != end || count == 0 || count > 19 || whole > (uint64_t(1) << 53))
        return false;
    value = after > 0 ? double(whole) / powers[after] : double(whole);
    return true;
}

} // namespace

bool DxfNumber(std::string_view text, double& value)
{
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    const char* first = text.data() + i;
    const char* const last = text.data() + text.size();
    const auto digitOrPoint = [](const char* p, const char* end) {
        return p < end && ((*p >= '0' && *p <= '9') || *p == '.');
    };
    // The plus is skipped only before a digit or point: otherwise "+-5" would be read as -5, where
    // strtod finds no number.
    if (first < last && *first == '+' && digitOrPoint(first + 1, last))
        ++first; // from_chars takes no plus sign
    const char* body = first < last && *first == '-' ? first + 1 : first;
    // from_chars would read "0x1A" as 0 and stop at the x, while strtod reads 26.
    const bool hex = body + 1 < last && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
    if (digitOrPoint(body, last) && !hex) {
        if (ReadPlainDecimal(body, last, value)) {
            // The sign is applied after the division, so "-0" gives a negative zero as strtod
            // does.
            if (body != first)
                value = -value;
            return true;
        }
        // Text after the number is ignored here, as strtod ignores it: "12abc" gives 12.
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc())
            return true;
        // Out of range: strtod's infinity, zero or subnormal below.
    }
    // Everything else (infinities, hexadecimal, out of range, no number) as strtod reads it.
    const std::string copy(text);
    const char* stop = nullptr;
    value = ParseDoubleC(copy.c_str(), &stop);
    // A stop still at the start means that nothing was read. value has been overwritten by then,
    // so callers must go by the result.
    return stop != copy.c_str();
}

std::string DxfHex(uint64_t value)
{
    // Sixteen digits hold any 64-bit value. They are filled in from the end, and the loop runs at
    // least once so that 0 gives "0".
    char text[16];
    char* p = text + sizeof text;
    do {
        *--p = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value);
    return std::string(p, size_t(text + sizeof text - p));
}

// Replaces the pairs with those of bytes. On any result but DXF_OK the list is left empty.
CDxfText::PARSE_RESULT CDxfText::Parse(const std::string& bytes)
{
    pairs.clear();
    if (bytes.compare(0, sizeof kBinarySentinel - 1, kBinarySentinel) == 0)
        return DXF_BINARY;
    const size_t size = bytes.size();
    // Two lines make a pair, so half the line ends is a close guess that saves regrowing the list.
    pairs.reserve(size_t(std::count(bytes.begin(), bytes.end(), '\n')) / 2 + 1);
    // One line: [begin, end) without its line end.
    const auto nextLine = [&](size_t& at, size_t& begin, size_t& end) {
        begin = at;
        size_t eol = bytes.find('\n', at);
        if (eol == std::string::npos)
            eol = size;
        end = eol;
        while (end > begin && bytes[end - 1] == '\r')
            --end;
        // After a last line without a line end, at becomes size + 1. The caller tells by this that
        // the text ran out inside that line, not just after it.
        at = eol + 1;
    };
    size_t at = 0;
    while (at < size) {
        size_t begin, end;
        nextLine(at, begin, end);
        const std::string codeLine = bytes.substr(begin, end - begin);
        // A blank last line is no code line but the end of the text.
        if (at >= size && Trim(codeLine).empty())
            break;
        DXF_PAIR pair;
        // at > size means the code line had no line end, so no value can follow it. A code line
        // that ends exactly at the end of the text gets an empty value.
        if (!ParseCode(codeLine, pair.code) || at > size) {
            pairs.clear();
            return DXF_NOT_DXF;
        }
        nextLine(at, begin, end);
        // Only the values of code 0 are trimmed, since they are compared as keywords such as
        // SECTION and EOF. In other values blanks may be part of the text.
        if (pair.code == 0) {
            while (begin < end && std::isspace(static_cast<unsigned char>(bytes[begin])))
                ++begin;
            while (end > begin && std::isspace(static_cast<unsigned char>(bytes[end - 1])))
                --end;
        }
        pair.value.assign(bytes, begin, end - begin);
        const bool eof = pair.code == 0 && pair.value == "EOF";
        pairs.push_back(std::move(pair));
        // Whatever follows the EOF pair is not kept. The EOF pair itself is.
        if (eof)
            break;
    }
    size_t sectionBegin, sectionEnd;
    // Pairs alone do not make a drawing: one complete ENTITIES or HEADER section is required.
    if (pairs.empty() || (!FindSection("ENTITIES", sectionBegin, sectionEnd) && !FindSection("HEADER", sectionBegin, sectionEnd))) {
        pairs.clear();
        return DXF_NOT_DXF;
    }
    return DXF_OK;
}

// Only the first section of that name counts. begin and end are the indexes of its SECTION and
// ENDSEC pairs, and both are left untouched when the result is false.
bool CDxfText::FindSection(const char* name, size_t& begin, size_t& end) const
{
    for (size_t i = 0; i + 1 < pairs.size(); ++i) {
        if (pairs[i].code == 0 && pairs[i].value == "SECTION" && pairs[i + 1].code == 2 && pairs[i + 1].value == name) {
            for (size_t j = i + 2; j < pairs.size(); ++j) {
                if (pairs[j].code == 0 && (pairs[j].value == "ENDSEC" || pairs[j].value == "EOF")) {
                    // A section cut off by EOF counts as missing.
                    if (pairs[j].value != "ENDSEC")
                        return false;
                    begin = i;
                    end = j;
                    return true;
                }
            }
            return false;
        }
    }
    return false;
}

// The search starts after index, so index may be the record's own "0" pair. The last record ends
// at pairs.size().
size_t CDxfText::RecordEnd(size_t index) const
{
    size_t i = index + 1;
    while (i < pairs.size() && pairs[i].code != 0)
        ++i;
    return i;
}

size_t CDxfText::Find(size_t begin, size_t end, int code) const
{
    // The first match wins when a code repeats. An end beyond the list is harmless, as the list's
    // size bounds the loop too.
    for (size_t i = begin; i < end && i < pairs.size(); ++i)
        if (pairs[i].code == code)
            return i;
    return npos;
}

std::string CDxfText::Value(size_t begin, size_t end, int code, const std::string& fallback) const
{
    const size_t i = Find(begin, end, code);
    return i == npos ? fallback : pairs[i].value;
}

double CDxfText::Number(size_t begin, size_t end, int code, double fallback) const
{
    const size_t i = Find(begin, end, code);
    if (i == npos)
        return fallback;
    double value;
    // An unreadable number gives the fallback just as a missing one does.
    return DxfNumber(pairs[i].value, value) ? value : fallback;
}

std::string CDxfText::HeaderValue(const char* name, int code, const std::string& fallback) const
{
    size_t begin, end;
    if (!FindSection("HEADER", begin, end))
        return fallback;
    for (size_t i = begin; i < end; ++i) {
        if (pairs[i].code == 9 && pairs[i].value == name) {
            // The variable's pairs run up to the next code 9, so a value of the following variable
            // is never taken for this one.
            for (size_t j = i + 1; j < end && pairs[j].code != 9; ++j)
                if (pairs[j].code == code)
                    return Trim(pairs[j].value);
            return fallback;
        }
    }
    return fallback;
}

// Replaces all the pairs of the variable, not only those whose codes are in values. Without a
// complete HEADER section nothing happens.
void CDxfText::SetHeaderValues(const char* name, const std::vector<DXF_PAIR>& values)
{
    size_t begin, end;
    if (!FindSection("HEADER", begin, end))
        return;
    for (size_t i = begin; i < end; ++i) {
        if (pairs[i].code == 9 && pairs[i].value == name) {
            size_t j = i + 1;
            // Stopping at code 0 as well keeps the ENDSEC pair when the variable is the last one.
            while (j < end && pairs[j].code != 9 && pairs[j].code != 0)
                ++j;
            pairs.erase(pairs.begin() + long(i + 1), pairs.begin() + long(j));
            pairs.insert(pairs.begin() + long(i + 1), values.begin(), values.end());
            return;
        }
    }
    std::vector<DXF_PAIR> added{{9, name}};
    added.insert(added.end(), values.begin(), values.end());
    // end is the index of ENDSEC, so the new variable lands just before it, inside the section.
    Insert(end, added);
}

int CDxfText::Version() const
{
    const std::string version = HeaderValue("$ACADVER", 1);
    // Exactly six characters starting with AC are accepted: "AC1018" gives 1018. atoi gives 0 when
    // no digits follow.
    if (version.size() != 6 || version.compare(0, 2, "AC") != 0)
        return 0;
    return std::atoi(version.c_str() + 2);
}

size_t CDxfText::FindTableRecord(const char* table, const char* name) const
{
    size_t begin, end;
    if (!FindSection("TABLES", begin, end))
        return npos;
    bool inTable = false;
    for (size_t i = begin; i < end; ++i) {
        if (pairs[i].code != 0)
            continue;
        if (pairs[i].value == "TABLE") {
            // A table's name stands in its own record, so the search for group 2 ends at the next
            // "0" pair and cannot pick up the name of the table's first entry.
            inTable = Value(i + 1, RecordEnd(i), 2) == table;
        } else if (pairs[i].value == "ENDTAB") {
            inTable = false;
        } else if (inTable && pairs[i].value == table) {
            const std::string recordName = Value(i + 1, RecordEnd(i), 2);
            // Names match without regard to case. The lengths are compared first, which spares the
            // conversions for most records.
            if (recordName.size() == std::strlen(name) &&
                QByteArray::fromStdString(recordName).toLower() == QByteArray(name).toLower())
                return i;
        }
    }
    return npos;
}

// Places the pairs before the one at index at; at may equal pairs.size(), which appends them.
void CDxfText::Insert(size_t at, const std::vector<DXF_PAIR>& added)
{
    pairs.insert(pairs.begin() + long(at), added.begin(), added.end());
}

namespace {

// The code unit of "\U+XXXX" at text[at], or -1.
long EscapedUnit(std::string_view text, size_t at)
{
    // An escape is seven characters, three of prefix and four digits, so this test keeps every
    // read below inside the text.
    if (at + 7 > text.size() || text[at] != '\\' || text[at + 1] != 'U' || text[at + 2] != '+')
        return -1;
    long unit = 0;
    for (size_t i = at + 3; i < at + 7; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Writes c as one to four bytes, a lead byte and then six bits in each further byte: 0xE9 becomes
// C3 A9.
void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string DxfUnescapeUnicode(std::string_view utf8)
{
    std::string out;
    // An escape of seven characters gives at most three bytes, and a pair of them four, so the
    // result never outgrows the input.
    out.reserve(utf8.size());
    size_t at = 0;
    while (at < utf8.size()) {
        const size_t escape = utf8.find("\\U+", at);
        if (escape == std::string_view::npos) {
            out.append(utf8.substr(at));
            break;
        }
        out.append(utf8.substr(at, escape - at));
        const long unit = EscapedUnit(utf8, escape);
        if (unit >= 0xD800 && unit < 0xDC00) {
            const long low = EscapedUnit(utf8, escape + 7);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                AppendUtf8(out, 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(low) - 0xDC00));
                at = escape + 14;
                continue;
            }
        }
        // Bad digits or half a surrogate pair: only the backslash is copied and the scan resumes
        // right after it. The rest follows as plain text, and a valid escape behind it is still
        // found.
        if (unit < 0 || (unit >= 0xD800 && unit < 0xE000)) {
            out += '\\';
            at = escape + 1;
            continue;
        }
        AppendUtf8(out, uint32_t(unit));
        at = escape + 7;
    }
    return out;
}

/*
 * Reads the first listed worksheet of a BIFF8 workbook stream into a CXlsSheet, and tells whether
 * a workbook holds a shared string spread over several records. Records cuts the stream into typed
 * records; CContinued then reads the shared string table across its CONTINUE records.
 * ReadBiff8Sheet goes through the workbook's global records first, because the cells refer to
 * strings and formats by index, and then through the sheet's own. The record bodies are views into
 * the stream, which must stay alive and unchanged meanwhile.
 */
#include "transfile/XlsBiffReader.h"

#include "win/Codepage.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace {

enum : unsigned {
    BOF = 0x0809, EOF_RECORD = 0x000A, BOUNDSHEET = 0x0085, SST = 0x00FC, CONTINUE = 0x003C, FORMAT = 0x041E,
    XF = 0x00E0, DATEMODE = 0x0022, LABELSST = 0x00FD, NUMBER = 0x0203, RK = 0x027E, MULRK = 0x00BD,
    BOOLERR = 0x0205, LABEL = 0x0204, FORMULA = 0x0006, STRING = 0x0207, FILEPASS = 0x002F,
};

struct RECORD {
    unsigned type;
    std::string_view body;
    size_t at; // the record's offset in the stream
};

// Little-endian whatever the host's byte order. Neither this nor U32 and F64 checks the length:
// callers make sure the bytes are there.
unsigned U16(std::string_view b, size_t at) { return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8; }

uint32_t U32(std::string_view b, size_t at) { return uint32_t(U16(b, at)) | uint32_t(U16(b, at + 2)) << 16; }

double F64(std::string_view b, size_t at)
{
    uint64_t bits = uint64_t(U32(b, at)) | uint64_t(U32(b, at + 4)) << 32;
    double value;
    // memcpy moves the bit pattern without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The records from offset on, to the first EOF (included) or the stream's end.
std::vector<RECORD> Records(const std::string& stream, size_t offset)
{
    std::vector<RECORD> out;
    const std::string_view s(stream);
    // Each record has a four-byte head, type then length, followed by its body. One whose body
    // would pass the end of the stream is dropped, and reading ends there.
    while (offset + 4 <= s.size()) {
        const unsigned type = U16(s, offset), length = U16(s, offset + 2);
        if (offset + 4 + length > s.size())
            break;
        out.push_back({type, s.substr(offset + 4, length), offset});
        offset += 4 + length;
        if (type == EOF_RECORD)
            break;
    }
    return out;
}

// A reader over a record and the CONTINUE records after it. Characters that
// run on into the next record start it with a byte of their own width.
class CContinued {
public:
    CContinued(const std::vector<RECORD>& records, size_t first) : m_records(records), m_index(first) {}
    // Counts each step into a CONTINUE record since construction; callers take the difference of
    // two readings.
    size_t Boundaries() const { return m_crossed; }
    // Runs over record ends without expecting a width byte, which only characters have. A null out
    // just skips the bytes. On false, part of the data may already have been appended.
    bool Bytes(size_t count, std::string* out)
    {
        while (count > 0) {
            if (!Room())
                return false;
            const std::string_view body = m_records[m_index].body;
            const size_t n = std::min(count, body.size() - m_at);
            if (out)
                out->append(body.substr(m_at, n));
            m_at += n;
            count -= n;
        }
        return true;
    }
    bool U16(unsigned& v)
    {
        std::string b;
        if (!Bytes(2, &b))
            return false;
        v = ::U16(b, 0);
        return true;
    }
    bool U32(uint32_t& v)
    {
        std::string b;
        if (!Bytes(4, &b))
            return false;
        v = ::U32(b, 0);
        return true;
    }
    bool U8(unsigned& v)
    {
        std::string b;
        if (!Bytes(1, &b))
            return false;
        v = uint8_t(b[0]);
        return true;
    }
    // count characters, one or two bytes wide, as UTF-16 units.
    bool Chars(size_t count, bool wide, std::u16string& out)
    {
        while (count > 0) {
            // This case cannot go through Room(), which would step on without reading the width
            // byte and so take it for a character.
            if (m_at >= m_records[m_index].body.size()) {
                // The next record goes on with a byte that gives the width.
                if (m_index + 1 >= m_records.size() || m_records[m_index + 1].type != CONTINUE)
                    return false;
                ++m_index;
                m_at = 0;
                ++m_crossed;
                unsigned flags;
                if (!U8(flags))
                    return false;
                // The width may change in mid-string: a string begun with one byte per character
                // can go on with two, so the flag given at its start holds only up to the
                // boundary.
                wide = flags & 1;
                continue;
            }
            const std::string_view body = m_records[m_index].body;
            const size_t width = wide ? 2 : 1;
            // Takes as many whole characters as this record still holds: with 7 bytes left and
            // two-byte characters n is at most 3. The odd byte then makes the next round fail.
            const size_t n = std::min(count, (body.size() - m_at) / width);
            if (n == 0)
                return false; // half a character at the record's end
            for (size_t i = 0; i < n; ++i)
                out.push_back(wide ? char16_t(::U16(body, m_at + 2 * i)) : char16_t(uint8_t(body[m_at + i])));
            m_at += n * width;
            count -= n;
        }
        return true;
    }
    // Whether any byte is left in the record or its CONTINUE records.
    bool More() { return Room(); }

private:
    // Bytes left here, else in a CONTINUE after it.
    bool Room()
    {
        // A loop and not a single test, since a CONTINUE record may have an empty body.
        while (m_at >= m_records[m_index].body.size()) {
            if (m_index + 1 >= m_records.size() || m_records[m_index + 1].type != CONTINUE)
                return false;
            ++m_index;
            m_at = 0;
            ++m_crossed;
        }
        return true;
    }

    // Held by reference: the vector must outlive the reader and not change under it.
    const std::vector<RECORD>& m_records;
    size_t m_index;
    size_t m_at = 0;
    size_t m_crossed = 0;
};

// An XLUnicodeRichExtendedString of the shared strings; spans: how many record
// boundaries its characters crossed.
bool ReadSstString(CContinued& in, std::string& text, size_t& spans)
{
    unsigned count, flags;
    if (!in.U16(count) || !in.U8(flags))
        return false;
    // Both fields are present only when their flag is set, and in this order, before the
    // characters. The data they measure follows the characters.
    unsigned runs = 0;
    uint32_t ext = 0;
    if ((flags & 0x08) && !in.U16(runs))
        return false;
    if ((flags & 0x04) && !in.U32(ext))
        return false;
    // Taken after the head has been read, so that a boundary inside the head or the trailing data
    // does not count for the string.
    const size_t before = in.Boundaries();
    std::u16string units;
    if (!in.Chars(count, flags & 1, units))
        return false;
    spans = in.Boundaries() - before;
    // Formatting runs take 4 bytes each. They and the extension are skipped, not kept, but must be
    // passed over for the next string to start in the right place.
    if (!in.Bytes(size_t(runs) * 4, nullptr) || !in.Bytes(ext, nullptr))
        return false;
    text = win::Utf16ToUtf8(units);
    return true;
}

// The shared strings of the SST at index; spans: the most boundaries one crossed.
bool ReadSst(const std::vector<RECORD>& records, size_t index, std::vector<std::string>& strings, size_t& spans)
{
    CContinued in(records, index);
    // Only the second number bounds the loop; the first is read to get past it.
    uint32_t total, unique;
    if (!in.U32(total) || !in.U32(unique))
        return false;
    spans = 0;
    // Some writers count more strings than they write: the table ends with its records.
    for (uint32_t i = 0; i < unique && in.More(); ++i) {
        std::string text;
        size_t crossed = 0;
        if (!ReadSstString(in, text, crossed))
            return false;
        spans = std::max(spans, crossed);
        strings.push_back(std::move(text));
    }
    return true;
}

// A short XLUnicodeString inside one record at offset.
std::string RecordString(std::string_view body, size_t at)
{
    // Two bytes of count and one of flags come first; without them the text is empty. A count
    // larger than the body holds gives the characters that fit.
    if (at + 3 > body.size())
        return std::string();
    const unsigned count = U16(body, at);
    const bool wide = uint8_t(body[at + 2]) & 1;
    std::u16string units;
    for (size_t i = 0, p = at + 3; i < count && p + (wide ? 2 : 1) <= body.size(); ++i, p += wide ? 2 : 1)
        units.push_back(wide ? char16_t(U16(body, p)) : char16_t(uint8_t(body[p])));
    return win::Utf16ToUtf8(units);
}

// Bit 1 chooses between a 30-bit signed integer and the top 30 bits of a double; bit 0 asks for
// division by 100. 49383 has both bits set: 49383 >> 2 is 12345, giving 123.45. 0x3FF00000 has
// neither and is 1.0.
double RkValue(uint32_t rk)
{
    double value;
    if (rk & 2) {
        // Shifted as a signed number so that negative values keep their sign: 0xFFFFFFFE gives -1.
        value = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return rk & 1 ? value / 100 : value;
}

} // namespace

bool XlsHasLongSharedString(const std::string& stream)
{
    const std::vector<RECORD> records = Records(stream, 0);
    if (records.empty() || records[0].type != BOF || records[0].body.size() < 2 || U16(records[0].body, 0) != 0x0600)
        return false;
    for (const RECORD& r : records)
        if (r.type == FILEPASS)
            return false; // encrypted: freexl tells so
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].type == SST) {
            std::vector<std::string> strings;
            size_t spans = 0;
            // More than one boundary means that a single string lies in at least three records. A
            // table that cannot be read gives false as well.
            return ReadSst(records, i, strings, spans) && spans > 1;
        }
    return false;
}

// On false, why holds the reason and no cell has been set, because each check that can fail comes
// before the first cell. Single cells that are malformed are passed over without failing the read.
bool ReadBiff8Sheet(const std::string& stream, CXlsSheet& sheet, std::string& why)
{
    const std::vector<RECORD> globals = Records(stream, 0);
    if (globals.empty() || globals[0].type != BOF || globals[0].body.size() < 4 || U16(globals[0].body, 0) != 0x0600) {
        why = "no BIFF8 workbook";
        return false;
    }
    std::vector<std::string> strings;
    std::map<unsigned, bool> dateFormats; // format id: shows a date
    // Filled in the order of the XF records, so that a cell's xf number is an index into it.
    std::vector<unsigned> xfFormats;
    bool date1904 = false;
    long sheetAt = -1;
    for (size_t i = 1; i < globals.size(); ++i) {
        const RECORD& r = globals[i];
        if (r.type == SST) {
            size_t spans = 0;
            if (!ReadSst(globals, i, strings, spans)) {
                why = "a broken shared string table";
                return false;
            }
        } else if (r.type == FORMAT && r.body.size() >= 5) {
            dateFormats[U16(r.body, 0)] = IsDateFormatCode(RecordString(r.body, 2));
        } else if (r.type == XF && r.body.size() >= 4) {
            xfFormats.push_back(U16(r.body, 2));
        } else if (r.type == DATEMODE && r.body.size() >= 2) {
            // Bears on the numbers only in put(), once the whole of the globals has been read, so
            // its place among them does not matter.
            date1904 = U16(r.body, 0) != 0;
        } else if (r.type == BOUNDSHEET && r.body.size() >= 6 && sheetAt < 0) {
            // The offset of the sheet's first record in the stream. The test for sheetAt < 0 above
            // lets the first usable BOUNDSHEET win.
            sheetAt = long(U32(r.body, 0));
        }
    }
    if (sheetAt < 0 || size_t(sheetAt) >= stream.size()) {
        why = "no worksheet";
        return false;
    }
    const auto isDate = [&](unsigned xf) {
        if (xf >= xfFormats.size())
            return false;
        const unsigned format = xfFormats[xf];
        const auto custom = dateFormats.find(format);
        // A format the workbook defines itself goes before the built-in meaning of the same
        // number. A cell with an unknown xf counts as a plain number.
        return custom != dateFormats.end() ? custom->second : IsBuiltinDateFormat(int(format));
    };
    const auto put = [&](unsigned row, unsigned col, unsigned xf, double number) {
        XLS_CELL cell;
        cell.kind = isDate(xf) ? XLS_CELL::DATE : XLS_CELL::NUMBER;
        // The 1904 date system starts 1462 days after the 1900 one, so serial 0 there becomes 1462
        // here. Plain numbers must not be shifted.
        cell.number = cell.kind == XLS_CELL::DATE && date1904 ? number + 1462.0 : number;
        sheet.Set(int(row), int(col), std::move(cell));
    };
    const std::vector<RECORD> cells = Records(stream, size_t(sheetAt));
    if (cells.empty() || cells[0].type != BOF) {
        why = "no worksheet";
        return false;
    }
    for (size_t i = 1; i < cells.size(); ++i) {
        const RECORD& r = cells[i];
        const std::string_view b = r.body;
        // The cell records handled below begin with row, column and xf, two bytes each; a shorter
        // body cannot be a cell.
        if (b.size() < 6)
            continue;
        const unsigned row = U16(b, 0), col = U16(b, 2), xf = U16(b, 4);
        switch (r.type) {
        case LABELSST:
            // An index beyond the table, possible when the table ends before its stated count,
            // leaves the cell unset.
            if (b.size() >= 10 && U32(b, 6) < strings.size()) {
                XLS_CELL cell;
                cell.kind = XLS_CELL::TEXT;
                cell.text = strings[U32(b, 6)];
                sheet.Set(int(row), int(col), std::move(cell));
            }
            break;
        case LABEL: {
            XLS_CELL cell;
            cell.kind = XLS_CELL::TEXT;
            cell.text = RecordString(b, 6);
            sheet.Set(int(row), int(col), std::move(cell));
            break;
        }
        case NUMBER:
            if (b.size() >= 14)
                put(row, col, xf, F64(b, 6));
            break;
        case RK:
            if (b.size() >= 10)
                put(row, col, xf, RkValue(U32(b, 6)));
            break;
        case MULRK:
            // Six bytes per cell, xf then RK value, for columns running up from col; the last two
            // bytes of the body are no cell and are left out. A body of 18 bytes has cells at 4
            // and 10, thus two.
            for (size_t at = 4, c = col; at + 6 <= b.size() - 2; at += 6, ++c)
                put(row, unsigned(c), U16(b, at), RkValue(U32(b, at + 2)));
            break;
        case BOOLERR:
            // A nonzero byte 7 marks an error code instead of a truth value; such cells stay
            // unset.
            if (b.size() >= 8 && uint8_t(b[7]) == 0) {
                XLS_CELL cell;
                cell.kind = XLS_CELL::BOOLEAN;
                cell.number = uint8_t(b[6]) ? 1 : 0;
                sheet.Set(int(row), int(col), std::move(cell));
            }
            break;
        case FORMULA:
            if (b.size() >= 14) {
                // The result takes bytes 6 to 13. With 0xFFFF in its top two bytes it would be a
                // NaN as a double, so that pattern is free to mark other results, with their kind
                // in byte 6. Kinds other than text and boolean set no cell.
                if (U16(b, 12) != 0xFFFF) {
                    put(row, col, xf, F64(b, 6));
                } else if (uint8_t(b[6]) == 0 && i + 1 < cells.size() && cells[i + 1].type == STRING) {
                    // The text of the result is not in the formula record but in the STRING record
                    // right after it. The loop meets that record again and ignores it by its type.
                    XLS_CELL cell;
                    cell.kind = XLS_CELL::TEXT;
                    cell.text = RecordString(cells[i + 1].body, 0);
                    sheet.Set(int(row), int(col), std::move(cell));
                } else if (uint8_t(b[6]) == 1) {
                    XLS_CELL cell;
                    cell.kind = XLS_CELL::BOOLEAN;
                    cell.number = uint8_t(b[8]) ? 1 : 0;
                    sheet.Set(int(row), int(col), std::move(cell));
                }
            }
            break;
        default:
            break;
        }
    }
    return true;
}

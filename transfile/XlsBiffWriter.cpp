/*
 * Turns one sheet into the bytes of an .xls file. Build first collects the distinct texts of the
 * cells, then appends records to one buffer: the workbook part with fonts, formats, sheet name and
 * shared strings, then the worksheet part with its cells. The sheet's offset is known only after
 * the first part, so it is patched in afterwards. CompoundFile then wraps the finished stream in a
 * header, a directory and the sector tables. Fits must have accepted the sheet beforehand, since
 * rows, columns and text lengths are cut to 16 bits here without a check.
 */
#include "transfile/XlsBiffWriter.h"

#include "win/Codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace {

// Record types
constexpr uint16_t BOF = 0x0809, EOF_ = 0x000A, CODEPAGE = 0x0042, WINDOW1 = 0x003D, FONT = 0x0031, XF = 0x00E0,
                   STYLE = 0x0293, BOUNDSHEET = 0x0085, SST = 0x00FC, CONTINUE = 0x003C, DIMENSIONS = 0x0200,
                   WINDOW2 = 0x023E, NUMBER = 0x0203, LABELSST = 0x00FD, DATEMODE = 0x0022;
constexpr size_t MAX_RECORD_DATA = 8224;
constexpr uint16_t CELL_XF = 15; // the default cell format, after the 15 style formats

// A growing byte buffer that stores numbers low byte first by shifting, so the result does not
// depend on the machine's own byte order.
class CBytes {
public:
    void U8(uint8_t v) { m_bytes.push_back(char(v)); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void F64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        U32(uint32_t(bits));
        U32(uint32_t(bits >> 32));
    }
    void Raw(const std::string& bytes) { m_bytes += bytes; }
    size_t Size() const { return m_bytes.size(); }
    std::string& Bytes() { return m_bytes; }
    // Overwrites four bytes already written; at + 4 must not pass Size().
    void PatchU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
    }

private:
    std::string m_bytes;
};

// The size field counts the data without these four head bytes and holds 16 bits, so a caller must
// keep data within MAX_RECORD_DATA.
void Record(CBytes& out, uint16_t type, const std::string& data)
{
    out.U16(type);
    out.U16(uint16_t(data.size()));
    out.Raw(data);
}

std::string Utf16Le(const std::u16string& text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes.push_back(char(uint8_t(unit)));
        bytes.push_back(char(uint8_t(unit >> 8)));
    }
    return bytes;
}

std::string Bof(uint16_t kind)
{
    CBytes d;
    d.U16(0x0600); // BIFF8
    d.U16(kind);
    d.U16(0x0DBB); // build
    d.U16(0x07CC); // year
    d.U32(0);
    d.U32(0x06); // lowest version that can read it: Excel 97
    return d.Bytes();
}

std::string Font()
{
    CBytes d;
    d.U16(200); // 10 points in twips
    d.U16(0);
    d.U16(0x7FFF); // automatic colour
    d.U16(400);    // normal weight
    d.U16(0);
    d.U8(0);
    d.U8(0);
    d.U8(0);
    d.U8(0);
    const std::string name = "Arial";
    d.U8(uint8_t(name.size()));
    d.U8(0); // 8-bit characters
    d.Raw(name);
    return d.Bytes();
}

std::string Xf(bool style)
{
    CBytes d;
    d.U16(0); // font
    d.U16(0); // number format: General
    d.U16(style ? 0xFFF5 : 0x0001); // style: locked, parent none; cell: locked, parent 0
    d.U8(0x20);                     // bottom aligned
    d.U8(0);
    d.U8(0);
    d.U8(style ? 0xF4 : 0x00);
    d.U32(0);
    d.U32(0);
    d.U16(0x20C0); // pattern colours: automatic
    return d.Bytes();
}

// The shared string table: records of at most 8224 bytes; a string's
// characters may run on into a CONTINUE record, which then starts with the
// string's option byte again; its head is never split.
class CSstWriter {
public:
    explicit CSstWriter(CBytes& out) : m_out(out) {}

    void Write(const std::vector<std::u16string>& strings, uint32_t total)
    {
        m_type = SST;
        Append32(total);
        Append32(uint32_t(strings.size()));
        for (const std::u16string& text : strings) {
            // Three bytes of head and one unit must still fit. With 8219 bytes filled they end at
            // 8224 exactly; with 8220 the string starts in a new record, with its head first and
            // no extra option byte.
            if (m_data.size() + 3 + 2 > MAX_RECORD_DATA)
                Flush();
            Append16(uint16_t(text.size()));
            m_data.push_back(char(0x01)); // UTF-16
            size_t done = 0;
            while (done < text.size()) {
                if (m_data.size() + 2 > MAX_RECORD_DATA) {
                    Flush();
                    m_data.push_back(char(0x01));
                }
                // Whole units only. A CONTINUE record has 8223 bytes left after its option byte,
                // so it takes 4111 units and ends one byte short of the limit.
                const size_t room = (MAX_RECORD_DATA - m_data.size()) / 2;
                const size_t n = std::min(room, text.size() - done);
                m_data += Utf16Le(text.substr(done, n));
                done += n;
            }
        }
        // Writes the last, part-filled record; with no strings at all this is an SST record
        // holding just the two counts.
        Flush();
    }

private:
    void Append16(uint16_t v)
    {
        m_data.push_back(char(uint8_t(v)));
        m_data.push_back(char(uint8_t(v >> 8)));
    }
    void Append32(uint32_t v)
    {
        Append16(uint16_t(v));
        Append16(uint16_t(v >> 16));
    }
    void Flush()
    {
        Record(m_out, m_type, m_data);
        m_data.clear();
        m_type = CONTINUE;
    }

    CBytes& m_out;
    std::string m_data;
    uint16_t m_type = SST;
};

} // namespace

bool CXlsBiffWriter::Fits(const CXlsSheet& sheet)
{
    int top, left, bottom, right;
    // The four numbers are read only when UsedBox returns true. They count from 0, so row 65535
    // and column 255 are the last that fit.
    if (sheet.UsedBox(top, left, bottom, right) && (bottom >= MAX_ROWS || right >= MAX_COLS))
        return false;
    for (const auto& placed : sheet.SortedCells()) {
        // UTF-8 never takes fewer bytes than UTF-16 takes units, so only a text over 32767 bytes
        // is converted to be counted. 20000 Chinese characters of three bytes are 60000 bytes but
        // 20000 units, and fit.
        if (placed.cell->kind == XLS_CELL::TEXT && placed.cell->text.size() > size_t(MAX_TEXT)
            && win::Utf8ToUtf16(placed.cell->text.str()).size() > size_t(MAX_TEXT))
            return false;
    }
    return true;
}

std::string CXlsBiffWriter::Build(const CXlsSheet& sheet)
{
    const auto cells = sheet.SortedCells();
    std::vector<std::u16string> strings;
    std::map<std::string, uint32_t> stringIndex;
    uint32_t textCells = 0;
    for (const auto& placed : cells) {
        if (placed.cell->kind != XLS_CELL::TEXT)
            continue;
        ++textCells;
        // The index is the number of strings so far, and emplace succeeds only for a new text.
        // Cells "a", "b", "a" give two strings with indexes 0 and 1, and textCells 3.
        if (stringIndex.emplace(placed.cell->text.str(), uint32_t(strings.size())).second)
            strings.push_back(win::Utf8ToUtf16(placed.cell->text.str()));
    }

    CBytes out;
    Record(out, BOF, Bof(0x0005));
    {
        CBytes d;
        d.U16(1200); // UTF-16
        Record(out, CODEPAGE, d.Bytes());
    }
    {
        CBytes d;
        d.U16(0);
        d.U16(0);
        d.U16(0x4000);
        d.U16(0x2000);
        d.U16(0x0038);
        d.U16(0); // active sheet
        d.U16(0);
        d.U16(1);
        d.U16(0x0258);
        Record(out, WINDOW1, d.Bytes());
    }
    {
        CBytes d;
        d.U16(0); // dates count from 1900
        Record(out, DATEMODE, d.Bytes());
    }
    // Font 4 is never used by the format: five records make fonts 0 to 5.
    for (int i = 0; i < 5; ++i)
        Record(out, FONT, Font());
    for (int i = 0; i < 15; ++i)
        Record(out, XF, Xf(true));
    // The sixteenth XF record, so its index is 15, the CELL_XF that the cells name; one more or
    // fewer before it would shift that.
    Record(out, XF, Xf(false));
    {
        CBytes d;
        d.U16(0x8000); // built-in style of format 0
        d.U8(0);       // "Normal"
        d.U8(0xFF);
        Record(out, STYLE, d.Bytes());
    }
    // The offset is the first field of the BOUNDSHEET body, behind four bytes of record head, so
    // that record must be the next one written.
    const size_t sheetOffsetAt = out.Size() + 4;
    {
        const std::u16string name = u"Sheet1";
        CBytes d;
        d.U32(0); // patched below
        d.U8(0);  // visible
        d.U8(0);  // worksheet
        d.U8(uint8_t(name.size()));
        d.U8(0x01);
        d.Raw(Utf16Le(name));
        Record(out, BOUNDSHEET, d.Bytes());
    }
    CSstWriter(out).Write(strings, textCells);
    Record(out, EOF_, std::string());

    // The worksheet's place is counted from the start of the stream, so this must run right before
    // its BOF is added.
    out.PatchU32(sheetOffsetAt, uint32_t(out.Size()));
    Record(out, BOF, Bof(0x0010));
    {
        int top = 0, left = 0, bottom = -1, right = -1;
        sheet.UsedBox(top, left, bottom, right);
        CBytes d;
        d.U32(uint32_t(bottom < 0 ? 0 : top));
        // DIMENSIONS names the first used row and column and one past the last: rows 2 to 9 are
        // stored as 2 and 10. A bottom of -1 gives 0 and 0.
        d.U32(uint32_t(bottom + 1));
        d.U16(uint16_t(bottom < 0 ? 0 : left));
        d.U16(uint16_t(right + 1));
        d.U16(0);
        Record(out, DIMENSIONS, d.Bytes());
    }
    {
        CBytes d;
        d.U16(0x06B6); // grid lines, headers, zeros, selected, shown in the window
        d.U16(0);
        d.U16(0);
        d.U16(0x40);
        d.U16(0);
        d.U16(0);
        d.U16(0);
        d.U32(0);
        Record(out, WINDOW2, d.Bytes());
    }
    for (const auto& placed : cells) {
        CBytes d;
        d.U16(uint16_t(placed.row));
        d.U16(uint16_t(placed.col));
        d.U16(CELL_XF);
        if (placed.cell->kind == XLS_CELL::TEXT) {
            // The first pass entered the text of each of these cells, so the lookup finds its
            // index and adds nothing.
            d.U32(stringIndex[placed.cell->text.str()]);
            Record(out, LABELSST, d.Bytes());
        } else if (placed.cell->kind == XLS_CELL::NUMBER) {
            d.F64(placed.cell->number);
            Record(out, NUMBER, d.Bytes());
        }
    }
    Record(out, EOF_, std::string());
    return CompoundFile(out.Bytes());
}

// Sectors are numbered from 0 after the header, in the order they are written: stream, directory,
// allocation table, DIFAT. The start numbers computed below hold only while that order stays.
std::string CXlsBiffWriter::CompoundFile(const std::string& workbookBytes)
{
    constexpr uint32_t SECTOR = 512;
    constexpr uint32_t FREESECT = 0xFFFFFFFF, ENDOFCHAIN = 0xFFFFFFFE, FATSECT = 0xFFFFFFFD, DIFSECT = 0xFFFFFFFC,
                       NOSTREAM = 0xFFFFFFFF;
    // Streams below 4096 bytes would belong in the mini stream: the workbook
    // is padded to that size instead, as Excel does.
    std::string workbook = workbookBytes;
    if (workbook.size() < 4096)
        workbook.resize(4096, '\0');
    const uint32_t streamSectors = uint32_t((workbook.size() + SECTOR - 1) / SECTOR);
    const uint32_t dirSectors = 1;
    uint32_t fatSectors = 1, difatSectors = 0;
    // The allocation table needs entries for its own sectors too, so the counts are worked out
    // again until they settle. With 127 stream sectors the total is 129 and needs two table
    // sectors; that makes 130, which two still hold.
    for (;;) {
        const uint32_t total = streamSectors + dirSectors + fatSectors + difatSectors;
        const uint32_t needFat = (total + 127) / 128;
        // The header lists 109 table sectors and each DIFAT sector 127 more: 110 need one DIFAT
        // sector, 236 still one, 237 two.
        const uint32_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const uint32_t dirStart = streamSectors;
    const uint32_t fatStart = dirStart + dirSectors;
    const uint32_t difatStart = fatStart + fatSectors;

    CBytes out;
    // Header
    out.Raw(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    out.Raw(std::string(16, '\0'));
    out.U16(0x003E);
    out.U16(0x0003);
    out.U16(0xFFFE);
    out.U16(9); // 512-byte sectors
    out.U16(6); // 64-byte mini sectors
    out.Raw(std::string(6, '\0'));
    out.U32(0); // directory sectors (version 3: 0)
    out.U32(fatSectors);
    out.U32(dirStart);
    out.U32(0);
    out.U32(4096);
    out.U32(ENDOFCHAIN); // no mini FAT
    out.U32(0);
    out.U32(difatSectors ? difatStart : ENDOFCHAIN);
    out.U32(difatSectors);
    for (uint32_t i = 0; i < 109; ++i)
        out.U32(i < fatSectors ? fatStart + i : FREESECT);

    // The stream
    out.Raw(workbook);
    out.Raw(std::string(size_t(streamSectors) * SECTOR - workbook.size(), '\0'));

    // The directory: the root and the stream "Workbook"
    auto entry = [&out](const std::u16string& name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
        std::string nameBytes = Utf16Le(name);
        // The length is in bytes and counts the closing zero unit: "Workbook" gives 18. An unused
        // entry has 0.
        const size_t nameLength = name.empty() ? 0 : nameBytes.size() + 2;
        nameBytes.resize(64, '\0');
        out.Raw(nameBytes);
        out.U16(uint16_t(nameLength));
        out.U8(type);
        out.U8(type == 0 ? 0 : 1); // black
        out.U32(NOSTREAM);
        out.U32(NOSTREAM);
        out.U32(child);
        out.Raw(std::string(16, '\0')); // class id
        out.U32(0);
        out.Raw(std::string(16, '\0')); // times
        out.U32(start);
        out.U32(size);
        out.U32(0);
    };
    // Child 1 is the index of the "Workbook" entry below. The root has no mini stream, hence no
    // start sector and size 0.
    entry(u"Root Entry", 5, 1, ENDOFCHAIN, 0);
    entry(u"Workbook", 2, NOSTREAM, 0, uint32_t(workbook.size()));
    entry(u"", 0, NOSTREAM, 0, 0);
    entry(u"", 0, NOSTREAM, 0, 0);

    // The allocation table
    std::vector<uint32_t> fat(size_t(fatSectors) * 128, FREESECT);
    // Each entry holds the number of the sector that follows. The stream lies in one run, so entry
    // i is i + 1 until the last.
    for (uint32_t i = 0; i < streamSectors; ++i)
        fat[i] = i + 1 < streamSectors ? i + 1 : ENDOFCHAIN;
    fat[dirStart] = ENDOFCHAIN;
    for (uint32_t i = 0; i < fatSectors; ++i)
        fat[fatStart + i] = FATSECT;
    for (uint32_t i = 0; i < difatSectors; ++i)
        fat[difatStart + i] = DIFSECT;
    for (uint32_t v : fat)
        out.U32(v);

    // The allocation table's own list beyond the header's 109 entries
    for (uint32_t s = 0; s < difatSectors; ++s) {
        for (uint32_t i = 0; i < 127; ++i) {
            const uint32_t index = 109 + s * 127 + i;
            out.U32(index < fatSectors ? fatStart + index : FREESECT);
        }
        out.U32(s + 1 < difatSectors ? difatStart + s + 1 : ENDOFCHAIN);
    }
    // Bytes() returns a reference, so without the move the whole file would be copied.
    return std::move(out.Bytes());
}

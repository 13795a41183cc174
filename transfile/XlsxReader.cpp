/*
 * Reads the active worksheet of an .xlsx workbook held in memory into a CXlsSheet. ReadXlsx
 * follows the package's relations from the root to the workbook, then loads the shared strings and
 * the styles before the sheet, because cells refer to both by index. CPartReader runs libxml2's
 * streaming reader over a string or over a zip entry as it inflates; ReadEntry names no entry, so
 * one streamed part is finished before the next is opened. A single BUDGET counts strings and
 * cells together, and its exceeded flag helps to pick the reason for a refusal.
 */
#include "transfile/XlsxReader.h"

#include "transfile/KmzArchive.h"

#include <libxml/xmlreader.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ReaderFree {
    void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};
using ReaderPtr = std::unique_ptr<xmlTextReader, ReaderFree>;

constexpr int ELEMENT = XML_READER_TYPE_ELEMENT;
constexpr int END_ELEMENT = XML_READER_TYPE_END_ELEMENT;

// The most cells, and bytes of text, a workbook may bring: past them it is
// refused before it takes the memory (a cell costs about 40 bytes, a text
// its bytes and about 64 more) and while the refusal still comes at once.
// A million cells: 200,000 places of five columns, 100,000 of ten; about
// 40 MB, refused in well under a second.
constexpr size_t MAX_CELLS = 1'000'000;
constexpr size_t MAX_TEXT_BYTES = size_t(64) << 20;
constexpr size_t STRING_COST = 64;
// The largest part inflated: the shared strings and a sheet are read in
// pieces as they inflate, the other parts whole.
constexpr uint64_t MAX_PART_BYTES = uint64_t(512) << 20;
// ReadPart compares the entry's listed size with this before inflating. It also keeps the length
// within the int that xmlReaderForMemory takes.
constexpr uint64_t MAX_WHOLE_PART_BYTES = uint64_t(16) << 20;
// Also the reason given for a part above MAX_PART_BYTES. The text repeats MAX_CELLS and
// MAX_TEXT_BYTES as figures, so a change of either limit has to change it too.
constexpr const char* TOO_LARGE = "工作簿过大：单元格超过100万个或文字超过64 MB，未读取";

// Counts what the shared strings and the sheet bring in together. Once a limit is passed exceeded
// stays set, so ReadXlsx can tell a refusal for size from damage after the failing call has
// returned. The millionth cell passes, the next one fails.
struct BUDGET {
    size_t cells = 0;
    size_t textBytes = 0;
    bool exceeded = false;
    bool AddText(size_t bytes)
    {
        textBytes += bytes;
        exceeded = exceeded || textBytes > MAX_TEXT_BYTES;
        return !exceeded;
    }
    bool AddCell()
    {
        exceeded = exceeded || ++cells > MAX_CELLS;
        return !exceeded;
    }
};

// One part of the package, read streaming.
class CPartReader {
public:
    // The string must stay alive and unchanged while the reader runs.
    explicit CPartReader(const std::string& xml)
        : m_reader(xmlReaderForMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_COMPACT))
    {
    }
    // The entry as it inflates; the archive must outlive the reader.
    CPartReader(CKmzArchive& zip, size_t index)
    {
        // When the entry cannot be opened m_reader stays null and Valid is false, which the
        // reading functions test before their first Next. m_zip is set only for an opened entry,
        // so Finish closes nothing else.
        if (!zip.OpenEntry(index))
            return;
        m_zip = &zip;
        m_reader.reset(xmlReaderForIO(ReadZip, nullptr, this, nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_COMPACT));
    }
    ~CPartReader() { Finish(); }
    // After the last node: false when a streamed entry's data did not
    // match the archive's checksum or size.
    bool Finish()
    {
        // The parser goes first, since its callback reads through m_zip. m_zip is cleared before
        // the close, so a second call, as from the destructor after an explicit Finish, does
        // nothing and returns true. A reader over a string returns true as well.
        m_reader.reset();
        CKmzArchive* zip = m_zip;
        m_zip = nullptr;
        return !zip || zip->CloseEntry();
    }
    // libxml2 holds this object's address as the context for ReadZip, so the object must stay
    // where it was built.
    CPartReader(const CPartReader&) = delete;
    CPartReader& operator=(const CPartReader&) = delete;
    bool Valid() const { return m_reader != nullptr; }
    // 1 on a node, 0 at the end, -1 on an error.
    int Next() { return xmlTextReaderRead(m_reader.get()); }
    int Type() const { return xmlTextReaderNodeType(m_reader.get()); }
    // A self-closed element brings no END_ELEMENT node, so flags and counters that an end node
    // would reset are set only when this is false.
    bool Empty() const { return xmlTextReaderIsEmptyElement(m_reader.get()) == 1; }
    std::string_view Name() const
    {
        const xmlChar* name = xmlTextReaderConstLocalName(m_reader.get());
        return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
    }
    // Whitespace nodes count as text; otherwise a string made only of blanks would be lost.
    bool IsText() const
    {
        const int type = Type();
        return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA
            || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE;
    }
    // The view lasts only until the reader moves on, so callers that need the text longer copy it.
    std::string_view Value() const
    {
        const xmlChar* value = xmlTextReaderConstValue(m_reader.get());
        return value ? std::string_view(reinterpret_cast<const char*>(value)) : std::string_view();
    }
    // Each attribute's local name and value, in order.
    template <class Visit>
    void Attrs(Visit visit)
    {
        if (xmlTextReaderMoveToFirstAttribute(m_reader.get()) == 1) {
            do
                visit(Name(), Value());
            while (xmlTextReaderMoveToNextAttribute(m_reader.get()) == 1);
            // Back to the element: while the cursor stands on an attribute, Type, Name and Empty
            // answer for that attribute.
            xmlTextReaderMoveToElement(m_reader.get());
        }
    }
    // The attribute of that local name (any namespace); false when absent.
    bool Attr(std::string_view name, std::string& value)
    {
        // value keeps its old content when the attribute is absent, so a reused string may be read
        // only after a true result.
        bool found = false;
        if (xmlTextReaderMoveToFirstAttribute(m_reader.get()) == 1) {
            do {
                if (Name() == name) {
                    value.assign(Value());
                    found = true;
                    break;
                }
            } while (xmlTextReaderMoveToNextAttribute(m_reader.get()) == 1);
            xmlTextReaderMoveToElement(m_reader.get());
        }
        return found;
    }

private:
    static int ReadZip(void* context, char* buffer, int size)
    {
        return static_cast<CPartReader*>(context)->m_zip->ReadEntry(buffer, size);
    }

    ReaderPtr m_reader;
    CKmzArchive* m_zip = nullptr;
};

struct RELATION {
    std::string type;
    std::string target;
};

bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A relation's target as a part name: relative to the folder of the part
// that names it, or absolute from the package root.
std::string ResolvePart(const std::string& sourcePart, const std::string& target)
{
    // From "xl/workbook.xml" the target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml",
    // while "/xl/styles.xml" gives "xl/styles.xml". A ".." at the root is dropped.
    std::string path;
    if (!target.empty() && target[0] == '/')
        path = target.substr(1);
    else {
        const size_t slash = sourcePart.rfind('/');
        path = (slash == std::string::npos ? std::string() : sourcePart.substr(0, slash + 1)) + target;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string piece = path.substr(start, end - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".")
            parts.push_back(piece);
        start = end + 1;
    }
    std::string out;
    for (const std::string& piece : parts)
        out += (out.empty() ? "" : "/") + piece;
    return out;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty name, which stands for the
// package itself, gives "_rels/.rels".
std::string RelationsPartOf(const std::string& part)
{
    const size_t slash = part.rfind('/');
    if (slash == std::string::npos)
        return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

class CXlsxPackage {
public:
    bool Open(std::string_view bytes) { return m_zip.OpenMemory(bytes); }

    // The entry of a part, or -1.
    long FindPart(const std::string& name) const
    {
        const auto& entries = m_zip.Entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name == name || (entries[i].name.size() == name.size() + 1 && entries[i].name[0] == '/'
                                            && entries[i].name.compare(1, std::string::npos, name) == 0))
                return long(i);
        }
        return -1;
    }
    // The part's bytes; false when it is missing or cannot be inflated.
    bool ReadPart(const std::string& name, std::string& out)
    {
        const long i = FindPart(name);
        return i >= 0 && m_zip.Entries()[size_t(i)].size <= MAX_WHOLE_PART_BYTES && m_zip.Read(size_t(i), out);
    }
    // false when the part is missing or larger than a part may be (tooLarge then set).
    bool HasPart(const std::string& name, size_t& index, bool& tooLarge) const
    {
        const long i = FindPart(name);
        tooLarge = i >= 0 && m_zip.Entries()[size_t(i)].size > MAX_PART_BYTES;
        // A missing part turns -1 into a huge index, so index may be used only after a true
        // result.
        index = size_t(i);
        return i >= 0 && !tooLarge;
    }
    CKmzArchive& Zip() { return m_zip; }

    // Maps relation ids to resolved targets; for a repeated id the last one wins. A false result
    // can leave some entries behind, so the map counts only after a true one.
    bool Relations(const std::string& part, std::map<std::string, RELATION>& relations)
    {
        std::string xml;
        if (!ReadPart(RelationsPartOf(part), xml))
            return false;
        CPartReader reader(xml);
        if (!reader.Valid())
            return false;
        int step;
        while ((step = reader.Next()) == 1) {
            if (reader.Type() != ELEMENT || reader.Name() != "Relationship")
                continue;
            std::string id, type, target, mode;
            reader.Attr("Id", id);
            reader.Attr("Type", type);
            reader.Attr("Target", target);
            if (reader.Attr("TargetMode", mode) && mode == "External")
                continue;
            relations[id] = {type, ResolvePart(part, target)};
        }
        // 0 is the proper end of the document. -1 means that the XML is malformed or broke off, so
        // what was gathered is incomplete.
        return step == 0;
    }

private:
    CKmzArchive m_zip;
};

// For every cell style index: whether its number format shows a date.
bool ReadStyles(CPartReader& reader, std::vector<bool>& dateStyles)
{
    if (!reader.Valid())
        return false;
    // Each xf is judged as it is met, so the numFmt elements have to come before cellXfs, which is
    // the order of the styles part.
    std::map<int, bool> customFormats; // id: shows a date
    // xf elements also stand under cellStyleXfs. A cell's s attribute counts only those under
    // cellXfs, so taking in the others would shift the indices.
    bool inCellXfs = false;
    int step;
    std::string value;
    while ((step = reader.Next()) == 1) {
        const int type = reader.Type();
        const std::string_view name = reader.Name();
        if (type == ELEMENT && name == "numFmt") {
            std::string id, code;
            if (reader.Attr("numFmtId", id) && reader.Attr("formatCode", code))
                customFormats[std::atoi(id.c_str())] = IsDateFormatCode(code);
        } else if (type == ELEMENT && name == "cellXfs")
            inCellXfs = !reader.Empty();
        else if (type == END_ELEMENT && name == "cellXfs")
            inCellXfs = false;
        else if (type == ELEMENT && name == "xf" && inCellXfs) {
            int id = 0;
            if (reader.Attr("numFmtId", value))
                id = std::atoi(value.c_str());
            // A format defined in the workbook goes before the built-in meaning of its id. An xf
            // without numFmtId counts as id 0, which is no built-in date format.
            const auto custom = customFormats.find(id);
            dateStyles.push_back(custom != customFormats.end() ? custom->second : IsBuiltinDateFormat(id));
        }
    }
    return step == 0;
}

// Each string held once, for every cell that names it.
using SHARED_STRINGS = std::vector<std::shared_ptr<const std::string>>;

bool ReadSharedStrings(CPartReader& reader, SHARED_STRINGS& strings, BUDGET& budget)
{
    if (!reader.Valid())
        return false;
    // Each si adds one entry, an empty one too, because cells refer to strings by position.
    const auto keep = [&](std::string& text) {
        // What each string costs besides its bytes is counted too: a million
        // empty strings take their 64 MB.
        if (!budget.AddText(text.size() + STRING_COST))
            return false;
        strings.push_back(std::make_shared<const std::string>(std::move(text)));
        text = std::string();
        return true;
    };
    int step;
    bool inItem = false, inText = false;
    // Text inside rPh is a phonetic guide to the string and not part of it, so t elements there
    // are left out.
    int phonetic = 0;
    std::string text;
    while ((step = reader.Next()) == 1) {
        const int type = reader.Type();
        if (type == ELEMENT) {
            const std::string_view name = reader.Name();
            if (name == "si") {
                inItem = true;
                text.clear();
                if (reader.Empty()) {
                    if (!keep(text))
                        return false;
                    inItem = false;
                }
            } else if (name == "rPh" && !reader.Empty())
                ++phonetic;
            else if (name == "t" && inItem && !reader.Empty())
                inText = true;
        } else if (type == END_ELEMENT) {
            const std::string_view name = reader.Name();
            if (name == "si" && inItem) {
                if (!keep(text))
                    return false;
                inItem = false;
            } else if (name == "rPh" && phonetic > 0)
                --phonetic;
            else if (name == "t")
                inText = false;
        } else if (inText && phonetic == 0 && reader.IsText()) {
            // Rich text splits a string into several t elements, and the runs are joined: "ab" and
            // "cd" give "abcd".
            text += reader.Value();
            // Tests a single string while it still grows, not only at its end. AddText is sure to
            // fail here, and the call is what sets exceeded.
            if (text.size() > MAX_TEXT_BYTES && !budget.AddText(text.size()))
                return false;
        }
    }
    return step == 0;
}

// "C3" to row 2, column 2; false when it is not a cell reference.
bool ParseCellRef(std::string_view ref, int& row, int& col)
{
    // The letters are digits from 1 to 26 in base 26: "AA1" gives c = 1 * 26 + 1 = 27, which is
    // column 26, and "XFD1048576" gives 16384, the last column. row and col are written only on
    // success.
    size_t i = 0;
    long long c = 0, r = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        c = c * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
        // Testing inside the loop stops a long run of letters before c can overflow; the digits
        // below are handled alike.
        if (c > CXlsSheet::MAX_COLS)
            return false;
        ++i;
    }
    const size_t digits = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
        r = r * 10 + (ref[i] - '0');
        if (r > CXlsSheet::MAX_ROWS)
            return false;
        ++i;
    }
    if (c == 0 || r == 0 || i != ref.size() || digits == i)
        return false;
    row = int(r - 1);
    col = int(c - 1);
    return true;
}

// The whole text has to be a number, apart from blanks around it: "12 " passes and "12a" fails.
// value may have changed even when the result is false.
bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n'))
        ++end;
    return end && *end == '\0';
}

// "2024-01-05T13:45:00" (the ISO cell type "d") to a serial date.
bool ParseIsoDate(const std::string& text, double& serial)
{
    int y = 0, m = 0, d = 0, hh = 0, mm = 0;
    double ss = 0;
    const int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &m, &d, &hh, &mm, &ss);
    if (n < 3 || m < 1 || m > 12 || d < 1 || d > 31 || y < 1900 || y > 9999)
        return false;
    // Days from civil (proleptic Gregorian), then to days since 1899-12-30.
    const int yy = y - (m <= 2);
    // For 2024-01-05T13:45:00 the year counted from March is 2023, so era is 5, yoe 23, doy 310
    // and doe 8710, which makes 45296 days. The time adds 49500 / 86400, about 0.573.
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = (long long)era * 146097 + doe - 719468 + 25569;
    // Reverses the shift in CXlsSheet::DateText: 1900-01-01 lies 2 days after 1899-12-30 but is
    // serial 1. From 1900-03-01, serial 61, the two counts agree.
    if (days < 61)
        days -= 1;
    serial = double(days) + (hh * 3600 + mm * 60 + ss) / 86400.0;
    return true;
}

// Turns the nodes of a sheet part into cells. It refers to the strings, styles, sheet and budget
// without owning them, so they must outlive it, and the first two must be complete before Read.
// Cells reach the sheet as they are read, so after a false result it may hold some of them and the
// caller has to empty it.
class CSheetReader {
public:
    CSheetReader(const SHARED_STRINGS& strings, const std::vector<bool>& dateStyles, bool date1904, CXlsSheet& sheet,
                 BUDGET& budget)
        : m_strings(strings), m_dateStyles(dateStyles), m_date1904(date1904), m_sheet(sheet), m_budget(budget)
    {
    }

    bool Read(CPartReader& reader, CString& reason)
    {
        if (!reader.Valid())
            return false;
        int step;
        // The current place, for rows and cells that carry no r attribute: such a row follows the
        // last row, such a cell the last cell. After C3 a bare cell is D3.
        int row = -1, col = -1;
        bool inCell = false, inValue = false, inInline = false, inInlineText = false;
        int phonetic = 0;
        std::string type, style, value, inlineText;
        while ((step = reader.Next()) == 1) {
            const int nodeType = reader.Type();
            if (nodeType == ELEMENT) {
                const std::string_view name = reader.Name();
                if (name == "row") {
                    std::string r;
                    if (reader.Attr("r", r)) {
                        const long long n = std::atoll(r.c_str());
                        if (n < 1 || n > CXlsSheet::MAX_ROWS) {
                            reason = "damaged";
                            return false;
                        }
                        row = int(n - 1);
                    } else
                        ++row;
                    col = -1;
                } else if (name == "c") {
                    type.clear();
                    style.clear();
                    value.clear();
                    inlineText.clear();
                    // One walk over the attributes: a sheet has millions of cells.
                    std::string ref;
                    bool hasRef = false;
                    reader.Attrs([&](std::string_view attr, std::string_view text) {
                        if (attr == "r")
                            hasRef = true, ref.assign(text);
                        else if (attr == "t")
                            type.assign(text);
                        else if (attr == "s")
                            style.assign(text);
                    });
                    if (hasRef) {
                        if (!ParseCellRef(ref, row, col)) {
                            reason = "damaged";
                            return false;
                        }
                    } else {
                        if (row < 0)
                            row = 0;
                        ++col;
                    }
                    // A self-closed cell stores nothing, but row and col have already moved, so a
                    // bare cell after it still lands in the right column.
                    inCell = !reader.Empty();
                } else if (name == "v" && inCell)
                    inValue = !reader.Empty();
                else if (name == "is" && inCell)
                    inInline = !reader.Empty();
                else if (name == "rPh" && inInline && !reader.Empty())
                    ++phonetic;
                else if (name == "t" && inInline)
                    inInlineText = !reader.Empty();
            } else if (nodeType == END_ELEMENT) {
                const std::string_view name = reader.Name();
                if (name == "c" && inCell) {
                    inCell = false;
                    if (!Store(row, col, type, style, value, inlineText)) {
                        reason = "damaged";
                        return false;
                    }
                } else if (name == "v")
                    inValue = false;
                else if (name == "is")
                    inInline = false;
                else if (name == "rPh" && phonetic > 0)
                    --phonetic;
                else if (name == "t")
                    inInlineText = false;
            } else if (reader.IsText()) {
                // Text under other children, such as the formula in f, meets neither test. What a
                // formula cell brings is the saved result in v.
                if (inValue)
                    value += reader.Value();
                else if (inInlineText && phonetic == 0)
                    inlineText += reader.Value();
                if (value.size() + inlineText.size() > MAX_TEXT_BYTES && !m_budget.AddText(value.size() + inlineText.size()))
                    return false;
            }
        }
        return step == 0;
    }

private:
    bool Store(int row, int col, const std::string& type, const std::string& style, const std::string& value,
               const std::string& inlineText)
    {
        XLS_CELL cell;
        // The value is an index into the shared strings. An empty one leaves the cell out without
        // an error; text that is not a number, or an index past the table, fails the sheet.
        if (type == "s") {
            double index = 0;
            if (!ParseNumber(value, index) || index < 0 || index >= double(m_strings.size()))
                return value.empty();
            cell.kind = XLS_CELL::TEXT;
            // Shares the string, whose bytes ReadSharedStrings has already counted, so there is no
            // AddText here.
            cell.text = XLS_TEXT(m_strings[size_t(index)]);
        } else if (type == "str") {
            cell.kind = XLS_CELL::TEXT;
            if (!m_budget.AddText(value.size()))
                return false;
            cell.text = value;
        } else if (type == "inlineStr") {
            cell.kind = XLS_CELL::TEXT;
            if (!m_budget.AddText(inlineText.size()))
                return false;
            cell.text = inlineText;
        } else if (type == "b") {
            cell.kind = XLS_CELL::BOOLEAN;
            cell.number = value == "1" || value == "true" ? 1.0 : 0.0;
            if (value.empty())
                cell.kind = XLS_CELL::EMPTY;
        } else if (type == "e") {
            cell.kind = XLS_CELL::ERROR;
        } else if (type == "d") {
            // No date1904 offset is added for this type: the text names a calendar date, which
            // ParseIsoDate itself counts from 1899.
            if (!ParseIsoDate(value, cell.number))
                return value.empty();
            cell.kind = XLS_CELL::DATE;
        } else {
            if (value.empty())
                return true; // a styled cell without a value holds nothing
            if (!ParseNumber(value, cell.number))
                return false;
            cell.kind = XLS_CELL::NUMBER;
            const long long xf = style.empty() ? 0 : std::atoll(style.c_str());
            if (xf >= 0 && size_t(xf) < m_dateStyles.size() && m_dateStyles[size_t(xf)]) {
                cell.kind = XLS_CELL::DATE;
                // In the 1904 date system serial 0 is 1904-01-01, which is serial 1462 in the
                // system that DateText expects.
                if (m_date1904)
                    cell.number += 1462.0;
            }
        }
        if (cell.kind == XLS_CELL::EMPTY)
            return true;
        if (!m_budget.AddCell())
            return false;
        // Set refuses a place outside the sheet, which cells without a reference can reach by
        // counting on.
        return m_sheet.Set(row, col, std::move(cell));
    }

    const SHARED_STRINGS& m_strings;
    const std::vector<bool>& m_dateStyles;
    bool m_date1904;
    CXlsSheet& m_sheet;
    BUDGET& m_budget;
};

struct WORKBOOK_INFO {
    std::vector<std::string> sheetRelations; // relation ids in tab order
    int activeTab = 0;
    bool date1904 = false;
};

bool ReadWorkbook(const std::string& xml, WORKBOOK_INFO& info)
{
    CPartReader reader(xml);
    if (!reader.Valid())
        return false;
    int step;
    std::string value;
    while ((step = reader.Next()) == 1) {
        if (reader.Type() != ELEMENT)
            continue;
        const std::string_view name = reader.Name();
        if (name == "workbookPr") {
            if (reader.Attr("date1904", value))
                info.date1904 = value == "1" || value == "true";
        } else if (name == "workbookView") {
            if (reader.Attr("activeTab", value))
                info.activeTab = std::atoi(value.c_str());
        } else if (name == "sheet") {
            std::string id;
            // The attribute is written r:id. Attr compares local names, and sheetId is a different
            // one.
            reader.Attr("id", id);
            // Added even when the id is missing, so that positions still agree with activeTab.
            info.sheetRelations.push_back(id);
        }
    }
    return step == 0;
}

// Only the tail is compared, because the Transitional and Strict variants of the format use
// different prefixes. The slash in the tail keeps "/styles" from matching a type that ends in
// "tableStyles".
const RELATION* FindByType(const std::map<std::string, RELATION>& relations, std::string_view tail)
{
    for (const auto& [id, relation] : relations)
        if (EndsWith(relation.type, tail))
            return &relation;
    return nullptr;
}

} // namespace

bool ReadXlsx(std::string_view bytes, CXlsSheet& sheet, CString& reason)
{
    const CString damaged = "工作簿已损坏";
    CXlsxPackage package;
    if (!package.Open(bytes)) {
        reason = damaged;
        return false;
    }
    std::map<std::string, RELATION> rootRelations;
    // The usual place of the workbook, kept when the root relations are missing, unreadable or
    // name no office document.
    std::string workbookPart = "xl/workbook.xml";
    if (package.Relations("", rootRelations)) {
        if (const RELATION* office = FindByType(rootRelations, "/officeDocument"))
            workbookPart = office->target;
    }
    std::string xml;
    WORKBOOK_INFO info;
    std::map<std::string, RELATION> relations;
    if (!package.ReadPart(workbookPart, xml) || !ReadWorkbook(xml, info) || !package.Relations(workbookPart, relations)
        || info.sheetRelations.empty()) {
        reason = "不是Excel工作簿或" + damaged;
        return false;
    }

    BUDGET budget;
    // Failures from here on return through this, since the sheet may already hold some cells. A
    // part that is too large or an exceeded budget gives TOO_LARGE, everything else the text for
    // damage.
    const auto refuse = [&](bool tooLarge) {
        reason = tooLarge || budget.exceeded ? CString(TOO_LARGE) : damaged;
        sheet = CXlsSheet();
        return false;
    };
    size_t index = 0;
    bool tooLarge = false;
    SHARED_STRINGS strings;
    if (const RELATION* shared = FindByType(relations, "/sharedStrings")) {
        if (!package.HasPart(shared->target, index, tooLarge))
            return refuse(tooLarge);
        // The reader's scope ends before the next part is opened, so the archive's current entry
        // is closed by then. Finish comes after the last node because the checksum covers the
        // whole entry.
        CPartReader reader(package.Zip(), index);
        if (!ReadSharedStrings(reader, strings, budget) || !reader.Finish())
            return refuse(false);
    }
    std::vector<bool> dateStyles;
    if (const RELATION* styles = FindByType(relations, "/styles")) {
        if (!package.HasPart(styles->target, index, tooLarge))
            return refuse(tooLarge);
        CPartReader reader(package.Zip(), index);
        if (!ReadStyles(reader, dateStyles) || !reader.Finish())
            return refuse(false);
    }

    // A tab index outside the list falls back to the first sheet.
    const size_t active = info.activeTab >= 0 && size_t(info.activeTab) < info.sheetRelations.size() ? size_t(info.activeTab) : 0;
    const auto found = relations.find(info.sheetRelations[active]);
    if (found == relations.end() || !package.HasPart(found->second.target, index, tooLarge))
        return refuse(tooLarge);
    CString detail;
    CPartReader part(package.Zip(), index);
    CSheetReader reader(strings, dateStyles, info.date1904, sheet, budget);
    // Finish can still fail after all the cells are stored; refuse then throws them away.
    if (!reader.Read(part, detail) || !part.Finish())
        return refuse(false);
    return true;
}

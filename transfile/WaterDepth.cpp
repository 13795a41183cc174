/*
 * Turns depth texts into grids of colour classes and keeps a collection of such grids in a binary
 * file. ParseSource numbers the columns and rows of a text, MakeSet turns its records into one set
 * of classes, and the caller decides what joins m_sets. Load and Save share one field order and
 * must change together. Every set in a loaded collection has columns × rows classes, and Load
 * refuses a file that breaks this.
 */
#include "transfile/WaterDepth.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "win/Archive.h"
#include "win/File.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_map>

CWaterDepth::CWaterDepth() = default;

CWaterDepth::~CWaterDepth()
{
    Reset();
}

// Deletes the sets, so pointers taken from m_sets dangle afterwards. The height scale and offset
// keep their values.
void CWaterDepth::Reset()
{
    for (DEPTH_SET* set : m_sets)
        delete set;
    m_sets.clear();
    m_nColumns = 0;
    m_nRows = 0;
}

BYTE CWaterDepth::DepthClass(float z)
{
    const long double t = static_cast<long double>(z) * 100.0f * 0.06666667f;
    // NaN and values out of range must leave before the cast to int below, which is undefined for
    // them.
    if (std::isnan(t) || t <= -1.0L) // truncated toward zero: below 0
        return 0;
    if (t >= 13.0L)
        return 14;
    return BYTE(static_cast<int>(t) + 1);
}

const BYTE CWaterDepth::CLASS_COLORS[CLASS_COUNT][3] = {
    {117, 1, 130}, {158, 0, 90},   {252, 0, 2},     {229, 57, 0},   {231, 54, 3},
    {188, 115, 0}, {168, 166, 1},  {109, 196, 2},   {50, 228, 0},   {0, 255, 79},
    {0, 255, 170}, {0, 254, 255},  {5, 170, 255},   {0, 84, 255},   {0, 2, 253},
};

DWORD CWaterDepth::ClassColor(BYTE cls)
{
    const BYTE* rgb = CLASS_COLORS[cls < CLASS_COUNT ? cls : CLASS_COUNT - 1];
    // Red lands in bits 16 to 23, green in 8 to 15, blue in 0 to 7: class 0 (117, 1, 130) gives
    // 0x00750182.
    return DWORD(rgb[0]) << 16 | DWORD(rgb[1]) << 8 | DWORD(rgb[2]);
}

namespace {

// The number at the start of the text, as the C library's atof reads it
// (leading white space, an optional sign); 0 when there is none.
double LeadingNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    // from_chars accepts neither leading white space nor a plus sign, so both are stepped over
    // first. It stops at the first character that is no part of the number, here usually the
    // comma.
    if (i < text.size() && text[i] == '+')
        ++i;
    double value = 0.0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

// The rest after the first comma; unchanged without one.
std::string_view AfterComma(std::string_view text)
{
    const size_t comma = text.find(',');
    // Because the text comes back unchanged, a line "5,6" yields 6 for y and again for z.
    return comma == std::string_view::npos ? text : text.substr(comma + 1);
}

bool IsBlank(std::string_view line)
{
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f')
            return false;
    return true;
}

// Exact equality of the parsed doubles; 0 and -0 are the same value.
struct ExactHash {
    // Keys that compare equal must hash equal, or the map could hold 0 and -0 as two columns.
    size_t operator()(double v) const { return std::hash<double>()(v == 0.0 ? 0.0 : v); }
};

} // namespace

BOOL CWaterDepth::ParseSource(std::string_view text, DEPTH_SOURCE& source)
{
    source = DEPTH_SOURCE();
    std::unordered_map<double, int, ExactHash> xs, ys;
    size_t pos = text.find('\n');
    pos = pos == std::string_view::npos ? text.size() : pos + 1; // the header line
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (IsBlank(line))
            continue;
        const double x = LeadingNumber(line);
        std::string_view rest = AfterComma(line);
        const double y = LeadingNumber(rest);
        rest = AfterComma(rest);
        const double z = LeadingNumber(rest);
        // The size is taken before the insertion, so a new value gets the next free number and a
        // known one keeps its own: x values 10, 20, 10 give columns 0, 1, 0.
        const int column = xs.try_emplace(x, int(xs.size())).first->second;
        const int row = ys.try_emplace(y, int(ys.size())).first->second;
        // Checked at every line, before the record is stored, so an oversized source stops early.
        // The counts given back are those reached at that line, not those of the whole text.
        if ((long long)xs.size() * (long long)ys.size() > MAX_VERTICES) {
            source.columns = int(xs.size());
            source.rows = int(ys.size());
            source.records.clear();
            return FALSE;
        }
        source.records.push_back({column, row, float(z)});
    }
    source.columns = int(xs.size());
    source.rows = int(ys.size());
    return TRUE;
}

CWaterDepth::DEPTH_SET* CWaterDepth::MakeSet(const DEPTH_SOURCE& source, const CString& name)
{
    auto set = std::make_unique<DEPTH_SET>();
    set->name = name;
    set->interval = 300;
    set->classes.assign(size_t(source.columns) * size_t(source.rows), 0);
    // Row-major: with 3 columns, row 2 and column 1 land at 3 × 2 + 1 = 7. The records' indices
    // must lie within the source's grid, as ParseSource makes them; nothing checks them here.
    for (const DEPTH_RECORD& record : source.records)
        set->classes[size_t(source.columns) * size_t(record.row) + size_t(record.column)] = DepthClass(record.z);
    return set.release(); // the collection owns it
}

BOOL CWaterDepth::Load(const char* path)
{
    // The old collection goes before the file is even opened, so a failed load leaves an empty one
    // and not the former sets.
    Reset();
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) {
        AfxTraceTime("CWaterDepth::Load: cannot open %s", path);
        return FALSE;
    }
    // Sets gather here and reach m_sets only once the whole file has passed; on a fault they are
    // freed with this vector.
    std::vector<std::unique_ptr<DEPTH_SET>> sets;
    int columns = 0, rows = 0, count = 0;
    float scale = 0, offset = 0;
    const char* fault = nullptr;
    try {
        CArchive ar(&file, CArchive::load);
        ar >> columns >> rows >> scale >> offset >> count;
        // Widened before multiplying, since the product of two ints can exceed an int.
        const long long vertices = (long long)columns * (long long)rows;
        // A set takes at least its name's length byte, its interval and its count.
        constexpr ULONGLONG MIN_SET_BYTES = 1 + 4 + 4;
        // The count is compared by division, which cannot overflow: with 90 bytes left at most 10
        // sets are believed. The size of each set is likewise held against the bytes left before
        // memory is taken for it.
        if (columns < 0 || rows < 0)
            fault = "a negative grid size";
        else if (count < 0 || ULONGLONG(count) > ar.RemainingBytes() / MIN_SET_BYTES)
            fault = "a set count beyond the file";
        for (int i = 0; !fault && i < count; ++i) {
            auto set = std::make_unique<DEPTH_SET>();
            int n = 0;
            ar >> set->name >> set->interval >> n;
            if (set->interval < 0)
                fault = "a negative interval";
            else if (n < 0 || (long long)n != vertices)
                fault = "a set whose size is not the grid's";
            else if (ULONGLONG(n) > ar.RemainingBytes())
                fault = "a set beyond the file";
            else {
                set->classes.resize(size_t(n));
                if (n > 0)
                    ar.ReadExact(set->classes.data(), size_t(n));
                // Keeps the rule that a stored class is 0 to 14, on which code reading the classes
                // directly may rely.
                for (BYTE c : set->classes)
                    if (c >= CLASS_COUNT) {
                        fault = "a class beyond 14";
                        break;
                    }
            }
            sets.push_back(std::move(set));
        }
    } catch (...) {
        fault = "the file ends early";
    }
    if (fault) {
        AfxTraceTime("CWaterDepth::Load: %s holds %s", path, fault);
        return FALSE;
    }
    m_nColumns = columns;
    m_nRows = rows;
    m_fHeightScale = scale;
    m_fHeightOffset = offset;
    for (auto& set : sets)
        m_sets.push_back(set.release()); // the collection owns them
    return TRUE;
}

BOOL CWaterDepth::Save(const char* path)
{
    // The collection is first written to memory, so a failure while serialising leaves the file at
    // path untouched.
    CMemFile memory;
    try {
        CArchive ar(&memory, CArchive::store);
        // Load reads these in the same order and with the same widths.
        ar << m_nColumns << m_nRows << m_fHeightScale << m_fHeightOffset << int(m_sets.size());
        for (const DEPTH_SET* set : m_sets) {
            ar << set->name << set->interval << int(set->classes.size());
            if (!set->classes.empty())
                ar.Write(set->classes.data(), UINT(set->classes.size()));
        }
        // Close flushes what the archive still buffers; memory.Data() would otherwise lack the
        // end. It stays inside the try because flushing can fail too.
        ar.Close();
    } catch (...) {
        AfxTraceTime("CWaterDepth::Save: cannot write %s", path);
        return FALSE;
    }
    CString error;
    if (!FileBufferWriteAtomic(path, memory.Data().data(), memory.Data().size(), &error)) {
        AfxTraceTime("CWaterDepth::Save: %s", error.GetString());
        return FALSE;
    }
    return TRUE;
}

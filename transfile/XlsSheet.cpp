/*
 * Keeps a worksheet's cells in one vector per row and turns cell values into text. Set appends
 * cells that arrive out of column order and notes their row; the next read sorts the noted rows
 * through Normalize, so even a const read may rearrange the storage. The used box grows as cells
 * are stored until one is cleared, then waits for UsedBox to scan the rows again. The text
 * functions and the two format tests keep no state.
 */
#include "transfile/XlsSheet.h"

#include <algorithm>
#include <cmath>

namespace {

// A template so that it serves the const row in Get as well as the mutable one in Set. The row
// must already be in column order. The result can be end() or a cell further right, so callers
// compare the column again.
template <class Row>
auto FindColumn(Row& row, int col)
{
    return std::lower_bound(row.begin(), row.end(), col, [](const auto& cell, int c) { return cell.first < c; });
}

} // namespace

bool CXlsSheet::Set(int row, int col, XLS_CELL cell)
{
    if (row < 0 || col < 0 || row >= MAX_ROWS || col >= MAX_COLS)
        return false;
    const bool empty = cell.kind == XLS_CELL::EMPTY;
    if (size_t(row) >= m_rows.size()) {
        if (empty)
            return true;
        m_rows.resize(size_t(row) + 1);
    }
    ROW& cells = m_rows[size_t(row)];
    const bool unsorted = size_t(row) < m_rowUnsorted.size() && m_rowUnsorted[size_t(row)];
    if (unsorted) {
        cells.emplace_back(col, std::move(cell));
    } else if (!empty && (cells.empty() || cells.back().first < col)) {
        // The readers give the cells of a row from left to right.
        cells.emplace_back(col, std::move(cell));
        ++m_count;
    } else {
        const auto it = FindColumn(cells, col);
        if (it != cells.end() && it->first == col) {
            if (empty) {
                cells.erase(it);
                --m_count;
            } else {
                it->second = std::move(cell);
            }
        } else if (!empty) {
            if (m_rowUnsorted.size() <= size_t(row))
                m_rowUnsorted.resize(size_t(row) + 1, false);
            m_rowUnsorted[size_t(row)] = true;
            // The row's size before this append is its share of m_count so far; SortRows needs it
            // to replace that share with the final number.
            m_unsorted.emplace_back(row, cells.size());
            cells.emplace_back(col, std::move(cell));
        }
    }
    if (empty) {
        // Clearing can shrink the box, and only a scan tells by how much. Until RecomputeBox has
        // run, stored cells leave the box alone.
        m_boxDirty = true;
        return true;
    }
    if (m_boxDirty)
        return true;
    if (m_bottom < 0) {
        m_top = m_bottom = row;
        m_left = m_right = col;
    } else {
        m_top = std::min(m_top, row);
        m_bottom = std::max(m_bottom, row);
        m_left = std::min(m_left, col);
        m_right = std::max(m_right, col);
    }
    return true;
}

void CXlsSheet::SortRows() const
{
    // For columns 5, 2 and then an empty 5, the row was noted with 1 counted cell. It sorts to 2,
    // 5, empty 5 and keeps only 2, so m_count becomes 1 - 1 + 1 = 1.
    for (const auto& [row, counted] : m_unsorted) {
        ROW& cells = m_rows[size_t(row)];
        // The last cell given for a column wins; an empty one clears it.
        std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t kept = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i + 1 < cells.size() && cells[i + 1].first == cells[i].first)
                continue;
            if (cells[i].second.kind == XLS_CELL::EMPTY)
                continue;
            if (kept != i)
                cells[kept] = std::move(cells[i]);
            ++kept;
        }
        cells.resize(kept);
        m_count = m_count - counted + kept;
        m_rowUnsorted[size_t(row)] = false;
    }
    m_unsorted.clear();
}

// The pointer leads into the row's vector, so it may be used only until the next Set.
const XLS_CELL* CXlsSheet::Get(int row, int col) const
{
    Normalize();
    if (row < 0 || col < 0 || size_t(row) >= m_rows.size())
        return nullptr;
    const ROW& cells = m_rows[size_t(row)];
    const auto it = FindColumn(cells, col);
    return it != cells.end() && it->first == col ? &it->second : nullptr;
}

// Needs sorted rows without empty cells, since it takes the first and last cell of a row as its
// extent; UsedBox calls Normalize first. With no cells at all m_bottom stays -1, the mark of an
// empty sheet.
void CXlsSheet::RecomputeBox() const
{
    m_bottom = m_right = -1;
    bool first = true;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const ROW& cells = m_rows[r];
        if (cells.empty())
            continue;
        const int row = int(r), left = cells.front().first, right = cells.back().first;
        if (first) {
            m_top = row;
            m_left = left;
            m_right = right;
            first = false;
        }
        m_bottom = row;
        m_left = std::min(m_left, left);
        m_right = std::max(m_right, right);
    }
    m_boxDirty = false;
}

bool CXlsSheet::UsedBox(int& top, int& left, int& bottom, int& right) const
{
    Normalize();
    if (m_boxDirty)
        RecomputeBox();
    if (m_bottom < 0)
        return false;
    top = m_top;
    left = m_left;
    bottom = m_bottom;
    right = m_right;
    return true;
}

std::vector<CXlsSheet::PLACED_CELL> CXlsSheet::SortedCells() const
{
    Normalize();
    std::vector<PLACED_CELL> cells;
    cells.reserve(m_count);
    for (size_t r = 0; r < m_rows.size(); ++r)
        for (const auto& [col, cell] : m_rows[r])
            cells.push_back({int(r), col, &cell});
    return cells;
}

CString CXlsSheet::NumberText(double value)
{
    if (value == 0.0 || !std::isfinite(value))
        return std::isfinite(value) ? CString("0") : CString();
    CString text;
    text.Format("%.15G", value); // "1E-07", as the automation writes exponents
    return text;
}

CString CXlsSheet::DateText(double serial)
{
    // Serial 2958465 is 9999-12-31, the last day with a four-digit year. Serials outside the range
    // are shown as plain numbers.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0)
        return NumberText(serial);
    // Rounded to whole seconds before the split, so that a time just short of midnight carries
    // into the next day: 1.999999 gives 172800 seconds, which is day 2 with no time.
    long long seconds = std::llround(serial * 86400.0);
    long long days = seconds / 86400;
    const long long secondOfDay = seconds % 86400;
    CString time;
    if (secondOfDay != 0)
        time.Format("%lld:%02lld:%02lld", secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    if (days == 0 && secondOfDay != 0)
        return time;
    // The first two months of 1900 count from 1899-12-31: the workbook
    // formats hold a 29 February 1900 that never was (serial 60).
    if (days < 61)
        days += 1;
    // Days since 1899-12-30 to a civil date (proleptic Gregorian).
    long long z = days - 25569 + 719468; // days since 0000-03-01 of the 1970 epoch
    // Serial 45292 gives z = 739191, era 5, doe 8706, yoe 23 and doy 306 in a year that starts in
    // March. Then mp is 10, so d and m are 1, and y moves on from 2023 to 2024: "2024/1/1".
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    CString text;
    text.Format("%lld/%lld/%lld", y, m, d);
    if (secondOfDay != 0)
        text += " " + time;
    return text;
}

CString CXlsSheet::Text(const XLS_CELL& cell)
{
    switch (cell.kind) {
    case XLS_CELL::NUMBER: return NumberText(cell.number);
    case XLS_CELL::TEXT: return CString(cell.text.str());
    case XLS_CELL::BOOLEAN: return cell.number != 0.0 ? "TRUE" : "FALSE";
    case XLS_CELL::DATE: return DateText(cell.number);
    default: return CString();
    }
}

// Returns at the first date or time letter that stands outside quotes and escapes. An m may mean
// months or minutes, which makes no difference to the answer.
bool IsDateFormatCode(std::string_view code)
{
    bool quoted = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        // The character after one of these is literal, or sets a width or a fill, so it must not
        // be taken for a date letter.
        if (c == '\\' || c == '_' || c == '*') {
            ++i;
            continue;
        }
        if (c == '[') {
            // Colours and conditions are not dates; elapsed times ([h]) are.
            const size_t close = code.find(']', i);
            if (close == std::string_view::npos)
                return false;
            const std::string_view inner = code.substr(i + 1, close - i - 1);
            if (!inner.empty() && (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' || inner[0] == 'M'
                                   || inner[0] == 's' || inner[0] == 'S'))
                return true;
            i = close;
            continue;
        }
        switch (c) {
        case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y': case 'h': case 'H': case 's': case 'S':
            return true;
        default:
            break;
        }
    }
    return false;
}

bool IsBuiltinDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}


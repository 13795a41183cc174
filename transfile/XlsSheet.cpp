#include "transfile/XlsSheet.h"

#include <algorithm>
#include <cmath>

bool CXlsSheet::Set(int row, int col, XLS_CELL cell)
{
    if (row < 0 || col < 0 || row >= MAX_ROWS || col >= MAX_COLS)
        return false;
    const uint64_t key = Key(row, col);
    if (cell.kind == XLS_CELL::EMPTY) {
        if (m_cells.erase(key) != 0)
            m_boxDirty = true;
        return true;
    }
    m_cells[key] = std::move(cell);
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

const XLS_CELL* CXlsSheet::Get(int row, int col) const
{
    if (row < 0 || col < 0 || row >= MAX_ROWS || col >= MAX_COLS)
        return nullptr;
    const auto it = m_cells.find(Key(row, col));
    return it == m_cells.end() ? nullptr : &it->second;
}

void CXlsSheet::RecomputeBox() const
{
    m_bottom = m_right = -1;
    bool first = true;
    for (const auto& [key, cell] : m_cells) {
        const int row = int(key >> 16), col = int(key & 0xFFFF);
        if (first) {
            m_top = m_bottom = row;
            m_left = m_right = col;
            first = false;
            continue;
        }
        m_top = std::min(m_top, row);
        m_bottom = std::max(m_bottom, row);
        m_left = std::min(m_left, col);
        m_right = std::max(m_right, col);
    }
    m_boxDirty = false;
}

bool CXlsSheet::UsedBox(int& top, int& left, int& bottom, int& right) const
{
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
    std::vector<PLACED_CELL> cells;
    cells.reserve(m_cells.size());
    for (const auto& [key, cell] : m_cells)
        cells.push_back({int(key >> 16), int(key & 0xFFFF), &cell});
    std::sort(cells.begin(), cells.end(), [](const PLACED_CELL& a, const PLACED_CELL& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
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
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0)
        return NumberText(serial);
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
    case XLS_CELL::TEXT: return CString(cell.text);
    case XLS_CELL::BOOLEAN: return cell.number != 0.0 ? "TRUE" : "FALSE";
    case XLS_CELL::DATE: return DateText(cell.number);
    default: return CString();
    }
}

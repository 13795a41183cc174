#pragma once
// CXlsSheet: one worksheet's cells in memory, addressed by absolute zero-based
// row and column (A1 is 0, 0), as the workbook readers fill it and the
// writers store it. Each row keeps only the cells that hold a value, in
// column order: a cell far to the right costs no more than one in column A.

#include "win/String.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct XLS_CELL {
    enum Kind : unsigned char { EMPTY, NUMBER, TEXT, BOOLEAN, DATE, ERROR };
    Kind kind = EMPTY;
    double number = 0.0; // NUMBER; BOOLEAN 0 or 1; DATE as days since 1899-12-30
    std::string text;    // TEXT (UTF-8)
};

class CXlsSheet {
public:
    // The largest sheet of the Office Open XML format.
    static constexpr int MAX_ROWS = 1048576;
    static constexpr int MAX_COLS = 16384;

    // Sets (or, with an EMPTY cell, clears) a cell; false outside the sheet.
    bool Set(int row, int col, XLS_CELL cell);
    const XLS_CELL* Get(int row, int col) const;

    // The box of the cells that hold a value; false when none does.
    bool UsedBox(int& top, int& left, int& bottom, int& right) const;

    // Every cell that holds a value, in row-major order.
    struct PLACED_CELL {
        int row;
        int col;
        const XLS_CELL* cell;
    };
    std::vector<PLACED_CELL> SortedCells() const;
    size_t CellCount() const { return m_count; }

    // A cell as the automation's conversion to text gives it.
    static CString Text(const XLS_CELL& cell);
    static CString NumberText(double value);
    // "yyyy/m/d", with " h:mm:ss" when there is a time; a time alone "h:mm:ss".
    static CString DateText(double serial);

private:
    using ROW = std::vector<std::pair<int, XLS_CELL>>; // by column
    void RecomputeBox() const;

    std::vector<ROW> m_rows;
    size_t m_count = 0;
    mutable bool m_boxDirty = false;
    mutable int m_top = 0, m_left = 0, m_bottom = -1, m_right = -1;
};

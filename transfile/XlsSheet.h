#pragma once
// CXlsSheet: one worksheet's cells in memory, addressed by absolute zero-based
// row and column (A1 is 0, 0), as the workbook readers fill it and the
// writers store it. Each row keeps only the cells that hold a value, in
// column order: a cell far to the right costs no more than one in column A.

#include "win/String.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A cell's text, held once for every cell that shows it: a workbook's shared
// string stands in thousands of cells at the cost of one.
class XLS_TEXT {
public:
    XLS_TEXT() = default;
    XLS_TEXT(std::string text) { *this = std::move(text); }
    explicit XLS_TEXT(std::shared_ptr<const std::string> shared) : m_text(std::move(shared)) {}
    XLS_TEXT& operator=(std::string text)
    {
        m_text = text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text));
        return *this;
    }
    const std::string& str() const { return m_text ? *m_text : Empty(); }
    operator const std::string&() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    const char* data() const { return str().data(); }
    size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }
    friend bool operator==(const XLS_TEXT& a, std::string_view b) { return std::string_view(a.str()) == b; }
    friend bool operator==(const XLS_TEXT& a, const char* b) { return a.str() == b; }
    friend bool operator==(const XLS_TEXT& a, const std::string& b) { return a.str() == b; }

private:
    static const std::string& Empty()
    {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> m_text;
};

struct XLS_CELL {
    enum Kind : unsigned char { EMPTY, NUMBER, TEXT, BOOLEAN, DATE, ERROR };
    Kind kind = EMPTY;
    double number = 0.0; // NUMBER; BOOLEAN 0 or 1; DATE as days since 1899-12-30
    XLS_TEXT text;       // TEXT (UTF-8)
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
    size_t CellCount() const
    {
        Normalize();
        return m_count;
    }

    // A cell as the automation's conversion to text gives it.
    static CString Text(const XLS_CELL& cell);
    static CString NumberText(double value);
    // "yyyy/m/d", with " h:mm:ss" when there is a time; a time alone "h:mm:ss".
    static CString DateText(double serial);

private:
    using ROW = std::vector<std::pair<int, XLS_CELL>>; // by column
    void RecomputeBox() const;
    // Puts the rows that took cells out of order in column order.
    void Normalize() const
    {
        if (!m_unsorted.empty())
            SortRows();
    }
    void SortRows() const;

    // A cell left of the row's last one is appended (an empty one too, to
    // clear), and the row sorted once before it is read: cells given right
    // to left cost no move of the row each.
    mutable std::vector<ROW> m_rows;
    // The rows out of order, each with the number of its cells still in
    // order (and counted).
    mutable std::vector<std::pair<int, size_t>> m_unsorted;
    mutable std::vector<bool> m_rowUnsorted;
    mutable size_t m_count = 0;
    mutable bool m_boxDirty = false;
    mutable int m_top = 0, m_left = 0, m_bottom = -1, m_right = -1;
};

// Whether a number format shows a date or a time: its code (letters outside
// quotes and escapes; elapsed times in brackets), or a built-in format's id.
bool IsDateFormatCode(std::string_view code);
bool IsBuiltinDateFormat(int id);

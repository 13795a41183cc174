#pragma once
// CFileXls: a workbook's active sheet in memory. Open reads .xls (Excel
// 97-2003, also Excel 5) and .xlsx (Office Open XML), told apart by their
// first bytes; Save writes the format the extension names. Cells are
// addressed relative to the top-left cell of the used range as it was at
// Open (A1 for a new workbook). Copies share the workbook: closing one
// closes it for all. No exception leaves this class.

#include "win/String.h"
#include "win/Variant.h"

#include <memory>

class CXlsSheet;

class CFileXls {
public:
    CFileXls();
    virtual ~CFileXls();
    CFileXls(const CFileXls& other);
    CFileXls& operator=(const CFileXls& other);

    // The workbook at path, or a new one with path null; 0 (after telling
    // the user why) when it cannot be read.
    int Open(const char* path);
    // The used range's size; 0 without a workbook.
    int GetRowCount();
    int GetColCount();
    // The cell as text: numbers with at most 15 significant digits, booleans
    // "TRUE"/"FALSE", dates "yyyy/m/d[ h:mm:ss]", a formula its stored
    // result, empty and error cells "".
    CString GetData(int row, int column);
    // Numbers become number cells, texts text cells, an empty value clears.
    int SetData(int row, int column, _variant_t value);
    // Writes ".xls" (any case) as Excel 97-2003, anything else as .xlsx,
    // through a temporary file renamed over path; then closes the workbook.
    // 0 when it could not: the workbook stays open and path is unchanged.
    int Save(const char* path);
    // Closes the workbook without saving.
    int Close();

private:
    struct WORKBOOK;
    std::shared_ptr<WORKBOOK> m_book;
};

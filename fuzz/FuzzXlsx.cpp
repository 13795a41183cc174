// Office Open XML workbooks: the package, workbook, relations, shared
// strings, styles and sheet parts, and every cell read back as text.

#include "FuzzSupport.h"

#include "transfile/FileXls.h"
#include "transfile/XlsxReader.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    CXlsSheet sheet;
    CString reason;
    ReadXlsx(std::string_view(reinterpret_cast<const char*>(data), size), sheet, reason);
    for (const auto& placed : sheet.SortedCells())
        (void)CXlsSheet::Text(*placed.cell);

    CFileXls xls;
    if (xls.Open(fuzz::WriteFile("in.xlsx", data, size).c_str())) {
        const int rows = xls.GetRowCount(), cols = xls.GetColCount();
        for (int r = 0; r < rows && r < 64; ++r)
            for (int c = 0; c < cols && c < 64; ++c)
                (void)xls.GetData(r, c);
    }
    return 0;
}

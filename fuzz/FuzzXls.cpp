// Excel 97-2003 workbooks through freexl (or, with a shared string over
// more than two records, the program's own reader), every cell read back as
// text; and the bytes as a workbook stream for the program's own reader.

#include "FuzzSupport.h"

#include "transfile/FileXls.h"
#include "transfile/XlsBiffReader.h"
#include "transfile/XlsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("in.xls", data, size);
    CXlsSheet sheet;
    CString reason;
    ReadXls(path.c_str(), sheet, reason);
    for (const auto& placed : sheet.SortedCells())
        (void)CXlsSheet::Text(*placed.cell);

    CFileXls xls;
    if (xls.Open(path.c_str()))
        (void)xls.GetData(0, 0);

    const std::string stream(reinterpret_cast<const char*>(data), size);
    CXlsSheet records;
    std::string why;
    (void)XlsHasLongSharedString(stream);
    ReadBiff8Sheet(stream, records, why);
    return 0;
}

#pragma once
// An Excel 97-2003 workbook (.xls) of one sheet, written from Microsoft's
// published descriptions of the two formats: BIFF8 records in the stream
// "Workbook" of a compound file. Numbers become NUMBER cells, texts LABELSST
// cells over a shared string table held in UTF-16.

#include "transfile/XlsSheet.h"

#include <string>

class CXlsBiffWriter {
public:
    static constexpr int MAX_ROWS = 65536;
    static constexpr int MAX_COLS = 256;
    static constexpr int MAX_TEXT = 32767; // UTF-16 units a cell

    // Whether the sheet fits the format (every cell inside the grid, every
    // text within the cell limit).
    static bool Fits(const CXlsSheet& sheet);

    // The whole file; call only for a sheet that fits.
    static std::string Build(const CXlsSheet& sheet);

    // The compound file that holds one stream "Workbook" of these bytes.
    static std::string CompoundFile(const std::string& workbook);
};

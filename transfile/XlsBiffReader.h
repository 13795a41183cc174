#pragma once
// The first worksheet of an Excel 97-2003 (BIFF8) workbook stream read by the
// program itself: the shared strings however many records they run over,
// and the cells of numbers, texts, booleans, dates and formula results.
// freexl reads a shared string over two records at most; a workbook with a
// longer one is read here.

#include "transfile/XlsSheet.h"

#include <string>

// Whether the stream is BIFF8 with a shared string that runs over more than
// two records.
bool XlsHasLongSharedString(const std::string& stream);

// False with what is wrong in why (for the trace) when the stream is not a
// BIFF8 workbook with a worksheet.
bool ReadBiff8Sheet(const std::string& stream, CXlsSheet& sheet, std::string& why);

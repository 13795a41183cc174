#pragma once
// An Office Open XML workbook (.xlsx) of one sheet, written with
// libxlsxwriter: numbers as number cells, texts as text cells.

#include "transfile/XlsSheet.h"
#include "win/String.h"

#include <string>

// The file's bytes in *bytes; false with the reason when the library failed.
bool WriteXlsxBytes(const CXlsSheet& sheet, std::string& bytes, CString& reason);

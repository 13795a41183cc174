#pragma once
// The first worksheet of an Excel 97-2003 (or Excel 5) workbook, read with
// freexl. freexl does not say which sheet was active when the workbook was
// saved, so the first one stands for it.

#include "transfile/XlsSheet.h"
#include "win/String.h"

// False with the reason (a text for the user) when the file cannot be read.
bool ReadXls(const char* path, CXlsSheet& sheet, CString& reason);

#pragma once
// The active worksheet of an Office Open XML workbook (.xlsx), read with
// minizip and libxml2's streaming reader: the package relations lead to the
// workbook, the workbook's relations to its sheets, shared strings and
// styles (the number formats tell dates from numbers).

#include "transfile/XlsSheet.h"
#include "win/String.h"

#include <string_view>

// False with the reason (a text for the user) when the bytes are not a
// workbook this reader can take.
bool ReadXlsx(std::string_view bytes, CXlsSheet& sheet, CString& reason);

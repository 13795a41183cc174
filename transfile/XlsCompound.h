#pragma once
// The structure of a compound file (the container of an Excel 97-2003
// workbook), checked before any other reader walks it: the header, the
// allocation table's own list (the DIFAT), the allocation tables, the
// directory and every stream's sector chain against its size, and the BIFF
// record headers of the workbook stream. freexl trusts all of these and reads
// past its buffers when one is wrong.

#include <string>

// True when the bytes are a sound compound file whose workbook stream
// ("Workbook" or "Book") is a sequence of whole BIFF records; else false with
// what is wrong in *why (for the trace, not for the user).
bool CheckXlsCompoundFile(const std::string& bytes, std::string* why = nullptr);

// The workbook stream ("Workbook" or "Book") of a sound compound file; false
// when the file is not sound or has none.
bool XlsWorkbookStream(const std::string& bytes, std::string& stream);

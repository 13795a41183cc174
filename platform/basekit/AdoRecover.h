#pragma once
// What is left of a damaged SQLite file. SQLite's own recovery (".recover")
// is not in the system library, so the rows of a table are read as far as
// SQLite can still read them: in rowid order, and past a damaged part by
// seeking to later rowids, until the table's end or the time budget.

#include "basekit/Ado.h"
#include "win/String.h"

#include <functional>
#include <vector>

enum class DB_CHECK {
    DB_SOUND,      // quick_check found nothing
    DB_DAMAGED,    // malformed, not a database, or quick_check found faults
    DB_UNREADABLE, // could not be looked at (permissions, a lock): leave it be
};

// Opens the database file and runs "PRAGMA quick_check" on it; reason gets
// SQLite's words for anything but DB_SOUND.
DB_CHECK CheckDatabaseFile(const char* path, CString* reason = nullptr);

struct DAMAGED_TABLE_READ {
    long long rows = 0;   // rows handed over
    int damagedParts = 0; // stretches of rowids that could not be read
    bool outOfTime = false;
    bool headerRebuilt = false; // the file's first 100 bytes were no SQLite header
};

// Hands every row of table in the damaged file at path that can still be read
// to row, in rowid order: the rowid first, then the columns as named. The
// file is not changed (a rebuilt header goes into a scratch copy beside it,
// removed afterwards). row returns false to stop. The table and column names
// are the caller's own constants. False (reason set) when no row of the
// table can be reached at all.
bool ReadDamagedTable(const char* path, const char* table, const std::vector<const char*>& columns,
                      const std::function<bool(const std::vector<CAdoValue>&)>& row, int budgetMs,
                      DAMAGED_TABLE_READ& result, CString* reason = nullptr);

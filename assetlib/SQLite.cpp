/*
 * Binds the SQLite library at run time into a table of static function pointers and opens
 * databases through it. The pointers start null; LoadModule fills them on first use, under the
 * binding lock, and later calls find the table bound and return. Both open functions run
 * LoadModule first, so once either has returned, with success or failure, callers can use the
 * other pointers directly.
 */
#include "assetlib/SQLite.h"

#include "assetlib/LibraryBinder.h"
#include "assetlib/LibraryFiles.h"
#include "basekit/Trace.h"

#include <sqlite3.h>

int (*SQLite::open)(const char*, sqlite3**) = nullptr;
int (*SQLite::open16)(const void*, sqlite3**) = nullptr;
const char* (*SQLite::errmsg)(sqlite3*) = nullptr;
void (*SQLite::free)(void*) = nullptr;
int (*SQLite::exec)(sqlite3*, const char*, Callback, void*, char**) = nullptr;
int (*SQLite::prepare)(sqlite3*, const char*, int, sqlite3_stmt**, const char**) = nullptr;
int (*SQLite::bind_blob)(sqlite3_stmt*, int, const void*, int, Destructor) = nullptr;
int (*SQLite::bind_int)(sqlite3_stmt*, int, int) = nullptr;
int (*SQLite::open_v2)(const char*, sqlite3**, int, const char*) = nullptr;
int (*SQLite::step)(sqlite3_stmt*) = nullptr;
int (*SQLite::finalize)(sqlite3_stmt*) = nullptr;
int (*SQLite::close)(sqlite3*) = nullptr;
int (*SQLite::column_type)(sqlite3_stmt*, int) = nullptr;
const char* (*SQLite::column_name)(sqlite3_stmt*, int) = nullptr;
long long (*SQLite::column_int64)(sqlite3_stmt*, int) = nullptr;
double (*SQLite::column_double)(sqlite3_stmt*, int) = nullptr;
const void* (*SQLite::column_blob)(sqlite3_stmt*, int) = nullptr;
int (*SQLite::column_bytes)(sqlite3_stmt*, int) = nullptr;
int (*SQLite::get_table)(sqlite3*, const char*, char***, int*, int*, char**) = nullptr;
void (*SQLite::free_table)(char**) = nullptr;

namespace {

// Pairs each pointer of the table with the sqlite3 function it stands for. A pointer declared in
// the class but left out here would stay null after binding.
const auto forEachSqliteEntry = [](auto fn) {
    KELVAR_BIND_ENTRY(fn, SQLite::open, sqlite3_open);
    KELVAR_BIND_ENTRY(fn, SQLite::open16, sqlite3_open16);
    KELVAR_BIND_ENTRY(fn, SQLite::errmsg, sqlite3_errmsg);
    KELVAR_BIND_ENTRY(fn, SQLite::free, sqlite3_free);
    KELVAR_BIND_ENTRY(fn, SQLite::exec, sqlite3_exec);
    KELVAR_BIND_ENTRY(fn, SQLite::prepare, sqlite3_prepare);
    KELVAR_BIND_ENTRY(fn, SQLite::bind_blob, sqlite3_bind_blob);
    KELVAR_BIND_ENTRY(fn, SQLite::bind_int, sqlite3_bind_int);
    KELVAR_BIND_ENTRY(fn, SQLite::open_v2, sqlite3_open_v2);
    KELVAR_BIND_ENTRY(fn, SQLite::step, sqlite3_step);
    KELVAR_BIND_ENTRY(fn, SQLite::finalize, sqlite3_finalize);
    KELVAR_BIND_ENTRY(fn, SQLite::close, sqlite3_close);
    KELVAR_BIND_ENTRY(fn, SQLite::column_type, sqlite3_column_type);
    KELVAR_BIND_ENTRY(fn, SQLite::column_name, sqlite3_column_name);
    KELVAR_BIND_ENTRY(fn, SQLite::column_int64, sqlite3_column_int64);
    KELVAR_BIND_ENTRY(fn, SQLite::column_double, sqlite3_column_double);
    KELVAR_BIND_ENTRY(fn, SQLite::column_blob, sqlite3_column_blob);
    KELVAR_BIND_ENTRY(fn, SQLite::column_bytes, sqlite3_column_bytes);
    KELVAR_BIND_ENTRY(fn, SQLite::get_table, sqlite3_get_table);
    KELVAR_BIND_ENTRY(fn, SQLite::free_table, sqlite3_free_table);
};

} // namespace

void SQLite::LoadModule()
{
    {
        assetlib_binding::CBindingLock lock;
        // A set open pointer marks the table as bound. It is tested with the lock held, so a
        // thread arriving while another binds waits and then finds the whole table.
        if (open || assetlib_binding::BindLibrary(KELVAR_SQLITE_LIBRARY, forEachSqliteEntry))
            return;
    }
    // Reached after the inner block has given the lock back, so the message does not hold up other
    // binders.
    assetlib_binding::LibraryLost("kst.ds lost");
}

int SQLite::OpenDB(const char* path, sqlite3** db)
{
    LoadModule();
    // Paths are UTF-8 in memory, which is what sqlite3_open takes.
    const int rc = open(path ? path : "", db);
    if (rc == SQLITE_OK)
        return 1;
    // The text from errmsg belongs to the handle, so it is traced before close. SQLite leaves *db
    // null only when it had no memory for the handle, hence the fixed text.
    AfxTraceTime("cannot open database %s: %s", path ? path : "", *db ? errmsg(*db) : "out of memory");
    // A failed open can still hand back a handle that has to be closed; sqlite3_close accepts
    // null.
    close(*db);
    *db = nullptr;
    return 0;
}

int SQLite::OpenDBReadOnly(const char* path, sqlite3** db)
{
    LoadModule();
    // READONLY without the CREATE flag is what makes a missing file fail here.
    const int rc = open_v2(path ? path : "", db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
        return 1;
    AfxTraceTime("cannot open database %s: %s", path ? path : "", *db ? errmsg(*db) : "out of memory");
    close(*db);
    *db = nullptr;
    return 0;
}

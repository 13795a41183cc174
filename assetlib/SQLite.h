#pragma once
// SQLite, bound at run time. Callers open a database with OpenDB (which binds
// the table) and then call the pointers themselves; sqlite3.h gives them the
// constants (SQLITE_OK, SQLITE_ROW, ...).

struct sqlite3;
struct sqlite3_stmt;

class SQLite {
public:
    using Callback = int (*)(void* arg, int columns, char** values, char** names);
    using Destructor = void (*)(void* data);

    // Opens (or creates) the database at a UTF-8 path into *db. 1 on success;
    // on failure 0 with *db null (the half-opened handle is closed here).
    static int OpenDB(const char* path, sqlite3** db);
    // Opens an existing database for reading only: a missing file is not
    // created. 1 on success; on failure 0 with *db null.
    static int OpenDBReadOnly(const char* path, sqlite3** db);

    static int (*open)(const char* path, sqlite3** db);
    static int (*open16)(const void* path, sqlite3** db);
    static const char* (*errmsg)(sqlite3* db);
    static void (*free)(void* p);
    static int (*exec)(sqlite3* db, const char* sql, Callback callback, void* arg, char** errmsg);
    static int (*prepare)(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail);
    static int (*bind_blob)(sqlite3_stmt* stmt, int index, const void* data, int bytes, Destructor destructor);
    static int (*bind_int)(sqlite3_stmt* stmt, int index, int value);
    static int (*open_v2)(const char* path, sqlite3** db, int flags, const char* vfs);
    static int (*step)(sqlite3_stmt* stmt);
    static int (*finalize)(sqlite3_stmt* stmt);
    static int (*close)(sqlite3* db);
    static int (*column_type)(sqlite3_stmt* stmt, int column);
    static const char* (*column_name)(sqlite3_stmt* stmt, int column);
    static long long (*column_int64)(sqlite3_stmt* stmt, int column);
    static double (*column_double)(sqlite3_stmt* stmt, int column);
    static const void* (*column_blob)(sqlite3_stmt* stmt, int column);
    static int (*column_bytes)(sqlite3_stmt* stmt, int column);
    static int (*get_table)(sqlite3* db, const char* sql, char*** result, int* rows, int* columns, char** errmsg);
    static void (*free_table)(char** result);

private:
    // Binds the table, or tells the user "kst.ds lost" and ends the program.
    static void LoadModule();
};

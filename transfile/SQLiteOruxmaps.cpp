/*
 * Stores and reads map tiles as image blobs in an SQLite database, keyed by x, y and z. Open
 * creates the tables in a new file, while OpenReadOnly wants an existing one; either must succeed
 * before tiles are added, read or counted. One object holds one connection in m_db, null when
 * closed, and the methods test it before use. Statements are prepared for each call and finalized
 * when it returns. The AddImage that takes a path works on its own connection instead.
 */
#include "transfile/SQLiteOruxmaps.h"

#include "assetlib/SQLite.h"
#include "basekit/Trace.h"
#include "paintkit/Gdiplus.h"

#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct StatementFinalize {
    void operator()(sqlite3_stmt* statement) const { SQLite::finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// Null when the SQL cannot be prepared, with the reason traced; callers have only to test the
// pointer.
StatementPtr Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (SQLite::prepare(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        AfxTraceTime("OruxMaps database: %s: %s", sql, SQLite::errmsg(db));
        return StatementPtr();
    }
    return StatementPtr(statement);
}

long long FileSize(const char* path)
{
    struct stat info;
    return ::stat(path, &info) == 0 ? (long long)info.st_size : -1;
}

// "name-12_3_4.jpg": the numbers after the last '-', separated by '_'.
bool ParseTileName(const std::string& name, int& z, int& x, int& y)
{
    // The last dash, because the name itself may hold dashes: "my-map-12_3_4.jpg" gives z 12, x 3,
    // y 4. The file has the level first, the table has it last.
    const size_t dash = name.rfind('-');
    if (dash == std::string::npos)
        return false;
    int used = 0;
    return std::sscanf(name.c_str() + dash + 1, "%d_%d_%d%n", &z, &x, &y, &used) == 3 && used > 0 && z >= 0 && x >= 0 && y >= 0;
}

} // namespace

CSQLiteOruxmaps::CSQLiteOruxmaps() = default;

CSQLiteOruxmaps::~CSQLiteOruxmaps()
{
    Close();
}

// Everything after the last slash is replaced by the database name, so "/maps/a/b.xml" leads to
// the folder "/maps/a/". A folder must therefore be given with its closing slash. Without any
// slash the name is relative to the current directory.
CString CSQLiteOruxmaps::DatabasePath(const char* path)
{
    const std::string p = path ? path : "";
    const size_t slash = p.rfind('/');
    return CString(slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + DATABASE_NAME;
}

BOOL CSQLiteOruxmaps::Exec(const char* sql)
{
    char* error = nullptr;
    if (!m_db || SQLite::exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        AfxTraceTime("OruxMaps database: %s: %s", sql, error ? error : "not open");
        // SQLite allocates the message, so it has to be released through SQLite too.
        if (error)
            SQLite::free(error);
        return FALSE;
    }
    return TRUE;
}

int CSQLiteOruxmaps::Open(const char* path, bool recreate)
{
    Close();
    const CString db = DatabasePath(path);
    if (recreate)
        ::unlink(db);
    // Measured before opening, which can create the file. A missing file (-1) and an empty one (0)
    // both need the tables; one with content is left as it is.
    const bool fresh = FileSize(db) <= 0;
    if (!SQLite::OpenDB(db, &m_db))
        return 0;
    if (fresh
        && !(Exec("CREATE TABLE tiles (x int, y int, z int, image blob, PRIMARY KEY (x,y,z))")
             && Exec("CREATE INDEX IND on tiles (x,y,z)") && Exec("CREATE TABLE android_metadata (locale TEXT)")
             && Exec("insert into android_metadata values('zh_CN')"))) {
        Close();
        return 0;
    }
    return 1;
}

int CSQLiteOruxmaps::OpenReadOnly(const char* path)
{
    Close();
    const CString db = DatabasePath(path);
    if (FileSize(db) < 0)
        return 0;
    return SQLite::OpenDBReadOnly(db, &m_db);
}

int CSQLiteOruxmaps::AddImage(int x, int y, int z, const BYTE* bytes, int length)
{
    if (!m_db || !bytes || length <= 0)
        return 0;
    // The primary key makes a second tile with the same x, y and z replace the first.
    StatementPtr statement = Prepare(m_db, "insert or replace into tiles( x,y,z,image) values( ?, ?, ?, ? )");
    if (!statement)
        return 0;
    SQLite::bind_int(statement.get(), 1, x);
    SQLite::bind_int(statement.get(), 2, y);
    SQLite::bind_int(statement.get(), 3, z);
    // TRANSIENT makes SQLite take its own copy of the bytes.
    SQLite::bind_blob(statement.get(), 4, bytes, length, SQLITE_TRANSIENT);
    if (SQLite::step(statement.get()) != SQLITE_DONE) {
        AfxTraceTime("OruxMaps database: insert %d,%d,%d: %s", x, y, z, SQLite::errmsg(m_db));
        return 0;
    }
    return 1;
}

// The database lies one folder above the tile's own: "/p/map/set/map-12_3_4.jpg" is stored in the
// database of "/p/map/".
bool CSQLiteOruxmaps::AddImage(const char* tilePath)
{
    const std::string path = tilePath ? tilePath : "";
    const size_t nameAt = path.rfind('/');
    const std::string name = nameAt == std::string::npos ? path : path.substr(nameAt + 1);
    int z = 0, x = 0, y = 0;
    if (!ParseTileName(name, z, x, y) || nameAt == std::string::npos) {
        AfxTraceTime("OruxMaps tile %s: the name holds no level, column and row; not stored", path.c_str());
        return false;
    }
    const size_t folderAt = path.rfind('/', nameAt - 1);
    // With the only slash at position 0, nameAt - 1 wraps round and the search finds that same
    // slash again, so this case needs its own test.
    if (folderAt == std::string::npos || nameAt == 0)
        return false;
    // An empty tile in the package would stand for the real one: a file
    // that cannot be read is refused.
    std::string bytes;
    bool read = false;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n = 0;
        // The size is later passed as an int, so reading stops once it goes past INT_MAX, and the
        // test after the loop refuses the file.
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0 && bytes.size() <= size_t(INT_MAX))
            bytes.append(buffer, n);
        read = !std::ferror(in) && bytes.size() <= size_t(INT_MAX);
        std::fclose(in);
    }
    if (!read || bytes.empty()) {
        AfxTraceTime("OruxMaps tile %s: cannot be read; not stored", path.c_str());
        return false;
    }
    // A connection for this one tile, closed by the destructor. It takes no part in a transaction
    // begun on the current object.
    CSQLiteOruxmaps db;
    // A file of the package folder, for the database beside it.
    if (!db.Open((path.substr(0, folderAt + 1) + DATABASE_NAME).c_str(), false))
        return false;
    return db.AddImage(x, y, z, reinterpret_cast<const BYTE*>(bytes.data()), int(bytes.size())) == 1;
}

// False both for a tile that is absent and for one stored empty; bytes is then empty.
bool CSQLiteOruxmaps::GetImageBytes(int x, int y, int z, std::string& bytes)
{
    bytes.clear();
    if (!m_db)
        return false;
    StatementPtr statement = Prepare(m_db, "SELECT image from tiles WHERE x=? AND y=? AND z=?");
    if (!statement)
        return false;
    SQLite::bind_int(statement.get(), 1, x);
    SQLite::bind_int(statement.get(), 2, y);
    SQLite::bind_int(statement.get(), 3, z);
    if (SQLite::step(statement.get()) != SQLITE_ROW)
        return false;
    const void* blob = SQLite::column_blob(statement.get(), 0);
    const int size = SQLite::column_bytes(statement.get(), 0);
    if (!blob || size <= 0)
        return false;
    // Copied because the blob belongs to the statement and is gone once that is finalized.
    bytes.assign(static_cast<const char*>(blob), size_t(size));
    return true;
}

Gdiplus::Image* CSQLiteOruxmaps::GetImage(int x, int y, int z)
{
    std::string bytes;
    if (!GetImageBytes(x, y, z, bytes))
        return nullptr;
    return CGdiplus::LoadImageFromBuffer(reinterpret_cast<const BYTE*>(bytes.data()), int(bytes.size()));
}

// 0 also stands for a closed database or a failed query.
int CSQLiteOruxmaps::GetRecordCount()
{
    if (!m_db)
        return 0;
    StatementPtr statement = Prepare(m_db, "select count(x) from tiles");
    if (!statement || SQLite::step(statement.get()) != SQLITE_ROW)
        return 0;
    return int(SQLite::column_int64(statement.get(), 0));
}

// Until Commit, tiles added through this object share one transaction, which spares a commit for
// each insert. SQLite refuses a second BEGIN inside it.
BOOL CSQLiteOruxmaps::Begin()
{
    return Exec("BEGIN");
}

BOOL CSQLiteOruxmaps::Commit()
{
    return Exec("COMMIT");
}

// May be called repeatedly, as the pointer is cleared. A transaction not yet committed is rolled
// back when the connection closes.
void CSQLiteOruxmaps::Close()
{
    if (m_db) {
        SQLite::close(m_db);
        m_db = nullptr;
    }
}

#include "basekit/AdoRecover.h"

#include "basekit/Handles.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHeaderSize = 100;
constexpr const char kHeaderMagic[] = "SQLite format 3"; // with its zero byte: 16 bytes
constexpr size_t kCopyBlock = 1 << 20;

bool IsDamageCode(int extended)
{
    const int primary = extended & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || extended == SQLITE_IOERR_SHORT_READ;
}

// An SQLite URI of the path that reads the file as it is: no journal is
// rolled back into it, no lock taken.
std::string ImmutableUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?immutable=1";
}

SqlitePtr OpenImmutable(const std::string& path)
{
    sqlite3* raw = nullptr;
    sqlite3_open_v2(ImmutableUri(path).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    SqlitePtr db(raw);
    if (db) {
        sqlite3_extended_result_codes(db.get(), 1);
        // A cut file holds fewer pages than its header says: SQLite then
        // refuses it whole unless the schema is "writable" (nothing is
        // written over a read-only connection).
        sqlite3_exec(db.get(), "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
    }
    return db;
}

std::string Quoted(const char* name)
{
    std::string out = "\"";
    for (const char* p = name; *p; ++p) {
        if (*p == '"')
            out += '"';
        out += *p;
    }
    return out + "\"";
}

enum class SEEK { ROW, DONE, FAILED };

// The table's rows from a rowid on, one statement over one connection.
class RowReader {
public:
    RowReader(SqlitePtr db, StatementPtr select, size_t columns)
        : m_db(std::move(db)), m_select(std::move(select)), m_columns(columns)
    {
    }
    static std::unique_ptr<RowReader> Open(const std::string& path, const char* table,
                                           const std::vector<const char*>& columns, CString& reason)
    {
        SqlitePtr db = OpenImmutable(path);
        if (!db) {
            reason = "cannot open";
            return nullptr;
        }
        std::string sql = "SELECT rowid";
        for (const char* column : columns)
            sql += ", " + Quoted(column);
        sql += " FROM " + Quoted(table) + " WHERE rowid >= ?1 ORDER BY rowid";
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            reason = sqlite3_errmsg(db.get());
            sqlite3_finalize(raw);
            return nullptr;
        }
        return std::make_unique<RowReader>(std::move(db), StatementPtr(raw), columns.size());
    }

    SEEK Seek(long long from)
    {
        sqlite3_reset(m_select.get());
        sqlite3_bind_int64(m_select.get(), 1, from);
        return Step();
    }
    SEEK Step()
    {
        const int rc = sqlite3_step(m_select.get());
        if (rc == SQLITE_ROW)
            return SEEK::ROW;
        if (rc == SQLITE_DONE)
            return SEEK::DONE;
        m_lastError = sqlite3_errmsg(m_db.get());
        return SEEK::FAILED;
    }
    long long RowId() const { return sqlite3_column_int64(m_select.get(), 0); }
    std::vector<CAdoValue> Values() const
    {
        std::vector<CAdoValue> values;
        values.reserve(m_columns + 1);
        sqlite3_stmt* s = m_select.get();
        for (int i = 0; i <= int(m_columns); ++i) {
            switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER: values.emplace_back(static_cast<long long>(sqlite3_column_int64(s, i))); break;
            case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(s, i)); break;
            case SQLITE_TEXT:
                values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
                break;
            case SQLITE_BLOB:
                values.push_back(CAdoValue::Blob(sqlite3_column_blob(s, i), size_t(sqlite3_column_bytes(s, i))));
                break;
            default: values.emplace_back(); break;
            }
        }
        return values;
    }
    const CString& LastError() const { return m_lastError; }

private:
    SqlitePtr m_db;
    StatementPtr m_select;
    size_t m_columns;
    CString m_lastError;
};

// A page size the header names, or 0.
unsigned PageSizeOfHeader(const unsigned char* header)
{
    const unsigned size = (unsigned(header[16]) << 8) | header[17];
    if (size == 1)
        return 65536;
    return size >= 512 && size <= 32768 && (size & (size - 1)) == 0 ? size : 0;
}

// A plain header for a file of that size in pages of that size: no free
// pages, UTF-8, the page count taken as valid.
void WriteHeader(unsigned char* header, unsigned pageSize, unsigned long long fileSize)
{
    std::memset(header, 0, kHeaderSize);
    std::memcpy(header, kHeaderMagic, sizeof kHeaderMagic);
    auto put32 = [header](int at, unsigned v) {
        header[at] = (unsigned char)(v >> 24);
        header[at + 1] = (unsigned char)(v >> 16);
        header[at + 2] = (unsigned char)(v >> 8);
        header[at + 3] = (unsigned char)v;
    };
    header[16] = (unsigned char)(pageSize == 65536 ? 0 : pageSize >> 8);
    header[17] = (unsigned char)(pageSize == 65536 ? 1 : pageSize & 0xFF);
    header[18] = 1; // rollback journal
    header[19] = 1;
    header[21] = 64;
    header[22] = 32;
    header[23] = 32;
    put32(24, 1);                             // change counter
    put32(28, unsigned(fileSize / pageSize)); // pages, valid while 92 equals 24
    put32(40, 1);                             // schema cookie
    put32(44, 4);                             // schema format
    put32(56, SQLITE_UTF8);
    put32(92, 1);
    put32(96, SQLITE_VERSION_NUMBER);
}

// A copy of the file at path with room for a new header; null (reason set)
// when it cannot be made.
UniqueFd CopyForRepair(const std::string& path, std::string& scratch, unsigned long long& size, CString& reason)
{
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0) {
        reason = "cannot read the damaged file";
        return UniqueFd();
    }
    size = (unsigned long long)st.st_size;
    scratch = path + ".scanXXXXXX";
    UniqueFd out(::mkostemp(scratch.data(), O_CLOEXEC));
    if (!out) {
        reason = "cannot make a scratch copy";
        return out;
    }
    std::vector<char> block(kCopyBlock);
    for (;;) {
        const ssize_t n = ::read(in.get(), block.data(), block.size());
        if (n < 0 || (n > 0 && !WriteAllFd(out.get(), block.data(), size_t(n)))) {
            reason = "cannot make a scratch copy";
            out.reset();
            ::unlink(scratch.c_str());
            return UniqueFd();
        }
        if (n == 0)
            break;
    }
    return out;
}

// A reader over a copy of the file whose header was rebuilt, trying the
// header's own page size first and then the common ones; the copy's name in
// scratch (to be removed by the caller).
std::unique_ptr<RowReader> OpenWithNewHeader(const std::string& path, const char* table,
                                             const std::vector<const char*>& columns, std::string& scratch,
                                             CString& reason)
{
    unsigned long long size = 0;
    UniqueFd copy = CopyForRepair(path, scratch, size, reason);
    if (!copy)
        return nullptr;
    unsigned char header[kHeaderSize] = {};
    if (::pread(copy.get(), header, kHeaderSize, 0) != kHeaderSize)
        return nullptr;
    std::vector<unsigned> sizes;
    if (const unsigned own = PageSizeOfHeader(header))
        sizes.push_back(own);
    for (unsigned s : {4096u, 1024u, 2048u, 8192u, 16384u, 32768u, 65536u, 512u})
        if (sizes.empty() || s != sizes.front())
            sizes.push_back(s);
    for (unsigned pageSize : sizes) {
        if (size < pageSize)
            continue;
        WriteHeader(header, pageSize, size);
        if (::pwrite(copy.get(), header, kHeaderSize, 0) != kHeaderSize)
            return nullptr;
        CString why;
        auto reader = RowReader::Open(scratch, table, columns, why);
        // The right page size shows in a first row that reads.
        if (reader && reader->Seek(LLONG_MIN) != SEEK::FAILED)
            return reader;
    }
    return nullptr;
}

} // namespace

DB_CHECK CheckDatabaseFile(const char* path, CString* reason)
{
    auto fail = [reason](DB_CHECK result, const char* why) {
        if (reason)
            *reason = why;
        return result;
    };
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path ? path : "", &raw, SQLITE_OPEN_READWRITE, nullptr);
    SqlitePtr db(raw);
    if (opened != SQLITE_OK) {
        const int code = db ? sqlite3_extended_errcode(db.get()) : opened;
        return fail(IsDamageCode(code) ? DB_CHECK::DB_DAMAGED : DB_CHECK::DB_UNREADABLE,
                    db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened));
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), 5000);
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK) {
        sqlite3_finalize(check);
        const int code = sqlite3_extended_errcode(db.get());
        return fail(IsDamageCode(code) ? DB_CHECK::DB_DAMAGED : DB_CHECK::DB_UNREADABLE, sqlite3_errmsg(db.get()));
    }
    StatementPtr owner(check);
    const int rc = sqlite3_step(check);
    if (rc == SQLITE_ROW) {
        const char* first = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        if (first && std::strcmp(first, "ok") == 0)
            return DB_CHECK::DB_SOUND;
        return fail(DB_CHECK::DB_DAMAGED, first ? first : "quick_check failed");
    }
    const int code = sqlite3_extended_errcode(db.get());
    return fail(IsDamageCode(code) ? DB_CHECK::DB_DAMAGED : DB_CHECK::DB_UNREADABLE, sqlite3_errmsg(db.get()));
}

bool ReadDamagedTable(const char* path, const char* table, const std::vector<const char*>& columns,
                      const std::function<bool(const std::vector<CAdoValue>&)>& row, int budgetMs,
                      DAMAGED_TABLE_READ& result, CString* reason)
{
    result = DAMAGED_TABLE_READ();
    const std::string file = path ? path : "";
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
    CString why;
    std::string scratch;
    std::unique_ptr<RowReader> reader = RowReader::Open(file, table, columns, why);
    if (!reader) {
        reader = OpenWithNewHeader(file, table, columns, scratch, why);
        result.headerRebuilt = reader != nullptr;
    }
    struct ScratchRemover {
        std::string& name;
        ~ScratchRemover()
        {
            if (!name.empty())
                ::unlink(name.c_str());
        }
    } remover{scratch};
    if (!reader) {
        if (reason)
            *reason = why;
        return false;
    }
    const auto timeUp = [&] {
        if (Clock::now() < deadline)
            return false;
        result.outOfTime = true;
        return true;
    };

    long long from = LLONG_MIN;
    bool resumed = false; // a damaged part was left at resumedAt
    long long resumedAt = 0;
    for (;;) {
        if (timeUp())
            break;
        SEEK at = reader->Seek(from);
        for (long long steps = 1; at == SEEK::ROW; ++steps) {
            // A damaged page can give rows out of order (zeros read as a
            // row): only a rowid past the last one handed over is a row.
            const long long id = reader->RowId();
            if (id >= from) {
                ++result.rows;
                if (!row(reader->Values()))
                    return true;
                if (id == LLONG_MAX)
                    return true;
                from = id + 1;
            }
            if ((steps & 255) == 0 && timeUp())
                return true;
            at = reader->Step();
        }
        if (at == SEEK::DONE)
            break;
        // A damaged part from 'from' on: seek ever further until a read goes
        // through, then back to the first rowid from which it does. When no
        // row came since the last one was left there, from itself is past.
        if (resumed && from == resumedAt) {
            if (from == LLONG_MAX)
                break;
            ++from;
        }
        ++result.damagedParts;
        if (reason)
            *reason = reader->LastError();
        // Rowids may be anywhere in 64 bits: the sums are made wider.
        using Wide = __int128;
        long long good = 0;
        bool found = false;
        for (Wide step = 1; !found && !timeUp() && Wide(from) + step <= Wide(LLONG_MAX); step *= 2) {
            const long long probe = (long long)(Wide(from) + step);
            if (reader->Seek(probe) != SEEK::FAILED) {
                good = probe;
                found = true;
            }
        }
        if (!found)
            break;
        long long lo = from, hi = good;
        while (Wide(hi) - Wide(lo) > 1 && !timeUp()) {
            const long long mid = (long long)(Wide(lo) + (Wide(hi) - Wide(lo)) / 2);
            if (reader->Seek(mid) != SEEK::FAILED)
                hi = mid;
            else
                lo = mid;
        }
        from = hi;
        resumed = true;
        resumedAt = hi;
    }
    return true;
}

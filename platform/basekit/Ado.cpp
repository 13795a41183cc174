/*
 * Gives an SQLite database a recordset interface: a query loads its whole result into memory, a
 * cursor walks over it, and changed or new rows are written back one at a time. Run and Query
 * first rewrite Jet's dialect into SQLite's, while Prepare takes its text as it stands. A SELECT
 * on one plain table also fetches the rowid of each row, and this makes the result updatable:
 * SetField gathers values, Update writes them and reads the row back. OpenAdo must succeed first;
 * CloseAdo drops the recordset and the prepared statements along with the connection.
 */
#include "basekit/Ado.h"

#include "basekit/Handles.h"
#include "basekit/Trace.h"
#include "win/Codepage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <regex>
#include <unordered_map>

namespace {

// How long SQLite keeps retrying on a database locked by another connection before a call fails
// with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;
// Alias of the extra first column that Query adds. It is left out of m_columns, so callers do not
// meet it.
constexpr const char* kRowidColumn = "__kelvar_rowid";

// Compares the code page 936 bytes of both texts, not their UTF-8 bytes. The comparison is case
// sensitive, so "B" (0x42) sorts before "a" (0x61). When one text is the beginning of the other,
// the shorter comes first: "ab" before "abc".
int GbkCollation(void*, int lenA, const void* a, int lenB, const void* b)
{
    const std::string ga = win::Utf8ToCp936(std::string_view(static_cast<const char*>(a), size_t(lenA)));
    const std::string gb = win::Utf8ToCp936(std::string_view(static_cast<const char*>(b), size_t(lenB)));
    const int c = std::memcmp(ga.data(), gb.data(), std::min(ga.size(), gb.size()));
    if (c != 0)
        return c;
    return ga.size() < gb.size() ? -1 : (ga.size() > gb.size() ? 1 : 0);
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters because tolower is undefined for negative values, which bytes of
               // non-ASCII names have where char is signed.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Wraps the name in double quotes and doubles those inside it, so a"b becomes "a""b". Reserved
// words and names with spaces thus work as columns.
std::string QuoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// The one table of a plain "SELECT ... FROM table [WHERE ...]", or empty.
std::string SingleTable(const std::string& sql)
{
    // After the table name there may be just the end, WHERE, ORDER or a semicolon. "FROM a, b", a
    // table alias or DISTINCT therefore gives no match, and the recordset is read-only. That is
    // the careful choice: a row that does not stand for exactly one table row could not be written
    // back by rowid.
    static const std::regex plain(R"(^\s*select\s+(?!distinct\b)[\s\S]*?\bfrom\s+([A-Za-z_][A-Za-z0-9_]*)\s*(?:$|where\b|order\b|;)[\s\S]*$)",
                                  std::regex::icase);
    static const std::regex joined(R"(\bjoin\b|\bgroup\s+by\b|\bunion\b|\(\s*select\b)", std::regex::icase);
    static const std::regex aggregate(R"(^\s*select\b[\s\S]*?\b(count|sum|avg|min|max|total|group_concat)\s*\([\s\S]*?\bfrom\b)",
                                      std::regex::icase);
    std::smatch m;
    if (!std::regex_match(sql, m, plain) || std::regex_search(sql, joined) || std::regex_search(sql, aggregate))
        return {};
    return m[1].str();
}

std::string FormatV(const char* fmt, va_list args) { return FormatCLocale(fmt, args); }

std::string JetToSqlite(std::string sql)
{
    // Jet writes "DELETE * FROM t"; SQLite has no star there, so it becomes "DELETE FROM t".
    static const std::regex deleteAll(R"(^(\s*delete)\s+\*\s+(from\b))", std::regex::icase);
    sql = std::regex_replace(sql, deleteAll, "$1 $2");

    static const std::regex create(R"(^\s*create\s+table\b)", std::regex::icase);
    if (!std::regex_search(sql, create))
        return sql;
    // "id AUTOINCREMENT,...,PRIMARY KEY(id)": the key column becomes SQLite's
    // own autoincrement key.
    static const std::regex autoKey(R"(([(,]\s*)([A-Za-z_][A-Za-z0-9_]*)\s+(?:autoincrement|counter)\b)", std::regex::icase);
    std::smatch m;
    // "CREATE TABLE t (id AUTOINCREMENT, name TEXT, PRIMARY KEY(id))" becomes "CREATE TABLE t (id
    // INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)". The separate key clause has to go, since
    // SQLite refuses a table with two primary keys. Just the first such column is rewritten.
    if (std::regex_search(sql, m, autoKey)) {
        const std::string column = m[2].str();
        sql = m.prefix().str() + m[1].str() + column + " INTEGER PRIMARY KEY AUTOINCREMENT" + m.suffix().str();
        const std::regex primary(",\\s*primary\\s+key\\s*\\(\\s*" + column + "\\s*\\)", std::regex::icase);
        sql = std::regex_replace(sql, primary, "");
    }
    // Gives text columns the GBK collation, so that comparisons and ORDER BY on them use
    // GbkCollation by default. A column that already names a collation is left alone.
    static const std::regex textColumn(R"(([(,]\s*[A-Za-z_][A-Za-z0-9_]*\s+(?:text|memo)\b)(?!\s+collate))", std::regex::icase);
    return std::regex_replace(sql, textColumn, "$1 COLLATE GBK");
}

} // namespace

struct CAdo::Connection {
    SqlitePtr db;
    // Declared after the database: finalised before it closes.
    std::unordered_map<std::string, std::unique_ptr<CAdoStatement>> prepared;
};

// ---- CAdoValue

CAdoValue CAdoValue::Blob(const void* data, size_t size)
{
    // With null data the result is an empty blob whatever size says, so the null pointer is not
    // read.
    const auto* p = static_cast<const BYTE*>(data);
    return CAdoValue(std::vector<BYTE>(p, p + (data ? size : 0)));
}

// Doubles are cut toward zero, so 2.9 gives 2. Text is parsed as a floating-point number first and
// then cut the same way. NULL and blobs give 0.
long long CAdoValue::AsInt() const
{
    if (auto* i = std::get_if<long long>(&m_v))
        return *i;
    if (auto* d = std::get_if<double>(&m_v))
        return static_cast<long long>(*d);
    if (auto* s = std::get_if<std::string>(&m_v))
        return static_cast<long long>(ParseDoubleC(s->c_str()));
    return 0;
}

double CAdoValue::AsDouble() const
{
    if (auto* i = std::get_if<long long>(&m_v))
        return double(*i);
    if (auto* d = std::get_if<double>(&m_v))
        return *d;
    if (auto* s = std::get_if<std::string>(&m_v))
        return ParseDoubleC(s->c_str());
    return 0;
}

CString CAdoValue::AsString() const
{
    if (auto* i = std::get_if<long long>(&m_v))
        return CString(std::to_string(*i));
    if (auto* d = std::get_if<double>(&m_v)) {
        CString s;
        // Fifteen significant digits keep a decimal such as 0.1 from showing as
        // 0.10000000000000001.
        s.Format("%.15g", *d);
        return s;
    }
    if (auto* s = std::get_if<std::string>(&m_v))
        return CString(*s);
    if (auto* b = std::get_if<std::vector<BYTE>>(&m_v))
        return CString(reinterpret_cast<const char*>(b->data()), int(b->size()));
    return {};
}

std::vector<BYTE> CAdoValue::AsBlob() const
{
    if (auto* b = std::get_if<std::vector<BYTE>>(&m_v))
        return *b;
    if (auto* s = std::get_if<std::string>(&m_v))
        return std::vector<BYTE>(s->begin(), s->end());
    return {};
}

// ---- CAdo

CAdo::CAdo() = default;

CAdo::~CAdo()
{
    CloseAdo();
}

// Closes the current connection before trying the new one, so after a failure the object is closed
// and the reason stands in m_strLastError. CloseAdo takes the same lock again inside this one, so
// m_cs has to allow nested locking by one thread.
BOOL CAdo::OpenAdo(const char* path, BOOL create)
{
    CSingleLock lock(&m_cs, TRUE);
    CloseAdo();
    m_strPath = path ? path : "";
    std::error_code ec;
    if (!create && !std::filesystem::exists(std::filesystem::path(m_strPath.str()), ec)) {
        m_strLastError.Format("database file missing: %s", m_strPath.GetString());
        AfxTraceTime("CAdo: %s", m_strLastError.GetString());
        return FALSE;
    }
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(m_strPath.GetString(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails. The owner takes it before the
    // result is tested, so that it is closed on the error path as well.
    SqlitePtr db(raw);
    if (rc != SQLITE_OK) {
        m_strLastError.Format("cannot open %s: %s", m_strPath.GetString(), raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        AfxTraceTime("CAdo: %s", m_strLastError.GetString());
        return FALSE;
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    // A collation belongs to the connection and is not kept in the file. Without this call,
    // statements that compare or sort a column declared COLLATE GBK would fail.
    sqlite3_create_collation_v2(db.get(), "GBK", SQLITE_UTF8, nullptr, GbkCollation, nullptr);
    // A file that is not a database shows itself on the first read.
    sqlite3_stmt* probe = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr) != SQLITE_OK) {
        m_strLastError.Format("not a database: %s: %s", m_strPath.GetString(), sqlite3_errmsg(db.get()));
        AfxTraceTime("CAdo: %s", m_strLastError.GetString());
        return FALSE;
    }
    // Declared after db and so destroyed before it: the probe is finalised before its connection
    // can close.
    StatementPtr probeOwner(probe);
    if (sqlite3_step(probe) != SQLITE_ROW) {
        m_strLastError.Format("not a database: %s: %s", m_strPath.GetString(), sqlite3_errmsg(db.get()));
        AfxTraceTime("CAdo: %s", m_strLastError.GetString());
        return FALSE;
    }
    // The connection is stored once all checks have passed, so a non-null m_db, which is what
    // IsOpen tests, means that the database has been read successfully.
    m_db = std::make_unique<Connection>();
    m_db->db = std::move(db);
    return TRUE;
}

BOOL CAdo::IsOpen() const
{
    return m_db != nullptr;
}

void CAdo::CloseAdo()
{
    CSingleLock lock(&m_cs, TRUE);
    CloseRecordset();
    m_db.reset();
}

BOOL CAdo::MDB_Decrypt(const char*)
{
    return TRUE;
}

// Reads the connection's latest error message, so it has to be called before another SQLite call
// on the same connection replaces that message.
void CAdo::SetError(const char* context)
{
    m_strLastError.Format("%s: %s", context, m_db ? sqlite3_errmsg(m_db->db.get()) : "database not open");
    AfxTraceTime("CAdo: %s", m_strLastError.GetString());
}

namespace {

// Binds the values to placeholders 1, 2, 3 and so on. More values than the statement has
// placeholders make it fail; placeholders left over keep NULL. SQLITE_TRANSIENT makes SQLite copy
// text and blobs.
bool Bind(sqlite3_stmt* s, const std::vector<CAdoValue>& params)
{
    int i = 1;
    for (const CAdoValue& p : params) {
        int rc = SQLITE_OK;
        const auto& v = p.Get();
        if (auto* n = std::get_if<long long>(&v))
            rc = sqlite3_bind_int64(s, i, *n);
        else if (auto* d = std::get_if<double>(&v))
            rc = sqlite3_bind_double(s, i, *d);
        else if (auto* t = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text(s, i, t->data(), int(t->size()), SQLITE_TRANSIENT);
        else if (auto* b = std::get_if<std::vector<BYTE>>(&v))
            rc = sqlite3_bind_blob(s, i, b->data(), int(b->size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(s, i);
        if (rc != SQLITE_OK)
            return false;
        ++i;
    }
    return true;
}

CAdoValue ColumnValue(sqlite3_stmt* s, int i)
{
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return CAdoValue(static_cast<long long>(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT:
        return CAdoValue(sqlite3_column_double(s, i));
    case SQLITE_TEXT:
        return CAdoValue(CString(reinterpret_cast<const char*>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i)));
    case SQLITE_BLOB:
        return CAdoValue::Blob(sqlite3_column_blob(s, i), size_t(sqlite3_column_bytes(s, i)));
    default:
        return {};
    }
}

} // namespace

CString CAdo::TranslateSQL(const char* sql)
{
    return CString(JetToSqlite(sql ? sql : ""));
}

// Runs the statements of the text one after another and throws away rows they return. There is no
// transaction around them: if the third fails, the first two stay done unless the caller began a
// transaction. The same params are bound to each statement, so a text with parameters should hold
// just one.
BOOL CAdo::Run(const char* jetSql, const std::vector<CAdoValue>& params)
{
    const std::string translated = JetToSqlite(jetSql ? jetSql : "");
    const char* sql = translated.c_str();
    CSingleLock lock(&m_cs, TRUE);
    if (!m_db) {
        SetError("ExecuteSQL");
        return FALSE;
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = sql;
    // Several statements may come in one text (without parameters).
    while (tail && *tail) {
        // Moves tail to the start of the next statement, which is what brings the loop to its end.
        if (sqlite3_prepare_v2(m_db->db.get(), tail, -1, &raw, &tail) != SQLITE_OK) {
            SetError(sql);
            return FALSE;
        }
        StatementPtr s(raw);
        if (!s)
            break; // only white space was left
        if (!Bind(s.get(), params)) {
            SetError(sql);
            return FALSE;
        }
        int rc;
        // A statement has done its work once it reports SQLITE_DONE, so rows are stepped over
        // until then.
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            SetError(sql);
            return FALSE;
        }
    }
    return TRUE;
}

// The text goes through formatting even without further arguments, so a literal percent sign, as
// in a LIKE pattern, has to be doubled. The Params variants take the text unformatted.
BOOL CAdo::ExecuteSQL(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string sql = FormatV(fmt, args);
    va_end(args);
    return Run(sql.c_str(), {});
}

BOOL CAdo::ExecuteSQLParams(const char* sql, std::initializer_list<CAdoValue> params)
{
    return Run(sql, std::vector<CAdoValue>(params));
}

BOOL CAdo::ExecuteSQLParams(const char* sql, const std::vector<CAdoValue>& params)
{
    return Run(sql, params);
}

// The value belongs to the connection, so another insert made through it, prepared ones included,
// replaces this one. Update therefore reads it directly after its INSERT, still under the lock.
long long CAdo::GetLastInsertId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db->db.get()) : 0;
}

int CAdo::GetChangeCount() const
{
    return m_db ? sqlite3_changes(m_db->db.get()) : 0;
}

// Returns one shared statement for each distinct SQL text. Asking again with the same text resets
// it and clears its bindings, so a second user would disturb a first who is still stepping through
// rows. The connection owns it: the pointer ends with CloseAdo or the next OpenAdo and must not be
// deleted by the caller.
CAdoStatement* CAdo::Prepare(const char* sql)
{
    CSingleLock lock(&m_cs, TRUE);
    if (!m_db || !sql) {
        SetError("Prepare");
        return nullptr;
    }
    auto found = m_db->prepared.find(sql);
    if (found != m_db->prepared.end()) {
        found->second->Reset();
        return found->second.get();
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(m_db->db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK || !raw) {
        sqlite3_finalize(raw);
        SetError(sql);
        return nullptr;
    }
    std::unique_ptr<CAdoStatement> statement(new CAdoStatement(*this, raw));
    CAdoStatement* kept = statement.get();
    m_db->prepared.emplace(sql, std::move(statement));
    return kept;
}

// ---- CAdoStatement

CAdoStatement::~CAdoStatement()
{
    sqlite3_finalize(m_statement);
}

// A failed bind is remembered in m_failed, and Step then refuses to run. A caller may therefore
// make all its binds unchecked and test just the result of Execute.
BOOL CAdoStatement::Check(int rc)
{
    if (rc == SQLITE_OK)
        return TRUE;
    m_failed = true;
    m_owner.SetError(sqlite3_sql(m_statement));
    return FALSE;
}

// Clears the bindings as well as the failure mark; sqlite3_reset alone would keep the old values
// bound.
void CAdoStatement::Reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_failed = false;
}

// Parameter indexes start at 1, while the column numbers of the getters below start at 0.
BOOL CAdoStatement::Bind(int index, double value)
{
    return Check(sqlite3_bind_double(m_statement, index, value));
}

BOOL CAdoStatement::Bind(int index, long long value)
{
    return Check(sqlite3_bind_int64(m_statement, index, value));
}

// A null pointer binds NULL, while "" with 0 bytes binds an empty text. SQLite copies the
// characters, so the caller's buffer may go after the call.
BOOL CAdoStatement::BindText(int index, const char* text, int bytes)
{
    return Check(text ? sqlite3_bind_text(m_statement, index, text, bytes, SQLITE_TRANSIENT)
                      : sqlite3_bind_null(m_statement, index));
}

BOOL CAdoStatement::BindBlob(int index, const void* data, size_t size)
{
    // A zero-length blob stays a blob, not NULL.
    return Check(sqlite3_bind_blob64(m_statement, index, size ? data : "", size, SQLITE_TRANSIENT));
}

BOOL CAdoStatement::BindNull(int index)
{
    return Check(sqlite3_bind_null(m_statement, index));
}

// TRUE means that a row is ready for the getters. FALSE means either the end or an error; on an
// error m_failed is set, and further steps return FALSE until Reset.
BOOL CAdoStatement::Step()
{
    if (m_failed)
        return FALSE;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return TRUE;
    if (rc != SQLITE_DONE) {
        m_failed = true;
        m_owner.SetError(sqlite3_sql(m_statement));
    }
    return FALSE;
}

// Runs to the end and rewinds, but keeps the bindings, so a loop can bind just the values that
// change and execute again. An earlier failure is also kept, and needs Reset before the statement
// can run.
BOOL CAdoStatement::Execute()
{
    while (Step()) {
    }
    const BOOL ok = !m_failed;
    sqlite3_reset(m_statement);
    return ok;
}

bool CAdoStatement::IsNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

long long CAdoStatement::GetInt(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double CAdoStatement::GetDouble(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

CString CAdoStatement::GetString(int column) const
{
    // The text is fetched before its length, because fetching may convert the value to UTF-8 and
    // so change the number of bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return text ? CString(text, sqlite3_column_bytes(m_statement, column)) : CString();
}

// The pointer belongs to the statement and holds until the next Step or Reset, so the bytes must
// be copied if they are needed longer. An empty blob comes back as a null pointer with size 0,
// just like NULL; IsNull tells the two apart.
const BYTE* CAdoStatement::GetBlob(int column, size_t& size) const
{
    const void* data = sqlite3_column_blob(m_statement, column);
    size = data ? size_t(sqlite3_column_bytes(m_statement, column)) : 0;
    return static_cast<const BYTE*>(data);
}

// Loads all rows at once, so moving about and reading fields need no open statement afterwards.
// FALSE is returned for an error and also for a result without rows. In the second case the
// recordset still exists, and AddNew works if the table is updatable.
BOOL CAdo::Query(const char* sql, const std::vector<CAdoValue>& params)
{
    CSingleLock lock(&m_cs, TRUE);
    CloseRecordset();
    if (!m_db) {
        SetError("Select");
        return FALSE;
    }
    const std::string text = JetToSqlite(sql ? sql : "");
    std::string table = SingleTable(text);
    sqlite3_stmt* raw = nullptr;
    if (!table.empty()) {
        // The row id rides along so that the row can be written back.
        const size_t select = text.find_first_not_of(" \t\r\n") + 6;
        const std::string withRowid =
            text.substr(0, select) + " rowid AS " + kRowidColumn + "," + text.substr(select);
        // This fails for a table without a rowid, among others. The plain text is then tried
        // instead, and the empty table name marks the recordset as read-only.
        if (sqlite3_prepare_v2(m_db->db.get(), withRowid.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            raw = nullptr;
            table.clear();
        }
    }
    if (!raw && sqlite3_prepare_v2(m_db->db.get(), text.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        SetError(text.c_str());
        return FALSE;
    }
    StatementPtr s(raw);
    if (!s || !Bind(s.get(), params)) {
        SetError(text.c_str());
        return FALSE;
    }
    // Where the rowid rides along it is column 0, so the caller's columns begin at 1. The same
    // test decides whether m_rowids is filled, which keeps it parallel to m_rows for an updatable
    // recordset.
    const int first = table.empty() ? 0 : 1;
    const int count = sqlite3_column_count(s.get());
    for (int i = first; i < count; ++i)
        m_columns.emplace_back(sqlite3_column_name(s.get(), i));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        std::vector<CAdoValue> row;
        row.reserve(size_t(count - first));
        for (int i = first; i < count; ++i)
            row.push_back(ColumnValue(s.get(), i));
        m_rows.push_back(std::move(row));
        if (first)
            m_rowids.push_back(sqlite3_column_int64(s.get(), 0));
    }
    if (rc != SQLITE_DONE) {
        SetError(text.c_str());
        // Drops the rows read before the error, so that half a result is not taken for a whole
        // one.
        CloseRecordset();
        return FALSE;
    }
    m_table = table;
    m_hasRecordset = true;
    m_current = 0;
    return !IsEOF();
}

BOOL CAdo::Select(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string sql = FormatV(fmt, args);
    va_end(args);
    return Query(sql.c_str(), {});
}

BOOL CAdo::SelectParams(const char* sql, std::initializer_list<CAdoValue> params)
{
    return Query(sql, std::vector<CAdoValue>(params));
}

BOOL CAdo::SelectParams(const char* sql, const std::vector<CAdoValue>& params)
{
    return Query(sql, params);
}

// A row being added counts as a current row, even when the recordset is empty.
BOOL CAdo::IsEOF() const
{
    return m_adding ? FALSE : m_current >= m_rows.size();
}

// Values set but not yet written with Update are dropped by the move, and so is a row begun with
// AddNew. At the end the position stays one past the last row.
BOOL CAdo::MoveNext()
{
    if (m_current < m_rows.size())
        ++m_current;
    m_pending.clear();
    m_adding = false;
    return !IsEOF();
}

BOOL CAdo::MoveFirst()
{
    m_current = 0;
    m_pending.clear();
    m_adding = false;
    return !IsEOF();
}

long CAdo::GetRecordCount() const
{
    return long(m_rows.size());
}

void CAdo::CloseRecordset()
{
    m_hasRecordset = false;
    m_columns.clear();
    m_rows.clear();
    m_rowids.clear();
    m_current = 0;
    m_table.clear();
    m_adding = false;
    m_pending.clear();
}

int CAdo::ColumnIndex(const char* name) const
{
    if (!name)
        return -1;
    // The first match wins, so of two result columns with the same name the second cannot be
    // reached by name; an alias in the SELECT solves this.
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (EqualNoCase(m_columns[i], name))
            return int(i);
    return -1;
}

CString CAdo::GetFieldName(int index) const
{
    if (index < 0 || size_t(index) >= m_columns.size())
        return {};
    return CString(m_columns[size_t(index)]);
}

// Shows the row as it would be after Update: pending values hide the stored ones. While a row is
// being added there is nothing stored behind them, so a field not yet set reads as NULL. An
// unknown column reads as NULL too.
CAdoValue CAdo::GetField(const char* name) const
{
    if (m_adding) {
        for (const auto& [column, value] : m_pending)
            if (EqualNoCase(column, name ? name : ""))
                return value;
        return {};
    }
    const int i = ColumnIndex(name);
    if (i < 0 || m_current >= m_rows.size())
        return {};
    for (const auto& [column, value] : m_pending)
        if (EqualNoCase(column, name))
            return value;
    return m_rows[m_current][size_t(i)];
}

// Counts bytes for text and blobs. For a number it is the length of its text form, so 1250 gives
// 4, and NULL gives 0.
long CAdo::GetActualSize(const char* name) const
{
    const CAdoValue v = GetField(name);
    if (auto* s = std::get_if<std::string>(&v.Get()))
        return long(s->size());
    if (auto* b = std::get_if<std::vector<BYTE>>(&v.Get()))
        return long(b->size());
    return v.IsNull() ? 0 : long(v.AsString().GetLength());
}

BOOL CAdo::AddNew()
{
    // An empty result of a plain single-table SELECT is enough here, since just the table name is
    // needed to insert.
    if (!m_hasRecordset || m_table.empty()) {
        m_strLastError = "AddNew: the recordset is not updatable";
        AfxTraceTime("CAdo: %s", m_strLastError.GetString());
        return FALSE;
    }
    m_adding = true;
    m_pending.clear();
    return TRUE;
}

BOOL CAdo::SetField(const char* name, const CAdoValue& value)
{
    if (!name || !*name || !m_hasRecordset || m_table.empty() || (!m_adding && IsEOF()))
        return FALSE;
    // In an existing row the column has to be part of the recordset. A new row may also set
    // columns that were not selected; a wrong name then shows itself when Update runs the INSERT.
    if (!m_adding && ColumnIndex(name) < 0)
        return FALSE;
    for (auto& [column, old] : m_pending)
        if (EqualNoCase(column, name)) {
            // Setting a column twice replaces the pending value, so Update names each column once.
            old = value;
            return TRUE;
        }
    m_pending.emplace_back(name, value);
    return TRUE;
}

void CAdo::CancelUpdate()
{
    m_pending.clear();
    m_adding = false;
}

// Writes the pending values and then replaces the row in memory with what the database now holds.
// If the write fails, the pending values stay, so the caller can correct them and try again or
// call CancelUpdate.
BOOL CAdo::Update()
{
    CSingleLock lock(&m_cs, TRUE);
    if (!m_db || !m_hasRecordset || m_table.empty() || (!m_adding && IsEOF())) {
        m_strLastError = "Update: no row to write";
        AfxTraceTime("CAdo: %s", m_strLastError.GetString());
        return FALSE;
    }
    std::string sql;
    std::vector<CAdoValue> params;
    if (m_adding) {
        std::string names, marks;
        for (const auto& [column, value] : m_pending) {
            // Names, marks and params grow together, so the n-th mark belongs to the n-th name.
            // Two fields give ("a","b") VALUES (?,?); with no fields set, DEFAULT VALUES is used.
            names += (names.empty() ? "" : ",") + QuoteIdentifier(column);
            marks += marks.empty() ? "?" : ",?";
            params.push_back(value);
        }
        sql = "INSERT INTO " + QuoteIdentifier(m_table) +
              (names.empty() ? std::string(" DEFAULT VALUES") : " (" + names + ") VALUES (" + marks + ")");
    } else {
        if (m_pending.empty())
            return TRUE;
        std::string sets;
        for (const auto& [column, value] : m_pending) {
            sets += (sets.empty() ? "" : ",") + QuoteIdentifier(column) + "=?";
            params.push_back(value);
        }
        sql = "UPDATE " + QuoteIdentifier(m_table) + " SET " + sets + " WHERE rowid=?";
        // The rowid goes in last, because its mark stands after those of the SET list.
        params.emplace_back(m_rowids[m_current]);
    }
    if (!Run(sql.c_str(), params))
        return FALSE;
    // Must follow the INSERT directly, as a further insert on this connection would change the id.
    const long long rowid = m_adding ? GetLastInsertId() : m_rowids[m_current];

    // Read the row back with every column of the recordset.
    std::string columns;
    for (const std::string& c : m_columns)
        columns += (columns.empty() ? "" : ",") + QuoteIdentifier(c);
    sqlite3_stmt* raw = nullptr;
    // Reading back picks up what SQLite settled itself, such as defaults, an automatic key or a
    // converted type, in the column order that m_columns gives.
    const std::string reread = "SELECT " + (columns.empty() ? std::string("*") : columns) + " FROM " +
                               QuoteIdentifier(m_table) + " WHERE rowid=?";
    if (sqlite3_prepare_v2(m_db->db.get(), reread.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        SetError(reread.c_str());
        return FALSE;
    }
    StatementPtr s(raw);
    sqlite3_bind_int64(s.get(), 1, rowid);
    if (sqlite3_step(s.get()) != SQLITE_ROW) {
        SetError(reread.c_str());
        return FALSE;
    }
    std::vector<CAdoValue> row;
    for (int i = 0; i < sqlite3_column_count(s.get()); ++i)
        row.push_back(ColumnValue(s.get(), i));
    if (m_columns.empty())
        for (int i = 0; i < sqlite3_column_count(s.get()); ++i)
            m_columns.emplace_back(sqlite3_column_name(s.get(), i));
    if (m_adding) {
        m_rows.push_back(std::move(row));
        m_rowids.push_back(rowid);
        // The new row goes to the end of the recordset, whatever the ORDER BY of the query, and
        // becomes the current one.
        m_current = m_rows.size() - 1;
    } else {
        m_rows[m_current] = std::move(row);
    }
    m_adding = false;
    m_pending.clear();
    return TRUE;
}

// Uses the collation function itself, so lists sorted in memory come out in the order of an ORDER
// BY on a GBK column. A null pointer counts as an empty text.
int CompareGBK(const char* a, const char* b)
{
    const std::string sa = a ? a : "", sb = b ? b : "";
    return GbkCollation(nullptr, int(sa.size()), sa.data(), int(sb.size()), sb.data());
}

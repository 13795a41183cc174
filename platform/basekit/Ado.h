#pragma once
// CAdo: a database connection with one current recordset, over SQLite.
//
// Select runs a query and keeps its rows as the current recordset, positioned
// on the first row. The printf-style forms are for statements built from the
// program's own numbers only; anything that comes from outside (a name, a
// user's text, a file) goes through the bound forms, with '?' in the SQL.
//
// The current recordset is updatable when it was selected from one table:
// AddNew or the current row, SetField..., Update. Every connection knows the
// collation "GBK", which orders text as code page 936 does (Chinese level-1
// characters in pinyin order): "ORDER BY name COLLATE GBK".
//
// Statements in the Jet dialect the system's databases were written in are
// taken as they are (TranslateSQL): "DELETE * FROM", "id AUTOINCREMENT,
// PRIMARY KEY(id)", and text columns, which Jet sorted in the Chinese (pinyin)
// order, are made with the collation GBK so that ORDER BY sorts them alike.
//
// Not thread-safe by itself: callers that share one object lock m_cs around
// a statement and the reads of its rows.

#include "win/CriticalSection.h"
#include "win/String.h"
#include "win/Time.h"
#include "win/Types.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// One bound value or one field's value.
class CAdoValue {
public:
    CAdoValue() = default; // NULL
    CAdoValue(int v) : m_v(static_cast<long long>(v)) {}
    CAdoValue(long v) : m_v(static_cast<long long>(v)) {}
    CAdoValue(long long v) : m_v(v) {}
    CAdoValue(unsigned int v) : m_v(static_cast<long long>(v)) {}
    CAdoValue(double v) : m_v(v) {}
    CAdoValue(float v) : m_v(static_cast<double>(v)) {}
    CAdoValue(const char* v) : m_v(std::string(v ? v : "")) {}
    CAdoValue(const CString& v) : m_v(v.str()) {}
    CAdoValue(std::vector<BYTE> blob) : m_v(std::move(blob)) {}
    static CAdoValue Blob(const void* data, size_t size);

    bool IsNull() const { return m_v.index() == 0; }
    long long AsInt() const;
    double AsDouble() const;
    CString AsString() const;
    std::vector<BYTE> AsBlob() const;

    using Variant = std::variant<std::monostate, long long, double, std::string, std::vector<BYTE>>;
    const Variant& Get() const { return m_v; }

private:
    Variant m_v;
};

class CAdo;
struct sqlite3_stmt;

// A statement prepared once and run again and again: a caller's fixed
// statements (the box query of a map, the insert of a save). Its SQL is
// SQLite's own (no Jet translation); its rows are read in place, column by
// index, without a copy. It belongs to the connection that prepared it and
// is finalised when that connection closes. Callers lock the connection's
// m_cs around binding, stepping and reading, as for a recordset.
class CAdoStatement {
public:
    ~CAdoStatement();
    CAdoStatement(const CAdoStatement&) = delete;
    CAdoStatement& operator=(const CAdoStatement&) = delete;

    // Back to the start, bindings cleared; then the values for ?1, ?2, ...
    void Reset();
    BOOL Bind(int index, double value);
    BOOL Bind(int index, long long value);
    BOOL Bind(int index, int value) { return Bind(index, static_cast<long long>(value)); }
    BOOL BindText(int index, const char* text, int bytes = -1);
    BOOL BindBlob(int index, const void* data, size_t size);
    BOOL BindNull(int index);

    // The next row: TRUE while a row is current, FALSE once the rows are done
    // or on an error (then Failed() and the connection's GetLastError()).
    BOOL Step();
    // Runs a statement without rows to its end; non-zero on success.
    BOOL Execute();
    bool Failed() const { return m_failed; }

    // Columns of the current row (0-based).
    bool IsNull(int column) const;
    long long GetInt(int column) const;
    double GetDouble(int column) const;
    CString GetString(int column) const;
    // The column's bytes, valid until the next Step or Reset.
    const BYTE* GetBlob(int column, size_t& size) const;

private:
    friend class CAdo;
    CAdoStatement(CAdo& owner, sqlite3_stmt* statement) : m_owner(owner), m_statement(statement) {}
    BOOL Check(int rc);

    CAdo& m_owner;
    sqlite3_stmt* m_statement;
    bool m_failed = false;
};

class CAdo {
public:
    CAdo();
    virtual ~CAdo();
    CAdo(const CAdo&) = delete;
    CAdo& operator=(const CAdo&) = delete;

    // Opens the database file at path (m_strPath). create: make a new empty
    // file when there is none; otherwise a missing file fails (traced).
    BOOL OpenAdo(const char* path, BOOL create = FALSE);
    BOOL IsOpen() const;
    void CloseAdo();
    // The file rests unscrambled: nothing to restore. Kept for the callers;
    // always succeeds.
    static BOOL MDB_Decrypt(const char* path);

    // Statements without rows. Non-zero on success; errors are traced and
    // kept in GetLastError().
    BOOL ExecuteSQL(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    BOOL ExecuteSQLParams(const char* sql, std::initializer_list<CAdoValue> params);
    BOOL ExecuteSQLParams(const char* sql, const std::vector<CAdoValue>& params);
    // Rowid of the last inserted row.
    long long GetLastInsertId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int GetChangeCount() const;

    // The connection's prepared statement of that SQL (SQLite's dialect),
    // prepared on its first use and kept until the connection closes; reset
    // and ready to bind. Null (traced, in GetLastError()) when it does not
    // prepare or no database is open.
    CAdoStatement* Prepare(const char* sql);

    // Queries: non-zero while a row is current.
    BOOL Select(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    BOOL SelectParams(const char* sql, std::initializer_list<CAdoValue> params);
    BOOL SelectParams(const char* sql, const std::vector<CAdoValue>& params);
    BOOL IsEOF() const;
    BOOL MoveNext();
    BOOL MoveFirst();
    long GetRecordCount() const;
    void CloseRecordset();
    // True once a Select has made a recordset (empty or not) and until it is closed.
    BOOL HasRecordset() const { return m_hasRecordset; }

    // Fields of the current row by column name (case-insensitive); a missing
    // field or no current row gives NULL.
    int GetFieldCount() const { return int(m_columns.size()); }
    CString GetFieldName(int index) const;
    CAdoValue GetField(const char* name) const;
    bool IsFieldNull(const char* name) const { return GetField(name).IsNull(); }
    long GetLong(const char* name) const { return long(GetField(name).AsInt()); }
    double GetDouble(const char* name) const { return GetField(name).AsDouble(); }
    CString GetString(const char* name) const { return GetField(name).AsString(); }
    std::vector<BYTE> GetBlob(const char* name) const { return GetField(name).AsBlob(); }
    // The stored size in bytes of a text or blob field (ADO's ActualSize).
    long GetActualSize(const char* name) const;

    // Updating the current recordset (selected from one table).
    BOOL AddNew();
    BOOL SetField(const char* name, const CAdoValue& value);
    // Writes the new or changed row; the row is read back, so an
    // autoincrement key is current afterwards. Non-zero on success.
    BOOL Update();
    void CancelUpdate();

    CString GetLastError() const { return m_strLastError; }

    // The SQLite form of a statement in the Jet dialect (unchanged when it
    // has no Jet forms).
    static CString TranslateSQL(const char* sql);

    CCriticalSection m_cs; // serialises a statement with the reads of its rows
    CString m_strPath;     // the database file
    CTime m_tmCreate;      // the three time stamps callers keep
    CTime m_tmModify;
    CTime m_tmAccess;
    int m_nKind = 0;       // the database kind a derived class sets

private:
    friend class CAdoStatement;
    struct Connection;
    BOOL Query(const char* sql, const std::vector<CAdoValue>& params);
    BOOL Run(const char* sql, const std::vector<CAdoValue>& params);
    int ColumnIndex(const char* name) const;
    void SetError(const char* context);

    std::unique_ptr<Connection> m_db;
    bool m_hasRecordset = false;
    std::vector<std::string> m_columns;
    std::vector<std::vector<CAdoValue>> m_rows;
    std::vector<long long> m_rowids; // empty when the rows have no rowid
    size_t m_current = 0;
    std::string m_table; // the one table the recordset came from, or empty
    bool m_adding = false;
    std::vector<std::pair<std::string, CAdoValue>> m_pending;
    CString m_strLastError;
};

// Compares two UTF-8 texts as their code page 936 bytes (the collation "GBK").
int CompareGBK(const char* a, const char* b);

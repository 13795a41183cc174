/*
 * Keeps draw items in a SQLite file, one row an item, and finds them by map box and zoom. Open
 * checks the file, makes the table and an R-tree index where they are missing, and replaces a
 * damaged file by a new one filled with the rows that can still be read. Triggers keep the index
 * in step with the table; without an index the box queries scan the table. Open, SaveItems,
 * GetItem, the queries and DeleteItem take m_cs, and their private helpers run under that lock.
 * Rows become objects through MakeItem, whichever way they were read.
 */
#include "planview/DrawItemDB.h"

#include "basekit/AdoRecover.h"
#include "basekit/ListCtrlEx.h"
#include "basekit/Trace.h"
#include "opt/Option.h"
#include "planview/DI_Base.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_set>

namespace {

constexpr unsigned int E_FAIL_CODE = 0x80004005u;
const std::vector<CAdoValue> NO_PARAMS;

const char CREATE_TABLE[] =
    "CREATE TABLE data(name text,type long DEFAULT 0,ltx float DEFAULT 0,lty float DEFAULT 0,brx float DEFAULT 0,"
    "bry float DEFAULT 0,zmin float DEFAULT 0,zmax float DEFAULT 0,data image,id AUTOINCREMENT,PRIMARY KEY(id))";

// The index holds each row's bound and zoom range as boxes (smaller value
// first, NULL as 0). Its coordinates are 32-bit floats rounded outwards, so
// it gives every row that can match, and the exact test follows.
const char INDEX_ROW[] =
    "(new.id, min(ifnull(new.ltx,0),ifnull(new.brx,0)), max(ifnull(new.ltx,0),ifnull(new.brx,0)),"
    " min(ifnull(new.lty,0),ifnull(new.bry,0)), max(ifnull(new.lty,0),ifnull(new.bry,0)),"
    " min(ifnull(new.zmin,0),ifnull(new.zmax,0)), max(ifnull(new.zmin,0),ifnull(new.zmax,0)))";

// The parameters are the right, left, top and bottom edge of the box and then the zoom. The index
// test includes equality and the exact test after it does not: for a box from x 10 to 20, an item
// starting at x 20 passes the index and is dropped by ltx >= ?1, since it only touches the edge.
// The zoom test does include both ends. BOX_BY_ZOOM must keep the same exact test, as either query
// may serve a call.
const char BOX_BY_ZOOM_INDEXED[] =
    "SELECT d.id FROM data_rtree r JOIN data d ON d.id = r.id"
    " WHERE r.minx <= ?1 AND r.maxx >= ?2 AND r.miny <= ?3 AND r.maxy >= ?4 AND r.minz <= ?5 AND r.maxz >= ?5"
    " AND (?5 BETWEEN d.zmin AND d.zmax) AND NOT (d.ltx >= ?1 OR d.brx <= ?2 OR d.bry >= ?3 OR d.lty <= ?4)"
    " ORDER BY d.id";
const char BOX_BY_ZOOM[] =
    "SELECT id FROM data WHERE (?5 BETWEEN zmin AND zmax) AND NOT (ltx >= ?1 OR brx <= ?2 OR bry >= ?3 OR lty <= ?4)";
// Here ?5 is the upper and ?6 the lower end of a zoom range, and the two ranges must truly
// overlap. For 5 to 10, an item of zoom 8 to 12 is found, while one of 10 to 12 is not, because
// zmin >= ?5 holds.
const char BOX_BY_RANGE_INDEXED[] =
    "SELECT d.id FROM data_rtree r JOIN data d ON d.id = r.id"
    " WHERE r.minx <= ?1 AND r.maxx >= ?2 AND r.miny <= ?3 AND r.maxy >= ?4 AND r.minz <= ?5 AND r.maxz >= ?6"
    " AND NOT (d.zmin >= ?5 OR d.zmax <= ?6 OR d.ltx >= ?1 OR d.brx <= ?2 OR d.bry >= ?3 OR d.lty <= ?4)"
    " ORDER BY d.id";
const char BOX_BY_RANGE[] =
    "SELECT id FROM data WHERE NOT (zmin >= ?5 OR zmax <= ?6 OR ltx >= ?1 OR brx <= ?2 OR bry >= ?3 OR lty <= ?4)";

const char INSERT_ITEM[] =
    "INSERT INTO data(name, type, ltx, lty, brx, bry, zmin, zmax, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
const char UPDATE_ITEM[] = "UPDATE data SET name = ?1, type = ?2, ltx = ?3, lty = ?4, brx = ?5, bry = ?6, zmin = ?7,"
                           " zmax = ?8, data = ?9 WHERE id = ?10";
// New rows of a batch: several a statement, with ids counted on from the
// table's (AUTOINCREMENT never gives an id twice, nor does this). Every
// statement copies the pages it changes into a statement journal (the index
// trigger makes each insert a write of two tables), so a few large
// statements copy far less than one a row.
constexpr int kRowsAStatement = 64;
constexpr int kColumnsARow = 10;
// Takes the larger of the last id given out and the highest id present, then adds one. With a
// sequence at 12 and a highest row of 9 the next id is 13, so the id of a deleted row doesn't come
// back; with neither there it is 1.
const char NEXT_ID[] = "SELECT max(ifnull((SELECT seq FROM sqlite_sequence WHERE name = 'data'), 0),"
                       " ifnull((SELECT max(id) FROM data), 0)) + 1";
// The unnumbered placeholders count from left to right through the statement, ten a row, so 64
// rows take 640 parameters. A larger kRowsAStatement has to stay within SQLite's limit on
// parameters, and the column order must match BindItem.
std::string InsertWithIds(int rows)
{
    std::string sql = "INSERT INTO data(id, name, type, ltx, lty, brx, bry, zmin, zmax, data) VALUES ";
    for (int row = 0; row < rows; ++row)
        sql += row ? ",(?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?)";
    return sql;
}
const std::string INSERT_ROWS = InsertWithIds(kRowsAStatement);
const std::string INSERT_ROW = InsertWithIds(1);

const char CONNECTION_SETTINGS[] = "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -32768";

const char INSERT_RECOVERED[] = "INSERT INTO data(id, name, type, ltx, lty, brx, bry, zmin, zmax, data)"
                                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// GetItem reads these columns by position, 0 for name to 9 for id, so a change of order here needs
// the same change there.
const char SELECT_ITEM[] = "SELECT name, type, ltx, lty, brx, bry, zmin, zmax, data, id FROM data WHERE id = ?1";
const char DELETE_ITEM[] = "DELETE FROM data WHERE id = ?1";
const char COUNT_ITEMS[] = "SELECT count(*) FROM data";
// A savepoint is a transaction of its own outside one, and nests inside a
// caller's.
const char BEGIN_BATCH[] = "SAVEPOINT save_items";
const char COMMIT_BATCH[] = "RELEASE save_items";
const char ROLLBACK_BATCH[] = "ROLLBACK TO save_items";

void TraceError(const char* what, const char* reason, const CString& detail)
{
    AfxTraceTime("%s [0x%08x], [%s], %s", what, E_FAIL_CODE, reason, detail.GetString());
}

} // namespace

// The columns of one row, wherever they were read from.
struct CDrawItemDB::Row {
    CString name;
    long type = 0;
    double ltx = 0, lty = 0, brx = 0, bry = 0, zmin = 0, zmax = 0;
    long id = 0;
    bool withRecord = false;
    // Only borrowed: it points into the caller's vector or into the blob of a prepared statement.
    // That source must stay alive and unchanged until MakeItem returns.
    const BYTE* record = nullptr;
    size_t recordSize = 0;
};

CDrawItemDB::CDrawItemDB()
{
    AfxTraceTime("OptionPathExe: %s", theOption ? theOption->m_strExePath.GetString() : "");
}

CDrawItemDB::~CDrawItemDB()
{
    AfxTraceTime("drawitem db exit");
}

// Makes the R-tree, the three triggers that maintain it and its first filling from the rows
// already stored. An existing data_rtree table is taken as proof that all of this is there, which
// holds because everything is made in one transaction.
bool CDrawItemDB::CreateIndex()
{
    if (SelectParams("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'data_rtree'", NO_PARAMS) && !IsEOF()) {
        CloseRecordset();
        return true;
    }
    CloseRecordset();
    CString insert, update;
    insert.Format("CREATE TRIGGER data_rtree_insert AFTER INSERT ON data BEGIN"
                  " INSERT OR REPLACE INTO data_rtree VALUES %s; END",
                  INDEX_ROW);
    // The box of the old id goes first, so an update that changes the id leaves no stale box
    // behind.
    update.Format("CREATE TRIGGER data_rtree_update AFTER UPDATE ON data BEGIN"
                  " DELETE FROM data_rtree WHERE id = old.id; INSERT OR REPLACE INTO data_rtree VALUES %s; END",
                  INDEX_ROW);
    // The filling reuses the expressions of the triggers, so both compute the same box. Without
    // "new." and the outer brackets, "(new.id, min(...), ...)" becomes "id, min(...), ...", a
    // plain select list.
    CString fill(INDEX_ROW);
    fill.Replace("new.", "");
    fill = CString("INSERT INTO data_rtree SELECT ") + fill.Mid(1, fill.GetLength() - 2) + " FROM data";
    // One transaction: an index is there whole, in step with the table, or not at all.
    const bool ok = ExecuteSQL("BEGIN IMMEDIATE") &&
                    ExecuteSQL("CREATE VIRTUAL TABLE data_rtree USING rtree(id, minx, maxx, miny, maxy, minz, maxz)") &&
                    ExecuteSQLParams(insert, NO_PARAMS) && ExecuteSQLParams(update, NO_PARAMS) &&
                    ExecuteSQL("CREATE TRIGGER data_rtree_delete AFTER DELETE ON data BEGIN"
                               " DELETE FROM data_rtree WHERE id = old.id; END") &&
                    ExecuteSQLParams(fill, NO_PARAMS) && ExecuteSQL("COMMIT");
    // A failure here doesn't fail the opening: OpenFile stores the result in m_bIndexed, and the
    // queries then use the statements without the index. The error is traced first because the
    // rollback is a statement of its own.
    if (!ok) {
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB index", E_FAIL_CODE, "SQLite", GetLastError().GetString());
        ExecuteSQL("ROLLBACK");
    }
    return ok;
}

// Gives 1 when the database is open, also if it was open before, and 0 when it can't be opened.
// The two events are made once and before any step that can fail, so they exist after a failed
// opening and stay the same objects on later ones. They reset themselves when a wait takes them.
int CDrawItemDB::Open()
{
    CSingleLock lock(&m_cs, TRUE);
    if (IsOpen())
        return 1;
    if (!m_pSaveEvent) {
        m_pSaveEvent = std::make_unique<CEvent>(FALSE, FALSE);
        m_pQueryEvent = std::make_unique<CEvent>(FALSE, FALSE);
    }
    if (!theOption)
        return 0; // no cache folder to hold the file
    const CString path = theOption->m_strCachePath + FILE_NAME;
    std::error_code ec;
    const bool exists = std::filesystem::exists(path.str(), ec);
    if (exists) {
        MDB_Decrypt(path);
        CString why;
        // Only a file found damaged takes the recovery path. With any other result OpenFile tries
        // it and reports its own error.
        if (CheckDatabaseFile(path, &why) == DB_CHECK::DB_DAMAGED) {
            TraceError("CDrawItemDB damaged file", "quick_check", why);
            return OpenRecovered(path);
        }
    }
    return OpenFile(path, exists);
}

// The exists flag tells whether the file was there before this call. It saves the search for the
// table in a new file, and it decides what a failure may remove: a file just made is deleted,
// while one that was there stays.
int CDrawItemDB::OpenFile(const CString& path, bool exists)
{
    std::error_code ec;
    // No password: SQLite has none to give, and one built into the program
    // would protect nothing.
    if (!OpenAdo(path, TRUE)) {
        m_strOpenError = GetLastError();
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB Open m_pConnection Error", E_FAIL_CODE, "SQLite",
                     GetLastError().GetString());
        return 0;
    }
    if (!exists || !(SelectParams("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'data'", NO_PARAMS) && !IsEOF())) {
        CloseRecordset();
        if (!ExecuteSQL("%s", CREATE_TABLE)) {
            m_strOpenError = GetLastError();
            AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB CREATE TABLE", E_FAIL_CODE, "SQLite",
                         GetLastError().GetString());
            // The connection is closed before the removal, since Windows doesn't delete a file
            // that is still held open.
            CloseAdo();
            if (!exists)
                std::filesystem::remove(path.str(), ec);
            return 0;
        }
        m_tmCreate = m_tmModify = m_tmAccess = CTime::GetCurrentTime();
    }
    CloseRecordset();
    // Statement journals (see InsertItems) in memory rather than in a file;
    // a page cache that holds the upper levels of a large index (SQLite's
    // own 2 MB has it read again and again once the file passes some
    // hundred thousand items).
    ExecuteSQL("%s", CONNECTION_SETTINGS);
    m_bIndexed = CreateIndex();
    m_strOpenError.Empty();
    return 1;
}

// The damaged file and its journal go aside under a name of their own; a new
// file takes every item that can still be read from it.
int CDrawItemDB::OpenRecovered(const CString& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Files kept from earlier damage get different names: the first has the bare suffix, the next
    // the suffix followed by 2, then 3 and so on.
    CString kept = path + DAMAGED_SUFFIX;
    for (int n = 2; fs::exists(kept.str(), ec) && n < 100; ++n)
        kept.Format("%s%s%d", path.GetString(), DAMAGED_SUFFIX, n);
    fs::rename(path.str(), kept.str(), ec);
    // If the file can't be moved, the work stops here, before a new database could be made in its
    // place.
    if (ec) {
        m_strOpenError.Format("%s: %s", path.GetString(), ec.message().c_str());
        TraceError("CDrawItemDB damaged file not moved", "rename", m_strOpenError);
        return 0;
    }
    // SQLite finds these side files by the database's name. Left behind, an old journal could be
    // applied to the new file; moved along, they still belong to the kept one. A failure to move
    // one is ignored.
    for (const char* side : {"-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        if (fs::exists((path + side).str(), ignored))
            fs::rename((path + side).str(), (kept + side).str(), ignored);
    }
    if (!OpenFile(path, false))
        return 0;

    long recovered = 0;
    DAMAGED_TABLE_READ read;
    CString why;
    // One transaction spares a disk commit for each row. The index and its triggers were already
    // made by OpenFile, so each insert also adds its box.
    ExecuteSQL("BEGIN IMMEDIATE");
    CAdoStatement* insert = Prepare(INSERT_RECOVERED);
    if (insert)
        ReadDamagedTable(
            kept, "data", {"name", "type", "ltx", "lty", "brx", "bry", "zmin", "zmax", "data"},
            [&](const std::vector<CAdoValue>& v) {
                // The first value is the row's id, so the named columns start at v[1]. The
                // callback returns true even for a row it rejects or can't insert, so one bad row
                // doesn't end the reading. The id is written as it was, and the local record
                // vector keeps the bytes alive while the item is tried and the row is stored.
                Row row;
                row.id = long(v[0].AsInt());
                row.name = v[1].AsString();
                row.type = long(v[2].AsInt());
                row.ltx = v[3].AsDouble();
                row.lty = v[4].AsDouble();
                row.brx = v[5].AsDouble();
                row.bry = v[6].AsDouble();
                row.zmin = v[7].AsDouble();
                row.zmax = v[8].AsDouble();
                const std::vector<BYTE> record = v[9].AsBlob();
                row.withRecord = true;
                row.record = record.data();
                row.recordSize = record.size();
                // Only a row that still makes its item is one.
                std::unique_ptr<CDI_Base> item(row.id > 0 ? MakeItem(row) : nullptr);
                if (!item)
                    return true;
                insert->Reset();
                if (insert->Bind(1, static_cast<long long>(row.id)) &&
                    insert->BindText(2, row.name.GetString(), row.name.GetLength()) && insert->Bind(3, int(row.type)) &&
                    insert->Bind(4, row.ltx) && insert->Bind(5, row.lty) && insert->Bind(6, row.brx) &&
                    insert->Bind(7, row.bry) && insert->Bind(8, row.zmin) && insert->Bind(9, row.zmax) &&
                    insert->BindBlob(10, record.data(), record.size()) && insert->Execute())
                    ++recovered;
                return true;
            },
            RECOVERY_BUDGET_MS, read, &why);
    // If the commit fails, none of the inserts count, so the number is set back to 0. The new
    // database is open all the same and the method still gives 1.
    if (!ExecuteSQL("COMMIT")) {
        ExecuteSQL("ROLLBACK");
        recovered = 0;
    }
    AfxTraceTime("CDrawItemDB: %ld items recovered of %lld rows read from %s (%d damaged parts%s%s) %s", recovered,
                 read.rows, kept.GetString(), read.damagedParts, read.headerRebuilt ? ", header rebuilt" : "",
                 read.outOfTime ? ", out of time" : "", why.GetString());
    m_strRecoveryMessage.Format(RECOVERED_MESSAGE, path.GetString(), recovered, kept.GetString());
    return 1;
}

// Hands the message over once: the member is emptied under the same lock, so a second call gets an
// empty text until another recovery takes place.
CString CDrawItemDB::TakeRecoveryMessage()
{
    CSingleLock lock(&m_cs, TRUE);
    CString text = m_strRecoveryMessage;
    m_strRecoveryMessage.Empty();
    return text;
}

CString CDrawItemDB::GetOpenError()
{
    CSingleLock lock(&m_cs, TRUE);
    return m_strOpenError;
}

// Skips a null or unmodified item. The result isn't passed on; a failed save shows only in
// m_bModified, which stays set.
void CDrawItemDB::SaveItem(CDI_Base* item)
{
    if (item && item->m_bModified)
        SaveItems({item});
}

namespace {

// The item's columns from name to record, bound from parameter first on.
bool BindItem(CAdoStatement& s, int first, CDI_Base* item)
{
    // Both calls come before the binding, so the columns and the record are taken from the item in
    // the same state. Nine parameters are filled, first to first + 8, and the chain stops at the
    // first one that fails.
    item->CalcBound();
    CByteArray bytes;
    item->GetDIData(bytes);
    return s.BindText(first, item->m_strName.GetString(), item->m_strName.GetLength()) &&
           s.Bind(first + 1, item->Type()) && s.Bind(first + 2, item->lt.x) && s.Bind(first + 3, item->lt.y) &&
           s.Bind(first + 4, item->br.x) && s.Bind(first + 5, item->br.y) && s.Bind(first + 6, double(item->zmin)) &&
           s.Bind(first + 7, double(item->zmax)) && s.BindBlob(first + 8, bytes.GetData(), size_t(bytes.GetSize()));
}

} // namespace

// New rows for the items, their ids counted on from the table's; the ids
// come back in ids.
bool CDrawItemDB::InsertItems(const std::vector<CDI_Base*>& items, std::vector<int>& ids)
{
    CAdoStatement* next = Prepare(NEXT_ID);
    if (!next || !next->Step())
        return false;
    long long id = next->GetInt(0);
    next->Reset();
    for (size_t done = 0; done < items.size();) {
        // Only full groups use the large statement, and the rest go one by one: 130 items take two
        // statements of 64 rows and two of one row. That way just two statement texts are needed.
        const size_t rows = items.size() - done >= size_t(kRowsAStatement) ? size_t(kRowsAStatement) : 1;
        CAdoStatement* insert = Prepare(rows > 1 ? INSERT_ROWS.c_str() : INSERT_ROW.c_str());
        if (!insert)
            return false;
        for (size_t row = 0; row < rows; ++row) {
            // Parameters count from 1, so the third row (row 2) starts at 21: its id goes to 21
            // and its item to 22 through 30.
            const int first = int(row) * kColumnsARow + 1;
            if (!insert->Bind(first, id + (long long)row) || !BindItem(*insert, first + 1, items[done + row]))
                return false;
        }
        if (!insert->Execute())
            return false;
        // The ids are recorded only once the statement has succeeded, and this loop also moves id
        // on to the first one of the next group.
        for (size_t row = 0; row < rows; ++row)
            ids.push_back(int(id++));
        done += rows;
    }
    return true;
}

// The item's row, written with the prepared statements: an update of its
// row when it has one, else a new row whose id comes back in id.
bool CDrawItemDB::WriteItem(CDI_Base* item, int& id)
{
    if (item->m_nID > 0) {
        CAdoStatement* update = Prepare(UPDATE_ITEM);
        if (!update || !BindItem(*update, 1, item) || !update->Bind(10, item->m_nID) || !update->Execute())
            return false;
        // An update whose id matches no row succeeds in SQLite and changes nothing, so the count
        // of changed rows is what tells whether the row was there. The item's own m_nID is left to
        // SaveItems, which has to note the old one.
        if (GetChangeCount() > 0) {
            id = item->m_nID;
            return true;
        }
        // Its row is gone: the item gets a new one.
    }
    CAdoStatement* insert = Prepare(INSERT_ITEM);
    if (!insert || !BindItem(*insert, 1, item) || !insert->Execute())
        return false;
    id = int(GetLastInsertId());
    return true;
}

// Stores the modified items all together or not at all. Null, unmodified and repeated entries are
// skipped, and with nothing to store the result is true even when the database isn't open. On
// failure the ids are put back and reason, if given, receives the error.
bool CDrawItemDB::SaveItems(const std::vector<CDI_Base*>& items, CString* reason)
{
    CSingleLock lock(&m_cs, TRUE);
    if (std::none_of(items.begin(), items.end(), [](const CDI_Base* item) { return item && item->m_bModified; }))
        return true;
    if (!IsOpen()) {
        if (reason)
            *reason = m_strOpenError.IsEmpty() ? CString(NOT_OPEN_REASON) : m_strOpenError;
        return false;
    }
    CAdoStatement* begin = Prepare(BEGIN_BATCH);
    if (!begin || !begin->Execute()) {
        TraceError("SaveItem Error", "SQLite", GetLastError());
        if (reason)
            *reason = GetLastError();
        return false;
    }
    // The ids as they were, for a batch that is not stored after all; an
    // item listed twice is written once.
    std::vector<std::pair<CDI_Base*, int>> written;
    std::vector<CDI_Base*> fresh;
    std::unordered_set<CDI_Base*> seen;
    bool ok = true;
    for (CDI_Base* item : items) {
        if (!item || !item->m_bModified || !seen.insert(item).second)
            continue;
        // Items without a row wait for the grouped insert, which runs after this loop. A row that
        // WriteItem has to add anew is therefore already counted when InsertItems asks for its
        // first id.
        if (item->m_nID <= 0) {
            fresh.push_back(item);
            continue;
        }
        int id = 0;
        if (!WriteItem(item, id)) {
            ok = false;
            break;
        }
        // The old id is noted before it is replaced. An item whose write failed isn't in the list
        // and needs no restoring, as its id was never touched.
        written.emplace_back(item, item->m_nID);
        item->m_nID = id;
    }
    std::vector<int> freshIds;
    if (ok && !fresh.empty()) {
        freshIds.reserve(fresh.size());
        ok = InsertItems(fresh, freshIds);
        if (ok)
            for (size_t i = 0; i < fresh.size(); ++i) {
                written.emplace_back(fresh[i], fresh[i]->m_nID);
                fresh[i]->m_nID = freshIds[i];
            }
    }
    CAdoStatement* commit = ok ? Prepare(COMMIT_BATCH) : nullptr;
    if (!commit || !commit->Execute()) {
        // The flags stay set: a later save tries again.
        const CString error = GetLastError();
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so the release has to
        // follow to end it. The error text was read before these statements run.
        CAdoStatement* rollback = Prepare(ROLLBACK_BATCH);
        CAdoStatement* release = Prepare(COMMIT_BATCH);
        if (rollback)
            rollback->Execute();
        if (release)
            release->Execute();
        for (auto it = written.rbegin(); it != written.rend(); ++it)
            it->first->m_nID = it->second;
        TraceError("SaveItem Error", "SQLite", error);
        if (reason)
            *reason = error;
        return false;
    }
    // The flags are cleared only after the release has succeeded.
    for (const auto& [item, oldId] : written)
        item->m_bModified = 0;
    m_tmModify = CTime::GetCurrentTime();
    return true;
}

CDI_Base* CDrawItemDB::MakeItem(const Row& row)
{
    // The unique_ptr frees the item on the way out when its record turns out to be damaged. An
    // unknown type gives null at once.
    std::unique_ptr<CDI_Base> item(CDI_Base::GetDrawItem(row.type));
    if (!item)
        return nullptr;
    item->m_strName = row.name;
    item->m_bModified = 0;
    item->m_nID = int(row.id);
    item->lt = CVec2Temp<double>(row.ltx, row.lty);
    item->br = CVec2Temp<double>(row.brx, row.bry);
    item->zmin = float(row.zmin);
    item->zmax = float(row.zmax);
    // Without a record, or with an empty one, the item carries just what the columns hold and
    // still counts as valid.
    if (row.withRecord && row.recordSize > 0) {
        // SetDIData reads only; it takes a writable pointer.
        std::vector<BYTE> record(row.record, row.record + row.recordSize);
        if (!item->SetDIData(record.data(), int(record.size()))) {
            TraceError("CDrawItemDB item record", "damaged record", CString());
            return nullptr;
        }
        // The record holds the base fields again; the row's id and flag hold.
        item->m_nID = int(row.id);
        item->m_bModified = 0;
    }
    return item.release(); // the caller owns it
}

// The item of the current row of the recordset with its columns, and its
// record when asked; null for an unknown kind or a damaged record.
CDI_Base* CDrawItemDB::MakeItemOfRow(bool withRecord)
{
    Row row;
    row.name = GetString("name");
    row.type = GetLong("type");
    row.id = GetLong("id");
    row.ltx = GetDouble("ltx");
    row.lty = GetDouble("lty");
    row.brx = GetDouble("brx");
    row.bry = GetDouble("bry");
    row.zmin = GetDouble("zmin");
    row.zmax = GetDouble("zmax");
    // Declared outside the if because row.record points into it until MakeItem has returned.
    std::vector<BYTE> record;
    if (withRecord) {
        record = GetBlob("data");
        row.withRecord = true;
        row.record = record.data();
        row.recordSize = record.size();
    }
    return MakeItem(row);
}

CDI_Base* CDrawItemDB::GetItem(long id)
{
    CSingleLock lock(&m_cs, TRUE);
    CAdoStatement* select = Prepare(SELECT_ITEM);
    // Step gives false both for an error and for an id without a row; either way the caller gets
    // null.
    if (!select || !select->Bind(1, static_cast<long long>(id)) || !select->Step()) {
        TraceError("CDrawItemDB::GetItem Error", "no such row", GetLastError());
        if (select)
            select->Reset();
        return nullptr;
    }
    Row row;
    row.name = select->GetString(0);
    row.type = long(select->GetInt(1));
    row.ltx = select->GetDouble(2);
    row.lty = select->GetDouble(3);
    row.brx = select->GetDouble(4);
    row.bry = select->GetDouble(5);
    row.zmin = select->GetDouble(6);
    row.zmax = select->GetDouble(7);
    row.withRecord = true;
    row.record = select->GetBlob(8, row.recordSize);
    row.id = long(select->GetInt(9));
    CDI_Base* item = MakeItem(row);
    // The reset must wait until the item is built, since row.record points at the blob of the
    // statement's current row.
    select->Reset();
    m_tmAccess = CTime::GetCurrentTime();
    return item;
}

namespace {

// The ids of a prepared box query whose values are bound.
void ReadIds(CAdoStatement& query, CUIntArray& ids, const CString& lastError)
{
    while (query.Step())
        ids.Add(UINT(query.GetInt(0)));
    // Step ends the loop on an error as well as after the last row, so only Failed tells them
    // apart. Ids read before an error stay in the list.
    if (query.Failed())
        TraceError("CDrawItemDB::Query Error", "SQLite", lastError);
    query.Reset();
}

} // namespace

// Replaces the contents of ids with the items that overlap the box at this zoom; when the database
// isn't open, ids is left as it was. The corners are bound crosswise: for lt (10, 50) and br (20,
// 40), ?1 to ?4 are 20, 10, 50 and 40. An item from (15, 55) to (25, 45) then fails none of the
// four tests and is found.
void CDrawItemDB::Query(CUIntArray& ids, CVec2Temp<double>& lt, CVec2Temp<double>& br, float zoom)
{
    CSingleLock lock(&m_cs, TRUE);
    if (!IsOpen())
        return;
    ids.RemoveAll();
    CAdoStatement* query = Prepare(m_bIndexed ? BOX_BY_ZOOM_INDEXED : BOX_BY_ZOOM);
    if (!query || !query->Bind(1, br.x) || !query->Bind(2, lt.x) || !query->Bind(3, lt.y) || !query->Bind(4, br.y) ||
        !query->Bind(5, double(zoom))) {
        TraceError("CDrawItemDB::Query Error", "SQLite", GetLastError());
        return;
    }
    ReadIds(*query, ids, GetLastError());
}

void CDrawItemDB::Query(CUIntArray& ids, CVec2Temp<double>& lt, CVec2Temp<double>& br, CPoint zoomRange)
{
    CSingleLock lock(&m_cs, TRUE);
    if (!IsOpen())
        return;
    ids.RemoveAll();
    CAdoStatement* query = Prepare(m_bIndexed ? BOX_BY_RANGE_INDEXED : BOX_BY_RANGE);
    // The zoom range is bound with its y, the upper end, before its x, the lower one.
    if (!query || !query->Bind(1, br.x) || !query->Bind(2, lt.x) || !query->Bind(3, lt.y) || !query->Bind(4, br.y) ||
        !query->Bind(5, int(zoomRange.y)) || !query->Bind(6, int(zoomRange.x))) {
        TraceError("CDrawItemDB::Query Error", "SQLite", GetLastError());
        return;
    }
    ReadIds(*query, ids, GetLastError());
}

void CDrawItemDB::Query(const char* sql, CListCtrlEx* list) { Query(sql, NO_PARAMS, list); }

// The select must return every column that MakeItemOfRow reads by name, apart from data. The
// listed items are built without their records, so GetItem has to be asked for a complete one.
void CDrawItemDB::Query(const char* sql, const std::vector<CAdoValue>& params, CListCtrlEx* list)
{
    if (!list)
        return;
    // The list holds bare pointers, so the old items are deleted before the rows that lead to them
    // go.
    for (int row = 0; row < list->GetItemCount(); ++row)
        delete reinterpret_cast<CDI_Base*>(list->GetItemData(row));
    list->DeleteAllItems();

    CSingleLock lock(&m_cs, TRUE);
    if (!SelectParams(sql, params))
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB::Query Error", E_FAIL_CODE, "SQLite",
                     GetLastError().GetString());
    for (; !IsEOF(); MoveNext()) {
        CDI_Base* item = MakeItemOfRow(false);
        if (item)
            list->InsertCallbackItem(list->GetItemCount(), reinterpret_cast<LPARAM>(item)); // the list owns it
    }
    CloseRecordset();
}

// Adds to items without emptying it first. These items include their records, so the select has to
// return the data column too.
void CDrawItemDB::Query(const char* sql, std::vector<CDI_Base*>& items)
{
    CSingleLock lock(&m_cs, TRUE);
    if (!SelectParams(sql, NO_PARAMS))
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB::Query Error", E_FAIL_CODE, "SQLite",
                     GetLastError().GetString());
    for (; !IsEOF(); MoveNext()) {
        CDI_Base* item = MakeItemOfRow(true);
        if (item)
            items.push_back(item); // the caller owns it
    }
    CloseRecordset();
}

// The delete trigger removes the row's box from the index. An id without a row is no error and
// still sets m_tmModify.
void CDrawItemDB::DeleteItem(long id)
{
    CSingleLock lock(&m_cs, TRUE);
    CAdoStatement* remove = Prepare(DELETE_ITEM);
    if (!remove || !remove->Bind(1, static_cast<long long>(id)) || !remove->Execute())
        TraceError("CDrawItemDB::DeleteItem Error", "SQLite", GetLastError());
    else
        m_tmModify = CTime::GetCurrentTime();
}

// A result of 0 can mean an empty table or a failed count, and only the trace tells which.
unsigned long CDrawItemDB::GetRecordCount()
{
    CSingleLock lock(&m_cs, TRUE); // released on every way out
    CAdoStatement* count = Prepare(COUNT_ITEMS);
    unsigned long n = 0;
    if (count && count->Step())
        n = (unsigned long)count->GetInt(0);
    else
        TraceError("CDrawItemDB::GetRecordCount Error", "SQLite", GetLastError());
    if (count)
        count->Reset();
    return n;
}

// Does nothing before the first Open, which makes the event. Several calls before a wait count as
// one, since an event holds no count.
void CDrawItemDB::SetSaveEvent()
{
    if (m_pSaveEvent)
        m_pSaveEvent->SetEvent();
}

void CDrawItemDB::SetQueryEvent()
{
    if (m_pQueryEvent)
        m_pQueryEvent->SetEvent();
}

#include "planview/DrawItemDB.h"

#include "basekit/ListCtrlEx.h"
#include "basekit/Trace.h"
#include "opt/Option.h"
#include "planview/DI_Base.h"

#include <filesystem>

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

const char BOX_BY_ZOOM_INDEXED[] =
    "SELECT d.id FROM data_rtree r JOIN data d ON d.id = r.id"
    " WHERE r.minx <= ?1 AND r.maxx >= ?2 AND r.miny <= ?3 AND r.maxy >= ?4 AND r.minz <= ?5 AND r.maxz >= ?5"
    " AND (?5 BETWEEN d.zmin AND d.zmax) AND NOT (d.ltx >= ?1 OR d.brx <= ?2 OR d.bry >= ?3 OR d.lty <= ?4)"
    " ORDER BY d.id";
const char BOX_BY_ZOOM[] =
    "SELECT id FROM data WHERE (?5 BETWEEN zmin AND zmax) AND NOT (ltx >= ?1 OR brx <= ?2 OR bry >= ?3 OR lty <= ?4)";
const char BOX_BY_RANGE_INDEXED[] =
    "SELECT d.id FROM data_rtree r JOIN data d ON d.id = r.id"
    " WHERE r.minx <= ?1 AND r.maxx >= ?2 AND r.miny <= ?3 AND r.maxy >= ?4 AND r.minz <= ?5 AND r.maxz >= ?6"
    " AND NOT (d.zmin >= ?5 OR d.zmax <= ?6 OR d.ltx >= ?1 OR d.brx <= ?2 OR d.bry >= ?3 OR d.lty <= ?4)"
    " ORDER BY d.id";
const char BOX_BY_RANGE[] =
    "SELECT id FROM data WHERE NOT (zmin >= ?5 OR zmax <= ?6 OR ltx >= ?1 OR brx <= ?2 OR bry >= ?3 OR lty <= ?4)";

} // namespace

CDrawItemDB::CDrawItemDB()
{
    AfxTraceTime("OptionPathExe: %s", theOption ? theOption->m_strExePath.GetString() : "");
}

CDrawItemDB::~CDrawItemDB()
{
    AfxTraceTime("drawitem db exit");
}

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
    update.Format("CREATE TRIGGER data_rtree_update AFTER UPDATE ON data BEGIN"
                  " DELETE FROM data_rtree WHERE id = old.id; INSERT OR REPLACE INTO data_rtree VALUES %s; END",
                  INDEX_ROW);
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
    if (!ok) {
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB index", E_FAIL_CODE, "SQLite", GetLastError().GetString());
        ExecuteSQL("ROLLBACK");
    }
    return ok;
}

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
    if (exists)
        MDB_Decrypt(path);
    // No password: SQLite has none to give, and one built into the program
    // would protect nothing.
    if (!OpenAdo(path, TRUE)) {
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB Open m_pConnection Error", E_FAIL_CODE, "SQLite",
                     GetLastError().GetString());
        return 0;
    }
    if (!exists || !(SelectParams("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'data'", NO_PARAMS) && !IsEOF())) {
        CloseRecordset();
        if (!ExecuteSQL("%s", CREATE_TABLE)) {
            AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB CREATE TABLE", E_FAIL_CODE, "SQLite",
                         GetLastError().GetString());
            CloseAdo();
            if (!exists)
                std::filesystem::remove(path.str(), ec);
            return 0;
        }
        m_tmCreate = m_tmModify = m_tmAccess = CTime::GetCurrentTime();
    }
    CloseRecordset();
    m_bIndexed = CreateIndex();
    return 1;
}

void CDrawItemDB::SaveItem(CDI_Base* item)
{
    if (!item || !item->m_bModified)
        return;
    CSingleLock lock(&m_cs, TRUE);
    if (!IsOpen())
        return;
    item->CalcBound();
    CByteArray bytes;
    item->GetDIData(bytes);
    const std::vector<CAdoValue> fields = {
        CAdoValue(item->m_strName), CAdoValue(item->Type()), CAdoValue(item->lt.x), CAdoValue(item->lt.y),
        CAdoValue(item->br.x), CAdoValue(item->br.y), CAdoValue(item->zmin), CAdoValue(item->zmax),
        CAdoValue::Blob(bytes.GetData(), size_t(bytes.GetSize())),
    };
    bool exists = false;
    if (item->m_nID > 0) {
        exists = SelectParams("SELECT id FROM data WHERE id = ?", {item->m_nID}) && !IsEOF();
        CloseRecordset();
    }
    bool ok;
    if (exists) {
        std::vector<CAdoValue> params = fields;
        params.push_back(CAdoValue(item->m_nID));
        ok = ExecuteSQLParams("UPDATE data SET name = ?, type = ?, ltx = ?, lty = ?, brx = ?, bry = ?, zmin = ?,"
                              " zmax = ?, data = ? WHERE id = ?",
                              params);
    } else {
        ok = ExecuteSQLParams("INSERT INTO data(name, type, ltx, lty, brx, bry, zmin, zmax, data)"
                              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                              fields);
        if (ok)
            item->m_nID = int(GetLastInsertId());
    }
    if (!ok) {
        // The flag stays set: a later save tries again.
        AfxTraceTime("%s [0x%08x], [%s], %s", "SaveItem Error", E_FAIL_CODE, "SQLite", GetLastError().GetString());
        return;
    }
    item->m_bModified = 0;
    m_tmModify = CTime::GetCurrentTime();
}

// The item of the current row with its columns, and its record when asked;
// null for an unknown kind or a damaged record.
CDI_Base* CDrawItemDB::MakeItemOfRow(bool withRecord)
{
    std::unique_ptr<CDI_Base> item(CDI_Base::GetDrawItem(GetLong("type")));
    if (!item)
        return nullptr;
    item->m_strName = GetString("name");
    item->m_bModified = 0;
    item->m_nID = int(GetLong("id"));
    item->lt = CVec2Temp<double>(GetDouble("ltx"), GetDouble("lty"));
    item->br = CVec2Temp<double>(GetDouble("brx"), GetDouble("bry"));
    item->zmin = float(GetDouble("zmin"));
    item->zmax = float(GetDouble("zmax"));
    if (withRecord && GetActualSize("data") > 0) {
        std::vector<BYTE> record = GetBlob("data");
        if (!item->SetDIData(record.data(), int(record.size()))) {
            AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB item record", E_FAIL_CODE, "damaged record",
                         CString().GetString());
            return nullptr;
        }
        // The record holds the base fields again; the row's id and flag hold.
        item->m_bModified = 0;
    }
    return item.release(); // the caller owns it
}

CDI_Base* CDrawItemDB::GetItem(long id)
{
    CSingleLock lock(&m_cs, TRUE);
    if (!SelectParams("SELECT * FROM data WHERE id = ?", {id}) || IsEOF()) {
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB::GetItem Error", E_FAIL_CODE, "no such row",
                     GetLastError().GetString());
        CloseRecordset();
        return nullptr;
    }
    CDI_Base* item = MakeItemOfRow(true);
    CloseRecordset();
    m_tmAccess = CTime::GetCurrentTime();
    return item;
}

namespace {

void ReadIds(CAdo& db, CUIntArray& ids)
{
    for (; !db.IsEOF(); db.MoveNext())
        ids.Add(UINT(db.GetLong("id")));
}

} // namespace

void CDrawItemDB::Query(CUIntArray& ids, CVec2Temp<double>& lt, CVec2Temp<double>& br, float zoom)
{
    CSingleLock lock(&m_cs, TRUE);
    if (!IsOpen())
        return;
    ids.RemoveAll();
    const std::vector<CAdoValue> params = {br.x, lt.x, lt.y, br.y, double(zoom)};
    if (!SelectParams(m_bIndexed ? BOX_BY_ZOOM_INDEXED : BOX_BY_ZOOM, params))
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB::Query Error", E_FAIL_CODE, "SQLite",
                     GetLastError().GetString());
    ReadIds(*this, ids);
    CloseRecordset();
}

void CDrawItemDB::Query(CUIntArray& ids, CVec2Temp<double>& lt, CVec2Temp<double>& br, CPoint zoomRange)
{
    CSingleLock lock(&m_cs, TRUE);
    if (!IsOpen())
        return;
    ids.RemoveAll();
    const std::vector<CAdoValue> params = {br.x, lt.x, lt.y, br.y, int(zoomRange.y), int(zoomRange.x)};
    if (!SelectParams(m_bIndexed ? BOX_BY_RANGE_INDEXED : BOX_BY_RANGE, params))
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB::Query Error", E_FAIL_CODE, "SQLite",
                     GetLastError().GetString());
    ReadIds(*this, ids);
    CloseRecordset();
}

void CDrawItemDB::Query(const char* sql, CListCtrlEx* list)
{
    if (!list)
        return;
    for (int row = 0; row < list->GetItemCount(); ++row)
        delete reinterpret_cast<CDI_Base*>(list->GetItemData(row));
    list->DeleteAllItems();

    CSingleLock lock(&m_cs, TRUE);
    if (!SelectParams(sql, NO_PARAMS))
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB::Query Error", E_FAIL_CODE, "SQLite",
                     GetLastError().GetString());
    for (; !IsEOF(); MoveNext()) {
        CDI_Base* item = MakeItemOfRow(false);
        if (item)
            list->InsertCallbackItem(list->GetItemCount(), reinterpret_cast<LPARAM>(item)); // the list owns it
    }
    CloseRecordset();
}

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

void CDrawItemDB::DeleteItem(long id)
{
    CSingleLock lock(&m_cs, TRUE);
    if (!ExecuteSQLParams("DELETE FROM data WHERE id = ?", {id}))
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB::DeleteItem Error", E_FAIL_CODE, "SQLite",
                     GetLastError().GetString());
    else
        m_tmModify = CTime::GetCurrentTime();
}

unsigned long CDrawItemDB::GetRecordCount()
{
    CSingleLock lock(&m_cs, TRUE); // released on every way out
    unsigned long count = 0;
    if (SelectParams("SELECT count(*) AS n FROM data", NO_PARAMS) && !IsEOF())
        count = (unsigned long)GetField("n").AsInt();
    else
        AfxTraceTime("%s [0x%08x], [%s], %s", "CDrawItemDB::GetRecordCount Error", E_FAIL_CODE, "SQLite",
                     GetLastError().GetString());
    CloseRecordset();
    return count;
}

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

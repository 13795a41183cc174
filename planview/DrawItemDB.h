#pragma once
// CDrawItemDB: the drawing items the user keeps on the 2D map, in one SQLite
// file "planview.kwp" in the cache folder. One row an item: name, kind, bound
// and zoom range in columns for the box queries, the item record as a blob.
//
// A spatial index (R*Tree over bound and zoom range) is kept in step with the
// table by triggers, so in the same transaction as every change of a row,
// also by SQL the callers run themselves. The box queries take their
// candidates from it and then apply the exact overlap test of the table.
//
// Every statement runs under CAdo's critical section; the fixed statements
// (saves, box queries, reading an item) are prepared once per connection.
// The save and query events wake the 2D map's item worker.

#include "basekit/Ado.h"
#include "basekit/Event.h"
#include "numerix/Vec.h"
#include "win/Collections.h"
#include "win/Rect.h"

#include <memory>
#include <vector>

class CDI_Base;
class CListCtrlEx;

class CDrawItemDB : public CAdo {
public:
    static constexpr const char* FILE_NAME = "planview.kwp";
    // A file that fails its check is kept under its name with this suffix
    // (a number after it when that name is taken).
    static constexpr const char* DAMAGED_SUFFIX = ".bad";
    // The longest a recovery reads the damaged file.
    static constexpr int RECOVERY_BUDGET_MS = 60000;
    static constexpr const char* RECOVERED_MESSAGE = "图元库 %s 已损坏, 已恢复 %ld 个图元; 损坏的文件已另存为 %s.";
    static constexpr const char* NOT_OPEN_REASON = "图元库未打开";

    CDrawItemDB();
    ~CDrawItemDB() override;

    // 1 when the database is open afterwards (also when it already was). A
    // file that fails SQLite's quick_check is moved aside with its journal
    // and a new one gets what can still be read of it (TakeRecoveryMessage).
    int Open();
    // The words for the user about the damaged file the last Open kept
    // aside; empty when there was none. Given out once.
    CString TakeRecoveryMessage();
    // Why the last Open failed; empty after one that succeeded.
    CString GetOpenError();
    // Stores the item when its modified flag is set; the flag is cleared and
    // the item's id set once the row is written.
    void SaveItem(CDI_Base* item);
    // SaveItem for many items in one transaction (an import, "全部保存"):
    // every modified item is written, or none is. Flags and new ids are
    // set only once the whole batch is stored; false (traced, the flags
    // left set) when it is not, with the reason in *reason. Inside a
    // transaction of the caller's the batch is a part of it.
    bool SaveItems(const std::vector<CDI_Base*>& items, CString* reason = nullptr);
    // A new item from the row, owned by the caller; null when there is no
    // such row, its kind is unknown or its record is damaged.
    CDI_Base* GetItem(long id);
    // Ids of the items shown at that zoom whose bound overlaps the box
    // (touching an edge is not overlapping).
    void Query(CUIntArray& ids, CVec2Temp<double>& lt, CVec2Temp<double>& br, float zoom);
    // Ids of the items whose zoom range meets the open range (x, y) and
    // whose bound overlaps the box.
    void Query(CUIntArray& ids, CVec2Temp<double>& lt, CVec2Temp<double>& br, CPoint zoomRange);
    // The caller's SQL (selecting every column of data). The list form fills
    // the list with light items (no record) that the list owns, after
    // deleting those of its earlier rows; the vector form appends full items
    // that the caller owns. Only the program's own statements come here.
    void Query(const char* sql, CListCtrlEx* list);
    // The list form with the values of the statement's ? bound in order.
    void Query(const char* sql, const std::vector<CAdoValue>& params, CListCtrlEx* list);
    void Query(const char* sql, std::vector<CDI_Base*>& items);
    void DeleteItem(long id);
    // The number of rows; 0 when the database cannot tell.
    unsigned long GetRecordCount();

    void SetSaveEvent();
    void SetQueryEvent();
    CEvent* GetSaveEvent() const { return m_pSaveEvent.get(); }
    CEvent* GetQueryEvent() const { return m_pQueryEvent.get(); }

    // False when the database has no spatial index (SQLite without R*Tree):
    // the box queries then scan the table.
    bool IsIndexed() const { return m_bIndexed; }

private:
    struct Row;
    bool CreateIndex();
    int OpenFile(const CString& path, bool exists);
    int OpenRecovered(const CString& path);
    bool WriteItem(CDI_Base* item, int& id);
    bool InsertItems(const std::vector<CDI_Base*>& items, std::vector<int>& ids);
    static CDI_Base* MakeItem(const Row& row);
    CDI_Base* MakeItemOfRow(bool withRecord);

    std::unique_ptr<CEvent> m_pSaveEvent;
    std::unique_ptr<CEvent> m_pQueryEvent;
    bool m_bIndexed = false;
    CString m_strOpenError;       // why the last Open failed
    CString m_strRecoveryMessage; // see TakeRecoveryMessage
};

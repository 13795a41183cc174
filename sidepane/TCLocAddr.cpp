/*
 * Keeps place names in a database table and shows them as a tree whose deeper levels are read on
 * selection. OnCreate opens the database and takes the two upper levels from the region list file;
 * when that cannot be opened, Reload builds them from the table and writes the file. OnSelchanged
 * then fills a childless item with the places inside its box. Import runs OnImportThread on a
 * worker thread, which scans KML text and stores each place through AddRecord, and reloads the
 * tree once the thread has ended. Tree queries and AddRecord share the lock m_cs, and item data
 * points into records owned by m_records.
 */
#include "sidepane/TCLocAddr.h"

#include "basekit/AtomicFile.h"
#include "basekit/DlgProgress.h"
#include "basekit/FileUtil.h"
#include "basekit/ThreadEx.h"
#include "basekit/Trace.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "win/Archive.h"
#include "win/File.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

// One asker serves all trees. When set, it replaces both dialogs: OnImport calls it with true for
// a folder, OnImportFile with false for a file, and an empty answer cancels.
CTCLocAddr::PathAsker& Asker()
{
    static CTCLocAddr::PathAsker asker;
    return asker;
}

// The wait cursor for the life of the object.
struct WaitCursor {
    // Qt stacks override cursors, so each one set needs its own restore. The destructor gives it
    // on early returns too.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

bool EndsWithKml(const CString& path)
{
    const std::string& s = path.str();
    if (s.size() < 4)
        return false;
    std::string ext = s.substr(s.size() - 4);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // the bytes of a UTF-8 path can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".kml";
}

// The style words of the place types.
int StyleType(std::string_view word)
{
    // Words are compared whole and with case, so "countycity" is not taken for "county". An
    // unknown word gives -1, which ScanPlaceMarks reads as "keep the type".
    static constexpr std::pair<std::string_view, int> kStyles[] = {
        {"capcity", 3}, {"city", 4}, {"countycity", 5}, {"county", 6}, {"town", 7}, {"vi", 8}};
    for (const auto& [w, type] : kStyles)
        if (w == word)
            return type;
    return -1;
}

// The first place of what at or after from, npos when none.
size_t FindAt(std::string_view text, std::string_view what, size_t from)
{
    // npos is larger than any size, so a failed search passes through a chain of calls and only
    // the last result needs a test.
    return from > text.size() ? std::string_view::npos : text.find(what, from);
}

// The view has no terminating zero, which atof needs, so up to 63 bytes are copied out. atof stops
// at the first character that is not part of a number: "116.4,39.9" gives 116.4. A place past the
// end gives 0.
double NumberAt(std::string_view text, size_t at)
{
    char buf[64];
    const size_t n = at >= text.size() ? 0 : std::min(text.size() - at, sizeof buf - 1);
    std::memcpy(buf, text.data() + at, n);
    buf[n] = 0;
    return std::atof(buf);
}

// The order of the fields is the file format; ReadRecord must take them in the same order.
void WriteRecord(CArchive& ar, const ADDR_NAME& r)
{
    ar << r.type << r.id << r.parent_id;
    ar.WriteString(r.name);
    ar << r.position << r.lt << r.rb;
}

void ReadRecord(CArchive& ar, ADDR_NAME& r)
{
    ar >> r.type >> r.id >> r.parent_id;
    r.name = ar.ReadArchiveString();
    ar >> r.position >> r.lt >> r.rb;
}

} // namespace

CTCLocAddr::CTCLocAddr(QWidget* parent) : CTreeCtrlEx(parent)
{
    m_nKind = 8;
    setHeaderHidden(true);
    // The current item is null when nothing is current any more; GetRecord turns that into a null
    // record and OnSelchanged returns.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { OnSelchanged(item); });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OnDblclk(item); });
}

CTCLocAddr::~CTCLocAddr()
{
    FreeItems();
}

CTCLocAddr::PathAsker CTCLocAddr::SetPathAsker(PathAsker asker)
{
    // The old asker is handed back so that the caller can restore it later.
    PathAsker previous = std::move(Asker());
    Asker() = std::move(asker);
    return previous;
}

CString CTCLocAddr::GetDataFolder() const
{
    // File names are appended directly, so a folder set here must end with a separator, as "data/"
    // does.
    if (!m_strDataFolder.IsEmpty())
        return m_strDataFolder;
    return theOption ? theOption->m_strExePath + "data/" : CString("data/");
}

CString CTCLocAddr::GetDefaultImportFolder() const
{
    return GetDataFolder() + IMPORT_FOLDER_NAME;
}

int CTCLocAddr::OnCreate()
{
    OpenDB();
    if (!ReadRegionList())
        Reload();
    return 0;
}

BOOL CTCLocAddr::OpenDB()
{
    const CString path = GetDataFolder() + DATABASE_NAME;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(GetDataFolder().str()), ec);
    // Looked up before the open, since a file that the open has just made could not be told from
    // an old one that already has its table.
    const bool isNew = !std::filesystem::exists(std::filesystem::path(path.str()), ec);
    CSingleLock lock(&m_cs, TRUE);
    if (!OpenAdo(path, TRUE)) {
        AfxTraceTime("%s [0x%08x], [%s], %s", "Open m_pConnection Error", 0u, path.GetString(),
                     GetLastError().GetString());
        return FALSE;
    }
    if (isNew) {
        if (!ExecuteSQL("CREATE TABLE addr(type short,name text,lng double DEFAULT 0,lat double DEFAULT 0,ltx double "
                        "DEFAULT 0,lty double DEFAULT 0,brx double DEFAULT 0,bry double DEFAULT 0,parent_id long,id "
                        "AUTOINCREMENT,PRIMARY KEY(id))")) {
            // A file left without its table would count as an existing database next time. It is
            // closed and removed, so that the next open starts anew.
            CloseRecordset();
            CloseAdo();
            std::filesystem::remove(std::filesystem::path(path.str()), ec);
            return FALSE;
        }
        m_tmCreate = m_tmModify = m_tmAccess = CTime::GetCurrentTime();
    }
    // The lookups by type and name, by parent, and the box query of a selection.
    ExecuteSQL("CREATE INDEX IF NOT EXISTS addr_name ON addr(type, name)");
    ExecuteSQL("CREATE INDEX IF NOT EXISTS addr_parent ON addr(parent_id)");
    ExecuteSQL("CREATE INDEX IF NOT EXISTS addr_box ON addr(type, lng, lat)");
    AfxTraceTime("CAddressAdo created");
    return TRUE;
}

// Takes the current row of the open recordset, moves to the next and hands the record to the
// caller. Null means no recordset or no more rows, which ends the loop in AppendRows.
std::unique_ptr<ADDR_NAME> CTCLocAddr::GetNextRecord()
{
    if (!HasRecordset() || IsEOF())
        return nullptr;
    auto r = std::make_unique<ADDR_NAME>();
    r->type = int(GetLong("type"));
    r->id = int(GetLong("id"));
    r->parent_id = int(GetLong("parent_id"));
    r->name = GetString("name");
    r->position = {GetDouble("lng"), GetDouble("lat")};
    r->lt = {GetDouble("ltx"), GetDouble("lty")};
    r->rb = {GetDouble("brx"), GetDouble("bry")};
    CAdo::MoveNext();
    return r;
}

BOOL CTCLocAddr::SelectNames(const char* text)
{
    if (!IsOpen() || !text)
        return FALSE;
    // The user's '%' and '_' are no wildcards.
    std::string pattern = "%";
    // For example, "5%_a" becomes "%5\%\_a%". An empty text gives "%%", which matches every name.
    // The rows stay open for GetNextRecord.
    for (const char* p = text; *p; ++p) {
        if (*p == '%' || *p == '_' || *p == '\\')
            pattern += '\\';
        pattern += *p;
    }
    pattern += '%';
    SelectParams("SELECT * FROM addr WHERE name LIKE ? ESCAPE '\\'", {CAdoValue(pattern.c_str())});
    return HasRecordset();
}

// The item holds a plain pointer and m_records the ownership, so a record must stay in m_records
// as long as its item lives. The record must not be null.
HTREEITEM CTCLocAddr::AppendRecord(std::unique_ptr<ADDR_NAME> record, HTREEITEM parent)
{
    HTREEITEM item = InsertItem(record->name, -1, -1, parent);
    SetItemData(item, LPARAM(record.get()));
    m_records.push_back(std::move(record));
    return item;
}

ADDR_NAME* CTCLocAddr::GetRecord(HTREEITEM item) const
{
    return item ? reinterpret_cast<ADDR_NAME*>(GetItemData(item)) : nullptr;
}

// Signals are blocked because removing items can change the current one, which would run
// OnSelchanged and its query in the middle of the clearing. The items go before the records they
// point to.
void CTCLocAddr::FreeItems()
{
    const bool blocked = blockSignals(true);
    DeleteAllItems();
    blockSignals(blocked);
    m_records.clear();
}

void CTCLocAddr::AppendRows(HTREEITEM parent)
{
    while (std::unique_ptr<ADDR_NAME> r = GetNextRecord())
        AppendRecord(std::move(r), parent);
}

// Rebuilds the two upper levels: the places of type 2, then below each the rows that name it as
// parent, whatever their type. Levels that OnSelchanged had added are dropped and read again on
// selection.
void CTCLocAddr::Reload()
{
    FreeItems();
    {
        CSingleLock lock(&m_cs, TRUE);
        if (IsOpen() && Select("SELECT * FROM addr WHERE type = %d ORDER BY name ASC", 2))
            AppendRows(TVI_ROOT);
        // The query for the top level is finished before the children are read, as the same
        // recordset serves both.
        CloseRecordset();
        for (HTREEITEM top = GetRootItem(); top; top = GetNextSiblingItem(top)) {
            if (Select("SELECT * FROM addr WHERE parent_id = %d ORDER BY name ASC", GetRecord(top)->id))
                AppendRows(top);
            CloseRecordset();
        }
    }
    // Needs just the tree, so it runs after the lock is released.
    WriteRegionList();
}

// Writes each top item, its children and then a record named "end" that closes the group.
// Everything is collected in memory first, so the file is replaced in one step and a failed write
// is traced and returned as FALSE.
BOOL CTCLocAddr::WriteRegionList()
{
    CMemFile memory;
    {
        CArchive ar(&memory, CArchive::store);
        for (HTREEITEM top = GetRootItem(); top; top = GetNextSiblingItem(top)) {
            WriteRecord(ar, *GetRecord(top));
            for (HTREEITEM child = GetChildItem(top); child; child = GetNextSiblingItem(child))
                WriteRecord(ar, *GetRecord(child));
            ADDR_NAME end;
            end.name = "end";
            WriteRecord(ar, end);
        }
        // Closing flushes what the archive still buffers; without it the memory read below could
        // lack the last records.
        ar.Close();
    }
    const CString path = GetDataFolder() + REGION_LIST_NAME;
    CString error;
    if (!FileBufferWriteAtomic(path, memory.Data().data(), memory.Data().size(), &error)) {
        AfxTraceTime("cannot write %s: %s", path.GetString(), error.GetString());
        return FALSE;
    }
    return TRUE;
}

void CTCLocAddr::ReadRegionRecords(CArchive& ar, std::vector<ADDR_NAME>& records)
{
    try {
        // The file holds no count of its records, so the exception at its end is the normal way
        // out of this loop.
        for (;;) {
            ADDR_NAME r;
            ReadRecord(ar, r);
            records.push_back(std::move(r));
        }
    } catch (const CException&) {
        // The end of the file, the partly read record dropped.
    }
}

BOOL CTCLocAddr::ReadRegionList()
{
    CFile file;
    if (!file.Open(GetDataFolder() + REGION_LIST_NAME, CFile::modeRead))
        return FALSE;
    // All records are read before the present tree is freed. A list that cannot be opened leaves
    // the tree as it was.
    std::vector<ADDR_NAME> records;
    {
        CArchive ar(&file, CArchive::load);
        ReadRegionRecords(ar, records);
    }
    FreeItems();
    HTREEITEM parent = TVI_ROOT;
    for (ADDR_NAME& r : records) {
        // The first record after a marker is a top item and those that follow are its children: A,
        // B, C, end, D gives A with B and C below it, then D at the top.
        if (r.name == "end") {
            parent = TVI_ROOT;
            continue;
        }
        HTREEITEM item = AppendRecord(std::make_unique<ADDR_NAME>(std::move(r)), parent);
        if (parent == TVI_ROOT)
            parent = item;
    }
    return TRUE;
}

void CTCLocAddr::OnSelchanged(HTREEITEM item)
{
    ADDR_NAME* r = GetRecord(item);
    // Children are read once; an item that has some keeps them. One whose query found nothing is
    // asked again at its next selection.
    if (!r || GetChildItem(item))
        return;
    WaitCursor wait;
    CSingleLock lock(&m_cs, TRUE);
    if (!IsOpen())
        return;
    // The places of the child type whose point lies strictly inside the box,
    // by name (the column sorts in pinyin order). A city's children are its
    // county-level cities and counties.
    CAdoStatement* select =
        Prepare("SELECT type,id,parent_id,name,lng,lat,ltx,lty,brx,bry FROM addr WHERE (type=?1 OR type=?2) AND "
                "lng>?3 AND lng<?4 AND lat>?5 AND lat<?6 ORDER BY name ASC");
    if (!select)
        return;
    // Types 3 and 5 go straight to 7, others to the next number, and type 4 takes both 5 and 6.
    // Where there is a single child type it is bound twice: type 6 binds 7 and 7.
    const int child = (r->type == 3 || r->type == 5) ? 7 : r->type + 1;
    select->Bind(1, r->type == 4 ? 5 : child);
    select->Bind(2, r->type == 4 ? 6 : child);
    // lt holds west and north, rb east and south, so the latitude runs from rb.y up to lt.y. With
    // lt (116, 40) and rb (117, 39) a place at (116.5, 39.5) is found. A box of zeros finds
    // nothing.
    select->Bind(3, r->lt.x);
    select->Bind(4, r->rb.x);
    select->Bind(5, r->rb.y);
    select->Bind(6, r->lt.y);
    // Painting is held back while the rows are added, and one update follows at the end.
    setUpdatesEnabled(false);
    while (select->Step()) {
        auto row = std::make_unique<ADDR_NAME>();
        row->type = int(select->GetInt(0));
        row->id = int(select->GetInt(1));
        row->parent_id = int(select->GetInt(2));
        row->name = select->GetString(3);
        row->position = {select->GetDouble(4), select->GetDouble(5)};
        row->lt = {select->GetDouble(6), select->GetDouble(7)};
        row->rb = {select->GetDouble(8), select->GetDouble(9)};
        AppendRecord(std::move(row), item);
    }
    select->Reset();
    setUpdatesEnabled(true);
    viewport()->update();
}

void CTCLocAddr::OnDblclk(HTREEITEM item)
{
    WaitCursor wait;
    ADDR_NAME* r = GetRecord(item);
    // Both coordinates at 0, the table's default, mean that no position is known. One that is not
    // 0 is enough to go there.
    if (r && (r->position.x != 0 || r->position.y != 0) && theActiveView)
        theActiveView->Locate(CVec3Temp<double>(r->position.x, r->position.y, 0), 1);
}

// With isNew a row is inserted without looking for an equal one. Otherwise the row of the same
// type and name is updated, and nothing is inserted when there is none. Returns the row's id, or 0
// on failure, which the import reads as "no such parent".
long CTCLocAddr::AddRecord(const ADDR_NAME& r, int isNew)
{
    CSingleLock lock(&m_cs, TRUE);
    BOOL ok = FALSE;
    long id = 0;
    if (isNew) {
        ok = ExecuteSQLParams("INSERT INTO addr(type,name,lng,lat,ltx,lty,brx,bry,parent_id) VALUES(?,?,?,?,?,?,?,?,?)",
                              {short(r.type), r.name, r.position.x, r.position.y, r.lt.x, r.lt.y, r.rb.x, r.rb.y,
                               r.parent_id});
        id = ok ? long(GetLastInsertId()) : 0;
    } else if (SelectParams("SELECT id FROM addr WHERE type=? AND name=?", {r.type, r.name})) {
        // The id is read before the recordset closes, and the update then addresses the row by it.
        id = GetLong("id");
        CloseRecordset();
        ok = ExecuteSQLParams("UPDATE addr SET lng=?,lat=?,ltx=?,lty=?,brx=?,bry=?,parent_id=? WHERE id=?",
                              {r.position.x, r.position.y, r.lt.x, r.lt.y, r.rb.x, r.rb.y, r.parent_id, id});
    }
    CloseRecordset();
    if (!ok) {
        AfxTraceTime("%s [0x%08x], [%s], %s", "AddAddress Error", 0u, r.name.GetString(), GetLastError().GetString());
        return 0;
    }
    return id;
}

// Lets the import pass over a file whose province, a row of type 2, is already stored, so that
// importing a folder again does not double its places.
BOOL CTCLocAddr::HasProvince(const char* name)
{
    CSingleLock lock(&m_cs, TRUE);
    const BOOL found = SelectParams("SELECT id FROM addr WHERE type=? AND name=?", {2, name});
    CloseRecordset();
    return found;
}

// Walks from one "<" to the next and looks at the few elements it needs; closing tags begin with
// "/" and match none. Name, style and box fill the one record, and "coordinates" completes the
// place and stores it, so these must come before it in the text. What a place mark leaves out
// keeps the value of the one before. An element without its end stops the scan.
void CTCLocAddr::ScanPlaceMarks(std::string_view text, KML_SCAN& scan,
                                const std::function<long(const ADDR_NAME&)>& add,
                                const std::function<bool(double)>& step)
{
    ADDR_NAME& r = scan.record;
    long* last = scan.last;
    size_t pos = 0;
    while ((pos = FindAt(text, "<", pos)) != std::string_view::npos) {
        ++pos;
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("name")) {
            const size_t end = FindAt(text, "</name>", pos);
            const size_t start = FindAt(text, ">", pos);
            if (end == std::string_view::npos || start > end)
                break;
            r.name = CString(std::string(text.substr(start + 1, end - start - 1)));
            pos = end + 7;
        } else if (rest.starts_with("styleUrl")) {
            const size_t colon = FindAt(text, ":", pos);
            const size_t end = FindAt(text, "</styleUrl>", pos);
            if (colon == std::string_view::npos || end == std::string_view::npos)
                break;
            // The word after the first colon counts: "a:city" gives "city", type 4. A colon beyond
            // the closing tag belongs to later text and is ignored.
            if (colon < end) {
                const std::string word(text.substr(colon + 1, end - colon - 1));
                const int type = StyleType(word);
                if (word != scan.style && type >= 0) {
                    r.type = type;
                    scan.style = word;
                }
            }
            pos = end + 11;
        } else if (rest.starts_with("north")) {
            // Expects south, east and west in this order after north; each search starts at the
            // result of the last, so one test of the final place covers them all.
            const size_t s = FindAt(text, "south>", pos);
            const size_t e = FindAt(text, "east>", s);
            const size_t w = FindAt(text, "west>", e);
            const size_t box = FindAt(text, "LatLonAltBox", w);
            if (box == std::string_view::npos)
                break;
            // pos stands on the "n", so 6 skips "north>"; "south>" is as long, "east>" and "west>"
            // take 5. North 40, south 39, east 117 and west 116 give lt (116, 40) and rb (117,
            // 39).
            const double north = NumberAt(text, pos + 6);
            r.lt = {NumberAt(text, w + 5), north};
            r.rb = {NumberAt(text, e + 5), NumberAt(text, s + 6)};
            pos = box + 12;
        } else if (rest.starts_with("coordinates")) {
            const size_t comma = FindAt(text, ",", pos);
            // Starting 11 further on skips the opening tag's own word, so the closing one is
            // found. The numbers begin at 12, after ">".
            const size_t end = FindAt(text, "coordinates", pos + 11);
            if (comma == std::string_view::npos || end == std::string_view::npos)
                break;
            r.position = {NumberAt(text, pos + 12), NumberAt(text, comma + 1)};
            // The nearest earlier place of a lower type; a capital city is never a parent.
            r.parent_id = 0;
            // The cap at 9 keeps the index within last[0] to last[8]. For type 7 with last[6] and
            // last[5] at 0 and last[4] at 12, the parent is 12; type 4 passes over 3 and looks at
            // 2 next.
            for (int i = std::min(r.type, 9) - 1; i >= 0; --i)
                if (last[i] != 0 && i != 3) {
                    r.parent_id = int(last[i]);
                    break;
                }
            const bool go = step(double(pos) / double(text.size()));
            // Stored even when step has just asked to stop; the scan ends after this place. A
            // failed add leaves 0, which the parent search passes over.
            if (r.type >= 0 && r.type <= 8)
                last[r.type] = add(r);
            pos = end + 11;
            if (!go)
                break;
        }
    }
}

// Runs on the import's worker thread and reaches the database, not the tree. Takes one KML file or
// the KML files of a folder, by name. Without a thread it cannot be stopped, and without a dialog
// it shows no progress.
void CTCLocAddr::OnImportThread(CThreadEx* thread, CDlgProgress* progress, const char* path)
{
    const CString target(path ? path : "");
    std::vector<CString> files;
    if (EndsWithKml(target)) {
        files.push_back(target);
    } else {
        QDir folder(QString::fromUtf8(target.GetString()));
        // Name filters match without regard to case: "*.KML" files too.
        const QStringList names = folder.entryList({"*.kml"}, QDir::Files, QDir::Name);
        for (const QString& name : names)
            files.push_back(CString(folder.filePath(name).toUtf8().toStdString()));
    }
    if (files.empty())
        return;
    auto quit = [thread] { return thread && thread->IsRequestQuited(0); };
    ADDR_NAME r;
    long last[9] = {0};
    r.type = 0;
    r.name = "中国";
    // Looks up the root row and does not create it: without one the id is 0 and the provinces get
    // parent 0.
    last[0] = AddRecord(r, 0);
    std::string style;
    for (const CString& file : files) {
        if (quit())
            break;
        if (progress)
            progress->SetProgressText("import %s...", file.GetString());
        QFile in(QString::fromUtf8(file.GetString()));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = in.readAll();
        const std::string_view text(bytes.constData(), size_t(bytes.size()));
        // The first name in the file is taken as the province. A file without one, or one that
        // cannot be opened, is skipped and the import goes on.
        const size_t nameAt = text.find("<name>");
        const size_t nameEnd = FindAt(text, "</name>", nameAt == std::string_view::npos ? text.size() : nameAt);
        if (nameAt == std::string_view::npos || nameEnd == std::string_view::npos)
            continue;
        const CString province(std::string(text.substr(nameAt + 6, nameEnd - nameAt - 6)));
        if (HasProvince(province))
            continue;
        // A new province: the places of the last file are no parents here,
        // and its place marks take their types from their own styles.
        std::fill(last + 3, last + 9, 0);
        style.clear();
        if (progress) {
            progress->SetProgressText("%s", province.GetString());
            progress->SetProgress(0);
        }
        r.type = 2;
        r.name = province;
        r.parent_id = int(last[0]);
        // One transaction a file: its rows reach the disk together.
        const bool transaction = IsOpen() && ExecuteSQL("BEGIN");
        last[2] = AddRecord(r, 1);
        // The scan starts behind the province's closing tag, so its name is not read again as the
        // name of a place.
        const size_t from = nameEnd + 7;
        KML_SCAN scan{r, {}, style};
        std::copy(last, last + 9, scan.last);
        ScanPlaceMarks(text.substr(std::min(from, text.size())), scan,
                       [this](const ADDR_NAME& record) { return AddRecord(record, 1); },
                       [&](double fraction) {
                           if (progress)
                               progress->SetProgress(float(fraction));
                           return !quit();
                       });
        // Also reached when the scan was stopped, so the places stored until then are kept. It is
        // sent only when BEGIN succeeded.
        if (transaction)
            ExecuteSQL("COMMIT");
        r = scan.record;
        style = scan.style;
        std::copy(scan.last, scan.last + 9, last);
    }
}

void CTCLocAddr::Import(const char* path)
{
    CDlgProgress progress("导入地名", this);
    const CString target(path ? path : "");
    // The thread uses the dialog by reference but has its own copy of the path. When it cannot be
    // started, no dialog opens and the tree stays as it is.
    if (!progress.m_thread.StartThread("ImportAddrName", [this, &progress, target]() -> UINT {
            progress.m_thread.ReportReady();
            OnImportThread(&progress.m_thread, &progress, target);
            progress.m_thread.OnThreadExit();
            progress.PostCommand(IDOK);
            return 0;
        }))
        return;
    progress.DoModal();
    // The dialog lives on this stack and the thread refers to it, so the thread must have ended
    // before this method returns. The reload also waits for it, to see all the new rows.
    progress.m_thread.CloseThread(INFINITE);
    Reload();
}

void CTCLocAddr::OnImport()
{
    CString folder = GetDefaultImportFolder();
    if (Asker()) {
        folder = Asker()(true, folder);
        if (folder.IsEmpty())
            return;
    } else if (!BrowseFolder(folder, "导入地名", this)) {
        return;
    }
    Import(folder);
}

void CTCLocAddr::OnImportFile()
{
    // The last chosen file is where the next choice starts, or the default folder before the first
    // one. It is saved only after a real choice, so cancelling keeps the old value.
    CString last = theRegFile ? theRegFile->GetString("AdnKml", GetDefaultImportFolder()) : GetDefaultImportFolder();
    CString file;
    if (Asker()) {
        file = Asker()(false, last);
    } else {
        file = CString(QFileDialog::getOpenFileName(this, QString(), QString::fromUtf8(last.GetString()),
                                                    "Google 地标文件(*.kml)")
                           .toUtf8()
                           .toStdString());
    }
    if (file.IsEmpty())
        return;
    if (theRegFile)
        theRegFile->SetString("AdnKml", file);
    Import(file);
}

BOOL CTCLocAddr::OnCommand(UINT id)
{
    switch (id) {
    case ID_IMPORT: OnImport(); return TRUE;
    case ID_IMPORT_FILE: OnImportFile(); return TRUE;
    default: return FALSE;
    }
}

QMenu* CTCLocAddr::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    for (const auto& [id, text] : {std::pair<UINT, const char*>{ID_IMPORT, "导入"}, {ID_IMPORT_FILE, "导入文件"}}) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::number(id));
        action->setData(id);
        // The action fires long after the loop, so the lambda takes its own copy of the id, not
        // the binding into the temporary list.
        const UINT command = id;
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    }
    return menu;
}

void CTCLocAddr::contextMenuEvent(QContextMenuEvent* event)
{
    // exec returns once the menu has closed, so the pointer can delete it at the end of this
    // method. Deleting it also takes it off its parent, which will not delete it a second time.
    std::unique_ptr<QMenu> menu(BuildContextMenu());
    menu->exec(event->globalPos());
}

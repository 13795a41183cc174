// bench_drawitemdb [items] [folder]: the item database on a large file
// (1,000,000 items of random small bounds by default), each figure beside
// plain SQLite doing the same work in the same run:
// - saving every item in one batch (CDrawItemDB::SaveItems) against prepared
//   INSERTs of the same rows into the same table and R*Tree in one
//   transaction, on a connection with the same settings;
// - the box query of a screen at zoom 12 through CDrawItemDB against the same
//   SQL prepared once and run by SQLite directly, and against the plain SQL
//   on the table without the index; all three must give the same ids.

#include "planview/DI_Base.h"
#include "planview/DrawItemDB.h"

#include "basekit/Trace.h"
#include "opt/Option.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using V2 = CVec2Temp<double>;

// The count is fractional, so a box query of a few microseconds still shows in the %8.4f figures.
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Works on its own copy, since the sort reorders the list. With an even count the upper of the two
// middle values is returned: of 40 box times it is element 20 after sorting. The list must hold at
// least one value.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A drawing item of two corners, registered for one kind while the bench runs.
class CBenchItem : public CDI_Base {
public:
    // The kind under which main registers this class's maker; main keeps the maker it displaces
    // and puts it back at the end of the run.
    static constexpr int kType = DI_FLOW;
    int Type() const override { return kType; }
    // The base part goes first and the points follow. The archive holds no other sign of where one
    // ends, so reading and writing must keep the same order.
    void Serialize(CArchive& ar) override
    {
        CDI_Base::Serialize(ar);
        SerializeVector(ar, m_points);
    }
    // Derives lt and br from m_points, so it has to run after the points are set and before the
    // corners are copied into a PlainRow.
    void CalcBound() override { Get_CoordsToBound(m_points, lt, br); }
    void Draw(Gdiplus::Graphics*) override {}
    std::vector<V2> m_points;
};

// A row as plain SQLite writes it: the columns the item database stores.
struct PlainRow {
    std::string name;
    int type;
    double ltx, lty, brx, bry, zmin, zmax;
    // The item's serialized bytes, made by GetDIData before the clock starts, so the plain SQLite
    // figure holds no serializing.
    std::vector<BYTE> record;
};

// Finalizes the statement when its Statement goes out of scope. sqlite3_close refuses a connection
// that still has open statements, so a Statement must be destroyed before the owner of its
// connection.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Compiles one statement and hands its ownership to the caller. A failure prints SQLite's message
// and ends the program, so callers do not test the result.
Statement Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "plain SQLite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return Statement(s);
}

void Exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "plain SQLite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The same rows into the same table and R*Tree, prepared INSERTs in one
// transaction; the milliseconds it took.
double PlainInserts(const std::filesystem::path& path, const std::vector<PlainRow>& rows)
{
    // A file left by an interrupted run would already hold the table, and CREATE TABLE would fail.
    std::filesystem::remove(path);
    sqlite3* raw = nullptr;
    if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) {
        std::fprintf(stderr, "plain SQLite: cannot open %s\n", path.c_str());
        std::exit(1);
    }
    // Declared before the two statements, hence destroyed after them: they are finalized first and
    // the connection can then be closed.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    // The item database's connection settings.
    Exec(raw, "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -32768");
    Exec(raw, "CREATE TABLE data(name text,type long DEFAULT 0,ltx float DEFAULT 0,lty float DEFAULT 0,"
              "brx float DEFAULT 0,bry float DEFAULT 0,zmin float DEFAULT 0,zmax float DEFAULT 0,data image,"
              "id INTEGER PRIMARY KEY AUTOINCREMENT)");
    Exec(raw, "CREATE VIRTUAL TABLE data_rtree USING rtree(id, minx, maxx, miny, maxy, minz, maxz)");
    // The clock starts once the schema exists, so the figure covers the inserts and the commit but
    // not the creation of the tables.
    const Clock::time_point t0 = Clock::now();
    // Outside a transaction every INSERT would commit by itself, and the cost of a million commits
    // would hide that of the inserts.
    Exec(raw, "BEGIN");
    Statement insert = Prepare(raw, "INSERT INTO data(name, type, ltx, lty, brx, bry, zmin, zmax, data)"
                                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    Statement index = Prepare(raw, "INSERT INTO data_rtree VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (const PlainRow& r : rows) {
        sqlite3_stmt* s = insert.get();
        sqlite3_bind_text(s, 1, r.name.data(), int(r.name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, r.type);
        sqlite3_bind_double(s, 3, r.ltx);
        sqlite3_bind_double(s, 4, r.lty);
        sqlite3_bind_double(s, 5, r.brx);
        sqlite3_bind_double(s, 6, r.bry);
        sqlite3_bind_double(s, 7, r.zmin);
        sqlite3_bind_double(s, 8, r.zmax);
        sqlite3_bind_blob(s, 9, r.record.data(), int(r.record.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE) {
            std::fprintf(stderr, "plain SQLite: %s\n", sqlite3_errmsg(raw));
            std::exit(1);
        }
        // A statement that has been stepped must be reset before it takes new values. The old
        // bindings survive a reset, which does no harm here because each parameter is bound again
        // for the next row.
        sqlite3_reset(s);
        s = index.get();
        // The index row takes the id that the table has just given out; the box query joins the
        // two on it. It is read straight after the table insert because a later insert on this
        // connection may change it.
        sqlite3_bind_int64(s, 1, sqlite3_last_insert_rowid(raw));
        // An R*Tree wants the smaller value of each pair first. Latitude grows upwards, so the top
        // edge is the larger one: lty 10.01 and bry 10.00 are stored as miny 10.00 and maxy 10.01.
        sqlite3_bind_double(s, 2, std::min(r.ltx, r.brx));
        sqlite3_bind_double(s, 3, std::max(r.ltx, r.brx));
        sqlite3_bind_double(s, 4, std::min(r.lty, r.bry));
        sqlite3_bind_double(s, 5, std::max(r.lty, r.bry));
        sqlite3_bind_double(s, 6, std::min(r.zmin, r.zmax));
        sqlite3_bind_double(s, 7, std::max(r.zmin, r.zmax));
        if (sqlite3_step(s) != SQLITE_DONE) {
            std::fprintf(stderr, "plain SQLite: %s\n", sqlite3_errmsg(raw));
            std::exit(1);
        }
        sqlite3_reset(s);
    }
    // The commit lies inside the timed span, so writing the pages out to the file is paid for in
    // the result.
    Exec(raw, "COMMIT");
    return Ms(Clock::now() - t0);
}

// The box query's SQL, prepared once and run by SQLite itself.
class DirectQuery {
public:
    // Opens a connection of its own, read-only, so the database file must already exist; SQLite
    // would not create it in this mode. The statement is prepared here once, and Run then pays for
    // binding and stepping alone.
    DirectQuery(const char* path, const char* sql)
    {
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "plain SQLite: cannot open %s\n", path);
            std::exit(1);
        }
        m_db.reset(raw);
        m_query = Prepare(raw, sql);
    }
    // The corners are bound crosswise, because two boxes overlap when each begins before the other
    // ends: ?1 is the right edge, tested against minx, ?2 the left edge against maxx, ?3 the top
    // against miny and ?4 the bottom against maxy. lt must be the upper left corner, with the
    // larger latitude.
    std::vector<UINT> Run(V2 lt, V2 br, double zoom)
    {
        sqlite3_stmt* s = m_query.get();
        sqlite3_bind_double(s, 1, br.x);
        sqlite3_bind_double(s, 2, lt.x);
        sqlite3_bind_double(s, 3, lt.y);
        sqlite3_bind_double(s, 4, br.y);
        sqlite3_bind_double(s, 5, zoom);
        std::vector<UINT> ids;
        while (sqlite3_step(s) == SQLITE_ROW)
            ids.push_back(UINT(sqlite3_column_int64(s, 0)));
        // Ends the read and makes the statement ready for the next box.
        sqlite3_reset(s);
        return ids;
    }

private:
    // Must stay above m_query: members are destroyed in reverse order, so the statement is
    // finalized before the connection closes.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> m_db{nullptr, sqlite3_close};
    Statement m_query;
};

// The box query without the index, as plain SQL on the table.
std::vector<UINT> TableScan(CAdo& db, V2 lt, V2 br, float zoom)
{
    std::vector<UINT> ids;
    // The comparisons are strict in the sense that an item which merely touches the edge of the
    // box is left out, as in BOX_QUERY. Sorting by id lets the caller compare the lists element by
    // element.
    db.Select("SELECT id FROM data WHERE (%f BETWEEN zmin AND zmax) AND NOT (ltx >= %f OR brx <= %f OR bry >= %f OR "
              "lty <= %f) ORDER BY id",
              zoom, br.x, lt.x, lt.y, br.y);
    for (; !db.IsEOF(); db.MoveNext())
        ids.push_back(UINT(db.GetLong("id")));
    db.CloseRecordset();
    return ids;
}

// The indexed box query of the item database, word for word.
const char BOX_QUERY[] =
    "SELECT d.id FROM data_rtree r JOIN data d ON d.id = r.id"
    " WHERE r.minx <= ?1 AND r.maxx >= ?2 AND r.miny <= ?3 AND r.maxy >= ?4 AND r.minz <= ?5 AND r.maxz >= ?5"
    " AND (?5 BETWEEN d.zmin AND d.zmax) AND NOT (d.ltx >= ?1 OR d.brx <= ?2 OR d.bry >= ?3 OR d.lty <= ?4)"
    " ORDER BY d.id";

} // namespace

// Returns 1 if the database cannot be opened with its index, if the batch save fails or if the
// ways of asking for a box disagree; the timings count for something only when the answers match.
int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::filesystem::path folder =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "bench_drawitemdb";
    std::filesystem::create_directories(folder);
    setenv("KELVAR_HOME", folder.c_str(), 1);
    QCoreApplication app(argc, argv);
    LogToStderr(false);

    COption option;
    // The closing slash is needed, since "temp/" is appended to this path directly.
    option.m_strCachePath = (folder.string() + "/").c_str();
    option.m_strTempPath = option.m_strCachePath + "temp/";
    // Points to a local of main, so it is set back to null before main returns normally.
    theOption = &option;
    const std::filesystem::path dbPath = folder / CDrawItemDB::FILE_NAME;
    // Items of an earlier run would otherwise be counted and found along with the new ones.
    std::filesystem::remove(dbPath);
    const CDI_Base::Maker previousMaker =
        CDI_Base::RegisterKind(CBenchItem::kType, []() -> CDI_Base* { return new CBenchItem(); });

    // The items, and the same rows for plain SQLite.
    std::mt19937 random(12);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-85, 85), size(0.0005, 0.02);
    // zmin is 2 to 16 and zmax lies 2 to 6 above it, so part of the items fail the zoom test at
    // 12. An item with zmin 8 and span 4 covers 8 to 12 and still passes, because BETWEEN includes
    // both ends.
    std::uniform_int_distribution<int> low(2, 16), span(2, 6);
    std::vector<std::unique_ptr<CBenchItem>> items;
    std::vector<CDI_Base*> batch;
    std::vector<PlainRow> rows;
    items.reserve(size_t(count));
    rows.reserve(size_t(count));
    for (long i = 0; i < count; ++i) {
        auto item = std::make_unique<CBenchItem>();
        item->m_strName = "item";
        const double x = lon(random), y = lat(random);
        item->m_points = {V2(x, y), V2(x + size(random), y - size(random))};
        item->zmin = float(low(random));
        item->zmax = item->zmin + float(span(random));
        item->m_bModified = 1;
        item->CalcBound();
        CByteArray bytes;
        item->GetDIData(bytes);
        rows.push_back({"item", CBenchItem::kType, item->lt.x, item->lt.y, item->br.x, item->br.y, double(item->zmin),
                        double(item->zmax), std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetSize())});
        // The batch borrows its pointers from items, which must therefore stay filled until
        // SaveItems has returned.
        batch.push_back(item.get());
        items.push_back(std::move(item));
    }

    // The plain side runs to its end first; its file and its rows are then dropped, so they take
    // neither disk space nor memory during the batch save.
    const double plainMs = PlainInserts(folder / "plain.sqlite", rows);
    std::filesystem::remove(folder / "plain.sqlite");
    rows.clear();
    rows.shrink_to_fit();

    CDrawItemDB db;
    // BOX_QUERY reads data_rtree, so a database without the index cannot be measured here and
    // stops the run.
    if (!db.Open() || !db.IsIndexed()) {
        std::fprintf(stderr, "cannot open the database with its index in %s\n", folder.c_str());
        return 1;
    }
    const Clock::time_point saved0 = Clock::now();
    if (!db.SaveItems(batch)) {
        std::fprintf(stderr, "the batch save failed: %s\n", db.GetLastError().GetString());
        return 1;
    }
    const double batchMs = Ms(Clock::now() - saved0);
    items.clear();
    batch.clear();
    std::printf("items: %lu\n", db.GetRecordCount());
    std::printf("batch save (SaveItems):       %8.0f ms  (%.0f items a second, record and bound made too)\n", batchMs,
                double(count) / batchMs * 1000.0);
    std::printf("plain SQLite inserts:         %8.0f ms  (table and R*Tree, prepared, one transaction)\n", plainMs);
    std::printf("batch / plain:                %8.2f\n", batchMs / plainMs);

    // A 1920 x 1080 screen at zoom 12: n pixels are n * 360 / (256 << 12) degrees.
    const double degreesPerPixel = 360.0 / double(256 << 12);
    // 256 << 12 is 1,048,576 pixels for 360 degrees, or 0.000343 degrees a pixel, which makes the
    // box 0.659 x 0.371 degrees. The same factor serves for the height; the projection's
    // stretching with latitude is not taken into account.
    const double width = 1920 * degreesPerPixel, height = 1080 * degreesPerPixel;
    // Centres stay well inside the area where items lie, so no box crosses the 180 degree meridian
    // or hangs over the edge of the data.
    std::uniform_real_distribution<double> centreLon(-170, 170), centreLat(-60, 60);
    // BOX_QUERY tests a box twice on purpose. An R*Tree keeps its coordinates as 32-bit floats
    // rounded outwards, so it can let near misses through; the conditions on the table's own
    // columns then decide exactly.
    DirectQuery direct(dbPath.c_str(), BOX_QUERY);
    std::vector<double> wrapped, own, recordset, scan;
    size_t found = 0;
    constexpr int kBoxes = 40;
    for (int run = 0; run < kBoxes; ++run) {
        const double x = centreLon(random), y = centreLat(random);
        V2 lt(x - width / 2, y + height / 2), br(x + width / 2, y - height / 2);
        CUIntArray ids;
        // Each query three times in turn; the best of each is its time.
        double bestWrapped = 1e9, bestOwn = 1e9;
        std::vector<UINT> expected;
        // The first pass may have to fetch pages that later passes find in a cache; taking the
        // minimum keeps that out of the figure for both sides.
        for (int again = 0; again < 3; ++again) {
            Clock::time_point t0 = Clock::now();
            db.Query(ids, lt, br, 12.0f);
            bestWrapped = std::min(bestWrapped, Ms(Clock::now() - t0));
            t0 = Clock::now();
            expected = direct.Run(lt, br, 12.0);
            bestOwn = std::min(bestOwn, Ms(Clock::now() - t0));
        }
        wrapped.push_back(bestWrapped);
        own.push_back(bestOwn);
        // The general path of the wrapper: translated, prepared and copied each time.
        Clock::time_point r0 = Clock::now();
        // The values follow the numbering of BOX_QUERY: right, left, top, bottom, zoom. Swapping
        // two of them would still run but select another area.
        db.SelectParams(BOX_QUERY, {br.x, lt.x, lt.y, br.y, 12.0});
        std::vector<UINT> copied;
        for (; !db.IsEOF(); db.MoveNext())
            copied.push_back(UINT(db.GetLong("id")));
        db.CloseRecordset();
        recordset.push_back(Ms(Clock::now() - r0));
        // The scan is timed once per box, unlike the two queries above, as it walks the whole
        // table.
        const Clock::time_point t0 = Clock::now();
        const std::vector<UINT> scanned = TableScan(db, lt, br, 12.0f);
        scan.push_back(Ms(Clock::now() - t0));
        // The size is compared first, because std::equal would otherwise read past the end of a
        // shorter ids. The lists are sorted by id, so equal sets are also equal in order.
        if (size_t(ids.GetSize()) != expected.size() || !std::equal(expected.begin(), expected.end(), ids.GetData()) ||
            scanned != expected || copied != expected) {
            std::fprintf(stderr, "box %d: the item database, SQLite's own run and the table scan differ\n", run);
            return 1;
        }
        found += expected.size();
    }
    const double w = Median(wrapped), o = Median(own), t = Median(scan);
    std::printf("screen box at zoom 12 (%.3f x %.3f degrees), %zu ids found in %d boxes\n", width, height, found, kBoxes);
    std::printf("box query (CDrawItemDB):      %8.4f ms (median)\n", w);
    std::printf("same SQL by SQLite directly:  %8.4f ms (median)\n", o);
    std::printf("wrapper / direct:             %8.2f\n", w / o);
    std::printf("same SQL through a recordset: %8.4f ms (median; CAdo::SelectParams, each time prepared and copied)\n",
                Median(recordset));
    std::printf("table scan without the index: %8.3f ms (median), %.0f x the indexed query\n", t, t / w);
    // The database is closed while option still exists and theOption still points to it; the
    // pointer is cleared last.
    db.CloseAdo();
    CDI_Base::RegisterKind(CBenchItem::kType, previousMaker);
    theOption = nullptr;
    return 0;
}

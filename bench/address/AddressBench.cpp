// bench_address [folder [parts]]: the address cache and the place-name page on
// generated data, each measured beside plain SQLite doing the same work:
//  1. CAddressAdo::Find over 1,000,000 places in the 35 tables (rare and
//     common texts) / a LIKE over one flat table with the parents resolved by
//     id / an FTS5 trigram query (the floor an index gives);
//  2. EnumData of 100,000 places / one query completing the names with a
//     recursive CTE;
//  3. rebuilding a missing cache from 20,000 stored replies (Open) / the same
//     places inserted by prepared INSERTs in one transaction;
//  4. the place-name children of a city by box in 700,000 places / an R*Tree.
// Prints the times and their ratios with the goals.

#include "layerhub/LayerMgr.h"
#include "sidepane/AddressAdo.h"
#include "sidepane/TCLocAddr.h"

#include <QApplication>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Gives the mean time of one run. The steady clock isn't moved by changes of the system time. All
// the runs see what earlier ones left behind, so a repeated function has to reset its own counters
// and results.
double Seconds(const std::function<void()>& f, int repeat = 1)
{
    const auto start = Clock::now();
    for (int i = 0; i < repeat; ++i)
        f();
    return std::chrono::duration<double>(Clock::now() - start).count() / repeat;
}

// Owns one connection and closes it at the end of its scope. It must not be copied, since both
// copies would close the same handle.
struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~Db() { sqlite3_close(db); }
    void Exec(const char* sql) const
    {
        // SQLite allocates the message, so it goes back through sqlite3_free. After an error the
        // benchmark prints it and carries on.
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql, error);
            sqlite3_free(error);
        }
    }
};

// Declare it after its Db: locals are destroyed in reverse order, and sqlite3_close refuses to
// close a connection that still has unfinalized statements.
struct Statement {
    sqlite3_stmt* st = nullptr;
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    }
    // Finalizing null does nothing, so a statement that failed to prepare needs no check here.
    ~Statement() { sqlite3_finalize(st); }
};

// One generated place: its table, name, parent (index into the list or -1)
// and position.
struct PLACE {
    int type;
    std::string name;
    // Always smaller than the place's own index, because parents are generated before their
    // children; FillCache depends on that.
    int parent;
    double lng, lat;
};

// countries > provinces > cities > districts > points of interest; names
// carry "rareQ" in about 10 places and "commonW" in about 1,000.
std::vector<PLACE> MakePlaces(int count)
{
    // The fixed seed gives the same places in each run of the same build, so times can be compared
    // between runs.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> lng(70, 135), lat(15, 55);
    std::vector<PLACE> places;
    places.reserve(size_t(count));
    const int types[] = {5, 6, 10, 11, 19};
    const int fan[] = {20, 10, 10, 10};
    std::vector<int> parents{-1};
    int level = 0;
    while (int(places.size()) < count) {
        std::vector<int> next;
        for (int parent : parents) {
            // The single root -1 gets 10 children, and the next three levels get 20, 10 and 10 for
            // each parent: 10 + 200 + 2,000 + 20,000 = 22,210 places before the points of interest
            // begin.
            const int children = level == 0 ? 10 : (level < 4 ? fan[level - 1] : 0);
            const int n = level == 4 ? 0 : children;
            for (int i = 0; i < n && int(places.size()) < count; ++i) {
                const int index = int(places.size());
                std::string name = "p" + std::to_string(index) + "路";
                if (random() % 100000 < 1)
                    name += "rareQ";
                if (random() % 1000 < 1)
                    name += "commonW";
                places.push_back({types[level], name, parent, lng(random), lat(random)});
                next.push_back(index);
            }
        }
        // With no new parents no further level could grow, and the outer loop would never reach
        // its count.
        if (next.empty())
            break;
        // The places just made become the parents of the next level; when the level reaches 4
        // these are the 20,000 districts.
        parents.swap(next);
        if (++level == 4) {
            // The points of interest fill the rest, spread over the districts.
            for (size_t i = 0; int(places.size()) < count; ++i) {
                const int index = int(places.size());
                std::string name = "poi" + std::to_string(index);
                if (random() % 100000 < 1)
                    name += "rareQ";
                if (random() % 1000 < 1)
                    name += "commonW";
                // The points of interest go round the districts in turn. Of 1,000,000 places
                // 977,790 are of this kind, so each district gets 48 or 49 of them.
                places.push_back({19, name, parents[i % parents.size()], lng(random), lat(random)});
            }
        }
    }
    return places;
}

// The places stored through AddAddress (ids kept for the flat copy).
void FillCache(CAddressAdo& ado, const std::vector<PLACE>& places, std::vector<long>& ids)
{
    // Runs parallel to the places, so the id a parent was given is already here when its children
    // are stored.
    ids.assign(places.size(), 0);
    // One transaction around the whole load; otherwise SQLite would commit each insert on its own
    // and the fill would take far longer.
    ado.ExecuteSQL("BEGIN");
    for (size_t i = 0; i < places.size(); ++i) {
        const PLACE& p = places[i];
        const CVec3Temp<double> position{p.lng, p.lat, 10};
        // A place at the top is stored with parent 0 and parent type 0. The type is needed beside
        // the id because the places are spread over several tables, each with its own ids.
        const long parent = p.parent < 0 ? 0 : ids[size_t(p.parent)];
        const int parentType = p.parent < 0 ? 0 : places[size_t(p.parent)].type;
        ids[i] = ado.AddAddress(ADDRESS{p.name.c_str(), p.type}, parent, parentType, &position);
    }
    ado.ExecuteSQL("COMMIT");
}

void FillFlat(const std::string& path, const std::vector<PLACE>& places)
{
    // An older file would make CREATE TABLE fail, and the new rows would clash with the ids
    // already in it.
    fs::remove(path);
    Db db(path);
    db.Exec("CREATE TABLE flat(id INTEGER PRIMARY KEY, name TEXT, lng REAL, lat REAL, zoom INTEGER, parent INTEGER)");
    // The trigram tokenizer indexes each run of three characters, so a match can find text in the
    // middle of a name, as the LIKE query does.
    db.Exec("CREATE VIRTUAL TABLE fts USING fts5(name, tokenize='trigram')");
    db.Exec("BEGIN");
    Statement insert(db.db, "INSERT INTO flat VALUES(?,?,?,?,10,?)");
    Statement text(db.db, "INSERT INTO fts(rowid, name) VALUES(?,?)");
    for (size_t i = 0; i < places.size(); ++i) {
        // The id is the list index plus one. The same shift on the parent turns -1 into 0, which
        // no row has as its id: the first place gets id 1 and parent 0, and its children get
        // parent 1.
        sqlite3_bind_int64(insert.st, 1, long(i) + 1);
        // SQLite keeps the pointer without copying; the names stay in the caller's list until the
        // row is written.
        sqlite3_bind_text(insert.st, 2, places[i].name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(insert.st, 3, places[i].lng);
        sqlite3_bind_double(insert.st, 4, places[i].lat);
        sqlite3_bind_int64(insert.st, 5, places[i].parent + 1);
        sqlite3_step(insert.st);
        sqlite3_reset(insert.st);
        // The same number as the row in flat, which is what the join of the index query relies on.
        sqlite3_bind_int64(text.st, 1, long(i) + 1);
        sqlite3_bind_text(text.st, 2, places[i].name.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(text.st);
        sqlite3_reset(text.st);
    }
    db.Exec("COMMIT");
}

// The peer of Find: the rows that contain the text, each named along its
// parents by id.
size_t FlatFind(sqlite3* db, const char* sql, const std::string& value)
{
    // The query must give id, name and parent in this order, since the columns are read by number
    // below.
    Statement select(db, sql);
    Statement parent(db, "SELECT name, parent FROM flat WHERE id=?");
    sqlite3_bind_text(select.st, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    size_t found = 0;
    while (sqlite3_step(select.st) == SQLITE_ROW) {
        std::string name = reinterpret_cast<const char*>(sqlite3_column_text(select.st, 1));
        long long up = sqlite3_column_int64(select.st, 2);
        // Climbs until parent 0, putting each ancestor's name in front. A point of interest takes
        // four lookups: district, city, province and country.
        while (up > 0) {
            sqlite3_bind_int64(parent.st, 1, up);
            if (sqlite3_step(parent.st) != SQLITE_ROW) {
                // The statement must be reset before leaving as well, or binding the next parent
                // id to it would fail. The hit still counts, with the name as far as it was
                // completed.
                sqlite3_reset(parent.st);
                break;
            }
            // The text belongs to the statement and is valid only until the next step or reset, so
            // it is copied before the reset.
            name = reinterpret_cast<const char*>(sqlite3_column_text(parent.st, 0)) + name;
            up = sqlite3_column_int64(parent.st, 1);
            sqlite3_reset(parent.st);
        }
        // The completed name is dropped. It is built only so that the peer does the same work as
        // Find.
        ++found;
    }
    return found;
}

// A ratio above 1 means slower than the peer. The goal is only printed next to it: missing it
// doesn't change the exit code.
void Report(const char* what, double ours, double peer, double goal)
{
    std::printf("%-46s %9.4f s  peer %9.4f s  ratio %5.2f  (goal <= %.1f)\n", what, ours, peer, ours / peer, goal);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform while the QApplication is constructed, so this has to come first. It
    // replaces a value already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Must follow the QApplication, which on Unix takes over the locale of the environment. A
    // locale with a decimal comma would change how numbers are written and read as text.
    setlocale(LC_NUMERIC, "C");
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bench_address";
    fs::create_directories(folder);
    {
        // The inner block closes the stream, so the whole text is on disk before LoadLayers reads
        // it.
        std::ofstream json(folder / "layers.json");
        // Layer 111 is the one each later Open asks for, and its number begins the names of the
        // cache files.
        json << R"({"layers": [{"id": 111, "index": 111, "name": "a", "kind": 12, "address": 1}]})";
    }
    CLayerMgr layers;
    theLayers = &layers;
    layers.LoadLayers((folder / "layers.json").c_str());
    const CString cacheFolder = (folder.string() + "/").c_str();
    // Which measurements to run ("1234" by default).
    const std::string parts = argc > 2 ? argv[2] : "1234";
    // The order of the digits doesn't matter: "42" runs part 2 and then part 4.
    auto wanted = [&](char part) { return parts.find(part) != std::string::npos; };

    // 1. Find over 1,000,000 places.
    if (wanted('1')) {
        // Both files have to go. Part 3 shows that a missing .kw is rebuilt from the replies in
        // .kts, so a .kts left from an earlier run could bring its places back.
        for (const char* f : {"111_adr.kw", "111_adr.kts"})
            fs::remove(folder / f);
        const std::vector<PLACE> places = MakePlaces(1000000);
        CAddressAdo ado;
        ado.m_strCacheFolder = cacheFolder;
        // A folder that doesn't exist, so that no ready-made data can get into the measurement.
        ado.m_strSeedFolder = "/nonexistent/";
        ado.Open(111);
        std::vector<long> ids;
        const double fill = Seconds([&] { FillCache(ado, places, ids); });
        std::printf("1,000,000 places stored through AddAddress in %.1f s\n", fill);
        const std::string flatPath = (folder / "flat.db").string();
        // FillFlat writes through a connection of its own that is closed on return; the queries
        // below use a new one.
        FillFlat(flatPath, places);
        Db flat(flatPath);
        // The rare text measures mostly the search, the common one also the naming of about a
        // hundred times as many hits. Both have the three characters or more that a trigram search
        // needs.
        for (const char* text : {"rareQ", "commonW"}) {
            size_t ours = 0, peer = 0, fts = 0;
            const double a = Seconds([&] {
                // Created anew in each run, so that the three runs don't add up their hits.
                // Filling and freeing it is part of the measured time.
                ADDRESS_RESULTS results;
                ado.Find(text, results);
                ours = results.size();
            }, 3);
            const double b = Seconds([&] {
                // A pattern that starts with % can't use an ordinary index, so the peer reads the
                // whole table.
                peer = FlatFind(flat.db, "SELECT id, name, parent FROM flat WHERE name LIKE ?", std::string("%") + text + "%");
            }, 3);
            const double c = Seconds([&] {
                // The double quotes make the text one phrase, so its trigrams must follow one
                // another in the name.
                fts = FlatFind(flat.db,
                               "SELECT f.id, f.name, f.parent FROM fts JOIN flat f ON f.id = fts.rowid WHERE fts MATCH ?",
                               std::string("\"") + text + "\"");
            }, 3);
            char what[96];
            std::snprintf(what, sizeof what, "Find \"%s\" (%zu hits; peer %zu)", text, ours, peer);
            Report(what, a, b, 1.5);
            // The index time is shown for comparison only and has no goal of its own.
            std::printf("%-46s %9.4f s  (%zu hits, FTS5 trigram)\n", "  floor of an index", c, fts);
        }
    }

    // 2. EnumData of 100,000 places.
    if (wanted('2')) {
        for (const char* f : {"111_adr.kw", "111_adr.kts"})
            fs::remove(folder / f);
        const std::vector<PLACE> places = MakePlaces(100000);
        CAddressAdo ado;
        ado.m_strCacheFolder = cacheFolder;
        ado.m_strSeedFolder = "/nonexistent/";
        ado.Open(111);
        std::vector<long> ids;
        FillCache(ado, places, ids);
        size_t ours = 0, peer = 0;
        const double a = Seconds([&] {
            ADDRESS_RESULTS results;
            ado.EnumData(results);
            ours = results.size();
        }, 3);
        // The same rows through one query: the tables as one, the names
        // completed by a recursive CTE.
        std::string all;
        // Joins addr0 to addr34 into one row source. The table number becomes column t, because an
        // id is unique only within its table and a parent is found by the pair of type and id.
        for (int n = 0; n < 35; ++n)
            all += (n ? " UNION ALL " : "") + std::string("SELECT ") + std::to_string(n) +
                   " AS t, id, name, lng, lat, zoom, parent_id, parent_type FROM addr" + std::to_string(n);
        // Each chain starts at a placed row and puts one parent's name in front per step; the
        // outer query keeps only the row that reached the top. A point of interest passes steps 0
        // to 4 and counts once, at step 4. Rows with zero position and zoom start no chain but
        // still serve as parents. The limit of 64 steps ends a chain whose parents form a circle.
        const std::string sql = "WITH RECURSIVE a AS (" + all +
                                "), chain(t, id, full, pid, ptype, lng, lat, zoom, steps) AS ("
                                "SELECT t, id, name, parent_id, parent_type, lng, lat, zoom, 0 FROM a "
                                "WHERE NOT (lng = 0 AND lat = 0 AND zoom = 0) UNION ALL "
                                "SELECT c.t, c.id, p.name || c.full, p.parent_id, p.parent_type, c.lng, c.lat, c.zoom, "
                                "c.steps + 1 FROM chain c JOIN a p ON p.t = c.ptype AND p.id = c.pid WHERE c.steps < 64) "
                                "SELECT full, lng, lat FROM chain WHERE pid = 0 OR ptype NOT BETWEEN 0 AND 34";
        // The cache lets go of the file before the peer opens it through a second connection.
        ado.CloseAdo();
        Db db((folder / "111_adr.kw").string());
        const double b = Seconds([&] {
            Statement select(db.db, sql.c_str());
            // Reset in each run, or the three runs would report three times the number of rows.
            peer = 0;
            while (sqlite3_step(select.st) == SQLITE_ROW)
                ++peer;
        }, 3);
        char what[96];
        std::snprintf(what, sizeof what, "EnumData (%zu places; peer %zu)", ours, peer);
        Report(what, a, b, 2);
    }

    // 3. Rebuilding a missing cache from 20,000 stored replies.
    if (wanted('3')) {
        for (const char* f : {"111_adr.kw", "111_adr.kts"})
            fs::remove(folder / f);
        std::vector<std::string> replies;
        std::mt19937 random(5);
        // Each reply holds two places, so there are 40,000 to store. Latitudes run from 30 to
        // 39.999 and longitudes from 110 to 119.999.
        for (int i = 0; i < 20000; ++i) {
            char reply[512];
            std::snprintf(reply, sizeof reply,
                          "{\"status\":0,\"results\":[{\"name\":\"店%d\",\"location\":{\"lat\":%.6f,\"lng\":%.6f},"
                          "\"address\":\"路%d号\"},{\"name\":\"馆%d\",\"location\":{\"lat\":%.6f,\"lng\":%.6f},"
                          "\"address\":\"街%d号\"}]}",
                          i, 30 + (random() % 10000) / 1000.0, 110 + (random() % 10000) / 1000.0, i, i,
                          30 + (random() % 10000) / 1000.0, 110 + (random() % 10000) / 1000.0, i);
            replies.push_back(reply);
        }
        {
            // This cache lives only for the inner block, which fills the reply store and ends
            // before the file is removed.
            CAddressAdo ado;
            ado.m_strCacheFolder = cacheFolder;
            ado.m_strSeedFolder = "/nonexistent/";
            ado.Open(111);
            for (size_t i = 0; i < replies.size(); ++i)
                ado.GetReplyStore().AddImageData(i + 1, replies[i].data(), int(replies[i].size()), 1);
        }
        // Only the .kw file goes. The .kts file with the replies stays, so the timed Open has to
        // build the places from it.
        fs::remove(folder / "111_adr.kw");
        CAddressAdo ado;
        ado.m_strCacheFolder = cacheFolder;
        ado.m_strSeedFolder = "/nonexistent/";
        // Timed once: after the first Open the cache exists again, and a second run would measure
        // something else.
        const double a = Seconds([&] { ado.Open(111); });
        ado.CloseAdo();
        // The peer: the parsed places inserted by prepared statements in one transaction.
        std::vector<ADDRESS_QUEUE> parsed(replies.size());
        // Parsed before the clock starts, so the peer's time covers creating the table and index,
        // the inserts and the commit, but no parsing.
        for (size_t i = 0; i < replies.size(); ++i)
            CAddressAdo::OnParseAddrBaidu(replies[i].data(), replies[i].data() + replies[i].size(), parsed[i]);
        const std::string peerPath = (folder / "peer.db").string();
        fs::remove(peerPath);
        const double b = Seconds([&] {
            Db db(peerPath);
            db.Exec("CREATE TABLE addr19(name TEXT, lng REAL DEFAULT 0, lat REAL DEFAULT 0, zoom INTEGER DEFAULT 0, "
                    "parent_id INTEGER, parent_type INTEGER, id INTEGER PRIMARY KEY AUTOINCREMENT)");
            // Created before the rows, so each insert also pays for keeping the index up to date.
            db.Exec("CREATE INDEX addr19_key ON addr19(name, parent_id, parent_type)");
            db.Exec("BEGIN");
            Statement insert(db.db, "INSERT INTO addr19(name, lng, lat, zoom, parent_id, parent_type) VALUES(?,?,?,0,0,0)");
            for (const ADDRESS_QUEUE& queue : parsed)
                for (const ADDRESS_COMPONENT& c : queue) {
                    sqlite3_bind_text(insert.st, 1, c.parts.front().name.GetString(), -1, SQLITE_STATIC);
                    sqlite3_bind_double(insert.st, 2, c.position.x);
                    sqlite3_bind_double(insert.st, 3, c.position.y);
                    sqlite3_step(insert.st);
                    sqlite3_reset(insert.st);
                }
            db.Exec("COMMIT");
        });
        Report("Open: rebuild from 20,000 replies", a, b, 3);
    }

    // 4. Children by box among 700,000 place names.
    if (wanted('4')) {
        const fs::path data = folder / "names";
        fs::remove_all(data);
        fs::create_directories(data);
        CTCLocAddr panel;
        panel.m_strDataFolder = (data.string() + "/").c_str();
        panel.OpenDB();
        std::mt19937 random(3);
        std::uniform_real_distribution<double> lng(73, 135), lat(18, 53);
        const std::string rtreePath = (folder / "rtree.db").string();
        fs::remove(rtreePath);
        Db rtree(rtreePath);
        rtree.Exec("CREATE TABLE names(id INTEGER PRIMARY KEY, type INTEGER, name TEXT, lng REAL, lat REAL)");
        rtree.Exec("CREATE VIRTUAL TABLE box USING rtree(id, minx, maxx, miny, maxy)");
        rtree.Exec("BEGIN");
        // Prepared after the tables exist, since SQLite resolves the names while preparing.
        Statement row(rtree.db, "INSERT INTO names VALUES(?,?,?,?,?)");
        Statement point(rtree.db, "INSERT INTO box VALUES(?,?,?,?,?)");
        panel.ExecuteSQL("BEGIN");
        for (int i = 0; i < 700000; ++i) {
            ADDR_NAME r;
            // Half of the four types, 5 and 6, can appear in the peer's answer; the rest are there
            // to be filtered out.
            r.type = 5 + int(random() % 4); // county-level cities, counties, towns, villages
            r.name.Format("地%d", int(random() % 1000000));
            r.position = {lng(random), lat(random)};
            panel.AddRecord(r, 1);
            sqlite3_bind_int(row.st, 1, i + 1);
            sqlite3_bind_int(row.st, 2, r.type);
            // The record lives for one turn of the loop only, so SQLite takes a copy of its name.
            sqlite3_bind_text(row.st, 3, r.name.GetString(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(row.st, 4, r.position.x);
            sqlite3_bind_double(row.st, 5, r.position.y);
            sqlite3_step(row.st);
            sqlite3_reset(row.st);
            sqlite3_bind_int(point.st, 1, i + 1);
            // Stores a point as a box of no size: k = 0 fills minx and miny, k = 1 fills maxx and
            // maxy.
            for (int k = 0; k < 2; ++k) {
                sqlite3_bind_double(point.st, 2 + k, r.position.x);
                sqlite3_bind_double(point.st, 4 + k, r.position.y);
            }
            sqlite3_step(point.st);
            sqlite3_reset(point.st);
        }
        panel.ExecuteSQL("COMMIT");
        rtree.Exec("COMMIT");
        // A city of a 1-degree box.
        auto city = std::make_unique<ADDR_NAME>();
        city->type = 4;
        city->name = "市";
        // The corners are left-top and right-bottom, so the first has the higher latitude. They
        // match the numbers written into the peer's query. With the points spread evenly over 62
        // by 35 degrees, about 320 fall in this box, and about 160 of them have type 5 or 6.
        city->lt = {113.0, 23.5};
        city->rb = {114.0, 22.5};
        HTREEITEM item = panel.InsertItem("市");
        // The tree keeps only the address, so the city has to live as long as the item.
        panel.SetItemData(item, LPARAM(city.get()));
        int ours = 0, peer = 0;
        const double a = Seconds([&] {
            // Children left from the run before are removed first, so that each of the five runs
            // starts with a bare item. The removal is part of the measured time.
            while (HTREEITEM child = panel.GetChildItem(item))
                panel.DeleteItem(child);
            // Called directly, in place of a click on the item; the children it adds are counted
            // below.
            panel.OnSelchanged(item);
            ours = 0;
            for (HTREEITEM c = panel.GetChildItem(item); c; c = panel.GetNextSiblingItem(c))
                ++ours;
        }, 5);
        const double b = Seconds([&] {
            Statement select(rtree.db, "SELECT n.id, n.name, n.lng, n.lat FROM box b JOIN names n ON n.id = b.id "
                                       "WHERE b.minx > 113.0 AND b.maxx < 114.0 AND b.miny > 22.5 AND b.maxy < 23.5 "
                                       "AND n.type IN (5, 6) ORDER BY n.name");
            peer = 0;
            while (sqlite3_step(select.st) == SQLITE_ROW)
                ++peer;
        }, 5);
        char what[96];
        std::snprintf(what, sizeof what, "children by box (%d places; peer %d)", ours, peer);
        Report(what, a, b, 2);
        // The city is declared after the panel and so is destroyed first. Emptying the tree here
        // leaves no item pointing at it by then.
        panel.DeleteAllItems();
    }
    // The layers are a local of main, so the global must not keep their address beyond this
    // function.
    theLayers = nullptr;
    return 0;
}

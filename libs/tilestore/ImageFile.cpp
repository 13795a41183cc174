/*
 * Keeps a layer's tiles, as encoded pictures under 64-bit keys, in one SQLite file, together with
 * a table of position offsets. A file must be opened before tiles can be stored or read; while it
 * is closed the tile methods return their failure value. Offsets are worked on in memory, grouped
 * by level: Open loads them, and edits reach the file only through SaveOffset. One recursive mutex
 * guards the connection, the walk position and the offsets, so a locked method can call another.
 * Reading by position remembers the last key, and the methods that change the tiles reset that
 * memory.
 */
#include "tilestore/ImageFile.h"

#include "basekit/Handles.h"
#include "basekit/Trace.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A null result means the SQL did not compile, for example because a table is missing. The reason
// is traced here, so callers only have to give up.
StatementPtr Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        AfxTraceTime("tile cache: %s: %s", sql, sqlite3_errmsg(db));
        return StatementPtr();
    }
    return StatementPtr(st);
}

bool Exec(sqlite3* db, const char* sql)
{
    // SQLite allocates this text on failure and it must go back through sqlite3_free.
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        AfxTraceTime("tile cache: %s: %s", sql, message ? message : "");
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Keys are unsigned; SQLite keeps them as the same 64 bits, signed.
sqlite3_int64 ToRow(unsigned __int64 key)
{
    // Copying the bytes keeps the whole unsigned range: key 0xFFFFFFFFFFFFFFFF is stored as -1 and
    // FromRow turns it back. It also means SQL compares keys as signed numbers, so keys with the
    // top bit set sort first.
    sqlite3_int64 v;
    std::memcpy(&v, &key, sizeof v);
    return v;
}

unsigned __int64 FromRow(sqlite3_int64 v)
{
    unsigned __int64 key;
    std::memcpy(&key, &v, sizeof key);
    return key;
}

// Copies the blob in column col into buf: its size, or -1 when it does not fit.
int CopyBlob(sqlite3_stmt* st, int col, void* buf, int size)
{
    const int n = sqlite3_column_bytes(st, col);
    // Nothing is copied in this case, not even a part, so the buffer keeps its old content.
    if (n > size)
        return -1;
    // SQLite returns a null pointer for an empty blob, which must not reach memcpy.
    if (n > 0)
        std::memcpy(buf, sqlite3_column_blob(st, col), size_t(n));
    return n;
}

} // namespace

// Members are destroyed in reverse order of declaration, so db has to stay first: the statements
// are then finalised while their connection is still open.
struct CImageFile::Db {
    SqlitePtr db;
    // The statements of a walk, kept (they go before the connection).
    StatementPtr after;
    StatementPtr offset;
};

CImageFile::CImageFile() = default;

CImageFile::~CImageFile()
{
    Close();
}

// The prefix is the path without its extension. It is kept even if opening fails, and SetAside
// relies on it to find the file.
BOOL CImageFile::Open(const char* prefix, int readOnly)
{
    m_strFileName = prefix;
    return Open(readOnly);
}

BOOL CImageFile::Open(int readOnly)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Reopening starts from nothing: the old connection, the walk and the offsets in memory are
    // dropped first.
    Close();
    m_bDamaged = false;
    const CString path = m_strFileName + EXTENSION;
    sqlite3* raw = nullptr;
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path, &raw, flags, nullptr);
    // Takes ownership before rc is looked at, because SQLite usually returns a handle even when
    // opening fails, and that handle must be closed too.
    SqlitePtr db(raw);
    // Separates a file that is no database or is corrupt from other failures such as a missing
    // file or a lock. Only the first kind sets the damaged mark that IsDamaged reports. The code
    // is read while db is still open, as it belongs to the connection.
    auto failed = [&] {
        const int code = db ? sqlite3_errcode(db.get()) : rc;
        m_bDamaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
        return FALSE;
    };
    if (rc != SQLITE_OK) {
        AfxTraceTime("tile cache: cannot open %s: %s", path.GetString(), raw ? sqlite3_errmsg(raw) : "");
        return failed();
    }
    // Waits up to five seconds for another connection's lock instead of failing at once with a
    // busy error.
    sqlite3_busy_timeout(db.get(), 5000);
    if (!readOnly) {
        // The key is the INTEGER PRIMARY KEY and therefore the rowid itself, so lookups and key
        // order need no extra index. The index on time serves TrimToLimit, which deletes by age.
        // IF NOT EXISTS makes this harmless on a file that already has its tables.
        if (!Exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") ||
            !Exec(db.get(), "CREATE TABLE IF NOT EXISTS tiles(key INTEGER PRIMARY KEY, data BLOB NOT NULL, "
                            "time INTEGER NOT NULL DEFAULT (strftime('%s','now')));"
                            "CREATE INDEX IF NOT EXISTS tiles_by_time ON tiles(time);"
                            "CREATE TABLE IF NOT EXISTS offsets(num INTEGER PRIMARY KEY, name TEXT, lon REAL, "
                            "lat REAL, range REAL, level INTEGER, px INTEGER, py INTEGER, dlon REAL, dlat REAL, "
                            "bpixel INTEGER, bdegree INTEGER);"))
            return failed();
    } else {
        // A read-only open still has to find a tile cache.
        StatementPtr st = Prepare(db.get(), "SELECT count(*) FROM tiles");
        // Compiling is enough for the check: it fails when the tiles table is missing, and no row
        // has to be read.
        if (!st)
            return failed();
    }
    // The connection becomes a member only after every check has passed, so a failed open leaves
    // the object closed.
    m_db = std::make_unique<Db>();
    m_db->db = std::move(db);
    m_strPath = path;
    // The result is ignored on purpose of the flow: a file whose offsets cannot be read still
    // serves its tiles.
    LoadOffset();
    return TRUE;
}

void CImageFile::Close()
{
    // Offset pointers handed out earlier become invalid here, and offset edits that were not saved
    // are lost.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_walkNext = -1;
    m_db.reset();
    ClearOffsets();
}

void CImageFile::ClearOffsets()
{
    for (auto& group : m_offsets)
        group.clear();
}

BOOL CImageFile::IsOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_db != nullptr;
}

// The path of the last successful open; Close does not clear it.
CString CImageFile::GetPathName() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_strPath;
}

BOOL CImageFile::IsDamaged() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_bDamaged;
}

BOOL CImageFile::SetAside()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The connection must be gone before the file is renamed, and it would otherwise keep writing
    // to the renamed one.
    Close();
    const std::string path = std::string(m_strFileName.GetString()) + EXTENSION;
    const std::string bad = path + ".bad";
    if (std::rename(path.c_str(), bad.c_str()) != 0) {
        AfxTraceTime("tile cache: cannot keep %s aside: %s", path.c_str(), std::strerror(errno));
        return FALSE;
    }
    // The log belongs to the file it was written for; the shared-memory index is rebuilt.
    std::rename((path + "-wal").c_str(), (bad + "-wal").c_str());
    // The results of this call and of the rename above are ignored, since either side file may not
    // exist. The object stays closed afterwards; a writable Open creates the new file.
    std::remove((path + "-shm").c_str());
    AfxTraceTime("tile cache: %s is damaged; kept as %s, a new one started", path.c_str(), bad.c_str());
    return TRUE;
}

// Without replace, a key that is already stored keeps its old picture and the call still returns
// TRUE. With replace, the row is written anew and gets the current time, so it counts as young
// when old tiles are dropped.
BOOL CImageFile::AddImageData(unsigned __int64 key, const void* data, int size, int replace)
{
    if (!data || size <= 0)
        return FALSE;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db)
        return FALSE;
    m_walkNext = -1; // the positions move
    StatementPtr st = Prepare(m_db->db.get(), replace ? "INSERT OR REPLACE INTO tiles(key, data) VALUES(?, ?)"
                                                      : "INSERT OR IGNORE INTO tiles(key, data) VALUES(?, ?)");
    if (!st)
        return FALSE;
    sqlite3_bind_int64(st.get(), 1, ToRow(key));
    sqlite3_bind_blob(st.get(), 2, data, size, SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        return FALSE;
    TrimToLimit();
    return TRUE;
}

// Writes the tiles in one transaction: either they all go in or, after an error, none does and 0
// is returned. The count leaves out tiles without data and, without replace, keys that were
// already there.
int CImageFile::AddImageDataBatch(const std::vector<std::pair<unsigned __int64, std::vector<BYTE>>>& tiles,
                                  int replace)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db || tiles.empty())
        return 0;
    m_walkNext = -1;
    sqlite3* db = m_db->db.get();
    // IMMEDIATE takes the write lock at the start, so a conflict with another writer shows here
    // and not halfway through the batch.
    if (!Exec(db, "BEGIN IMMEDIATE"))
        return 0;
    StatementPtr st = Prepare(db, replace ? "INSERT OR REPLACE INTO tiles(key, data) VALUES(?, ?)"
                                          : "INSERT OR IGNORE INTO tiles(key, data) VALUES(?, ?)");
    int written = 0;
    bool ok = st != nullptr;
    for (size_t i = 0; ok && i < tiles.size(); ++i) {
        const auto& [key, data] = tiles[i];
        if (data.empty())
            continue;
        sqlite3_reset(st.get());
        sqlite3_bind_int64(st.get(), 1, ToRow(key));
        // SQLITE_STATIC saves a copy of each picture; the vectors belong to the caller and outlive
        // the statement.
        sqlite3_bind_blob(st.get(), 2, data.data(), int(data.size()), SQLITE_STATIC);
        ok = sqlite3_step(st.get()) == SQLITE_DONE;
        // An ignored insert also ends with SQLITE_DONE, so the number of changed rows tells
        // whether the tile was really written.
        written += ok && sqlite3_changes(db) > 0 ? 1 : 0;
    }
    // Finalised first, so that no statement is open when the transaction ends.
    st.reset();
    if (!ok || !Exec(db, "COMMIT")) {
        Exec(db, "ROLLBACK");
        return 0;
    }
    TrimToLimit();
    return written;
}

// Drops the oldest tiles once the used pages pass m_nSizeLimit; a limit of 0 means no limit.
// Expects the mutex to be held. The file itself need not shrink, as freed pages stay in it for
// later tiles.
void CImageFile::TrimToLimit()
{
    if (!m_nSizeLimit || !m_db)
        return;
    sqlite3* db = m_db->db.get();
    auto pragma = [db](const char* sql) {
        StatementPtr st = Prepare(db, sql);
        return st && sqlite3_step(st.get()) == SQLITE_ROW ? ULONGLONG(sqlite3_column_int64(st.get(), 0)) : 0;
    };
    // Pages on the free list are reused by later tiles: they do not count.
    auto used = [&] {
        return (pragma("PRAGMA page_count") - pragma("PRAGMA freelist_count")) * pragma("PRAGMA page_size");
    };
    ULONGLONG bytes = used();
    if (bytes <= m_nSizeLimit)
        return;
    // Aims a tenth below the limit, so that the next few tiles do not set off another round: a
    // limit of 1000000 bytes trims to 900000.
    const ULONGLONG goal = m_nSizeLimit - m_nSizeLimit / 10;
    int dropped = 0;
    StatementPtr drop =
        Prepare(db, "DELETE FROM tiles WHERE key IN (SELECT key FROM tiles ORDER BY time, key LIMIT ?)");
    // The estimate assumes tiles of equal size, so the size is measured again after each round and
    // the loop goes on until the goal is met. It also ends when the table is empty or a delete
    // removes nothing.
    while (drop && bytes > goal) {
        const ULONGLONG count = pragma("SELECT count(*) FROM tiles");
        if (!count)
            break;
        // Tiles in proportion to the excess, at least one.
        const ULONGLONG n = count * (bytes - goal) / bytes + 1;
        sqlite3_reset(drop.get());
        sqlite3_bind_int64(drop.get(), 1, sqlite3_int64(n));
        if (sqlite3_step(drop.get()) != SQLITE_DONE || sqlite3_changes(db) == 0)
            break;
        dropped += sqlite3_changes(db);
        bytes = used();
    }
    AfxTraceTime("tile cache: %s passed %llu bytes; its %d oldest tiles dropped", m_strPath.GetString(),
                 m_nSizeLimit, dropped);
}

// Returns the picture's size in bytes, 0 when the file is closed or has no such tile, and -1 when
// the tile exists but is larger than the buffer.
int CImageFile::GetImageData(unsigned __int64 key, void* buf, int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db)
        return 0;
    StatementPtr st = Prepare(m_db->db.get(), "SELECT data FROM tiles WHERE key = ?");
    if (!st)
        return 0;
    sqlite3_bind_int64(st.get(), 1, ToRow(key));
    if (sqlite3_step(st.get()) != SQLITE_ROW)
        return 0;
    return CopyBlob(st.get(), 0, buf, size);
}

BOOL CImageFile::GetImageData(unsigned __int64 key, std::vector<BYTE>& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Cleared before the checks, so a failed call does not leave the previous tile's bytes in a
    // vector that is reused.
    out.clear();
    if (!m_db)
        return FALSE;
    StatementPtr st = Prepare(m_db->db.get(), "SELECT data FROM tiles WHERE key = ?");
    if (!st)
        return FALSE;
    sqlite3_bind_int64(st.get(), 1, ToRow(key));
    if (sqlite3_step(st.get()) != SQLITE_ROW)
        return FALSE;
    const int n = sqlite3_column_bytes(st.get(), 0);
    const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(st.get(), 0));
    // The blob pointer belongs to the statement and is valid only until that is finalised, so the
    // bytes are copied out here.
    out.assign(p, p + n);
    return TRUE;
}

BOOL CImageFile::HasImage(unsigned __int64 key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db)
        return FALSE;
    // Selects a constant instead of the data, so no picture is loaded for the test.
    StatementPtr st = Prepare(m_db->db.get(), "SELECT 1 FROM tiles WHERE key = ?");
    if (!st)
        return FALSE;
    sqlite3_bind_int64(st.get(), 1, ToRow(key));
    return sqlite3_step(st.get()) == SQLITE_ROW ? TRUE : FALSE;
}

// The time is in Unix seconds, as the table's default sets it when a row is inserted, and the size
// is that of the encoded picture in bytes.
BOOL CImageFile::GetImageInfo(unsigned __int64 key, __int64& stored, int& size)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db)
        return FALSE;
    StatementPtr st = Prepare(m_db->db.get(), "SELECT time, length(data) FROM tiles WHERE key = ?");
    if (!st)
        return FALSE;
    sqlite3_bind_int64(st.get(), 1, ToRow(key));
    if (sqlite3_step(st.get()) != SQLITE_ROW)
        return FALSE;
    stored = sqlite3_column_int64(st.get(), 0);
    size = sqlite3_column_int(st.get(), 1);
    return TRUE;
}

BOOL CImageFile::RemoveImage(unsigned __int64 key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db)
        return FALSE;
    m_walkNext = -1;
    StatementPtr st = Prepare(m_db->db.get(), "DELETE FROM tiles WHERE key = ?");
    if (!st)
        return FALSE;
    sqlite3_bind_int64(st.get(), 1, ToRow(key));
    // Deleting an absent key also succeeds in SQL; the change count makes the call return FALSE
    // for it.
    return sqlite3_step(st.get()) == SQLITE_DONE && sqlite3_changes(m_db->db.get()) > 0 ? TRUE : FALSE;
}

// Empties the tiles only. The offsets stay, both in memory and in the file, and an already empty
// table still gives TRUE.
BOOL CImageFile::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_walkNext = -1;
    return m_db && Exec(m_db->db.get(), "DELETE FROM tiles") ? TRUE : FALSE;
}

int CImageFile::GetImageCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db)
        return 0;
    StatementPtr st = Prepare(m_db->db.get(), "SELECT count(*) FROM tiles");
    return st && sqlite3_step(st.get()) == SQLITE_ROW ? sqlite3_column_int(st.get(), 0) : 0;
}

void CImageFile::GetAllUrlids(std::vector<unsigned __int64>& keys)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    keys.clear();
    if (!m_db)
        return;
    // Here rowid is another name for key, so the order is that of the signed values.
    StatementPtr st = Prepare(m_db->db.get(), "SELECT key FROM tiles ORDER BY rowid");
    while (st && sqlite3_step(st.get()) == SQLITE_ROW)
        keys.push_back(FromRow(sqlite3_column_int64(st.get(), 0)));
}

// Positions the walk at the tile with this index in key order and returns a statement standing on
// its row, key in column 0 and data in column 1. The mutex must be held and the file open. The
// caller reads the columns and then resets the statement, as an unfinished read would keep its
// transaction open. Null means past the end or an error.
sqlite3_stmt* CImageFile::StepTo(__int64 index)
{
    // A walk from the start goes on after the key it read last; any other
    // position is counted from the start.
    sqlite3_stmt* st = nullptr;
    // Reading 0, 1, 2 in turn uses OFFSET only for 0; each later step seeks straight past the last
    // key. OFFSET has to pass over all the rows before the index, which would make a full walk
    // slower and slower. After a change to the tiles m_walkNext is -1, so the index is counted
    // afresh.
    if (index > 0 && index == m_walkNext) {
        if (!m_db->after)
            m_db->after = Prepare(m_db->db.get(), "SELECT key, data FROM tiles WHERE key > ? ORDER BY key LIMIT 1");
        st = m_db->after.get();
        if (st) {
            sqlite3_reset(st);
            sqlite3_bind_int64(st, 1, m_walkLastRow);
        }
    } else {
        if (!m_db->offset)
            m_db->offset = Prepare(m_db->db.get(), "SELECT key, data FROM tiles ORDER BY key LIMIT 1 OFFSET ?");
        st = m_db->offset.get();
        if (st) {
            sqlite3_reset(st);
            sqlite3_bind_int64(st, 1, index);
        }
    }
    if (!st || sqlite3_step(st) != SQLITE_ROW) {
        if (st)
            sqlite3_reset(st);
        // Forgets the walk, so the next call does not continue from a key that was read before the
        // failure.
        m_walkNext = -1;
        return nullptr;
    }
    m_walkNext = index + 1;
    m_walkLastRow = sqlite3_column_int64(st, 0);
    return st;
}

// Start with cursor 0 and call until FALSE. A tile larger than the buffer does not end the walk:
// the call returns TRUE with count -1, and the cursor moves on.
BOOL CImageFile::EnumImageData(__int64& cursor, unsigned __int64& key, void* buf, int size, int& count)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db || cursor < 0)
        return FALSE;
    // The cursor counts the tiles handed out: every key value is a valid tile
    // key, so none can mark the start.
    sqlite3_stmt* st = StepTo(cursor);
    if (!st)
        return FALSE;
    // Both columns have to be read before the reset, which ends their validity.
    key = FromRow(sqlite3_column_int64(st, 0));
    count = CopyBlob(st, 1, buf, size);
    sqlite3_reset(st);
    ++cursor;
    return TRUE;
}

// Unlike EnumImageData, this returns 0 for a picture that does not fit, the same answer as for a
// closed file or an index past the end.
unsigned __int64 CImageFile::GetImageDataIndex(int index, void* buf, int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db || index < 0)
        return 0;
    sqlite3_stmt* st = StepTo(index);
    if (!st)
        return 0;
    const int copied = CopyBlob(st, 1, buf, size);
    const unsigned __int64 key = FromRow(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
    return copied < 0 ? 0 : key;
}

// Takes the level from centre.z, rounded down, and returns null outside the groups. The file
// object owns the record, and the pointer stays valid as the group grows because the vector holds
// pointers, not records. Nothing is written to the file before SaveOffset.
CImageFile::IMAGE_OFFSET* CImageFile::AddOffset(const CVec3Temp<double>& centre)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const double level = std::floor(centre.z);
    // Written as a negated condition so that a NaN level is refused as well.
    if (!(level >= 0 && level < OFFSET_GROUPS))
        return nullptr;
    auto offset = std::make_unique<IMAGE_OFFSET>();
    offset->lon = centre.x;
    offset->lat = centre.y;
    offset->level = int(level);
    // Level 0 covers 360 degrees and level 3 covers 360 / 8 = 45.
    offset->range = 360.0 / std::ldexp(1.0, offset->level); // a tile's width around the centre
    auto& group = m_offsets[size_t(offset->level)];
    group.push_back(std::move(offset));
    return group.back().get();
}

// Returns the first record of the level whose centre lies within its range in both directions;
// where several overlap, the one added earlier wins. At level 3 with a range of 45, a record at
// longitude 116 answers for a centre at 100, since they are 16 apart.
CImageFile::IMAGE_OFFSET* CImageFile::GetOffset(const CVec3Temp<double>& centre)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const double level = std::floor(centre.z);
    if (!(level >= 0 && level < OFFSET_GROUPS))
        return nullptr;
    for (auto& o : m_offsets[size_t(level)])
        if (std::fabs(centre.x - o->lon) <= o->range && std::fabs(centre.y - o->lat) <= o->range)
            return o.get();
    return nullptr;
}

// Compares addresses, not contents, so a copy of a record does not count as held. The search
// covers only the group named by the record's level.
bool CImageFile::HoldsOffset(const IMAGE_OFFSET* offset) const
{
    if (!offset || offset->level < 0 || offset->level >= OFFSET_GROUPS)
        return false;
    for (const auto& o : m_offsets[size_t(offset->level)])
        if (o.get() == offset)
            return true;
    return false;
}

BOOL CImageFile::DeleteOffset(IMAGE_OFFSET* offset)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!HoldsOffset(offset))
        return FALSE;
    // Destroys the record, so the caller's pointer must not be used afterwards.
    std::erase_if(m_offsets[size_t(offset->level)], [offset](const auto& o) { return o.get() == offset; });
    return TRUE;
}

// Spreads one record to the levels that have none covering its centre yet, and returns how many
// were added. Type 0 carries the pixel shift over, type 1 the shift in degrees; another type, or a
// record not held here, adds nothing.
int CImageFile::AddSameOffset(const IMAGE_OFFSET* offset, int type)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if ((type != 0 && type != 1) || !HoldsOffset(offset))
        return 0;
    const IMAGE_OFFSET source = *offset; // the groups grow below
    int added = 0;
    for (int level = 0; level < OFFSET_GROUPS; ++level) {
        // GetOffset locks the mutex a second time on this thread, which works because it is
        // recursive.
        if (level == source.level || GetOffset(CVec3Temp<double>(source.lon, source.lat, level)))
            continue;
        auto same = std::make_unique<IMAGE_OFFSET>();
        same->name = source.name;
        same->lon = source.lon;
        same->lat = source.lat;
        same->range = source.range;
        same->level = level;
        if (type == 0) {
            // A pixel at one level is two at the next.
            const double scale = std::ldexp(1.0, level - source.level);
            auto scaled = [scale](int v) {
                // A shift of 8 pixels at level 10 becomes 32 at level 12 and 4 at level 9.
                // Clamping comes before the conversion, as a large shift scaled up many levels
                // would not fit an int.
                return int(std::lround(std::clamp(v * scale, double(INT_MIN), double(INT_MAX))));
            };
            same->px = scaled(source.px);
            same->py = scaled(source.py);
            same->bPixel = 1;
        } else {
            // Degrees mean the same distance at every level, so they are copied without scaling.
            same->dlon = source.dlon;
            same->dlat = source.dlat;
            same->bDegree = 1;
        }
        m_offsets[size_t(level)].push_back(std::move(same));
        ++added;
    }
    return added;
}

std::vector<CImageFile::IMAGE_OFFSET*> CImageFile::GetOffsets(int group)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<IMAGE_OFFSET*> out;
    if (group >= 0 && group < OFFSET_GROUPS)
        for (auto& o : m_offsets[size_t(group)])
            out.push_back(o.get());
    return out;
}

// The pointers still belong to this object. They come out level by level and, within a level, in
// the order they were added; SaveOffset stores them in this order.
std::vector<CImageFile::IMAGE_OFFSET*> CImageFile::GetOffsets()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<IMAGE_OFFSET*> out;
    for (auto& group : m_offsets)
        for (auto& o : group)
            out.push_back(o.get());
    return out;
}

BOOL CImageFile::SaveOffset()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db)
        return FALSE;
    sqlite3* db = m_db->db.get();
    if (!Exec(db, "BEGIN IMMEDIATE"))
        return FALSE;
    // The table is replaced as a whole inside the transaction, so a failed insert further down
    // rolls back to the rows that were there before.
    bool ok = Exec(db, "DELETE FROM offsets");
    // The num column is left out, so SQLite numbers the rows as they are inserted. LoadOffset
    // sorts by it and restores the order on which GetOffset's first match depends.
    StatementPtr st = Prepare(db, "INSERT INTO offsets(name, lon, lat, range, level, px, py, dlon, dlat, bpixel, "
                                  "bdegree) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ok = ok && st;
    const std::vector<IMAGE_OFFSET*> offsets = GetOffsets();
    for (size_t i = 0; ok && i < offsets.size(); ++i) {
        const IMAGE_OFFSET& o = *offsets[i];
        sqlite3_reset(st.get());
        sqlite3_bind_text(st.get(), 1, o.name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st.get(), 2, o.lon);
        sqlite3_bind_double(st.get(), 3, o.lat);
        sqlite3_bind_double(st.get(), 4, o.range);
        sqlite3_bind_int(st.get(), 5, o.level);
        sqlite3_bind_int(st.get(), 6, o.px);
        sqlite3_bind_int(st.get(), 7, o.py);
        sqlite3_bind_double(st.get(), 8, o.dlon);
        sqlite3_bind_double(st.get(), 9, o.dlat);
        sqlite3_bind_int(st.get(), 10, o.bPixel);
        sqlite3_bind_int(st.get(), 11, o.bDegree);
        ok = sqlite3_step(st.get()) == SQLITE_DONE;
    }
    st.reset();
    Exec(db, ok ? "COMMIT" : "ROLLBACK");
    return ok ? TRUE : FALSE;
}

// Replaces the offsets in memory with those of the file, which invalidates earlier pointers and
// drops unsaved edits. It takes no lock itself; Open calls it with the mutex held.
BOOL CImageFile::LoadOffset()
{
    ClearOffsets();
    if (!m_db)
        return FALSE;
    StatementPtr st = Prepare(m_db->db.get(), "SELECT name, lon, lat, range, level, px, py, dlon, dlat, bpixel, bdegree "
                                              "FROM offsets ORDER BY num");
    if (!st)
        return FALSE;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        auto o = std::make_unique<IMAGE_OFFSET>();
        // The column may be NULL, which is read as an empty name.
        const unsigned char* name = sqlite3_column_text(st.get(), 0);
        o->name = name ? reinterpret_cast<const char*>(name) : "";
        o->lon = sqlite3_column_double(st.get(), 1);
        o->lat = sqlite3_column_double(st.get(), 2);
        o->range = sqlite3_column_double(st.get(), 3);
        o->level = sqlite3_column_int(st.get(), 4);
        o->px = sqlite3_column_int(st.get(), 5);
        o->py = sqlite3_column_int(st.get(), 6);
        o->dlon = sqlite3_column_double(st.get(), 7);
        o->dlat = sqlite3_column_double(st.get(), 8);
        o->bPixel = sqlite3_column_int(st.get(), 9);
        o->bDegree = sqlite3_column_int(st.get(), 10);
        // The level is used as an index into the groups, so a record outside them is left out. The
        // next SaveOffset rewrites the table from memory and so removes it from the file too.
        if (o->level < 0 || o->level >= OFFSET_GROUPS) {
            AfxTraceTime("tile cache: %s: an offset record of level %d skipped", m_strPath.GetString(), o->level);
            continue;
        }
        m_offsets[size_t(o->level)].push_back(std::move(o));
    }
    return TRUE;
}

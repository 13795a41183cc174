/*
 * Caches the places found by an online search provider in a database with one table per place
 * type, and searches that cache by text. Open selects the provider's files and, for a new
 * database, replays the stored replies. AddAddressData lets the provider's parser turn a reply
 * into a queue of part chains, which AddAddress stores from the outermost part inwards, each row
 * naming its parent's id and table. Find and EnumData read placed rows back and have CompleteName
 * put the parents' names in front. m_nProvider chooses the parser, and m_bInTransaction tells the
 * methods that a transaction is already open.
 */
#include "sidepane/AddressAdo.h"

#include "basekit/Trace.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "sidepane/Address.h"
#include "win/Codepage.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace {

// The search texts of the replies, byte for byte.
constexpr std::string_view B1 = "\"results\":[";
constexpr std::string_view B2 = "\"name\":\"";
constexpr std::string_view B3 = "\"lat\":";
constexpr std::string_view B4 = "\"lng\":";
constexpr std::string_view B5 = "\"address\":\"";
constexpr std::string_view A1 = "\":\"E0\"";
constexpr std::string_view A2 = "\"y\":\"";
constexpr std::string_view A3 = "\"x\":\"";
constexpr std::string_view G1 = "address_components";
// G1, G2, G4 and G5 lack their opening quote because OnParseAddrGoogle compares them just behind a
// quote it has found. The blanks around the colons are part of the match.
constexpr std::string_view G2 = "long_name\" : \"";
constexpr std::string_view G3 = "types\" : [ \"";
constexpr std::string_view G4 = "bounds\" : ";
constexpr std::string_view G5 = "location\" : ";
constexpr std::string_view G6 = "\"lat\" : ";
constexpr std::string_view G7 = "\"lng\" : ";
constexpr std::string_view S1 = "query:\"";
constexpr std::string_view S2 = "lat_e7:";
constexpr std::string_view S3 = "lng_e7:";

// These codes are positions in GetAddressType's word list and, at the same time, table numbers.
constexpr int TYPE_POI = 19;
constexpr int TYPE_POSTAL_CODE = 15;
constexpr int TYPE_POSTAL_CODE_PREFIX = 32;
// A parent chain longer than this is damage.
constexpr int MAX_CHAIN = 64;

// The first place of what in [from, end), or null.
const char* FindText(const char* from, const char* end, std::string_view what)
{
    // Accepts null so that searches can be chained without a test in between.
    if (!from || from >= end)
        return nullptr;
    const char* at = std::search(from, end, what.begin(), what.end());
    return at == end ? nullptr : at;
}

bool StartsWith(const char* p, const char* end, std::string_view what)
{
    // The length is compared first, so memcmp never reads past end.
    return size_t(end - p) >= what.size() && std::memcmp(p, what.data(), what.size()) == 0;
}

// Text that is valid UTF-8 (a reply may hold anything).
CString CleanText(const char* b, const char* e)
{
    // Qt replaces invalid byte sequences while decoding, so the text encoded again is valid
    // whatever the reply held.
    return CString(QString::fromUtf8(b, int(e - b)).toUtf8().toStdString());
}

// A quoted value from p to the next double quote, or to end; the position
// just past the closing quote (end when there is none).
const char* ReadValue(const char* p, const char* end, CString& out)
{
    const char* q = std::find(p, end, '"');
    out = CleanText(p, q);
    return q == end ? end : q + 1;
}

// The number at p, read as atof reads it, never past end.
double ReadNumber(const char* p, const char* end)
{
    // atof needs a terminated string and the reply range has no terminator, so up to 63 characters
    // are copied. atof stops by itself at the first character that is not part of the number:
    // "31.2,..." gives 31.2.
    char buf[64];
    const size_t n = std::min<size_t>(size_t(end - p), sizeof buf - 1);
    std::memcpy(buf, p, n);
    buf[n] = 0;
    return std::atof(buf);
}

// The number after the next search text, and where the scan goes on; null
// when the text is missing.
const char* NumberAfter(const char* from, const char* end, std::string_view what, double& value)
{
    const char* at = FindText(from, end, what);
    if (!at)
        return nullptr;
    value = ReadNumber(at + what.size(), end);
    // Points at the start of the number, not behind it, which is enough for the next search to go
    // on from.
    return at + what.size();
}

CString TableSql(const char* fmt, int table)
{
    // SQL cannot bind a table name as a parameter, so the number is formatted in. fmt must hold
    // exactly one %d and no other percent sign; values are bound instead.
    CString sql;
    sql.Format(fmt, table);
    return sql;
}

// The index by which a place is found again.
CString IndexSql(int table)
{
    CString sql;
    sql.Format("CREATE INDEX IF NOT EXISTS addr%d_key ON addr%d(name, parent_id, parent_type)", table, table);
    return sql;
}

// "%text%" with the wildcards of the text taken literally (ESCAPE '\').
std::string ContainsPattern(const char* text)
{
    std::string pattern = "%";
    // For "50%" the result is "%50\%%": the outer signs match anything around the text, the
    // escaped one a real percent sign.
    for (const char* p = text; *p; ++p) {
        if (*p == '%' || *p == '_' || *p == '\\')
            pattern += '\\';
        pattern += *p;
    }
    pattern += '%';
    return pattern;
}

} // namespace

CAddressAdo::CAddressAdo()
{
    m_nKind = 7;
}

CAddressAdo::~CAddressAdo() = default;

CString CAddressAdo::CacheFolder() const
{
    // A folder set on the object wins over the option's cache path. Callers append file names
    // directly, so either must end with a slash.
    if (!m_strCacheFolder.IsEmpty())
        return m_strCacheFolder;
    return theOption ? theOption->m_strCachePath : CString();
}

int CAddressAdo::Open(int provider)
{
    // Reopening the current provider costs nothing. A different one, or a closed database, goes
    // through the full opening below.
    if (provider == m_nProvider && IsOpen())
        return 1;
    m_store.Close();
    CloseAdo();
    m_nProvider = provider;
    if (!theLayers || !theLayers->IsAddressLayer(provider))
        return 0;

    CString prefix;
    // With the folder "/c/" and provider 3 the prefix is "/c/3_adr." and the database becomes
    // "/c/3_adr.kw".
    prefix.Format("%s%d_adr.", CacheFolder().GetString(), provider);
    // A reply store that does not open is traced but does not stop the search: the database can be
    // used without it, and RebuildFromStore then does nothing.
    if (!m_store.Open(prefix, 0))
        AfxTraceTime("CAddressAdo: no reply store %s", prefix.GetString());
    const CString path = prefix + "kw";
    namespace fs = std::filesystem;
    std::error_code ec;
    // Has to be found out before OpenAdo, because it decides below between creating tables and
    // merely adding the index.
    bool isNew = !fs::exists(fs::path(path.str()), ec);
    if (isNew) {
        // The install ships the caches of its offline sources.
        CString seed = m_strSeedFolder;
        if (seed.IsEmpty() && theOption)
            seed = theOption->m_strExePath + "data/";
        CString seedFile;
        // The seed has the same file name in the install's data folder. Once copied, it counts as
        // an existing database and gets neither new tables nor a rebuild.
        seedFile.Format("%s%d_adr.kw", seed.GetString(), provider);
        if (!seed.IsEmpty() && fs::exists(fs::path(seedFile.str()), ec) &&
            fs::copy_file(fs::path(seedFile.str()), fs::path(path.str()), ec))
            isNew = false;
    }
    if (!OpenAdo(path, TRUE)) {
        AfxTraceTime("%s [0x%08x], [%s], %s", "Open m_pConnection Error", 0u, path.GetString(),
                     GetLastError().GetString());
        return 0;
    }
    if (isNew) {
        if (!CreateTables()) {
            CloseAdo();
            // Without this the next Open would find the file, take it for a complete database and
            // never create its tables.
            fs::remove(fs::path(path.str()), ec);
            return 0;
        }
        RebuildFromStore();
    } else {
        // Files made before the index: the lookup of AddAddress needs it.
        for (int n = 0; n < TABLE_COUNT; ++n)
            if (CAdoStatement* index = Prepare(IndexSql(n)))
                index->Execute();
    }
    AfxTraceTime("CAddressAdo created");
    return 1;
}

BOOL CAddressAdo::CreateTables()
{
    // The columns of the system's tables in SQLite's own terms; names compare
    // byte for byte (the cache is searched, never sorted by name).
    auto run = [this](const CString& sql) {
        CAdoStatement* statement = Prepare(sql);
        return statement && statement->Execute();
    };
    // One transaction around the loop: either every table and index is there at the end, or the
    // rollback leaves none of them.
    ExecuteSQL("BEGIN");
    for (int n = 0; n < TABLE_COUNT; ++n) {
        if (!run(TableSql("CREATE TABLE addr%d(name TEXT,lng REAL DEFAULT 0,lat REAL DEFAULT 0,zoom INTEGER DEFAULT "
                          "0,parent_id INTEGER,parent_type INTEGER,id INTEGER PRIMARY KEY AUTOINCREMENT)",
                          n)) ||
            !run(IndexSql(n))) {
            ExecuteSQL("ROLLBACK");
            CloseRecordset();
            return FALSE;
        }
        m_tmCreate = m_tmModify = m_tmAccess = CTime::GetCurrentTime();
    }
    return ExecuteSQL("COMMIT");
}

void CAddressAdo::RebuildFromStore()
{
    if (!m_store.IsOpen())
        return;
    // One byte more than the store may fill, for the terminating zero written behind each reply.
    std::vector<char> buf(size_t(REPLY_CAPACITY) + 1);
    // One transaction for the whole store: a commit a reply would wait for
    // the disk every time.
    m_bInTransaction = ExecuteSQL("BEGIN");
    __int64 cursor = 0;
    unsigned __int64 key = 0;
    int count = 0;
    while (m_store.EnumImageData(cursor, key, buf.data(), REPLY_CAPACITY, count)) {
        if (count <= 0)
            continue;
        buf[size_t(count)] = 0;
        // Replaying serves to fill the tables, so the result list is thrown away after each reply.
        ADDRESS_RESULTS dropped;
        AddAddressData(buf.data(), buf.data() + count, dropped);
    }
    if (m_bInTransaction)
        ExecuteSQL("COMMIT");
    m_bInTransaction = false;
}

// Finds or creates the row of one part and returns its id, or 0 on failure. The same name under
// the same parent is the same place; under another parent it gets a row of its own. A given
// position overwrites the stored one, while a null position leaves a known row untouched.
long CAddressAdo::AddAddress(const ADDRESS& part, long parentId, int parentType, const CVec3Temp<double>* position)
{
    if (!IsOpen() || part.type < 0 || part.type >= TABLE_COUNT)
        return 0;
    // Held over both the lookup and the write, so another caller of this method cannot insert the
    // same place in between.
    CSingleLock lock(&m_cs, TRUE);
    CAdoStatement* find =
        Prepare(TableSql("SELECT id FROM addr%d WHERE name=?1 AND parent_id=?2 AND parent_type=?3", part.type));
    if (!find) {
        AfxTraceTime("%s [0x%08x], [%s], %s", "AddAddress Error", 0u, "", GetLastError().GetString());
        return 0;
    }
    find->BindText(1, part.name);
    find->Bind(2, static_cast<long long>(parentId));
    find->Bind(3, parentType);
    long long id = find->Step() ? find->GetInt(0) : 0;
    // Step gives false both for no row and for an error. Read before the reset, this keeps an
    // error from being taken for a new place and inserted twice.
    const bool failed = find->Failed();
    find->Reset();
    CAdoStatement* write = nullptr;
    if (failed) {
        write = nullptr;
    } else if (id == 0) {
        write = Prepare(TableSql(
            "INSERT INTO addr%d(name,lng,lat,zoom,parent_id,parent_type) VALUES(?1,?2,?3,?4,?5,?6)", part.type));
        if (write) {
            write->BindText(1, part.name);
            // A part stored without a position gets zeros in all three columns, which Find and
            // EnumData take as the mark of a mere parent and leave out.
            write->Bind(2, position ? position->x : 0.0);
            write->Bind(3, position ? position->y : 0.0);
            write->Bind(4, position ? int(short(position->z)) : 0);
            write->Bind(5, static_cast<long long>(parentId));
            write->Bind(6, parentType);
        }
    } else if (position) {
        write = Prepare(TableSql("UPDATE addr%d SET lng=?1,lat=?2,zoom=?3 WHERE id=?4", part.type));
        if (write) {
            write->Bind(1, position->x);
            write->Bind(2, position->y);
            write->Bind(3, int(short(position->z)));
            write->Bind(4, id);
        }
    } else {
        return long(id);
    }
    if (!write || !write->Execute()) {
        AfxTraceTime("%s [0x%08x], [%s], %s", "AddAddress Error", 0u, "", GetLastError().GetString());
        return 0;
    }
    // 0 here means that the row was just inserted; an update already knows its id.
    if (id == 0)
        id = GetLastInsertId();
    return long(id);
}

// Stores a reply's places and appends one result for each. A parser that stops early still leaves
// what it had queued, and that is used; the return value is 1 in every case, also for a provider
// without a parser.
int CAddressAdo::AddAddressData(const char* begin, const char* end, ADDRESS_RESULTS& results)
{
    ADDRESS_QUEUE queue;
    switch (m_nProvider) {
    case SOURCE_GOOGLE: OnParseAddrGoogle(begin, end, queue); break;
    case SOURCE_BAIDU: OnParseAddrBaidu(begin, end, queue); break;
    case SOURCE_AMAP: OnParseAddrAmap(begin, end, queue); break;
    default: return 1;
    }
    // Opens a transaction only where none is running, and remembers that, so that the commit below
    // ends no one else's.
    const bool transaction = IsOpen() && !m_bInTransaction && ExecuteSQL("BEGIN");
    while (!queue.empty()) {
        ADDRESS_COMPONENT component = std::move(queue.front());
        queue.pop_front();
        if (component.parts.empty())
            continue;
        long parentId = 0;
        int parentType = 0;
        // Every part but the last serves as a parent. For country, locality, route the country is
        // stored under 0/0, the locality under the country's id with type 5, and the route follows
        // after the loop with type 10 as its parent type.
        for (size_t i = 0; i + 1 < component.parts.size(); ++i) {
            parentId = AddAddress(component.parts[i], parentId, parentType, nullptr);
            parentType = component.parts[i].type;
        }
        const ADDRESS& last = component.parts.back();
        // The id is not needed. The result is built even if storing fails or no database is open,
        // so a search still shows its hits.
        AddAddress(last, parentId, parentType, &component.position);
        auto result = std::make_unique<ADDRESS_QUERY_RESULT>();
        result->name = last.name;
        result->type = short(last.type);
        result->position = component.position;
        result->parent_id = int(parentId);
        result->parent_type = short(parentType);
        results.push_back(std::move(result));
    }
    if (transaction)
        ExecuteSQL("COMMIT");
    return 1;
}

void CAddressAdo::CompleteName(ADDRESS_QUERY_RESULT& result)
{
    long long id = result.parent_id;
    int type = result.parent_type;
    // Ids are unique only within their table, so a visited place is the pair of type and id.
    std::set<std::pair<int, long long>> seen;
    // A damaged file may name a table that does not exist or close a cycle.
    while (id != 0 && type >= 0 && type < TABLE_COUNT && seen.insert({type, id}).second &&
           int(seen.size()) <= MAX_CHAIN) {
        CAdoStatement* parent = Prepare(TableSql("SELECT name,parent_id,parent_type FROM addr%d WHERE id=?1", type));
        if (!parent)
            break;
        parent->Bind(1, id);
        if (!parent->Step()) {
            parent->Reset();
            break;
        }
        // Each step goes one level outwards and puts that name in front, so the finished text runs
        // from the largest place to the smallest. The columns are read before Reset, which ends
        // the row.
        result.name = parent->GetString(0) + result.name;
        id = parent->GetInt(1);
        type = int(parent->GetInt(2));
        parent->Reset();
    }
}

void CAddressAdo::Find(const char* text, ADDRESS_RESULTS& results)
{
    if (!IsOpen() || !text)
        return;
    CSingleLock lock(&m_cs, TRUE);
    // LIKE as Jet's (ASCII letters in either case); the user's '%' and '_'
    // are no wildcards: escaped, and only then the slower escaping form.
    const bool wildcards = std::strpbrk(text, "%_\\") != nullptr;
    const std::string pattern = ContainsPattern(text);
    // The caller's list may already hold results with complete names; starting here keeps them
    // from being prefixed again.
    const size_t first = results.size();
    // One read transaction: the many small reads of the parent walks share
    // its lock and the page cache.
    const bool transaction = !m_bInTransaction && ExecuteSQL("BEGIN");
    for (int n = 0; n < TABLE_COUNT; ++n) {
        CAdoStatement* select = Prepare(TableSql(
            wildcards ? "SELECT name,lng,lat,zoom,parent_id,parent_type FROM addr%d WHERE name LIKE ?1 ESCAPE '\\'"
                      : "SELECT name,lng,lat,zoom,parent_id,parent_type FROM addr%d WHERE name LIKE ?1",
            n));
        if (!select)
            continue;
        select->BindText(1, pattern.c_str(), int(pattern.size()));
        while (select->Step()) {
            // The three zeros together mark a parent row without a position. A hit with just a
            // zero level, as the Baidu and Amap parsers give, stays in.
            const CVec3Temp<double> position{select->GetDouble(1), select->GetDouble(2), double(select->GetInt(3))};
            if (position.x == 0 && position.y == 0 && position.z == 0)
                continue;
            auto result = std::make_unique<ADDRESS_QUERY_RESULT>();
            result->type = short(n);
            result->name = select->GetString(0);
            result->position = position;
            result->parent_id = int(select->GetInt(4));
            result->parent_type = short(select->GetInt(5));
            results.push_back(std::move(result));
        }
        select->Reset();
    }
    // The parent walks start only after the selects have been reset, so they do not run inside an
    // open row loop.
    for (size_t i = first; i < results.size(); ++i)
        CompleteName(*results[i]);
    if (transaction)
        ExecuteSQL("COMMIT");
}

// Like Find without a text: the zero positions are filtered in the SQL itself, and the names are
// completed afterwards in the same way.
void CAddressAdo::EnumData(ADDRESS_RESULTS& results)
{
    if (!IsOpen())
        return;
    CSingleLock lock(&m_cs, TRUE);
    const size_t first = results.size();
    const bool transaction = !m_bInTransaction && ExecuteSQL("BEGIN");
    for (int n = 0; n < TABLE_COUNT; ++n) {
        CAdoStatement* select = Prepare(TableSql(
            "SELECT name,lng,lat,zoom,parent_id,parent_type FROM addr%d WHERE NOT (lng=0 AND lat=0 AND zoom=0)", n));
        if (!select)
            continue;
        while (select->Step()) {
            auto result = std::make_unique<ADDRESS_QUERY_RESULT>();
            result->type = short(n);
            result->name = select->GetString(0);
            result->position = {select->GetDouble(1), select->GetDouble(2), double(select->GetInt(3))};
            result->parent_id = int(select->GetInt(4));
            result->parent_type = short(select->GetInt(5));
            results.push_back(std::move(result));
        }
        select->Reset();
    }
    for (size_t i = first; i < results.size(); ++i)
        CompleteName(*results[i]);
    if (transaction)
        ExecuteSQL("COMMIT");
}

// Turns a bounding box into a map level, the larger of what its width and height ask for. A box 90
// degrees wide and high gives 360/90 = 4, so 2 + 2 = 4, and 180/90 = 2, so 2 + 1 = 3; the result
// is 4 unless MAX_LEVEL is lower.
int CAddressAdo::GetBoundsLevel(double lat1, double lng1, double lat2, double lng2)
{
    auto level = [](double span, double full) {
        const double q = std::trunc(full / std::fabs(span));
        if (q < 1)
            return 1;
        // Written as a negation so that infinity from a zero span and a NaN both end here, before
        // log2 and the cast to int.
        if (!(q < double(1 << MAX_LEVEL)))
            return MAX_LEVEL; // a point, or nearly one
        return std::min(MAX_LEVEL, 2 + int(std::floor(std::log2(q))));
    };
    return std::max(level(lng2 - lng1, 360.0), level(lat2 - lat1, 180.0));
}

// Packs the first eight bytes of the trimmed text in code page 936 into a number, the first byte
// lowest: "AB" gives 0x4241. Texts that agree in those bytes share a key, and an empty one gives
// 0. Stored replies are found by it, so the encoding must stay.
unsigned __int64 CAddressAdo::GetReplyKey(const char* text)
{
    CString trimmed(text ? text : "");
    trimmed.Trim();
    const std::string gbk = win::Utf8ToCp936(trimmed.str());
    unsigned __int64 key = 0;
    for (size_t i = 0; i < 8 && i < gbk.size(); ++i)
        key |= static_cast<unsigned __int64>(static_cast<unsigned char>(gbk[i])) << (8 * i);
    return key;
}

// Goes from quote to quote and acts on four keys, skipping the rest. Each address_components
// starts a new component, which the following names, bounds and location fill. Components are
// added at the front, so the queue ends up in the reverse of the reply's order.
int CAddressAdo::OnParseAddrGoogle(const char* begin, const char* end, ADDRESS_QUEUE& queue)
{
    ADDRESS_COMPONENT* current = nullptr;
    const char* p = begin;
    while (p && p < end) {
        p = std::find(p, end, '"');
        if (p == end)
            break;
        ++p;
        if (StartsWith(p, end, G1)) {
            queue.emplace_front();
            current = &queue.front();
            p += G1.size();
        } else if (StartsWith(p, end, G2)) {
            if (!current)
                return 0;
            ADDRESS part;
            p = ReadValue(p + G2.size(), end, part.name);
            // The types list follows the name in the reply, and its first word alone decides the
            // type. p stays behind the name, so the scan goes on from there.
            if (const char* types = FindText(p, end, G3)) {
                CString word;
                ReadValue(types + G3.size(), end, word);
                part.type = GetAddressType(word);
            }
            // The reply names the smallest part first; adding at the front leaves the largest
            // first, as AddAddressData needs it. Postal codes are left out of the chain.
            if (part.type != TYPE_POSTAL_CODE && part.type != TYPE_POSTAL_CODE_PREFIX)
                current->parts.push_front(part);
        } else if (StartsWith(p, end, G4)) {
            double lat1 = 0, lng1 = 0, lat2 = 0, lng2 = 0;
            const char* q = NumberAfter(p, end, G6, lat1);
            q = q ? NumberAfter(q, end, G7, lng1) : nullptr;
            q = q ? NumberAfter(q, end, G6, lat2) : nullptr;
            q = q ? NumberAfter(q, end, G7, lng2) : nullptr;
            // A level other than 0 means that this component has had its bounds. A second set, or
            // one before any component, ends the parse with 0.
            if (!q || !current || current->position.z != 0)
                return 0;
            current->position.z = GetBoundsLevel(lat1, lng1, lat2, lng2);
            p = q;
        } else if (StartsWith(p, end, G5)) {
            double lat = 0, lng = 0;
            const char* q = NumberAfter(p, end, G6, lat);
            q = q ? NumberAfter(q, end, G7, lng) : nullptr;
            if (!q || !current || current->position.x != 0 || current->position.y != 0)
                return 0;
            // x is the longitude although the reply gives the latitude first.
            current->position.x = lng;
            current->position.y = lat;
            p = q;
        }
    }
    return 1;
}

int CAddressAdo::OnParseAddrBaidu(const char* begin, const char* end, ADDRESS_QUEUE& queue)
{
    const char* p = FindText(begin, end, B1);
    if (!p)
        return 0;
    p += B1.size();
    for (;;) {
        const char* at = FindText(p, end, B2);
        if (!at)
            break;
        CString name;
        const char* q = ReadValue(at + B2.size(), end, name);
        // Queued before the rest is read. If the coordinates or the address are not found, the
        // component keeps no parts and AddAddressData passes over it.
        queue.emplace_front();
        ADDRESS_COMPONENT& component = queue.front();
        double lat = 0, lng = 0;
        q = NumberAfter(q, end, B3, lat);
        q = q ? NumberAfter(q, end, B4, lng) : nullptr;
        const char* address = q ? FindText(q, end, B5) : nullptr;
        if (!address)
            break;
        CString text;
        p = ReadValue(address + B5.size(), end, text);
        // A hit is a single part without parents, so it lands in the point-of-interest table under
        // parent 0.
        component.parts.push_back({name + " - " + text, TYPE_POI});
        component.position = {lng, lat, 0};
    }
    return 1;
}

int CAddressAdo::OnParseAddrAmap(const char* begin, const char* end, ADDRESS_QUEUE& queue)
{
    const char* p = FindText(begin, end, A1);
    if (!p)
        return 0;
    // The success mark has to be present before anything is read. Behind it, each hit is expected
    // with its address first, then name, y and x.
    p += A1.size();
    for (;;) {
        const char* at = FindText(p, end, B5);
        if (!at)
            break;
        CString address;
        const char* q = ReadValue(at + B5.size(), end, address);
        const char* nameAt = FindText(q, end, B2);
        if (!nameAt)
            break;
        CString name;
        q = ReadValue(nameAt + B2.size(), end, name);
        queue.emplace_front();
        ADDRESS_COMPONENT& component = queue.front();
        component.parts.push_back({name + " - " + address, TYPE_POI});
        double lat = 0, lng = 0;
        q = NumberAfter(q, end, A2, lat);
        q = q ? NumberAfter(q, end, A3, lng) : nullptr;
        if (!q)
            break;
        component.position = {lng, lat, 0};
        p = q;
    }
    return 1;
}

// Fills the result list directly and stores nothing, so suggestions do not enter the cache.
int CAddressAdo::OnParseSuggestGoogle(const char* begin, const char* end, ADDRESS_RESULTS& results)
{
    // Positions come as integers of 1e-7 degrees.
    auto e7 = [](const char* b, const char* e) { return ReadNumber(b, e) / 1e7; };
    const char* p = begin;
    for (;;) {
        const char* at = FindText(p, end, S1);
        if (!at)
            break;
        const char* value = at + S1.size();
        const char* quote = std::find(value, end, '"');
        if (quote == end)
            break;
        const char* next = FindText(quote + 1, end, S1);
        const char* lat = FindText(quote + 1, end, S2);
        if (!lat)
            break;
        // The nearest latitude lies behind the next query, so it belongs to that one. Without this
        // test a suggestion would take over its neighbour's position.
        if (next && next < lat) {
            p = next; // a suggestion without a position
            continue;
        }
        lat += S2.size();
        const char* comma = std::find(lat, end, ',');
        const char* lng = comma == end ? nullptr : FindText(comma, end, S3);
        if (!lng)
            break;
        lng += S3.size();
        // The brace closes the position and bounds the longitude; a reply cut off before it adds
        // no half-read entry.
        const char* brace = std::find(lng, end, '}');
        if (brace == end)
            break;
        auto result = std::make_unique<ADDRESS_QUERY_RESULT>();
        result->name = CleanText(value, quote);
        result->type = TYPE_POI;
        result->position = {e7(lng, brace), e7(lat, comma), 0};
        results.push_back(std::move(result));
        p = brace + 1;
    }
    return 1;
}

/*
 * Answers heights from a SQLite table and fills that table from a web elevation service. A point
 * query looks for a stored row first; a miss may go on through GetWebDem to FetchBatch, the one
 * path to the network, which builds the URL, runs the fetch function, has ParseElevationReply
 * check the bytes and writes the rows with Impl::Store. Impl::Open makes the table on first use,
 * so each member that touches it takes db.m_cs and calls Open before anything else. settingsLock
 * guards the address and the fetch function separately, and neither lock is held while a transfer
 * runs.
 */
#include "terrainkit/SQLiteGoogleDEM.h"

#include "basekit/Ado.h"
#include "basekit/Trace.h"
#include "opt/Option.h"
#include "opt/Services.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <filesystem>

CSQLiteGoogleDEM* theGoogleDEM = nullptr;

namespace {

// The deepest trench and the highest summit, with room to spare.
constexpr double MIN_HEIGHT = -12000, MAX_HEIGHT = 9000;
// A named position of a reply may differ this much from the one asked.
constexpr double POSITION_TOLERANCE = 1e-4;
// Positions closer than this are the same position.
constexpr double SAME_POSITION = 1e-9;

// Longitude comes first, both edges count as inside, and NaN or infinity is refused.
bool IsPosition(double lon, double lat)
{
    return std::isfinite(lon) && std::isfinite(lat) && lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90;
}

void SetWhy(CString* why, const char* text)
{
    if (why)
        *why = text;
}

// Leaves value alone unless the key holds a JSON number, so a caller can try a second key after a
// failure. A number written as a string, such as "12.5", does not count.
bool ReadNumber(const QJsonObject& o, const char* key, double& value)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return false;
    value = v.toDouble();
    return std::isfinite(value);
}

} // namespace

// All or nothing: results is empty after every FALSE. An empty "results" array is still TRUE with
// no entries; FetchBatch then refuses it by its count.
BOOL ParseElevationReply(const char* data, size_t size, std::vector<WEB_DEM_RESULT>& results, CString* why)
{
    results.clear();
    // The size is checked before any byte is read, which also covers a fetch function that reports
    // more bytes than its buffer holds.
    if (!data || size == 0 || size > size_t(CSQLiteGoogleDEM::REPLY_LIMIT)) {
        SetWhy(why, "高程服务的回复为空或过长");
        return FALSE;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(data, qsizetype(size)), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        SetWhy(why, "高程服务的回复不是有效的 JSON");
        return FALSE;
    }
    const QJsonObject root = doc.object();
    const QJsonValue status = root.value(QLatin1String("status"));
    // A missing status passes, but one that is present must be the string OK: toString() gives an
    // empty string for a number or null, which fails here.
    if (!status.isUndefined() && status.toString() != QLatin1String("OK")) {
        SetWhy(why, "高程服务报告失败");
        return FALSE;
    }
    const QJsonValue list = root.value(QLatin1String("results"));
    if (!list.isArray()) {
        SetWhy(why, "高程服务的回复没有结果");
        return FALSE;
    }
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject()) {
            SetWhy(why, "高程服务的回复格式不对");
            results.clear();
            return FALSE;
        }
        const QJsonObject o = item.toObject();
        WEB_DEM_RESULT r;
        // Three cases: a number is a height, an explicit null is a position without one, and a
        // missing key or another type refuses the reply. A missing key reads as Undefined, for
        // which isNull() is false.
        const QJsonValue elevation = o.value(QLatin1String("elevation"));
        if (elevation.isDouble()) {
            const double h = elevation.toDouble();
            if (!std::isfinite(h) || h < MIN_HEIGHT || h > MAX_HEIGHT) {
                SetWhy(why, "高程服务回复的高程超出范围");
                results.clear();
                return FALSE;
            }
            r.hasHeight = true;
            r.height = float(h);
        } else if (!elevation.isNull()) {
            SetWhy(why, "高程服务的回复缺少高程");
            results.clear();
            return FALSE;
        }
        double lat = 0, lon = 0;
        const QJsonValue location = o.value(QLatin1String("location"));
        bool named = false;
        if (location.isObject()) {
            const QJsonObject l = location.toObject();
            // Both coordinates are needed. Half a position leaves the result unnamed rather than
            // refused, and it is then matched to its request by order alone.
            named = ReadNumber(l, "lat", lat) && (ReadNumber(l, "lng", lon) || ReadNumber(l, "lon", lon));
        } else {
            named = ReadNumber(o, "latitude", lat) && ReadNumber(o, "longitude", lon);
        }
        if (named) {
            if (!IsPosition(lon, lat)) {
                SetWhy(why, "高程服务回复的位置超出范围");
                results.clear();
                return FALSE;
            }
            r.hasPosition = true;
            r.lon = lon;
            r.lat = lat;
        }
        results.push_back(r);
    }
    return TRUE;
}

// db.m_cs guards db, opened, broken and maxStep; settingsLock guards url, urlGiven and fetch. path
// is set by the constructor and only read afterwards.
struct CSQLiteGoogleDEM::Impl {
    CString path;
    CAdo db;
    bool opened = false;
    bool broken = false;
    double maxStep = 0; // the widest cell stored
    mutable std::mutex settingsLock;
    CString url;
    bool urlGiven = false;
    WEB_FETCH fetch;

    CString Path() const
    {
        // Stays empty when no path was given and the options do not exist yet.
        if (!path.IsEmpty() || !theOption)
            return path;
        return theOption->m_strCachePath + "dem/" + FILE_NAME;
    }

    // Under db.m_cs.
    bool Open()
    {
        if (opened)
            return true;
        if (broken)
            return false;
        const CString file = Path();
        // Not marked as broken: a later call tries again, once the options can name a folder.
        if (file.IsEmpty())
            return false;
        std::error_code ec;
        // The error code is not looked at, because a folder that could not be made shows up as a
        // failed open just below.
        std::filesystem::create_directories(std::filesystem::path(file.str()).parent_path(), ec);
        // The primary key allows one row per exact pair of doubles, and its leading lon column
        // serves the range searches.
        if (!db.OpenAdo(file, TRUE) ||
            !db.ExecuteSQL("CREATE TABLE IF NOT EXISTS dem (lon REAL NOT NULL, lat REAL NOT NULL, height REAL, "
                           "status INTEGER NOT NULL, step REAL NOT NULL DEFAULT 0, PRIMARY KEY (lon, lat)) "
                           "WITHOUT ROWID")) {
            // Reported once; the store then answers nothing until the next start.
            AfxTraceTime("web elevation store %s cannot be used: %s", file.GetString(), db.GetLastError().GetString());
            broken = true;
            return false;
        }
        // MAX over an empty table gives one row holding NULL, hence the IsNull check; maxStep then
        // stays 0.
        if (CAdoStatement* st = db.Prepare("SELECT MAX(step) FROM dem"); st && st->Step() && !st->IsNull(0))
            maxStep = st->GetDouble(0);
        opened = true;
        return true;
    }

    // The nearest stored point whose cell holds the position. Under db.m_cs.
    DEM_GOOGLE_STATUS Nearest(double lon, double lat, float& height)
    {
        // The box is half the widest cell on each side, so no row whose cell could hold the
        // position is missed. With maxStep 0.01 it reaches 0.005 degrees, plus the small tolerance
        // that lets points of step 0 match themselves.
        const double reach = maxStep / 2 + SAME_POSITION;
        CAdoStatement* st = db.Prepare("SELECT lon, lat, height, status, step FROM dem "
                                       "WHERE lon BETWEEN ?1 AND ?2 AND lat BETWEEN ?3 AND ?4");
        if (!st)
            return DGS_NOTILE;
        st->Bind(1, lon - reach);
        st->Bind(2, lon + reach);
        st->Bind(3, lat - reach);
        st->Bind(4, lat + reach);
        double best = HUGE_VAL;
        DEM_GOOGLE_STATUS found = DGS_NOTILE;
        while (st->Step()) {
            const double dx = std::fabs(st->GetDouble(0) - lon), dy = std::fabs(st->GetDouble(1) - lat);
            // The box fits the widest cell, so each row is tested again with its own. A point of
            // step 0 lying 0.003 degrees away is inside a 0.005 box but fails here, where its half
            // is only 1e-9.
            const double half = st->GetDouble(4) / 2 + SAME_POSITION;
            if (dx > half || dy > half)
                continue;
            // Plain squared degrees, without scaling longitude by latitude; at equal distance the
            // row read first stays.
            const double d = dx * dx + dy * dy;
            if (d >= best)
                continue;
            best = d;
            // Status and height follow the nearest row even when it is a void, so a close gap wins
            // over a height farther away. When no row fits, height keeps what the caller put in
            // it.
            if (st->GetInt(3) == DGS_WEB && !st->IsNull(2)) {
                found = DGS_STORED;
                height = float(st->GetDouble(2));
            } else {
                found = DGS_VOID;
                height = CSRTM::NO_DATA;
            }
        }
        return found;
    }

    // Stores one reply in one transaction. Under db.m_cs.
    bool Store(const std::vector<CVec2Temp<double>>& positions, const std::vector<float>& heights,
               const std::vector<int>& statuses, double step)
    {
        // One transaction makes the reply go in whole or not at all, and spares a commit per row.
        // The three vectors must have the same length.
        if (!db.ExecuteSQL("BEGIN"))
            return false;
        CAdoStatement* st =
            db.Prepare("INSERT OR REPLACE INTO dem (lon, lat, height, status, step) VALUES (?1, ?2, ?3, ?4, ?5)");
        bool ok = st != nullptr;
        for (size_t i = 0; ok && i < positions.size(); ++i) {
            // SQLite refuses new bindings on a statement that has run until it is reset.
            st->Reset();
            st->Bind(1, positions[i].x);
            st->Bind(2, positions[i].y);
            // A void binds NULL explicitly, since SQLite's reset keeps the bound values and the
            // previous row's height would otherwise be written.
            if (statuses[i] == DGS_WEB)
                st->Bind(3, double(heights[i]));
            else
                st->BindNull(3);
            st->Bind(4, statuses[i]);
            st->Bind(5, step);
            ok = st->Execute() != FALSE;
        }
        if (!ok) {
            db.ExecuteSQL("ROLLBACK");
            AfxTraceTime("web elevation store: %s", db.GetLastError().GetString());
            return false;
        }
        if (!db.ExecuteSQL("COMMIT")) {
            // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail.
            db.ExecuteSQL("ROLLBACK");
            return false;
        }
        // Must never be below a stored step, or Nearest would search too small a box. Deleting
        // rows does not lower it, which only makes the box wider than needed.
        maxStep = std::max(maxStep, step);
        return true;
    }
};

CSQLiteGoogleDEM::CSQLiteGoogleDEM(const char* path) : m_impl(std::make_unique<Impl>())
{
    m_impl->path = path ? path : "";
}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
CSQLiteGoogleDEM::~CSQLiteGoogleDEM() = default;

CString CSQLiteGoogleDEM::GetPath() const
{
    return m_impl->Path();
}

BOOL CSQLiteGoogleDEM::IsReady()
{
    CSingleLock lock(&m_impl->db.m_cs, TRUE);
    return m_impl->Open();
}

DEM_GOOGLE_STATUS CSQLiteGoogleDEM::OrginQuery(double lon, double lat, float& height, int web)
{
    height = CSRTM::NO_DATA;
    if (!IsPosition(lon, lat))
        return DGS_VOID;
    DEM_GOOGLE_STATUS status = DGS_NOTILE;
    {
        // The lock ends with this block, so other threads can use the store while GetWebDem waits
        // for the service; FetchBatch takes it again to write.
        CSingleLock lock(&m_impl->db.m_cs, TRUE);
        if (m_impl->Open())
            status = m_impl->Nearest(lon, lat, height);
    }
    // A stored void is an answer and is not asked again; only DGS_NOTILE goes on to the service.
    if (status == DGS_NOTILE && web)
        return GetWebDem(lon, lat, height);
    return status;
}

DEM_GOOGLE_STATUS CSQLiteGoogleDEM::GetStored(double lon, double lat, float& height)
{
    height = CSRTM::NO_DATA;
    CSingleLock lock(&m_impl->db.m_cs, TRUE);
    if (!m_impl->Open())
        return DGS_NOTILE;
    // Compares doubles for equality, so the position must be the very value that was stored, not
    // one rounded or passed through float.
    CAdoStatement* st = m_impl->db.Prepare("SELECT height, status FROM dem WHERE lon = ?1 AND lat = ?2");
    if (!st)
        return DGS_NOTILE;
    st->Bind(1, lon);
    st->Bind(2, lat);
    if (!st->Step())
        return DGS_NOTILE;
    if (st->GetInt(1) == DGS_WEB && !st->IsNull(0)) {
        height = float(st->GetDouble(0));
        return DGS_STORED;
    }
    return DGS_VOID;
}

int CSQLiteGoogleDEM::OrginQuery(const CVec2Temp<double>& lt, const CVec2Temp<double>& rb,
                                 std::vector<CVec3Temp<double>>& points, int limit)
{
    CSingleLock lock(&m_impl->db.m_cs, TRUE);
    if (!m_impl->Open())
        return 0;
    CAdoStatement* st = m_impl->db.Prepare("SELECT lon, lat, height, status FROM dem "
                                           "WHERE lon BETWEEN ?1 AND ?2 AND lat BETWEEN ?3 AND ?4 ORDER BY lon, lat");
    if (!st)
        return 0;
    st->Bind(1, std::min(lt.x, rb.x));
    st->Bind(2, std::max(lt.x, rb.x));
    st->Bind(3, std::min(lt.y, rb.y));
    st->Bind(4, std::max(lt.y, rb.y));
    int n = 0;
    // The limit is tested before stepping, so no surplus row is read. With the sort by lon and
    // then lat, a limited result holds the westernmost points of the box.
    while ((limit <= 0 || n < limit) && st->Step()) {
        const bool known = st->GetInt(3) == DGS_WEB && !st->IsNull(2);
        points.emplace_back(st->GetDouble(0), st->GetDouble(1), known ? st->GetDouble(2) : double(CSRTM::NO_DATA));
        ++n;
    }
    return n;
}

int CSQLiteGoogleDEM::OrginQueryAll(std::vector<CVec3Temp<double>>& points)
{
    return OrginQuery(CVec2Temp<double>(-180, 90), CVec2Temp<double>(180, -90), points, 0);
}

// Only x and y are used, so points returned by OrginQuery can be passed back as they are.
int CSQLiteGoogleDEM::OrginDelete(const std::vector<CVec3Temp<double>>& points)
{
    if (points.empty())
        return 0;
    CSingleLock lock(&m_impl->db.m_cs, TRUE);
    if (!m_impl->Open() || !m_impl->db.ExecuteSQL("BEGIN"))
        return 0;
    CAdoStatement* st = m_impl->db.Prepare("DELETE FROM dem WHERE lon = ?1 AND lat = ?2");
    int n = 0;
    bool ok = st != nullptr;
    for (size_t i = 0; ok && i < points.size(); ++i) {
        st->Reset();
        st->Bind(1, points[i].x);
        st->Bind(2, points[i].y);
        ok = st->Execute() != FALSE;
        // Counts rows really removed: a position that is not stored, or is listed twice, adds 0
        // for the extra delete.
        n += ok ? m_impl->db.GetChangeCount() : 0;
    }
    // After a failed delete the COMMIT is skipped, and the rollback brings back the rows already
    // removed, hence the 0.
    if (!ok || !m_impl->db.ExecuteSQL("COMMIT")) {
        m_impl->db.ExecuteSQL("ROLLBACK");
        return 0;
    }
    return n;
}

int CSQLiteGoogleDEM::GetCount()
{
    CSingleLock lock(&m_impl->db.m_cs, TRUE);
    if (!m_impl->Open())
        return 0;
    CAdoStatement* st = m_impl->db.Prepare("SELECT COUNT(*) FROM dem");
    // 0 also stands for a store that cannot be opened or queried.
    return st && st->Step() ? int(st->GetInt(0)) : 0;
}

void CSQLiteGoogleDEM::SetServiceUrl(const char* url)
{
    std::lock_guard<std::mutex> lock(m_impl->settingsLock);
    m_impl->url = url ? url : "";
    // Null goes back to the configured setting; any other string, even an empty one, replaces it.
    m_impl->urlGiven = url != nullptr;
}

CString CSQLiteGoogleDEM::GetServiceUrl() const
{
    {
        std::lock_guard<std::mutex> lock(m_impl->settingsLock);
        if (m_impl->urlGiven)
            return m_impl->url;
    }
    return theServices ? theServices->GetValue(SERVICE_KEY) : CString();
}

void CSQLiteGoogleDEM::SetWebFetch(WEB_FETCH fetch)
{
    std::lock_guard<std::mutex> lock(m_impl->settingsLock);
    m_impl->fetch = std::move(fetch);
}

// The positions hold x = longitude, but the service wants latitude first: (116.4, 39.9) becomes
// "39.9000000,116.4000000". Seven decimals round by at most 5e-8 degrees, far below
// POSITION_TOLERANCE.
CString CSQLiteGoogleDEM::MakeRequestUrl(const char* address, const std::vector<CVec2Temp<double>>& positions)
{
    CString list, one;
    for (const auto& p : positions) {
        // The bar between positions goes percent-encoded: URL parsers refuse it bare.
        one.Format("%s%.7f,%.7f", list.IsEmpty() ? "" : "%7C", p.y, p.x);
        list += one;
    }
    CString url = address ? address : "";
    if (url.Find("{locations}") >= 0) {
        url.Replace("{locations}", list);
    } else {
        // An address that already has a query gets the positions as a further parameter.
        url += url.Find('?') >= 0 ? "&" : "?";
        url += "locations=" + list;
    }
    return url;
}

BOOL CSQLiteGoogleDEM::FetchBatch(const std::vector<CVec2Temp<double>>& positions, double step,
                                  std::vector<float>& heights, std::vector<int>& statuses, CString* why)
{
    // Both vectors have the size of positions on every return, and the statuses read as failed
    // until the end. GetWebDem and GetWebDems rely on this and do not look at the BOOL.
    heights.assign(positions.size(), CSRTM::NO_DATA);
    statuses.assign(positions.size(), DGS_BADFILE);
    if (positions.empty() || positions.size() > size_t(BATCH)) {
        SetWhy(why, "高程请求的点数不对");
        return FALSE;
    }
    for (const auto& p : positions)
        if (!IsPosition(p.x, p.y)) {
            SetWhy(why, "高程请求的位置超出范围");
            return FALSE;
        }
    const CString address = GetServiceUrl();
    WEB_FETCH fetch;
    {
        // Copied so that the transfer runs without the lock and SetWebFetch can replace the
        // function meanwhile.
        std::lock_guard<std::mutex> lock(m_impl->settingsLock);
        fetch = m_impl->fetch;
    }
    if (address.IsEmpty() || !fetch) {
        statuses.assign(positions.size(), DGS_NONE);
        if (why)
            why->Format("未设置高程服务地址 (%s 的 %s)", CServices::FILE_NAME, SERVICE_KEY);
        return FALSE;
    }
    std::vector<char> reply(static_cast<size_t>(REPLY_LIMIT));
    const int n = fetch(MakeRequestUrl(address, positions), reply.data(), int(reply.size()));
    if (n <= 0) {
        if (why)
            why->Format("高程服务没有回复 (%d)", n);
        return FALSE;
    }
    std::vector<WEB_DEM_RESULT> results;
    if (!ParseElevationReply(reply.data(), size_t(n), results, why))
        return FALSE;
    // Results are matched to positions by index, so a different count leaves no way to tell which
    // is which.
    if (results.size() != positions.size()) {
        SetWhy(why, "高程服务回复的点数与请求不符");
        return FALSE;
    }
    // Catches a reply in another order where the service names its positions: for 116.4 asked,
    // 116.40005 passes and 116.4002 is refused.
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].hasPosition && (std::fabs(results[i].lon - positions[i].x) > POSITION_TOLERANCE ||
                                       std::fabs(results[i].lat - positions[i].y) > POSITION_TOLERANCE)) {
            SetWhy(why, "高程服务回复的位置与请求不符");
            return FALSE;
        }
    // Filled apart from the output vectors, so a failed write to the store leaves those at
    // DGS_BADFILE without heights.
    std::vector<float> h(positions.size(), CSRTM::NO_DATA);
    std::vector<int> s(positions.size(), DGS_VOID);
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].hasHeight) {
            h[i] = results[i].height;
            s[i] = DGS_WEB;
        }
    {
        CSingleLock lock(&m_impl->db.m_cs, TRUE);
        // A negative step would give a cell that holds nothing, not even its own point, so it is
        // stored as 0.
        if (!m_impl->Open() || !m_impl->Store(positions, h, s, std::max(0.0, step))) {
            SetWhy(why, "高程数据无法写入本地高程库");
            return FALSE;
        }
    }
    heights = std::move(h);
    statuses = std::move(s);
    return TRUE;
}

DEM_GOOGLE_STATUS CSQLiteGoogleDEM::GetWebDem(double lon, double lat, float& height)
{
    height = CSRTM::NO_DATA;
    std::vector<float> heights;
    std::vector<int> statuses;
    // The BOOL is not needed: after a failure statuses[0] is DGS_BADFILE or DGS_NONE and the
    // height is NO_DATA.
    FetchBatch({CVec2Temp<double>(lon, lat)}, 0, heights, statuses);
    height = heights.empty() ? CSRTM::NO_DATA : heights[0];
    return statuses.empty() ? DGS_BADFILE : DEM_GOOGLE_STATUS(statuses[0]);
}

// Works in four passes: lay out the positions, take what the store has, ask for the rest in
// batches, then write the triples. statuses[i] belongs to values[3 * i] up to values[3 * i + 2].
int CSQLiteGoogleDEM::GetWebDems(const CVec2Temp<double>& a, const CVec2Temp<double>& b, int count,
                                 std::vector<int>& statuses, std::vector<float>& values, int again)
{
    statuses.clear();
    values.clear();
    if (count <= 0)
        return 0;
    std::vector<CVec2Temp<double>> positions;
    for (int i = 0; i < count; ++i) {
        // For 5 positions t runs 0, 0.25, 0.5, 0.75, 1, so both ends are included; a single
        // position would divide 0 by 0.
        const double t = count == 1 ? 0.0 : double(i) / double(count - 1);
        positions.emplace_back(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    }
    std::vector<float> heights(positions.size(), CSRTM::NO_DATA);
    statuses.assign(positions.size(), DGS_NOTILE);
    std::vector<size_t> ask;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (!again) {
            float h = CSRTM::NO_DATA;
            const DEM_GOOGLE_STATUS s = OrginQuery(positions[i].x, positions[i].y, h, 0);
            if (s == DGS_STORED || s == DGS_VOID) {
                statuses[i] = s;
                heights[i] = h;
                continue;
            }
        }
        // Holds indices into positions, which lead each answer back to its place after batching.
        ask.push_back(i);
    }
    // 250 open positions go as 100, 100 and 50. A batch that fails marks only its own positions,
    // and the next ones are still asked.
    for (size_t from = 0; from < ask.size(); from += BATCH) {
        const size_t to = std::min(ask.size(), from + BATCH);
        std::vector<CVec2Temp<double>> batch;
        for (size_t k = from; k < to; ++k)
            batch.push_back(positions[ask[k]]);
        std::vector<float> h;
        std::vector<int> s;
        FetchBatch(batch, 0, h, s);
        for (size_t k = from; k < to; ++k) {
            statuses[ask[k]] = s[k - from];
            heights[ask[k]] = h[k - from];
        }
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        // Narrowed to float, which near 116 degrees resolves about 0.000008, so these positions
        // need not match a stored row in GetStored.
        values.push_back(float(positions[i].x));
        values.push_back(float(positions[i].y));
        values.push_back(heights[i]);
    }
    return count;
}

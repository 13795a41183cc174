/*
 * Turns a region or line into a fixed sequence of tiles, level by level, layer by layer, row by
 * row, and fetches those missing from the caches. SetDownload or ContinueDowndload sets the
 * points, levels and layers, counts the tiles and starts the job; Run then walks the same
 * sequence. One number, m_nNext, says how far the walk has come, so GetRegionTiles must give the
 * same tiles in the same order when a saved job goes on. The counters are saved together with that
 * number and add up to it.
 */
#include "jobdesk/StcWorkTileDown.h"
#include "jobdesk/WorkLayers.h"

#include "basekit/Trace.h"
#include "layerhub/LayerMgr.h"
#include "layerhub/MapServer.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/TileGrid.h"
#include "win/WindowMessage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

namespace {

using WorkLayers::MAX_LEVEL;
// Tiles of one layer and level at most: a region beyond this is refused
// instead of walking for days.
constexpr long long MAX_TILES = 50'000'000;

struct PX {
    double x, y;
};

// Converts longitude and latitude to fractional pixels of the level. The size test before dropping
// the closing point leaves at least two points, so a line whose ends coincide keeps its one edge.
std::vector<PX> ToPixels(const TILE_GRID& grid, const std::vector<CVec2Temp<double>>& points, int level)
{
    std::vector<PX> px;
    px.reserve(points.size());
    for (const auto& p : points)
        px.push_back({grid.lonToPx(p.x, level), grid.latToPx(p.y, level)});
    // A closing point equal to the first adds nothing.
    if (px.size() > 2 && px.front().x == px.back().x && px.front().y == px.back().y)
        px.pop_back();
    return px;
}

// Even-odd test with a ray towards larger x: an odd number of crossed edges means inside. In a
// square from 0 to 10, the point (5, 5) meets the sides x = 0 and x = 10 at its height, but just
// the second lies to its right, so the flag flips once.
bool InsidePolygon(const std::vector<PX>& poly, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const PX& a = poly[i];
        const PX& b = poly[j];
        // The strict comparison on both ends counts a vertex at height y once and skips horizontal
        // edges, which also keeps the division from meeting a zero.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

// Liang-Barsky: does the segment reach into the box [x0, x1) x [y0, y1)?
bool SegmentHitsBox(PX a, PX b, double x0, double y0, double x1, double y1)
{
    // The part of the segment still inside the box, as fractions of its length. From (-100, 100)
    // to (300, 100) against the box 0 to 256, t0 becomes 0.25 and t1 0.89; the middle, 0.57, lies
    // at x = 128 and is inside.
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: there is no crossing to compute, and a negative q means that the
        // whole segment lies beyond it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1)
            return false;
    }
    // The clipped piece decides: one that only runs along the far edges
    // belongs to the neighbouring tile.
    const double mx = a.x + dx * (t0 + t1) / 2, my = a.y + dy * (t0 + t1) / 2;
    return mx >= x0 && mx < x1 && my >= y0 && my < y1;
}

// Needs at least one point, since the edge count of an empty list would wrap around; the callers
// ask for two. Three tests follow: a vertex in the tile, the tile's centre in the polygon, an edge
// through the tile. The centre can speak for the tile because, with no edge entering, the tile is
// wholly inside or wholly outside.
bool Touches(const std::vector<PX>& poly, double x0, double y0, double x1, double y1)
{
    for (const PX& p : poly)
        if (p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1)
            return true;
    if (poly.size() >= 3 && InsidePolygon(poly, (x0 + x1) / 2, (y0 + y1) / 2))
        return true;
    // A polygon has an edge back to its first point; two points make one edge, not the same one
    // twice.
    const size_t edges = poly.size() >= 3 ? poly.size() : poly.size() - 1;
    for (size_t i = 0; i < edges; ++i)
        if (SegmentHitsBox(poly[i], poly[(i + 1) % poly.size()], x0, y0, x1, y1))
            return true;
    return false;
}

// The finished download's points ride with the message and go with it.
class CRegionPointsMessage : public CWindowMessageEvent {
public:
    explicit CRegionPointsMessage(std::vector<CVec2Temp<double>> points)
        : CWindowMessageEvent(WM_USER + 8, 0, 0), m_points(std::move(points))
    {
        // Set in the body because the base class is built before m_points. The pointer leads into
        // the event itself, so a receiver that needs the points after handling it must copy them.
        m_wParam = reinterpret_cast<WPARAM>(&m_points);
    }

private:
    std::vector<CVec2Temp<double>> m_points;
};

// The order of the ids matters: m_nNext counts through the layers in this order, so a continued
// job must get them back in the same one.
std::string JoinIds(const std::vector<MAPSERVER_PTR>& layers)
{
    std::string text;
    for (const auto& l : layers) {
        if (!text.empty())
            text += ',';
        text += std::to_string(l->id);
    }
    return text;
}

// Gives the fallback for a missing, empty, overlong or out-of-range value and for trailing text
// such as "12a". Eleven characters are enough for the longest int, "-2147483648". The default of
// -1 lets callers refuse a missing value with a plain range test.
int ToInt(const WORK_VALUES& v, const char* key, int fallback = -1)
{
    auto it = v.find(key);
    if (it == v.end() || it->second.empty() || it->second.size() > 11)
        return fallback;
    char* stop = nullptr;
    const long n = std::strtol(it->second.c_str(), &stop, 10);
    return *stop || n < INT32_MIN || n > INT32_MAX ? fallback : int(n);
}

} // namespace

CStcWorkTileDown::CStcWorkTileDown() : CStcWork(2) {}

CStcWorkTileDown::~CStcWorkTileDown()
{
    // Called here because the overrides and members of this class are gone once the base
    // destructor runs.
    Close();
}

BOOL CStcWorkTileDown::TileTouchesRegion(int scheme, const std::vector<CVec2Temp<double>>& points, int level, long x,
                                         long y)
{
    if (points.size() < 2)
        return FALSE;
    const TILE_GRID& grid = GetTileGrid(scheme);
    const std::vector<PX> poly = ToPixels(grid, points, level);
    return Touches(poly, double(x) * grid.tileW, double(y) * grid.tileH, double(x + 1) * grid.tileW,
                   double(y + 1) * grid.tileH);
}

// Takes the tiles under the bounding box and keeps those that pass Touches. An empty list stands
// for too few points, no tiles under the box, or a box above MAX_TILES; callers cannot tell these
// apart.
std::vector<CPoint> CStcWorkTileDown::GetRegionTiles(int scheme, const std::vector<CVec2Temp<double>>& points,
                                                     int level)
{
    std::vector<CPoint> tiles;
    if (points.size() < 2)
        return tiles;
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const auto& p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    CPoint first, last;
    // The corners go in as north-west and south-east, hence the largest latitude in the first.
    // Both returned tiles belong to the range.
    if (!GetBoundTile(scheme, CVec2Temp<double>(minX, maxY), CVec2Temp<double>(maxX, minY), level, first, last))
        return tiles;
    // Measures the box, not the polygon, so a thin diagonal region can be refused too: 8000 × 8000
    // places are 64 million. The cast makes the product 64 bits wide.
    if ((long long)(last.x - first.x + 1) * (last.y - first.y + 1) > MAX_TILES)
        return tiles;
    const TILE_GRID& grid = GetTileGrid(scheme);
    const std::vector<PX> poly = ToPixels(grid, points, level);
    for (long y = first.y; y <= last.y; ++y)
        for (long x = first.x; x <= last.x; ++x)
            if (Touches(poly, double(x) * grid.tileW, double(y) * grid.tileH, double(x + 1) * grid.tileW,
                        double(y + 1) * grid.tileH))
                tiles.emplace_back(int(x), int(y));
    return tiles;
}

// Must ask for the same lists as Run, because m_nNext is measured against this total. The sum is
// capped to fit an int.
int CStcWorkTileDown::CountAll()
{
    long long total = 0;
    for (int level = m_levels.x; level <= m_levels.y; ++level)
        for (const auto& layer : m_layers)
            total += (long long)GetRegionTiles(layer->coord, m_points, level).size();
    return int(std::min<long long>(total, INT32_MAX));
}

BOOL CStcWorkTileDown::Prepare(CString& why)
{
    if (!m_pMgr)
        m_pMgr = theImageMgr;
    if (!m_pMgr) {
        why = "瓦片引擎未启动";
        return FALSE;
    }
    if (m_pMgr->m_offline) {
        why = "脱机浏览时不能下载瓦片";
        return FALSE;
    }
    if (m_layers.empty()) {
        why = "没有可下载的图层";
        return FALSE;
    }
    return TRUE;
}

// Replaces the settings of the object, so a running job is ruled out first. Points that are not
// finite are dropped, and two remaining ones are enough, which makes a line.
BOOL CStcWorkTileDown::SetDownload(const std::vector<CVec2Temp<double>>& points, const CPoint& levels)
{
    if (IsRunning()) {
        SetMessage("已有下载任务在运行");
        return FALSE;
    }
    std::vector<CVec2Temp<double>> valid;
    for (const auto& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y))
            valid.push_back(p);
    if (valid.size() < 2) {
        SetMessage("未识别有效区域");
        return FALSE;
    }
    m_points = valid;
    m_levels = WorkLayers::OrderedLevels(levels);
    m_layers.clear();
    if (!m_servers.empty()) {
        m_layers = m_servers;
    } else if (theLayers) {
        for (int id : theLayers->GetEnableLayers())
            if (MAPSERVER_PTR s = theLayers->GetMapServerById(id))
                m_layers.push_back(s);
    }
    // Only web sources have tiles to fetch; the others are made on this machine.
    m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(),
                                  [](const MAPSERVER_PTR& s) { return !s || s->kind != MAPSERVER_KIND_WEB; }),
                   m_layers.end());
    CString why;
    if (!Prepare(why)) {
        SetMessage(why);
        return FALSE;
    }
    ResetCounts(CountAll());
    if (m_nTotal == 0) {
        SetMessage("区域内没有瓦片");
        return FALSE;
    }
    CString plan;
    plan.Format("下载 %d-%d 级, %d 个图层, 共 %d 个瓦片", int(m_levels.x), int(m_levels.y), int(m_layers.size()),
                int(m_nTotal));
    SetPlan(plan);
    m_nNext = 0;
    // Written before the job starts, so that a job ended before its first batch can still be
    // continued.
    Save(0);
    return StartJob("TileDown");
}

// Checks the saved values before it changes the job's fields; damaged state gives FALSE without a
// message, while vanished layers are reported.
BOOL CStcWorkTileDown::ContinueDowndload()
{
    if (IsRunning())
        return TRUE;
    WORK_VALUES v;
    if (!LoadState(v))
        return FALSE;
    std::vector<CVec2Temp<double>> points;
    if (!ParseWorkPoints(v["points"], points) || points.size() < 2)
        return FALSE;
    const int from = ToInt(v, "from"), to = ToInt(v, "to"), next = ToInt(v, "next");
    if (from < 0 || to < from || to > MAX_LEVEL || next < 0)
        return FALSE;
    std::vector<MAPSERVER_PTR> layers;
    switch (WorkLayers::Parse(v["layers"], m_servers, layers)) {
    case WorkLayers::DAMAGED:
        return FALSE;
    case WorkLayers::GONE:
        SetMessage("上次下载的图层已不存在");
        return FALSE;
    case WorkLayers::FOUND:
        break;
    }
    m_points = points;
    m_levels = CPoint(from, to);
    m_layers = layers;
    CString why;
    if (!Prepare(why)) {
        SetMessage(why);
        return FALSE;
    }
    ResetCounts(CountAll());
    m_nNext = std::min(next, int(m_nTotal));
    m_nDone = std::max(0, ToInt(v, "done", 0));
    m_nCached = std::max(0, ToInt(v, "cached", 0));
    m_nFailed = std::max(0, ToInt(v, "failed", 0));
    // A settled tile is in exactly one counter, so the three must add up to m_nNext. With 40, 10
    // and 5 saved against a next of 60, the result is 0 done, 60 cached, 0 failed.
    if (m_nDone + m_nCached + m_nFailed != m_nNext) { // counts of another job: recount from here
        m_nDone = 0, m_nFailed = 0;
        m_nCached = m_nNext;
    }
    CString plan;
    plan.Format("继续下载 %d-%d 级, %d 个图层, 共 %d 个瓦片, 已完成 %d 个", from, to, int(m_layers.size()),
                int(m_nTotal), m_nNext);
    SetPlan(plan);
    return StartJob("TileDown");
}

void CStcWorkTileDown::Save(int step)
{
    WORK_VALUES v;
    v["points"] = FormatWorkPoints(m_points);
    v["from"] = std::to_string(m_levels.x);
    v["to"] = std::to_string(m_levels.y);
    v["layers"] = JoinIds(m_layers);
    v["next"] = std::to_string(step);
    v["done"] = std::to_string(m_nDone);
    v["cached"] = std::to_string(m_nCached);
    v["failed"] = std::to_string(m_nFailed);
    SaveState(v);
}

int CStcWorkTileDown::Run()
{
    using Clock = std::chrono::steady_clock;
    // Twice as many tiles as download threads, so that workers find more queued while the batch is
    // awaited: 8 threads give 16.
    const int batchSize = std::max(4, m_pMgr->m_nThreads * 2);
    Clock::time_point nextRequest = Clock::now();
    // Tiles in the lists before the current one. With step 100 and a list of 50, an m_nNext of 150
    // skips the list, and 120 starts it at index 20.
    int step = 0;
    for (int level = m_levels.x; level <= m_levels.y; ++level) {
        for (const MAPSERVER_PTR& layer : m_layers) {
            const std::vector<CPoint> tiles = GetRegionTiles(layer->coord, m_points, level);
            const int tileLevel = level + GetTileGrid(layer->coord).levelShift;
            if (step + int(tiles.size()) <= m_nNext) {
                step += int(tiles.size());
                continue;
            }
            CImageFile* file = m_pMgr->GetImageFile(layer.get());
            for (int i = m_nNext - step; i < int(tiles.size());) {
                if (!WaitWhilePaused()) {
                    SetMessage("下载已停止");
                    return WS_STOPPED;
                }
                if (m_pMgr->m_offline) {
                    SetMessage("脱机浏览时不能下载瓦片");
                    return WS_STOPPED;
                }
                // Kept so that a stop in mid-batch can take back what the batch has counted.
                const int done = m_nDone, cached = m_nCached, failed = m_nFailed;
                const int end = std::min(int(tiles.size()), i + batchSize);
                std::vector<std::shared_ptr<CMapImage>> pending;
                for (int k = i; k < end; ++k) {
                    const unsigned __int64 key = layer->TileKey(tiles[k].x, tiles[k].y, tileLevel);
                    if (!key) {
                        ++m_nFailed;
                        continue;
                    }
                    if (file && file->HasImage(key)) {
                        ++m_nCached;
                        continue;
                    }
                    if (m_fPerSecond > 0) {
                        const auto now = Clock::now();
                        if (nextRequest > now &&
                            !Sleep(DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(nextRequest - now)
                                             .count() + 1)))
                            break;
                        // Counting from the later of the two times keeps a pause from being made
                        // up for by a burst. At 4 requests a second the gap is 250000
                        // microseconds.
                        nextRequest = std::max(nextRequest, now) +
                                      std::chrono::microseconds(static_cast<long long>(1e6 / m_fPerSecond));
                    }
                    if (auto item = m_pMgr->Request(layer, key))
                        pending.push_back(item);
                    else
                        ++m_nFailed;
                }
                bool stopped = IsStopAsked();
                // Waits for the items in turn; the others go on downloading meanwhile. Any final
                // status but DS_LOADED counts as failed.
                for (const auto& item : pending) {
                    for (;;) {
                        const int s = item->GetStatus();
                        if (s != DS_UNLOAD && s != DS_UNDOWN && s != DS_LOADING && s != DS_DOWNING)
                            break;
                        if (stopped || !Sleep(10)) {
                            stopped = true;
                            break;
                        }
                    }
                    if (stopped)
                        break;
                    if (item->GetStatus() == DS_LOADED)
                        ++m_nDone;
                    else
                        ++m_nFailed;
                }
                if (stopped) {
                    // The batch is walked again on continuing; what it fetched is cached by then.
                    m_nDone = done, m_nCached = cached, m_nFailed = failed;
                    Save(m_nNext);
                    SetMessage("下载已停止");
                    return WS_STOPPED;
                }
                i = end;
                // Moved on only when the whole batch is counted, so number and counters are saved
                // in step.
                m_nNext = step + i;
                Save(m_nNext);
            }
            step += int(tiles.size());
        }
    }
    // Failed tiles do not keep the job open; they appear in the closing message only.
    ClearState();
    CString text;
    text.Format("下载完毕: 下载 %d, 缓存 %d, 失败 %d", int(m_nDone), int(m_nCached), int(m_nFailed));
    SetMessage(text);
    AfxTraceTime("%s", text.GetString());
    if (m_pNotify)
        QCoreApplication::postEvent(m_pNotify, new CRegionPointsMessage(m_points));
    return WS_DONE;
}

/*
 * Stores one address reply for each tile of a region in the layer's cache file, going level by
 * level on the job thread. A new download and a continued one take the same path: Prepare settles
 * the image manager and the layer, CountAll then needs that layer, and Begin comes last because it
 * starts the thread that reads these members. The position is a single index, m_nNext, running
 * through the tile lists of all levels in turn. A continue therefore relies on GetRegionTiles
 * giving the same order again for the same region, levels and layer.
 */
#include "jobdesk/StcWorkAddrDown.h"
#include "jobdesk/WorkLayers.h"

#include "basekit/AppProfile.h"
#include "basekit/Trace.h"
#include "jobdesk/StcWorkTileDown.h"
#include "layerhub/LayerMgr.h"
#include "layerhub/MapServer.h"
#include "opt/Services.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using WorkLayers::MAX_LEVEL;
constexpr double METRES_PER_DEGREE = 111319.49079327358;
// Bytes a reply takes in the cache file, for the plan.
constexpr double REPLY_BYTES = 4096;

// The whole value has to be a decimal number: "12x" gives the fallback because parsing stops at
// the x. Eleven characters are just enough for -2147483648.
int ToInt(const WORK_VALUES& v, const char* key, int fallback)
{
    auto it = v.find(key);
    if (it == v.end() || it->second.empty() || it->second.size() > 11)
        return fallback;
    char* stop = nullptr;
    const long n = std::strtol(it->second.c_str(), &stop, 10);
    return *stop || n < INT32_MIN || n > INT32_MAX ? fallback : int(n);
}

} // namespace

CStcWorkAddrDown::CStcWorkAddrDown() : CStcWork(4) {}

CStcWorkAddrDown::~CStcWorkAddrDown()
{
    // Run uses this class's members, so the thread has to end before they are destroyed; the base
    // destructor would be too late.
    Close();
}

int CStcWorkAddrDown::GetAddressLayerId()
{
    return OpenAppProfile()->value("recent/addr_index", DEFAULT_LAYER).toInt();
}

// Sets m_pMgr and m_layer for CountAll, Save and Run, which use m_layer without a null check.
BOOL CStcWorkAddrDown::Prepare(int layerId, CString& why)
{
    if (CImageMgr::GetAddressUrl().IsEmpty()) {
        why.Format("未设置逆地理编码服务地址 (%s 的 %s), 无法下载地址", CServices::FILE_NAME,
                   CImageMgr::ADDRESS_SERVICE_KEY);
        return FALSE;
    }
    if (!m_pMgr)
        m_pMgr = theImageMgr;
    if (!m_pMgr) {
        why = "瓦片引擎未启动";
        return FALSE;
    }
    if (m_pMgr->m_offline) {
        why = "脱机浏览时不能下载地址";
        return FALSE;
    }
    m_layer.reset();
    // A layer from SetLayer shuts out theLayers altogether: with another id asked for, as a state
    // file may do, the call fails instead of looking further.
    if (m_given && m_given->id == layerId) {
        m_layer = m_given;
    } else if (!m_given && theLayers) {
        for (const MAPSERVER_PTR& s : theLayers->GetAddrLayers())
            if (s && s->id == layerId)
                m_layer = s;
    }
    if (!m_layer) {
        why.Format("没有地址图层 %d", layerId);
        return FALSE;
    }
    // Opened here as a test, so that a bad cache file refuses the start; in Run it would only
    // count every tile as failed.
    if (!m_pMgr->GetImageFile(m_layer.get())) {
        why = "地址图层的缓存文件无法打开";
        return FALSE;
    }
    return TRUE;
}

int CStcWorkAddrDown::CountAll() const
{
    long long total = 0;
    for (int level = m_levels.x; level <= m_levels.y; ++level)
        total += (long long)CStcWorkTileDown::GetRegionTiles(m_layer->coord, m_points, level).size();
    // The sum is kept in 64 bits and capped, since the step counters are int.
    return int(std::min<long long>(total, INT32_MAX));
}

BOOL CStcWorkAddrDown::SetDownload(const std::vector<CVec2Temp<double>>& points, const CPoint& levels)
{
    // Run reads the points, levels and layer without a lock, so they must not change under a
    // running job.
    if (IsRunning()) {
        SetMessage("已有地址下载任务在运行");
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
    CString why;
    if (!Prepare(m_given ? m_given->id : GetAddressLayerId(), why)) {
        SetMessage(why);
        return FALSE;
    }
    ResetCounts(CountAll());
    if (m_nTotal == 0) {
        SetMessage("区域内没有瓦片");
        return FALSE;
    }
    m_nNext = 0;
    // Written before the thread starts, so a crash ahead of the first tile still leaves a job to
    // continue.
    Save(0);
    return Begin("下载");
}

BOOL CStcWorkAddrDown::Begin(const char* verb)
{
    CString plan;
    // The size covers all tiles, cached ones too: 10000 tiles * 4096 / 1048576 gives 39.1 MB.
    plan.Format("%s地址 %d-%d 级, 共 %d 个瓦片, 约占磁盘 %.1f MB", verb, int(m_levels.x), int(m_levels.y),
                int(m_nTotal), m_nTotal * REPLY_BYTES / 1048576.0);
    if (m_nNext > 0) {
        CString done;
        done.Format(", 已完成 %d 个", m_nNext);
        plan += done;
    }
    SetPlan(plan);
    return StartJob("AddrDown");
}

BOOL CStcWorkAddrDown::ContinueDowndload()
{
    if (IsRunning())
        return TRUE;
    WORK_VALUES v;
    if (!LoadState(v))
        return FALSE;
    std::vector<CVec2Temp<double>> points;
    if (!ParseWorkPoints(v["points"], points) || points.size() < 2)
        return FALSE;
    const int from = ToInt(v, "from", -1), to = ToInt(v, "to", -1), next = ToInt(v, "next", -1);
    const int layer = ToInt(v, "layer", INT32_MIN);
    // Missing or malformed numbers arrive here as their fallbacks and are refused. The layer falls
    // back to INT32_MIN, so that -1 can still be an id.
    if (from < 0 || to < from || to > MAX_LEVEL || next < 0 || layer == INT32_MIN)
        return FALSE;
    CString why;
    if (!Prepare(layer, why)) {
        SetMessage(why);
        return FALSE;
    }
    m_points = points;
    m_levels = CPoint(from, to);
    ResetCounts(CountAll());
    m_nNext = std::min(next, int(m_nTotal));
    m_nDone = std::max(0, ToInt(v, "done", 0));
    m_nCached = std::max(0, ToInt(v, "cached", 0));
    m_nFailed = std::max(0, ToInt(v, "failed", 0));
    // The three counts must add up to the next index. With next 100 and counts 60 + 30 + 5 = 95,
    // all 100 are shown as cached.
    if (m_nDone + m_nCached + m_nFailed != m_nNext) { // counts of another job: recount from here
        m_nDone = 0, m_nFailed = 0;
        m_nCached = m_nNext;
    }
    return Begin("继续下载");
}

void CStcWorkAddrDown::Save(int next)
{
    WORK_VALUES v;
    v["points"] = FormatWorkPoints(m_points);
    v["from"] = std::to_string(m_levels.x);
    v["to"] = std::to_string(m_levels.y);
    v["layer"] = std::to_string(m_layer->id);
    v["next"] = std::to_string(next);
    v["done"] = std::to_string(m_nDone);
    v["cached"] = std::to_string(m_nCached);
    v["failed"] = std::to_string(m_nFailed);
    SaveState(v);
}

int CStcWorkAddrDown::Run()
{
    const TILE_GRID& grid = GetTileGrid(m_layer->coord);
    CImageFile* file = m_pMgr->GetImageFile(m_layer.get());
    std::vector<char> reply(static_cast<size_t>(REPLY_SIZE));
    int step = 0;
    for (int level = m_levels.x; level <= m_levels.y; ++level) {
        const std::vector<CPoint> tiles = CStcWorkTileDown::GetRegionTiles(m_layer->coord, m_points, level);
        // Passes over levels already finished. With levels of 10 and 40 tiles and m_nNext 25, the
        // first is skipped, step becomes 10 and the second starts at i = 15.
        if (step + int(tiles.size()) <= m_nNext) {
            step += int(tiles.size());
            continue;
        }
        const int tileLevel = level + grid.levelShift;
        for (int i = m_nNext - step; i < int(tiles.size()); ++i) {
            if (!WaitWhilePaused()) {
                Save(m_nNext);
                SetMessage("地址下载已停止");
                return WS_STOPPED;
            }
            // Asked again for each tile, because the switch can change during the job; stopping
            // here keeps this tile as the next one.
            if (m_pMgr->m_offline) {
                Save(m_nNext);
                SetMessage("脱机浏览时不能下载地址");
                return WS_STOPPED;
            }
            const CPoint t = tiles[size_t(i)];
            const unsigned __int64 key = m_layer->TileKey(t.x, t.y, tileLevel);
            if (!key || !file) {
                ++m_nFailed;
            } else if (file->HasImage(key)) {
                // Also catches a tile whose reply was stored just before a crash, ahead of its
                // state being saved.
                ++m_nCached;
            } else {
                // The tile's centre, and half its width on the ground.
                const double x0 = double(t.x) * grid.tileW, x1 = x0 + grid.tileW;
                const double y0 = double(t.y) * grid.tileH, y1 = y0 + grid.tileH;
                const double lonW = grid.pxToLon(x0, level), lonE = grid.pxToLon(x1, level);
                const double lon = grid.pxToLon((x0 + x1) / 2, level), lat = grid.pxToLat((y0 + y1) / 2, level);
                // A tile 0.01 degrees wide at latitude 60 gives 0.01 * 111319.49 * 0.5 / 2, about
                // 278 m. The cosine shrinks towards the poles, hence the floor of 1 m.
                const double radius =
                    std::max(1.0, std::fabs(lonE - lonW) * METRES_PER_DEGREE * std::cos(lat * M_PI / 180) / 2);
                int len = 0;
                CImageMgr::GoogleAddressRARP(m_layer->id, lon, lat, radius, reply.data(), int(reply.size()), len);
                if (len > 0 && file->AddImageData(key, reply.data(), len, 0))
                    ++m_nDone;
                else
                    ++m_nFailed;
            }
            // Failed tiles are passed too, so a continue does not ask for them again; a new
            // download does, as it starts at 0 and finds them uncached.
            m_nNext = step + i + 1;
            Save(m_nNext);
        }
        step += int(tiles.size());
    }
    // Failed tiles do not keep the state file: once every tile was tried, nothing is left to
    // continue.
    ClearState();
    CString text;
    text.Format("地址下载完毕: 下载 %d, 已有 %d, 失败 %d", int(m_nDone), int(m_nCached), int(m_nFailed));
    SetMessage(text);
    AfxTraceTime("%s", text.GetString());
    return WS_DONE;
}

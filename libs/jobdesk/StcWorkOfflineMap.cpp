/*
 * Builds an OruxMaps offline package by drawing cached or downloaded Web Mercator tiles, two by
 * two, into larger JPEG tiles. SetOfflineBound takes a new region and ContinueOfflineMap a saved
 * one; both check with Prepare, list the package tiles with Plan and start the job. Run walks that
 * list, fetches and overlays the layers, and writes files and, if asked, database rows, ending
 * with the calibration file. m_nNext is a position in the whole list across levels, so Plan must
 * produce the same order from the same saved inputs. Database commits come before state saves, so
 * that a resume does not skip rows still uncommitted.
 */
#include "jobdesk/StcWorkOfflineMap.h"
#include "jobdesk/WorkLayers.h"

#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "geodex/Coordinate.h"
#include "jobdesk/StcWorkTileDown.h"
#include "layerhub/LayerMgr.h"
#include "layerhub/MapServer.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/TileGrid.h"
#include "transfile/OruxCalibration.h"
#include "transfile/SQLiteOruxmaps.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

using WorkLayers::MAX_LEVEL;
// Edge of a source tile in pixels; two by two of them fill one package tile.
constexpr int TILE = 256;
// Package tiles between two commits and state saves. A crash costs at most this many tiles of
// work, which are then made again.
constexpr int SAVE_EVERY = 16;
// Package tiles of one level at most: a larger box is refused.
constexpr long long MAX_CHUNKS = 4'000'000;
// Turns the band width, in kilometres, into degrees of latitude.
constexpr double KM_PER_DEGREE = 111.32;

// The default fallback of -1 makes a missing key fail the callers' tests for negative values.
int ToInt(const WORK_VALUES& v, const char* key, int fallback = -1)
{
    auto it = v.find(key);
    if (it == v.end() || it->second.empty() || it->second.size() > 11)
        return fallback;
    char* stop = nullptr;
    const long n = std::strtol(it->second.c_str(), &stop, 10);
    return *stop || n < INT32_MIN || n > INT32_MAX ? fallback : int(n);
}

// OruxMaps maps are Web Mercator: layers of other grids cannot go in.
bool IsMercator(const MAPSERVER& server)
{
    // Compares the grid objects by address, not by content: a layer qualifies if its coordinate
    // kind yields the same grid object as kind 1.
    return &GetTileGrid(server.coord) == &GetTileGrid(1);
}

// The byte array wraps the caller's buffer without copying, so bytes must stay unchanged while the
// reader works. The size is asked for before decoding, so an oversized image is refused before its
// pixels are decoded; an image whose size cannot be told is refused too.
bool DecodeTile(const std::vector<BYTE>& bytes, QImage& out)
{
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > CMapImage::MAX_TILE_SIZE || size.height() > CMapImage::MAX_TILE_SIZE)
        return false;
    return reader.read(&out);
}

CString SizeText(double bytes)
{
    CString text;
    if (bytes >= 1024.0 * 1024 * 1024)
        text.Format("%.1f GB", bytes / (1024.0 * 1024 * 1024));
    else
        text.Format("%.1f MB", bytes / (1024.0 * 1024));
    return text;
}

// Gives text such as "3,7,12" in drawing order, which WorkLayers::Parse reads back on resume.
std::string JoinIds(const std::vector<MAPSERVER_PTR>& layers)
{
    std::string text;
    for (const auto& l : layers)
        text += (text.empty() ? "" : ",") + std::to_string(l->id);
    return text;
}

} // namespace

CStcWorkOfflineMap::CStcWorkOfflineMap() : CStcWork(6) {}

// Closes while the members used by Run still exist, as they are destroyed before the base class.
CStcWorkOfflineMap::~CStcWorkOfflineMap()
{
    Close();
}

// Takes the last path component as the map name: "/maps/City/" gives "City". An empty result marks
// a name that cannot be used, such as "/", "." or "..", and Prepare refuses it.
CString CStcWorkOfflineMap::PackageName(const char* package)
{
    std::string path = package ? package : "";
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return CString();
    // Unsigned, so the bytes of UTF-8 names above 0x7f are not taken for negative values and
    // refused as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return CString();
    return CString(name);
}

// Relies on m_strPackage ending in a slash, which SetOfflineBound ensures and the state keeps.
CString CStcWorkOfflineMap::GetCalibrationPath() const
{
    return m_strPackage + m_strName + CALIBRATION_EXT;
}

// Finds the block of tiles covering the points' bounding box at one level. FALSE for no points, a
// level out of range or a box without tiles; grid is filled only on success.
BOOL CStcWorkOfflineMap::GetLevelGrid(const std::vector<CVec2Temp<double>>& points, int level, LEVEL_GRID& grid)
{
    if (points.empty() || level < 0 || level > MAX_LEVEL)
        return FALSE;
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const auto& p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    CPoint first, last;
    // Corners go in as north-west and south-east, with longitudes cut to the world's edges.
    if (!GetBoundTile(1, CVec2Temp<double>(std::max(minX, -180.0), maxY), CVec2Temp<double>(std::min(maxX, 180.0), minY),
                      level, first, last))
        return FALSE;
    const long count = 1L << level;
    // A level has 2^level tiles on each axis, so level 3 allows 0 to 7. Clamping pulls an index on
    // or past the far edge back to the last tile.
    const long x0 = std::clamp<long>(first.x, 0, count - 1), x1 = std::clamp<long>(last.x, 0, count - 1);
    const long y0 = std::clamp<long>(first.y, 0, count - 1), y1 = std::clamp<long>(last.y, 0, count - 1);
    grid.level = level;
    // The origin is kept in world pixels: tile 5 starts at 1280. From level 23 on these can pass
    // the range of an int, hence long long.
    grid.x0 = (long long)x0 * TILE;
    grid.y0 = (long long)y0 * TILE;
    // Both end tiles belong to the block, so tiles 5 to 7 make 3 columns.
    grid.cols = int(x1 - x0 + 1);
    grid.rows = int(y1 - y0 + 1);
    return TRUE;
}

// Without a width the points are the region itself. With one the result is two corners, which Plan
// treats as a box, so the band follows the line's bounding box and not its bends.
std::vector<CVec2Temp<double>> CStcWorkOfflineMap::Area() const
{
    if (m_fWidth <= 0)
        return m_points;
    // A band along a line: its box grown by half the width on every side.
    double minX = m_points[0].x, maxX = minX, minY = m_points[0].y, maxY = minY;
    for (const auto& p : m_points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // A width of 2 km adds 1 km on each side, about 0.009 degrees of latitude.
    const double dLat = m_fWidth / 2 / KM_PER_DEGREE;
    // Degrees of longitude shrink towards the poles, so the latitude farthest from the equator
    // sets the margin and the band is wide enough everywhere in the box. At 60 degrees the cosine
    // of 0.5 doubles it. The floor of 0.01 avoids dividing by almost zero near a pole.
    const double cosLat = std::max(0.01, std::cos(std::max(std::fabs(minY), std::fabs(maxY)) * M_PI / 180));
    const double dLon = dLat / cosLat;
    return {CVec2Temp<double>(std::max(-180.0, minX - dLon), std::min(85.0, maxY + dLat)),
            CVec2Temp<double>(std::min(180.0, maxX + dLon), std::max(-85.0, minY - dLat))};
}

// Lists the package tiles level by level, then row by row. Run's resume position counts along this
// order, so changing the order or the selection makes saved positions point at other tiles.
void CStcWorkOfflineMap::Plan()
{
    m_plan.clear();
    const std::vector<CVec2Temp<double>> area = Area();
    const bool polygon = m_fWidth <= 0 && area.size() >= 3;
    long long total = 0;
    for (int level = m_levels.x; level <= m_levels.y; ++level) {
        LEVEL_CHUNKS lc;
        if (!GetLevelGrid(area, level, lc.grid))
            continue;
        // Rounded up, so 5 source columns make 3 package columns, the last one half filled.
        const int across = (lc.grid.cols + 1) / 2, down = (lc.grid.rows + 1) / 2;
        if ((long long)across * down > MAX_CHUNKS)
            continue;
        const long tx0 = long(lc.grid.x0 / TILE), ty0 = long(lc.grid.y0 / TILE);
        for (int cy = 0; cy < down; ++cy)
            for (int cx = 0; cx < across; ++cx) {
                // A box or band takes every package tile. For a polygon, one touching source tile
                // out of the four is enough, and the loops stop at the first; positions past the
                // grid's edge are not tested.
                bool touches = !polygon;
                for (int j = 0; j < 2 && !touches; ++j)
                    for (int i = 0; i < 2 && !touches; ++i)
                        if (2 * cx + i < lc.grid.cols && 2 * cy + j < lc.grid.rows)
                            touches = CStcWorkTileDown::TileTouchesRegion(1, area, level, tx0 + 2 * cx + i,
                                                                          ty0 + 2 * cy + j);
                if (touches)
                    lc.chunks.emplace_back(cx, cy);
            }
        total += (long long)lc.chunks.size();
        // Levels without tiles are left out, so the last entry is the deepest level with something
        // to draw, as EstimateBytes relies on.
        if (!lc.chunks.empty())
            m_plan.push_back(std::move(lc));
    }
    // Summed in 64 bits and capped, since the job's counters are ints.
    ResetCounts(int(std::min<long long>(total, INT32_MAX)));
}

// Checks common to new and resumed jobs. The name is tested before the folder is created, so an
// unusable package path creates nothing.
BOOL CStcWorkOfflineMap::Prepare(CString& why)
{
    if (!m_pMgr)
        m_pMgr = theImageMgr;
    if (!m_pMgr) {
        why = "瓦片引擎未启动";
        return FALSE;
    }
    if (m_layers.empty()) {
        why = "离线地图只能由墨卡托投影的网络图层制作";
        return FALSE;
    }
    if (m_strName.IsEmpty()) {
        why = "离线地图名称无效";
        return FALSE;
    }
    if (!CreatePath(m_strPackage)) {
        why = CString("无法创建目录: ") + m_strPackage;
        return FALSE;
    }
    return TRUE;
}

// Sets up a new package job. The running check comes first because the members changed below are
// the ones Run reads.
BOOL CStcWorkOfflineMap::SetOfflineBound(int flags, const char* package, const std::vector<CVec2Temp<double>>& points,
                                         const CPoint& levels, int quality, float width)
{
    if (IsRunning()) {
        SetMessage("已有离线地图任务在运行");
        return FALSE;
    }
    // Unusable points are dropped one by one instead of refusing the whole region.
    std::vector<CVec2Temp<double>> valid;
    for (const auto& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= 360 && std::fabs(p.y) <= 90)
            valid.push_back(p);
    // A band can grow around a single point, while a plain region needs at least two corners.
    if (valid.size() < (width > 0 ? 1u : 2u)) {
        SetMessage("未识别有效区域");
        return FALSE;
    }
    m_nFlags = flags;
    m_strName = PackageName(package);
    m_strPackage = package ? package : "";
    // Brings any number of trailing slashes down to exactly one, since file names are appended
    // directly.
    while (m_strPackage.Right(1) == "/")
        m_strPackage = m_strPackage.Left(m_strPackage.GetLength() - 1);
    m_strPackage += "/";
    m_points = valid;
    m_levels = WorkLayers::OrderedLevels(levels);
    m_nQuality = std::clamp(quality, 1, 100);
    m_fWidth = std::isfinite(width) && width > 0 ? width : 0.0f;
    m_layers.clear();
    // Layers given explicitly take precedence over the ones enabled in theLayers.
    if (!m_servers.empty()) {
        m_layers = m_servers;
    } else if (theLayers) {
        for (int id : theLayers->GetEnableLayers())
            if (MAPSERVER_PTR s = theLayers->GetMapServerById(id))
                m_layers.push_back(s);
    }
    // Filters the job's own list; m_servers stays complete. If nothing is left, Prepare refuses
    // the job.
    m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(),
                                  [](const MAPSERVER_PTR& s) {
                                      return !s || s->kind != MAPSERVER_KIND_WEB || !IsMercator(*s);
                                  }),
                   m_layers.end());
    CString why;
    if (!Prepare(why)) {
        SetMessage(why);
        return FALSE;
    }
    // Must come before the estimate and the summary, which use the plan and its total.
    Plan();
    if (m_nTotal == 0) {
        SetMessage("区域内没有瓦片");
        return FALSE;
    }
    CString plan;
    plan.Format("离线地图 %s: %d-%d 级, %d 个图层, 共 %d 个 512 像素瓦片", m_strName.GetString(), int(m_levels.x),
                int(m_levels.y), int(m_layers.size()), int(m_nTotal));
    if (const double bytes = EstimateBytes(); bytes > 0)
        plan += CString(", 约 ") + SizeText(bytes);
    SetPlan(plan);
    m_nNext = 0;
    // Saved before the job starts, so even a job interrupted before its first tile can be
    // continued.
    Save(0);
    return StartJob("OfflineMap");
}

// Restores a job from its state. The saved values are checked in locals first; then the plan is
// computed anew rather than read, and the saved position is applied to it.
BOOL CStcWorkOfflineMap::ContinueOfflineMap()
{
    if (IsRunning())
        return TRUE;
    WORK_VALUES v;
    if (!LoadState(v))
        return FALSE;
    std::vector<CVec2Temp<double>> points;
    if (!ParseWorkPoints(v["points"], points) || points.empty())
        return FALSE;
    const int from = ToInt(v, "from"), to = ToInt(v, "to"), next = ToInt(v, "next");
    const int quality = ToInt(v, "quality", 90);
    char* stop = nullptr;
    // A missing width parses as 0, which means the points are the region and not a band.
    const double width = std::strtod(v["width"].c_str(), &stop);
    if (from < 0 || to < from || to > MAX_LEVEL || next < 0 || v["package"].empty() || *stop || !std::isfinite(width))
        return FALSE;
    std::vector<MAPSERVER_PTR> layers;
    switch (WorkLayers::Parse(v["layers"], m_servers, layers)) {
    case WorkLayers::DAMAGED:
        return FALSE;
    case WorkLayers::GONE:
        SetMessage("上次离线地图的图层已不存在");
        return FALSE;
    case WorkLayers::FOUND:
        break;
    }
    m_nFlags = ToInt(v, "flags", 0);
    m_strPackage = v["package"].c_str();
    m_strName = PackageName(m_strPackage);
    m_points = points;
    m_levels = CPoint(from, to);
    m_nQuality = std::clamp(quality, 1, 100);
    m_fWidth = width > 0 ? float(width) : 0.0f;
    m_layers = layers;
    CString why;
    if (!Prepare(why)) {
        SetMessage(why);
        return FALSE;
    }
    Plan();
    // Capped at the new total, so a saved position beyond the plan leaves only the final steps to
    // do.
    m_nNext = std::min(next, int(m_nTotal));
    m_nDone = std::max(0, ToInt(v, "done", 0));
    m_nCached = std::max(0, ToInt(v, "cached", 0));
    m_nFailed = std::max(0, ToInt(v, "failed", 0));
    // Each finished package tile raises either done or failed, so the counts must add up to the
    // position. If they do not, as with 30 done and 5 failed at position 40, all 40 are shown as
    // cached.
    if (m_nDone + m_nCached + m_nFailed != m_nNext) {
        m_nDone = 0, m_nFailed = 0;
        m_nCached = m_nNext;
    }
    CString plan;
    plan.Format("继续离线地图 %s: 共 %d 个瓦片, 已完成 %d 个", m_strName.GetString(), int(m_nTotal), m_nNext);
    SetPlan(plan);
    return StartJob("OfflineMap");
}

double CStcWorkOfflineMap::EstimateBytes() const
{
    // A package tile is about four cached tiles of the bottom layer, kept
    // twice with the database; a few cached tiles of the deepest level
    // stand for all. 0 when none of them is cached.
    if (m_plan.empty() || m_layers.empty() || !m_pMgr)
        return 0;
    CImageFile* file = m_pMgr->GetImageFile(m_layers.front().get());
    const LEVEL_CHUNKS& lc = m_plan.back();
    if (!file || lc.chunks.empty())
        return 0;
    // Spreads the samples over the level: 1000 package tiles give a step of 31 and 33 samples.
    // Below 64 tiles each one is looked up.
    const size_t step = std::max<size_t>(1, lc.chunks.size() / 32);
    double sum = 0;
    int found = 0;
    std::vector<BYTE> bytes;
    for (size_t i = 0; i < lc.chunks.size(); i += step) {
        // Looks at the upper left source tile of each sampled package tile.
        const long tx = long(lc.grid.x0 / TILE) + 2 * lc.chunks[i].x, ty = long(lc.grid.y0 / TILE) + 2 * lc.chunks[i].y;
        if (file->GetImageData(m_layers.front()->TileKey(tx, ty, lc.grid.level), bytes)) {
            sum += double(bytes.size());
            ++found;
        }
    }
    if (!found)
        return 0;
    // With an average of 15,000 bytes, 1000 package tiles and the database, the estimate is 15,000
    // x 4 x 1000 x 2 = 120,000,000 bytes.
    return sum / found * 4 * double(m_nTotal) * ((m_nFlags & OM_DATABASE) ? 2 : 1);
}

// Writes everything ContinueOfflineMap needs; step is the number of plan entries finished, with or
// without an image.
void CStcWorkOfflineMap::Save(int step)
{
    WORK_VALUES v;
    v["package"] = m_strPackage.str();
    v["points"] = FormatWorkPoints(m_points);
    v["from"] = std::to_string(m_levels.x);
    v["to"] = std::to_string(m_levels.y);
    v["flags"] = std::to_string(m_nFlags);
    v["quality"] = std::to_string(m_nQuality);
    char width[32];
    // Nine significant digits are enough to restore the same float.
    std::snprintf(width, sizeof width, "%.9g", double(m_fWidth));
    v["width"] = width;
    v["layers"] = JoinIds(m_layers);
    v["next"] = std::to_string(step);
    v["done"] = std::to_string(m_nDone);
    v["cached"] = std::to_string(m_nCached);
    v["failed"] = std::to_string(m_nFailed);
    SaveState(v);
}

// Gets one source tile, from the cache first and otherwise by a request it waits for. missing
// counts tiles that could not be had; a wait broken off by Sleep is not counted, so callers must
// check for a stop after FALSE.
BOOL CStcWorkOfflineMap::FetchTile(const MAPSERVER_PTR& layer, unsigned __int64 key, std::vector<BYTE>& bytes,
                                   int& missing)
{
    CImageFile* file = m_pMgr->GetImageFile(layer.get());
    if (!key || !file) {
        ++missing;
        return FALSE;
    }
    if (file->GetImageData(key, bytes))
        return TRUE;
    // With the manager offline a tile outside the cache is given up at once.
    if (m_pMgr->m_offline) {
        ++missing;
        return FALSE;
    }
    const std::shared_ptr<CMapImage> item = m_pMgr->Request(layer, key);
    if (!item) {
        ++missing;
        return FALSE;
    }
    // Polls while the tile is still waiting, loading or downloading; any other status ends the
    // wait.
    for (;;) {
        const int s = item->GetStatus();
        if (s != DS_UNLOAD && s != DS_UNDOWN && s != DS_LOADING && s != DS_DOWNING)
            break;
        if (!Sleep(10))
            return FALSE;
    }
    // The bytes are taken from the cache file, not from the item, so a loaded tile still counts as
    // missing if it cannot be read there.
    if (item->GetStatus() == DS_LOADED && file->GetImageData(key, bytes))
        return TRUE;
    ++missing;
    return FALSE;
}

// Draws and stores the planned tiles from m_nNext on, then writes the calibration file. A stop or
// failure keeps the state for a later continue; success clears it.
int CStcWorkOfflineMap::Run()
{
    CSQLiteOruxmaps database;
    if ((m_nFlags & OM_DATABASE) && !database.Open(m_strPackage + CSQLiteOruxmaps::DATABASE_NAME, false)) {
        SetMessage(CString("无法打开地图数据库: ") + CSQLiteOruxmaps::DatabasePath(m_strPackage + "x"));
        return WS_FAILED;
    }
    bool inTransaction = false;
    // Without an open transaction this succeeds and does nothing. The flag is cleared before
    // committing, so fail does not try a second time after a failed commit.
    auto commit = [&]() -> bool {
        if (!inTransaction)
            return true;
        inTransaction = false;
        return database.Commit() != FALSE;
    };
    auto fail = [&](const CString& why) {
        commit();
        Save(m_nNext);
        SetMessage(why);
        return WS_FAILED;
    };
    // step is the number of plan entries in the levels already passed; step + k is the position in
    // the whole plan.
    int step = 0, missing = 0, sinceSave = 0;
    std::vector<BYTE> bytes;
    QImage canvas(CHUNK, CHUNK, QImage::Format_RGB32);
    for (const LEVEL_CHUNKS& lc : m_plan) {
        // Skips levels finished earlier. With levels of 10 and 40 tiles and m_nNext at 25, the
        // first is skipped and the second starts at k = 15.
        if (step + int(lc.chunks.size()) <= m_nNext) {
            step += int(lc.chunks.size());
            continue;
        }
        const int level = lc.grid.level;
        CString folder;
        folder.Format("%s%d/", m_strPackage.GetString(), level);
        if (!CreatePath(folder))
            return fail(CString("无法创建目录: ") + folder);
        const long tx0 = long(lc.grid.x0 / TILE), ty0 = long(lc.grid.y0 / TILE);
        for (int k = std::max(0, m_nNext - step); k < int(lc.chunks.size()); ++k) {
            if (!WaitWhilePaused()) {
                commit();
                Save(m_nNext);
                SetMessage("离线地图已停止");
                return WS_STOPPED;
            }
            const CPoint chunk = lc.chunks[size_t(k)];
            // The canvas is reused, so it must be cleared for each tile. White remains where a
            // source tile is absent or transparent, as JPEG has no transparency.
            canvas.fill(Qt::white);
            int drawn = 0;
            {
                // The inner scope ends the painter before the canvas is encoded below.
                QPainter painter(&canvas);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) {
                        // With an odd number of columns or rows the last package tile reaches past
                        // the grid; that part stays white.
                        if (2 * chunk.x + i >= lc.grid.cols || 2 * chunk.y + j >= lc.grid.rows)
                            continue;
                        const long tx = tx0 + 2 * chunk.x + i, ty = ty0 + 2 * chunk.y + j;
                        // Later layers are painted over earlier ones, so the list order is the
                        // stacking order.
                        for (const MAPSERVER_PTR& layer : m_layers) {
                            QImage tile;
                            if (!FetchTile(layer, layer->TileKey(tx, ty, level), bytes, missing)) {
                                if (IsStopAsked())
                                    break;
                                continue;
                            }
                            if (!DecodeTile(bytes, tile))
                                continue;
                            // Tiles of another pixel size are scaled to fit: a 512-pixel tile
                            // shrinks to its 256-pixel quarter.
                            painter.drawImage(QRect(i * TILE, j * TILE, TILE, TILE), tile);
                            ++drawn;
                        }
                    }
            }
            // A tile interrupted while being drawn is discarded. m_nNext still points at it, so a
            // continue draws it from the start.
            if (IsStopAsked()) {
                commit();
                Save(m_nNext);
                SetMessage("离线地图已停止");
                return WS_STOPPED;
            }
            // With nothing drawn no file is written, yet the position moves on, so a continue does
            // not try this tile again.
            if (drawn == 0) {
                ++m_nFailed;
            } else {
                // Encoded once in memory, so the file and the database row hold the same bytes.
                QByteArray jpeg;
                QBuffer buffer(&jpeg);
                buffer.open(QIODevice::WriteOnly);
                if (!canvas.save(&buffer, "JPG", m_nQuality))
                    return fail("瓦片无法编码为JPG");
                CString name, error;
                // For level 14, column 3 and row 2 of the map "City" the file is
                // "14/City-14_3_2.jpg". Columns and rows count from the level's own north-west
                // corner, not from the world's.
                name.Format("%s%s-%d_%d_%d.jpg", folder.GetString(), m_strName.GetString(), level, int(chunk.x),
                            int(chunk.y));
                if (!FileBufferWriteAtomic(name, jpeg.constData(), size_t(jpeg.size()), &error))
                    return fail(CString("瓦片无法写入: ") + error);
                if (database.IsOpen()) {
                    // A transaction opens at the first image after a commit and gathers the
                    // inserts up to the next save, which is far quicker than committing each one.
                    if (!inTransaction)
                        inTransaction = database.Begin() != FALSE;
                    if (!database.AddImage(int(chunk.x), int(chunk.y), level,
                                           reinterpret_cast<const BYTE*>(jpeg.constData()), int(jpeg.size())))
                        return fail(CString("无法写入地图数据库: ") + CSQLiteOruxmaps::DatabasePath(name));
                }
                ++m_nDone;
            }
            // Moved on only after the tile is stored, or found to have no image.
            m_nNext = step + k + 1;
            if (++sinceSave >= SAVE_EVERY) {
                // The commit must precede the save: a state ahead of the database would make a
                // resume skip rows that were never stored.
                if (!commit())
                    return fail(CString("无法写入地图数据库: ") + CSQLiteOruxmaps::DatabasePath(m_strPackage + "x"));
                Save(m_nNext);
                sinceSave = 0;
            }
        }
        step += int(lc.chunks.size());
    }
    // Commits the images left since the last full group of 16.
    if (!commit())
        return fail("无法写入地图数据库");
    database.Close();
    CString why;
    // The state is cleared only after this succeeds. If it fails, the state is saved with every
    // tile passed, so a continue goes straight to the calibration.
    if (!WriteCalibration(why))
        return fail(why);
    ClearState();
    CString text;
    // missing covers source tiles of this run alone, as it is not part of the saved state.
    text.Format("离线地图完成: %d 个瓦片, %d 个无图, 缺少 %d 个原始瓦片", int(m_nDone), int(m_nFailed), missing);
    SetMessage(text);
    AfxTraceTime("%s", text.GetString());
    return WS_DONE;
}

// Describes each planned level by its tile counts, pixel size and geographic corners. It uses the
// plan's grids, so levels left out by Plan do not appear.
BOOL CStcWorkOfflineMap::WriteCalibration(CString& why) const
{
    const TILE_GRID& grid = GetTileGrid(1);
    std::vector<ORUX_CALIBRATION_LEVEL> levels;
    for (const LEVEL_CHUNKS& lc : m_plan) {
        const LEVEL_GRID& g = lc.grid;
        ORUX_CALIBRATION_LEVEL l;
        l.level = g.level;
        l.name.Format("%s-%d", m_strName.GetString(), g.level);
        // Package tiles are rounded up, but the pixel size below stays that of the source tiles: 5
        // columns give 3 package tiles and a width of 1280, not 1536, so the white filler is
        // outside the map.
        l.xMax = (g.cols + 1) / 2;
        l.yMax = (g.rows + 1) / 2;
        l.width = g.cols * TILE;
        l.height = g.rows * TILE;
        // The corners of the grid's own pixels, as the tiles have them.
        l.minLon = grid.pxToLon(double(g.x0), g.level);
        l.maxLon = grid.pxToLon(double(g.x0 + (long long)g.cols * TILE), g.level);
        // Pixel rows grow southwards, so the top row gives the greatest latitude and the row just
        // past the bottom the smallest.
        l.maxLat = grid.pxToLat(double(g.y0), g.level);
        l.minLat = grid.pxToLat(double(g.y0 + (long long)g.rows * TILE), g.level);
        levels.push_back(l);
    }
    const std::string text = OruxCalibrationText(m_strName, levels);
    if (!FileBufferWriteAtomic(GetCalibrationPath(), text.data(), text.size(), &why)) {
        why = CString("无法保存地图校准文件: ") + GetCalibrationPath() + " " + why;
        return FALSE;
    }
    return TRUE;
}

/*
 * Writes one layer's cached tiles for a region into a folder tree, then a small page and script
 * that show them. Both SetExport and ContinueExport fill m_set and m_pLayer, pass them through
 * Prepare, count the tiles and start the job, whose work is done in Run. LevelTiles ties the steps
 * together: counting, estimating, writing and the page ranges all ask it for the tiles of a level.
 * Progress is a single index, m_nNext, into those lists laid end to end from the lowest level to
 * the highest, so a list must come out the same, in the same order, when a saved job is resumed.
 */
#include "jobdesk/StcWorkWebExport.h"
#include "jobdesk/WorkLayers.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "jobdesk/StcWorkTileDown.h"
#include "layerhub/LayerMgr.h"
#include "layerhub/MapServer.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/TileFolderWriter.h"
#include "tilestore/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using WorkLayers::MAX_LEVEL;
// Tiles written between two saves of the state file.
constexpr int SAVE_EVERY = 64;

// Reads a whole decimal number from the state values. A missing, empty or overlong value, or one
// with other characters after the digits such as "12a", gives the fallback; the default of -1 lets
// ContinueExport tell that a required key is absent. The limit of 11 characters is the length of
// "-2147483648", the longest int.
int ToInt(const WORK_VALUES& v, const char* key, int fallback = -1)
{
    auto it = v.find(key);
    if (it == v.end() || it->second.empty() || it->second.size() > 11)
        return fallback;
    char* stop = nullptr;
    const long n = std::strtol(it->second.c_str(), &stop, 10);
    return *stop || n < INT32_MIN || n > INT32_MAX ? fallback : int(n);
}

// Each CR and each LF becomes its own space, so a CR LF pair leaves two.
CString OneLine(CString text)
{
    text.Replace("\r", " ");
    text.Replace("\n", " ");
    return text;
}

// "12.3 MB": what a job will write, said before it starts.
CString SizeText(double bytes)
{
    // The switch to GB comes at 1,073,741,824 bytes; 100,000,000 bytes read "95.4 MB".
    CString text;
    if (bytes >= 1024.0 * 1024 * 1024)
        text.Format("%.1f GB", bytes / (1024.0 * 1024 * 1024));
    else
        text.Format("%.1f MB", bytes / (1024.0 * 1024));
    return text;
}

// Works in one pass over the source, so the ampersands of the entities it adds are not escaped
// again. Bytes of multi-byte UTF-8 characters fall into the default case and pass unchanged. The
// apostrophe is not escaped, so the result suits element text and double-quoted attributes, not
// single-quoted ones.
std::string HtmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

CStcWorkWebExport::CStcWorkWebExport() : CStcWork(3) {}

// Close is called here and not left to the base destructor: Run is virtual and works on members of
// this class, which are gone by the time the base destructor runs.
CStcWorkWebExport::~CStcWorkWebExport()
{
    Close();
}

// Unpacks the pointer record into a WEB_EXPORT and hands it to the other overload. The slots are
// untyped, so each pointer must have the type listed at RECORD; only null is checked, and a null
// record or slot returns FALSE without setting a message. The values are copied, so the record
// need not outlive the call.
BOOL CStcWorkWebExport::SetExport(void** record)
{
    if (!record)
        return FALSE;
    for (int i = 0; i < REC_COUNT; ++i)
        if (!record[i])
            return FALSE;
    auto number = [record](int i) { return *static_cast<const int*>(record[i]); };
    WEB_EXPORT s;
    s.folder = *static_cast<const CString*>(record[REC_FOLDER]);
    s.points = *static_cast<const std::vector<CVec2Temp<double>>*>(record[REC_POINTS]);
    s.from = number(REC_FROM);
    s.to = number(REC_TO);
    s.layer = number(REC_LAYER);
    s.format = number(REC_FORMAT);
    s.quality = number(REC_QUALITY);
    s.title = *static_cast<const CString*>(record[REC_TITLE]);
    s.startLevel = number(REC_START_LEVEL);
    s.inRegion = number(REC_IN_REGION);
    s.overwrite = number(REC_OVERWRITE);
    s.page = number(REC_PAGE);
    return SetExport(s);
}

// The checks shared by a new and a resumed export, made before the job starts so that a failure is
// reported to the caller with a reason. m_set and m_pLayer must be filled in first. An image
// manager set by SetImageMgr is kept; otherwise theImageMgr is taken and remembered.
BOOL CStcWorkWebExport::Prepare(CString& why)
{
    if (!m_pMgr)
        m_pMgr = theImageMgr;
    if (!m_pMgr) {
        why = "瓦片引擎未启动";
        return FALSE;
    }
    if (!m_pLayer) {
        why = "没有可导出的图层";
        return FALSE;
    }
    if (m_set.folder.Find('\n') >= 0 || m_set.folder.Find('\r') >= 0) {
        why = "输出目录名无效";
        return FALSE;
    }
    // This writer serves only for the folder check; Run makes its own with the same arguments.
    const CTileFolderWriter writer(m_set.folder, m_set.format == 1 ? "jpg" : "png", m_set.quality);
    if (!writer.Prepare(why))
        return FALSE;
    if (!m_pMgr->GetImageFile(m_pLayer.get())) {
        why = CString("无法打开图层的缓存: ") + m_pLayer->name;
        return FALSE;
    }
    return TRUE;
}

// The tiles of one level, in level numbering without the grid's levelShift. Needs m_pLayer and at
// least one point. Run resumes by position in this list, so a change to its order or contents
// makes saved jobs skip or repeat tiles.
std::vector<CPoint> CStcWorkWebExport::LevelTiles(int level) const
{
    if (m_set.inRegion)
        return CStcWorkTileDown::GetRegionTiles(m_pLayer->coord, m_set.points, level);
    std::vector<CPoint> tiles;
    // Without the polygon option the region is the bounding box of its points, passed on as its
    // north-west and south-east corners.
    double minX = m_set.points[0].x, maxX = minX, minY = m_set.points[0].y, maxY = minY;
    for (const auto& p : m_set.points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    CPoint first, last;
    // A box that cannot be bound, or that holds more than 50,000,000 tiles, gives an empty list;
    // 10,000 x 5,000 still passes. The first factor is widened before the multiplication so that
    // the product cannot overflow a 32-bit long.
    if (!GetBoundTile(m_pLayer->coord, CVec2Temp<double>(minX, maxY), CVec2Temp<double>(maxX, minY), level, first,
                      last) ||
        (long long)(last.x - first.x + 1) * (last.y - first.y + 1) > 50'000'000LL)
        return tiles;
    for (long y = first.y; y <= last.y; ++y)
        for (long x = first.x; x <= last.x; ++x)
            tiles.emplace_back(int(x), int(y));
    return tiles;
}

// Builds every level's list just to take its size, so a large region costs time here as well as in
// Run. The sum is kept in 64 bits and capped to the int range.
int CStcWorkWebExport::CountAll() const
{
    long long total = 0;
    for (int level = m_set.from; level <= m_set.to; ++level)
        total += (long long)LevelTiles(level).size();
    return int(std::min<long long>(total, INT32_MAX));
}

BOOL CStcWorkWebExport::SetExport(const WEB_EXPORT& settings)
{
    if (IsRunning()) {
        SetMessage("已有导出任务在运行");
        return FALSE;
    }
    // All corrections are made on a copy; m_set changes only once the job is known to be idle and
    // the region has two usable points.
    WEB_EXPORT s = settings;
    std::vector<CVec2Temp<double>> valid;
    // Points with NaN or infinity are dropped, since they would spoil the minimum and maximum
    // taken over the region.
    for (const auto& p : s.points)
        if (std::isfinite(p.x) && std::isfinite(p.y))
            valid.push_back(p);
    if (valid.size() < 2) {
        SetMessage("未识别有效区域");
        return FALSE;
    }
    s.points = valid;
    // Levels given in reverse are swapped and then limited: 18 and 3 become 3 to 18. The start
    // level is forced into that range afterwards.
    const int from = std::clamp(std::min(s.from, s.to), 0, MAX_LEVEL), to = std::clamp(std::max(s.from, s.to), 0, MAX_LEVEL);
    s.from = from, s.to = to;
    s.startLevel = std::clamp(s.startLevel, from, to);
    s.format = s.format == 1 ? 1 : 0;
    s.quality = std::clamp(s.quality, 1, 100);
    s.title = OneLine(s.title);
    // The page and script paths are made by appending the file name directly to the folder, so it
    // must end with a separator.
    if (!s.folder.IsEmpty() && s.folder.Right(1) != "/")
        s.folder += "/";
    m_set = s;
    m_pLayer = nullptr;
    const int id = s.layer;
    // Id 0 stands for the bottom layer: the first of the given servers, or the bottom shown one
    // when none were given. A lookup that finds nothing leaves a null layer, which Prepare
    // reports.
    if (id == 0) {
        m_pLayer = m_servers.empty() ? CImageMgr::GetBottomShownLayer() : m_servers.front();
    } else {
        m_pLayer = WorkLayers::Find(m_servers, id);
    }
    // The real id replaces 0, so a resumed job looks for the layer it began with even if another
    // is at the bottom by then.
    if (m_pLayer)
        m_set.layer = m_pLayer->id;
    CString why;
    if (!Prepare(why)) {
        SetMessage(why);
        return FALSE;
    }
    // Counting comes after Prepare because LevelTiles reads the layer, which Prepare has checked
    // for null.
    ResetCounts(CountAll());
    if (m_nTotal == 0) {
        SetMessage("区域内没有瓦片");
        return FALSE;
    }
    CString plan;
    plan.Format("导出 %d-%d 级 (%s), 共 %d 个瓦片, 到 %s", from, to, m_pLayer->name.GetString(), int(m_nTotal),
                m_set.folder.GetString());
    if (const double bytes = EstimateBytes(); bytes > 0)
        plan += CString(", 约 ") + SizeText(bytes);
    SetPlan(plan);
    // The state is saved at position 0 before the job starts, so an export interrupted before its
    // first periodic save can still be resumed.
    m_nNext = 0;
    Save(0);
    return StartJob("WebExport");
}

// Rebuilds the settings from the state file and starts at the saved tile. Unlike SetExport, it
// answers TRUE when a job is already running. The keys must match those written by Save.
BOOL CStcWorkWebExport::ContinueExport()
{
    if (IsRunning())
        return TRUE;
    WORK_VALUES v;
    if (!LoadState(v))
        return FALSE;
    WEB_EXPORT s;
    if (!ParseWorkPoints(v["points"], s.points) || s.points.size() < 2)
        return FALSE;
    s.folder = v["folder"].c_str();
    s.title = v["title"].c_str();
    // These levels and "next" have no usable default: a missing one becomes -1 and is refused by
    // the check below. The other numbers fall back to ordinary settings.
    s.from = ToInt(v, "from"), s.to = ToInt(v, "to");
    s.layer = ToInt(v, "layer", 0);
    s.format = ToInt(v, "format", 0);
    s.quality = ToInt(v, "quality", 90);
    s.startLevel = ToInt(v, "start", s.from);
    s.inRegion = ToInt(v, "inregion", 1);
    s.overwrite = ToInt(v, "overwrite", 0);
    s.page = ToInt(v, "page", 1);
    const int next = ToInt(v, "next");
    if (s.from < 0 || s.to < s.from || s.to > MAX_LEVEL || next < 0 || s.folder.IsEmpty())
        return FALSE;
    const MAPSERVER_PTR layer = WorkLayers::Find(m_servers, s.layer);
    if (!layer) {
        SetMessage("上次导出的图层已不存在");
        return FALSE;
    }
    m_set = s;
    m_pLayer = layer;
    CString why;
    if (!Prepare(why)) {
        SetMessage(why);
        return FALSE;
    }
    // The total is counted again from the settings, not saved, and the saved position is limited
    // to it.
    ResetCounts(CountAll());
    m_nNext = std::min(next, int(m_nTotal));
    m_nDone = std::max(0, ToInt(v, "done", 0));
    m_nCached = std::max(0, ToInt(v, "cached", 0));
    m_nFailed = std::max(0, ToInt(v, "failed", 0));
    // Every handled tile adds one to exactly one of the three counters, so their sum must equal
    // the position. If it does not, all earlier tiles are put down as already present: with next
    // 128 and counters 100, 20 and 3, the result is 0, 128 and 0.
    if (m_nDone + m_nCached + m_nFailed != m_nNext) {
        m_nDone = 0, m_nFailed = 0;
        m_nCached = m_nNext;
    }
    CString plan;
    plan.Format("继续导出 %d-%d 级, 共 %d 个瓦片, 已完成 %d 个", s.from, s.to, int(m_nTotal), m_nNext);
    SetPlan(plan);
    return StartJob("WebExport");
}

double CStcWorkWebExport::EstimateBytes() const
{
    // The cached tiles of the deepest level, a few spread over it, stand
    // for all; 0 when none of them is cached.
    CImageFile* file = m_pMgr ? m_pMgr->GetImageFile(m_pLayer.get()) : nullptr;
    const std::vector<CPoint> tiles = LevelTiles(m_set.to);
    if (!file || tiles.empty())
        return 0;
    // Tile lists use the plain level, while cache keys and output folders use the level plus
    // levelShift.
    const int z = m_set.to + GetTileGrid(m_pLayer->coord).levelShift;
    // Takes 32 to 63 evenly spaced samples, or all tiles when there are fewer: 100 tiles give a
    // step of 3 and 34 samples.
    const size_t step = std::max<size_t>(1, tiles.size() / 32);
    double sum = 0;
    int found = 0;
    std::vector<BYTE> bytes;
    for (size_t i = 0; i < tiles.size(); i += step)
        if (file->GetImageData(m_pLayer->TileKey(tiles[i].x, tiles[i].y, z), bytes)) {
            sum += double(bytes.size());
            ++found;
        }
    // The mean size of the samples found, times the tiles of all levels: a mean of 20,000 bytes
    // over 5,000 tiles gives 100,000,000.
    return found ? sum / found * double(m_nTotal) : 0;
}

// step is the index of the first tile not yet handled. It must agree with the three counters at
// the moment of the call, because ContinueExport compares them.
void CStcWorkWebExport::Save(int step)
{
    WORK_VALUES v;
    v["folder"] = m_set.folder.str();
    v["points"] = FormatWorkPoints(m_set.points);
    v["from"] = std::to_string(m_set.from);
    v["to"] = std::to_string(m_set.to);
    v["layer"] = std::to_string(m_set.layer);
    v["format"] = std::to_string(m_set.format);
    v["quality"] = std::to_string(m_set.quality);
    v["title"] = m_set.title.str();
    v["start"] = std::to_string(m_set.startLevel);
    v["inregion"] = std::to_string(m_set.inRegion);
    v["overwrite"] = std::to_string(m_set.overwrite);
    v["page"] = std::to_string(m_set.page);
    v["next"] = std::to_string(step);
    v["done"] = std::to_string(m_nDone);
    v["cached"] = std::to_string(m_nCached);
    v["failed"] = std::to_string(m_nFailed);
    SaveState(v);
}

// The job itself: writes the tiles level by level from m_nNext on, then the page. A failed tile is
// counted and passed over; a stop or a page that cannot be written ends the job early, with the
// state kept for a later resume.
int CStcWorkWebExport::Run()
{
    const CTileFolderWriter writer(m_set.folder, m_set.format == 1 ? "jpg" : "png", m_set.quality);
    const int shift = GetTileGrid(m_pLayer->coord).levelShift;
    CImageFile* file = m_pMgr->GetImageFile(m_pLayer.get());
    std::vector<BYTE> bytes;
    int step = 0, missing = 0, sinceSave = 0;
    for (int level = m_set.from; level <= m_set.to; ++level) {
        const std::vector<CPoint> tiles = LevelTiles(level);
        // step is the number of tiles in the levels before this one. With levels of 4, 16 and 64
        // tiles and m_nNext at 30, the first two are skipped and the third starts at index 10.
        // When m_nNext equals the total, every level is skipped and only the page remains to be
        // written.
        if (step + int(tiles.size()) <= m_nNext) {
            step += int(tiles.size());
            continue;
        }
        const int z = level + shift;
        for (int i = std::max(0, m_nNext - step); i < int(tiles.size()); ++i) {
            // Asked before a tile is touched, so the saved position is exactly the first tile not
            // handled.
            if (!WaitWhilePaused()) {
                Save(m_nNext);
                SetMessage("导出已停止");
                return WS_STOPPED;
            }
            const CPoint& t = tiles[size_t(i)];
            const unsigned __int64 key = m_pLayer->TileKey(t.x, t.y, z);
            CString error;
            // The folder is checked before the cache, so a tile already written needs no cached
            // copy. After a break without a save, the tiles written since the last one are met
            // again here and counted as present, unless overwrite is set.
            if (!m_set.overwrite && writer.Exists(z, t.x, t.y)) {
                ++m_nCached;
            } else if (!key || !file || !file->GetImageData(key, bytes)) {
                // An uncached tile counts as failed as well; missing only singles out this share
                // for the closing message.
                ++missing;
                ++m_nFailed;
            } else if (writer.Write(z, t.x, t.y, bytes.data(), bytes.size(), &error)) {
                ++m_nDone;
            } else {
                ++m_nFailed;
                AfxTraceTime("web export: tile %d/%ld/%ld: %s", z, long(t.x), long(t.y), error.GetString());
            }
            // Advanced only after one of the counters, which keeps their sum equal to the position
            // for the save below.
            m_nNext = step + i + 1;
            if (++sinceSave >= SAVE_EVERY) {
                Save(m_nNext);
                sinceSave = 0;
            }
        }
        step += int(tiles.size());
    }
    CString why;
    // By now m_nNext stands past the last tile, so resuming after a failure here tries only the
    // page again.
    if (m_set.page && !WritePage(why)) {
        Save(m_nNext);
        SetMessage(why);
        return WS_FAILED;
    }
    // The state is dropped only when tiles and page are through; failed tiles do not hold it back.
    ClearState();
    CString text;
    text.Format("导出完毕: 写入 %d, 已有 %d, 失败 %d (未缓存 %d)", int(m_nDone), int(m_nCached), int(m_nFailed), missing);
    SetMessage(text);
    AfxTraceTime("%s", text.GetString());
    return WS_DONE;
}

// Gathers what the viewer needs: the tile range of each level with tiles, the start level and the
// view's centre.
BOOL CStcWorkWebExport::WritePage(CString& why)
{
    const TILE_GRID& grid = GetTileGrid(m_pLayer->coord);
    std::vector<LEVEL_RANGE> levels;
    for (int level = m_set.from; level <= m_set.to; ++level) {
        const std::vector<CPoint> tiles = LevelTiles(level);
        if (tiles.empty())
            continue;
        LEVEL_RANGE r{level + grid.levelShift, tiles.front(), tiles.front()};
        // The box around the listed tiles. For a polygon it can take in tiles that were never
        // written; the script hides an image that fails to load.
        for (const CPoint& t : tiles) {
            r.first.x = std::min(r.first.x, t.x), r.first.y = std::min(r.first.y, t.y);
            r.last.x = std::max(r.last.x, t.x), r.last.y = std::max(r.last.y, t.y);
        }
        levels.push_back(r);
    }
    // The region's centre in tiles of the start level.
    double minX = m_set.points[0].x, maxX = minX, minY = m_set.points[0].y, maxY = minY;
    for (const auto& p : m_set.points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Pixel position divided by tile size gives a fractional tile number: pixel 1152 with
    // 256-pixel tiles is 4.5, the middle of tile 4. The plain level goes in here, while the
    // script's level names carry levelShift to match the folders.
    const double cx = grid.lonToPx((minX + maxX) / 2, m_set.startLevel) / grid.tileW;
    const double cy = grid.latToPx((minY + maxY) / 2, m_set.startLevel) / grid.tileH;
    const std::string page = PageText(m_set.title.IsEmpty() ? CString("离线地图") : m_set.title);
    const std::string script = ScriptText(levels, m_set.format == 1 ? "jpg" : "png", m_set.startLevel + grid.levelShift,
                                          grid.yUp, cx, cy);
    // The script goes first, and its failure keeps the page from being written, so a new page does
    // not appear without its script.
    if (!FileBufferWriteAtomic(m_set.folder + SCRIPT_NAME, script.data(), script.size(), &why) ||
        !FileBufferWriteAtomic(m_set.folder + PAGE_NAME, page.data(), page.size(), &why)) {
        why = CString("网页无法写入: ") + why;
        return FALSE;
    }
    return TRUE;
}

// The ids map, level, zoomIn and zoomOut and the 256-pixel image size are relied on by the script
// and must change together with it. The script element stands last in the body because the script
// looks up these elements as soon as it runs. Its file name is spelled out here and must equal
// SCRIPT_NAME.
std::string CStcWorkWebExport::PageText(const CString& title)
{
    const std::string t = HtmlEscaped(title.str());
    return "<!DOCTYPE html>\n"
           "<html>\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" + t + "</title>\n"
           "<style>\n"
           "html, body { margin: 0; height: 100%; overflow: hidden; background: #646464; font: 13px sans-serif; }\n"
           "#map { position: absolute; left: 0; top: 0; right: 0; bottom: 0; overflow: hidden; cursor: move; }\n"
           "#map img { position: absolute; width: 256px; height: 256px; user-select: none; -webkit-user-drag: none; }\n"
           "#bar { position: absolute; left: 8px; top: 8px; background: #fff; padding: 4px; border-radius: 3px; }\n"
           "#bar button { width: 28px; height: 28px; font-size: 16px; }\n"
           "</style>\n"
           "</head>\n"
           "<body>\n"
           "<div id=\"map\"></div>\n"
           "<div id=\"bar\"><button id=\"zoomIn\" type=\"button\">+</button> "
           "<button id=\"zoomOut\" type=\"button\">-</button> <span id=\"level\"></span></div>\n"
           "<script src=\"map.js\"></script>\n"
           "</body>\n"
           "</html>\n";
}

// Puts the tile data in front of a fixed viewer script. The view is held as a centre in tiles: in
// a window 1024 pixels wide centred on 5, the left edge is 3 and columns 3 to 7 are drawn, limited
// to the level's range. Images still in view are reused and the rest removed. With rows counted
// northward, y is drawn at row -y - 1, so tile 0 lies at -1 and tile 1 above it at -2.
std::string CStcWorkWebExport::ScriptText(const std::vector<LEVEL_RANGE>& levels, const char* ext, int startLevel,
                                          bool rowsNorthward, double centreX, double centreY)
{
    std::string ranges;
    char buf[160];
    for (const LEVEL_RANGE& r : levels) {
        // Level 5 with tiles (10, 12) to (14, 15) becomes "5": [10, 12, 14, 15]; the comma goes
        // before every entry but the first.
        std::snprintf(buf, sizeof buf, "%s\"%d\": [%ld, %ld, %ld, %ld]", ranges.empty() ? "" : ", ", r.level,
                      long(r.first.x), long(r.first.y), long(r.last.x), long(r.last.y));
        ranges += buf;
    }
    // Seventeen digits carry a double over without loss. buf is reused, and snprintf cuts off what
    // exceeds it, so added fields must fit. ext goes in unescaped and must be a plain extension.
    // When zooming, the script keeps the point under the mouse in place: with the centre at 5 and
    // the mouse 256 pixels to its right, the point is 6; one level deeper it is 12, and the centre
    // becomes 11.
    std::snprintf(buf, sizeof buf, "{ ext: \"%s\", start: %d, north: %s, centre: [%.17g, %.17g], levels: {", ext,
                  startLevel, rowsNorthward ? "true" : "false", centreX, centreY);
    // The tiles lie beside the page; the viewer places those of the level
    // shown that fall into the window, and moves by drag, wheel and buttons.
    return std::string("// Shows the tiles of this folder (z/x/y) without network.\n"
                       "var TILES = ") + buf + ranges + "} };\n" + R"JS(
(function () {
  var map = document.getElementById("map");
  var label = document.getElementById("level");
  var levels = Object.keys(TILES.levels).map(Number).sort(function (a, b) { return a - b; });
  var z = levels.indexOf(TILES.start) >= 0 ? TILES.start : levels[0];
  // The view's centre in tiles of level z.
  var cx = TILES.centre[0], cy = TILES.centre[1];
  var shown = {};

  function row(y) { return TILES.north ? -y - 1 : y; }

  function draw() {
    var r = TILES.levels[z];
    var w = map.clientWidth, h = map.clientHeight;
    var left = cx - w / 512, top = cy - h / 512;
    var keep = {};
    if (r) {
      var x0 = Math.max(r[0], Math.floor(left)), x1 = Math.min(r[2], Math.floor(left + w / 256));
      var rowsFrom = Math.floor(top), rowsTo = Math.floor(top + h / 256);
      for (var x = x0; x <= x1; x++) {
        for (var y = r[1]; y <= r[3]; y++) {
          var ry = row(y);
          if (ry < rowsFrom || ry > rowsTo) continue;
          var id = z + "/" + x + "/" + y;
          var img = shown[id];
          if (!img) {
            img = document.createElement("img");
            img.alt = "";
            img.onerror = function () { this.style.visibility = "hidden"; };
            img.src = id + "." + TILES.ext;
            map.appendChild(img);
            shown[id] = img;
          }
          img.style.left = Math.round((x - left) * 256) + "px";
          img.style.top = Math.round((ry - top) * 256) + "px";
          keep[id] = true;
        }
      }
    }
    for (var k in shown) {
      if (!keep[k]) { map.removeChild(shown[k]); delete shown[k]; }
    }
    label.textContent = "级别 " + z;
  }

  function zoom(step, px, py) {
    var i = levels.indexOf(z) + step;
    if (i < 0 || i >= levels.length) return;
    var w = map.clientWidth, h = map.clientHeight;
    if (px === undefined) { px = w / 2; py = h / 2; }
    // The point under the mouse stays where it is.
    var ax = cx + (px - w / 2) / 256, ay = cy + (py - h / 2) / 256;
    var f = Math.pow(2, levels[i] - z);
    z = levels[i];
    cx = ax * f - (px - w / 2) / 256;
    cy = ay * f - (py - h / 2) / 256;
    draw();
  }

  var drag = null;
  map.addEventListener("mousedown", function (e) { drag = [e.clientX, e.clientY]; e.preventDefault(); });
  window.addEventListener("mousemove", function (e) {
    if (!drag) return;
    cx -= (e.clientX - drag[0]) / 256;
    cy -= (e.clientY - drag[1]) / 256;
    drag = [e.clientX, e.clientY];
    draw();
  });
  window.addEventListener("mouseup", function () { drag = null; });
  map.addEventListener("wheel", function (e) {
    e.preventDefault();
    zoom(e.deltaY < 0 ? 1 : -1, e.clientX, e.clientY);
  }, { passive: false });
  document.getElementById("zoomIn").onclick = function () { zoom(1); };
  document.getElementById("zoomOut").onclick = function () { zoom(-1); };
  window.addEventListener("resize", draw);
  draw();
})();
)JS";
}

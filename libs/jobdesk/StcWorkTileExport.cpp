/*
 * Joins the tiles of stacked layers into one picture or a grid of page pictures, and also makes
 * textures for the 3D views from cached tiles alone. SetExport and ContinueExport fill the
 * settings, Plan turns them into a PLAN in world pixels, and Run hands the pages to RunPage, or a
 * probe to RunProbe, which looks for missing tiles. RunPage goes down the page one tile row at a
 * time: request, decode, draw a band, write it. BMP and TIF pages grow on disk and resume at a
 * row, while JPG, PNG and GIF pages are built in memory and start again whole. The getters copy
 * the report and the picture list under m_reportLock.
 */
#include "jobdesk/StcWorkTileExport.h"
#include "jobdesk/WorkLayers.h"

#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "geodex/Coordinate.h"
#include "gdiplus/Graphics.h"
#include "gdiplus/Image.h"
#include "jobdesk/StcWorkTileDown.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "paintkit/GdalImage.h"
#include "paintkit/Gdiplus.h"
#include "paintkit/LargeBmp.h"
#include "planview/ChildView.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/MapMgr.h"
#include "tilestore/TileGrid.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Tile side for the textures of Mosaic; the exports take their tile size from the grid instead.
constexpr int TILE = 256;
using WorkLayers::MAX_LEVEL;
// In metres. PROJ4_MERCATOR names the same radius, so the origin and pixel size worked out here
// fit the projection written into a TIF.
constexpr double EARTH_RADIUS = 6378137.0;
constexpr double PI = 3.14159265358979323846;
// Tile places of one export at most: a region beyond this is refused.
constexpr long long MAX_PLACES = 50'000'000;
// Opaque white, also behind a wanted place whose tile could not be had.
constexpr QRgb MISSING_TILE = 0xFFFFFFFF;

// The finished working file reaches the disk before it takes the user's name.
bool MoveIntoPlace(const CString& from, const CString& to, CString& why)
{
    // A read-only descriptor will do, as fsync writes out the file's data whoever wrote it.
    const int fd = ::open(from.GetString(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Taken before close, which may set errno itself.
        why = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    // Replaces an existing file in one step. This needs both names on one file system, which holds
    // for a working name that is the target plus ".part".
    if (std::rename(from.GetString(), to.GetString()) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

constexpr const char* PROJ4_MERCATOR =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +wktext "
    "+no_defs";
constexpr const char* PROJ4_GEOGRAPHIC = "+proj=longlat +datum=WGS84 +no_defs";

// A cached tile as a picture; one that claims more pixels than a tile can
// have is refused before it is decoded.
bool DecodeTile(const std::vector<BYTE>& bytes, QImage& out)
{
    // Does not copy: bytes must stay unchanged until the reader is finished, which is before the
    // return.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Comes from the picture's header. A format that cannot tell its size beforehand gives an
    // invalid one and is refused as well.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > CMapImage::MAX_TILE_SIZE || size.height() > CMapImage::MAX_TILE_SIZE)
        return false;
    return reader.read(&out);
}

struct PX {
    double x, y;
};

// The extension of the file name (not of a folder), in lower case.
CString LowerExt(const CString& path)
{
    const int dot = path.ReverseFind('.');
    const int slash = path.ReverseFind('/');
    // A dot in a folder name or at the start of the file name does not count: "/a.b/pic" has its
    // dot at 2 and its slash at 4, "/a/.png" has 3 and 2, and both give an empty extension.
    if (dot <= slash + 1)
        return CString();
    CString ext = path.Mid(dot + 1);
    ext.MakeLower();
    return ext;
}

// Follows the same dot rule as LowerExt, so the two agree on where a name ends.
CString WithoutExt(const CString& path)
{
    const int dot = path.ReverseFind('.');
    const int slash = path.ReverseFind('/');
    return dot > slash + 1 ? path.Left(dot) : path;
}

// The world file's extension of a picture's, as the export file dialog names them.
CString WorldExt(const CString& ext)
{
    static const struct {
        const char* image;
        const char* world;
    } kWorld[] = {{"bmp", "bmw"}, {"jpg", "jpw"}, {"gif", "gfw"}, {"tif", "tfw"}, {"png", "pnw"}};
    for (const auto& row : kWorld)
        if (ext == row.image)
            return row.world;
    return CString();
}

// Formats encoded in one go from a whole page in memory. The answer decides on the size limits in
// Plan and on whether RunPage can resume in the middle of a page.
bool IsMemoryFormat(const CString& ext)
{
    return ext == "jpg" || ext == "png" || ext == "gif";
}

bool HasAlpha(const CString& ext)
{
    return ext == "png" || ext == "tif";
}

// Projects p onto the line and clamps the foot to the segment. From (0, 0) to (10, 0) with p at
// (13, 4), t is 1.3, becomes 1, and the distance is 5. A segment without length gives the distance
// to a.
double SegmentPointDistance(PX a, PX b, PX p)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// Distance between a segment and the box [x0, x1] x [y0, y1] (0 when they meet).
double SegmentBoxDistance(PX a, PX b, double x0, double y0, double x1, double y1)
{
    auto inside = [&](PX p) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; };
    if (inside(a) || inside(b))
        return 0;
    const PX corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // The segment crosses an edge of the box.
    auto cross = [](PX p, PX q, PX r, PX s) {
        // The sign says on which side of the line u-v the point w lies; two segments cross when
        // each separates the ends of the other. A mere touch may fail this strict test, but the
        // distances below then come out as 0.
        auto orient = [](PX u, PX v, PX w) { return (v.x - u.x) * (w.y - u.y) - (v.y - u.y) * (w.x - u.x); };
        const double d1 = orient(r, s, p), d2 = orient(r, s, q), d3 = orient(p, q, r), d4 = orient(p, q, s);
        return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
    };
    double best = 1e300;
    for (int i = 0; i < 4; ++i) {
        const PX r = corners[i], s = corners[(i + 1) % 4];
        if (cross(a, b, r, s))
            return 0;
        // Between segments that do not cross, the shortest way starts at an end of one of them.
        // The corner s needs no test here, as it is r in another turn of the loop.
        best = std::min({best, SegmentPointDistance(a, b, r), SegmentPointDistance(r, s, a),
                         SegmentPointDistance(r, s, b)});
    }
    return best;
}

int ToInt(const WORK_VALUES& v, const char* key, int fallback = -1)
{
    auto it = v.find(key);
    if (it == v.end() || it->second.empty() || it->second.size() > 11)
        return fallback;
    char* stop = nullptr;
    const long n = std::strtol(it->second.c_str(), &stop, 10);
    return *stop || n < INT32_MIN || n > INT32_MAX ? fallback : int(n);
}

// The check for finite values matters because strtod also reads "nan" and "inf" as numbers.
double ToDouble(const WORK_VALUES& v, const char* key, double fallback)
{
    auto it = v.find(key);
    if (it == v.end() || it->second.empty())
        return fallback;
    char* stop = nullptr;
    const double d = std::strtod(it->second.c_str(), &stop);
    return *stop || !std::isfinite(d) ? fallback : d;
}

// Metres north of the equator for a latitude in degrees; lat * PI / 360 is half the angle in
// radians. Latitude 0 gives log(tan(45°)), which is 0.
double MercatorY(double lat)
{
    return EARTH_RADIUS * std::log(std::tan(PI / 4 + lat * PI / 360));
}

// Runs job(i) for i in [0, count) on up to threads threads.
template <class Job>
void ParallelFor(int count, int threads, Job job)
{
    // No more threads than jobs, and at least one, so that a count of 0 falls into the plain loop
    // and does nothing.
    threads = std::clamp(threads, 1, std::max(1, count));
    if (threads == 1) {
        for (int i = 0; i < count; ++i)
            job(i);
        return;
    }
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // The atomic counter gives an index to one thread only. The job itself must stay clear
            // of data that other indexes write.
            for (int i = next++; i < count; i = next++)
                job(i);
        });
    for (std::thread& t : pool)
        t.join();
}

} // namespace

// ------------------------------------------------------------------ the plan

// Where the picture lies and how it is cut into pages, in world pixels of
// the level. Places are tile positions; a place is wanted when it holds a
// part of the region (hollow) or of the route, else always.
struct CStcWorkTileExport::PLAN {
    int scheme = 1;
    TILE_GRID grid{};
    // The level for tile keys: the pixel level plus the grid's levelShift. Positions and sizes
    // stay in pixels of m_nExportLevel.
    int tileLevel = 0;
    // World pixels of the picture; x1 and y1 lie just outside it.
    long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // First and last tile place, both included, unlike the pixel box above.
    long tx0 = 0, ty0 = 0, tx1 = 0, ty1 = 0;
    // Empty for a route, for a region of two points and when hollow was not asked for; RunPage
    // then cuts nothing off.
    std::vector<PX> poly; // the hollow outline
    // One entry a place, row by row from (tx0, ty0).
    std::vector<char> wanted;
    // Size of a full page in pixels; the last column and row of pages may be smaller.
    long pageW = 0, pageH = 0;
    int pageCols = 1, pageRows = 1;
    CString ext;
    bool alpha = false;      // the picture keeps transparency
    bool clearOutside = false; // places or parts outside are hollow
    // Fills the outside where the picture has no transparency; Plan puts the colour of the options
    // here.
    QRgb hollow = 0xFF000000;

    long Width() const { return x1 - x0; }
    long Height() const { return y1 - y0; }
    int Pages() const { return pageCols * pageRows; }
    long Cols() const { return tx1 - tx0 + 1; }
    // Checks no bounds: the place must lie within tx0 to tx1 and ty0 to ty1. With 5 columns from
    // (10, 20), the place (12, 21) has index 7.
    bool Wanted(long tx, long ty) const { return wanted[size_t((ty - ty0) * Cols() + (tx - tx0))] != 0; }
    // The page's box in picture pixels [ax, bx) x [ay, by).
    void PageBox(int page, long& ax, long& ay, long& bx, long& by) const
    {
        // Pages count along the rows. A picture 600 pixels wide with pages of 256 has its third
        // column at 512 to 600, cut by the minimum.
        const int col = page % pageCols, row = page / pageCols;
        ax = col * pageW;
        ay = row * pageH;
        bx = std::min(ax + pageW, Width());
        by = std::min(ay + pageH, Height());
    }
    // The tile places over the page.
    void PageTiles(int page, long& ax, long& ay, long& bx, long& by) const
    {
        // A tile that lies across a page border belongs to both pages. With x0 = 100 and pages and
        // tiles of 256, page 0 covers pixels 100 to 355 and tiles 0 and 1, page 1 covers 356 to
        // 611 and tiles 1 and 2. The upper limits are included, hence the - 1.
        long px0, py0, px1, py1;
        PageBox(page, px0, py0, px1, py1);
        ax = long(std::floor(double(x0 + px0) / grid.tileW));
        bx = long(std::floor(double(x0 + px1 - 1) / grid.tileW));
        ay = long(std::floor(double(y0 + py0) / grid.tileH));
        by = long(std::floor(double(y0 + py1 - 1) / grid.tileH));
    }
    // Progress steps of a page: one for a wanted place, whatever the number of layers.
    int PageSteps(int page) const
    {
        long ax, ay, bx, by;
        PageTiles(page, ax, ay, bx, by);
        int n = 0;
        for (long ty = ay; ty <= by; ++ty)
            for (long tx = ax; tx <= bx; ++tx)
                n += Wanted(tx, ty);
        return n;
    }
    int RowSteps(int page, long ty) const
    {
        long ax, ay, bx, by;
        PageTiles(page, ax, ay, bx, by);
        int n = 0;
        for (long tx = ax; tx <= bx; ++tx)
            n += Wanted(tx, ty);
        return n;
    }
};

// ------------------------------------------------------------ construction

CStcWorkTileExport::CStcWorkTileExport() : CStcWork(1), m_pImages(theImageMgr)
{
    // Without a 2D map the server and level keep their defaults, and an export still works, since
    // it brings its own level and layers.
    if (!the2dMap)
        return;
    m_nLevel = int(the2dMap->m_vCenter.z);
    if (auto* map = dynamic_cast<CMapMgr*>(the2dMap)) {
        // Held while the layer list is read; the front layer lends its server.
        CSingleLock lock(&map->m_lockLayers, TRUE);
        if (!map->m_layers.empty())
            m_pServer = map->m_layers.front()->m_pServer;
    }
}

CStcWorkTileExport::CStcWorkTileExport(MAPSERVER_PTR server, int level, CImageMgr* images)
    : CStcWork(1), m_pServer(std::move(server)), m_nLevel(level), m_pImages(images)
{
}

CStcWorkTileExport::~CStcWorkTileExport()
{
    // Done here, while the members that Run uses and the overrides still exist.
    Close();
}

bool CStcWorkTileExport::Supports(const MAPSERVER& server)
{
    // Web Mercator, the flat Earth plate and Tianditu: square tiles counted
    // east and south from the north-west corner of the world.
    return server.coord == 1 || server.coord == 3 || server.coord == 5;
}

// ------------------------------------------------------- the 3D views' pictures

Gdiplus::Bitmap* CStcWorkTileExport::MakerTexture(CVec2Temp<double> lt, CVec2Temp<double> rb, CSize size,
                                                  const std::function<bool()>& stop)
{
    // At level 22 the world is 256 × 2^22 = 2^30 pixels wide, which fits a 32-bit int; level 23
    // would give 2^31. The caller owns the returned bitmap, and a null means that no picture could
    // be made.
    if (!m_pServer || !Supports(*m_pServer) || m_nLevel < 0 || m_nLevel > 22)
        return nullptr;
    CPoint a, b;
    GetPixelFromCoord(lt, a, m_pServer->coord, m_nLevel);
    GetPixelFromCoord(rb, b, m_pServer->coord, m_nLevel);
    // Minimum and maximum let the two corners come in either order.
    return Mosaic(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y), m_nLevel, size,
                  stop);
}

Gdiplus::Bitmap* CStcWorkTileExport::MakeEarthImage(int level, const std::function<bool()>& stop)
{
    if (!m_pServer || !Supports(*m_pServer) || level < 0 || level > 22)
        return nullptr;
    const long side = long(TILE) << level;
    const int out = int(std::min<long>(side, MAX_MOSAIC));
    return Mosaic(0, 0, side, side, level, CSize(out, out), stop);
}

Gdiplus::Bitmap* CStcWorkTileExport::Mosaic(long x0, long y0, long x1, long y1, int level, CSize size,
                                            const std::function<bool()>& stop)
{
    // Draws the world pixels [x0, x1) x [y0, y1) from the layer's cache and requests nothing, so a
    // texture shows what is there at the moment.
    if (!m_pImages || x1 <= x0 || y1 <= y0 || size.cx <= 0 || size.cy <= 0)
        return nullptr;
    CImageFile* file = m_pImages->GetImageFile(m_pServer.get());
    if (!file)
        return nullptr;
    // Drawn at most MAX_MOSAIC a side: a wider box is drawn smaller first.
    const double scale = std::min(1.0, double(MAX_MOSAIC) / double(std::max(x1 - x0, y1 - y0)));
    QImage mosaic(std::max(1, int(std::ceil((x1 - x0) * scale))), std::max(1, int(std::ceil((y1 - y0) * scale))),
                  QImage::Format_ARGB32);
    // The grey remains wherever a tile is missing or cannot be decoded.
    mosaic.fill(QColor(128, 128, 128));
    QPainter painter(&mosaic);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const long count = 1L << level;
    int found = 0;
    std::vector<BYTE> bytes;
    // Rounds down for negative pixels too: plain division would put pixel -1 into tile 0, here it
    // falls into tile -1.
    auto tileOf = [](long pixel) { return long(std::floor(double(pixel) / TILE)); };
    // Rows end at the edge of the world, while columns may run past it and are wrapped below.
    for (long ty = std::max(0L, tileOf(y0)); ty <= std::min(count - 1, tileOf(y1 - 1)); ++ty)
        for (long tx = tileOf(x0); tx <= tileOf(x1 - 1); ++tx) {
            if (stop && stop())
                return nullptr;
            // Brings a column east or west of the world back into it: of 4 columns, -1 becomes 3.
            // The drawing position keeps the unwrapped tx, so that the picture stays in one piece.
            const long wrapped = ((tx % count) + count) % count;
            const unsigned __int64 key = m_pServer->TileKey(wrapped, ty, level);
            if (!key || !file->GetImageData(key, bytes))
                continue;
            QImage tile;
            if (!DecodeTile(bytes, tile))
                continue;
            const QRectF target((tx * TILE - x0) * scale, (ty * TILE - y0) * scale, TILE * scale, TILE * scale);
            painter.drawImage(target, tile);
            ++found;
        }
    painter.end();
    // Not one tile drawn is reported as a null rather than as a plain grey picture.
    if (!found)
        return nullptr;
    const QImage scaled = mosaic.size() == QSize(size.cx, size.cy)
                              ? mosaic
                              : mosaic.scaled(size.cx, size.cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return new Gdiplus::Bitmap(scaled);
}

// ------------------------------------------------------------ the mosaic export

CString CStcWorkTileExport::PagePath(const CString& path, int row, int column)
{
    // "/out/map.png" with row 2 and column 3 becomes "/out/map_2_3.png". The extension keeps its
    // case here.
    const CString ext = [&] {
        const int dot = path.ReverseFind('.');
        const int slash = path.ReverseFind('/');
        return dot > slash + 1 ? path.Mid(dot) : CString();
    }();
    CString name;
    name.Format("%s_%d_%d%s", WithoutExt(path).GetString(), row, column, ext.GetString());
    return name;
}

MOSAIC_REPORT CStcWorkTileExport::GetReport() const
{
    // Hands out a copy, so the caller needs no lock while the job goes on changing the report.
    std::lock_guard<std::mutex> lock(m_reportLock);
    return m_report;
}

std::vector<CString> CStcWorkTileExport::GetPictures() const
{
    std::lock_guard<std::mutex> lock(m_reportLock);
    return m_pictures;
}

// Has to succeed before Plan, which takes the scheme from the first layer.
BOOL CStcWorkTileExport::Prepare(CString& why)
{
    if (!m_pImages)
        m_pImages = theImageMgr;
    if (!m_pImages) {
        why = "瓦片引擎未启动";
        return FALSE;
    }
    if (m_layers.empty()) {
        why = "没有可导出的图层";
        return FALSE;
    }
    return TRUE;
}

// Turns the settings into the picture's box, the wanted places and the pages. It needs m_points
// and m_layers filled. The result is built aside and moved to m_plan at the end, so a refusal
// leaves the former plan in place.
BOOL CStcWorkTileExport::Plan(CString& why)
{
    auto plan = std::make_unique<PLAN>();
    plan->scheme = m_layers.front()->coord;
    plan->grid = GetTileGrid(plan->scheme);
    const TILE_GRID& grid = plan->grid;
    plan->tileLevel = m_nExportLevel + grid.levelShift;
    plan->ext = LowerExt(m_strPath);
    // One spelling a format, for the comparisons that follow; the user's file name is not touched.
    if (plan->ext == "tiff")
        plan->ext = "tif";
    if (plan->ext == "jpeg")
        plan->ext = "jpg";
    if (plan->ext != "bmp" && plan->ext != "tif" && !IsMemoryFormat(plan->ext)) {
        why = "不支持的图片格式, 请选择 JPG, BMP, TIF, PNG 或 GIF";
        return FALSE;
    }
    // Places are counted from the north downwards, which a grid with rows running up does not
    // follow.
    if (grid.yUp) {
        why = "此图层的瓦片编号不支持拼图";
        return FALSE;
    }
    std::vector<PX> px;
    for (const auto& p : m_points)
        px.push_back({grid.lonToPx(p.x, m_nExportLevel), grid.latToPx(p.y, m_nExportLevel)});
    if (px.size() > 2 && px.front().x == px.back().x && px.front().y == px.back().y)
        px.pop_back();
    double minX = px[0].x, maxX = minX, minY = px[0].y, maxY = minY;
    for (const PX& p : px) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const int tw = grid.tileW, th = grid.tileH;
    double halfPx = 0; // half the route width in pixels
    if (m_bRoute) {
        // Pixels a metre at the route's middle latitude (Mercator ground resolution).
        double lat = 0;
        for (const auto& p : m_points)
            lat += p.y;
        lat /= double(m_points.size());
        // At the equator, level 0 with 256-pixel tiles, a pixel is about 156543 metres wide. The
        // lower limit keeps the division below from meeting a zero near the poles.
        const double metresPerPixel = std::max(1e-9, std::cos(lat * PI / 180) * 2 * PI * EARTH_RADIUS /
                                                           (double(tw) * std::ldexp(1.0, m_nExportLevel)));
        // Kilometres to half a width in pixels: 1 km at the equator and level 10, at about 153
        // metres a pixel, gives 500 / 153, or about 3.3.
        halfPx = std::max(0.0, double(m_fRouteWidth)) * 1000.0 / 2 / metresPerPixel;
        minX -= halfPx, maxX += halfPx, minY -= halfPx, maxY += halfPx;
    }
    plan->tx0 = long(std::floor(minX / tw));
    plan->tx1 = long(std::floor(maxX / tw));
    plan->ty0 = long(std::floor(minY / th));
    plan->ty1 = long(std::floor(maxY / th));
    // A box that ends exactly on a tile border does not reach into the next tile: a right edge at
    // 512 gives place 2 at first, then 1. The first place is kept in any case.
    if (plan->tx1 > plan->tx0 && maxX == double(plan->tx1) * tw)
        --plan->tx1;
    if (plan->ty1 > plan->ty0 && maxY == double(plan->ty1) * th)
        --plan->ty1;
    if ((long long)plan->Cols() * (plan->ty1 - plan->ty0 + 1) > MAX_PLACES) {
        why = "区域太大, 瓦片过多";
        return FALSE;
    }
    if (m_bRoute) {
        // Whole tiles near the line.
        plan->x0 = plan->tx0 * tw, plan->x1 = (plan->tx1 + 1) * tw;
        plan->y0 = plan->ty0 * th, plan->y1 = (plan->ty1 + 1) * th;
    } else {
        // A region is cut to whole pixels, not to whole tiles.
        plan->x0 = std::lround(minX), plan->x1 = std::lround(maxX);
        plan->y0 = std::lround(minY), plan->y1 = std::lround(maxY);
        // An edge pair such as 10.2 and 10.4 rounds to the same pixel and leaves no width.
        if (plan->x1 <= plan->x0 || plan->y1 <= plan->y0) {
            why = "区域太小, 不足一个像素";
            return FALSE;
        }
        // The places are those of the rounded picture.
        plan->tx0 = long(std::floor(double(plan->x0) / tw));
        // The last pixel is x1 - 1. Rounding can pull the edge back over a tile border: 512.3
        // becomes 512, whose last pixel, 511, lies in tile 1 instead of 2.
        plan->tx1 = long(std::floor(double(plan->x1 - 1) / tw));
        plan->ty0 = long(std::floor(double(plan->y0) / th));
        plan->ty1 = long(std::floor(double(plan->y1 - 1) / th));
    }
    const long rows = plan->ty1 - plan->ty0 + 1;
    plan->wanted.assign(size_t(plan->Cols() * rows), 1);
    // A region of two points has no outline to cut along and is exported as its full box, even
    // when hollow was asked for.
    plan->clearOutside = m_bRoute || (m_bHollow && px.size() >= 3);
    if (plan->clearOutside && !m_bRoute)
        plan->poly = px;
    for (long ty = plan->ty0; ty <= plan->ty1; ++ty)
        for (long tx = plan->tx0; tx <= plan->tx1; ++tx) {
            const double bx0 = double(tx) * tw, by0 = double(ty) * th, bx1 = bx0 + tw, by1 = by0 + th;
            bool want = true;
            if (m_bRoute && halfPx > 0) {
                want = false;
                // Compares with half the width because the band reaches equally far to both sides
                // of the line.
                for (size_t i = 0; i + 1 < px.size() && !want; ++i)
                    want = SegmentBoxDistance(px[i], px[i + 1], bx0, by0, bx1, by1) <= halfPx;
            } else if (m_bRoute) {
                // Width 0: the tiles the line passes through.
                want = false;
                // Goes back to longitude and latitude, as TileTouchesRegion converts the points
                // itself.
                for (size_t i = 0; i + 1 < m_points.size() && !want; ++i)
                    want = CStcWorkTileDown::TileTouchesRegion(plan->scheme, {m_points[i], m_points[i + 1]},
                                                               m_nExportLevel, tx, ty) != FALSE;
            } else if (!plan->poly.empty()) {
                want = CStcWorkTileDown::TileTouchesRegion(plan->scheme, m_points, m_nExportLevel, tx, ty) != FALSE;
            }
            plan->wanted[size_t((ty - plan->ty0) * plan->Cols() + (tx - plan->tx0))] = want;
        }
    // A TIF is one file whatever the page settings say; for the other formats m_pages gives the
    // tiles a page has in each direction.
    if (m_bSingle || plan->ext == "tif") {
        plan->pageW = plan->Width();
        plan->pageH = plan->Height();
    } else {
        plan->pageW = std::max(1L, long(m_pages.cx)) * tw;
        plan->pageH = std::max(1L, long(m_pages.cy)) * th;
    }
    // Rounds up, so a remainder gets its own page: 600 pixels with pages of 256 make 3.
    plan->pageCols = int((plan->Width() + plan->pageW - 1) / plan->pageW);
    plan->pageRows = int((plan->Height() + plan->pageH - 1) / plan->pageH);
    plan->alpha = plan->clearOutside && HasAlpha(plan->ext);
    if (theOption) {
        CSingleLock lock(&theOption->m_lock, TRUE);
        // The alpha is forced to opaque, since this colour goes into pictures without
        // transparency.
        plan->hollow = theOption->m_clrHollowFill.GetValue() | 0xFF000000u;
    }
    if (IsMemoryFormat(plan->ext)) {
        const long side = plan->ext == "jpg" ? MAX_JPEG_SIDE : plan->ext == "gif" ? MAX_GIF_SIDE : LONG_MAX;
        // The first page is the largest one, so testing its size covers the rest. The minimum is
        // for a picture smaller than a page.
        const long w = std::min(plan->pageW, plan->Width()), h = std::min(plan->pageH, plan->Height());
        if (w > side || h > side || (long long)w * h > MAX_MEMORY_PIXELS) {
            why.Format("图片过大(%ld×%ld), 请选择 BMP 或 TIF 格式, 或分幅导出", w, h);
            return FALSE;
        }
    }
    m_plan = std::move(plan);
    std::lock_guard<std::mutex> lock(m_reportLock);
    // A fresh report, which also drops the missing places of an earlier probe.
    m_report = MOSAIC_REPORT();
    m_report.width = m_plan->Width();
    m_report.height = m_plan->Height();
    m_report.pages = m_plan->Pages();
    int tiles = 0;
    for (char w : m_plan->wanted)
        tiles += w;
    // Counts a place once, even when two pages share it; the steps of an export count it for both.
    m_report.tiles = tiles;
    return TRUE;
}

// Stores cleaned settings, plans the picture and starts the job or a probe. Points outside the
// latitudes -90 to 90 or not finite are dropped first. A message goes with the refusals made here.
BOOL CStcWorkTileExport::SetExport(const char* path, const std::vector<CVec2Temp<double>>& points, int level,
                                   const CSize& pages, int probe, int single, int, int hollow, float routeWidth,
                                   int route)
{
    if (IsRunning()) {
        SetMessage("已有拼图任务在运行");
        return FALSE;
    }
    std::vector<CVec2Temp<double>> valid;
    for (const auto& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.y) <= 90)
            valid.push_back(p);
    if (valid.size() < 2) {
        SetMessage("未识别有效区域");
        return FALSE;
    }
    if (!path || !*path) {
        SetMessage("没有输出文件");
        return FALSE;
    }
    m_strPath = path;
    m_points = valid;
    m_nExportLevel = std::clamp(level, 0, MAX_LEVEL);
    m_pages = CSize(std::max(1, int(pages.cx)), std::max(1, int(pages.cy)));
    m_bProbe = probe ? 1 : 0;
    m_bSingle = single ? 1 : 0;
    m_bHollow = hollow ? 1 : 0;
    m_bRoute = route ? 1 : 0;
    m_fRouteWidth = std::isfinite(routeWidth) ? std::max(0.0f, routeWidth) : 0.0f;
    m_layers.clear();
    if (!m_servers.empty()) {
        m_layers = m_servers;
    } else if (theLayers) {
        for (int id : theLayers->GetEnableLayers())
            if (MAPSERVER_PTR s = theLayers->GetMapServerById(id))
                m_layers.push_back(s);
    }
    // Layers with tiles of the bottom layer's grid; the user's image layer has none.
    m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(),
                                  [](const MAPSERVER_PTR& s) { return !s || s->index < 0 || s->coord == 11; }),
                   m_layers.end());
    // The same place numbers mean the same ground only within one scheme; layers of another scheme
    // than the bottom one are left out without a message.
    if (!m_layers.empty()) {
        const int scheme = m_layers.front()->coord;
        m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(),
                                      [scheme](const MAPSERVER_PTR& s) { return s->coord != scheme; }),
                       m_layers.end());
    }
    CString why;
    if (!Prepare(why) || !Plan(why)) {
        SetMessage(why);
        return FALSE;
    }
    m_nNextPage = 0;
    m_nNextRow = 0;
    {
        std::lock_guard<std::mutex> lock(m_reportLock);
        m_pictures.clear();
    }
    // Sums the pages, because RunPage counts a tile on a page border once for each page that shows
    // it.
    int total = 0;
    for (int page = 0; page < m_plan->Pages(); ++page)
        total += m_plan->PageSteps(page);
    ResetCounts(m_bProbe ? m_report.tiles : total);
    if (m_nTotal == 0) {
        SetMessage("区域内没有瓦片");
        return FALSE;
    }
    if (!m_bProbe && (m_plan->ext == "bmp" || m_plan->ext == "tif")) {
        // The whole picture's bytes, before a single tile is written.
        unsigned long long need = 0;
        for (int page = 0; page < m_plan->Pages(); ++page) {
            long ax, ay, bx, by;
            m_plan->PageBox(page, ax, ay, bx, by);
            // A BMP is reckoned with its header and row size, a TIF with its bare pixels: 1000 ×
            // 1000 without transparency need 3,000,000 bytes, with it 4,000,000.
            need += m_plan->ext == "bmp" ? CLargeBmp::HEADER_SIZE + CLargeBmp::RowSize(UINT(bx - ax)) * ULONGLONG(by - ay)
                                         : ULONGLONG(bx - ax) * ULONGLONG(by - ay) * (m_plan->alpha ? 4 : 3);
        }
        std::filesystem::path folder = std::filesystem::path(m_strPath.GetString()).parent_path();
        // A bare file name has no folder part and means the current one.
        if (folder.empty())
            folder = ".";
        // m_freeSpace, when set, answers in place of the disk query.
        const ULONGLONG free = m_freeSpace ? m_freeSpace(folder.c_str()) : GetDiskFreeSpaceA(folder.c_str());
        if (free < need) {
            SetMessage(LARGEBMP_DISK_FULL);
            return FALSE;
        }
    }
    CString plan;
    plan.Format("%s %d 级, %ld×%ld 像素, %d 幅, 共 %d 个瓦片", m_bProbe ? "探测" : "拼图", m_nExportLevel,
                m_report.width, m_report.height, m_report.pages, m_report.tiles);
    SetPlan(plan);
    // A probe writes no state here, so it does not replace that of an unfinished export.
    if (!m_bProbe)
        Save();
    return StartJob("TileExport");
}

// Restores the settings, plans anew and starts at the saved page and row. These two numbers mean
// something only if Plan cuts the picture as it did before, so whatever Plan reads from the
// settings has to be saved as well.
BOOL CStcWorkTileExport::ContinueExport()
{
    if (IsRunning())
        return TRUE;
    WORK_VALUES v;
    if (!LoadState(v))
        return FALSE;
    std::vector<CVec2Temp<double>> points;
    if (!ParseWorkPoints(v["points"], points) || points.size() < 2 || v["path"].empty())
        return FALSE;
    const int level = ToInt(v, "level"), page = ToInt(v, "page"), row = ToInt(v, "row");
    const int cx = ToInt(v, "pagesx"), cy = ToInt(v, "pagesy");
    // Missing numbers arrive as -1 and fail here, before a field of the object has changed.
    if (level < 0 || level > MAX_LEVEL || page < 0 || row < 0 || cx < 1 || cy < 1)
        return FALSE;
    std::vector<MAPSERVER_PTR> layers;
    switch (WorkLayers::Parse(v["layers"], m_servers, layers)) {
    case WorkLayers::DAMAGED:
        return FALSE;
    case WorkLayers::GONE:
        SetMessage("上次拼图的图层已不存在");
        return FALSE;
    case WorkLayers::FOUND:
        break;
    }
    if (layers.empty())
        return FALSE;
    m_strPath = v["path"].c_str();
    m_points = points;
    m_nExportLevel = level;
    m_pages = CSize(cx, cy);
    // Saved states come from exports only, so the probe flag is cleared.
    m_bProbe = 0;
    m_bSingle = ToInt(v, "single", 0) ? 1 : 0;
    m_bHollow = ToInt(v, "hollow", 0) ? 1 : 0;
    m_bRoute = ToInt(v, "route", 0) ? 1 : 0;
    m_fRouteWidth = float(std::max(0.0, ToDouble(v, "width", 0)));
    m_layers = layers;
    CString why;
    if (!Prepare(why) || !Plan(why)) {
        SetMessage(why);
        return FALSE;
    }
    // Run saves no page number past the last page, so such a state does not belong to this plan.
    if (page >= m_plan->Pages())
        return FALSE;
    int total = 0;
    for (int p = 0; p < m_plan->Pages(); ++p)
        total += m_plan->PageSteps(p);
    ResetCounts(total);
    m_nNextPage = page;
    m_nNextRow = row;
    // Set after ResetCounts, so that progress goes on from the saved figures.
    m_nDone = std::max(0, ToInt(v, "done", 0));
    m_nCached = std::max(0, ToInt(v, "cached", 0));
    m_nFailed = std::max(0, ToInt(v, "failed", 0));
    {
        std::lock_guard<std::mutex> lock(m_reportLock);
        m_pictures.clear();
        // Tabs part the paths, as Save wrote them; pages finished earlier thus stay in the list.
        std::stringstream done(v["pictures"]);
        for (std::string picture; std::getline(done, picture, '\t');)
            if (!picture.empty())
                m_pictures.push_back(picture.c_str());
    }
    CString plan;
    plan.Format("继续拼图 %d 级, %ld×%ld 像素, %d 幅, 从第 %d 幅继续", m_nExportLevel, m_report.width,
                m_report.height, m_report.pages, page + 1);
    SetPlan(plan);
    return StartJob("TileExport");
}

// Writes the settings together with the position, so one state is enough to go on. The row counts
// tile rows from the top of the page.
void CStcWorkTileExport::Save()
{
    WORK_VALUES v;
    v["path"] = m_strPath.GetString();
    v["points"] = FormatWorkPoints(m_points);
    v["level"] = std::to_string(m_nExportLevel);
    v["pagesx"] = std::to_string(m_pages.cx);
    v["pagesy"] = std::to_string(m_pages.cy);
    v["single"] = std::to_string(m_bSingle);
    v["hollow"] = std::to_string(m_bHollow);
    v["route"] = std::to_string(m_bRoute);
    char width[32];
    // Nine significant digits bring back exactly the same float, and with it the same band of
    // wanted tiles.
    std::snprintf(width, sizeof width, "%.9g", double(m_fRouteWidth));
    v["width"] = width;
    std::string ids;
    for (const auto& l : m_layers)
        ids += (ids.empty() ? "" : ",") + std::to_string(l->id);
    v["layers"] = ids;
    v["page"] = std::to_string(m_nNextPage);
    v["row"] = std::to_string(m_nNextRow);
    v["done"] = std::to_string(m_nDone);
    v["cached"] = std::to_string(m_nCached);
    v["failed"] = std::to_string(m_nFailed);
    std::string pictures;
    {
        std::lock_guard<std::mutex> lock(m_reportLock);
        for (const CString& p : m_pictures)
            pictures += std::string(pictures.empty() ? "" : "\t") + p.GetString();
    }
    v["pictures"] = pictures;
    SaveState(v);
}

// Works through the pages from m_nNextPage. A page that fails or is stopped ends the job before
// ClearState, so the saved position remains for ContinueExport.
int CStcWorkTileExport::Run()
{
    if (m_bProbe)
        return RunProbe();
    for (int page = m_nNextPage; page < m_plan->Pages(); ++page) {
        const int end = RunPage(page);
        if (end != WS_DONE)
            return end;
        m_nNextPage = page + 1;
        m_nNextRow = 0;
        // After the last page there is nothing to go on with, and ClearState follows at once.
        if (m_nNextPage < m_plan->Pages())
            Save();
    }
    ClearState();
    CString text;
    text.Format("拼图完毕: %d 幅, 下载 %d, 缓存 %d, 失败 %d", m_plan->Pages(), int(m_nDone), int(m_nCached),
                int(m_nFailed));
    SetMessage(text);
    AfxTraceTime("%s: %s", text.GetString(), m_strPath.GetString());
    return WS_DONE;
}

// Looks up the wanted places in the caches without requesting a tile. Here m_nCached counts
// complete places and m_nFailed those that lack something.
int CStcWorkTileExport::RunProbe()
{
    const PLAN& plan = *m_plan;
    std::vector<CImageFile*> files;
    for (const auto& layer : m_layers)
        files.push_back(m_pImages->GetImageFile(layer.get()));
    // Tile columns around the world; the clamp keeps the shift within the range of a 32-bit long.
    const long count = 1L << std::clamp(plan.tileLevel, 0, 30);
    std::vector<CPoint> missing;
    for (long ty = plan.ty0; ty <= plan.ty1; ++ty) {
        if (!WaitWhilePaused()) {
            SetMessage("探测已停止");
            return WS_STOPPED;
        }
        for (long tx = plan.tx0; tx <= plan.tx1; ++tx) {
            if (!plan.Wanted(tx, ty))
                continue;
            const long x = plan.grid.wraps ? ((tx % count) + count) % count : tx;
            bool all = true;
            // One layer without its tile makes the place missing; a key of 0 or a layer without a
            // cache file counts as that too.
            for (size_t i = 0; i < m_layers.size() && all; ++i) {
                const unsigned __int64 key = m_layers[i]->TileKey(x, ty, plan.tileLevel);
                all = key && files[i] && files[i]->HasImage(key);
            }
            if (all) {
                ++m_nCached;
            } else {
                ++m_nFailed;
                // Keeps the unwrapped column, so the entry matches the places of the plan.
                missing.emplace_back(int(tx), int(ty));
            }
        }
    }
    CString text;
    {
        std::lock_guard<std::mutex> lock(m_reportLock);
        m_report.missing = missing;
        text.Format("探测: 图片 %ld×%ld 像素, %d 幅, %d 个瓦片, 缺少 %d 个瓦片", m_report.width, m_report.height,
                    m_report.pages, m_report.tiles, int(missing.size()));
    }
    // The message names the first eight places; the report holds the full list.
    for (size_t i = 0; i < missing.size() && i < 8; ++i) {
        CString one;
        one.Format("%s%d,%d", i ? " " : ": ", missing[i].x, missing[i].y);
        text += one;
    }
    if (missing.size() > 8)
        text += " ...";
    SetMessage(text);
    return WS_DONE;
}

namespace {

// Lines of the graticule across size pixels cut into cells.
std::vector<long> GraticuleLines(long size, int cells)
{
    std::vector<long> lines;
    if (cells <= 0)
        return lines;
    const long step = size / cells;
    // More cells than pixels would make the step 0, and the loop below would not end.
    if (step <= 0)
        return lines;
    // Stops half a step before the edge, so the remainder of the division makes no extra line
    // there. For 1000 pixels in 3 cells the step is 333 and the end 833: lines at 333 and 666,
    // none at 999.
    const long end = long(double(size) - double(step) * 0.5);
    for (long x = step; x < end; x += step)
        lines.push_back(x);
    return lines;
}

QColor ToQColor(const Gdiplus::Color& c)
{
    return QColor(c.GetR(), c.GetG(), c.GetB(), c.GetA());
}

} // namespace

// The graticule and the watermark of a page, drawn once and laid over each
// band of it; null when the options ask for neither.
static std::unique_ptr<QPicture> MakeOverlay(const TILE_GRID& grid, int level, long worldX, long worldY, long width,
                                             long height)
{
    if (!theOption)
        return nullptr;
    COption::GRATICULE graticule;
    int watermark = 0;
    std::vector<std::pair<long, CString>> lngs, lats;
    {
        // Copies the settings and makes the label texts under one lock, so lines and labels come
        // from the same state of the options.
        CSingleLock lock(&theOption->m_lock, TRUE);
        graticule = theOption->m_Graticule;
        watermark = theOption->m_WaterMark.m_nMode;
        if (graticule.m_bInMosaic) {
            for (long x : GraticuleLines(width, graticule.m_nColumns))
                lngs.emplace_back(x, theOption->GetTextLng(float(grid.pxToLon(double(worldX + x), level))));
            for (long y : GraticuleLines(height, graticule.m_nRows))
                lats.emplace_back(y, theOption->GetTextLat(float(grid.pxToLat(double(worldY + y), level))));
        }
    }
    if (!graticule.m_bInMosaic && watermark == 0)
        return nullptr;
    // A QPicture records the drawing commands. RunPage replays them shifted for each band, so
    // lines and letters join across band borders.
    auto picture = std::make_unique<QPicture>();
    QPainter painter(picture.get());
    if (graticule.m_bInMosaic) {
        // The + 1 turns a stored width of 0 into a line one pixel wide.
        painter.setPen(QPen(ToQColor(graticule.m_clrLine), graticule.m_nLineWidth + 1));
        for (const auto& [x, text] : lngs)
            painter.drawLine(QPointF(double(x), 0), QPointF(double(x), double(height)));
        for (const auto& [y, text] : lats)
            painter.drawLine(QPointF(0, double(y)), QPointF(double(width), double(y)));
        QFont font(QString::fromWCharArray(static_cast<const wchar_t*>(graticule.m_bstrFont)));
        font.setPixelSize(std::max(6, graticule.m_nFontSize));
        painter.setFont(font);
        const QFontMetrics metrics(font);
        auto label = [&](const QPointF& at, const CString& text) {
            const QString t = QString::fromUtf8(text.GetString());
            // Text is placed by its baseline, so the ascent is added to hang it below the line. A
            // black copy one pixel off goes first, as a shadow.
            const QPointF base = at + QPointF(2, metrics.ascent() + 2);
            painter.setPen(QColor(0, 0, 0));
            painter.drawText(base + QPointF(1, 1), t);
            painter.setPen(ToQColor(graticule.m_clrFont));
            painter.drawText(base, t);
        };
        // Labels stand at the crossings, the longitude first and the latitude one text line lower;
        // with lines in one direction only there are none.
        for (const auto& [x, text] : lngs)
            for (const auto& [y, unused] : lats)
                label(QPointF(double(x), double(y)), text);
        for (const auto& [y, text] : lats)
            for (const auto& [x, unused] : lngs)
                label(QPointF(double(x), double(y) + metrics.height()), text);
    }
    if (watermark != 0) {
        Gdiplus::Graphics g(&painter);
        // The size goes in as blocks of 256 pixels, rounded up: 600 pixels are 3 blocks.
        theOption->WriteWaterMark(g, CSize(int((width + 255) / 256), int((height + 255) / 256)));
    }
    painter.end();
    return picture;
}

// Makes one page with its georeference files. Returns WS_DONE once they are written, WS_STOPPED on
// a stop and WS_FAILED with a message; Run passes the last two on.
int CStcWorkTileExport::RunPage(int page)
{
    const PLAN& plan = *m_plan;
    const int tw = plan.grid.tileW, th = plan.grid.tileH;
    long ax, ay, bx, by;
    plan.PageBox(page, ax, ay, bx, by);
    const long W = bx - ax, H = by - ay;
    const long worldX = plan.x0 + ax, worldY = plan.y0 + ay;
    long tax, tay, tbx, tby;
    plan.PageTiles(page, tax, tay, tbx, tby);
    // Several pages get row and column numbers, counted from 1, in their names; a single one takes
    // the user's name as it is.
    const CString path =
        plan.Pages() > 1 ? PagePath(m_strPath, page / plan.pageCols + 1, page % plan.pageCols + 1) : m_strPath;
    const CString& ext = plan.ext;
    const bool memory = IsMemoryFormat(ext);
    const long count = 1L << std::clamp(plan.tileLevel, 0, 30);

    // Where the page stands: a page made in memory starts again whole.
    long firstRow = tay + (memory ? 0 : m_nNextRow);
    // When a half-written file cannot be reopened, its rows are drawn and counted again, so their
    // steps are taken back first. With 30 steps to return, 20 cached and 15 done, 20 come off the
    // cached and 10 off the done. This keeps the sum right, not the share of each counter.
    auto backToPageStart = [&] {
        int again = 0;
        for (long ty = tay; ty < firstRow; ++ty)
            again += plan.RowSteps(page, ty);
        const int fromCached = std::min(again, int(m_nCached));
        m_nCached -= fromCached;
        again -= fromCached;
        const int fromDone = std::min(again, int(m_nDone));
        m_nDone -= fromDone;
        m_nFailed = std::max(0, m_nFailed - (again - fromDone));
        firstRow = tay;
    };
    if (memory && m_nNextRow > 0)
        backToPageStart();

    // Georeference of the page.
    const bool mercator = plan.scheme == 1 || plan.scheme == 2;
    const bool geographic = plan.scheme == 3 || plan.scheme == 5;
    GEO_TIFF geo{};
    {
        // Longitude and latitude of the page's edges, from its own corner rather than the whole
        // picture's, so each page can be placed by itself.
        const double lon0 = plan.grid.pxToLon(double(worldX), m_nExportLevel);
        const double lon1 = plan.grid.pxToLon(double(worldX + W), m_nExportLevel);
        const double lat0 = plan.grid.pxToLat(double(worldY), m_nExportLevel);
        const double lat1 = plan.grid.pxToLat(double(worldY + H), m_nExportLevel);
        geo.corner1X = lon0, geo.corner1Y = lat0, geo.corner2X = lon1, geo.corner2Y = lat1;
        if (mercator) {
            geo.originX = lon0 * PI / 180 * EARTH_RADIUS;
            geo.originY = MercatorY(lat0);
            geo.pixelWidth = (lon1 - lon0) * PI / 180 * EARTH_RADIUS / double(W);
            // Rows are evenly spaced in projected metres, not in degrees, so the height is taken
            // between two MercatorY values. North comes first, which makes it positive.
            geo.pixelHeight = (MercatorY(lat0) - MercatorY(lat1)) / double(H);
        } else {
            geo.originX = lon0, geo.originY = lat0;
            geo.pixelWidth = (lon1 - lon0) / double(W);
            geo.pixelHeight = (lat0 - lat1) / double(H);
        }
    }

    // A large picture grows row by row under a working name, so a stopped or
    // killed job resumes it and the user's file is replaced only when whole.
    const CString work = path + ".part";
    CLargeBmp bmp;
    std::unique_ptr<CGdalImage> tif;
    QImage picture;
    if (ext == "bmp") {
        // Reopens the working file only when rows are already in it. If that fails, the counts go
        // back and the page begins in a new file.
        if (firstRow == tay || !bmp.OpenBmpFile(work, UINT(W), UINT(H))) {
            if (firstRow != tay)
                backToPageStart();
            if (!bmp.CreateBmpFile(work, UINT(W), UINT(H))) {
                SetMessage(CString("无法创建文件 ") + path + ": " + bmp.Error());
                return WS_FAILED;
            }
        }
    } else if (ext == "tif") {
        tif.reset(CGdalImage::Create());
        if (!tif) {
            SetMessage("缺少 GDAL 库, 无法写 TIF");
            return WS_FAILED;
        }
        // The same choice as for BMP: go on in the working file, or count back and create it.
        if (firstRow == tay || !tif->Reopen(work, int(W), int(H), plan.alpha)) {
            if (firstRow != tay)
                backToPageStart();
            CSize block(tw, th);
            if (!tif->OpenTiled(work, int(W), int(H), block, plan.alpha)) {
                SetMessage(CString("无法创建文件 ") + path);
                return WS_FAILED;
            }
        }
        // The six numbers follow GDAL's geotransform: origin x, pixel width, 0, origin y, 0, pixel
        // height. The height is negative because rows run south.
        if (mercator || geographic)
            tif->SetProjGeo(mercator ? PROJ4_MERCATOR : PROJ4_GEOGRAPHIC, geo.originX, geo.pixelWidth, 0,
                            geo.originY, 0, -geo.pixelHeight);
    } else {
        picture = QImage(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
        // Qt gives a null image when the memory cannot be had.
        if (picture.isNull()) {
            SetMessage("内存不足, 无法生成图片");
            return WS_FAILED;
        }
    }
    const std::unique_ptr<QPicture> overlay = MakeOverlay(plan.grid, m_nExportLevel, worldX, worldY, W, H);

    std::vector<CImageFile*> files;
    for (const auto& layer : m_layers)
        files.push_back(m_pImages->GetImageFile(layer.get()));
    const size_t layers = m_layers.size();

    auto stop = [&](const char* why) {
        if (memory) {
            backToPageStart();
            m_nNextRow = 0;
        }
        bmp.CloseBmpFile();
        if (tif)
            tif->Close();
        Save();
        SetMessage(why);
        return WS_STOPPED;
    };

    for (long ty = firstRow; ty <= tby; ++ty) {
        if (!WaitWhilePaused())
            return stop("拼图已停止");
        // The part of the tile row that lies on the page. With tiles of 256 and a page from 100 to
        // 600, row 0 gives a band of 156 pixels at 0, and row 2 gives 88 pixels at 412.
        const long wy0 = std::max(ty * long(th), worldY), wy1 = std::min((ty + 1) * long(th), worldY + H);
        const long bandY = wy0 - worldY, bandH = wy1 - wy0;

        // One wanted place of the row, its lists indexed by layer. An empty byte list or a null
        // image stands for a tile that is not there.
        struct CELL {
            long tx = 0;
            std::vector<unsigned __int64> keys;
            std::vector<std::vector<BYTE>> bytes;
            std::vector<QImage> images;
            bool fetched = false, failed = false;
        };
        std::vector<CELL> cells;
        for (long tx = tax; tx <= tbx; ++tx) {
            if (!plan.Wanted(tx, ty))
                continue;
            CELL cell;
            cell.tx = tx;
            cell.keys.resize(layers);
            cell.bytes.resize(layers);
            cell.images.resize(layers);
            // Wrapped for the key only; cell.tx stays as planned, because the drawing position
            // comes from it.
            const long x = plan.grid.wraps ? ((tx % count) + count) % count : tx;
            for (size_t l = 0; l < layers; ++l)
                cell.keys[l] = m_layers[l]->TileKey(x, ty, plan.tileLevel);
            cells.push_back(std::move(cell));
        }
        // Missing tiles are fetched first, through the download workers.
        std::vector<std::pair<size_t, std::shared_ptr<CMapImage>>> pending;
        // The whole row is requested before the first wait, so the workers can fetch its tiles
        // side by side.
        for (size_t c = 0; c < cells.size(); ++c)
            for (size_t l = 0; l < layers; ++l) {
                const unsigned __int64 key = cells[c].keys[l];
                // A key of 0 is passed over here and counted as failed when its image turns out to
                // be null.
                if (!key || (files[l] && files[l]->HasImage(key)))
                    continue;
                if (auto item = m_pImages->Request(m_layers[l], key))
                    pending.emplace_back(c, item);
                else
                    cells[c].failed = true;
            }
        for (const auto& [c, item] : pending) {
            for (;;) {
                const int st = item->GetStatus();
                if (st != DS_UNLOAD && st != DS_UNDOWN && st != DS_LOADING && st != DS_DOWNING)
                    break;
                // A stop here leaves the row unwritten and uncounted, as its places enter the
                // counters only while drawing.
                if (!Sleep(10))
                    return stop("拼图已停止");
            }
            if (item->GetStatus() == DS_LOADED)
                cells[c].fetched = true;
        }
        // Reads fetched and cached tiles alike from the cache file, one after another; just the
        // decoding below is spread over threads.
        for (CELL& cell : cells)
            for (size_t l = 0; l < layers; ++l)
                if (!cell.keys[l] || !files[l] || !files[l]->GetImageData(cell.keys[l], cell.bytes[l]))
                    cell.bytes[l].clear();
        // One index names a cell and a layer: with 2 layers, 5 is layer 1 of cell 2. The threads
        // therefore write to different images.
        ParallelFor(int(cells.size() * layers), m_nThreads, [&](int i) {
            CELL& cell = cells[size_t(i) / layers];
            const size_t l = size_t(i) % layers;
            if (!cell.bytes[l].empty() && !DecodeTile(cell.bytes[l], cell.images[l]))
                cell.images[l] = QImage();
        });

        // Starts with the look of the places that are not wanted: transparent, the hollow colour,
        // or white when nothing is to be cleared.
        QImage band(int(W), int(bandH), QImage::Format_ARGB32_Premultiplied);
        band.fill(plan.clearOutside ? (plan.alpha ? QColor(0, 0, 0, 0) : QColor::fromRgba(plan.hollow))
                                    : QColor::fromRgba(MISSING_TILE));
        {
            QPainter painter(&band);
            for (CELL& cell : cells) {
                // Relative to the band, so it can be negative for a tile cut by the page's edge;
                // the painter clips the rest.
                const QPoint at(int(cell.tx * tw - worldX), int(ty * th - wy0));
                // Covers the hollow background, so a gap inside the region shows white instead of
                // looking like the outside.
                if (plan.clearOutside)
                    painter.fillRect(QRect(at, QSize(tw, th)), QColor::fromRgba(MISSING_TILE));
                bool any = false;
                for (size_t l = 0; l < layers; ++l) {
                    if (cell.images[l].isNull()) {
                        // One missing layer marks the place as failed, though the other layers are
                        // still drawn.
                        cell.failed = true;
                        continue;
                    }
                    painter.drawImage(at, cell.images[l]);
                    any = true;
                }
                if (!any)
                    cell.failed = true;
                // A place enters one counter only, failed before fetched before cached, so a full
                // page adds exactly PageSteps.
                if (cell.failed)
                    ++m_nFailed;
                else if (cell.fetched)
                    ++m_nDone;
                else
                    ++m_nCached;
            }
            if (overlay) {
                // The overlay is recorded in page coordinates and moved up by the band's start;
                // the reset afterwards matters because the outline below is in band coordinates.
                painter.translate(0, -double(bandY));
                painter.drawPicture(0, 0, *overlay);
                painter.resetTransform();
            }
            // Comes after the overlay, so the graticule and the watermark are cut off at the
            // outline too.
            if (!plan.poly.empty()) {
                QPolygonF outline;
                for (const PX& p : plan.poly)
                    outline << QPointF(p.x - double(worldX), p.y - double(wy0));
                QPainterPath outside;
                outside.addRect(QRectF(0, 0, double(W), double(bandH)));
                QPainterPath inside;
                inside.addPolygon(outline);
                inside.closeSubpath();
                // Replaces the pixels instead of blending; painting a transparent colour over them
                // would otherwise change nothing.
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillPath(outside.subtracted(inside),
                                 plan.alpha ? QColor(0, 0, 0, 0) : QColor::fromRgba(plan.hollow));
            }
        }
        bool written = true;
        CString why;
        if (ext == "bmp") {
            Gdiplus::Bitmap bitmap(band);
            written = bmp.WriteBmpToFile(&bitmap, CPoint(0, int(bandY)), 0);
            why = bmp.Error();
        } else if (tif) {
            // With transparency the colours go back to plain, not premultiplied, values. Without
            // it the band is opaque, and both forms hold the same bytes.
            const QImage out = plan.alpha ? band.convertToFormat(QImage::Format_ARGB32) : band;
            written = tif->AddBgra(out.constBits(), int(out.bytesPerLine()), int(W), int(bandH), CPoint(0, int(bandY)));
        } else {
            QPainter painter(&picture);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPoint(0, int(bandY)), band);
        }
        if (!written) {
            bmp.CloseBmpFile();
            if (tif)
                tif->Close();
            SetMessage(CString("无法写入文件 ") + path + (why.IsEmpty() ? CString() : CString(": ") + why));
            // Keeps the last row written in full, since m_nNextRow moves on only after a
            // successful write.
            Save();
            return WS_FAILED;
        }
        if (!memory) {
            m_nNextRow = int(ty - tay + 1);
            // Flushed before the state is saved, so the saved row does not run ahead of what was
            // handed to the file.
            if (tif)
                tif->Flush();
            Save();
        }
    }

    if (ext == "bmp" || tif) {
        if (tif)
            tif->Close();
        else
            bmp.CloseBmpFile();
        CString error;
        // If this fails, the saved row is already past the last one; continuing then finds no rows
        // to draw in the reopened file and tries the move again.
        if (!MoveIntoPlace(work, path, error)) {
            SetMessage(CString("无法保存 ") + path + ": " + error);
            Save();
            return WS_FAILED;
        }
    } else {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        bool encoded = false;
        if (ext == "jpg") {
            // Used when there are no options to ask.
            int quality = 100;
            if (theOption) {
                CSingleLock lock(&theOption->m_lock, TRUE);
                quality = std::clamp(theOption->m_nJpegQuality, 0, 100);
            }
            // JPEG holds no transparency, so the picture is reduced to plain RGB first.
            encoded = picture.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPG", quality);
        } else if (ext == "png") {
            encoded = (plan.alpha ? picture.convertToFormat(QImage::Format_ARGB32)
                                  : picture.convertToFormat(QImage::Format_RGB32))
                          .save(&buffer, "PNG");
        } else {
            Gdiplus::Bitmap bitmap(picture.convertToFormat(QImage::Format_RGB32));
            CLSID clsid{};
            std::vector<BYTE> gif;
            encoded = CGdiplus::GetImageCLSID("gif", clsid) && bitmap.Save(gif, &clsid) == Gdiplus::Ok;
            bytes = QByteArray(reinterpret_cast<const char*>(gif.data()), qsizetype(gif.size()));
        }
        CString error;
        // A picture that could not be encoded ends the test before the user's file is touched, and
        // the message then carries no further reason.
        if (!encoded || !FileBufferWriteAtomic(path, bytes.constData(), size_t(bytes.size()), &error)) {
            SetMessage(CString("无法保存 ") + path + (error.IsEmpty() ? CString() : CString(": ") + error));
            Save();
            return WS_FAILED;
        }
    }
    if (mercator || geographic) {
        const CString world = WorldExt(ext);
        CString error;
        // A format without a world file extension skips the first half and still gets its .prj.
        if ((!world.IsEmpty() && !CCoordinate::WriteWorld(WithoutExt(path) + "." + world, geo, &error)) ||
            !CCoordinate::WritePrj(path, geographic ? 5 : 1, &error)) {
            SetMessage(CString("无法保存地理参考文件: ") + error);
            Save();
            return WS_FAILED;
        }
    }
    std::lock_guard<std::mutex> lock(m_reportLock);
    // Listed only now, so GetPictures names pages that are complete with their georeference files.
    m_pictures.push_back(path);
    return WS_DONE;
}

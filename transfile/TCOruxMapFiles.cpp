/*
 * Lists OruxMaps packages in a tree and merges them into one new package. AddFile scans a
 * calibration text into a file record with its layers, turns their geographic bounds into
 * world-pixel boxes and hangs both on tree items, which only point to records owned through
 * m_files. Combine then goes level by level: it joins the layers' bounds, has DrawFile paint each
 * output tile from the packages' cached chunks, and stores the tile as JPEG. The calibration text
 * is written last, once every level is committed. Combine reads m_files and uses the chunk caches
 * without a lock, so the list must not change while it runs.
 */
#include "transfile/TCOruxMapFiles.h"

#include "basekit/AtomicFile.h"
#include "basekit/DlgProgress.h"
#include "basekit/Trace.h"
#include "geodex/Coordinate.h"
#include "paintkit/Gdiplus.h"
#include "transfile/OruxCalibration.h"
#include "win/MessageBox.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

constexpr int TILE = 512;
// Half a tile: merged layers are sized in whole quarters, so their last column or row of tiles may
// be only half used.
constexpr int QUARTER = 256;
constexpr size_t CACHE_CHUNKS = 6;

// The number after the next `attribute="` from pos; false when there is none.
bool NumberAfter(std::string_view text, size_t pos, std::string_view attribute, double& value)
{
    const std::string key = std::string(attribute) + "=\"";
    const size_t at = text.find(key, pos);
    if (at == std::string_view::npos)
        return false;
    // A view has no terminating null, which strtod needs, so a bounded piece is copied. Text that
    // is not a number gives 0 and still counts as found.
    const std::string number(text.substr(at + key.size(), 64));
    value = std::strtod(number.c_str(), nullptr);
    return true;
}

bool IntAfter(std::string_view text, size_t pos, std::string_view attribute, int& value)
{
    double v = 0;
    if (!NumberAfter(text, pos, attribute, v))
        return false;
    // NaN, infinities and magnitudes from 1e9 up become 0, since converting a double outside the
    // range of int is undefined. Fractions are cut off towards zero.
    value = std::isfinite(v) && std::fabs(v) < 1e9 ? int(v) : 0;
    return true;
}

bool StartsWith(std::string_view text, size_t pos, std::string_view word)
{
    // compare throws when pos is past the end; the scan passes at most text.size(), where the
    // comparison simply fails.
    return text.compare(pos, word.size(), word) == 0;
}

long long PixelOf(double pixel)
{
    return std::isfinite(pixel) ? std::llround(pixel) : 0;
}

} // namespace

CString CTCOruxMapFiles::ORUX_LAYER::GetText() const
{
    CString text;
    text.Format("%s(%f,%f %f,%f)", name.GetString(), bound.lt.x, bound.lt.y, bound.br.x, bound.br.y);
    return text;
}

CString CTCOruxMapFiles::ORUX_FILE::GetText() const
{
    CString text;
    text.Format("%s(%d:%d)", name.GetString(), int(layers.size()), tileCount);
    return text;
}

CTCOruxMapFiles::ORUX_FILE::~ORUX_FILE()
{
    for (ORUX_LAYER* layer : layers)
        delete layer;
}

CTCOruxMapFiles::ORUX_LAYER* CTCOruxMapFiles::ORUX_FILE::Layer(int level) const
{
    for (ORUX_LAYER* layer : layers)
        if (layer->level == level)
            return layer;
    return nullptr;
}

// Looks the chunk up in a small most-recently-used list before asking the database. The image
// stays owned by the cache and can be dropped by a later call, so a caller must finish with it
// before fetching more chunks.
Gdiplus::Image* CTCOruxMapFiles::ORUX_FILE::Chunk(int x, int y, int z)
{
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->x == x && it->y == y && it->z == z) {
            // splice relinks the node without copying it, so the image pointer stays the same.
            cache.splice(cache.begin(), cache, it);
            return cache.front().image.get();
        }
    }
    // A null image is stored as well, so a chunk that gave none is not asked for again while its
    // entry lasts.
    cache.push_front({x, y, z, std::unique_ptr<Gdiplus::Image>(db.GetImage(x, y, z))});
    if (cache.size() > CACHE_CHUNKS)
        cache.pop_back();
    return cache.front().image.get();
}

std::vector<CTCOruxMapFiles::SCANNED> CTCOruxMapFiles::ScanCalibration(std::string_view text)
{
    std::vector<SCANNED> records;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        ++pos;
        if (StartsWith(text, pos, "MapCalibration")) {
            SCANNED record;
            if (!IntAfter(text, pos, "layerLevel", record.level))
                break;
            records.push_back(record);
        } else if (StartsWith(text, pos, "MapName")) {
            // The name sits in a CDATA section, and "A[" matches the end of its opening:
            // <![CDATA[Hill]]> gives "Hill", up to the first closing bracket.
            const size_t open = text.find("A[", pos);
            if (open == std::string_view::npos)
                break;
            const size_t close = text.find(']', open + 2);
            if (close == std::string_view::npos)
                break;
            if (!records.empty())
                records.back().name = CString(text.substr(open + 2, close - open - 2));
        } else if (records.size() > 1) {
            // Reached only from the second calibration on, so the same elements of the package
            // itself are ignored. A break here ends the whole scan, but the layer is already in
            // records and keeps the fields read up to then.
            SCANNED& layer = records.back();
            if (StartsWith(text, pos, "MapChunks")) {
                if (!IntAfter(text, pos, "xMax", layer.xMax) || !IntAfter(text, pos, "yMax", layer.yMax))
                    break;
            } else if (StartsWith(text, pos, "MapDimensions")) {
                if (!IntAfter(text, pos, "height", layer.height) || !IntAfter(text, pos, "width", layer.width))
                    break;
            } else if (StartsWith(text, pos, "MapBounds")) {
                if (!NumberAfter(text, pos, "minLat", layer.minLat) || !NumberAfter(text, pos, "maxLat", layer.maxLat)
                    || !NumberAfter(text, pos, "minLon", layer.minLon) || !NumberAfter(text, pos, "maxLon", layer.maxLon))
                    break;
                // Set only once all four limits were found, so a partly read box is never used.
                layer.bounds = true;
            }
        }
    }
    return records;
}

CTCOruxMapFiles::CTCOruxMapFiles(QWidget* parent) : CTreeCtrlEx(parent)
{
    setHeaderHidden(true);
    m_openFolder = [](const CString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.str()))); };
}

CTCOruxMapFiles::~CTCOruxMapFiles()
{
    // Clears the items' data before the records go, so that no item is left pointing to a deleted
    // one.
    FreeItems(GetRootItem());
    for (ORUX_FILE* file : m_files)
        delete file;
}

void CTCOruxMapFiles::FreeItems(HTREEITEM item)
{
    // The records belong to m_files: the items let go of them here.
    for (; item; item = GetNextSiblingItem(item)) {
        FreeItems(GetChildItem(item));
        SetItemData(item, 0);
    }
}

void CTCOruxMapFiles::RefreshTexts()
{
    for (HTREEITEM file = GetRootItem(); file; file = GetNextSiblingItem(file)) {
        // The item data was stored as a pointer to the derived record and is read back as
        // ORUX_ITEM, so ORUX_ITEM has to remain the first base of both record types. Cleared data
        // is passed over.
        if (auto* record = reinterpret_cast<ORUX_ITEM*>(GetItemData(file)))
            SetItemText(file, record->GetText());
        for (HTREEITEM layer = GetChildItem(file); layer; layer = GetNextSiblingItem(layer))
            if (auto* record = reinterpret_cast<ORUX_ITEM*>(GetItemData(layer)))
                SetItemText(layer, record->GetText());
    }
}

BOOL CTCOruxMapFiles::AddFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return FALSE;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<SCANNED> records = ScanCalibration(text);
    // The first record describes the package itself; without it there is nothing to list. A
    // package without layers is still accepted.
    if (records.empty())
        return FALSE;
    auto file = std::make_unique<ORUX_FILE>();
    file->path = path;
    file->name = records[0].name;
    file->level = records[0].level;
    if (!file->db.OpenReadOnly(path)) {
        AfxMessageBox(CString("OruxMaps地图数据库不存在或无法打开：") + CSQLiteOruxmaps::DatabasePath(path), MB_OK | MB_ICONERROR);
        return FALSE;
    }
    file->tileCount = file->db.GetRecordCount();
    for (size_t i = 1; i < records.size(); ++i) {
        const SCANNED& r = records[i];
        auto layer = std::make_unique<ORUX_LAYER>();
        layer->name = r.name;
        layer->level = r.level;
        layer->xMax = r.xMax;
        layer->yMax = r.yMax;
        layer->height = r.height;
        layer->width = r.width;
        if (r.bounds) {
            layer->bound = CBound({r.minLon, r.maxLat}, {r.maxLon, r.minLat});
            // Outside these levels the pixel box stays all zero, which DrawFile treats as empty.
            if (r.level >= 0 && r.level <= MAX_LEVEL) {
                layer->left = PixelOf(CCoordinate::LongitudeToPixel(r.minLon, r.level));
                layer->right = PixelOf(CCoordinate::LongitudeToPixel(r.maxLon, r.level));
                layer->top = PixelOf(CCoordinate::LatitudeToPixel(r.maxLat, r.level));
                layer->bottom = PixelOf(CCoordinate::LatitudeToPixel(r.minLat, r.level));
            }
        }
        file->layers.push_back(layer.release()); // the file owns it
    }
    HTREEITEM item = InsertItem(file->GetText());
    SetItemData(item, reinterpret_cast<LPARAM>(file.get()));
    for (ORUX_LAYER* layer : file->layers) {
        HTREEITEM child = InsertItem(layer->GetText(), -1, -1, item);
        SetItemData(child, reinterpret_cast<LPARAM>(layer));
    }
    m_files.push_back(file.release()); // the control owns it
    RefreshTexts();
    return TRUE;
}

// Paints onto g the part of one package's layer that falls in the w × h canvas whose top left
// corner is at world pixel (ax, ay). Packages have their own chunk grids, each starting at its
// layer's corner, so one output tile may need pieces of several chunks.
void CTCOruxMapFiles::DrawFile(ORUX_FILE* file, int level, long long ax, long long ay, int w, int h, Gdiplus::Graphics& g)
{
    ORUX_LAYER* layer = file->Layer(level);
    if (!layer || layer->right <= layer->left || layer->bottom <= layer->top)
        return;
    // The part of the canvas the layer covers, in world pixels.
    const long long x0 = std::max(ax, layer->left), x1 = std::min(ax + w, layer->right);
    const long long y0 = std::max(ay, layer->top), y1 = std::min(ay + h, layer->bottom);
    if (x0 >= x1 || y0 >= y1)
        return;
    // The end is exclusive, hence the - 1 for the last chunk. With top 1000, ay 1500 and h 512,
    // rows 1500 to 2011 need chunks 0 and 1: chunk 0 ends at row 1511 and gives 12 rows, chunk 1
    // gives the other 500.
    for (long long cy = (y0 - layer->top) / TILE; cy <= (y1 - 1 - layer->top) / TILE; ++cy) {
        for (long long cx = (x0 - layer->left) / TILE; cx <= (x1 - 1 - layer->left) / TILE; ++cx) {
            const long long chunkX = layer->left + cx * TILE, chunkY = layer->top + cy * TILE;
            const long long px0 = std::max(x0, chunkX), px1 = std::min(x1, chunkX + TILE);
            const long long py0 = std::max(y0, chunkY), py1 = std::min(y1, chunkY + TILE);
            if (px0 >= px1 || py0 >= py1)
                continue;
            Gdiplus::Image* chunk = file->Chunk(int(cx), int(cy), level);
            if (!chunk)
                continue;
            // The target is relative to the canvas and the source to the chunk, both of the same
            // size, so pixels are copied without scaling.
            g.DrawImage(chunk, Gdiplus::Rect(int(px0 - ax), int(py0 - ay), int(px1 - px0), int(py1 - py0)), int(px0 - chunkX),
                        int(py0 - chunkY), int(px1 - px0), int(py1 - py0), Gdiplus::UnitPixel);
        }
    }
}

BOOL CTCOruxMapFiles::Combine(CDlgProgress* progress, const char* outPath)
{
    if (m_files.size() < 2)
        return FALSE;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path outFolder = fs::weakly_canonical(fs::path(outPath).parent_path(), ec);
    for (const ORUX_FILE* file : m_files) {
        std::error_code same;
        // Runs before anything is created, so neither the new files nor the removal after a
        // failure can touch a package being read. An output folder that does not exist yet makes
        // equivalent report an error and return false, which lets it pass.
        if (fs::equivalent(fs::path(file->path.str()).parent_path(), outFolder, same)) {
            AfxMessageBox(CString("输出目录中有待合并的地图，请选择其他输出目录：") + outFolder.string().c_str(), MB_OK | MB_ICONERROR);
            return FALSE;
        }
    }
    fs::create_directories(outFolder, ec);
    CSQLiteOruxmaps out;
    if (!out.Open(outPath, true)) {
        AfxMessageBox(CString("无法创建地图数据库：") + CSQLiteOruxmaps::DatabasePath(outPath), MB_OK | MB_ICONERROR);
        return FALSE;
    }
    const CString database = CSQLiteOruxmaps::DatabasePath(outPath);
    // Closes the database before removing its file, and returns FALSE so that each failing step
    // can leave with one statement.
    auto abandon = [&] {
        out.Close();
        ::unlink(database);
        return FALSE;
    };
    CLSID jpeg{};
    CGdiplus::GetImageCLSID("jpg", jpeg);
    std::unique_ptr<Gdiplus::Bitmap> canvas(CGdiplus::GetBitmap(TILE, TILE, Gdiplus::PixelFormat32bppRGB));
    std::vector<BYTE> encoded;
    encoded.reserve(1 << 20);
    std::vector<ORUX_CALIBRATION_LEVEL> levels;

    for (int L = 0; L <= MAX_LEVEL; ++L) {
        if (progress)
            progress->SetProgressText("level %d...", L);
        CBound box;
        for (ORUX_FILE* file : m_files)
            if (ORUX_LAYER* layer = file->Layer(L); layer && !layer->bound.IsNull())
                box.ExpandBound(layer->bound);
        if (box.IsNull())
            continue;
        const long long x0 = PixelOf(CCoordinate::LongitudeToPixel(box.lt.x, L));
        const long long x1 = PixelOf(CCoordinate::LongitudeToPixel(box.br.x, L));
        const long long y0 = PixelOf(CCoordinate::LatitudeToPixel(box.lt.y, L));
        const long long y1 = PixelOf(CCoordinate::LatitudeToPixel(box.br.y, L));
        // Width and height in quarters, rounded to the nearest: 1000 pixels give 1128 / 256 = 4
        // quarters, or 1024 pixels. Below 128 pixels the count is 0 and the level is left out.
        const long long C = (x1 - x0 + 128) / QUARTER, R = (y1 - y0 + 128) / QUARTER;
        if (C <= 0 || R <= 0)
            continue;
        // Each level is written in one transaction of its own.
        if (!out.Begin())
            return abandon();
        // Two quarters make a tile side, rounded up: 5 quarters need 3 tiles.
        const long long total = ((C + 1) / 2) * ((R + 1) / 2);
        long long done = 0;
        for (long long x = 0; x < C; x += 2) {
            for (long long y = 0; y < R; y += 2) {
                if (progress && progress->m_thread.IsRequestQuited())
                    return abandon();
                if (progress)
                    progress->SetProgress(float(done) / float(total));
                ++done;
                {
                    // The inner block ends g before the canvas is encoded.
                    Gdiplus::Graphics g(canvas.get());
                    // The canvas is reused for every tile, so the previous one must be wiped;
                    // places no package covers stay white.
                    g.Clear(Gdiplus::Color(255, 255, 255, 255));
                    // With C = 5 the last column starts at x = 4 and is one quarter, 256 pixels,
                    // wide; the rest of its tile stays white.
                    const int w = int(QUARTER * std::min<long long>(2, C - x)), h = int(QUARTER * std::min<long long>(2, R - y));
                    // Packages are drawn in list order, so where they overlap a later one lies on
                    // top.
                    for (ORUX_FILE* file : m_files)
                        DrawFile(file, L, x0 + QUARTER * x, y0 + QUARTER * y, w, h, g);
                }
                encoded.clear();
                if (canvas->Save(encoded, &jpeg) != Gdiplus::Ok
                    || !out.AddImage(int(x / 2), int(y / 2), L, encoded.data(), int(encoded.size()))) {
                    AfxMessageBox(CString("无法写入地图数据库：") + database, MB_OK | MB_ICONERROR);
                    return abandon();
                }
            }
        }
        if (!out.Commit()) {
            AfxMessageBox(CString("无法写入地图数据库：") + database, MB_OK | MB_ICONERROR);
            return abandon();
        }
        ORUX_CALIBRATION_LEVEL level;
        level.level = L;
        // xMax and yMax are numbers of tiles, one more than the highest index stored.
        level.xMax = int((C + 1) / 2);
        level.yMax = int((R + 1) / 2);
        level.width = int(C * QUARTER);
        level.height = int(R * QUARTER);
        // The bounds are computed back from the rounded pixel size, not taken from box, so that
        // they agree with the width and height given above.
        level.minLon = CCoordinate::PixelToLongitude(double(x0), L);
        level.maxLon = CCoordinate::PixelToLongitude(double(x0 + C * QUARTER), L);
        level.maxLat = CCoordinate::PixelToLatitude(double(y0), L);
        level.minLat = CCoordinate::PixelToLatitude(double(y0 + R * QUARTER), L);
        levels.push_back(level);
    }
    const std::string calibration = OruxCalibrationText("Orvanta", levels);
    CString error;
    if (!FileBufferWriteAtomic(outPath, calibration.data(), calibration.size(), &error)) {
        AfxMessageBox(CString("无法保存地图校准文件：") + outPath + "\n" + error, MB_OK | MB_ICONERROR);
        return abandon();
    }
    // The count has to be read while the database is still open.
    const int records = out.GetRecordCount();
    out.Close();
    const CString folder(outFolder.string());
    // Combine runs on a worker, so the folder and the message are queued to the thread this
    // control lives in. The values are captured by copy because Combine may have returned before
    // the call runs.
    QMetaObject::invokeMethod(
        this,
        [this, folder, records] {
            if (m_openFolder)
                m_openFolder(folder);
            CString message;
            message.Format("合并后总计%d条记录", records);
            AfxMessageBox(message);
        },
        Qt::QueuedConnection);
    return TRUE;
}

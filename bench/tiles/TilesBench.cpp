// tiles-bench [world_map.gpkg]: offline world-map tiles rendered a second,
// and cached tiles decoded a second by the tile store (its decode pool) beside
// libpng on one thread and plain QImage decoding on as many threads.
#include "gdiplus/Gdiplus.h"
#include "geodex/Coordinate.h"
#include "basekit/Event.h"
#include "layerhub/MapServer.h"
#include "tilestore/DecodePool.h"
#include "tilestore/DownloadItem.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/WorldMap.h"

#include <QBuffer>
#include <QGuiApplication>

#include <cstdlib>
#include <QTemporaryDir>

#include <png.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Tile {
    long x, y;
};

// The tiles of a level that cover a box of degrees.
std::vector<Tile> TilesOver(double west, double north, double east, double south, int level)
{
    const long x0 = long(CCoordinate::LongitudeToPixel(west, level)) / 256;
    const long x1 = long(CCoordinate::LongitudeToPixel(east, level)) / 256;
    const long y0 = long(CCoordinate::LatitudeToPixel(north, level)) / 256;
    const long y1 = long(CCoordinate::LatitudeToPixel(south, level)) / 256;
    std::vector<Tile> tiles;
    for (long y = y0; y <= y1; ++y)
        for (long x = x0; x <= x1; ++x)
            tiles.push_back({x, y});
    return tiles;
}

constexpr int TILES = 2000, RUNS = 5;
constexpr size_t BATCH = 48; // a 1280 x 1024 window's tiles and a border
const char* const SIDES[] = {"ours", "libpng", "plain QImage"};

struct Result {
    double seconds = 0;
    int count = 0;                 // tiles decoded
    std::uint64_t checksum = 0;    // of every premultiplied pixel, in any order
};

// A tile's pixels hashed eight bytes at a time (cheap beside decoding); the
// tiles' sums do not depend on their order.
std::uint64_t PixelSum(const QImage& image)
{
    std::uint64_t h = 1469598103934665603ull;
    const qsizetype bytes = qsizetype(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (qsizetype i = 0; i + 8 <= bytes; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, line + i, 8);
            h = (h ^ word) * 1099511628211ull;
        }
    }
    return h;
}

std::array<double, 2> MinMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

// Ours: the tile store asked for the tiles as a map window asks, a window's
// worth (BATCH) at a time; each tile taken (summed) as it comes in and let
// go, as the window draws it and moves on. The store's memory cache keeps its
// usual number of tiles.
Result OursPool(const QString& folder, const MAPSERVER_PTR& source, const std::vector<unsigned __int64>& keys)
{
    CImageMgr mgr;
    CEvent changed;
    mgr.SetStatusEvent(&changed);
    mgr.OnInitialize(folder.toUtf8().constData(), 1);
    mgr.OnOffline();
    mgr.GetImageFile(source.get()); // opened before the clock, as in a running program
    std::vector<std::shared_ptr<CMapImage>> waiting;
    Result r;
    const auto start = Clock::now();
    for (size_t first = 0; first < keys.size(); first += BATCH) {
        for (size_t i = first; i < std::min(keys.size(), first + BATCH); ++i)
            waiting.push_back(mgr.Request(source, keys[i]));
        while (!waiting.empty()) {
            size_t kept = 0;
            for (std::shared_ptr<CMapImage>& item : waiting) {
                const int s = item->GetStatus();
                if (s == DS_UNLOAD || s == DS_LOADING || s == DS_UNDOWN || s == DS_DOWNING) {
                    waiting[kept++] = std::move(item);
                    continue;
                }
                CSingleLock lock(&item->m_lock, TRUE);
                if (s == DS_LOADED && item->GetImage()) {
                    ++r.count;
                    r.checksum += PixelSum(item->GetImage()->ToQImage());
                }
            }
            waiting.resize(kept);
            if (!waiting.empty())
                changed.Lock(1000);
        }
    }
    r.seconds = Seconds(start);
    mgr.SetStatusEvent(nullptr);
    return r;
}

// The peer: libpng's own reader on one thread, each row premultiplied as the
// map needs it.
Result LibpngSingle(const QString& folder, const std::vector<unsigned __int64>& keys)
{
    CImageFile file;
    file.Open((folder + "/1.").toUtf8().constData(), 0);
    std::vector<BYTE> buffer(CImageMgr::IMAGE_BUFFER);
    Result r;
    const auto start = Clock::now();
    std::uint64_t sum = 0;
    for (unsigned __int64 key : keys) {
        const int n = file.GetImageData(key, buffer.data(), int(buffer.size()));
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        if (n <= 0 || !png_image_begin_read_from_memory(&png, buffer.data(), size_t(n)))
            continue;
        png.format = PNG_FORMAT_BGRA;
        QImage image(int(png.width), int(png.height), QImage::Format_ARGB32_Premultiplied);
        if (!png_image_finish_read(&png, nullptr, image.bits(), int(image.bytesPerLine()), nullptr))
            continue;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qPremultiply(line[x]);
        }
        ++r.count;
        sum += PixelSum(image);
    }
    r.seconds = Seconds(start);
    r.checksum = sum;
    return r;
}

// The limit: Qt's decoder on as many threads as ours, with nothing else.
Result QImageThreads(const QString& folder, const std::vector<unsigned __int64>& keys, int threads)
{
    CImageFile file;
    file.Open((folder + "/1.").toUtf8().constData(), 0);
    std::atomic<size_t> next{0};
    std::atomic<int> count{0};
    std::atomic<std::uint64_t> sum{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            std::vector<BYTE> buffer(CImageMgr::IMAGE_BUFFER);
            for (size_t i; (i = next++) < keys.size();) {
                const int n = file.GetImageData(keys[i], buffer.data(), int(buffer.size()));
                QImage image = n > 0 ? QImage::fromData(buffer.data(), n) : QImage();
                if (image.isNull())
                    continue;
                image.convertTo(QImage::Format_ARGB32_Premultiplied);
                ++count;
                sum += PixelSum(image);
            }
        });
    for (std::thread& t : workers)
        t.join();
    Result r;
    r.seconds = Seconds(start);
    r.count = count;
    r.checksum = sum;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // Tiles are drawn into images: no screen is needed, none is asked for.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const char* path = argc > 1 ? argv[1] : WORLD_MAP_FILE;
    CWorldMap map(path);
    const auto loadStart = Clock::now();
    if (!map.Load()) {
        std::fprintf(stderr, "tiles-bench: cannot read %s\n", path);
        return 1;
    }
    std::printf("world map read in %.2f s\n", Seconds(loadStart));

    // Offline rendering: the whole world at level 2, China at 6, Beijing at 10.
    struct Case {
        int level;
        std::vector<Tile> tiles;
    } cases[] = {
        {2, TilesOver(-180, 85, 179.9, -85, 2)},
        {6, TilesOver(73, 53, 135, 18, 6)},
        {10, TilesOver(115.5, 40.6, 117.5, 39.4, 10)},
    };
    std::vector<std::vector<BYTE>> pngs;
    for (const Case& c : cases) {
        const auto start = Clock::now();
        for (const Tile& t : c.tiles) {
            std::unique_ptr<Gdiplus::Bitmap> tile = map.RenderTile(t.x, t.y, c.level);
            if (!tile)
                continue;
            if (pngs.size() < 200) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                tile->ToQImage().save(&buffer, "PNG");
                pngs.emplace_back(bytes.begin(), bytes.end());
            }
        }
        const double s = Seconds(start);
        std::printf("offline render, level %2d: %4zu tiles in %.3f s = %.1f tiles/s\n", c.level, c.tiles.size(), s,
                    c.tiles.size() / s);
    }

    // Cache file into decoded premultiplied tiles, 2000 tiles read by key.
    QTemporaryDir dir;
    MAPSERVER server;
    server.id = server.index = 1;
    server.coord = 1;
    server.minLevel = 0;
    server.maxLevel = 18;
    const MAPSERVER_PTR source = std::make_shared<const MAPSERVER>(server);
    std::vector<unsigned __int64> keys;
    {
        CImageFile file;
        const QByteArray prefix = (dir.path() + "/1.").toUtf8();
        if (!file.Open(prefix.constData(), 0)) {
            std::fprintf(stderr, "tiles-bench: cannot make a cache file\n");
            return 1;
        }
        const auto writeStart = Clock::now();
        for (int i = 0; i < TILES; ++i) {
            const unsigned __int64 key = server.TileKey(i % 1024, i / 1024, 10);
            const std::vector<BYTE>& png = pngs[size_t(i) % pngs.size()];
            file.AddImageData(key, png.data(), int(png.size()), 1);
            keys.push_back(key);
        }
        std::printf("cache write: %d tiles in %.3f s = %.0f tiles/s\n", TILES, Seconds(writeStart),
                    TILES / Seconds(writeStart));
    }
    const int threads = CDecodePool::DefaultThreads();
    std::printf("cache file to decoded premultiplied tiles, %d tiles (%zu different), %d runs in turn:\n", TILES,
                pngs.size(), RUNS);
    std::vector<double> ours, single, plain;
    Result first{};
    bool same = true;
    for (int run = 0; run < RUNS; ++run)
        for (int k = 0; k < 3; ++k) {
            // The order turns each run, so that no side always goes first.
            const int side = (run + k) % 3;
            const Result r = side == 0   ? OursPool(dir.path(), source, keys)
                             : side == 1 ? LibpngSingle(dir.path(), keys)
                                         : QImageThreads(dir.path(), keys, threads);
            (side == 0 ? ours : side == 1 ? single : plain).push_back(TILES / r.seconds);
            if (run == 0 && k == 0)
                first = r;
            if (r.count != first.count || r.checksum != first.checksum) {
                std::printf("  %s: %d tiles, checksum %016llx; first side %d tiles, checksum %016llx: not the same\n",
                            SIDES[side], r.count, (unsigned long long)r.checksum, first.count,
                            (unsigned long long)first.checksum);
                same = false;
            }
        }
    std::printf("  all sides decoded %d tiles, pixel checksum %016llx%s\n", first.count,
                (unsigned long long)first.checksum, same ? "" : " (NOT THE SAME)");
    const auto o = MinMedian(ours), l = MinMedian(single), p = MinMedian(plain);
    std::printf("  ours (tile store, %d decode threads): min %.0f, median %.0f tiles/s\n", threads, o[0], o[1]);
    std::printf("  libpng, one thread:                  min %.0f, median %.0f tiles/s; ours/libpng median %.2f\n", l[0],
                l[1], o[1] / l[1]);
    std::printf("  plain QImage, %d threads:             min %.0f, median %.0f tiles/s; ours/plain median %.2f\n",
                threads, p[0], p[1], o[1] / p[1]);
    return same && first.count == TILES ? 0 : 1;
}

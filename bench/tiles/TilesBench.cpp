// tiles-bench [world_map.gpkg]
#include "gdiplus/Gdiplus.h"
#include "geodex/Coordinate.h"
#include "tilestore/DownloadItem.h"
#include "tilestore/ImageFile.h"
#include "tilestore/WorldMap.h"

#include <QBuffer>
#include <QGuiApplication>

#include <cstdlib>
#include <QTemporaryDir>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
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

    // Cache file into decoded images: 2000 tiles read by key and decoded.
    QTemporaryDir dir;
    CImageFile file;
    const QByteArray prefix = (dir.path() + "/1.").toUtf8();
    if (!file.Open(prefix.constData(), 0)) {
        std::fprintf(stderr, "tiles-bench: cannot make a cache file\n");
        return 1;
    }
    const int count = 2000;
    std::vector<unsigned __int64> keys;
    const auto writeStart = Clock::now();
    for (int i = 0; i < count; ++i) {
        const unsigned __int64 key = CCoordinate::Convert(i % 1024, i / 1024, 23 + 10);
        const std::vector<BYTE>& png = pngs[size_t(i) % pngs.size()];
        file.AddImageData(key, png.data(), int(png.size()), 1);
        keys.push_back(key);
    }
    std::printf("cache write: %d tiles in %.3f s = %.0f tiles/s\n", count, Seconds(writeStart),
                count / Seconds(writeStart));
    std::vector<BYTE> buffer(512 * 1024);
    const auto readStart = Clock::now();
    int decoded = 0;
    for (unsigned __int64 key : keys) {
        const int n = file.GetImageData(key, buffer.data(), int(buffer.size()));
        CMapImage image(key, nullptr);
        decoded += n > 0 && image.SetImageData(buffer.data(), size_t(n));
    }
    const double s = Seconds(readStart);
    std::printf("cache file to decoded images: %d of %d tiles in %.3f s = %.0f tiles/s\n", decoded, count, s,
                count / s);
    return decoded == count ? 0 : 1;
}

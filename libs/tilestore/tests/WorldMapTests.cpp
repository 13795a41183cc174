#include "tilestore/ImageMgr.h"
#include "tilestore/WorldMap.h"
#include "tilestore/tests/TileTesting.h"

#include "gdiplus/Gdiplus.h"
#include "geodex/Coordinate.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>

namespace {

bool Near(QRgb c, DWORD expected, int tolerance)
{
    return std::abs(qRed(c) - int((expected >> 16) & 255)) + std::abs(qGreen(c) - int((expected >> 8) & 255)) +
               std::abs(qBlue(c) - int(expected & 255)) <=
           tolerance;
}

class WorldMapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_map = new CWorldMap(WORLD_MAP_FILE); }
    static void TearDownTestSuite()
    {
        delete s_map;
        s_map = nullptr;
    }
    static CWorldMap* s_map;

    // Longitude/latitude of the centre of pixel (px, py) of tile (x, y, level).
    static void PixelCoord(long x, long y, int level, double px, double py, double& lon, double& lat)
    {
        lon = CCoordinate::PixelToLongitude(x * 256.0 + px + 0.5, level);
        lat = CCoordinate::PixelToLatitude(y * 256.0 + py + 0.5, level);
    }
    // The countries (and -1 for sea) at every whole pixel within d pixels.
    static std::set<int> Around(long x, long y, int level, int px, int py, int d)
    {
        std::set<int> found;
        for (int dy = -d; dy <= d; ++dy)
            for (int dx = -d; dx <= d; ++dx) {
                double lon, lat;
                PixelCoord(x, y, level, px + dx, py + dy, lon, lat);
                found.insert(s_map->CountryAt(lon, lat));
            }
        return found;
    }
};
CWorldMap* WorldMapTest::s_map = nullptr;

TEST_F(WorldMapTest, ReadsNaturalEarth)
{
    ASSERT_TRUE(s_map->Load()) << "world_map.gpkg (Debian package qgis-common) is missing";
    const int beijing = s_map->CountryAt(116.4, 39.9);
    ASSERT_GE(beijing, 0);
    EXPECT_STREQ(s_map->GetCountryName(beijing), "China");
    EXPECT_EQ(s_map->CountryAt(150.0, 30.0), -1); // the Pacific
    EXPECT_NE(s_map->CountryAt(105.0, 47.0), beijing); // Mongolia
}

// Level 3, tile (6, 3): lon 90 to 135, lat 0 to 40.98, most of China.
// Every eighth pixel whose 7 x 7 neighbourhood the geometry puts wholly on
// land or at sea shows the land or the water colour; border pixels lie where
// two countries meet; coast pixels are next to the sea.
TEST_F(WorldMapTest, ChinaAtLevelThreeMatchesTheGeometry)
{
    ASSERT_TRUE(s_map->Load());
    const long tx = 6, ty = 3;
    const int level = 3;
    std::unique_ptr<Gdiplus::Bitmap> tile = s_map->RenderTile(tx, ty, level, 0);
    ASSERT_TRUE(tile);
    const QImage& img = tile->ToQImage();
    ASSERT_EQ(img.width(), 256);

    int land = 0, sea = 0, wrong = 0;
    for (int py = 4; py < 256; py += 8)
        for (int px = 4; px < 256; px += 8) {
            const std::set<int> around = Around(tx, ty, level, px, py, 3);
            if (around.size() != 1)
                continue; // near a border or a coast
            const QRgb c = img.pixel(px, py);
            if (*around.begin() >= 0) {
                ++land;
                wrong += !Near(c, CWorldMap::LAND, 12);
            } else {
                ++sea;
                wrong += !Near(c, CWorldMap::WATER, 12);
            }
        }
    EXPECT_GT(land, 300);
    EXPECT_GT(sea, 100);
    // Islands smaller than the samples (Natural Earth keeps many) show as
    // coast dots in what the samples call open sea.
    EXPECT_LE(wrong, (land + sea) / 25);

    int borders = 0, coasts = 0, badBorders = 0, badCoasts = 0;
    for (int py = 2; py < 254; ++py)
        for (int px = 2; px < 254; ++px) {
            const QRgb c = img.pixel(px, py);
            if (c != CWorldMap::BORDER && c != CWorldMap::COAST)
                continue;
            const std::set<int> around = Around(tx, ty, level, px, py, c == CWorldMap::BORDER ? 4 : 2);
            if (c == CWorldMap::BORDER) {
                ++borders;
                int countries = 0;
                for (int k : around)
                    countries += k >= 0;
                badBorders += countries < 2;
            } else {
                ++coasts;
                badCoasts += around.count(-1) == 0;
            }
        }
    EXPECT_GT(borders, 50);
    EXPECT_GT(coasts, 100);
    EXPECT_LE(badBorders, borders / 6) << "outlines of islands the samples miss";

    // The other way round: where a scan line passes from one country into
    // another, a line is drawn within two pixels (no other lines are drawn
    // inland at this level).
    int crossings = 0, missed = 0;
    for (int py = 4; py < 252; py += 6) {
        int before = -2;
        for (int px = 2; px < 254; ++px) {
            double lon, lat;
            PixelCoord(tx, ty, level, px, py, lon, lat);
            const int here = s_map->CountryAt(lon, lat);
            if (before >= 0 && here >= 0 && here != before) {
                ++crossings;
                bool drawn = false;
                for (int dy = -2; dy <= 2 && !drawn; ++dy)
                    for (int dx = -2; dx <= 2 && !drawn; ++dx)
                        drawn = img.pixel(px + dx, py + dy) != CWorldMap::LAND; // a line, anti-aliased
                missed += !drawn;
            }
            before = here;
        }
    }
    EXPECT_GT(crossings, 20);
    EXPECT_LE(missed, crossings / 10);
    EXPECT_LE(badCoasts, coasts / 20);

    // Known pixels: Chengdu (104.07 E, 30.67 N) is inland China, the East
    // China Sea at (125 E, 28 N) is water.
    const double wx = CCoordinate::LongitudeToPixel(104.07, level) - tx * 256;
    const double wy = CCoordinate::LatitudeToPixel(30.67, level) - ty * 256;
    EXPECT_TRUE(Near(img.pixel(int(wx), int(wy)), CWorldMap::LAND, 12));
    const double sx = CCoordinate::LongitudeToPixel(125.0, level) - tx * 256;
    const double sy = CCoordinate::LatitudeToPixel(28.0, level) - ty * 256;
    EXPECT_TRUE(Near(img.pixel(int(sx), int(sy)), CWorldMap::WATER, 12));

    // With names, country names are written over the map.
    std::unique_ptr<Gdiplus::Bitmap> named = s_map->RenderTile(tx, ty, level);
    ASSERT_TRUE(named);
    int ink = 0;
    for (int py = 0; py < 256; ++py)
        for (int px = 0; px < 256; ++px)
            ink += named->ToQImage().pixel(px, py) != img.pixel(px, py);
    EXPECT_GT(ink, 50);
}

// The countries' outlines and the disputed borders as read by GDAL, in world
// pixels of a level.
std::vector<std::array<double, 4>> OutlineSegments(int level)
{
    std::vector<std::array<double, 4>> segments;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(WORLD_MAP_FILE, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds)
        return segments;
    std::function<void(OGRGeometryH)> add = [&](OGRGeometryH g) {
        const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(g));
        if (type != wkbLineString && type != wkbLinearRing) {
            for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
                add(OGR_G_GetGeometryRef(g, i));
            return;
        }
        for (int i = 0; i + 1 < OGR_G_GetPointCount(g); ++i)
            segments.push_back({CCoordinate::LongitudeToPixel(OGR_G_GetX(g, i), level),
                                CCoordinate::LatitudeToPixel(std::clamp(OGR_G_GetY(g, i), -85.05, 85.05), level),
                                CCoordinate::LongitudeToPixel(OGR_G_GetX(g, i + 1), level),
                                CCoordinate::LatitudeToPixel(std::clamp(OGR_G_GetY(g, i + 1), -85.05, 85.05), level)});
    };
    for (const char* name : {"countries", "disputed_borders"}) {
        OGRLayerH layer = GDALDatasetGetLayerByName(ds, name);
        for (OGRFeatureH f; layer && (f = OGR_L_GetNextFeature(layer)) != nullptr; OGR_F_Destroy(f))
            if (OGRGeometryH g = OGR_F_GetGeometryRef(f))
                add(g);
    }
    GDALClose(ds);
    return segments;
}

double DistanceToSegment(double x, double y, const std::array<double, 4>& s)
{
    const double dx = s[2] - s[0], dy = s[3] - s[1];
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((x - s[0]) * dx + (y - s[1]) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(x - s[0] - t * dx, y - s[1] - t * dy);
}

// Levels 2 and 3, where coast lines turn back on themselves within a pixel:
// every pixel drawn in the sea's or the land's stead lies on an outline
// (within the pen, its anti-aliasing and the half pixel outlines are thinned
// by), never out across the water (miter joins stroked spikes of tens of
// pixels there).
TEST_F(WorldMapTest, NothingIsStrokedAwayFromTheOutlines)
{
    ASSERT_TRUE(s_map->Load());
    struct {
        int level;
        long x0, x1, y0, y1;
    } const areas[] = {
        {2, 0, 3, 0, 3}, // the whole world
        {3, 0, 2, 1, 3}, // the Pacific coasts of the Americas, Alaska, Polynesia
    };
    const double onOutline = 2.5;
    for (const auto& area : areas) {
        const auto segments = OutlineSegments(area.level);
        ASSERT_GT(segments.size(), 10000u);
        for (long tx = area.x0; tx <= area.x1; ++tx)
            for (long ty = area.y0; ty <= area.y1; ++ty) {
                SCOPED_TRACE(testing::Message() << "level " << area.level << " tile " << tx << "," << ty);
                // The segments near the tile, in cells of 16 pixels.
                const double ox = tx * 256.0, oy = ty * 256.0;
                std::vector<std::vector<size_t>> cells(16 * 16);
                for (size_t i = 0; i < segments.size(); ++i) {
                    const auto& s = segments[i];
                    const int c0 = int(std::floor((std::min(s[0], s[2]) - ox - onOutline) / 16));
                    const int c1 = int(std::floor((std::max(s[0], s[2]) - ox + onOutline) / 16));
                    const int r0 = int(std::floor((std::min(s[1], s[3]) - oy - onOutline) / 16));
                    const int r1 = int(std::floor((std::max(s[1], s[3]) - oy + onOutline) / 16));
                    for (int r = std::max(r0, 0); r <= std::min(r1, 15); ++r)
                        for (int c = std::max(c0, 0); c <= std::min(c1, 15); ++c)
                            cells[size_t(r * 16 + c)].push_back(i);
                }
                std::unique_ptr<Gdiplus::Bitmap> tile = s_map->RenderTile(tx, ty, area.level, 0);
                ASSERT_TRUE(tile);
                const QImage& img = tile->ToQImage();
                int drawn = 0, away = 0;
                for (int py = 0; py < 256; ++py)
                    for (int px = 0; px < 256; ++px) {
                        const QRgb c = img.pixel(px, py);
                        if (Near(c, CWorldMap::WATER, 40) || Near(c, CWorldMap::LAND, 12))
                            continue;
                        ++drawn;
                        double nearest = 1e9;
                        for (size_t i : cells[size_t(py / 16 * 16 + px / 16)])
                            nearest = std::min(nearest, DistanceToSegment(ox + px + 0.5, oy + py + 0.5, segments[i]));
                        away += nearest > onOutline;
                    }
                EXPECT_EQ(away, 0) << drawn << " pixels drawn";
            }
    }
}

TEST_F(WorldMapTest, TilesOutsideTheLevelAndMissingFiles)
{
    EXPECT_EQ(s_map->RenderTile(8, 0, 3), nullptr);
    EXPECT_EQ(s_map->RenderTile(-1, 0, 3), nullptr);
    CWorldMap missing("/nonexistent/world_map.gpkg");
    EXPECT_FALSE(missing.Load());
    EXPECT_EQ(missing.RenderTile(0, 0, 1), nullptr);
}

// The offline layer goes through the same store as web layers: rendered
// once, cached, read back; never a network request.
TEST_F(WorldMapTest, OfflineLayerRendersIntoTheCacheWithoutNetwork)
{
    const auto dir = testing_support::MakeTempFolder("offline");
    MAPSERVER source;
    source.name = "离线世界地图";
    source.id = source.index = 1;
    source.kind = MAPSERVER_KIND_OFFLINE;
    source.coord = 1;
    source.source = WORLD_MAP_FILE;
    const unsigned __int64 key = source.TileKey(6, 3, 3);
    {
        CImageMgr mgr;
        mgr.OnInitialize(dir.string().c_str(), 2);
        mgr.OnOffline(); // the network is off: the offline map does not care
        auto item = mgr.Request(std::make_shared<const MAPSERVER>(source), key);
        ASSERT_EQ(tile_testing::WaitSettled(*item), DS_LOADED);
        EXPECT_EQ(mgr.m_nRendered, 1);
        EXPECT_EQ(mgr.m_nDownloaded, 0);
        EXPECT_EQ(mgr.GetImageFile(&source)->GetImageCount(), 1);
    }
    CImageMgr mgr;
    mgr.OnInitialize(dir.string().c_str(), 2);
    auto item = mgr.Request(std::make_shared<const MAPSERVER>(source), key);
    ASSERT_EQ(tile_testing::WaitSettled(*item), DS_LOADED);
    EXPECT_EQ(mgr.m_nRendered, 0);
    EXPECT_EQ(mgr.m_nCacheHits, 1);
}

} // namespace

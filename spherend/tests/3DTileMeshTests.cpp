// The tile mesh: cells by level, vertex places in every scheme, the grid's
// indices, the load flags against a fake tile store, picking, the terrain
// grids, the .x export read back by assimp, and a tile drawn under Xvfb.

#include "SpherendTestSupport.h"

#include "gdiplus/Image.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "spherend/3DTileMesh.h"
#include "spherend/TileScheme.h"
#include "testing/Testing.h"
#include "tilestore/DownloadItem.h"
#include "tilestore/ImageMgr.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace DirectX;
namespace fs = std::filesystem;

namespace {

// Copies the vertices out while the buffer is locked. Unlike a lookup that tolerates a missing
// mesh, this one dereferences the pointer at once, so the mesh must have been built.
std::vector<TILE_VERTEX> Vertices(ID3DXMesh* mesh)
{
    std::vector<TILE_VERTEX> out(mesh->GetNumVertices());
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    std::memcpy(out.data(), data, out.size() * sizeof(TILE_VERTEX));
    mesh->UnlockVertexBuffer();
    return out;
}

// Turns a vertex back into degrees, so that places can be compared on the map and not as x, y and
// z. The height is lost on the way.
CVec2Temp<double> LngLat(const TILE_VERTEX& v)
{
    CVec2Temp<double> out;
    CMath::XyzToLnglat(D3DXVECTOR3(v.x, v.y, v.z), out);
    return out;
}

// The tile store as the tile finds it: items put in memory by the test.
class FakeImageMgr : public CImageMgr {
public:
    // Makes an item known to the store without any download; the tile then finds it by its key.
    void Put(const std::shared_ptr<CDownloadItem>& item) { Remember(item); }
    // Counts the call and passes it on, so the store still behaves as usual. The count shows that
    // a tile hands its item back once after taking the picture.
    int EarseDownload(CDownloadItem* item) override
    {
        ++m_nErased;
        return CImageMgr::EarseDownload(item);
    }
    int m_nErased = 0;
};

class ScopedImageMgr {
public:
    // The fake store is built before the global is pointed at it, and the destructor's body puts
    // the old store back before the fake one goes. The global therefore never refers to a dead
    // store. Nested scopes must end in reverse order.
    ScopedImageMgr() : m_previous(theImageMgr) { theImageMgr = &m_mgr; }
    ~ScopedImageMgr() { theImageMgr = m_previous; }
    FakeImageMgr m_mgr;

private:
    CImageMgr* m_previous;
};

// Four quadrants: red north-west, green north-east, blue south-west, yellow south-east.
QImage Quadrants(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    QPainter p(&image);
    // For an odd size the right and lower parts take the extra pixel through size - h, so no strip
    // is left unpainted. Four different colours make a flipped, turned or swapped picture show at
    // once.
    const int h = size / 2;
    p.fillRect(0, 0, h, h, Qt::red);
    p.fillRect(h, 0, size - h, h, Qt::green);
    p.fillRect(0, h, h, size - h, Qt::blue);
    p.fillRect(h, h, size - h, size - h, Qt::yellow);
    return image;
}

std::shared_ptr<CMapImage> LoadedItem(URLID key, const QImage& image)
{
    auto item = std::make_shared<CMapImage>(key, nullptr);
    item->SetImage(std::make_unique<Gdiplus::Bitmap>(image));
    // The status matters as much as the image: LoadTexture leaves an item alone while it is still
    // marked as downloading.
    item->PutStatus(DS_LOADED);
    return item;
}

// Swaps in options and a registry of the test's own, and restores both globals at the end of the
// scope, before the members they point to are destroyed.
class ScopedOptions {
public:
    ScopedOptions() : m_previousOption(theOption), m_previousReg(theRegFile)
    {
        m_reg.Open("Kelvar%d.krg", 0);
        theRegFile = &m_reg;
        // ExportX writes here when it is given no path. A new folder lets the test read the
        // numbered files without finding others.
        m_option.m_strTempPath = (testing_support::MakeTempFolder("tilemesh-temp").string() + "/").c_str();
        theOption = &m_option;
    }
    ~ScopedOptions()
    {
        theOption = m_previousOption;
        theRegFile = m_previousReg;
    }
    COption m_option;
    CRegFile m_reg;

private:
    COption* m_previousOption;
    CRegFile* m_previousReg;
};

} // namespace

TEST(TileMeshTable, CellsASideByLevel)
{
    // The levels sit on both sides of the steps: 6 and 7, 15 and 16. The two tables agree from
    // level 7 on in these cases but differ below it, where pixel steps use 64 cells a side and
    // degree steps 4.
    struct Case {
        int level, pixel, geo;
    } cases[] = {{3, 64, 4}, {7, 16, 16}, {16, 4, 4}, {18, 2, 2}, {22, 2, 2}, {6, 64, 4}, {15, 16, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(C3DTileMesh::CellsPixel(c.level), c.pixel) << c.level;
        EXPECT_EQ(C3DTileMesh::CellsGeo(c.level), c.geo) << c.level;
    }
}

TEST(TileMeshTable, MetresAPixel)
{
    // The size at level 0 is halved with each level and cut to a whole number: about 156543 / 1024
    // = 152.87 gives 152 at level 10. From level 18 on the quotient is below 1 and the result is
    // held at 1, so it can't become a zero divisor or factor.
    struct Case {
        int level, metres;
    } cases[] = {{0, 156543}, {10, 152}, {17, 1}, {18, 1}, {23, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(C3DTileMesh::MetresPerPixel(c.level), c.metres) << c.level;
}

TEST_F(SpherendTest, ADeepTileHasNineVerticesAndTheGridPattern)
{
    // Level 18 has 2 cells a side, hence 3 x 3 vertices and 2 triangles for each of 4 cells.
    C3DTileMesh tile(KeyOfTile(1000, 2000, 18, 1, 0));
    ASSERT_EQ(tile.LoadVertex_pixel(1), 1);
    ASSERT_NE(tile.m_pMesh, nullptr);
    EXPECT_EQ(tile.m_pMesh->GetNumVertices(), 9u);
    EXPECT_EQ(tile.m_pMesh->GetNumFaces(), 8u);
    // Vertex numbers are row * 3 + column. The first cell has the corners 0, 1, 3 and 4 and is
    // split along 1-3 into (1, 3, 0) and (4, 3, 1); the other cells repeat this, shifted by their
    // first corner. The order within a triangle is checked too, since it decides which side is the
    // front.
    const DWORD expected[24] = {1, 3, 0, 4, 3, 1, 2, 4, 1, 5, 4, 2, 4, 6, 3, 7, 6, 4, 5, 7, 4, 8, 7, 5};
    for (DWORD f = 0; f < 8; ++f) {
        DWORD face[3];
        tile.m_pMesh->Face(f, face);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(face[k], expected[f * 3 + k]) << "face " << f;
    }
    // So few vertices fit 16-bit indices, so the wide option must stay off.
    EXPECT_EQ(tile.m_pMesh->GetOptions() & D3DXMESH_32BIT, 0u);
}

TEST_F(SpherendTest, VertexPlacesInEveryScheme)
{
    struct Case {
        COORD_MAP scheme;
        long x, y;
        int level;
        const char* what;
    } cases[] = {
        {1, 5, 2, 3, "Web Mercator"},
        {1, 6, 7, 3, "Web Mercator bottom row"},
        {2, 3, 1, 3, "ArcGIS (key one level lower)"},
        {4, 197, 73, 10, "Baidu (north up)"}, {4, -3, -2, 3, "Baidu (signed numbers)"},
        {5, 5, 3, 3, "Tianditu bottom row"},
        {5, 2, 1, 3, "Tianditu"},
    };
    for (const Case& c : cases) {
        const URLID key = KeyOfTile(c.x, c.y, c.level, c.scheme, 7);
        ASSERT_NE(key, 0u) << c.what;
        long x = 0, y = 0;
        int level = 0;
        // The key has to give back the same numbers, negative ones included, or the comparison
        // below would be made for another tile.
        TileOfKey(key, c.scheme, x, y, level);
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, c.y) << c.what;
        EXPECT_EQ(level, c.level) << c.what;

        C3DTileMesh tile(key);
        ASSERT_EQ(tile.LoadVertex_pixel(c.scheme), 1) << c.what;
        const int n = tile.m_nCols;
        const std::vector<TILE_VERTEX> v = Vertices(tile.m_pMesh);
        const TILE_SCHEME& fn = GetTileScheme(c.scheme);
        const double w = std::ldexp(256.0, c.level);
        // The world is w pixels wide, 2048 at level 3. In scheme 5 it is only half as high, so its
        // last pixel row there is 1023, against 2047 in the others.
        const double yLimit = c.scheme == 5 ? w / 2 - 1 : w - 1;
        auto expectAt = [&](int i, int j) {
            // Row 0 of the mesh is the north edge in every scheme. Scheme 4 counts its pixels
            // northward, so its rows start at the upper end and go down: for y = 73 from 18944 at
            // j = 0 to 18688 at j = n. The others start at y * 256 and go up.
            double py = c.scheme == 4 ? c.y * 256.0 + 256 - j * 256.0 / n : c.y * 256.0 + j * 256.0 / n;
            // A bottom tile would end one pixel past the world: y = 7 at level 3 gives 2048, which
            // is held at 2047.
            py = std::min(py, yLimit);
            // A row of n cells has n + 1 vertices, hence the stride.
            const CVec2Temp<double> got = LngLat(v[size_t(j * (n + 1) + i)]);
            const double lon = fn.pxToLon(c.x * 256.0 + i * 256.0 / n, c.level);
            // The remainder takes whole turns out of the difference, so -180 and 180 degrees count
            // as the same meridian.
            EXPECT_NEAR(std::remainder(got.x - lon, 360.0), 0, 1e-4) << c.what << " vertex " << i << "," << j;
            EXPECT_NEAR(got.y, fn.pxToLat(py, c.level), 1e-3) << c.what << " vertex " << i << "," << j;
            EXPECT_FLOAT_EQ(v[size_t(j * (n + 1) + i)].u, float(i) / n);
            EXPECT_FLOAT_EQ(v[size_t(j * (n + 1) + i)].v, float(j) / n);
        };
        expectAt(0, 0);
        expectAt(n / 2, n / 3);
        // The last row is the one where the limit at the world's edge takes effect.
        expectAt(n - 1, n);
    }
    // The bottom rows end on the world's last pixel row.
    C3DTileMesh bottom(KeyOfTile(6, 7, 3, 1, 0));
    bottom.LoadVertex_pixel(1);
    EXPECT_NEAR(LngLat(Vertices(bottom.m_pMesh).back()).y, CCoordinate::PixelToLatitude(2047, 3), 1e-3);
}

TEST_F(SpherendTest, DegreeStepsHoldTheBottomRowAtTheWorldsEdge)
{
    C3DTileMesh bottom(KeyOfTile(6, 7, 3, 1, 0));
    ASSERT_EQ(bottom.LoadVertex_geo(1), 1);
    EXPECT_EQ(bottom.m_nCols, 4);
    const std::vector<TILE_VERTEX> v = Vertices(bottom.m_pMesh);
    // North edge of the tile first, every latitude of the tile south of it.
    const double north = CCoordinate::PixelToLatitude(7 * 256, 3);
    EXPECT_NEAR(LngLat(v.front()).y, north, 1e-4);
    // A latitude that wrapped round past the bottom edge would come out north of the tile, so
    // every vertex is checked.
    for (const TILE_VERTEX& p : v)
        EXPECT_LE(LngLat(p).y, north + 1e-4);
    EXPECT_LT(LngLat(v.back()).y, -60);
    // Five steps over the tile and one cell beyond it.
    const double west = CCoordinate::PixelToLongitude(6 * 256, 3);
    // The tile is 256 pixels wide in 4 cells, so one cell more is 64 pixels. Longitude is linear
    // in pixels: the tile starts at 90 degrees, the far end is at 146.25, and a fifth of the way
    // is 11.25, which puts the second vertex at 101.25.
    const double far = CCoordinate::PixelToLongitude(7 * 256 + 64, 3);
    EXPECT_NEAR(LngLat(v[1]).x, west + (far - west) / 5, 1e-4);
    // The vertices are already there, so the second call does nothing and says so with 0.
    EXPECT_EQ(bottom.LoadVertex_geo(1), 0);
}

TEST_F(SpherendTest, TheBoundIsTheFullDiagonal)
{
    C3DTileMesh tile(KeyOfTile(26, 12, 5, 1, 0));
    ASSERT_EQ(tile.LoadVertex_pixel(1), 1);
    // The limits start the wrong way round, so the first vertex replaces both.
    D3DXVECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const TILE_VERTEX& v : Vertices(tile.m_pMesh)) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    EXPECT_NEAR(tile.m_vCenter.x, (lo.x + hi.x) / 2, 1e-3);
    EXPECT_NEAR(tile.m_vCenter.y, (lo.y + hi.y) / 2, 1e-3);
    EXPECT_NEAR(tile.m_vCenter.z, (lo.z + hi.z) / 2, 1e-3);
    const D3DXVECTOR3 d = hi - lo;
    // The size is the whole length from corner to corner of the box. Code that wants a radius
    // about m_vCenter has to halve it.
    EXPECT_NEAR(tile.m_fSize, D3DXVec3Length(&d), 1e-3);
}

TEST_F(SpherendTest, LoadFlagsFollowTheKeyAndTheTileStore)
{
    ScopedImageMgr store;
    const URLID key = KeyOfTile(3, 3, 4, 1, 0);
    C3DTileMesh tile(key);
    // The load methods return 1 when they did the work and 0 when there was nothing to do or
    // nothing to take.
    EXPECT_EQ(tile.LoadVertex_pixel(1), 1);
    EXPECT_EQ(tile.LoadVertex_pixel(1), 0);
    EXPECT_EQ(tile.LoadTexture(), 0) << "nothing in the store";
    auto item = std::make_shared<CMapImage>(key, nullptr);
    item->SetImage(std::make_unique<Gdiplus::Bitmap>(Quadrants(256)));
    item->PutStatus(DS_DOWNING);
    // The store and the test share this one item, so a later change of its status is seen by the
    // tile without putting it in again.
    store.m_mgr.Put(item);
    EXPECT_EQ(tile.LoadTexture(), 0) << "still downloading";
    item->PutStatus(DS_LOADED);
    EXPECT_EQ(tile.LoadTexture(), 1);
    EXPECT_EQ(tile.LoadTexture(), 0);
    // Neither the early attempts nor the repeated one may hand the item back; only the load that
    // took the picture does.
    EXPECT_EQ(store.m_mgr.m_nErased, 1);
    EXPECT_EQ(tile.m_nFlags, C3DTileMesh::FLAG_VERTEX | C3DTileMesh::FLAG_TEXTURE);

    tile.SetURL(key);
    EXPECT_EQ(tile.m_nFlags, C3DTileMesh::FLAG_VERTEX | C3DTileMesh::FLAG_TEXTURE) << "same key keeps the flags";
    // Drops the vertices alone, so the mesh can be rebuilt without fetching the picture again.
    tile.SetVertexInvalid();
    EXPECT_EQ(tile.m_nFlags, C3DTileMesh::FLAG_TEXTURE);
    // Another key makes both the places and the picture stale, so both flags go.
    tile.SetURL(KeyOfTile(4, 3, 4, 1, 0));
    EXPECT_EQ(tile.m_nFlags, 0u);
    EXPECT_EQ(tile.LoadVertex_pixel(1), 1);
    // Clears the flags although the key has not changed, which SetURL with the same key would not
    // do.
    tile.Reset();
    EXPECT_EQ(tile.m_nFlags, 0u);
}

TEST_F(SpherendTest, AnImageOfAnotherSizeIsScaledIntoTheTexture)
{
    ScopedImageMgr store;
    const URLID key = KeyOfTile(1, 1, 4, 1, 0);
    // The picture is 100 pixels wide and the texture 256. The samples lie 10 or 11 texels from the
    // corners, well away from the middle, where scaling may mix the colours.
    store.m_mgr.Put(LoadedItem(key, Quadrants(100)));
    C3DTileMesh tile(key);
    ASSERT_EQ(tile.LoadVertex_pixel(1), 1);
    ASSERT_EQ(tile.LoadTexture(), 1);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(tile.m_pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto texel = [&](int x, int y) {
        // Rows are Pitch bytes apart, which need not be 256 * 4. Within a texel the bytes are
        // blue, green, red and alpha, so they are read backwards for QColor.
        const BYTE* p = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * 4;
        return QColor(p[2], p[1], p[0]);
    };
    EXPECT_TRUE(Near(texel(10, 10), Qt::red));
    EXPECT_TRUE(Near(texel(245, 10), Qt::green));
    EXPECT_TRUE(Near(texel(10, 245), Qt::blue));
    EXPECT_TRUE(Near(texel(245, 245), Qt::yellow));
    tile.m_pTexture->UnlockRect(0);
}

TEST_F(SpherendTest, PickHitsTheTileAndMissesBeside)
{
    C3DTileMesh tile(KeyOfTile(13, 6, 4, 1, 0));
    ASSERT_EQ(tile.LoadVertex_pixel(1), 1);
    const double lon = CCoordinate::PixelToLongitude(13.5 * 256, 4), lat = CCoordinate::PixelToLatitude(6.5 * 256, 4);
    D3DXVECTOR3 eye;
    CMath::LnglatToXyz({lon, lat}, eye, 1000);
    // The globe's centre is the origin, so the reversed eye position points straight down through
    // the middle of the tile. The distance to the ground is then the height of the eye, 1000.
    D3DXVECTOR3 dir = -eye;
    D3DXVec3Normalize(&dir, &dir);
    CVec2Temp<double> point(1, 2);
    const float dist = tile.Pick(dir, eye, point);
    EXPECT_NEAR(dist, 1000, 1);
    EXPECT_NEAR(point.x, lon, 0.01);
    EXPECT_NEAR(point.y, lat, 0.01);

    // The point is set to known values again to show what a miss writes. The ray now leads away
    // from the globe: the distance and the longitude become FLT_MAX, so callers have to test one
    // of these and not the latitude.
    point = {1, 2};
    EXPECT_EQ(tile.Pick(-dir, eye, point), FLT_MAX);
    EXPECT_EQ(point.x, double(FLT_MAX));
    EXPECT_EQ(point.y, 2) << "the latitude stays";

    // Without a mesh the distance is FLT_MAX too, but the point is not touched at all. The
    // returned distance is therefore the only sign common to both kinds of miss.
    C3DTileMesh empty;
    point = {1, 2};
    EXPECT_EQ(empty.Pick(dir, eye, point), FLT_MAX);
    EXPECT_EQ(point.x, 1);
}

TEST_F(SpherendTest, GridTerrainSwitchesTo32BitIndices)
{
    // 100 x 100 is 10000 vertices and fits 16-bit indices; 300 x 300 is 90000, above the 65536
    // they can address.
    struct Case {
        int side;
        bool wide;
    } cases[] = {{100, false}, {300, true}};
    for (const Case& c : cases) {
        C3DTileMesh tile;
        ID3DXMesh* mesh = tile.CreateTerrain(c.side, c.side);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh, tile.m_pMesh);
        EXPECT_EQ(mesh->GetNumVertices(), DWORD(c.side * c.side));
        EXPECT_EQ(mesh->GetNumFaces(), DWORD(2 * (c.side - 1) * (c.side - 1)));
        EXPECT_EQ((mesh->GetOptions() & D3DXMESH_32BIT) != 0, c.wide) << c.side;
        DWORD last[3];
        mesh->Face(mesh->GetNumFaces() - 1, last);
        // The last triangle begins with the last vertex, as in the small tile's pattern, where it
        // is (8, 7, 5). Narrow indices would have wrapped here for the larger grid.
        EXPECT_EQ(last[0], DWORD(c.side * c.side - 1));
        // For a terrain m_nCols counts the vertices in a row, while after LoadVertex_pixel it
        // counts the cells, one fewer than the vertices.
        EXPECT_EQ(tile.m_nCols, c.side);
    }
    C3DTileMesh tile;
    // A single column has no cells, so there is no mesh to make.
    EXPECT_EQ(tile.CreateTerrain(1, 5), nullptr);
}

TEST_F(SpherendTest, RegionTerrainReachesItsFourEdges)
{
    ScopedOptions options;
    options.m_reg.SetLong("DEM_SAMPLE", 10);
    options.m_option.m_nDemSource = 2;
    C3DTileMesh tile;
    const CVec2Temp<double> lt(116.0, 40.0), rb(116.5, 39.6);
    tile.CreateTerrain(lt, rb);
    ASSERT_NE(tile.m_pMesh, nullptr);
    EXPECT_EQ(tile.m_nCols, 10);
    EXPECT_EQ(tile.m_nRows, 10);
    const std::vector<TILE_VERTEX> v = Vertices(tile.m_pMesh);
    ASSERT_EQ(v.size(), 100u);
    // The first and last vertices lie on the corners themselves, so the ten samples stand 0.5 / 9
    // degrees apart in longitude and not 0.5 / 10. With a tenth the terrain would stop one step
    // short of its edge.
    EXPECT_NEAR(LngLat(v.front()).x, lt.x, 1e-4);
    EXPECT_NEAR(LngLat(v.front()).y, lt.y, 1e-4);
    EXPECT_NEAR(LngLat(v.back()).x, rb.x, 1e-4);
    EXPECT_NEAR(LngLat(v.back()).y, rb.y, 1e-4);
    EXPECT_FLOAT_EQ(v.back().u, 1);
    EXPECT_FLOAT_EQ(v.back().v, 1);

    // Nothing to build: no samples, or a box too small for two of them.
    struct Bad {
        long samples;
        int source;
        CVec2Temp<double> rb;
    } bad[] = {{0, 2, rb}, {-5, 2, rb}, {10, 1, {116.001, 39.999}}};
    for (const Bad& b : bad) {
        // The settings are changed between builds, which works because CreateTerrain looks them up
        // each time.
        options.m_reg.SetLong("DEM_SAMPLE", b.samples);
        options.m_option.m_nDemSource = b.source;
        // A new tile each time, so that a null mesh is the outcome of this build.
        C3DTileMesh none;
        none.CreateTerrain(lt, b.rb);
        EXPECT_EQ(none.m_pMesh, nullptr) << b.samples;
    }
}

TEST_F(SpherendTest, Make3dsSaysWhetherItWrote)
{
    ScopedOptions options;
    options.m_reg.SetLong("DEM_SAMPLE", 10);
    const fs::path folder = testing_support::MakeTempFolder("tilemesh-3ds");
    C3DTileMesh tile;
    EXPECT_EQ(tile.Make3ds((folder / "t.3ds").string().c_str(), {116.0, 40.0}, {116.5, 39.6}), 1);
    EXPECT_TRUE(fs::exists(folder / "t.3ds"));
    {
        // Answers the message box in place of a user, who would otherwise have to close it before
        // the test could go on. It also counts the boxes: a failed write must ask exactly once.
        testing_support::ScopedMessageBoxAnswers answers; // the writer tells the user why
        EXPECT_EQ(tile.Make3ds((folder / "missing" / "t.3ds").string().c_str(), {116.0, 40.0}, {116.5, 39.6}), 0);
        EXPECT_EQ(answers.Asked().size(), 1u);
    }
    // A box without any extent gives no terrain, so there is nothing to write and the result is 0.
    EXPECT_EQ(tile.Make3ds((folder / "tiny.3ds").string().c_str(), {116.0, 40.0}, {116.0, 40.0}), 0);
}

TEST_F(SpherendTest, ExportXNamesAndWritesItsTexture)
{
    ScopedOptions options;
    ScopedImageMgr store;
    const fs::path folder = testing_support::MakeTempFolder("tilemesh-x");
    Assimp::Importer importer;
    // Gives the name of the model's diffuse texture. A file that can't be read gives "unreadable"
    // and a material without a texture gives an empty name, so the two failures stay apart. The
    // scene belongs to the importer and lasts until its next read, which is why the name is
    // returned as a copy.
    auto textureOf = [&](const fs::path& model) -> std::string {
        const aiScene* scene = importer.ReadFile(model.string(), 0);
        if (!scene || scene->mNumMeshes != 1 || scene->mNumMaterials < 1)
            return "unreadable";
        aiString name;
        if (scene->mMaterials[scene->mMeshes[0]->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &name) !=
            aiReturn_SUCCESS)
            return "";
        return name.C_Str();
    };

    // A terrain without texture names the picture its caller puts beside.
    C3DTileMesh terrain;
    ASSERT_NE(terrain.CreateTerrain(5, 4), nullptr);
    ASSERT_TRUE(terrain.ExportX((folder / "t.x").string().c_str()));
    EXPECT_EQ(textureOf(folder / "t.x"), "t.jpg");
    // Only the name is written in this case; the exporter must not invent a picture.
    EXPECT_FALSE(fs::exists(folder / "t.jpg"));

    // A loaded tile writes its picture beside.
    const URLID key = KeyOfTile(2, 2, 4, 1, 0);
    store.m_mgr.Put(LoadedItem(key, Quadrants(256)));
    C3DTileMesh tile(key);
    tile.LoadVertex_pixel(1);
    ASSERT_EQ(tile.LoadTexture(), 1);
    ASSERT_TRUE(tile.ExportX((folder / "tile.x").string().c_str()));
    EXPECT_EQ(textureOf(folder / "tile.x"), "tile.jpg");
    const QImage picture(QString::fromStdString((folder / "tile.jpg").string()));
    ASSERT_EQ(picture.size(), QSize(256, 256));
    // JPEG is lossy, so the colours are compared with a wider tolerance, at places away from the
    // edges between the quadrants.
    EXPECT_TRUE(Near(picture.pixelColor(30, 30), Qt::red, 12));
    EXPECT_TRUE(Near(picture.pixelColor(220, 220), Qt::yellow, 12));

    // Without a path: "j%d.x" in the temporary folder, numbered on.
    const fs::path temp = options.m_option.m_strTempPath.GetString();
    ASSERT_TRUE(terrain.ExportX(nullptr));
    ASSERT_TRUE(terrain.ExportX(nullptr));
    std::vector<int> numbers;
    for (const auto& entry : fs::directory_iterator(temp))
        if (entry.path().extension() == ".x")
            numbers.push_back(std::stoi(entry.path().stem().string().substr(1)));
    // A directory is listed in no fixed order. The first number isn't assumed either, only that
    // the second follows it.
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    // A numbered file names "aa.jpg" instead of a picture called after itself.
    EXPECT_EQ(textureOf(temp / ("j" + std::to_string(numbers[0]) + ".x")), "aa.jpg");
}

namespace {
// Looks straight down at one tile.
class TileWindow : public CDXWnd {
public:
    // Not owned: it must be set before the first frame, as Render uses it unchecked, and the tile
    // must outlive the drawing.
    C3DTileMesh* m_tile = nullptr;
    D3DXVECTOR3 m_eye, m_at;
    // The matrices are kept in members as well as given to the device, because Project needs the
    // very ones the frame was drawn with.
    void Perspective() override
    {
        D3DXMatrixPerspectiveFovLH(&m_matProj, D3DX_PI / 4, float(width()) / float(height()), 10, 20000);
        const D3DXVECTOR3 up(0, 1, 0);
        D3DXMatrixLookAtLH(&m_matView, &m_eye, &m_at, &up);
        D3DXMatrixIdentity(&m_matWorld);
        p3dDevice->SetTransform(D3DTS_PROJECTION, &m_matProj);
        p3dDevice->SetTransform(D3DTS_VIEW, &m_matView);
        p3dDevice->SetTransform(D3DTS_WORLD, &m_matWorld);
    }
    void Render() override
    {
        // Without lighting the texture's colours reach the screen unshaded and can be compared
        // directly. Culling is off, so the winding of the triangles plays no part here.
        p3dDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
        p3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        p3dDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        m_tile->Render();
        // Unbinds the texture, so the device doesn't keep using it after the tile is drawn.
        p3dDevice->SetTexture(0, nullptr);
    }
    // Straight down on the middle of a tile, 3 km above it.
    void LookAtTile(long x, long y, int level)
    {
        const double lon = CCoordinate::PixelToLongitude((x + 0.5) * 256, level);
        const double lat = CCoordinate::PixelToLatitude((y + 0.5) * 256, level);
        CMath::LnglatToXyz({lon, lat}, m_at, 0);
        // The eye's height is in the same unit as the near and far planes, so at 3000 the ground
        // lies well between 10 and 20000.
        CMath::LnglatToXyz({lon, lat}, m_eye, 3000);
    }
    // Gives the window pixel of a place at height 0. It uses the matrices of the last Perspective
    // call, so a frame has to be drawn first, and the window must keep its size.
    QPoint Project(double lon, double lat)
    {
        D3DXVECTOR3 p, s;
        CMath::LnglatToXyz({lon, lat}, p, 0);
        D3DVIEWPORT9 vp{0, 0, DWORD(width()), DWORD(height()), 0, 1};
        D3DXVec3Project(&s, &p, &vp, &m_matProj, &m_matView, &m_matWorld);
        return QPoint(int(std::lround(s.x)), int(std::lround(s.y)));
    }
};
} // namespace

TEST_F(SpherendTest, ATileShowsItsQuadrantsWhereTheyLie)
{
    ScopedImageMgr store;
    const long x = 26, y = 12;
    const int level = 5;
    const URLID key = KeyOfTile(x, y, level, 1, 0);
    store.m_mgr.Put(LoadedItem(key, Quadrants(256)));
    C3DTileMesh tile(key);
    ASSERT_EQ(tile.LoadVertex_pixel(1), 1);
    ASSERT_EQ(tile.LoadTexture(), 1);

    TileWindow window;
    window.resize(400, 400);
    window.m_tile = &tile;
    window.LookAtTile(x, y, level);
    const QImage frame = Frame(window);
    struct Quadrant {
        // Fractions of the tile's side: 0.25 and 0.75 are pixels 64 and 192 of 256, the middles of
        // the quadrants.
        double fx, fy;
        QColor colour;
    } quadrants[] = {{0.25, 0.25, Qt::red}, {0.75, 0.25, Qt::green}, {0.25, 0.75, Qt::blue}, {0.75, 0.75, Qt::yellow}};
    for (const Quadrant& q : quadrants) {
        const QPoint at = window.Project(CCoordinate::PixelToLongitude((x + q.fx) * 256, level),
                                         CCoordinate::PixelToLatitude((y + q.fy) * 256, level));
        // A place outside the picture has no colour to read, so the test stops here.
        ASSERT_TRUE(frame.rect().contains(at)) << at.x() << "," << at.y();
        EXPECT_TRUE(Near(frame.pixelColor(at), q.colour, 8)) << q.fx << "," << q.fy;
    }
}

// The texture holds the RGB of the picture as a 32-bit RGB image has it, byte
// for byte, whatever the store's format: opaque pictures go in as they are,
// others as converted (straight colour, alpha 255).
TEST_F(SpherendTest, TheTextureHoldsThePicturesColoursInEveryFormat)
{
    auto pattern = [](QImage::Format format, bool seeThrough) {
        QImage image(256, 256, format);
        // Red and green are the coordinates themselves, so a shifted or swapped row can't go
        // unnoticed. At (100, 50) blue is 850 & 255 = 82 and the see-through alpha 150. The alpha
        // runs through all values from 0 to 255.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                image.setPixelColor(x, y, QColor(x, y, (x * 7 + y * 3) & 255, seeThrough ? (x + y) & 255 : 255));
        return image;
    };
    struct Case {
        const char* what;
        QImage image;
    } cases[] = {{"opaque premultiplied", pattern(QImage::Format_ARGB32_Premultiplied, false)},
                 {"see-through premultiplied", pattern(QImage::Format_ARGB32_Premultiplied, true)},
                 {"see-through straight", pattern(QImage::Format_ARGB32, true)},
                 {"RGB", pattern(QImage::Format_RGB32, false)},
                 {"24-bit RGB", pattern(QImage::Format_RGB888, false)}};
    for (const Case& c : cases) {
        // A new store for each case, since all of them use the same key.
        ScopedImageMgr store;
        const URLID key = KeyOfTile(2, 2, 4, 1, 0);
        auto item = LoadedItem(key, c.image);
        store.m_mgr.Put(item);
        // The picture as the store keeps it, converted the plain way.
        const QImage expected = item->GetImage()->ToQImage().convertToFormat(QImage::Format_RGB32);
        C3DTileMesh tile(key);
        ASSERT_EQ(tile.LoadVertex_pixel(1), 1);
        ASSERT_EQ(tile.LoadTexture(), 1) << c.what;
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(tile.m_pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        int differing = 0;
        // Compared row by row because the texture's pitch may be larger than the 1024 bytes of a
        // row. All four bytes of a pixel count, alpha included. Rows are counted, so a failure
        // gives one number and not thousands of messages.
        for (int y = 0; y < 256; ++y)
            differing += std::memcmp(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch,
                                     expected.constScanLine(y), 256 * 4) != 0;
        tile.m_pTexture->UnlockRect(0);
        EXPECT_EQ(differing, 0) << c.what << ": rows that differ";
    }
}

// A recycled tile's texture takes its new picture: the second upload goes
// into the storage the first one made.
TEST_F(SpherendTest, ARecycledTileShowsItsNewPicture)
{
    ScopedImageMgr store;
    const long x = 26, y = 12;
    const int level = 5;
    // The same tile number and level with a different last argument: the keys differ, but the mesh
    // lies in the same place, so only the picture can change what is seen.
    const URLID first = KeyOfTile(x, y, level, 1, 0), second = KeyOfTile(x, y, level, 1, 2);
    store.m_mgr.Put(LoadedItem(first, Quadrants(256)));
    // The second picture is premultiplied while the first is straight, so the reused texture is
    // also filled from another format.
    QImage plain(256, 256, QImage::Format_ARGB32_Premultiplied);
    plain.fill(QColor(Qt::magenta));
    store.m_mgr.Put(LoadedItem(second, plain));
    C3DTileMesh tile(first);
    ASSERT_EQ(tile.LoadVertex_pixel(1), 1);
    ASSERT_EQ(tile.LoadTexture(), 1);
    TileWindow window;
    window.resize(400, 400);
    window.m_tile = &tile;
    const double lon = CCoordinate::PixelToLongitude((x + 0.25) * 256, level);
    const double lat = CCoordinate::PixelToLatitude((y + 0.25) * 256, level);
    window.LookAtTile(x, y, level);
    const QImage before = Frame(window); // also sets the camera that Project uses
    const QPoint at = window.Project(lon, lat);
    ASSERT_TRUE(before.rect().contains(at)) << at.x() << "," << at.y();
    EXPECT_TRUE(Near(before.pixelColor(at), Qt::red, 8)) << "the first picture";
    // The new key clears both flags, so both load calls must do their work again and return 1.
    // Left out, the texture would still hold the red of the first picture.
    tile.SetURL(second);
    ASSERT_EQ(tile.LoadVertex_pixel(1), 1);
    ASSERT_EQ(tile.LoadTexture(), 1);
    // Neither the camera nor the window has changed, so the pixel found for the first picture
    // still lies on the same spot of the tile.
    EXPECT_TRUE(Near(Frame(window).pixelColor(at), Qt::magenta, 8)) << "the second picture";
}

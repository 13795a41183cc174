/*
 * Turns map tiles and longitude/latitude boxes into grids on the globe, raised by elevation
 * samples. For a tile, one of the LoadVertex methods makes the mesh and texture through CreateMesh
 * and fills the positions; LoadTexture then copies the downloaded picture, and Render draws both.
 * Two bits in m_nFlags record which half is done, so repeated calls are cheap and a new key only
 * clears the bits and lets the buffers be refilled. The object's own critical section is held
 * while tile buffers are written and flags change. Region terrain takes a separate path that does
 * not use the flags, and a finished mesh can be exported or hit-tested by a ray.
 */
#include "spherend/3DTileMesh.h"

#include "gdiplus/Image.h"
#include "geodex/Math.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "scenecore/DXApp.h"
#include "spherend/TileScheme.h"
#include "terrainkit/SRTM.h"
#include "tilestore/DownloadItem.h"
#include "tilestore/ImageMgr.h"
#include "transfile/File3ds.h"

#include <QImage>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace DirectX {

namespace {

// Circumference for a radius of 6378137 m, the one web map tiles are computed with.
constexpr double EQUATOR_METRES = 40075016.68557849;
// Three arc seconds in degrees, 3 / 3600, which is about 93 m along the equator.
constexpr double THREE_SECONDS = 0.00083333335;
std::atomic<int> g_nExportCount{0}; // names of the "j%d.x" files

// Starts inside out, so the first point added sets both corners.
struct Extent {
    D3DXVECTOR3 min{FLT_MAX, FLT_MAX, FLT_MAX};
    D3DXVECTOR3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void Add(const D3DXVECTOR3& p)
    {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
};

// X scales a height and Y is added to it in metres; the default (1, 0) leaves heights unchanged.
Gdiplus::PointF DemFactor()
{
    return theRegFile ? theRegFile->GetPointF("DEM_FACTOR", Gdiplus::PointF(1.0f, 0.0f)) : Gdiplus::PointF(1.0f, 0.0f);
}

} // namespace

C3DTileMesh::C3DTileMesh() : m_nCols(128), m_nRows(128) {}

C3DTileMesh::C3DTileMesh(URLID key) : m_key(key) {}

C3DTileMesh::~C3DTileMesh() = default;

// Setting the same key again keeps everything loaded. A different key only clears the flags; mesh
// and texture objects stay and are overwritten by the next load.
void C3DTileMesh::SetURL(URLID key)
{
    if (key == m_key)
        return;
    std::lock_guard lock(*static_cast<CCriticalSection*>(this));
    m_key = key;
    m_nFlags = 0;
}

// Only the vertex bit goes, so the next LoadVertex call rebuilds the positions while the picture
// stays.
int C3DTileMesh::SetVertexInvalid()
{
    std::lock_guard lock(*static_cast<CCriticalSection*>(this));
    m_nFlags &= ~FLAG_VERTEX;
    return 1;
}

int C3DTileMesh::Reset()
{
    std::lock_guard lock(*static_cast<CCriticalSection*>(this));
    m_nFlags = 0;
    return 1;
}

// Coarse tiles bend most over the globe and get the most cells. The single tile of level 0 spans
// 360 degrees, so 64 cells still leave 5.625 degrees a cell.
int C3DTileMesh::CellsPixel(int level)
{
    if (level <= 6)
        return 64;
    if (level <= 15)
        return 16;
    if (level <= 17)
        return 4;
    return 2;
}

// Differs from CellsPixel only up to level 6, with 4 cells a side in place of 64.
int C3DTileMesh::CellsGeo(int level)
{
    if (level <= 6)
        return 4;
    if (level <= 15)
        return 16;
    if (level <= 17)
        return 4;
    return 2;
}

// The world is 256 * 2^level pixels wide. Level 10 gives 40075016 / 262144 = 152.9, cut to 152;
// from level 18 the quotient is below 1 and is raised to 1. A negative level counts as 0.
int C3DTileMesh::MetresPerPixel(int pixelLevel)
{
    if (pixelLevel < 0)
        pixelLevel = 0;
    const double w = std::ldexp(256.0, std::min(pixelLevel, 40));
    return std::max(1, int(EQUATOR_METRES / w));
}

void C3DTileMesh::FillGridIndices(ID3DXMesh* mesh, int cols, int rows)
{
    void* data = nullptr;
    if (FAILED(mesh->LockIndexBuffer(0, &data)))
        return;
    // The index width was fixed when the mesh was created, and writing the other width would
    // scramble every triangle.
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    const DWORD W = DWORD(cols + 1);
    size_t k = 0;
    auto put = [&](DWORD index) {
        if (wide)
            static_cast<DWORD*>(data)[k++] = index;
        else
            static_cast<WORD*>(data)[k++] = WORD(index);
    };
    // Two triangles a cell, both wound the same way so that one cull mode fits all. With 2 columns
    // of cells W is 3, and the first cell gives 1, 3, 0 and 4, 3, 1. Vertices must therefore be
    // stored row by row, as the fill loops do.
    for (DWORD r = 0; r < DWORD(rows); ++r)
        for (DWORD c = 0; c < DWORD(cols); ++c) {
            put(r * W + c + 1);
            put((r + 1) * W + c);
            put(r * W + c);
            put((r + 1) * W + c + 1);
            put((r + 1) * W + c);
            put(r * W + c + 1);
        }
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    if (SUCCEEDED(mesh->LockAttributeBuffer(0, &attributes)))
        mesh->UnlockAttributeBuffer();
}

int C3DTileMesh::CreateMesh(int cols, int rows)
{
    if (cols < 1 || rows < 1)
        return 0;
    // A mesh of the same cell counts is kept, so moving to another tile of similar level only
    // rewrites vertices. The test of m_pMesh is needed because the constructor presets the counts
    // without making a mesh.
    if (cols != m_nCols || rows != m_nRows || !m_pMesh) {
        SetMesh(nullptr);
        ID3DXMesh* mesh = nullptr;
        // Without D3DXMESH_32BIT the indices are 16 bits wide, so callers must keep (cols + 1) *
        // (rows + 1) within that range. The largest tile grid, 64 x 64 cells, has 4225 vertices.
        if (FAILED(D3DXCreateMeshFVF(DWORD(cols * rows * 2), DWORD((cols + 1) * (rows + 1)), D3DXMESH_MANAGED, FVF,
                                     p3dDevice, &mesh)) ||
            !mesh)
            return 0;
        SetMesh(mesh);
        m_nCols = cols;
        m_nRows = rows;
        FillGridIndices(mesh, cols, rows);
    }
    if (!m_pTexture && FAILED(D3DXCreateTexture(p3dDevice, TEXTURE_SIZE, TEXTURE_SIZE, 1, 0, D3DFMT_X8R8G8B8,
                                                D3DPOOL_MANAGED, &m_pTexture)))
        return 0;
    return 1;
}


// The lnglat callable gives the longitude and latitude of grid point (i, j). Both loops include
// their end value, which yields the (cols + 1) * (rows + 1) vertices CreateMesh allocated, in the
// row order the indices expect. The vertex flag is set only after the buffer is written, still
// under the lock.
template <class F> int C3DTileMesh::FillVertices(int cols, int rows, int metresPerPixel, F&& lnglat)
{
    const Gdiplus::PointF factor = DemFactor();
    Extent extent;
    {
        std::lock_guard lock(*static_cast<CCriticalSection*>(this));
        void* data = nullptr;
        if (!m_pMesh || FAILED(m_pMesh->LockVertexBuffer(0, &data)))
            return 0;
        auto* vertex = static_cast<TILE_VERTEX*>(data);
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= cols; ++i) {
                CVec2Temp<double> point = lnglat(i, j);
                // -9999 marks a missing height. Setting it beforehand makes an absent elevation
                // source end up at 0 m, just like a gap in the data.
                float metres = -9999;
                if (theSrtm)
                    theSrtm->GetAltitude(point, metres, metresPerPixel);
                if (metres == -9999)
                    metres = 0;
                D3DXVECTOR3 position;
                // Heights are metres and the globe is in kilometres. With a factor of (2, 10), a
                // height of 500 m becomes (1000 + 10) * 0.001 = 1.01 km.
                CMath::LnglatToXyz(point, position, (factor.X * metres + factor.Y) * 0.001f);
                *vertex++ = {position.x, position.y, position.z, float(i) / float(cols), float(j) / float(rows)};
                extent.Add(position);
            }
        m_pMesh->UnlockVertexBuffer();
        m_nFlags |= FLAG_VERTEX;
    }
    UpdateBB(extent.min, extent.max);
    return 1;
}

// Spaces the vertices evenly in map pixels and converts each one to longitude and latitude, so the
// evenly spaced texture coordinates match the tile picture in its own projection.
int C3DTileMesh::LoadVertex_pixel(COORD_MAP scheme)
{
    if (m_nFlags & FLAG_VERTEX)
        return 0;
    const int n = CellsPixel(KeyLevel(m_key));
    if (!CreateMesh(n, n))
        return 0;
    long column = 0, row = 0;
    int level = 0;
    TileOfKey(m_key, scheme, column, row, level);
    const TILE_SCHEME& fn = GetTileScheme(scheme);
    const double stepX = 256.0 / m_nCols, stepY = 256.0 / m_nRows;
    const double w = std::ldexp(256.0, level);
    // The last pixel row of the world; scheme 5 has a world half as high as it is wide. At level 1
    // the width is 512, so the limit is 511, or 255 for scheme 5.
    const double yLimit = scheme == 5 ? w / 2 - 1 : w - 1;
    return FillVertices(m_nCols, m_nRows, MetresPerPixel(level), [&](int i, int j) {
        const double px = i * stepX + column * 256.0;
        // In scheme 4 pixel rows grow northwards, so j has to run against them to keep the first
        // vertex row, v = 0, at the north edge. Tile row 2 runs from 768 down to 512.
        double py = scheme == 4 ? row * 256.0 + 256 - j * stepY : j * stepY + row * 256.0;
        py = std::min(py, yLimit);
        return CVec2Temp<double>(fn.pxToLon(px, level), fn.pxToLat(py, level));
    });
}

// Converts only the tile's corners and spaces the vertices evenly in degrees between them, unlike
// LoadVertex_pixel, which converts every vertex.
int C3DTileMesh::LoadVertex_geo(COORD_MAP scheme)
{
    const int n = CellsGeo(KeyLevel(m_key));
    if (!CreateMesh(n, n))
        return 0;
    if (m_nFlags & FLAG_VERTEX)
        return 0;
    long column = 0, row = 0;
    int level = 0;
    TileOfKey(m_key, scheme, column, row, level);
    const TILE_SCHEME& fn = GetTileScheme(scheme);
    const double w = std::ldexp(256.0, level);
    // The bottom row ends on the world's last pixel row, not past it (the
    // pixel functions wrap there).
    const double yEdge = scheme == 5 ? w / 2 - 1 : w - 1;
    const double west = fn.pxToLon(column * 256.0, level);
    // The east end is taken one cell beyond the tile, and the step below divides by one more than
    // the cell count. With 16 cells that is 272 pixels over 17 steps, 16 each, so the last vertex
    // falls on the tile's edge at 256.
    double far = fn.pxToLon((column + 1) * 256.0 + 256.0 / m_nCols, level);
    const double y0 = row * 256.0;
    double y1 = (row + 1) * 256.0 + 256.0 / m_nRows;
    if (scheme != 4)
        y1 = std::min(y1, yEdge);
    const double lat0 = fn.pxToLat(y0, level), lat1 = fn.pxToLat(y1, level);
    // Scheme 4 counts upwards from the south, so its larger pixel row is the northern one.
    const double north = scheme == 4 ? lat1 : lat0, south = scheme == 4 ? lat0 : lat1;
    // Across the 180 degree meridian the longitude wraps: from 170 to -179 becomes 170 to 181,
    // which keeps the step positive.
    if (far < west)
        far += 360;
    const double stepLon = (far - west) / (m_nCols + 1), stepLat = (north - south) / (m_nRows + 1);
    return FillVertices(m_nCols, m_nRows, MetresPerPixel(level), [&](int i, int j) {
        return CVec2Temp<double>(west + i * stepLon, north - j * stepLat);
    });
}

// Returns 0 without touching the flags whenever the picture is not ready, so the caller can simply
// try again later.
int C3DTileMesh::LoadTexture()
{
    if ((m_nFlags & FLAG_TEXTURE) || !theImageMgr)
        return 0;
    std::shared_ptr<CDownloadItem> item = theImageMgr->FindDownload(m_key);
    if (!item)
        return 0;
    {
        std::lock_guard lock(item->m_lock);
        if (item->GetStatus() != DS_LOADED)
            return 0;
    }
    QImage image;
    {
        // The item's lock was released after the status check, so the picture may be gone by now;
        // the null test below covers that.
        std::lock_guard lock(item->m_lock);
        if (Gdiplus::Bitmap* bitmap = item->GetImage())
            image = bitmap->ToQImage();
    }
    if (image.isNull())
        return 0;
    // The copy loop assumes exactly 256 x 256 pixels, so any other size is scaled first, ignoring
    // its aspect ratio.
    if (image.width() != TEXTURE_SIZE || image.height() != TEXTURE_SIZE)
        image = image.scaled(TEXTURE_SIZE, TEXTURE_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The tile store keeps premultiplied pictures; an opaque one is the same
    // in every 32-bit format, so it goes into the texture as it is, without a
    // converted copy first. Any other is converted as before.
    const QImage::Format format = image.format();
    const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                        format == QImage::Format_ARGB32_Premultiplied;
    if (!direct)
        image = image.convertToFormat(QImage::Format_RGB32);
    {
        std::lock_guard lock(*static_cast<CCriticalSection*>(this));
        D3DLOCKED_RECT locked{};
        if (!m_pTexture || FAILED(m_pTexture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD)) || !locked.pBits ||
            locked.Pitch < TEXTURE_SIZE * 4)
            return 0;
        // Copies row by row, because the texture's pitch may exceed 1024 bytes. The alpha bytes of
        // all pixels are ANDed on the way, so a single pixel that is not fully opaque makes the
        // result false.
        auto copy = [&](const QImage& from) {
            quint32 alpha = 0xFF000000u;
            for (int y = 0; y < TEXTURE_SIZE; ++y) {
                const auto* in = reinterpret_cast<const quint32*>(from.constScanLine(y));
                auto* out = reinterpret_cast<quint32*>(static_cast<BYTE*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
                for (int x = 0; x < TEXTURE_SIZE; ++x) {
                    out[x] = in[x];
                    alpha &= in[x];
                }
            }
            return alpha == 0xFF000000u;
        };
        // The first copy doubles as the opacity test. If it finds transparency, the pixels are
        // overwritten from a converted picture; RGB32 needs no second pass, as its top byte
        // carries no alpha.
        if (!copy(image) && image.format() != QImage::Format_RGB32)
            copy(image.convertToFormat(QImage::Format_RGB32));
        m_pTexture->UnlockRect(0);
        m_nFlags |= FLAG_TEXTURE;
    }
    // Reached only after a complete copy; the returns above leave the download in place for the
    // next attempt.
    theImageMgr->EarseDownload(item.get());
    return 1;
}

// Here cols and rows count vertices, not cells as in CreateMesh, and m_nCols and m_nRows take the
// vertex counts too. The tile holds the mesh, so the caller fills it but must not release it.
ID3DXMesh* C3DTileMesh::CreateTerrain(int cols, int rows)
{
    if (cols < 2 || rows < 2)
        return nullptr;
    const DWORD faces = DWORD(2 * (cols - 1) * (rows - 1)), vertices = DWORD(cols) * DWORD(rows);
    // Faces run out first: 182 x 182 vertices make 65522 faces and stay at 16 bits, while 183 x
    // 183 make 66248 and switch to 32.
    const DWORD options = faces >= MAX_16BIT || vertices >= MAX_16BIT ? D3DXMESH_MANAGED | D3DXMESH_32BIT
                                                                      : D3DXMESH_MANAGED;
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXCreateMeshFVF(faces, vertices, options, FVF, p3dDevice, &mesh)) || !mesh)
        return nullptr;
    SetMesh(mesh);
    m_nCols = cols;
    m_nRows = rows;
    FillGridIndices(mesh, cols - 1, rows - 1);
    return mesh;
}

void C3DTileMesh::CreateTerrain(std::vector<std::vector<D3DXVECTOR3>>&) {}

void C3DTileMesh::CreateTerrain(CVec2Temp<double> lt, CVec2Temp<double> rb)
{
    const Gdiplus::PointF factor = DemFactor();
    const long samples = theRegFile ? theRegFile->GetLong("DEM_SAMPLE", 500) : 500;
    const double spanX = rb.x - lt.x, spanY = lt.y - rb.y;
    // The negated comparisons also turn away NaN, which a plain "<= 0" would let through.
    if (samples <= 0 || !(spanX > 0) || !(spanY > 0))
        return;
    double stepX = spanX / samples, stepY = spanY / samples;
    int resolution = 90;
    if (theOption && theOption->m_nDemSource == 2) {
        resolution = 30;
    } else {
        // Sampling finer than the 90 m data gains nothing, so the step has a floor. A box 0.1
        // degrees wide at 500 samples would step 0.0002; raised to three arc seconds it gets 119
        // columns.
        stepX = std::max(stepX, THREE_SECONDS);
        stepY = std::max(stepY, THREE_SECONDS);
    }
    const int cols = int(spanX / stepX), rows = int(spanY / stepY);
    if (cols < 2 || rows < 2)
        return;
    // The grid reaches the box's east and south edges.
    stepX = spanX / (cols - 1);
    stepY = spanY / (rows - 1);
    ID3DXMesh* mesh = CreateTerrain(cols, rows);
    if (!mesh)
        return;
    void* data = nullptr;
    if (FAILED(mesh->LockVertexBuffer(0, &data)))
        return;
    auto* vertex = static_cast<TILE_VERTEX*>(data);
    Extent extent;
    // Runs from the north-west corner eastwards, then south, the same vertex order FillGridIndices
    // assumes.
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            CVec2Temp<double> point(lt.x + i * stepX, lt.y - j * stepY);
            float metres = -9999;
            if (theSrtm)
                theSrtm->GetAltitude(point, metres, resolution);
            if (metres == -9999)
                metres = 0;
            D3DXVECTOR3 position;
            CMath::LnglatToXyz(point, position, (factor.X * metres + factor.Y) * 0.001f);
            *vertex++ = {position.x, position.y, position.z, float((point.x - lt.x) / spanX),
                         float((lt.y - point.y) / spanY)};
            extent.Add(position);
        }
    mesh->UnlockVertexBuffer();
    UpdateBB(extent.min, extent.max);
}

// The writer works from the box alone and the held mesh is not touched; only the grid counts are
// taken over, and only when the layout is a usable one.
int C3DTileMesh::Make3ds(const char* file, CVec2Temp<double> lt, CVec2Temp<double> rb)
{
    if (!file)
        return 0;
    const long samples = theRegFile ? theRegFile->GetLong("DEM_SAMPLE", 500) : 500;
    const CFile3ds::GRID grid =
        CFile3ds::Layout(rb.x - lt.x, lt.y - rb.y, samples, theOption ? theOption->m_nDemSource : 0);
    if (grid.columns > 0 && grid.rows > 0) {
        m_nCols = grid.columns;
        m_nRows = grid.rows;
    }
    CFile3ds writer;
    return writer.Save(file, lt, rb) ? 1 : 0;
}

// Cuts the folder and then exactly one character, so it relies on a one-letter extension:
// "models/t.x" becomes "t." and then "t.jpg". Only forward slashes separate folders here.
CString C3DTileMesh::TextureNameOf(const char* path)
{
    std::string name = path ? path : "";
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (!name.empty())
        name.pop_back();
    name += "jpg";
    return CString(name.c_str());
}

BOOL C3DTileMesh::ExportX(const char* path)
{
    if (!m_pMesh)
        return FALSE;
    D3DXMATERIAL material{};
    material.MatD3D.Diffuse = {1, 1, 1, 1};
    material.MatD3D.Ambient = {1, 1, 1, 1};
    material.MatD3D.Specular = {0, 0, 0, 1};
    material.MatD3D.Emissive = {0, 0, 0, 1};
    material.MatD3D.Power = 0;
    CString target, texture;
    DWORD format = D3DXF_FILEFORMAT_BINARY;
    if (path) {
        target = path;
        texture = TextureNameOf(path);
    } else {
        if (!theOption)
            return FALSE;
        // The counter is atomic, so exports running at the same time in this process get different
        // names.
        target.Format("%sj%d.x", theOption->m_strTempPath.GetString(), g_nExportCount++);
        texture = "aa.jpg";
        format = D3DXF_FILEFORMAT_TEXT;
    }
    // A mesh without a key may have had its texture filled by other code, so it is always written.
    // A keyed tile waits for its flag, because until then the texture does not hold that tile's
    // picture.
    if (m_pTexture && (m_key == 0 || (m_nFlags & FLAG_TEXTURE))) {
        // The picture goes beside the model under the name the model gives it.
        std::string folder = target.GetString();
        const size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
        // Replaces the preset "aa.jpg" with the name that belongs to the model, j0.jpg for j0.x.
        // The preset remains only when no picture is written.
        if (!path)
            texture = TextureNameOf(target.GetString());
        const std::string picture = folder + texture.GetString();
        if (FAILED(D3DXSaveTextureToFileA(picture.c_str(), D3DXIFF_JPG, m_pTexture, nullptr)))
            return FALSE;
    }
    // The material stores a bare char pointer, so this string has to outlive the save call below.
    std::string name = texture.GetString();
    material.pTextureFilename = name.data();
    return SUCCEEDED(D3DXSaveMeshToX(target.GetString(), m_pMesh, nullptr, &material, nullptr, 1, format));
}

// The distance is measured in lengths of dir, so it comes out in kilometres only for a unit
// vector. The ray must be given in the mesh's own globe space.
float C3DTileMesh::Pick(D3DXVECTOR3 dir, D3DXVECTOR3 origin, CVec2Temp<double>& point)
{
    if (!m_pMesh)
        return FLT_MAX;
    BOOL hit = FALSE;
    DWORD face = 0;
    float u = 0, v = 0, dist = FLT_MAX;
    if (FAILED(D3DXIntersect(m_pMesh, &origin, &dir, &hit, &face, &u, &v, &dist, nullptr, nullptr)) || !hit) {
        point.x = FLT_MAX;
        return FLT_MAX;
    }
    DWORD index[3];
    m_pMesh->Face(face, index);
    const D3DXVECTOR3 p0 = m_pMesh->Position(index[0]), p1 = m_pMesh->Position(index[1]),
                      p2 = m_pMesh->Position(index[2]);
    // u and v weight the second and third corner: both 0 gives p0, and 0.5 each gives the midpoint
    // between p1 and p2.
    const D3DXVECTOR3 at = p0 + (p1 - p0) * u + (p2 - p0) * v;
    CMath::XyzToLnglat(at, point);
    return dist;
}

// Binds only the texture; transforms and render states are whatever the caller has set on the
// device.
void C3DTileMesh::Render()
{
    if (!m_pMesh || !p3dDevice)
        return;
    p3dDevice->SetTexture(0, m_pTexture);
    m_pMesh->DrawSubset(0);
}

} // namespace DirectX

/*
 * Builds a surface of elevation samples placed on the globe, draws it as triangle strips and
 * exports it as a textured .x model. PlanBuild reads the 2D map and the settings into a plan: the
 * whole globe below zoom 4, otherwise the region the map shows. MakePicture and SampleGrid then
 * work from that plan and can be stopped, and TakeGrid replaces the Direct3D buffers with the
 * result. The order matters, because the picture decides the vertex layout that sampling writes.
 * Export is split the same way: TakeExport copies the surface out of the buffers, and WriteExport
 * needs only that copy.
 */
#include "app/views/ViewTerrain.h"

#include "basekit/AtomicFile.h"
#include "d3d/D3DXMesh.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "gdiplus/Gdiplus.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "paintkit/Gdiplus.h"
#include "planview/ChildView.h"
#include "scenecore/DXApp.h"
#include "terrainkit/SRTM.h"

#include <QImage>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr DWORD FVF_TEXTURED = D3DFVF_XYZ | D3DFVF_TEX1;  // 0x102
constexpr DWORD FVF_COLOURED = D3DFVF_XYZ | D3DFVF_DIFFUSE; // 0x42
constexpr int BAIDU_SCHEME = 4; // its pixel y grows upward

// Laid out as FVF_TEXTURED expects, 20 bytes a vertex. TakeExport copies the buffer out as five
// floats a vertex and WriteExport casts them back to this type, so a changed field means changing
// all three.
struct TexturedVertex {
    float x, y, z, u, v;
};
// Matches FVF_COLOURED, 16 bytes a vertex; the colour is packed as alpha, red, green, blue from
// the high byte down.
struct ColouredVertex {
    float x, y, z;
    DWORD colour;
};
// The order of position, normal and texture coordinates is the one Direct3D fixes for the vertex
// format WriteExport gives its mesh.
struct ExportVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// The z of the centre is the zoom level.
CVec3Temp<double> MapCenter()
{
    return the2dMap ? the2dMap->m_vCenter : CVec3Temp<double>{0, 0, 0};
}

} // namespace

CViewTerrain::CViewTerrain() = default;

CViewTerrain::~CViewTerrain()
{
    Release();
}

DirectX::E3D_TYPE CViewTerrain::Type()
{
    return DirectX::E3D_TERRAIN;
}

// The pointers are cleared so that a second call does nothing. The grid size, the bounding box and
// the globe flag stay as they are; callers that drop the surface reset those themselves.
void CViewTerrain::Release()
{
    if (m_pVB)
        m_pVB->Release();
    if (m_pIB)
        m_pIB->Release();
    m_pVB = nullptr;
    m_pIB = nullptr;
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
}

long CViewTerrain::SampleCount()
{
    const long n = theRegFile ? theRegFile->GetLong("DEM_SAMPLE", DEFAULT_SAMPLES) : DEFAULT_SAMPLES;
    return std::clamp(n, MIN_SAMPLES, MAX_SAMPLES);
}

// The shorter side of the window gets the asked number of samples and the other side follows the
// window's shape. With 128 samples, a window of 800 by 400 and 2 degrees of latitude, the spacing
// is 0.015625 degrees, giving 128 rows and 256 columns, if the limits allow it. An empty grid
// means there is nothing to build.
TERRAIN_GRID CViewTerrain::RegionGrid(CVec2Temp<double> lt, CVec2Temp<double> br, CSize window, long samples)
{
    TERRAIN_GRID grid;
    // A minimised 2D map has no shape to follow.
    if (window.cx <= 0 || window.cy <= 0)
        return grid;
    samples = std::clamp(samples, MIN_SAMPLES, MAX_SAMPLES);
    const double dLng = std::fabs(br.x - lt.x);
    const double dLat = std::fabs(lt.y - br.y);
    const bool tall = window.cx < window.cy;
    float spacing = float((tall ? dLng : dLat) / samples);
    if (spacing < MIN_SPACING)
        spacing = MIN_SPACING;
    std::int64_t columns = 0, rows = 0;
    for (;;) {
        if (tall) {
            columns = std::int64_t(dLng / spacing);
            rows = columns * window.cy / window.cx;
        } else {
            rows = std::int64_t(dLat / spacing);
            columns = rows * window.cx / window.cy;
        }
        // The vertex count falls with the square of the spacing, so a grid four times over the
        // limit gets about twice the spacing. The extra 0.1 percent keeps rounding from leaving it
        // just above the limit again.
        if (columns * rows <= MAX_VERTICES)
            break;
        // Wider spacing until the grid fits: an extreme window shape or
        // count must not ask for more memory than a surface is worth.
        spacing *= float(std::sqrt(double(columns * rows) / MAX_VERTICES)) * 1.001f;
    }
    if (columns < 2 || rows < 2) // no strip to draw
        return grid;
    grid.columns = int(columns);
    grid.rows = int(rows);
    grid.spacing = spacing;
    // Rows and columns were cut to whole numbers, so the grid is laid around the middle of the
    // bounds rather than from their corner.
    const double lng = (lt.x + br.x) / 2, lat = (lt.y + br.y) / 2;
    grid.west = lng - columns * double(spacing) / 2;
    grid.north = lat + rows * double(spacing) / 2;
    return grid;
}

// Gives the top and bottom bands of the picture one average colour each. A picture too low to hold
// both bands is only converted.
QImage CViewTerrain::EvenPolarRows(QImage image)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    // A height of 1024 gives bands of 4 rows; at 512 and below the band stays at 2.
    const int band = std::max(2, image.height() / 256); // the rows a texel lookup at the edge reaches
    if (image.height() < 2 * band)
        return image;
    // Averages each channel over the rows from "from" up to, but not including, "to". The sums are
    // 64 bits wide so that a large picture cannot overflow them.
    auto even = [&image](int from, int to) {
        quint64 sum[4] = {0, 0, 0, 0};
        for (int y = from; y < to; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                sum[0] += qRed(line[x]);
                sum[1] += qGreen(line[x]);
                sum[2] += qBlue(line[x]);
                sum[3] += qAlpha(line[x]);
            }
        }
        const quint64 n = quint64(to - from) * quint64(image.width());
        const QRgb colour = qRgba(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n));
        for (int y = from; y < to; ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            std::fill(line, line + image.width(), colour);
        }
    };
    even(0, band);
    even(image.height() - band, image.height());
    return image;
}

TERRAIN_GRID CViewTerrain::EarthGrid()
{
    TERRAIN_GRID grid;
    grid.columns = EARTH_COLUMNS;
    grid.rows = EARTH_ROWS;
    grid.west = -180;
    grid.north = 90;
    grid.spacing = EARTH_SPACING;
    return grid;
}

// Each pair of neighbouring rows becomes a strip of its own, alternating between the lower and the
// upper row. With 3 columns the first strip is 3, 0, 4, 1, 5, 2. Render relies on every strip
// taking exactly 2 * columns indices.
std::vector<std::uint32_t> CViewTerrain::StripIndices(int columns, int rows)
{
    std::vector<std::uint32_t> out;
    if (columns < 1 || rows < 2)
        return out;
    out.reserve(size_t(rows - 1) * size_t(columns) * 2);
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            out.push_back(std::uint32_t((r + 1) * columns + c));
            out.push_back(std::uint32_t(r * columns + c));
        }
    return out;
}

// The factor's X scales the elevation and its Y is added in the same unit before the change to
// kilometres: an elevation of 500 with the factor (2, 100) gives 1.1. A sample without data counts
// as 0 and still gets the offset.
float CViewTerrain::HeightKm(float elevation, Gdiplus::PointF factor)
{
    if (elevation == CSRTM::NO_DATA)
        elevation = 0;
    return (factor.X * elevation + factor.Y) * 0.001f;
}

// Takes ownership: the bitmap is deleted here whether or not it became a texture, which is why
// TakeGrid releases it from the plan and looks at m_pTexture afterwards.
void CViewTerrain::TakeBitmap(Gdiplus::Bitmap* bitmap)
{
    if (!bitmap)
        return;
    SetImageTexture(bitmap);
    delete bitmap;
}

// Runs all the steps on the calling thread with no way to stop them. When PlanBuild returns false
// there is nothing to sample, either because the shown globe still fits or because no surface is
// possible.
void CViewTerrain::Build(bool force)
{
    GRID_PLAN plan;
    if (PlanBuild(force, plan)) {
        MakePicture(plan);
        GRID_SAMPLES samples;
        SampleGrid(plan, samples);
        TakeGrid(plan, samples);
    }
}

// True when the plan describes a surface to build. The force flag matters only for the globe; a
// region is planned anew at each call.
bool CViewTerrain::PlanBuild(bool force, GRID_PLAN& plan)
{
    if (!the2dMap)
        return false;
    if (MapCenter().z < 4.0)
        return PlanEarth(force, plan);
    const long samples = SampleCount();
    const bool texture = theRegFile && theRegFile->GetBool("TERRAIN_TEXTURE", 0);
    CVec2Temp<double> lt, br;
    the2dMap->GetViewBound(lt, br);
    m_fCenterLng = float((lt.x + br.x) / 2);
    m_fCenterLat = float((lt.y + br.y) / 2);
    const TERRAIN_GRID grid = RegionGrid(lt, br, the2dMap->m_szClient, samples);
    // A map without a usable shape drops the surface shown before, so that the old region is not
    // left standing for the new view.
    if (grid.Empty()) {
        Release();
        m_bEarth = false;
        m_nColumns = m_nRows = 0;
        EmptyBB();
        return false;
    }
    // The box ends one spacing beyond the last column and the last row of samples, since those lie
    // at columns - 1 and rows - 1.
    plan.grid = grid;
    const double east = grid.west + grid.columns * double(grid.spacing);
    const double south = grid.north - grid.rows * double(grid.spacing);
    if (texture && m_makeTexture)
        plan.picture = m_makeTexture({grid.west, grid.north}, {east, south}, CSize(TEXTURE_SIZE, TEXTURE_SIZE));
    // The picture spans the grid's box, whatever its own size: the texture
    // coordinates run over the box's pixels at the map's level.
    const int level = std::clamp(int(MapCenter().z), 0, 30);
    const COORD_MAP scheme = the2dMap->FirstCoordMap();
    CPoint nw, se;
    GetPixelFromCoord(CVec2Temp<double>(grid.west, grid.north), nw, scheme, level);
    GetPixelFromCoord(CVec2Temp<double>(east, south), se, scheme, level);
    // The size is a divisor in SampleGrid, so it is kept at 1 or more; the absolute values cover
    // schemes whose pixel y grows upward.
    PlanGrid(plan, plan.picture != nullptr,
             CSize(std::max(1, std::abs(se.x - nw.x)), std::max(1, std::abs(se.y - nw.y))));
    return true;
}

// Copies what sampling needs from the settings and the 2D map, so that SampleGrid reads neither of
// them and a later change to either cannot mix into a running build.
void CViewTerrain::PlanGrid(GRID_PLAN& plan, bool textured, CSize textureSize) const
{
    plan.textured = textured;
    plan.textureSize = textureSize;
    plan.factor =
        theRegFile ? theRegFile->GetPointF("DEM_FACTOR", Gdiplus::PointF(1.0f, 0.0f)) : Gdiplus::PointF(1.0f, 0.0f);
    // Must be the level at which PlanBuild measured the texture size. One level more would double
    // the pixel distances and with them the texture coordinates.
    plan.level = std::clamp(int(MapCenter().z), 0, 30);
    plan.scheme = the2dMap ? the2dMap->FirstCoordMap() : 0;
    plan.flip = the2dMap && the2dMap->m_nCoordMap == BAIDU_SCHEME;
}

// Only whole levels count: a globe built at 2.3 still serves at 2.8, while 3.0 builds a new one.
// The shown level is recorded in TakeGrid, so a plan that was dropped halfway does not pass for a
// built globe.
bool CViewTerrain::PlanEarth(bool force, GRID_PLAN& plan)
{
    const CVec3Temp<double> centre = MapCenter();
    m_fCenterLng = float(centre.x);
    m_fCenterLat = float(centre.y);
    const int level = int(centre.z);
    // Without a vertex buffer the last upload failed or the surface was released, so the globe is
    // built again even at the same level.
    if (!force && m_bEarth && m_pVB && level == int(m_fEarthLevel))
        return false;
    plan.earth = true;
    plan.earthLevel = float(centre.z);
    plan.grid = EarthGrid();
    const bool texture = theRegFile && theRegFile->GetBool("TERRAIN_TEXTURE", 0);
    if (texture && m_makeEarthImage) {
        if (PICTURE earth = m_makeEarthImage(std::max(level, 0)))
            // The caps beyond the map's last latitudes all take the picture's
            // first or last rows: those are made one colour, so that a cap is
            // not the edge row's pixels fanned around the pole.
            plan.picture = [earth = std::move(earth)](const STOP& stop) -> Gdiplus::Bitmap* {
                // The original picture is freed here on every path; the caller owns the new
                // bitmap, or gets null when there was no picture.
                std::unique_ptr<Gdiplus::Bitmap> picture(earth(stop));
                return picture ? new Gdiplus::Bitmap(EvenPolarRows(picture->ToQImage())) : nullptr;
            };
    }
    // A map's pixel width doubles with each level, so the divisor doubles too: at level 3 it is
    // eight times TEXTURE_SIZE, and the texture coordinates keep their range.
    const int side = TEXTURE_SIZE << std::clamp(level, 0, 20);
    PlanGrid(plan, plan.picture != nullptr, CSize(side, side));
    return true;
}

// Must run before SampleGrid: without a picture it clears plan.textured, which switches the
// vertices to the coloured layout.
bool CViewTerrain::MakePicture(GRID_PLAN& plan, const STOP& stop)
{
    if (plan.picture)
        plan.texture.reset(plan.picture(stop));
    if (!plan.texture)
        plan.textured = false;
    // Asked after the picture is made, because a picture that was stopped may have come back null;
    // false tells the caller to drop the plan.
    return !(stop && stop());
}

// Writes the vertices row by row from the north-west corner, so that sample (r, c) has the number
// r * columns + c on which StripIndices and the export rely. False means an empty grid or a stop;
// after a stop the samples are incomplete and must not be uploaded.
bool CViewTerrain::SampleGrid(const GRID_PLAN& plan, GRID_SAMPLES& samples, const STOP& stop)
{
    const int columns = plan.grid.columns, rows = plan.grid.rows;
    if (plan.grid.Empty())
        return false;
    const double west = plan.grid.west, north = plan.grid.north;
    const float spacing = plan.grid.spacing;
    const UINT stride = IDirect3DDevice9::VertexSize(plan.textured ? FVF_TEXTURED : FVF_COLOURED);
    samples.vertices.assign(size_t(columns) * size_t(rows) * stride, 0);
    BYTE* out = samples.vertices.data();

    // The box starts inside out, so that the first sample sets both of its corners.
    D3DXVECTOR3 vMin(FLT_MAX, FLT_MAX, FLT_MAX), vMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const int level = plan.level;
    CPoint origin;
    GetPixelFromCoord(CVec2Temp<double>(west, north), origin, plan.scheme, level);
    // An origin this far beyond the map's first pixel row counts as 0, so v is measured from the
    // map's edge: pixel row 128 in a texture 256 high then gives 0.5.
    if (origin.y < -2000)
        origin.y = 0;
    // Halves with each level: 152 at level 10. From level 18 the division would truncate to 0, so
    // 1 is the least that is asked for.
    const int resolution = std::max(1, int(40075016.68557849 / (256.0 * std::pow(2.0, level))));

    for (int r = 0; r < rows; ++r) {
        if (stop && stop())
            return false;
        for (int c = 0; c < columns; ++c) {
            CVec2Temp<double> point(west + c * double(spacing), north - r * double(spacing));
            // The float spacing overshoots the edges of the world by a hair:
            // 180 degrees would turn into -180 and its column take the
            // picture's left edge.
            if (std::fabs(point.x - 180) < 1e-4)
                point.x = 180;
            if (std::fabs(std::fabs(point.y) - 90) < 1e-4)
                point.y = std::copysign(90.0, point.y);
            float e = CSRTM::NO_DATA;
            if (theSrtm)
                theSrtm->GetAltitude(point, e, resolution);
            // HeightKm would handle the missing value itself, but the colour lookup below needs a
            // real elevation as well.
            if (e == CSRTM::NO_DATA)
                e = 0;
            D3DXVECTOR3 position;
            CMath::LnglatToXyz(point, position, HeightKm(e, plan.factor));
            vMin = D3DXVECTOR3(std::min(vMin.x, position.x), std::min(vMin.y, position.y), std::min(vMin.z, position.z));
            vMax = D3DXVECTOR3(std::max(vMax.x, position.x), std::max(vMax.y, position.y), std::max(vMax.z, position.z));
            BYTE* slot = out + (size_t(r) * size_t(columns) + size_t(c)) * stride;
            if (plan.textured) {
                CPoint pixel;
                GetPixelFromCoord(point, pixel, plan.scheme, level);
                float v = float(pixel.y - origin.y) / float(plan.textureSize.cy);
                TexturedVertex vertex{position.x, position.y, position.z,
                                      float(pixel.x - origin.x) / float(plan.textureSize.cx), plan.flip ? 1 - v : v};
                std::memcpy(slot, &vertex, sizeof vertex);
            } else {
                // The colour comes from the elevation before the factor is applied, so
                // exaggerating the terrain changes its shape and not its colours.
                const auto rgb = CSRTM::GetGMColor(e);
                ColouredVertex vertex{position.x, position.y, position.z,
                                      0xff000000u | DWORD(rgb[0]) << 16 | DWORD(rgb[1]) << 8 | DWORD(rgb[2])};
                std::memcpy(slot, &vertex, sizeof vertex);
            }
        }
    }
    samples.vMin = vMin;
    samples.vMax = vMax;
    return true;
}

// Replaces the shown surface with the planned one and empties plan.texture. The grid size is set
// before Upload, which reads it from the members.
void CViewTerrain::TakeGrid(GRID_PLAN& plan, const GRID_SAMPLES& samples)
{
    Release();
    m_bEarth = plan.earth;
    if (plan.earth)
        m_fEarthLevel = plan.earthLevel;
    m_nColumns = plan.grid.columns;
    m_nRows = plan.grid.rows;
    EmptyBB();
    if (plan.texture)
        TakeBitmap(plan.texture.release());
    if (plan.textured && !m_pTexture) {
        // The picture could not become a texture: the surface is coloured by height.
        plan.textured = false;
        // The samples handed in carry texture coordinates and have another stride, so they cannot
        // be reused and the grid is sampled again in the coloured layout.
        GRID_SAMPLES coloured;
        SampleGrid(plan, coloured);
        Upload(plan, coloured);
        return;
    }
    Upload(plan, samples);
}

// A failure leaves the buffer in question null, and Render then draws nothing. Managed buffers are
// restored by Direct3D after a device reset, so a reset needs no new build.
void CViewTerrain::Upload(const GRID_PLAN& plan, const GRID_SAMPLES& samples)
{
    IDirect3DDevice9* device = DirectX::p3dDevice;
    if (!device || m_nColumns < 2 || m_nRows < 2 || samples.vertices.empty())
        return;
    const DWORD fvf = plan.textured ? FVF_TEXTURED : FVF_COLOURED;
    if (FAILED(device->CreateVertexBuffer(UINT(samples.vertices.size()), 0, fvf, D3DPOOL_MANAGED, &m_pVB, nullptr))) {
        m_pVB = nullptr;
        return;
    }
    void* data = nullptr;
    m_pVB->Lock(0, 0, &data, 0);
    std::memcpy(data, samples.vertices.data(), samples.vertices.size());
    UpdateBB(samples.vMin, samples.vMax);
    m_pVB->Unlock();

    // The indices are 32 bits wide because a grid may hold more vertices than 16 bits can number.
    const std::vector<std::uint32_t> indices = StripIndices(m_nColumns, m_nRows);
    const UINT bytes = UINT(indices.size() * sizeof(std::uint32_t));
    if (FAILED(device->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &m_pIB, nullptr))) {
        m_pIB = nullptr;
        return;
    }
    m_pIB->Lock(0, 0, &data, 0);
    std::memcpy(data, indices.data(), bytes);
    m_pIB->Unlock();
}

void CViewTerrain::Render()
{
    IDirect3DDevice9* device = DirectX::p3dDevice;
    if (!device || !m_pVB || !m_pIB)
        return;
    // The format is read back from the buffer, so drawing follows the layout that was really
    // uploaded, whatever the settings say now.
    const DWORD fvf = m_pVB->GetFVF();
    device->SetStreamSource(0, m_pVB, 0, IDirect3DDevice9::VertexSize(fvf));
    device->SetFVF(fvf);
    device->SetIndices(m_pIB);
    device->SetTexture(0, fvf == FVF_TEXTURED ? m_pTexture : nullptr);
    const UINT columns = UINT(m_nColumns);
    // Strip r uses only the vertices of rows r and r + 1. With 3 columns it has 6 indices and
    // makes 4 triangles. The test is written as r + 2 so that a row count of 0 does not wrap
    // around.
    for (UINT r = 0; r + 2 <= UINT(m_nRows); ++r)
        device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, r * columns, 2 * columns, 2 * r * columns,
                                     2 * columns - 2);
    // Unbound so that whatever is drawn next does not pick up the terrain's picture.
    device->SetTexture(0, nullptr);
}

CViewTerrain::EXPORT_RESULT CViewTerrain::ExportX(const char* path, CString* error)
{
    EXPORT_DATA data;
    const EXPORT_RESULT taken = TakeExport(data);
    return taken == EXPORT_OK ? WriteExport(data, path, error) : taken;
}

// Only a textured surface can be exported; one coloured by height gives EXPORT_NO_TEXTURE.
// Everything is copied, so the surface may be rebuilt or released while WriteExport is still at
// work.
CViewTerrain::EXPORT_RESULT CViewTerrain::TakeExport(EXPORT_DATA& data) const
{
    if (!m_pTexture || !m_pVB || m_pVB->GetFVF() != FVF_TEXTURED)
        return EXPORT_NO_TEXTURE;
    IDirect3DDevice9* device = DirectX::p3dDevice;
    if (!device || !m_pIB || m_nColumns < 2 || m_nRows < 2)
        return EXPORT_NO_SURFACE;
    data.device = device;
    data.columns = m_nColumns;
    data.rows = m_nRows;
    const size_t count = size_t(m_nColumns) * size_t(m_nRows);
    data.vertices.resize(count * 5);
    void* source = nullptr;
    m_pVB->Lock(0, 0, &source, D3DLOCK_READONLY);
    static_assert(sizeof(TexturedVertex) == 5 * sizeof(float));
    std::memcpy(data.vertices.data(), source, count * sizeof(TexturedVertex));
    m_pVB->Unlock();

    D3DSURFACE_DESC desc;
    m_pTexture->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked;
    if (FAILED(m_pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return EXPORT_NO_TEXTURE;
    // The first image only refers to the locked memory, which is gone after UnlockRect; the deep
    // copy is what survives.
    data.texture = QImage(static_cast<const uchar*>(locked.pBits), int(desc.Width), int(desc.Height), locked.Pitch,
                          QImage::Format_ARGB32)
                       .copy();
    m_pTexture->UnlockRect(0);
    // The options belong to the interface thread: the mark is drawn here.
    if (theOption && theOption->m_WaterMark.m_nMode) {
        Gdiplus::Bitmap bitmap(data.texture);
        {
            // The inner block ends the drawing before the bitmap's pixels are read back.
            Gdiplus::Graphics graphics(&bitmap);
            // The size is given in tiles of 256 pixels: a texture 1024 wide counts as 4.
            theOption->WriteWaterMark(graphics, CSize(int(desc.Width) / 256, int(desc.Height) / 256));
        }
        data.texture = bitmap.ToQImage();
    }
    return EXPORT_OK;
}

// Works through the mesh and the encoded picture in memory first, so a cancel at any step leaves
// no file written or changed. When EXPORT_FAILED concerns a file, error receives that file's path.
CViewTerrain::EXPORT_RESULT CViewTerrain::WriteExport(const EXPORT_DATA& data, const char* path, CString* error,
                                                      const std::function<bool()>& cancelled,
                                                      const std::function<void(float)>& progress)
{
    if (data.columns < 2 || data.rows < 2 || !data.device ||
        data.vertices.size() != size_t(data.columns) * size_t(data.rows) * 5)
        return EXPORT_NO_SURFACE;
    const CString modelPath = path ? path : "";
    if (modelPath.IsEmpty())
        return EXPORT_FAILED;
    auto fail = [&](const CString& file) {
        if (error)
            *error = file;
        return EXPORT_FAILED;
    };
    // Reports the progress first and then asks whether to go on, so each step needs one call.
    auto stop = [&](float done) {
        if (progress)
            progress(done);
        return cancelled && cancelled();
    };
    if (stop(0))
        return EXPORT_CANCELLED;

    const DWORD columns = DWORD(data.columns), rows = DWORD(data.rows);
    // Two triangles a cell: a grid of 3 by 3 vertices has 4 cells and 8 faces.
    const DWORD faces = 2 * (columns - 1) * (rows - 1);
    ID3DXMesh* rawMesh = nullptr;
    // The device only makes CPU-side buffers here: nothing is drawn or uploaded.
    if (FAILED(D3DXCreateMeshFVF(faces, rows * columns, D3DXMESH_MANAGED | D3DXMESH_32BIT,
                                 D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, data.device, &rawMesh)))
        return fail(modelPath);
    // Releases the mesh on every return from here on.
    std::unique_ptr<ID3DXMesh, void (*)(ID3DXMesh*)> mesh(rawMesh, [](ID3DXMesh* m) { m->Release(); });

    void* target = nullptr;
    mesh->LockVertexBuffer(0, &target);
    const auto* in = reinterpret_cast<const TexturedVertex*>(data.vertices.data());
    auto* out = static_cast<ExportVertex*>(target);
    for (DWORD i = 0; i < rows * columns; ++i)
        out[i] = ExportVertex{in[i].x, in[i].y, in[i].z, 0, 0, 0, in[i].u, in[i].v};
    mesh->UnlockVertexBuffer();

    mesh->LockIndexBuffer(0, &target);
    auto* index = static_cast<std::uint32_t*>(target);
    for (DWORD r = 0; r + 1 < rows; ++r)
        for (DWORD c = 0; c + 1 < columns; ++c) {
            // With 3 columns the first cell becomes 1, 3, 0 and 4, 3, 1. Both triangles turn the
            // same way as the strips Render draws; reversing them would turn the computed normals
            // to the other side.
            auto v = [columns](DWORD row, DWORD col) { return std::uint32_t(row * columns + col); };
            *index++ = v(r, c + 1), *index++ = v(r + 1, c), *index++ = v(r, c);
            *index++ = v(r + 1, c + 1), *index++ = v(r + 1, c), *index++ = v(r, c + 1);
        }
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    mesh->LockAttributeBuffer(0, &attributes);
    // All faces belong to subset 0, matching the single material saved with the mesh.
    std::fill(attributes, attributes + faces, 0u);
    mesh->UnlockAttributeBuffer();
    if (stop(0.1f))
        return EXPORT_CANCELLED;

    std::vector<DWORD> adjacency(size_t(faces) * 3);
    mesh->GenerateAdjacency(0.001f, adjacency.data());
    if (stop(0.3f))
        return EXPORT_CANCELLED;
    // Reordering the faces makes the old adjacency wrong, so the array is both input and output;
    // the normals below need the updated one.
    mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, adjacency.data(), adjacency.data(),
                          nullptr, nullptr);
    if (stop(0.6f))
        return EXPORT_CANCELLED;
    D3DXComputeNormals(mesh.get(), adjacency.data());
    if (stop(0.7f))
        return EXPORT_CANCELLED;

    // Only the last character is replaced, so the path has to end in a one-letter extension: "a.x"
    // gives "a.jpg".
    const CString texturePath = modelPath.Left(modelPath.GetLength() - 1) + "jpg";
    Gdiplus::Bitmap bitmap(data.texture);
    CGdiplus::AddTag(&bitmap);
    CLSID jpeg;
    std::vector<BYTE> bytes;
    if (!CGdiplus::GetImageCLSID("jpg", jpeg) || bitmap.Save(bytes, &jpeg) != Gdiplus::Ok)
        return fail(texturePath);
    if (stop(0.8f))
        return EXPORT_CANCELLED;
    // From here the files are written: the texture straight to its JPEG, so
    // that no temporary file is left behind.
    if (!FileBufferWriteAtomic(texturePath.GetString(), bytes.data(), bytes.size()))
        return fail(texturePath);

    // The model stores the bare file name, so the two files can be moved together. Either kind of
    // slash may come last; without one the name is used whole.
    CString textureName = texturePath;
    const int slash = std::max(textureName.ReverseFind('/'), textureName.ReverseFind('\\'));
    if (slash >= 0)
        textureName = textureName.Mid(slash + 1);
    // The material takes a pointer to writable characters, so the name is copied with its closing
    // zero; the copy has to live until the mesh is saved.
    std::vector<char> name(textureName.GetString(), textureName.GetString() + textureName.GetLength() + 1);
    D3DXMATERIAL material;
    material.MatD3D.Diffuse = material.MatD3D.Ambient = material.MatD3D.Specular = material.MatD3D.Emissive =
        D3DCOLORVALUE{1, 1, 1, 1};
    material.MatD3D.Power = 128;
    material.pTextureFilename = name.data();
    if (FAILED(D3DXSaveMeshToX(modelPath.GetString(), mesh.get(), nullptr, &material, nullptr, 1,
                               D3DXF_FILEFORMAT_COMPRESSED)))
        return fail(modelPath);
    if (progress)
        progress(1);
    return EXPORT_OK;
}

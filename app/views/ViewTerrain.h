#pragma once
// CViewTerrain: the elevation surface the globe view draws under its other
// objects. From level 4 up it covers the area the 2D map shows with a grid
// of elevation samples; below it the whole earth with a coarse grid. The
// vertices are coloured by height, or textured with a map image when the
// profile asks for one and a picture of the area can be made.

#include "d3d/D3D9.h"
#include "gdiplus/GdiplusTypes.h"
#include "numerix/Vec.h"
#include "scenecore/3DObject.h"
#include "scenecore/Texture.h"
#include "win/Rect.h"
#include "win/String.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Gdiplus {
class Bitmap;
}

// The grid of a build: vertices from west to east and north to south.
struct TERRAIN_GRID {
    int columns = 0;
    int rows = 0;
    double west = 0;
    double north = 0;
    float spacing = 0; // degrees between neighbours
    bool Empty() const { return columns < 2 || rows < 2; }
};

class CViewTerrain : public DirectX::C3DVisible, public DirectX::CTexture {
public:
    static constexpr float MIN_SPACING = 0.00083333335f;
    static constexpr long DEFAULT_SAMPLES = 500;
    static constexpr long MIN_SAMPLES = 1;
    static constexpr long MAX_SAMPLES = 2000;
    static constexpr std::int64_t MAX_VERTICES = 4000000;
    // 360/86 degrees apart, so that the grid meets itself at the date line
    // and reaches both poles.
    static constexpr int EARTH_COLUMNS = 87;
    static constexpr int EARTH_ROWS = 44;
    static constexpr float EARTH_SPACING = 360.0f / 86;
    static constexpr int TEXTURE_SIZE = 256;

    // A map picture comes in two steps: the hook runs on the interface thread
    // and takes what it needs of the map; the job it gives reads, decodes and
    // scales the tiles on the worker, without map or GL, and gives the bitmap
    // (the caller deletes it); it gives up (null) when stop says so. A null
    // job or bitmap: no picture. The hooks ask for a box (top-left,
    // bottom-right, pixels), or for the whole world at a level.
    using STOP = std::function<bool()>;
    using PICTURE = std::function<Gdiplus::Bitmap*(const STOP& stop)>;
    using BOX_IMAGE = std::function<PICTURE(CVec2Temp<double>, CVec2Temp<double>, CSize)>;
    using EARTH_IMAGE = std::function<PICTURE(int)>;

    CViewTerrain();
    CViewTerrain(const CViewTerrain&) = delete;
    CViewTerrain& operator=(const CViewTerrain&) = delete;
    ~CViewTerrain() override;

    DirectX::E3D_TYPE Type() override;
    void Render() override;

    // Rebuilds from the 2D map. The whole earth is kept while the integer
    // level stays, unless force (the terrain settings ask for it).
    void Build(bool force = false);

    // A build in steps, so that the long ones run on a worker: PlanBuild
    // reads the map on the interface thread (false: nothing to build, the
    // earth is kept or the grid is empty); MakePicture and SampleGrid make
    // the picture and read the heights and need neither the map nor GL
    // (false when stop said so); TakeGrid puts the result in place on the
    // interface thread.
    struct GRID_PLAN {
        TERRAIN_GRID grid;
        PICTURE picture; // the job of the texture's picture, if one is wanted
        std::unique_ptr<Gdiplus::Bitmap> texture;
        bool earth = false; // the whole earth, at earthLevel
        float earthLevel = 0;
        bool textured = false;
        CSize textureSize;
        Gdiplus::PointF factor{1.0f, 0.0f};
        int level = 0;
        int scheme = 0;
        bool flip = false;
    };
    struct GRID_SAMPLES {
        std::vector<BYTE> vertices;
        D3DXVECTOR3 vMin, vMax;
    };
    bool PlanBuild(bool force, GRID_PLAN& plan);
    // Without a picture the surface is coloured by height.
    static bool MakePicture(GRID_PLAN& plan, const STOP& stop = {});
    static bool SampleGrid(const GRID_PLAN& plan, GRID_SAMPLES& samples, const STOP& stop = {});
    void TakeGrid(GRID_PLAN& plan, const GRID_SAMPLES& samples);

    enum EXPORT_RESULT { EXPORT_OK, EXPORT_NO_TEXTURE, EXPORT_NO_SURFACE, EXPORT_FAILED, EXPORT_CANCELLED };
    // The surface as a compressed .x mesh and its texture as a JPEG beside it
    // (the path's extension replaced by "jpg"). error names the file that
    // could not be written.
    EXPORT_RESULT ExportX(const char* path, CString* error = nullptr);

    // An export in two halves, so that the long one runs on a worker:
    // TakeExport copies the buffers and the watermarked texture on the
    // interface thread; WriteExport needs nothing of the view and no GL.
    struct EXPORT_DATA {
        int columns = 0;
        int rows = 0;
        std::vector<float> vertices; // x, y, z, u, v per vertex
        QImage texture;
        IDirect3DDevice9* device = nullptr;
    };
    EXPORT_RESULT TakeExport(EXPORT_DATA& data) const;
    // cancelled is asked between the steps, up to the writing of the files,
    // which then goes through: a cancelled export writes nothing. progress
    // gets the fraction done.
    static EXPORT_RESULT WriteExport(const EXPORT_DATA& data, const char* path, CString* error,
                                     const std::function<bool()>& cancelled = {},
                                     const std::function<void(float)>& progress = {});

    // The rules of a build, apart for their tables.
    // The regional grid of the 2D map's bound for a window of that size and
    // a sample count (held to MIN_SAMPLES..MAX_SAMPLES).
    static TERRAIN_GRID RegionGrid(CVec2Temp<double> lt, CVec2Temp<double> br, CSize window, long samples);
    static TERRAIN_GRID EarthGrid();
    // The whole earth's picture with its first and last rows each made one
    // colour (their average).
    static QImage EvenPolarRows(QImage image);
    // rows - 1 strips of 2 x columns indices.
    static std::vector<std::uint32_t> StripIndices(int columns, int rows);
    // Kilometres above the sphere of an elevation in metres (NO_DATA as 0).
    static float HeightKm(float elevation, Gdiplus::PointF factor);
    // The profile's sample count, held to its range.
    static long SampleCount();

    float m_fCenterLng = 0;
    float m_fCenterLat = 0;
    float m_fEarthLevel = 0;
    bool m_bEarth = false; // the buffers hold the whole earth
    IDirect3DVertexBuffer9* m_pVB = nullptr;
    IDirect3DIndexBuffer9* m_pIB = nullptr;
    int m_nColumns = 0;
    int m_nRows = 0;

    // Where the map pictures come from; unset: the surface is never textured.
    BOX_IMAGE m_makeTexture;
    EARTH_IMAGE m_makeEarthImage;

private:
    void Release();
    bool PlanEarth(bool force, GRID_PLAN& plan);
    void PlanGrid(GRID_PLAN& plan, bool textured, CSize textureSize) const;
    // With m_nColumns and m_nRows set.
    void Upload(const GRID_PLAN& plan, const GRID_SAMPLES& samples);
    void TakeBitmap(Gdiplus::Bitmap* bitmap);
};

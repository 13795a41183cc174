// Frames per second of the globe view beside plain OpenGL drawing the same
// buffers, and the time of one regional surface build beside gdalwarp.

#define GL_GLEXT_PROTOTYPES
#include "app/views/GlobeView.h"

#include "d3d/SharedContexts.h"
#include "opt/Option.h"
#include "scenecore/DXApp.h"
#include "orbitrack/TLE.h"
#include "spherend/3DLine.h"
#include "terrainkit/SRTM.h"

#include <gdal.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <QProcess>
#include <QWindow>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
// The globe view and the plain window draw the same number of frames at this size, so their rates
// compare directly. SetCamera also divides by FRAMES, so changing it alters the step between
// frames but still gives one full round.
constexpr int WIDTH = 1280, HEIGHT = 720, FRAMES = 600;
constexpr double LNG = 116.5, LAT = 39.5, LEVEL = 10;
// 3600 steps of one arc second and the closing sample, so adjoining tiles both hold the samples of
// their common edge.
constexpr int ARC_SECOND_TILE = 3601;

// Until the window is on the screen (at most five seconds).
void WaitExposed(QWidget& window)
{
    // The wait ends at exposure or at the deadline and doesn't tell the caller which.
    // windowHandle() is null until the native window exists, so it is tested first.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until && !(window.windowHandle() && window.windowHandle()->isExposed()))
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Rolling hills, in metres.
short Height(double lng, double lat)
{
    // The sum stays between 0 and 1600, well inside a short. Degrees go straight into the sines as
    // radians, so a factor of 40 gives a hill about every 0.16 degrees of longitude.
    return short(800 + 600 * std::sin(lng * 40) * std::cos(lat * 30) + 200 * std::sin(lng * 170 + lat * 90));
}

void WriteTile(const fs::path& path, int lng, int lat)
{
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), ARC_SECOND_TILE, ARC_SECOND_TILE, 1,
                                 GDT_Int16, nullptr);
    // 1/3600 of a degree: 3601 samples have 3600 gaps between them.
    const double step = 1.0 / (ARC_SECOND_TILE - 1);
    // GDAL's origin is the outer corner of the first pixel. Half a step outwards puts the pixel
    // centres on the samples: column 0 at lng exactly, column 3600 at lng + 1. The negative last
    // term makes rows run from north to south.
    double gt[6] = {lng - step / 2, step, 0, lat + 1 + step / 2, 0, -step};
    GDALSetGeoTransform(ds, gt);
    GDALSetProjection(ds, "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                          "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
    std::vector<short> row(ARC_SECOND_TILE);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    for (int r = 0; r < ARC_SECOND_TILE; ++r) {
        // Row r lies at lat + 1 - r * step, which must agree with the geotransform above, or the
        // hills would be stored upside down.
        for (int c = 0; c < ARC_SECOND_TILE; ++c)
            row[size_t(c)] = Height(lng + c * step, lat + 1 - r * step);
        if (GDALRasterIO(band, GF_Write, 0, r, ARC_SECOND_TILE, 1, row.data(), ARC_SECOND_TILE, 1, GDT_Int16, 0, 0) !=
            CE_None)
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
    // Closing writes out what GDAL still holds in its cache; until then the file may be incomplete
    // for the readers that open it later.
    GDALClose(ds);
}

// The 2D map at the level: its bound is the window's span in Web Mercator.
struct BenchMap : CChildView {
    // A map without a window: it has only to answer for its type, centre and bound. m_vCenter and
    // m_szClient must be set before GetViewBound is called.
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
    void GetViewLayers(std::vector<int>& out) override { out.push_back(VIEW_PD); }
    CVec3Temp<double> GetViewCenter() override { return m_vCenter; }
    void GetViewBound(CVec2Temp<double>& lt, CVec2Temp<double>& br) override
    {
        // Width of the whole world in pixels of 256-pixel tiles; z is the zoom level, so 10 gives
        // 256 * 1024 = 262144.
        const double world = 256.0 * std::pow(2.0, m_vCenter.z);
        // Inverse Mercator, from a pixel row counted from the north edge to degrees. The middle
        // row, world / 2, gives sinh(0) and so the equator.
        auto lat = [world](double py) { return std::atan(std::sinh(M_PI * (1 - 2 * py / world))) * 180 / M_PI; };
        // The forward formula: the centre's latitude as a pixel row. The half height must be added
        // in pixels and not in degrees, because a degree of latitude grows taller towards the
        // poles.
        const double cy = (1 - std::log(std::tan(M_PI / 4 + m_vCenter.y * M_PI / 360)) / M_PI) / 2 * world;
        // Longitude is linear in Mercator, so half the width converts directly: 640 * 360 / 262144
        // is about 0.88 degrees.
        const double dx = m_szClient.cx / 2.0 * 360 / world;
        // lt takes the west and north edges, br the east and south. Rows count downwards, so
        // subtracting half the height gives the greater latitude.
        lt = {m_vCenter.x - dx, lat(cy - m_szClient.cy / 2.0)};
        br = {m_vCenter.x + dx, lat(cy + m_szClient.cy / 2.0)};
    }
};

class BenchGlobe : public C3DGlobeView {
public:
    // Frame k of the path: round the surface, nearer and farther.
    void SetCamera(int k)
    {
        // k from 0 to FRAMES makes one full turn, so the path closes on itself.
        const float a = float(2 * M_PI * k / FRAMES);
        // The size factor swings between 0.5 and 1.1, and the target moves on an ellipse of 0.3 by
        // 0.2 degrees about the terrain's centre. At k = 150 the angle is a quarter turn: factor
        // 1.1, no shift in longitude, 0.2 degrees north.
        m_arcBall.ResetMatrix(m_terrain.m_vCenter, m_terrain.m_fSize * (0.8f + 0.3f * std::sin(a)),
                              D3DXVECTOR3(m_terrain.m_fCenterLng + 0.3f * std::cos(a),
                                          m_terrain.m_fCenterLat + 0.2f * std::sin(a), 0));
    }
    // Drawn into the window's frame buffer directly, whatever the window
    // system does with the window meanwhile.
    void DrawFrame(int k)
    {
        SetCamera(k);
        // paintGL is called here without Qt's paint event, which would otherwise make the context
        // current, so this has to do it.
        makeCurrent();
        paintGL();
        // Waits until the drawing is complete. Without it the loop would time only the queuing of
        // commands.
        glFinish();
        doneCurrent();
    }
};

// The limit: the surface's vertices and strips and the lines, uploaded once.
class PlainWnd : public QOpenGLWidget {
public:
    // Four floats, 16 bytes, to a vertex. The fourth float only carries the colour's bits and must
    // not be used as a number.
    std::vector<float> m_surface;         // x y z + colour as 4 bytes
    std::vector<std::uint32_t> m_indices; // strips
    // Must match m_indices: paintGL works out each strip's length and offset from them.
    int m_nColumns = 0, m_nRows = 0;
    std::vector<std::vector<float>> m_lines;
    // Set afresh by main before each timed frame.
    D3DXMATRIX m_view, m_proj;

    void DrawFrame()
    {
        // The same steps as BenchGlobe::DrawFrame, glFinish included, so that both rates measure
        // finished frames.
        makeCurrent();
        paintGL();
        glFinish();
        doneCurrent();
    }

protected:
    void initializeGL() override
    {
        // Qt calls this once, before the first paint, so m_surface, m_indices and m_lines must be
        // filled before the window is shown; later changes to them would not reach the buffers.
        glGenBuffers(1, &m_vb);
        glBindBuffer(GL_ARRAY_BUFFER, m_vb);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_surface.size() * 4), m_surface.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &m_ib);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ib);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_indices.size() * 4), m_indices.data(), GL_STATIC_DRAW);
        // One buffer for each line, in the order of m_lines, since paintGL takes the vertex count
        // of m_lineBuffers[i] from m_lines[i].
        for (const auto& line : m_lines) {
            GLuint b = 0;
            glGenBuffers(1, &b);
            glBindBuffer(GL_ARRAY_BUFFER, b);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(line.size() * 4), line.data(), GL_STATIC_DRAW);
            m_lineBuffers.push_back(b);
        }
    }
    void paintGL() override
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        // The 16 floats go over as they lie in memory: Direct3D's rows for row vectors have the
        // same layout as OpenGL's columns for column vectors, so no transposing is needed.
        glLoadMatrixf(&m_proj._11);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&m_view._11);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // The pointer calls below refer to the buffer bound at that moment, so the binding has to
        // come first.
        glBindBuffer(GL_ARRAY_BUFFER, m_vb);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ib);
        glVertexPointer(3, GL_FLOAT, 16, nullptr);
        // The colour starts after the three position floats, at byte 12. GL_BGRA fits a Direct3D
        // colour, whose bytes lie in memory as blue, green, red, alpha.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 16, reinterpret_cast<void*>(12));
        // One strip between each pair of neighbouring rows, with two indices a column. The offset
        // is r * columns * 2 indices * 4 bytes: with 100 columns strip 3 starts at byte 2400. With
        // fewer than two rows nothing is drawn.
        for (int r = 0; r + 1 < m_nRows; ++r)
            glDrawElements(GL_TRIANGLE_STRIP, 2 * m_nColumns, GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(size_t(r) * size_t(m_nColumns) * 8));
        for (size_t i = 0; i < m_lineBuffers.size(); ++i) {
            glBindBuffer(GL_ARRAY_BUFFER, m_lineBuffers[i]);
            // Set again after each binding, or the line would be read from the buffer of the
            // previous draw.
            glVertexPointer(3, GL_FLOAT, 16, nullptr);
            glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 16, reinterpret_cast<void*>(12));
            glDrawArrays(GL_LINE_STRIP, 0, GLsizei(m_lines[i].size() / 4));
        }
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

private:
    GLuint m_vb = 0, m_ib = 0;
    std::vector<GLuint> m_lineBuffers;
};

// Copies a vertex buffer back as elements of T, bit for bit. The size is divided by sizeof(T), so
// T must be as large as one vertex; bytes left over at the end are dropped.
template <class T>
std::vector<T> Read(IDirect3DVertexBuffer9* vb)
{
    std::vector<T> out(vb->GetSize() / sizeof(T));
    void* data = nullptr;
    // Offset 0 and size 0 mean the whole buffer in Direct3D 9.
    vb->Lock(0, 0, &data, D3DLOCK_READONLY);
    std::memcpy(out.data(), data, out.size() * sizeof(T));
    vb->Unlock();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // Unbuffered, so that these lines keep their order among the output of the GDAL programs
    // started below.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    PrepareSharedOpenGLContexts();
    QApplication app(argc, argv);
    // On Unix QApplication takes the locale from the environment, so this must follow it;
    // otherwise numbers could be printed and parsed with a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    // Has to precede WriteTile, which looks up the GTiff driver by name.
    GDALAllRegister();

    const fs::path root = fs::temp_directory_path() / "globeview-bench";
    fs::create_directories(root / "dem" / "astgtm");
    std::vector<std::string> tiles;
    for (int lng : {115, 116, 117}) {
        const fs::path tile = root / "dem" / "astgtm" / ("ASTGTM2_N39E" + std::to_string(lng) + "_dem.tif");
        // Tiles are kept between runs. After a change to Height or ARC_SECOND_TILE the folder must
        // be deleted, or the old heights stay in use.
        if (!fs::exists(tile))
            WriteTile(tile, lng, 39);
        // gdalwarp gets the tiles through this list, while the elevation reader is told only the
        // cache folder and so depends on the folder and file names above.
        tiles.push_back(tile.string());
    }
    COption option;
    option.m_strCachePath = (root.string() + "/").c_str();
    option.m_nDemSource = 2;
    // theOption, theSrtm and the2dMap point at locals of main. They are set before the device and
    // the terrain are used and cleared again at the end.
    theOption = &option;
    CSRTM srtm;
    theSrtm = &srtm;
    BenchMap map;
    map.m_vCenter = CVec3Temp<double>(LNG, LAT, LEVEL);
    map.m_szClient = CSize(WIDTH, HEIGHT);
    the2dMap = &map;

    DirectX::the3dApp = new DirectX::CDXApp;
    if (!DirectX::the3dApp->Create(nullptr) || !DirectX::p3dDevice) {
        std::printf("no OpenGL device\n");
        return 1;
    }

    // Regional builds and gdalwarp onto the same grid, taken in turn so that
    // the machine's load falls on both alike. Each build starts with its own
    // elevation reader that opens the tiles, as gdalwarp does.
    const TERRAIN_GRID grid = [&] {
        CVec2Temp<double> lt, br;
        map.GetViewBound(lt, br);
        return CViewTerrain::RegionGrid(lt, br, map.m_szClient, CViewTerrain::DEFAULT_SAMPLES);
    }();
    // The grid's positions are vertices, so the last one is columns - 1 spacings from the first.
    const double east = grid.west + (grid.columns - 1) * double(grid.spacing);
    const double south = grid.north - (grid.rows - 1) * double(grid.spacing);
    // gdalwarp's -te takes the outer edges of pixels, so half a spacing more on each side puts the
    // pixel centres on the vertices. Three columns from 10.0 with spacing 0.1 end at 10.2; the
    // extent 9.95 to 10.25 over three pixels gives 0.1 again.
    const double half = grid.spacing / 2.0;
    const fs::path vrt = root / "dem.vrt", out = root / "warped.tif";
    QStringList vrtArgs = {"-q", QString::fromStdString(vrt.string())};
    for (const std::string& t : tiles)
        vrtArgs << QString::fromStdString(t);
    QProcess::execute("gdalbuildvrt", vrtArgs);
    const QStringList warpArgs = {"-q", "-overwrite", "-r", "bilinear", "-te", QString::number(grid.west - half, 'f', 9),
                                  QString::number(south - half, 'f', 9), QString::number(east + half, 'f', 9),
                                  QString::number(grid.north + half, 'f', 9), "-ts", QString::number(grid.columns),
                                  QString::number(grid.rows), QString::fromStdString(vrt.string()),
                                  QString::fromStdString(out.string())};
    // An odd count, so that the sorted list has a true middle, index 3.
    constexpr int RUNS = 7;
    std::vector<double> builds, warps;
    int columns = 0, rows = 0;
    // Once a warp has failed this stays false and no further one is started. The times still
    // collected for the skipped runs are meaningless, but they are not printed then.
    bool warped = true;
    for (int run = 0; run < RUNS; ++run) {
        {
            CSRTM reader;
            // The terrain finds its reader through this global, so it is switched before Build.
            theSrtm = &reader;
            const auto buildStart = Clock::now();
            CViewTerrain terrain;
            terrain.Build();
            // Taken inside the block, so that the destructors of terrain and reader don't count.
            builds.push_back(Seconds(buildStart));
            columns = terrain.m_nColumns;
            rows = terrain.m_nRows;
            // Put back before the block ends, because the reader dies there.
            theSrtm = &srtm;
        }
        const auto warpStart = Clock::now();
        warped = warped && QProcess::execute("gdalwarp", warpArgs) == 0;
        warps.push_back(Seconds(warpStart));
    }
    // Sorts its own copy, leaving the runs in their order. The minimum is the run least disturbed
    // by other load.
    auto minMedian = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::array<double, 2>{v.front(), v[v.size() / 2]};
    };
    const auto b = minMedian(builds), w = minMedian(warps);
    std::printf("regional build: %d x %d vertices, %d runs: min %.3f s, median %.3f s\n", columns, rows, RUNS, b[0],
                b[1]);
    if (warped)
        std::printf("gdalwarp onto the same grid: min %.3f s, median %.3f s; build / gdalwarp = %.2f (min), %.2f "
                    "(median) (goal: at most 2)\n",
                    w[0], w[1], b[0] / w[0], b[1] / w[1]);
    else
        std::printf("gdalwarp not run\n");

    BenchGlobe view;
    view.CreateWnd(0, nullptr, 0);
    // The heights come in from the view's worker.
    while (view.IsTerrainLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // 100 lines, each 0.005 degrees north of the last, from 0.8 degrees west to almost as far east
    // of the centre: all inside the map's bound.
    for (int i = 0; i < 100; ++i) {
        std::vector<Gdiplus::PointF> points;
        for (int k = 0; k < 50; ++k)
            points.emplace_back(float(LNG - 0.8 + 0.016 * k), float(LAT - 0.25 + 0.005 * i + 0.01 * std::sin(k * 0.3)));
        auto* line = new DirectX::C3DLine;
        line->SetLnglats(points);
        view.m_objects.push_back(line);
    }
    // Ten satellites, moved by the worker as in the program.
    for (int i = 0; i < 10; ++i) {
        CTLE tle;
        tle.m_nCatalog = 1000 + i;
        // From revolutions a day to radians a minute, with 1440 minutes in a day: 14 becomes about
        // 0.061.
        tle.m_dMeanMotion = (14.0 + 0.2 * i) * 2 * M_PI / 1440;
        tle.m_dInclination = (0.5 + 0.1 * i);
        tle.m_dRaan = 0.6 * i;
        tle.m_dEccentricity = 0.001;
        tle.m_dEpoch = 26350.5;
        tle.m_dEpochJD = 2461390.0;
        tle.m_nColor = int(0xff00ffff);
        view.AddOrbit(&tle, 1);
    }
    // The flag is set before SyncOrbitWorker is called, and the same pair of steps switches it off
    // at the end.
    option.m_bOrbitCalc = 1;
    view.SyncOrbitWorker();
    view.resize(WIDTH, HEIGHT);
    view.show();
    WaitExposed(view);
    // One frame before the clock starts keeps work done only at the first draw out of the rate.
    view.DrawFrame(0);
    auto start = Clock::now();
    for (int k = 0; k < FRAMES; ++k)
        view.DrawFrame(k);
    const double viewFps = FRAMES / Seconds(start);
    std::printf("globe view: %d frames, %.1f frames/s\n", FRAMES, viewFps);

    // Everything is copied from the view while plain is still hidden, since its initializeGL
    // uploads the data once.
    PlainWnd plain;
    plain.m_nColumns = view.m_terrain.m_nColumns;
    plain.m_nRows = view.m_terrain.m_nRows;
    for (const auto& v : Read<std::array<float, 4>>(view.m_terrain.m_pVB))
        plain.m_surface.insert(plain.m_surface.end(), v.begin(), v.end());
    plain.m_indices = CViewTerrain::StripIndices(plain.m_nColumns, plain.m_nRows);
    // Only objects whose type says line may be cast to C3DLine, so the others are passed over and
    // the plain window draws just the surface and the lines.
    for (DirectX::C3DObject* object : view.m_objects) {
        if (object->Type() != DirectX::E3D_LINE)
            continue;
        auto* line = static_cast<DirectX::C3DLine*>(object);
        std::vector<float> v;
        for (const auto& p : Read<std::array<float, 4>>(line->m_pVB))
            v.insert(v.end(), p.begin(), p.end());
        plain.m_lines.push_back(std::move(v));
    }
    plain.resize(WIDTH, HEIGHT);
    plain.show();
    WaitExposed(plain);
    view.DrawFrame(0);
    start = Clock::now();
    for (int k = 0; k < FRAMES; ++k) {
        // Both loops move the view's camera, so the plain window follows the same path and bears
        // the same cost for it. Perspective() comes before m_matProj is read.
        view.SetCamera(k);
        plain.m_view = *view.m_arcBall.GetViewMatrix();
        view.Perspective();
        plain.m_proj = view.m_matProj;
        plain.DrawFrame();
    }
    const double plainFps = FRAMES / Seconds(start);
    std::printf("plain OpenGL, same buffers: %.1f frames/s; view / limit = %.2f (goal: at least 0.8)\n", plainFps,
                viewFps / plainFps);

    // The worker is told of the change while the globals are still set; they are cleared only
    // afterwards.
    option.m_bOrbitCalc = 0;
    view.SyncOrbitWorker();
    view.close();
    the2dMap = nullptr;
    theSrtm = nullptr;
    theOption = nullptr;
    delete DirectX::the3dApp;
    DirectX::the3dApp = nullptr;
    return 0;
}

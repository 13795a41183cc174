// Frames per second of the 3D tile view beside plain OpenGL drawing the same
// tiles, and the time until a jump shows every visible tile beside the 2D
// map filling the same window from the same cache.

#define GL_GLEXT_PROTOTYPES
#include "app/views/TileView.h"

#include "d3d/SharedContexts.h"
#include "layerhub/MapServer.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "scenecore/DXApp.h"
#include "tilestore/DownloadItem.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/MapItem.h"
#include "tilestore/MapLayer.h"
#include "tilestore/MapMgr.h"

#include <QApplication>
#include <QOpenGLWidget>
#include <QWindow>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace DirectX;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// FRAMES counts the places on the path as well as the frames timed there. FIRST and LAST are map
// levels, and the path climbs from one to the other while circling LNG, LAT.
constexpr int WIDTH = 1280, HEIGHT = 720, FRAMES = 600;
constexpr double LNG = 116.4, LAT = 39.9, FIRST = 4, LAST = 14;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The process's CPU time on every thread (decoders, loader, the driver's
// rasterisers): what a side costs the machine, less swayed by its load.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Pumps events until the window system reports the window as exposed, or five seconds pass, and
// returns either way. The handle is tested first because a widget has no native window until it is
// shown.
void WaitExposed(QWidget& window)
{
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until && !(window.windowHandle() && window.windowHandle()->isExposed()))
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The 2D map without a window: it reports a window as created but returns null for it. The view
// centre is whatever MapFill or main last put into m_vCenter.
class BenchMap : public CMapMgr {
public:
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
    CVec3Temp<double> GetViewCenter() override { return m_vCenter; }
};

class BenchView : public C3DTileView {
public:
    int m_nPainted = 0; // frames drawn, by the bench or by the window's own repaints
    // Being virtual, this is reached both from DrawFrame and from Qt's own repaints, so the count
    // takes in frames drawn while events are pumped.
    void paintGL() override
    {
        ++m_nPainted;
        C3DTileView::paintGL();
    }
    // Draws outside Qt's paint cycle, so the context has to be made current by hand. glFinish
    // holds the call until the drawing is complete; without it a timer would measure little more
    // than the queuing of commands.
    void DrawFrame()
    {
        makeCurrent();
        paintGL();
        glFinish();
        doneCurrent();
    }
    bool AllLoaded()
    {
        if (IsEarthLoading()) // the globe is built on its worker
            return false;
        std::lock_guard lock(m_lock);
        // An empty list counts as loaded only while the centre lies below GLOBE_LEVEL. From that
        // level up, the wait goes on until there are tiles to look at.
        if (m_vecVisible.empty())
            return m_vCenter.z < GLOBE_LEVEL;
        // The flags are compared for equality, so a tile needs both its vertices and its texture
        // and no other bit set. One tile short of that keeps the whole view waiting.
        for (C3DTileMesh* tile : m_vecVisible)
            if (tile->m_nFlags != (C3DTileMesh::FLAG_VERTEX | C3DTileMesh::FLAG_TEXTURE))
                return false;
        return true;
    }
    // Until the globe and every visible tile are loaded (at most 60 s).
    double WaitLoaded()
    {
        const auto start = Clock::now();
        // The events have to be pumped here because the wait runs on the GUI thread, where Qt
        // delivers queued calls and repaints. A wait that runs out returns about 60, with nothing
        // else to tell it from a slow load.
        while (!AllLoaded() && Seconds(start) < 60)
            QApplication::processEvents(QEventLoop::AllEvents, 2);
        return Seconds(start);
    }
};

// The limit: what the view draws, uploaded once and drawn with the same
// matrices and states: the globe beneath, the depth cleared, then the tiles
// that have their picture, with the view's filters, wrap modes and culling.
class PlainWnd : public QOpenGLWidget {
public:
    // One mesh as plain arrays, filled by Copy, and the OpenGL names made from them by Take. A
    // width of 0 means there is no picture, and a name of 0 means nothing has been created yet.
    struct Tile {
        std::vector<TILE_VERTEX> vertices;
        std::vector<std::uint32_t> indices;
        std::vector<BYTE> texels;
        UINT width = 0, height = 0;
        GLuint vb = 0, ib = 0, tex = 0;
    };
    std::vector<Tile> m_tiles; // the globe first
    // Taken from the view by Take together with the filters and the culling, so moving the view
    // changes nothing here until the next Take.
    D3DXMATRIX m_view, m_proj;
    GLint m_minFilter = GL_NEAREST, m_magFilter = GL_NEAREST;
    bool m_cull = false;
    GLenum m_cullFace = GL_BACK;

    // Returns false only when the tile has no mesh. A mesh without a texture still succeeds and
    // leaves width at 0. The raw copy of the vertices relies on the mesh storing them exactly as
    // TILE_VERTEX.
    static bool Copy(C3DTileMesh& tile, Tile& t)
    {
        ID3DXMesh* mesh = tile.m_pMesh;
        if (!mesh)
            return false;
        t.vertices.resize(mesh->GetNumVertices());
        void* data = nullptr;
        mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
        std::memcpy(t.vertices.data(), data, t.vertices.size() * sizeof(TILE_VERTEX));
        mesh->UnlockVertexBuffer();
        // Each face gives three indices, kept at 32 bits to match the GL_UNSIGNED_INT that paintGL
        // passes to glDrawElements.
        for (DWORD f = 0; f < mesh->GetNumFaces(); ++f) {
            DWORD i[3];
            mesh->Face(f, i);
            t.indices.insert(t.indices.end(), {i[0], i[1], i[2]});
        }
        if (tile.m_pTexture) {
            D3DSURFACE_DESC desc{};
            tile.m_pTexture->GetLevelDesc(0, &desc);
            t.width = desc.Width;
            t.height = desc.Height;
            D3DLOCKED_RECT locked{};
            tile.m_pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
            const BYTE* bits = static_cast<BYTE*>(locked.pBits);
            // Rows are copied one by one because the pitch may be wider than the pixels. A texture
            // 256 pixels wide gives 1,024 bytes a row whatever its pitch, so the texels end up
            // tightly packed, as glTexImage2D expects them.
            for (UINT row = 0; row < t.height; ++row)
                t.texels.insert(t.texels.end(), bits + size_t(row) * size_t(locked.Pitch),
                                bits + size_t(row) * size_t(locked.Pitch) + size_t(t.width) * 4);
            tile.m_pTexture->UnlockRect(0);
        }
        return true;
    }

    // Replaces the held tiles with a snapshot of what the view shows now. Call it once the view
    // has finished loading, since tiles still without their picture are left out and the two sides
    // would then draw different scenes.
    void Take(BenchView& view)
    {
        makeCurrent();
        // Deleting needs the context that is current here. Names still at 0 are silently ignored
        // by OpenGL, so a mesh that never had a texture needs no test.
        for (Tile& t : m_tiles) {
            glDeleteBuffers(1, &t.vb);
            glDeleteBuffers(1, &t.ib);
            glDeleteTextures(1, &t.tex);
        }
        m_tiles.clear();
        // Slot 0 is kept for the globe even if its copy fails, because paintGL clears the depth
        // just before index 1. An empty globe simply draws no indices.
        std::vector<Tile> tiles(1);
        Copy(view.m_earth, tiles[0]);
        {
            // The lock covers the walk over the list and the copying of its meshes. The uploads
            // below work on the copies and run after it is released.
            std::lock_guard lock(view.m_lock);
            for (C3DTileMesh* tile : view.m_vecVisible) {
                Tile t;
                if ((tile->m_nFlags & C3DTileMesh::FLAG_TEXTURE) && Copy(*tile, t))
                    tiles.push_back(std::move(t));
            }
        }
        for (Tile& t : tiles) {
            glGenBuffers(1, &t.vb);
            glBindBuffer(GL_ARRAY_BUFFER, t.vb);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(t.vertices.size() * sizeof(TILE_VERTEX)), t.vertices.data(),
                         GL_STATIC_DRAW);
            glGenBuffers(1, &t.ib);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, t.ib);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(t.indices.size() * 4), t.indices.data(), GL_STATIC_DRAW);
            // Without a picture the name stays 0, and paintGL then binds the default texture for
            // that mesh.
            if (t.width > 0) {
                glGenTextures(1, &t.tex);
                glBindTexture(GL_TEXTURE_2D, t.tex);
                // The texels have blue as their first byte, hence GL_BGRA. Only level 0 is
                // uploaded, which is enough because the filters chosen below never use mipmaps.
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(t.width), GLsizei(t.height), 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, t.texels.data());
            }
        }
        m_tiles = std::move(tiles);
        m_view = view.m_matView;
        m_proj = view.m_matProj;
        DWORD minFilter = 0, magFilter = 0, cull = 0;
        // Filters and culling are read from the device, so they are the states in force after the
        // view's last frame. Any filter other than linear is treated as nearest.
        p3dDevice->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
        p3dDevice->GetSamplerState(0, D3DSAMP_MAGFILTER, &magFilter);
        p3dDevice->GetRenderState(D3DRS_CULLMODE, &cull);
        m_minFilter = minFilter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
        m_magFilter = magFilter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
        m_cull = cull == D3DCULL_CW || cull == D3DCULL_CCW;
        // Direct3D names the winding to drop, OpenGL the side. paintGL declares counter-clockwise
        // faces to be the front, so dropping clockwise ones means GL_BACK and dropping
        // counter-clockwise ones GL_FRONT. With culling off, the value is not used.
        m_cullFace = cull == D3DCULL_CW ? GL_BACK : GL_FRONT;
        doneCurrent();
    }
    // Takes the same steps as the view's DrawFrame, glFinish included, so that the two timings
    // cover the same kind of work.
    void DrawFrame()
    {
        makeCurrent();
        paintGL();
        glFinish();
        doneCurrent();
    }

protected:
    void paintGL() override
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glFrontFace(GL_CCW);
        // Culling is switched on only when the view had it, and switched off again at the end of
        // the frame, so one snapshot's setting does not carry over to the next.
        if (m_cull) {
            glEnable(GL_CULL_FACE);
            glCullFace(m_cullFace);
        }
        glMatrixMode(GL_PROJECTION);
        // The matrices go in without a transpose: Direct3D stores rows for row vectors and OpenGL
        // reads columns for column vectors, and the two conventions cancel out.
        glLoadMatrixf(&m_proj._11);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&m_view._11);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        for (size_t i = 0; i < m_tiles.size(); ++i) {
            const Tile& t = m_tiles[i];
            if (i == 1)
                glClear(GL_DEPTH_BUFFER_BIT); // the tiles lie over the globe
            glBindTexture(GL_TEXTURE_2D, t.tex);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
            // The filter has to be set before drawing: OpenGL's default minifying filter wants
            // mipmaps, and a texture holding only level 0 would be incomplete under it.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_minFilter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_magFilter);
            glBindBuffer(GL_ARRAY_BUFFER, t.vb);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, t.ib);
            // With a buffer bound, the pointers are byte offsets into it. The position takes three
            // floats at offset 0, so the texture coordinates begin at 3 × 4 = 12. A change to the
            // layout of TILE_VERTEX has to be followed here.
            glVertexPointer(3, GL_FLOAT, sizeof(TILE_VERTEX), nullptr);
            glTexCoordPointer(2, GL_FLOAT, sizeof(TILE_VERTEX), reinterpret_cast<void*>(12));
            glDrawElements(GL_TRIANGLES, GLsizei(t.indices.size()), GL_UNSIGNED_INT, nullptr);
        }
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
    }
};

// The 2D map's window over the same cache: the time until every cell of a
// 1280 x 720 window holds its picture.
double MapFill(BenchMap& map, CVec3Temp<double> centre)
{
    // The centre holds longitude, latitude and level. The clock starts before the layout, so the
    // time to work out the cells counts as part of the fill.
    map.m_vCenter = centre;
    map.m_szClient = CSize(WIDTH, HEIGHT);
    const auto start = Clock::now();
    map.OnCalcLayout(0);
    for (;;) {
        bool done = true;
        {
            // The lock is held for one pass over the cells and released before events are pumped,
            // so that the layers are free while other work goes on.
            CSingleLock lock(&map.m_lockLayers, TRUE);
            for (CMapItem* cell : map.m_cells) {
                // A missing cell, or one without an item, counts as loaded. Only the four pending
                // states keep the loop going, so a cell that ends in some other state does not
                // hold it up.
                const int s = cell && cell->m_pItem ? cell->m_pItem->GetStatus() : DS_LOADED;
                if (s == DS_UNLOAD || s == DS_UNDOWN || s == DS_LOADING || s == DS_DOWNING)
                    done = false;
            }
        }
        if (done || Seconds(start) > 60)
            break;
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    PrepareSharedOpenGLContexts();
    QApplication app(argc, argv);
    // Comes after QApplication, whose constructor takes over the user's locale on Unix. The
    // numbers are then written with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    // The folder has a fixed name and is not removed at the end, so a later run can find the cache
    // already filled and report fewer tiles rendered.
    const fs::path root = fs::temp_directory_path() / "tileview-bench";
    fs::create_directories(root / "program" / "images");
    fs::create_directories(root / "cache");
    fs::create_directories(root / "temp");
    fs::copy_file(fs::path(KELVAR_SHARE) / "images" / "world.jpg", root / "program" / "images" / "world.jpg",
                  fs::copy_options::overwrite_existing);
    // The option, registry and image manager objects live in main, and the globals only point at
    // them. They are declared ahead of the view, so they outlive it.
    COption option;
    option.m_strExePath = ((root / "program").string() + "/").c_str();
    option.m_strCachePath = ((root / "cache").string() + "/").c_str();
    option.m_strTempPath = ((root / "temp").string() + "/").c_str();
    theOption = &option;
    CRegFile reg;
    theRegFile = &reg;
    CImageMgr mgr;
    mgr.OnInitialize((root / "cache").string().c_str(), 4);
    mgr.OnOffline();
    theImageMgr = &mgr;
    auto source = std::make_shared<MAPSERVER>();
    source->name = "离线世界地图";
    source->id = source->index = 1;
    source->kind = MAPSERVER_KIND_OFFLINE;
    source->coord = 1;
    source->source = WORLD_MAP_FILE;
    BenchMap map;
    map.m_layers.push_back(new CMapLayer(source, mgr.GetImageFile(source.get())));
    the2dMap = &map;
    the3dApp = new CDXApp;
    // Both the application object and the global device must exist, since the rest of the run,
    // Take included, reads p3dDevice directly.
    if (!the3dApp->Create(nullptr) || !p3dDevice) {
        std::printf("no OpenGL device\n");
        return 1;
    }

    BenchView view;
    view.CreateWnd(0, nullptr, 0);
    view.resize(WIDTH, HEIGHT);
    view.show();
    WaitExposed(view);
    PlainWnd plain;
    plain.resize(WIDTH, HEIGHT);
    plain.show();
    WaitExposed(plain);

    // "jumps": only (b), as for a profile of it.
    const bool jumpsOnly = argc > 1 && std::strcmp(argv[1], "jumps") == 0;
    // Every tile of the path into the cache first (rendered once).
    auto level = [](int k) { return FIRST + (LAST - FIRST) * k / (FRAMES - 1); };
    // One turn of an ellipse around the centre while the level climbs from 4 to 14. The radius
    // halves with each level, which keeps it about constant in pixels. At k = 0 the place is
    // 116.9, 39.9 at level 4; at k = 300 the level is about 9.01 and the longitude about 116.384.
    auto place = [&](int k) {
        const double a = 2 * M_PI * k / FRAMES;
        return CVec3Temp<double>(LNG + 0.5 * std::cos(a) * std::pow(0.5, level(k) - FIRST),
                                 LAT + 0.3 * std::sin(a) * std::pow(0.5, level(k) - FIRST), level(k));
    };
    const auto warmStart = Clock::now();
    // Visits every fifth place, 120 of the 600. A tile first met between them is loaded by the
    // wait in part (a), which lies outside the timed frame.
    for (int k = 0; k < FRAMES && !jumpsOnly; k += 5) {
        view.Locate(place(k), 0);
        view.WaitLoaded();
    }
    std::printf("cache filled along the path: %.1f s, %d tiles rendered\n", Seconds(warmStart), int(mgr.m_nRendered));

    // (a) frames once every visible tile is loaded, and the limit on the same
    // tiles: at every 20th place both draw 20 frames in turn, so that the
    // machine's load falls on both alike.
    double viewTime = 0;
    int tiles = 0;
    std::vector<double> viewRuns, plainRuns;
    for (int k = 0; k < FRAMES && !jumpsOnly; ++k) {
        view.Locate(place(k), 0);
        view.WaitLoaded();
        view.DrawFrame(); // the new tiles' buffers go up once, as after any load
        const auto start = Clock::now();
        view.DrawFrame();
        viewTime += Seconds(start);
        tiles += int(view.m_vecVisible.size());
        // Gives at most 30 places. Those without tiles are skipped, as there would be only the
        // globe to compare.
        if (k % 20 == 0 && !view.m_vecVisible.empty()) {
            const auto v = Clock::now();
            for (int r = 0; r < 20; ++r)
                view.DrawFrame();
            viewRuns.push_back(20 / Seconds(v));
            plain.Take(view);
            // An untimed first frame after the upload, matching the one the view was given above.
            plain.DrawFrame();
            const auto p = Clock::now();
            for (int r = 0; r < 20; ++r)
                plain.DrawFrame();
            plainRuns.push_back(20 / Seconds(p));
        }
    }
    // Sorts its own copy. The median is the element at size / 2, the upper of the middle two for
    // an even count: the 16th of 30 runs, the 3rd of 5. The minimum is the slowest run for frame
    // rates but the fastest for times. Without runs both are 0.
    auto minMedian = [](std::vector<double> v) {
        if (v.empty())
            return std::array<double, 2>{0, 0};
        std::sort(v.begin(), v.end());
        return std::array<double, 2>{v.front(), v[v.size() / 2]};
    };
    const auto vm = minMedian(viewRuns), pm = minMedian(plainRuns);
    if (!jumpsOnly) {
    std::printf("(a) 3D tile view: %d frames along the path, %.1f tiles a frame, %.1f frames/s\n", FRAMES,
                double(tiles) / FRAMES, FRAMES / viewTime);
    std::printf("    at %zu places, 20 frames each in turn: view min %.1f, median %.1f frames/s; plain OpenGL drawing "
                "the same globe, tiles, textures and states min %.1f, median %.1f; median ratio %.2f (goal: at least "
                "0.8)\n",
                viewRuns.size(), vm[0], vm[1], pm[0], pm[1], vm[1] / pm[1]);
    }

    // (b) a jump to a new centre until every visible tile shows its picture,
    // beside the 2D map filling the window at the same place and level.
    const CVec3Temp<double> jumps[] = {{121.47, 31.23, 10}, {113.26, 23.13, 12}, {104.07, 30.67, 9},
                                       {126.63, 45.75, 11}, {87.62, 43.82, 8}};
    for (const auto& j : jumps) { // into the cache first
        view.Locate(j, 0);
        view.WaitLoaded();
        MapFill(map, j);
    }
    // Each timed jump starts from this same place and level, and the loop returns here after every
    // one.
    view.Locate(CVec3Temp<double>(LNG, LAT, 6), 0);
    view.WaitLoaded();
    // Rounds of the five jumps, each jump of the view followed by the map's
    // at the same place, so that the machine's load falls on both alike.
    constexpr int ROUNDS = 5;
    std::vector<double> jumpRuns, mapRuns;
    int viewTiles = 0, mapTiles = 0;
    const int paintedBefore = view.m_nPainted;
    double jumpCpu = 0, mapCpu = 0;
    const auto roundsStart = Clock::now();
    for (int round = 0; round < ROUNDS; ++round) {
        double jumpTime = 0, mapTime = 0;
        for (const auto& j : jumps) {
            const auto start = Clock::now();
            const double cpu = CpuSeconds();
            // The jump ends with a finished frame, so uploading and drawing the new tiles are
            // timed along with loading them.
            view.Locate(j, 0);
            view.WaitLoaded();
            view.DrawFrame();
            jumpTime += Seconds(start);
            jumpCpu += CpuSeconds() - cpu;
            // The refresh and the move to level 2 put the map in the same starting position before
            // each fill. They fall between the two measurements and count for neither side.
            mgr.OnRefresh();
            map.m_vCenter = CVec3Temp<double>(0, 0, 2);
            map.OnCalcLayout(0);
            const double mapStart = CpuSeconds();
            mapTime += MapFill(map, j);
            mapCpu += CpuSeconds() - mapStart;
            // The places repeat in every round, so the tiles and cells are counted once.
            if (round == 0) {
                viewTiles += int(view.m_vecVisible.size());
                mapTiles += int(map.m_cells.size());
            }
            view.Locate(CVec3Temp<double>(LNG, LAT, 6), 0);
            view.WaitLoaded();
        }
        // The 5 is the number of entries in jumps. Adding a place means changing it here, in the
        // CPU averages and in the printed text.
        jumpRuns.push_back(jumpTime / 5);
        mapRuns.push_back(mapTime / 5);
    }
    const auto jm = minMedian(jumpRuns), mm = minMedian(mapRuns);
    // CPU time is summed over all rounds, so it is divided by 5 × 5 = 25 jumps, while the times
    // above are averaged round by round.
    std::printf("frames the 3D view drew during the rounds (the bench's own and the window's): %d in %.2f s; CPU "
                "time of the process a jump: 3D tile view %.3f s, 2D map %.3f s\n",
                view.m_nPainted - paintedBefore, Seconds(roundsStart), jumpCpu / (5 * ROUNDS), mapCpu / (5 * ROUNDS));
    std::printf("(b) jump until every tile shows (a jump's average over 5 places, %d rounds): 3D tile view "
                "(%d tiles over the 5) min %.3f, median %.3f s; 2D map (%d cells) min %.3f, median %.3f s; ratio of "
                "medians %.2f, of minima %.2f (goal: at most 2)\n",
                ROUNDS, viewTiles, jm[0], jm[1], mapTiles, mm[0], mm[1], jm[1] / mm[1], jm[0] / mm[0]);
    std::printf("marble-qt --timedemo: not run (marble-qt is not installed here)\n");
    view.close();
    plain.close();
    delete the3dApp;
    the3dApp = nullptr;
    return 0;
}

// d3d-bench [frames]: frames a second of a globe-sized scene drawn through
// the Direct3D-like device beside the same arrays drawn with plain OpenGL
// (buffers uploaded once), and buffer rewrites a second.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "d3d/SharedContexts.h"
#include "scenecore/3DMesh.h"
#include "scenecore/DXApp.h"
#include "scenecore/DXWnd.h"
#include "spherend/3DLine.h"

#include <QApplication>
#include <QOpenGLWidget>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace DirectX;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int TILES_X = 17, TILES_Y = 9;   // 153 tiles over the globe
constexpr int GRID = 16;                   // 17 x 17 vertices a tile
constexpr int TEXTURE = 256;
constexpr int LINES = 100, LINE_POINTS = 360;
constexpr float R = 6378.137f;

// Twenty bytes without padding, in the order that D3DFVF_XYZ | D3DFVF_TEX1 describes, so a whole
// tile can be copied into a locked vertex buffer with one memcpy. PlainWnd relies on the same
// layout when it gives 12 as the offset of u.
struct TexVertex {
    float x, y, z, u, v;
};
// Sixteen bytes, with the colour as 0xAARRGGBB at offset 12. On a little-endian machine its bytes
// lie as B, G, R, A, which is why the plain drawer passes GL_BGRA to glColorPointer.
struct LineVertex {
    float x, y, z;
    std::uint32_t colour;
};

// Degrees to scene coordinates with y through the poles: longitude 0, latitude 0 gives (R, 0, 0),
// longitude 90 gives (0, 0, R) and latitude 90 gives (0, R, 0). h is the height above the sphere,
// in the unit of R.
D3DXVECTOR3 Globe(double lon, double lat, double h = 0)
{
    // The sum and the trigonometry run in double; only the finished coordinates are rounded to
    // float.
    const double a = lon * M_PI / 180, b = lat * M_PI / 180, r = R + h;
    return D3DXVECTOR3(float(r * std::cos(b) * std::cos(a)), float(r * std::sin(b)), float(r * std::cos(b) * std::sin(a)));
}

// The scene's arrays, made once and used by both drawers.
struct Scene {
    std::vector<std::vector<TexVertex>> tiles; // 17 x 17 vertices each
    std::vector<std::uint16_t> indices;        // one grid's triangles
    // Parallel to tiles: textures[i] belongs to tiles[i], and both drawers pair them by index.
    std::vector<std::vector<std::uint32_t>> textures;
    std::vector<std::vector<LineVertex>> lines;

    Scene()
    {
        for (int j = 0; j < GRID; ++j)
            for (int i = 0; i < GRID; ++i) {
                // The corners of one cell, with rows of 17 vertices: the first cell has a = 0, b =
                // 1, c = 17, d = 18 and gives the triangles 0 1 17 and 17 1 18. The highest index
                // is 288, well within 16 bits. Seen from outside the globe both triangles run
                // clockwise, which the culling in PlainWnd depends on.
                const std::uint16_t a = std::uint16_t(j * (GRID + 1) + i), b = a + 1, c = a + GRID + 1, d = c + 1;
                indices.insert(indices.end(), {a, b, c, c, b, d});
            }
        for (int ty = 0; ty < TILES_Y; ++ty)
            for (int tx = 0; tx < TILES_X; ++tx) {
                std::vector<TexVertex> tile;
                // The north-west corner of the tile. Each tile spans about 21.18 degrees of
                // longitude and 20 of latitude, so the last row starts at -70 and ends at the
                // south pole.
                const double lon0 = -180 + 360.0 * tx / TILES_X, lat0 = 90 - 180.0 * ty / TILES_Y;
                for (int j = 0; j <= GRID; ++j)
                    for (int i = 0; i <= GRID; ++i) {
                        // Both ends of the range are included, so neighbouring tiles repeat the
                        // vertices of their common edge and meet without a gap.
                        const D3DXVECTOR3 p = Globe(lon0 + 360.0 / TILES_X * i / GRID, lat0 - 180.0 / TILES_Y * j / GRID);
                        tile.push_back({p.x, p.y, p.z, float(i) / GRID, float(j) / GRID});
                    }
                tiles.push_back(std::move(tile));
                // Texels are 0xAARRGGBB: red grows with x and green with y, each shifted by 16 a
                // tile and wrapped at 256, so neighbouring tiles look different. Tile (1, 2)
                // starts with 0xff102080; column 16 wraps round to the reds of column 0.
                std::vector<std::uint32_t> texels(size_t(TEXTURE) * TEXTURE);
                for (int y = 0; y < TEXTURE; ++y)
                    for (int x = 0; x < TEXTURE; ++x)
                        texels[size_t(y) * TEXTURE + size_t(x)] =
                            0xff000000u | std::uint32_t((x + tx * 16) & 0xff) << 16 | std::uint32_t((y + ty * 16) & 0xff) << 8 | 0x80u;
                textures.push_back(std::move(texels));
            }
        for (int k = 0; k < LINES; ++k) {
            std::vector<LineVertex> line;
            for (int i = 0; i < LINE_POINTS; ++i) {
                // A wave of 5 degrees about a base latitude that climbs from -60 to 58.8 over the
                // lines. Longitude runs from -180 to 179, so a strip stays open by one degree.
                // Height 1 lifts the line off the tiles, whose flat triangles lie on or under the
                // sphere, so the depth test keeps it visible.
                const D3DXVECTOR3 p = Globe(-180 + i, -60 + 1.2 * k + 5 * std::sin(i * 0.1), 1);
                line.push_back({p.x, p.y, p.z, 0xffff0000u - std::uint32_t(k)});
            }
            lines.push_back(std::move(line));
        }
    }
};

// The fixed path: the camera turns once round the globe while it nears it.
void PathCamera(int frame, int frames, D3DXMATRIX& view, D3DXMATRIX& projection)
{
    // Runs from 0 to just under 1; frames must be at least 1, which main ensures.
    const double t = double(frame) / frames;
    // Longitude makes one turn, latitude swings 30 degrees either way, and the height falls from
    // 12000 towards 6000. A quarter of the way along, the eye is at longitude -90, latitude 30,
    // height 10500.
    const D3DXVECTOR3 eye = Globe(360 * t - 180, 30 * std::sin(6.283 * t), 12000 - 6000 * t), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    const float distance = D3DXVec3Length(&eye);
    // distance - R is the eye's height, so the near plane keeps in front of the globe and of the
    // lines one unit above it: at height 12000 it is (12000 - 10) * 0.9 = 10791. The far plane
    // reaches the opposite side of the sphere. Fitting both to the camera spends the depth
    // precision on the globe.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, float(WIDTH) / HEIGHT, (distance - R - 10) * 0.9f, distance + R);
}

class DeviceWnd : public CDXWnd {
public:
    // Only a reference is kept, so the scene must outlive the window.
    explicit DeviceWnd(const Scene& scene) : m_scene(scene) {}
    ~DeviceWnd() override
    {
        for (IDirect3DTexture9* t : m_textures)
            t->Release();
    }
    // Copies the scene into device objects. The window's context has to be current already: unlike
    // PlainWnd::Build, this does not call makeCurrent itself.
    void Build()
    {
        for (size_t i = 0; i < m_scene.tiles.size(); ++i) {
            auto mesh = std::make_unique<C3DMesh>();
            // GRID counts cells, so the mesh has 17 x 17 vertices, as many as a tile. Only
            // vertices are copied in; the triangles are the mesh's own, so the tile's row-by-row
            // order has to agree with them.
            mesh->SetMesh(C3DMesh::CreateGridMesh(GRID, GRID, D3DFVF_XYZ | D3DFVF_TEX1));
            void* data = nullptr;
            mesh->m_pMesh->LockVertexBuffer(0, &data);
            std::memcpy(data, m_scene.tiles[i].data(), m_scene.tiles[i].size() * sizeof(TexVertex));
            mesh->m_pMesh->UnlockVertexBuffer();
            m_meshes.push_back(std::move(mesh));
            IDirect3DTexture9* texture = nullptr;
            p3dDevice->CreateTexture(TEXTURE, TEXTURE, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
            D3DLOCKED_RECT r;
            texture->LockRect(0, &r, nullptr, 0);
            // One copy for the whole picture: it counts on rows lying 256 * 4 = 1024 bytes apart
            // in the locked memory.
            std::memcpy(r.pBits, m_scene.textures[i].data(), m_scene.textures[i].size() * 4);
            texture->UnlockRect(0);
            m_textures.push_back(texture);
        }
        for (const auto& points : m_scene.lines) {
            std::vector<D3DXVECTOR3> p;
            for (const LineVertex& v : points)
                p.emplace_back(v.x, v.y, v.z);
            auto line = std::make_unique<C3DLine>();
            // The line object takes bare positions and a single colour, so the colours stored in
            // each point are dropped here.
            line->SetLines(p, points[0].colour);
            m_lines.push_back(std::move(line));
        }
    }
    void Perspective() override
    {
        p3dDevice->SetTransform(D3DTS_VIEW, &m_view);
        p3dDevice->SetTransform(D3DTS_PROJECTION, &m_projection);
    }
    void Render() override
    {
        // The vertices carry no normals; without lighting the texels appear with their own
        // colours.
        p3dDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
        for (size_t i = 0; i < m_meshes.size(); ++i) {
            p3dDevice->SetTransform(D3DTS_WORLD, &m_meshes[i]->m_matWorld);
            p3dDevice->SetTexture(0, m_textures[i]);
            m_meshes[i]->m_pMesh->DrawSubset(0);
        }
        // The lines have no texture coordinates, so the last tile's texture must not stay bound
        // for them.
        p3dDevice->SetTexture(0, nullptr);
        for (auto& line : m_lines)
            line->Render();
    }
    // One frame into the window's buffer, finished.
    void DrawFrame()
    {
        makeCurrent();
        OnRender(this);
        // Waits until the drawing has been carried out; otherwise the clock would measure only how
        // fast commands are queued.
        glFinish();
        doneCurrent();
    }
    // Public because FramesPerSecond fills them through PathCamera before each DrawFrame; both
    // windows offer the same two names for that template.
    D3DXMATRIX m_view, m_projection;
    std::vector<std::unique_ptr<C3DMesh>> m_meshes;
    std::vector<IDirect3DTexture9*> m_textures;
    std::vector<std::unique_ptr<C3DLine>> m_lines;

private:
    const Scene& m_scene;
};

// The limit: the same arrays in buffers and textures uploaded once, drawn
// with the fixed-function pipeline and no state kept from Direct3D.
class PlainWnd : public QOpenGLWidget {
public:
    explicit PlainWnd(const Scene& scene) : m_scene(scene) {}
    ~PlainWnd() override
    {
        // Buffer and texture names belong to this window's context, which must be current for
        // their deletion.
        makeCurrent();
        glDeleteBuffers(GLsizei(m_buffers.size()), m_buffers.data());
        glDeleteTextures(GLsizei(m_textures.size()), m_textures.data());
        doneCurrent();
    }
    // Needs the window to have been shown, so that its context exists. Each array goes to the
    // driver once here, and DrawFrame then only binds.
    void Build()
    {
        makeCurrent();
        glGenBuffers(1, &m_indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_scene.indices.size() * 2), m_scene.indices.data(), GL_STATIC_DRAW);
        m_buffers.push_back(m_indices);
        for (size_t i = 0; i < m_scene.tiles.size(); ++i) {
            GLuint b, t;
            glGenBuffers(1, &b);
            glBindBuffer(GL_ARRAY_BUFFER, b);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_scene.tiles[i].size() * sizeof(TexVertex)), m_scene.tiles[i].data(), GL_STATIC_DRAW);
            m_tileBuffers.push_back(b);
            m_buffers.push_back(b);
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            // Only level 0 is supplied. Without this limit, and with the default minifying filter,
            // the texture would count as incomplete and not be applied.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // GL_BGRA with unsigned bytes matches 0xAARRGGBB words on a little-endian machine, so
            // the scene's texels need no conversion.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, TEXTURE, TEXTURE, 0, GL_BGRA, GL_UNSIGNED_BYTE, m_scene.textures[i].data());
            m_textures.push_back(t);
        }
        for (const auto& line : m_scene.lines) {
            GLuint b;
            glGenBuffers(1, &b);
            glBindBuffer(GL_ARRAY_BUFFER, b);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(line.size() * sizeof(LineVertex)), line.data(), GL_STATIC_DRAW);
            m_lineBuffers.push_back(b);
            m_buffers.push_back(b);
        }
        doneCurrent();
    }
    // Sets its whole state anew each frame, and draws in the same order as DeviceWnd::Render:
    // tiles first, then lines.
    void DrawFrame()
    {
        makeCurrent();
        glViewport(0, 0, WIDTH, HEIGHT);
        // Direct3D projection matrices give depths from 0 to 1, while OpenGL expects -1 to 1 by
        // default. Without this call half the depth range would go unused.
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        // The outward triangles are clockwise on the screen, which OpenGL takes for back faces.
        // Culling the front ones therefore keeps the near side of the globe and drops the far
        // side.
        glCullFace(GL_FRONT);
        glMatrixMode(GL_PROJECTION);
        // Direct3D stores rows for row vectors and OpenGL stores columns for column vectors, so
        // the sixteen floats lie in the same order and no transposing is needed.
        glLoadMatrixf(&m_projection._11);
        glMatrixMode(GL_MODELVIEW);
        // The vertices are already in world coordinates, so the view matrix alone serves as the
        // modelview matrix.
        glLoadMatrixf(&m_view._11);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // White leaves the texels unchanged under GL_MODULATE. It has to be set each frame,
        // because drawing with a colour array leaves the current colour undefined.
        glColor4f(1, 1, 1, 1);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices);
        for (size_t i = 0; i < m_tileBuffers.size(); ++i) {
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            glBindBuffer(GL_ARRAY_BUFFER, m_tileBuffers[i]);
            glVertexPointer(3, GL_FLOAT, sizeof(TexVertex), nullptr);
            glTexCoordPointer(2, GL_FLOAT, sizeof(TexVertex), reinterpret_cast<void*>(12));
            // The one index buffer serves every tile, since all of them share the 17 x 17 layout.
            glDrawElements(GL_TRIANGLES, GLsizei(m_scene.indices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        // Line vertices hold a colour where tiles hold u and v, so the coordinate array is
        // switched off before the line buffers are bound.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glEnableClientState(GL_COLOR_ARRAY);
        for (GLuint b : m_lineBuffers) {
            glBindBuffer(GL_ARRAY_BUFFER, b);
            glVertexPointer(3, GL_FLOAT, sizeof(LineVertex), nullptr);
            glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(LineVertex), reinterpret_cast<void*>(12));
            glDrawArrays(GL_LINE_STRIP, 0, LINE_POINTS);
        }
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glFinish();
        doneCurrent();
    }
    D3DXMATRIX m_view, m_projection;

private:
    const Scene& m_scene;
    GLuint m_indices = 0;
    // m_buffers lists every buffer, the index buffer included, and is what the destructor deletes;
    // m_tileBuffers and m_lineBuffers repeat some of its names for drawing only.
    std::vector<GLuint> m_tileBuffers, m_lineBuffers, m_textures, m_buffers;
};

// Works with either window, as both have DrawFrame and the two matrices. Frame 0 is drawn twice,
// the first time untimed.
template <class W> double FramesPerSecond(W& window, int frames)
{
    PathCamera(0, frames, window.m_view, window.m_projection);
    window.DrawFrame(); // uploads, outside the timing
    const auto start = Clock::now();
    for (int f = 0; f < frames; ++f) {
        PathCamera(f, frames, window.m_view, window.m_projection);
        window.DrawFrame();
    }
    return frames / std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    PrepareSharedOpenGLContexts();
    QApplication app(argc, argv);
    // Stands after QApplication, which on Unix sets the locale from the environment; the figures
    // are then printed with a decimal point everywhere.
    std::setlocale(LC_NUMERIC, "C");
    // atoi gives 0 for text that is no number, which is raised to 1 so that PathCamera never
    // divides by zero.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;

    the3dApp = new CDXApp;
    if (!the3dApp->Create(nullptr)) {
        std::fprintf(stderr, "d3d-bench: no compatibility-profile OpenGL context\n");
        return 1;
    }
    const Scene scene;
    double deviceFps = 0, plainFps = 0, rewrites = 0;
    {
        // The braces end this window's life before the plain one opens and before the3dApp is
        // deleted, so its textures are released while the device's owner still exists.
        DeviceWnd window(scene);
        window.resize(WIDTH, HEIGHT);
        window.show();
        // Lets Qt handle the show event, so that the window is set up before its context is made
        // current.
        QApplication::processEvents();
        window.makeCurrent();
        window.Build();
        window.doneCurrent();
        deviceFps = FramesPerSecond(window, frames);

        // Rewrites: a tile's vertices rewritten through Lock/Unlock and
        // uploaded by the next draw, one tile a step.
        const int steps = 2000;
        const auto start = Clock::now();
        window.makeCurrent();
        for (int k = 0; k < steps; ++k) {
            // Tiles take turns: with 153 of them, step 153 returns to tile 0, and 2000 steps visit
            // each about 13 times.
            C3DMesh& mesh = *window.m_meshes[size_t(k) % window.m_meshes.size()];
            void* data = nullptr;
            mesh.m_pMesh->LockVertexBuffer(0, &data);
            // 289 is 17 * 17, the vertices of a tile, so the index stays inside the buffer. Step
            // 300 changes vertex 11 of tile 147.
            static_cast<TexVertex*>(data)[k % 289].u += 0.001f;
            mesh.m_pMesh->UnlockVertexBuffer();
            p3dDevice->SetTexture(0, window.m_textures[size_t(k) % window.m_textures.size()]);
            mesh.m_pMesh->DrawSubset(0);
        }
        // Brings the queued uploads and draws to an end before the clock is read.
        glFinish();
        window.doneCurrent();
        rewrites = steps / std::chrono::duration<double>(Clock::now() - start).count();
    }
    {
        PlainWnd window(scene);
        window.resize(WIDTH, HEIGHT);
        window.show();
        QApplication::processEvents();
        window.Build();
        plainFps = FramesPerSecond(window, frames);
    }
    std::printf("scene: %d tile meshes of %d x %d vertices, %d x %d textures; %d line strips of %d points; %d x %d\n",
                TILES_X * TILES_Y, GRID + 1, GRID + 1, TEXTURE, TEXTURE, LINES, LINE_POINTS, WIDTH, HEIGHT);
    std::printf("device:       %8.1f frames/s over %d frames\n", deviceFps, frames);
    std::printf("plain OpenGL: %8.1f frames/s (buffers uploaded once: the limit)\n", plainFps);
    std::printf("ratio:        %8.2f (goal at least 0.80)\n", deviceFps / plainFps);
    std::printf("rewrites:     %8.1f buffer rewrites/s (Lock/Unlock, upload, draw)\n", rewrites);
    delete the3dApp;
    the3dApp = nullptr;
    return 0;
}

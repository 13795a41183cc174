// The COLLADA reader's load time beside assimp's, and the frame rates of the
// model previews beside plain OpenGL drawing the same arrays.

#define GL_GLEXT_PROTOTYPES
#include "3d/FileDAE.h"
#include "3d/OglNode.h"
#include "3d/OglStcModel.h"
#include "3d/OpenGL.h"
#include "scenecore/3DArcBall.h"
#include "d3d/SharedContexts.h"
#include "scenecore/3DNode.h"
#include "scenecore/DXApp.h"
#include "scenecore/StcModel.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QOpenGLWidget>
#include <QTemporaryDir>
#include <QWindow>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// A round is one full turn of the camera, 3 degrees per frame. The odd number of rounds gives the
// median a true middle value.
constexpr int WIDTH = 1280, HEIGHT = 720, FRAMES = 120, ROUNDS = 5;
constexpr int GRID = 317; // 2 x 316 x 316 = 199,712 triangles

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// A wavy square sheet of GRID x GRID vertices.
void WriteModel(const std::string& path)
{
    // The scene's destructor deletes the materials, meshes, faces and nodes hung on it, so they
    // all come from new and none is freed here.
    aiScene scene;
    scene.mMaterials = new aiMaterial*[1]{new aiMaterial};
    scene.mNumMaterials = 1;
    const aiColor4D diffuse(0.7f, 0.7f, 0.6f, 1);
    scene.mMaterials[0]->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    auto* mesh = new aiMesh;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    // 317 x 317 = 100,489 vertices, more than 16-bit indices can reach, so 32-bit ones are used
    // throughout.
    mesh->mNumVertices = GRID * GRID;
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    for (int j = 0; j < GRID; ++j)
        for (int i = 0; i < GRID; ++i) {
            // Maps 0..316 to -1..1; the middle index 158 lands on 0.
            const float x = float(i) / (GRID - 1) * 2 - 1, y = float(j) / (GRID - 1) * 2 - 1;
            mesh->mVertices[j * GRID + i] = aiVector3D(x, y, 0.1f * std::sin(6 * x) * std::cos(6 * y));
            mesh->mNormals[j * GRID + i] = aiVector3D(0, 0, 1);
        }
    mesh->mNumFaces = 2 * (GRID - 1) * (GRID - 1);
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    unsigned f = 0;
    for (int j = 0; j + 1 < GRID; ++j)
        for (int i = 0; i + 1 < GRID; ++i) {
            // The cell's corners: a, its right neighbour b, and c and d in the next row. The first
            // cell has 0, 1, 317 and 318 and gives the triangles 0-1-318 and 0-318-317, both wound
            // the same way so that neither is culled alone.
            const unsigned a = unsigned(j * GRID + i), b = a + 1, c = a + GRID, d = c + 1;
            for (const auto& t : {std::array<unsigned, 3>{a, b, d}, std::array<unsigned, 3>{a, d, c}}) {
                mesh->mFaces[f].mNumIndices = 3;
                mesh->mFaces[f].mIndices = new unsigned[3]{t[0], t[1], t[2]};
                ++f;
            }
        }
    scene.mMeshes = new aiMesh*[1]{mesh};
    scene.mNumMeshes = 1;
    scene.mRootNode = new aiNode("root");
    // The mesh hangs on a child of the root, which is why main looks for it in the first child of
    // the loaded tree.
    auto* node = new aiNode("sheet");
    node->mNumMeshes = 1;
    node->mMeshes = new unsigned[1]{0};
    scene.mRootNode->addChildren(1, &node);
    Assimp::Exporter exporter;
    if (exporter.Export(&scene, "collada", path) != AI_SUCCESS) {
        std::fprintf(stderr, "export failed: %s\n", exporter.GetErrorString());
        std::exit(1);
    }
}

// Keeps the shortest of three runs, the one least disturbed by other work on the machine.
double Best(const std::function<void()>& run)
{
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        const auto t = Clock::now();
        run();
        best = std::min(best, Seconds(t));
    }
    return best;
}

// The limit: the same arrays in buffers uploaded once, drawn with the
// previews' camera (the same arcball, path and projection) and states: the
// OpenGL preview's two fixed lights, or the Direct3D preview's one light from
// the eye over vertices of position, normal and texture place.
class PlainWnd : public QOpenGLWidget {
public:
    // The mesh is kept by reference, so the node tree that owns it must outlive this window.
    PlainWnd(const COglMesh& mesh, const D3DXVECTOR3& centre, float radius, bool direct3d)
        : m_mesh(mesh), m_bDirect3D(direct3d)
    {
        m_camera.ResetMatrix(centre, 5 * radius, D3DXVECTOR3());
    }
    C3DArcBall m_camera;

protected:
    void initializeGL() override
    {
        COpenGL::SetupStates();
        // Interleaved per vertex: six floats, or 24 bytes, for the OpenGL form. The Direct3D form
        // adds two zeros for the texture place, making 32 bytes. The strides and offsets in
        // paintGL must match this layout.
        std::vector<float> v;
        for (size_t i = 0; i < m_mesh.m_vecPositions.size(); ++i) {
            const D3DXVECTOR3 &p = m_mesh.m_vecPositions[i], &n = m_mesh.m_vecNormals[i];
            v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
            if (m_bDirect3D)
                v.insert(v.end(), {0, 0});
        }
        glGenBuffers(2, m_buffers);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * 4), v.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
        const auto& idx = m_mesh.m_vecSets[0].indices;
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
        // Kept because the indices are not read again after the upload.
        m_count = GLsizei(idx.size());
    }
    void paintGL() override
    {
        glViewport(0, 0, WIDTH, HEIGHT);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const double d = m_camera.m_fDistance;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Near and far planes follow the camera's distance: at a distance of 5 they lie at 0.5 and
        // 50.
        gluPerspective(45, double(WIDTH) / HEIGHT, 0.1 * d, 10 * d);
        // The view looks along +z while gluPerspective expects -z, so z is mirrored. The mirror
        // also reverses the winding on screen, hence the clockwise front face below.
        glScalef(1, 1, -1);
        // The view matrix goes into the projection and the model matrix stays the identity. OpenGL
        // transforms light positions by the model matrix only, so lights are given in world
        // coordinates. The Direct3D layout with row vectors has the same order in memory as
        // OpenGL's with column vectors, so no transpose is needed.
        glMultMatrixf(&m_camera.GetViewMatrix()->m[0][0]);
        glFrontFace(GL_CW);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        const GLsizei stride = m_bDirect3D ? 32 : 24;
        // With a buffer bound, the pointers are byte offsets into it: position at 0, normal at 12
        // and texture place at 24. The buffers must therefore be bound first.
        glVertexPointer(3, GL_FLOAT, stride, nullptr);
        glNormalPointer(GL_FLOAT, stride, reinterpret_cast<void*>(12));
        if (m_bDirect3D) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<void*>(24));
            const D3DXVECTOR3 toEye = m_camera.GetEye() - m_camera.m_vCenter;
            // The zero in the fourth place makes this a direction rather than a point. It is
            // worked out anew per frame, so the light follows the camera round the sheet.
            const GLfloat position[4] = {toEye.x, toEye.y, toEye.z, 0}, white[4] = {1, 1, 1, 1},
                          none[4] = {0, 0, 0, 1}, ambient[4] = {0.2f, 0.2f, 0.2f, 1};
            glLightfv(GL_LIGHT0, GL_POSITION, position);
            glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
            glLightfv(GL_LIGHT0, GL_AMBIENT, none);
            glDisable(GL_LIGHT1);
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        }
        m_mesh.m_vecSets[0].material.Render();
        glDrawElements(GL_TRIANGLES, m_count, GL_UNSIGNED_INT, nullptr);
        // Unbound again, or later code using client arrays in this context would have its pointers
        // taken as offsets.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

private:
    const COglMesh& m_mesh;
    bool m_bDirect3D;
    GLuint m_buffers[2] = {0, 0};
    GLsizei m_count = 0;
};

// One frame drawn and finished in the window's context.
template <class View>
class Drawn : public View {
public:
    using View::View;
    // Calls paintGL directly, without waiting for a repaint event. glFinish holds until the
    // drawing is complete, so the clock covers the work itself and not just the queueing of
    // commands.
    void Draw()
    {
        this->makeCurrent();
        this->paintGL();
        glFinish();
        this->doneCurrent();
    }
};

// Pixels of the sheet lit in its material's colour (0.7, 0.7, 0.6): not
// the background, not black, not white.
int LitPixels(const QImage& frame)
{
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // The material at full light is about (178, 178, 153), with a grey value of 174, and
            // passes. Any neutral grey fails, as its blue is not below its red.
            lit += qGray(c) > 60 && qGray(c) < 250 && qBlue(c) < qRed(c) && std::abs(qRed(c) - qGreen(c)) < 12;
        }
    return lit;
}

// Frames count only if the sheet, turned to face the camera in a quarter of
// the turn or at its start, covers a twentieth of the window.
template <class Widget>
void CheckFrames(Widget& w, const std::function<void(int)>& turn, const char* what, const char* when)
{
    int best = 0;
    // Frame 0 and frame 30 lie 90 degrees apart, so a sheet seen edge-on in one is turned to the
    // camera in the other; the better of the two counts.
    for (int k : {0, FRAMES / 4}) {
        turn(k);
        best = std::max(best, LitPixels(w.grabFramebuffer()));
    }
    // A twentieth of 1280 x 720 is 46,080 pixels. Below that the program ends, since a fast rate
    // for an empty picture would mean nothing.
    if (best < WIDTH * HEIGHT / 20) {
        std::fprintf(stderr, "%s: the frames %s timing do not show the lit sheet (%d pixels)\n", what, when, best);
        std::exit(1);
    }
}

// A window under timing: shown, checked, then timed in rounds taken in turn
// with the others, so that the machine's load falls on all alike.
struct Timed {
    const char* what;
    QOpenGLWidget* widget;
    std::function<void(int)> turn;
    std::function<void()> draw;
    std::vector<double> fps;
};

// Brings a window to the state in which it can be timed. The returned record refers to the window,
// which must therefore outlive it.
template <class Widget>
Timed Prepare(const char* what, Widget& w, std::function<void(int)> turn)
{
    w.resize(WIDTH, HEIGHT);
    w.show();
    // Frames are drawn only once the window is on the screen.
    const auto shown = Clock::now();
    // Events are pumped until the window system exposes the window, for five seconds at most; then
    // it goes on, and the check below decides.
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && Seconds(shown) < 5)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    turn(0);
    // A first frame outside the clock, so that setup done on first use does not count in a round.
    w.Draw();
    CheckFrames(w, turn, what, "before");
    return Timed{what, &w, turn, [&w] { w.Draw(); }, {}};
}

// Adds one rate per call: 120 frames in 2 seconds are stored as 60.
void Round(Timed& t)
{
    const auto start = Clock::now();
    for (int k = 0; k < FRAMES; ++k) {
        t.turn(k);
        t.draw();
    }
    t.fps.push_back(FRAMES / Seconds(start));
}

std::array<double, 2> MinMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With five rounds the median is index 2 of the sorted rates. The vector must not be empty.
    return {v.front(), v[v.size() / 2]};
}

} // namespace

// First times loading the written sheet with both readers, then loads it once as an OpenGL and
// once as a Direct3D tree, shows each preview beside a plain window, and times the four in turn.
int main(int argc, char** argv)
{
    // Qt accepts a choice on application-wide context sharing only before the QApplication exists,
    // so this comes first.
    PrepareSharedOpenGLContexts();
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const std::string path = QDir(folder.path()).filePath("sheet.dae").toStdString();
    WriteModel(path);

    // Each run uses a new reader and includes freeing the tree, just as the importer's destructor
    // frees its scene within the other timing.
    const double ours = Best([&] {
        CFileDAE file;
        file.Open(path.c_str());
        COglNode* ogl = nullptr;
        file.GetNode(ogl);
        delete ogl;
    });
    const double theirs = Best([&] {
        Assimp::Importer importer;
        // With flags of 0 no post-processing is asked for, so only the reading is compared.
        importer.ReadFile(path, 0);
    });
    std::printf("model: %d triangles, %s\n", 2 * (GRID - 1) * (GRID - 1), path.c_str());
    std::printf("CFileDAE Open + GetNode: %8.3f s\n", ours);
    std::printf("assimp import:           %8.3f s\n", theirs);
    std::printf("ratio:                   %8.2f (goal: at most 1.0)\n", ours / theirs);
    // Puts the load results out before the window part, which can end the program early.
    std::fflush(stdout);

    theOglApp = new COglApp;
    theOglApp->Create(nullptr);
    DirectX::the3dApp = new DirectX::CDXApp;
    DirectX::the3dApp->Create(nullptr);
    CFileDAE file;
    file.Open(path.c_str());
    COglNode* ogl = nullptr;
    file.GetNode(ogl);
    // The roots are owned here, while the views and plain windows use them through raw pointers
    // and references.
    std::unique_ptr<COglNode> oglRoot(ogl);
    DirectX::C3DNode* d3d = nullptr;
    file.GetNode(d3d);
    std::unique_ptr<DirectX::C3DNode> d3dRoot(d3d);

    {
        Drawn<COglStcModel> oglView;
        oglView.SetModel(ogl);
        Drawn<DirectX::CStcModel> d3dView;
        d3dView.SetModel(d3d);
        // Both plain windows draw the OpenGL tree's mesh, centre and radius; only the vertex
        // layout and the lights differ.
        const COglMesh& mesh = *oglRoot->m_vecChildren.at(0)->m_pMesh;
        Drawn<PlainWnd> plain(mesh, ogl->m_vCenter, ogl->m_fRadius, false);
        Drawn<PlainWnd> plainD3d(mesh, ogl->m_vCenter, ogl->m_fRadius, true);
        std::vector<Timed> timed;
        // The order matters: each preview sits at an even index with its limit right after it, and
        // the checks and the report rely on that.
        timed.push_back(Prepare("OpenGL preview", oglView,
                                [&](int k) { oglView.m_camera.m_fLongitude = 360.0f * k / FRAMES; }));
        timed.push_back(Prepare("its limit", plain,
                                [&](int k) { plain.m_camera.m_fLongitude = 360.0f * k / FRAMES; }));
        timed.push_back(Prepare("Direct3D preview", d3dView,
                                [&](int k) { d3dView.m_arcBall.m_fLongitude = 360.0f * k / FRAMES; }));
        timed.push_back(Prepare("its limit", plainD3d,
                                [&](int k) { plainD3d.m_camera.m_fLongitude = 360.0f * k / FRAMES; }));
        for (int round = 0; round < ROUNDS; ++round)
            for (Timed& t : timed)
                Round(t);
        // Checked again after the rounds, so that a window which stopped showing the sheet midway
        // does not yield a rate. The limits get full names here because "its limit" would not tell
        // them apart in the error text.
        CheckFrames(oglView, timed[0].turn, timed[0].what, "after");
        CheckFrames(plain, timed[1].turn, "OpenGL preview's limit", "after");
        CheckFrames(d3dView, timed[2].turn, timed[2].what, "after");
        CheckFrames(plainD3d, timed[3].turn, "Direct3D preview's limit", "after");
        for (size_t i = 0; i < timed.size(); ++i) {
            const auto m = MinMedian(timed[i].fps);
            // Setting the lowest bit finds the pair's limit: 0 and 1 give 1, 2 and 3 give 3.
            const auto limit = MinMedian(timed[i | 1].fps);
            std::printf("%-17s min %6.1f, median %6.1f frames/s (%d rounds of %d)", timed[i].what, m[0], m[1], ROUNDS,
                        FRAMES);
            if (i % 2 == 0)
                std::printf("; median / its limit's = %.2f (goal at least 0.8)", m[1] / limit[1]);
            else
                std::printf(" (the same arrays and states from buffers uploaded once)");
            std::printf("\n");
        }
    }
    // Taken down in reverse: the windows went with the block above, the trees they drew go next,
    // and the application objects go last.
    oglRoot.reset();
    d3dRoot.reset();
    delete DirectX::the3dApp;
    DirectX::the3dApp = nullptr;
    theOglApp->DestroyOpenGL();
    delete theOglApp;
    theOglApp = nullptr;
    return 0;
}

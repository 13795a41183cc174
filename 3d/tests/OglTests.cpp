/*
 * Checks the OpenGL classes by their numbers (bounds, materials, box corners, capabilities) and by
 * the pixels their windows draw. A global environment creates the OpenGL and Direct3D application
 * objects before the first test and deletes them after the last; tests reach the OpenGL one
 * through theOglApp. Drawing tests usually put their GL calls in TestView::m_scene, call Frame()
 * to show the window and grab an image, then count bright pixels in rectangles with Lit(). The
 * rectangles are fixed pixel positions, so they hold only for the window size the test uses.
 */
#include "3d/OglBoxCorner.h"
#include "3d/OglMaterial.h"
#include "3d/OglMesh.h"
#include "3d/OglNode.h"
#include "3d/OglWindow.h"
#include "3d/OpenGL.h"
#include "scenecore/DXApp.h"

#include "testing/Testing.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <functional>
#include <string>

namespace {

class OglEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        theOglApp = new COglApp;
        theOglApp->Create(nullptr);
        DirectX::the3dApp = new DirectX::CDXApp;
        DirectX::the3dApp->Create(nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. DestroyOpenGL is a call on the object, so it has to come
        // before the delete.
        delete DirectX::the3dApp;
        DirectX::the3dApp = nullptr;
        theOglApp->DestroyOpenGL();
        delete theOglApp;
        theOglApp = nullptr;
    }
};
// Runs during static initialisation, so the environment is registered before main starts the
// tests. Googletest takes ownership of the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OglEnvironment);

// A model window that draws what the test gives it.
class TestView : public COglStatic {
public:
    TestView()
    {
        resize(200, 160);
        m_camera.ResetMatrix(D3DXVECTOR3(), 5, D3DXVECTOR3(30, 20, 0));
    }
    // An unset std::function tests false, so a view without a scene falls back to what COglStatic
    // draws; ProductNameAtTheTopLeft relies on that.
    void Render() override
    {
        if (m_scene)
            m_scene();
        else
            COglStatic::Render();
    }
    // Grabbing the framebuffer paints the view, so m_scene and the variables it captures must be
    // ready before this call. The scene may run more than once, for the exposure and again for the
    // grab, so it should give the same result each time.
    QImage Frame()
    {
        if (!isVisible()) {
            show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
        }
        return grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    std::function<void()> m_scene;
    using COglWindow::MouseDown;
    using COglWindow::MouseMove;
    using COglWindow::OnSize;
};

// Counts the pixels in the area whose grey value is above 20. QRect's right() and bottom() are the
// last pixels inside it, hence the <= in the loops: QRect(0, 0, 70, 18) covers x 0 to 69 and y 0
// to 17.
int Lit(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) > 20)
                ++n;
    return n;
}

// Builds a cube of side 1 around the origin with 24 vertices and 36 indices. Corners are not
// shared between faces, because each face needs its own normal. The caller takes over the returned
// pointer.
COglMesh* Cube(bool texCoords)
{
    auto* mesh = new COglMesh;
    // Six faces of four corners, each with its face's normal.
    const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    // A row of axes holds the two axes a face spans, then the axis of its normal. The order is
    // cyclic, so the first two crossed give the third; each row appears twice, for the +1 and the
    // -1 side.
    COglMesh::TriangleSet set;
    set.material.m_diffuse = {0.8f, 0.8f, 0.8f, 1};
    for (int f = 0; f < 6; ++f) {
        const float side = f % 2 ? -1.0f : 1.0f;
        const int* a = axes[f];
        // Read before the corners are added, so it is the index of this face's first corner: 0, 4,
        // 8 and so on.
        const uint32_t first = uint32_t(mesh->m_vecPositions.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            float p[3], n[3] = {0, 0, 0};
            p[a[2]] = side;
            p[a[0]] = c[0];
            p[a[1]] = c[1] * side; // keeps each face turning outward
            n[a[2]] = side;
            mesh->m_vecPositions.emplace_back(p[0] * 0.5f, p[1] * 0.5f, p[2] * 0.5f);
            mesh->m_vecNormals.emplace_back(n[0], n[1], n[2]);
            // Maps a corner from -1..1 to 0..1. Without texture coordinates the vector stays
            // empty.
            if (texCoords)
                mesh->m_vecTexCoords.push_back({(c[0] + 1) / 2, (c[1] + 1) / 2});
        }
        // Splits the face along the diagonal from its first to its third corner; face 1 gives 4,
        // 5, 6 and 4, 6, 7.
        set.indices.insert(set.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
    mesh->m_vecSets.push_back(set);
    // Needs the positions in place, so it comes after the loop.
    mesh->CalcBound();
    return mesh;
}

TEST(OglModel, MaterialDefaults)
{
    const COglMaterial m;
    const std::array<float, 4> black{0, 0, 0, 1};
    EXPECT_EQ(m.m_emission, black);
    EXPECT_EQ(m.m_diffuse, black);
    EXPECT_EQ(m.m_specular, black);
    EXPECT_EQ(m.m_ambient, black);
    // 128 is the largest exponent OpenGL accepts for GL_SHININESS.
    EXPECT_EQ(m.m_shininess, 128);
}

TEST(OglModel, BoxCornerArmsAndOrder)
{
    COglBoxCorner box;
    // The edges of 6, 3 and 12 give arms of 1, 0.5 and 2, a sixth of each. A strip returns to its
    // corner between arms, so entries 0, 2 and 4 are the corner and 1, 3 and 5 the ends along x, y
    // and z. Corners i and i + 4 lie diagonally opposite.
    box.UpdateBB(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(6, 3, 12));
    const auto strips = box.CornerStrips();
    const D3DXVECTOR3 corners[8] = {{0, 0, 0}, {6, 0, 0}, {6, 0, 12}, {0, 0, 12},
                                    {6, 3, 12}, {0, 3, 12}, {0, 3, 0}, {6, 3, 0}};
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3& c = corners[i];
        const auto& s = strips[size_t(i)];
        EXPECT_EQ(s[0], c);
        EXPECT_EQ(s[2], c);
        EXPECT_EQ(s[4], c);
        // Arms of 1, 0.5 and 2, each pointing into the box.
        const float sx = c.x ? -1.0f : 1.0f, sy = c.y ? -1.0f : 1.0f, sz = c.z ? -1.0f : 1.0f;
        EXPECT_NEAR(s[1].x - c.x, sx * 1.0f, 1e-5f) << i;
        EXPECT_NEAR(s[3].y - c.y, sy * 0.5f, 1e-5f) << i;
        EXPECT_NEAR(s[5].z - c.z, sz * 2.0f, 1e-5f) << i;
    }
}

TEST(OglModel, ScaledChildWidensItsParentAndAnEmptyNodeAddsNothing)
{
    auto* child = new COglNode;
    child->m_pScale = std::make_unique<D3DXVECTOR3>(2, 2, 2);
    D3DXMatrixScaling(&child->m_matLocal, 2, 2, 2);
    auto* mesh = new COglMesh;
    // Two opposite corners are enough for a bound; the mesh has no index sets and is never drawn.
    mesh->m_vecPositions = {{-1, -1, -1}, {1, 1, 1}};
    mesh->CalcBound();
    child->SetObject(mesh);
    // The child's own bound stays unscaled. Its scale takes effect when the parent adds it,
    // turning 1 into 2 below.
    EXPECT_EQ(child->m_vMin, D3DXVECTOR3(-1, -1, -1));
    EXPECT_EQ(child->m_vMax, D3DXVECTOR3(1, 1, 1));

    COglNode parent;
    parent.AddNode(new COglNode); // empty: no bound of its own
    // This check has to come before the scaled child is added: a stray point at the origin would
    // disappear inside the final bound of -2 to 2.
    EXPECT_TRUE(parent.IsEmptyBB());
    parent.AddNode(child);
    EXPECT_EQ(parent.m_vMin, D3DXVECTOR3(-2, -2, -2));
    EXPECT_EQ(parent.m_vMax, D3DXVECTOR3(2, 2, 2));
}

TEST(OglContext, ContextAndCapabilityTable)
{
    ASSERT_TRUE(theOglApp && theOglApp->GetRC());
    EXPECT_TRUE(theOglApp->GetRC()->shareContext() != nullptr);
    const OGL_CAPS& caps = COpenGL::Caps();
    EXPECT_GE(caps.version, 1.2f);
    EXPECT_GE(caps.maxLights, 8);
    EXPECT_GT(caps.maxTextureSize, 0);
    // Asserted, not just expected, because at() throws on a missing name.
    ASSERT_TRUE(caps.entries.count("glDrawRangeElements"));
    EXPECT_TRUE(caps.entries.at("glDrawRangeElements"));
    EXPECT_GT(caps.maxElementsIndices, 0);
    // A name the driver lacks stays, null.
    ASSERT_TRUE(caps.entries.count("glProgramLocalParameter4fvARB"));
    EXPECT_NE(theOglApp->TextEnglish(), 0u);

    // A second reading changes nothing.
    const float version = caps.version;
    // Copied before the second reading, since caps may refer to the very table that InitOpenGL
    // fills.
    const size_t entries = caps.entries.size();
    // Releases the context, so InitOpenGL starts with this one not current.
    theOglApp->GetRC()->makeCurrent(nullptr);
    COpenGL::InitOpenGL();
    EXPECT_EQ(COpenGL::Caps().version, version);
    EXPECT_EQ(COpenGL::Caps().entries.size(), entries);
}

TEST(OglContext, SysinfoNamesTheDriver)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    theOglApp->PrintSysinfo(file);
    // Closing the stream completes the buffer and sets text and size, so both are read after it.
    // The buffer comes from malloc and is released with free.
    std::fclose(file);
    const std::string out(text, size);
    std::free(text);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(out.rfind("*** OpenGL ***\nVersion: ", 0), 0u) << out;
    EXPECT_NE(out.find("\nRenderer : "), std::string::npos);
}

TEST(OglWindow, ProductNameAtTheTopLeft)
{
    TestView view;
    const QImage frame = view.Frame();
    EXPECT_GT(Lit(frame, QRect(0, 0, 70, 18)), 20);
    EXPECT_EQ(Lit(frame, QRect(0, 40, 200, 120)), 0);
    EXPECT_EQ(Lit(frame, QRect(100, 0, 100, 40)), 0);
}

TEST(OglWindow, AspectOfAWindowWithoutHeightIsOne)
{
    TestView view;
    // A height of 0 must not reach the division; 300 by 150 then gives the plain ratio 2.
    view.OnSize(300, 0);
    EXPECT_EQ(view.m_fAspect, 1.0f);
    view.OnSize(300, 150);
    EXPECT_EQ(view.m_fAspect, 2.0f);
}

TEST(OglWindow, SlowMovesDoNotTurnFastOnesDo)
{
    TestView view;
    qint64 now = 1000;
    view.SetTickSource([&] { return now; });
    view.OnSize(200, 160);
    // Starts the clock at 1000, so the first move comes exactly 60 ticks later and is refused. The
    // second comes 40 ticks after that and turns the camera. The refused move must restart the
    // clock too: counted from 1000, the second would be 100 ticks late, slower than the one
    // refused.
    view.m_nLastMove = now;
    view.MouseDown(CPoint(10, 10));
    const float longitude = view.m_camera.m_fLongitude;
    now += 60;
    EXPECT_FALSE(view.MouseMove(true, CPoint(40, 10)));
    EXPECT_EQ(view.m_camera.m_fLongitude, longitude);
    now += 40;
    EXPECT_TRUE(view.MouseMove(true, CPoint(70, 10)));
    EXPECT_NE(view.m_camera.m_fLongitude, longitude);
    // Without the button nothing turns, however fast.
    const float turned = view.m_camera.m_fLongitude;
    now += 10;
    EXPECT_FALSE(view.MouseMove(false, CPoint(90, 10)));
    EXPECT_EQ(view.m_camera.m_fLongitude, turned);
}

TEST(OglWindow, TextLeavesTheMatricesAndLongTextIsDrawn)
{
    TestView view;
    std::array<float, 16> projection{}, modelView{}, projectionAfter{}, modelViewAfter{};
    const std::string longText(300, 'W');
    view.m_scene = [&] {
        // The matrices are read inside the scene, where the view's context is current. The arrays
        // start as zeros and would compare equal even if the scene never ran; the pixel count for
        // the long text shows that it did.
        glGetFloatv(GL_PROJECTION_MATRIX, projection.data());
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView.data());
        view.TextOutA(0, 0, "%s", "");
        theOglApp->TextOutA(0.0f, 0.0f, 0.0f, "%s", "");
        view.TextOutA(0, 100, "%s", longText.c_str());
        glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter.data());
        glGetFloatv(GL_MODELVIEW_MATRIX, modelViewAfter.data());
    };
    const QImage frame = view.Frame();
    EXPECT_EQ(projection, projectionAfter);
    EXPECT_EQ(modelView, modelViewAfter);
    EXPECT_EQ(Lit(frame, QRect(0, 0, 200, 80)), 0);  // the empty texts drew nothing
    EXPECT_GT(Lit(frame, QRect(0, 98, 200, 20)), 100); // the long one runs across
}

TEST(OglWindow, PointTextLandsAtItsPoint)
{
    TestView view;
    view.m_scene = [&] {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Makes one unit one pixel with the origin at the bottom left. Image rows count from the
        // top, so height 20 is row 140, and the rectangle below covers rows 124 to 141.
        glOrtho(0, view.m_nWidth, 0, view.m_nHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        theOglApp->TextOutA(120.0f, 20.0f, 0.0f, "XX");
    };
    const QImage frame = view.Frame();
    // (120, 20) from the bottom left: the glyphs stand above that point.
    EXPECT_GT(Lit(frame, QRect(118, 160 - 20 - 16, 40, 18)), 10);
    EXPECT_EQ(Lit(frame, QRect(0, 0, 110, 160)), 0);
}

TEST(OglWindow, ChildWindowWithoutTheSharedContextSaysSo)
{
    COglApp* saved = theOglApp;
    // The global stays null while the window is built, shown and painted, since any of these could
    // look at it.
    theOglApp = nullptr;
    COglWnd window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage frame = window.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // Put back before the checks; TearDown calls through this pointer.
    theOglApp = saved;
    // The message is dark on white, the reverse of the other windows, so the loop counts dark
    // pixels instead of using Lit().
    EXPECT_EQ(frame.pixel(150, 80), qRgb(255, 255, 255));
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x)
            dark += qGray(frame.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(dark, 10); // "error: ..." at the top left
}

TEST(OglWindow, ChildWindowShowsTheProductName)
{
    COglWnd window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage frame = window.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(Lit(frame, QRect(0, 0, 70, 18)), 20);
    EXPECT_EQ(Lit(frame, QRect(0, 40, 200, 60)), 0);
}

// The parameter says whether the cube has texture coordinates, so both vertex layouts are drawn.
class LitCube : public ::testing::TestWithParam<bool> {};

TEST_P(LitCube, CoversTheCentre)
{
    TestView view;
    COglNode root;
    root.SetObject(Cube(GetParam()));
    view.m_scene = [&] { root.Render(); };
    const QImage frame = view.Frame();
    const QRgb centre = frame.pixel(100, 80);
    EXPECT_GT(qGray(centre), 40) << std::hex << centre;
    // The corners of the window stay black: the cube is a cube, not a wash.
    EXPECT_EQ(Lit(frame, QRect(0, 150, 10, 10)), 0);
    EXPECT_EQ(Lit(frame, QRect(190, 150, 10, 10)), 0);
}

INSTANTIATE_TEST_SUITE_P(TexCoords, LitCube, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "With" : "Without"); });

} // namespace

// scenecore under Xvfb: a globe textured with one colour per 30-degree cell
// drawn through the 3D window and its camera, the frustum, flat images, text
// and the material table.

#include "scenecore/2dImage.h"
#include "scenecore/3DMesh.h"
#include "scenecore/DXApp.h"
#include "scenecore/DXWnd.h"
#include "scenecore/Frustum.h"
#include "scenecore/Material.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace DirectX;

namespace {

// Makes the one application object that the tests share, before the first test runs, and deletes
// it after the last.
class SceneEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        the3dApp = new CDXApp;
        the3dApp->Create(nullptr);
    }
    void TearDown() override
    {
        delete the3dApp;
        the3dApp = nullptr;
    }
};
// The registration has to happen before the tests start, which a namespace-scope initialiser
// ensures. The framework takes ownership of the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SceneEnvironment);

// Columns 0 to 11 give red 10 to 230, rows 0 to 5 give green 10 to 210. Neighbours differ by at
// least 20, and blue is 128, so no cell is mistaken for the black background.
QColor CellColour(int i, int j) { return QColor(20 * i + 10, 40 * j + 10, 128); }

// The cell of a place: 12 columns from 180 degrees west, 6 rows from the
// north pole.
QColor CellOf(double lon, double lat)
{
    // Longitude 15, latitude 15 gives 195 / 30 = 6 and 75 / 30 = 2, hence the colour (130, 90,
    // 128). Longitude 180 or latitude -90 would fall one past the last cell.
    return CellColour(int(std::floor((lon + 180) / 30)), int(std::floor((90 - lat) / 30)));
}

// A window that draws a globe of one colour per cell, and whatever a test adds.
class GlobeWnd : public CDXWnd {
public:
    GlobeWnd()
    {
        // Six mesh cells span one coloured cell, so the colour borders fall on mesh lines.
        constexpr int cx = 72, cy = 36; // 5 degrees a cell of the mesh
        m_globe.SetMesh(C3DMesh::CreateGridMesh(cx, cy, D3DFVF_XYZ | D3DFVF_TEX1));
        // The layout must match the vertex format asked for above: a position, then one pair of
        // texture coordinates.
        struct V {
            float x, y, z, u, v;
        };
        void* data = nullptr;
        m_globe.m_pMesh->LockVertexBuffer(0, &data);
        auto* v = static_cast<V*>(data);
        // Rows run from north to south with one more vertex than cells each way, 73 by 37. The
        // first and last columns are the same meridian but carry u = 0 and u = 1, so the texture
        // closes without running backwards across a cell.
        for (int j = 0; j <= cy; ++j)
            for (int i = 0; i <= cx; ++i) {
                const double lon = D3DXToRadian(float(-180 + 5 * i)), lat = D3DXToRadian(float(90 - 5 * j));
                // The same radius as the window's arcball surface; with another one a dragged
                // place would not stay under the mouse.
                const double r = 6378.137;
                *v++ = {float(r * std::cos(lat) * std::cos(lon)), float(r * std::sin(lat)),
                        float(r * std::cos(lat) * std::sin(lon)), float(i) / cx, float(j) / cy};
            }
        m_globe.m_pMesh->UnlockVertexBuffer();
        // One texel for each coloured cell.
        p3dDevice->CreateTexture(12, 6, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &m_texture, nullptr);
        D3DLOCKED_RECT r;
        m_texture->LockRect(0, &r, nullptr, 0);
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 12; ++i) {
                const QColor c = CellColour(i, j);
                // The row offset is in bytes, so it is added before the cast to colours.
                reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + j * r.Pitch)[i] =
                    D3DCOLOR_XRGB(c.red(), c.green(), c.blue());
            }
        m_texture->UnlockRect(0);
    }
    ~GlobeWnd() override { m_texture->Release(); }
    void Render() override
    {
        // Lighting would shade the cells, and the tests compare their colours directly.
        p3dDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
        // At u = 1 or v = 1 clamping stays in the last texel instead of wrapping to the opposite
        // edge.
        p3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        p3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        p3dDevice->SetTexture(0, m_texture);
        p3dDevice->SetTransform(D3DTS_WORLD, &m_globe.m_matWorld);
        m_globe.m_pMesh->DrawSubset(0);
        // Otherwise what m_extra draws could pick up the globe's texture.
        p3dDevice->SetTexture(0, nullptr);
        if (m_extra)
            m_extra();
    }
    C3DMesh m_globe;
    IDirect3DTexture9* m_texture = nullptr;
    // Runs inside the frame, after the globe, so its drawing lies on top. What it captures must
    // live as long as frames are drawn.
    std::function<void()> m_extra;
};

// Shows the window at its size and gives the frame it draws.
QImage Frame(CDXWnd& window)
{
    if (!window.isVisible()) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Grabbing renders a new frame, so a camera changed just before needs no Invalidate.
    return window.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

::testing::AssertionResult Near(QColor got, QColor expected, int tolerance = 3)
{
    // Compared channel by channel, leaving alpha out. A tolerance of 3 is far below the step of 20
    // between cells.
    if (std::abs(got.red() - expected.red()) <= tolerance && std::abs(got.green() - expected.green()) <= tolerance &&
        std::abs(got.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.red() << ", " << got.green() << ", " << got.blue()
                                         << ") instead of (" << expected.red() << ", " << expected.green() << ", "
                                         << expected.blue() << ")";
}

class SceneTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test's body, so the bodies can use the device without testing
    // it.
    void SetUp() override { ASSERT_NE(p3dDevice, nullptr) << "no compatibility-profile OpenGL context"; }
};

} // namespace

TEST_F(SceneTest, ResetMatrixPutsThePlaceUnderTheCentre)
{
    GlobeWnd window;
    // An odd size gives a true middle pixel, (50, 50).
    window.resize(101, 101);
    struct Case {
        float lon, lat;
    } cases[] = {{15, 15}, {-100, -50}, {170, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lon << ", " << c.lat);
        // The third vector carries longitude and latitude in degrees. From 20000 km the globe's
        // radius is about 41 pixels, so row 2, 48 pixels above the middle, must be background.
        window.m_arcBall.ResetMatrix(D3DXVECTOR3(), 20000, D3DXVECTOR3(c.lon, c.lat, 0));
        const QImage image = Frame(window);
        EXPECT_TRUE(Near(image.pixelColor(50, 50), CellOf(c.lon, c.lat)));
        // East is to the right, north up.
        EXPECT_TRUE(Near(image.pixelColor(50, 2), QColor(0, 0, 0))) << "the globe fills less than the window";
    }
    // 25 degrees is only 5 short of the cell borders at 30. Twelve pixels from the middle is about
    // 12 degrees on the surface, enough to enter the next cell both east and north.
    window.m_arcBall.ResetMatrix(D3DXVECTOR3(), 20000, D3DXVECTOR3(25, 25, 0));
    const QImage image = Frame(window);
    EXPECT_TRUE(Near(image.pixelColor(62, 50), CellOf(35, 25))) << "east of the centre";
    EXPECT_TRUE(Near(image.pixelColor(50, 38), CellOf(25, 35))) << "north of the centre";
}

TEST_F(SceneTest, DraggingRightBringsAPlaceFurtherWestAndTheSurfaceFollows)
{
    GlobeWnd window;
    window.resize(101, 101);
    window.m_arcBall.ResetMatrix(D3DXVECTOR3(), 20000, D3DXVECTOR3(15, 15, 0));
    // Showing the window first lets resizeGL give the arcball its size, which the drag depends on.
    Frame(window);
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // The drag ends 30 pixels from the middle, inside the globe's radius of about 41, so the mouse
    // stays on the surface.
    for (int x = 55; x <= 80; x += 5)
        QTest::mouseMove(&window, QPoint(x, 50));
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(80, 50));
    // Read back because the pixel check below needs the cell that the drag really reached.
    const float lon = window.m_arcBall.m_fLongitude;
    EXPECT_LT(lon, 0.0f);
    const QImage image = Frame(window);
    EXPECT_TRUE(Near(image.pixelColor(50, 50), CellOf(lon, 15)));
    // The place that was under the centre (15, 15) is now under the mouse.
    EXPECT_TRUE(Near(image.pixelColor(80, 50), CellOf(15, 15)));
}

TEST_F(SceneTest, AForwardWheelTurnMakesTheGlobeLarger)
{
    GlobeWnd window;
    window.resize(101, 101);
    window.m_arcBall.ResetMatrix(D3DXVECTOR3(), 30000, D3DXVECTOR3(0, 0, 0));
    // Counts the pixels that are not background; no cell colour is black.
    auto globePixels = [&window] {
        const QImage image = Frame(window);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) != QColor(0, 0, 0);
        return n;
    };
    const int before = globePixels();
    // An angle delta of 120 is one forward notch, which wheelEvent passes on as a zoom step of 1.
    QWheelEvent wheel(QPointF(50, 50), window.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &wheel);
    EXPECT_LT(window.m_arcBall.m_fDistance, 30000.0f);
    const int after = globePixels();
    // The area grows with the square of the radius, so a factor of 1.2 asks for a radius about 10
    // percent larger.
    EXPECT_GT(after, before * 1.2) << before << " -> " << after;
}

TEST(FrustumTest, CubesInsideOutsideAndAcross)
{
    D3DXMATRIX projection, view;
    // With a right angle of view and a square aspect, the side planes lie at |x| = z and |y| = z,
    // so the cases can be checked by hand. The cube at x = 100, z = 50 comes no nearer than x = 99
    // while its depth reaches only 51.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1, 1, 100);
    D3DXMatrixIdentity(&view);
    CFrustum frustum;
    frustum.CalculateFrustum(projection, view);
    // The size is half an edge. Across the near plane, z runs from -0.5 to 1.5 and passes 1;
    // across the far plane, it runs from 99 to 103 and passes 100.
    struct Case {
        const char* what;
        D3DXVECTOR3 centre;
        float size;
        bool in;
    } cases[] = {
        {"inside", {0, 0, 50}, 1, true},
        {"before the near plane", {0, 0, -10}, 1, false},
        {"beyond the far plane", {0, 0, 200}, 1, false},
        {"right of it", {100, 0, 50}, 1, false},
        {"left of it", {-100, 0, 50}, 1, false},
        {"above it", {0, 100, 50}, 1, false},
        {"below it", {0, -100, 50}, 1, false},
        {"across the near plane", {0, 0, 0.5f}, 1, true},
        {"across the right plane", {50, 0, 50}, 5, true},
        {"across the far plane", {0, 0, 101}, 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frustum.CubeInFrustum(c.centre, c.size), c.in) << c.what;
    // A moved camera moves the frustum: the view looks down -x from +x.
    const D3DXVECTOR3 eye(50, 0, 0), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The planes are a copy taken from the matrices, so the new view counts only after this call.
    frustum.CalculateFrustum(projection, view);
    EXPECT_TRUE(frustum.CubeInFrustum({0, 0, 0}, 1));
    // Seen from the new eye, this cube has a depth near 50 but lies about 80 to the side. The
    // identity view would have had it inside.
    EXPECT_FALSE(frustum.CubeInFrustum({0, 0, 80}, 1));
}

TEST_F(SceneTest, FlatImagesKeepToTheirCorner)
{
    const auto dir = testing_support::MakeTempFolder("image");
    const std::string path = (dir / "mark.png").string();
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(path)));
    GlobeWnd window;
    window.resize(64, 64);
    // From so far away the globe is only about 5 pixels in radius, clear of the corners under
    // test.
    window.m_arcBall.ResetMatrix(D3DXVECTOR3(), 100000, D3DXVECTOR3());
    C2dImage image;
    struct Case {
        // The rectangle below is 8 by 8 with margins of 4 and 6. At the right and bottom of a
        // 64-pixel window that gives 64 - 4 - 8 = 52 and 64 - 6 - 8 = 50.
        C2dImage::ENUM_CORNER corner;
        int x, y; // top-left pixel expected
    } cases[] = {{C2dImage::CORNER_LEFTTOP, 4, 6}, {C2dImage::CORNER_RIGHTTOP, 52, 6},
                 {C2dImage::CORNER_LEFTBOTTOM, 4, 50}, {C2dImage::CORNER_RIGHTBOTTOM, 52, 50}};
    window.m_extra = [&] {
        // Passed on each frame, so the image can follow a resize without being created again.
        image.SetWindowSize(window.m_szWindow.cx, window.m_szWindow.cy);
        image.Render();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.corner));
        ASSERT_TRUE(image.Create(path.c_str(), CRect(4, 6, 12, 14), c.corner));
        const QImage frame = Frame(window);
        EXPECT_TRUE(Near(frame.pixelColor(c.x, c.y), QColor(255, 0, 0)));
        // Offset 7 is the last pixel of the image and offset 8 the first beyond it, so a shift or
        // a wrong size by one pixel fails.
        EXPECT_TRUE(Near(frame.pixelColor(c.x + 7, c.y + 7), QColor(255, 0, 0)));
        EXPECT_FALSE(Near(frame.pixelColor(c.x - 1, c.y), QColor(255, 0, 0)));
        EXPECT_FALSE(Near(frame.pixelColor(c.x + 8, c.y + 8), QColor(255, 0, 0)));
    }
    window.resize(80, 70);
    const QImage frame = Frame(window);
    // The image still has the last corner of the loop, right bottom, so it must move to (68, 56).
    EXPECT_TRUE(Near(frame.pixelColor(80 - 4 - 8, 70 - 6 - 8), QColor(255, 0, 0))) << "follows the window size";
    EXPECT_FALSE(image.Create((path + ".none").c_str(), CRect(0, 0, 8, 8), C2dImage::CORNER_LEFTTOP));
}

TEST_F(SceneTest, PrintTextWritesInItsColourAtItsPlace)
{
    GlobeWnd window;
    window.resize(120, 80);
    window.m_arcBall.ResetMatrix(D3DXVECTOR3(), 100000, D3DXVECTOR3());
    window.m_extra = [] { the3dApp->PrintText(30, 40, 0xff00ff00, "%s %d", "WWW", 88); };
    const QImage frame = Frame(window);
    int inside = 0, outside = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            // The loose limits let softened glyph edges count as text. Globe cells are excluded by
            // their blue of 128.
            if (!(c.green() > 180 && c.red() < 60 && c.blue() < 60))
                continue;
            (x >= 30 && y >= 40 && y < 60 ? inside : outside)++;
        }
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
}

TEST_F(SceneTest, OneMaterialObjectPerDistinctMaterialItsTextureReadOnce)
{
    const auto dir = testing_support::MakeTempFolder("material");
    const std::string texture = (dir / "wood.png").string();
    QImage wood(4, 4, QImage::Format_RGB32);
    wood.fill(QColor(120, 80, 40));
    ASSERT_TRUE(wood.save(QString::fromStdString(texture)));
    // The material's file name is a pointer to writable characters, so the path is copied and
    // ended with a zero. The buffer must outlive the calls that use it.
    std::vector<char> name(texture.begin(), texture.end());
    name.push_back(0);

    D3DXMATERIAL a;
    a.MatD3D.Diffuse = {1, 0, 0, 1};
    a.pTextureFilename = name.data();
    D3DXMATERIAL b = a;
    // Only the colour differs; the file name is the same, so a new material must share the
    // texture.
    b.MatD3D.Diffuse = {0, 1, 0, 1};
    CMaterial* first = the3dApp->GetMaterial(a);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->m_pTexture, nullptr);
    std::filesystem::remove(texture); // read once: later materials do not need the file
    EXPECT_EQ(the3dApp->GetMaterial(a), first);
    CMaterial* second = the3dApp->GetMaterial(b);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->m_pTexture, first->m_pTexture);
    // The same colour as the first but no file, which shows that the file name is part of what
    // makes a material distinct.
    D3DXMATERIAL plain;
    plain.MatD3D.Diffuse = {1, 0, 0, 1};
    CMaterial* untextured = the3dApp->GetMaterial(plain);
    EXPECT_NE(untextured, first);
    EXPECT_EQ(untextured->m_pTexture, nullptr);
    char missing[] = "/nonexistent/none.png";
    plain.pTextureFilename = missing;
    // An unreadable file still yields a material, only without a texture.
    EXPECT_EQ(the3dApp->GetMaterial(plain)->m_pTexture, nullptr);
}

// A texture read elsewhere (a worker) is the file's: materials of that file
// take it without reading the file, and a second one for the same file, or
// one after the file was read, leaves the first in place. A file that could
// not be read takes one read later.
TEST_F(SceneTest, ATextureReadElsewhereIsTheFilesWithoutReadingIt)
{
    const auto dir = testing_support::MakeTempFolder("given-texture");
    // The source picture gets a folder of its own, so the path under test never exists on disk.
    auto texture = [](QColor colour) {
        const std::string png = (testing_support::MakeTempFolder("given-texture-source") / "t.png").string();
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colour);
        image.save(QString::fromStdString(png));
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileA(p3dDevice, png.c_str(), &t), D3D_OK);
        return t;
    };
    auto materialOf = [](const std::string& file) {
        std::vector<char> name(file.begin(), file.end());
        name.push_back(0);
        D3DXMATERIAL m;
        m.MatD3D.Diffuse = {1, 1, 1, 1};
        m.pTextureFilename = name.data();
        return the3dApp->GetMaterial(m);
    };
    const std::string never = (dir / "never-written.png").string(); // no such file
    EXPECT_FALSE(the3dApp->HasTexture(never.c_str()));
    IDirect3DTexture9* given = texture(Qt::red);
    the3dApp->AddTexture(never.c_str(), given);
    EXPECT_TRUE(the3dApp->HasTexture(never.c_str()));
    EXPECT_EQ(materialOf(never)->m_pTexture, given);
    // The red texture came first, so this green one must not replace it.
    the3dApp->AddTexture(never.c_str(), texture(Qt::green));
    EXPECT_EQ(materialOf(never)->m_pTexture, given);

    const std::string late = (dir / "late.png").string();
    EXPECT_EQ(materialOf(late)->m_pTexture, nullptr) << "not there yet";
    // True even though the texture is null: it tells that the file has been dealt with, not that a
    // picture is there.
    EXPECT_TRUE(the3dApp->HasTexture(late.c_str()));
    IDirect3DTexture9* read = texture(Qt::blue);
    the3dApp->AddTexture(late.c_str(), read);
    std::vector<char> name(late.begin(), late.end());
    name.push_back(0);
    D3DXMATERIAL other;
    // A new colour asks for a new material; the same one would find the entry already made without
    // a texture.
    other.MatD3D.Diffuse = {0, 0, 1, 1};
    other.pTextureFilename = name.data();
    EXPECT_EQ(the3dApp->GetMaterial(other)->m_pTexture, read);
}

TEST(NoDeviceTest, WithoutTheNeededContextThereIsNoDeviceAndNothingBreaks)
{
    // The globals are put back at the end, since other tests in this program rely on them.
    IDirect3DDevice9* kept = p3dDevice;
    CDXApp* keptApp = the3dApp;
    p3dDevice = nullptr;
    {
        // The inner block destroys the window and this application before the shared ones return.
        CDXApp app;
        the3dApp = &app;
        QSurfaceFormat impossible;
        impossible.setProfile(QSurfaceFormat::CompatibilityProfile);
        // No driver offers this version, so Create has to fail.
        impossible.setVersion(99, 0);
        EXPECT_FALSE(app.Create(nullptr, impossible));
        EXPECT_EQ(p3dDevice, nullptr);
        D3DXMATERIAL m;
        EXPECT_NE(app.GetMaterial(m), nullptr);
        app.PrintText(0, 0, 0xffffffff, "%s", "no target");
        CDXWnd window;
        window.resize(40, 40);
        // Painting takes the plain OpenGL branch of paintGL, which still gives a frame of the
        // right size.
        const QImage frame = Frame(window);
        EXPECT_EQ(frame.size(), QSize(40, 40));
        // Called directly, because paintGL returns before OnRender without a device and would
        // leave m_strError unset.
        EXPECT_EQ(window.OnRender(&window), D3DERR_NOTAVAILABLE);
        EXPECT_FALSE(window.m_strError.IsEmpty());
        EXPECT_EQ(C3DMesh::CreateGridMesh(2, 2, D3DFVF_XYZ), nullptr);
    }
    p3dDevice = kept;
    the3dApp = keptApp;
}

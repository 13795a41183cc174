// The device draws what Direct3D 9 would: scenes drawn into a 64 x 64 frame
// buffer and read back. Tolerances are per channel, in 0..255.

#include "GLTestSurface.h"

#include "d3d/D3DXMesh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// With identity transforms a coordinate x lands at pixel (x + 1) * 32 and y at (1 - y) * 32, so x
// = -0.5 is column 16. The pixel positions in the scene table rest on this size.
constexpr int kSize = 64;
// The same grey twice: this form goes to Clear(), the QColor below is what readback compares with.
// Change both together.
constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(32, 32, 32);
const QColor kClearColour(32, 32, 32);

// The field order and size must match D3DFVF_XYZ | D3DFVF_DIFFUSE: 12 bytes of position, then 4 of
// colour, with sizeof as the stream's stride.
struct ColourVertex {
    float x, y, z;
    D3DCOLOR colour;
};
struct TexVertex {
    float x, y, z, u, v;
};
struct NormalVertex {
    float x, y, z, nx, ny, nz;
};

// Copies the vertices into a new managed buffer. Locking with offset and size 0 maps the whole
// buffer. The caller owns the one reference returned and must release it.
template <class V> IDirect3DVertexBuffer9* MakeBuffer(const std::vector<V>& vertices, DWORD fvf)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    TestDevice()->CreateVertexBuffer(UINT(vertices.size() * sizeof(V)), 0, fvf, D3DPOOL_MANAGED, &vb, nullptr);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(V));
    vb->Unlock();
    return vb;
}

// Draws from a buffer that lives only for this call. V must be laid out as fvf says, and vertices
// must hold enough for the primitives: two listed triangles take six.
template <class V> void Draw(const std::vector<V>& vertices, DWORD fvf, D3DPRIMITIVETYPE type, UINT primitives)
{
    IDirect3DVertexBuffer9* vb = MakeBuffer(vertices, fvf);
    IDirect3DDevice9* d = TestDevice();
    d->SetStreamSource(0, vb, 0, sizeof(V));
    d->SetFVF(fvf);
    EXPECT_EQ(d->DrawPrimitive(type, 0, primitives), D3D_OK);
    // Unbinding before the release leaves no stream on the device for later calls, which
    // BadCallsFailWithoutDrawing counts on for its first check.
    d->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

// A texture of w x h texels, row by row, ARGB.
IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<D3DCOLOR>& texels,
                               D3DFORMAT format = D3DFMT_X8R8G8B8)
{
    IDirect3DTexture9* t = nullptr;
    // One mip level and no usage flags, so filling level 0 fills the whole texture.
    D3DXCreateTexture(TestDevice(), w, h, 1, 0, format, D3DPOOL_MANAGED, &t);
    D3DLOCKED_RECT r;
    t->LockRect(0, &r, nullptr, 0);
    // Rows are copied one at a time because Pitch may be wider than w * 4 bytes. The factor 4
    // means that format must be a 32-bit one.
    for (UINT y = 0; y < h; ++y)
        std::memcpy(static_cast<BYTE*>(r.pBits) + y * UINT(r.Pitch), &texels[y * w], w * 4);
    t->UnlockRect(0);
    return t;
}

// Resets the states a scene may change, to Direct3D's defaults or to what
// every scene here wants (no lighting, identity transforms).
void Reset()
{
    IDirect3DDevice9* d = TestDevice();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTransform(D3DTS_VIEW, &identity);
    d->SetTransform(D3DTS_PROJECTION, &identity);
    // Alpha function and reference, blend factors and point scale factors are not put back. They
    // count only while their enable state is on, and the scenes that turn one on set them too. A
    // new scene must do the same.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
    // Render states are DWORDs, so a float state is passed as its bit pattern, not as a converted
    // integer.
    d->SetRenderState(D3DRS_POINTSIZE, D3DFloatBits(1));
    d->SetRenderState(D3DRS_POINTSIZE_MIN, D3DFloatBits(1));
    d->SetRenderState(D3DRS_AMBIENT, 0);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d->SetTexture(0, nullptr);
    d->LightEnable(0, FALSE);
}

// A full-screen quad, clockwise on the screen, at depth z.
std::vector<ColourVertex> Quad(float z, D3DCOLOR c, float l = -1, float t = 1, float r = 1, float b = -1)
{
    // Two triangles, top left, top right, bottom left and then top right, bottom right, bottom
    // left. Both run clockwise, so they survive the D3DCULL_CCW that Reset() sets.
    return {{l, t, z, c}, {r, t, z, c}, {l, b, z, c}, {r, t, z, c}, {r, b, z, c}, {l, b, z, c}};
}

std::vector<TexVertex> TexQuad(float uMax, float vMax)
{
    // v grows downwards while y grows upwards, so the top edge has v = 0 and the first texel row
    // shows at the top. With uMax = 2 the texture spans the frame twice, and each texel of a
    // 2-wide one covers 16 pixels.
    return {{-1, 1, 0.5f, 0, 0},    {1, 1, 0.5f, uMax, 0},    {-1, -1, 0.5f, 0, vMax},
            {1, 1, 0.5f, uMax, 0},  {1, -1, 0.5f, uMax, vMax}, {-1, -1, 0.5f, 0, vMax}};
}

// A pixel counted from the top left of the image, y downwards, and the colour it must have.
struct Expect {
    int x, y;
    QColor colour;
};

// One row of the scene table: draw runs on a reset device and a cleared frame, then each listed
// pixel is checked within tolerance. The text in what labels a failure.
struct Scene {
    const char* what;
    std::function<void()> draw;
    std::vector<Expect> pixels;
    int tolerance;
};

const D3DCOLOR kRed = D3DCOLOR_XRGB(255, 0, 0), kGreen = D3DCOLOR_XRGB(0, 255, 0), kBlue = D3DCOLOR_XRGB(0, 0, 255),
               kWhite = D3DCOLOR_XRGB(255, 255, 255);

void CheckerScene(float repeat, D3DTEXTUREADDRESS address)
{
    // Red and green make the top row, blue and white the bottom one. With repeat 2 the top row
    // reads red, green, red, green under WRAP and red, green, green, red under MIRROR.
    IDirect3DTexture9* t = MakeTexture(2, 2, {kRed, kGreen, kBlue, kWhite});
    TestDevice()->SetTexture(0, t);
    TestDevice()->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
    TestDevice()->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
    Draw(TexQuad(repeat, repeat), D3DFVF_XYZ | D3DFVF_TEX1, D3DPT_TRIANGLELIST, 2);
    TestDevice()->SetTexture(0, nullptr);
    t->Release();
}

// Left: clockwise on the screen; right: counter-clockwise.
void TwoWindings(DWORD cull)
{
    // The left triangle goes bottom left, apex, bottom right; the right one goes bottom left,
    // bottom right, apex. They cover columns 3 to 28 and 35 to 60 or so, around the probes at
    // columns 16 and 48.
    TestDevice()->SetRenderState(D3DRS_CULLMODE, cull);
    Draw(std::vector<ColourVertex>{{-0.9f, -0.5f, 0.5f, kRed}, {-0.5f, 0.5f, 0.5f, kRed}, {-0.1f, -0.5f, 0.5f, kRed},
                                   {0.1f, -0.5f, 0.5f, kGreen}, {0.9f, -0.5f, 0.5f, kGreen}, {0.5f, 0.5f, 0.5f, kGreen}},
         D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST, 2);
}

// A large triangle with its left edge at x = -0.8 (pixel column 6).
void BigTriangle(DWORD fill)
{
    // The corners fall near pixels (6, 57), (6, 6) and (57, 57). Pixel (20, 40) is well inside and
    // (6, 32) is on the left edge far from a corner, so the two tell solid, wireframe and point
    // apart.
    TestDevice()->SetRenderState(D3DRS_FILLMODE, fill);
    TestDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Draw(std::vector<ColourVertex>{{-0.8f, -0.8f, 0.5f, kWhite}, {-0.8f, 0.8f, 0.5f, kWhite}, {0.8f, -0.8f, 0.5f, kWhite}},
         D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST, 1);
}

void TwoDepths(bool nearFirst)
{
    // Both orders are needed: without a depth test the later quad would win, which gives the right
    // red when the near one comes last.
    const auto nearQuad = Quad(0.3f, kRed), farQuad = Quad(0.6f, kGreen);
    Draw(nearFirst ? nearQuad : farQuad, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST, 2);
    Draw(nearFirst ? farQuad : nearQuad, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST, 2);
}

void AlphaTested()
{
    // The texture must have a real alpha channel; MakeTexture's default X8R8G8B8 has none. The
    // left half has alpha 100, which fails 100 > 128, and the right half 200, which passes.
    IDirect3DTexture9* t = MakeTexture(2, 1, {D3DCOLOR_ARGB(100, 255, 255, 255), D3DCOLOR_ARGB(200, 255, 255, 255)},
                                       D3DFMT_A8R8G8B8);
    IDirect3DDevice9* d = TestDevice();
    d->SetTexture(0, t);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ALPHAREF, 128);
    Draw(TexQuad(1, 1), D3DFVF_XYZ | D3DFVF_TEX1, D3DPT_TRIANGLELIST, 2);
    d->SetTexture(0, nullptr);
    t->Release();
}

void Additive()
{
    IDirect3DDevice9* d = TestDevice();
    // Black replaces the grey clear so that the sum is the two quads alone: (100, 0, 0) + (0, 100,
    // 0) = (100, 100, 0).
    d->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Both quads lie at the same depth, so the depth test is kept out of the result.
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    Draw(Quad(0.5f, D3DCOLOR_XRGB(100, 0, 0)), D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST, 2);
    Draw(Quad(0.5f, D3DCOLOR_XRGB(0, 100, 0)), D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST, 2);
}

// A quad at z = 0 facing the camera (normals toward -z), red material, a
// white directional light travelling along direction z.
void LitQuad(float direction)
{
    // Ambient gives 64 in every channel. With direction 1 the light runs against the normal, the
    // diffuse factor is 1 and red saturates: 64 + 255 becomes 255. With direction -1 the factor
    // would be -1, is clamped to 0, and (64, 64, 64) remains.
    IDirect3DDevice9* d = TestDevice();
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(64, 64, 64));
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATERIAL9 m;
    m.Diffuse = {1, 0, 0, 1};
    m.Ambient = {1, 1, 1, 1};
    d->SetMaterial(&m);
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, direction};
    d->SetLight(0, &light);
    d->LightEnable(0, TRUE);
    const float z = 0.5f;
    // The vertices carry no colour, so the lit colour comes from the material.
    Draw(std::vector<NormalVertex>{{-1, 1, z, 0, 0, -1}, {1, 1, z, 0, 0, -1}, {-1, -1, z, 0, 0, -1},
                                   {1, 1, z, 0, 0, -1}, {1, -1, z, 0, 0, -1}, {-1, -1, z, 0, 0, -1}},
         D3DFVF_XYZ | D3DFVF_NORMAL, D3DPT_TRIANGLELIST, 2);
}

// Gives each test a fresh surface, while the device behind TestDevice() is one static object whose
// states outlast a test; hence the Reset() in SetUp.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The surface comes first because its constructor makes the context current, and the first
        // TestDevice() call creates the device. If the assertion below fails, googletest does not
        // run the test body.
        m_surface = std::make_unique<GLTestSurface>(kSize, kSize);
        ASSERT_NE(TestDevice(), nullptr) << "no compatibility-profile OpenGL context";
        Reset();
        TestDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1, 0);
    }
    std::unique_ptr<GLTestSurface> m_surface;
};

} // namespace

// Runs the table of scenes one by one on a single surface. Each starts from the same states and a
// cleared frame, so the order of the rows does not matter.
TEST_F(DeviceTest, ScenesGiveDirect3DsPixels)
{
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), white(255, 255, 255);
    const std::vector<Scene> scenes = {
        {"coloured corners: the centroid is their mean",
         [] {
             // The corners are at pixels (0, 64), (32, 0) and (64, 64), so the centroid is (32,
             // 42.7) and each colour weighs a third: 255 / 3 = 85. The centre of pixel (32, 42) is
             // slightly off it, giving about 83, 86 and 87, hence the wider tolerance.
             Draw(std::vector<ColourVertex>{{-1, -1, 0.5f, kRed}, {0, 1, 0.5f, kGreen}, {1, -1, 0.5f, kBlue}},
                  D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST, 1);
         },
         {{32, 42, QColor(85, 85, 85)}, {2, 2, kClearColour}, {62, 2, kClearColour}},
         8},
        {"2 x 2 checker: one texel a quadrant", [] { CheckerScene(1, D3DTADDRESS_WRAP); },
         {{16, 16, red}, {48, 16, green}, {16, 48, blue}, {48, 48, white}}, 2},
        {"checker with u, v to 2 and MIRROR mirrors", [] { CheckerScene(2, D3DTADDRESS_MIRROR); },
         {{8, 8, red}, {24, 8, green}, {40, 8, green}, {56, 8, red}, {8, 56, red}, {8, 40, blue}}, 2},
        {"checker with u, v to 2 and WRAP repeats", [] { CheckerScene(2, D3DTADDRESS_WRAP); },
         {{8, 8, red}, {24, 8, green}, {40, 8, red}, {56, 8, green}}, 2},
        {"cull none draws both windings", [] { TwoWindings(D3DCULL_NONE); },
         {{16, 40, red}, {48, 40, green}}, 2},
        {"cull clockwise drops the clockwise one", [] { TwoWindings(D3DCULL_CW); },
         {{16, 40, kClearColour}, {48, 40, green}}, 2},
        {"cull counter-clockwise drops the other", [] { TwoWindings(D3DCULL_CCW); },
         {{16, 40, red}, {48, 40, kClearColour}}, 2},
        {"fill solid fills", [] { BigTriangle(D3DFILL_SOLID); }, {{20, 40, white}}, 2},
        {"fill wireframe leaves the inside", [] { BigTriangle(D3DFILL_WIREFRAME); },
         {{20, 40, kClearColour}, {6, 32, white}}, 2},
        {"fill point leaves the inside and the edge", [] { BigTriangle(D3DFILL_POINT); },
         {{20, 40, kClearColour}, {6, 32, kClearColour}}, 2},
        {"the nearer wins, drawn first", [] { TwoDepths(true); }, {{32, 32, red}}, 2},
        {"the nearer wins, drawn last", [] { TwoDepths(false); }, {{32, 32, red}}, 2},
        {"alpha GREATER 128: alpha 100 dropped, 200 kept", AlphaTested,
         {{16, 32, kClearColour}, {48, 32, white}}, 2},
        {"ONE/ONE adds", Additive, {{32, 32, QColor(100, 100, 0)}}, 2},
        {"lit facing the light: red over the ambient", [] { LitQuad(1); }, {{32, 32, QColor(255, 64, 64)}}, 3},
        {"lit turned away: the ambient alone", [] { LitQuad(-1); }, {{32, 32, QColor(64, 64, 64)}}, 3},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.what);
        Reset();
        TestDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1, 0);
        s.draw();
        const QImage image = m_surface->Image();
        for (const Expect& e : s.pixels)
            EXPECT_TRUE(PixelIs(image, e.x, e.y, e.colour, s.tolerance));
    }
}

// Sends one point through the device's transforms and through D3DXVec3Project with the same
// matrices, then compares where they land. By hand the point comes to about (46.9, 22.96), that is
// pixel (46, 22).
TEST_F(DeviceTest, APointLandsWhereD3DXVec3ProjectSays)
{
    IDirect3DDevice9* d = TestDevice();
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(2, 1, -6), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1, 1, 100);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    const D3DXVECTOR3 p(1.0f, 0.7f, 1.5f);
    Draw(std::vector<ColourVertex>{{p.x, p.y, p.z, D3DCOLOR_XRGB(255, 255, 0)}}, D3DFVF_XYZ | D3DFVF_DIFFUSE,
         D3DPT_POINTLIST, 1);
    D3DVIEWPORT9 viewport;
    d->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, DWORD(kSize));
    D3DXVECTOR3 screen;
    // The null world matrix stands for identity, matching the world transform that Reset() set.
    D3DXVec3Project(&screen, &p, &viewport, &projection, &view, nullptr);
    // A depth strictly between 0 and 1 shows that the point lies between the near and far planes
    // and is not clipped.
    EXPECT_GT(screen.z, 0);
    EXPECT_LT(screen.z, 1);
    const QImage image = m_surface->Image();
    EXPECT_TRUE(PixelIs(image, int(screen.x), int(screen.y), QColor(255, 255, 0), 2));
    // The pixel check alone would also pass for a larger blob, so the whole frame is counted.
    // Reset() set the point size to 1, so exactly one pixel may differ from the clear colour.
    int lit = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            lit += image.pixelColor(x, y) != kClearColour;
    EXPECT_EQ(lit, 1);
}

namespace {
// A white sprite of size 797.26715 on the axis, C = 1.
void DrawSprite(float distance, float minSize)
{
    // Direct3D scales a point to height * size / sqrt(A + B * d + C * d * d), d being the distance
    // from the eye. With A = B = 0 and C = 1 that is 64 * 797.26715 / d. The far plane at 10000
    // keeps the distances used here in view.
    IDirect3DDevice9* d = TestDevice();
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1, 1, 10000);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    d->SetRenderState(D3DRS_POINTSIZE, D3DFloatBits(797.26715f));
    d->SetRenderState(D3DRS_POINTSIZE_MIN, D3DFloatBits(minSize));
    d->SetRenderState(D3DRS_POINTSCALE_A, D3DFloatBits(0));
    d->SetRenderState(D3DRS_POINTSCALE_B, D3DFloatBits(0));
    d->SetRenderState(D3DRS_POINTSCALE_C, D3DFloatBits(1));
    // Reset() does not clear, so without this the sprite of the previous case would still be in
    // the frame and be counted.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1, 0);
    Draw(std::vector<ColourVertex>{{0, 0, distance, kWhite}}, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_POINTLIST, 1);
}
} // namespace

TEST_F(DeviceTest, PointSpritesScaleAsDirect3DsRule)
{
    // Distance 1600 gives 31.9 pixels and 2400 gives 21.3. The last case raises the minimum to 30,
    // above the 21.3 computed, so the minimum decides.
    struct Case {
        float distance, minSize, expected;
    } cases[] = {
        {1600, 1, kSize * 797.26715f / 1600}, // about 32 pixels
        {2400, 1, kSize * 797.26715f / 2400}, // about 21
        {2400, 30, 30},                       // the minimum holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Reset();
        DrawSprite(c.distance, c.minSize);
        const QImage image = m_surface->Image();
        // The sprite is centred on the frame, so the changed pixels along the middle row and
        // middle column are its width and height. One pixel of slack covers edges that fall
        // between pixel centres.
        int width = 0, height = 0;
        for (int x = 0; x < kSize; ++x)
            width += image.pixelColor(x, kSize / 2) != kClearColour;
        for (int y = 0; y < kSize; ++y)
            height += image.pixelColor(kSize / 2, y) != kClearColour;
        EXPECT_NEAR(width, c.expected, 1.0);
        EXPECT_NEAR(height, c.expected, 1.0);
    }
}

// A worker rewrites a vertex buffer's colours and a texture while the GUI
// thread draws: every frame shows one whole published state, never older
// than the one before, and the frame after the last unlock shows the last.
TEST_F(DeviceTest, WorkerRewritesBetweenFrames)
{
    IDirect3DDevice9* d = TestDevice();
    // The quad with texture coordinates: position, colour, u, v.
    struct V {
        float x, y, z;
        D3DCOLOR c;
        float u, v;
    };
    std::vector<V> quad;
    // Maps -1..1 to 0..1 with v flipped, so the top left corner (-1, 1) gets u, v = (0, 0).
    for (const ColourVertex& q : Quad(0.5f, kWhite))
        quad.push_back({q.x, q.y, q.z, kWhite, (q.x + 1) / 2, (1 - q.y) / 2});
    IDirect3DVertexBuffer9* vb = MakeBuffer(quad, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    constexpr int kSteps = 40;
    // Step k: vertex colour grey level g(k) and texture (6k, 255 - 6k, 128);
    // the buffers start at step 0, so a frame drawn before the worker's first
    // unlock (a loaded machine) reads back as step 0 too.
    IDirect3DTexture9* tex = MakeTexture(4, 4, std::vector<D3DCOLOR>(16, D3DCOLOR_XRGB(0, 255, 128)));
    // Falls from 255 at step 0 to 135 at step 40. It stays far from 0, so the blue read back stays
    // usable as a divisor.
    auto grey = [](int k) { return 255 - 3 * k; };
    // Written only after both unlocks of a step, so once it reads kSteps the last texture and
    // colours are in place.
    std::atomic<int> published{0};
    std::thread worker([&] {
        for (int k = 1; k <= kSteps; ++k) {
            D3DLOCKED_RECT r;
            tex->LockRect(0, &r, nullptr, 0);
            for (int i = 0; i < 16; ++i)
                static_cast<D3DCOLOR*>(r.pBits)[i] = D3DCOLOR_XRGB(k * 6, 255 - k * 6, 128);
            tex->UnlockRect(0);
            void* data = nullptr;
            vb->Lock(0, 0, &data, 0);
            for (size_t i = 0; i < quad.size(); ++i)
                static_cast<V*>(data)[i].c = D3DCOLOR_XRGB(grey(k), grey(k), grey(k));
            vb->Unlock();
            published = k;
            std::this_thread::yield();
        }
    });
    int lastTexture = 0;
    // Binds its own stream and not through Draw(), which would make a new buffer each time; here
    // the buffer the worker rewrites has to be the one drawn.
    auto drawFrame = [&] {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1, 0);
        d->SetTexture(0, tex);
        d->SetStreamSource(0, vb, 0, sizeof(V));
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        return m_surface->Image();
    };
    // Ends when the worker has published its last step or after 200 frames. A fast worker may
    // leave few frames or none to check here; the frame after the join is checked in either case.
    for (int frame = 0; frame < 200 && published.load() < kSteps; ++frame) {
        const QImage image = drawFrame();
        // Texture and vertex colours are uniform within a step, so two far corners, one in each
        // triangle, must match. A difference means that part of the data was old and part new.
        const QColor a = image.pixelColor(3, 3), b = image.pixelColor(60, 60);
        ASSERT_TRUE(SameColour(a, b, 1)) << "a frame mixes two states";
        // Red channel = texture red (k * 6) x grey / 255: recover k for the texture.
        const int blue = a.blue(); // 128 x grey / 255
        // Blue is the divisor below. Red / blue cancels the grey, so the step comes out whatever
        // the vertex colour. At step 20 with grey 195, red is 92 and blue 98: 92 * 128 / 98 / 6 =
        // 20.03, rounded to 20.
        ASSERT_GT(blue, 0);
        // Both channels are 8-bit products, so the step read back can be one
        // off near the end; an older texture shows as more than that.
        const int textureStep = int(std::lround(a.red() * 128.0 / blue / 6.0));
        EXPECT_GE(textureStep, lastTexture - 1) << "a frame went back to an older texture";
        lastTexture = std::max(lastTexture, textureStep);
    }
    // After the join no write can be pending, so the next frame must show step 40 exactly.
    worker.join();
    const QImage last = drawFrame();
    // Grey 135 gives g = 0.529, so texture (240, 15, 128) is expected as (127, 8, 68).
    const double g = grey(kSteps) / 255.0;
    EXPECT_TRUE(PixelIs(last, 32, 32, QColor(int(kSteps * 6 * g + 0.5), int((255 - kSteps * 6) * g + 0.5), int(128 * g + 0.5)), 2));
    d->SetTexture(0, nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    tex->Release();
    vb->Release();
}

// Each bad call must return D3DERR_INVALIDCALL and leave the frame untouched.
TEST_F(DeviceTest, BadCallsFailWithoutDrawing)
{
    IDirect3DDevice9* d = TestDevice();
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no stream
    IDirect3DVertexBuffer9* vb = MakeBuffer(Quad(0.5f, kRed), D3DFVF_XYZ | D3DFVF_DIFFUSE);
    d->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // Three triangles need nine vertices and the buffer holds six.
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 3), D3DERR_INVALIDCALL); // past the end
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 1), D3DERR_INVALIDCALL); // no indices
    d->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    // The red quad would have covered this pixel, so an exact match with the clear colour shows
    // that none of the calls drew.
    EXPECT_TRUE(PixelIs(m_surface->Image(), 32, 32, kClearColour, 0));
    void* data = nullptr;
    IDirect3DVertexBuffer9* small = nullptr;
    d->CreateVertexBuffer(16, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &small, nullptr);
    // Bytes 8 to 24 run past the end of a 16-byte buffer.
    EXPECT_EQ(small->Lock(8, 16, &data, 0), D3DERR_INVALIDCALL);
    small->Release();
}

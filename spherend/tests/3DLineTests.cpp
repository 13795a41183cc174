// The 3D polyline: built from a polyline item (its altitude list fitted, the
// profile's height factor), rebuilt from points, its bound, and its strip in
// a rendered frame.

#include "SpherendTestSupport.h"

#include "geodex/Math.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "spherend/3DLine.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace DirectX;

namespace {

// Must have the layout of the line's vertex buffer, 16 bytes a vertex, because Vertices copies the
// buffer into it byte for byte.
struct LineVertex {
    float x, y, z;
    std::uint32_t colour;
};

std::vector<LineVertex> Vertices(C3DLine& line)
{
    std::vector<LineVertex> out(size_t(line.m_nCount));
    // A line without a buffer yields an empty list, whatever m_nCount says.
    if (!line.m_pVB)
        return {};
    void* data = nullptr;
    line.m_pVB->Lock(0, 0, &data, D3DLOCK_READONLY);
    std::memcpy(out.data(), data, out.size() * sizeof(LineVertex));
    line.m_pVB->Unlock();
    return out;
}

// The vertices lie one degree apart along latitude 30, starting at longitude 100. The altitude
// list may differ in length from them, which is what the first test needs.
std::unique_ptr<CDILines> Item(int vertices, std::vector<float> altitudes)
{
    std::vector<CVec2Temp<double>> coords;
    for (int i = 0; i < vertices; ++i)
        coords.emplace_back(100.0 + i, 30.0);
    return std::make_unique<CDILines>(coords, &altitudes, "line");
}

// A profile store in the test's program folder, as theRegFile.
class ScopedRegFile {
public:
    ScopedRegFile() : m_previous(theRegFile)
    {
        m_reg.Open("Kelvar%d.krg", 0);
        theRegFile = &m_reg;
    }
    // Puts the previous store back before m_reg is destroyed, so theRegFile does not outlive its
    // object.
    ~ScopedRegFile() { theRegFile = m_previous; }
    CRegFile m_reg;

private:
    CRegFile* m_previous;
};

float HeightKm(const LineVertex& v)
{
    // Distance from the sphere's centre less its radius. At more than 6000 km a float resolves
    // only about 0.0005 km, hence the tolerance of 2e-3 in the checks.
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - float(CMath::EARTH_RADIUS);
}

} // namespace

TEST_F(SpherendTest, TheItemsAltitudeListFitsItsVertices)
{
    // A short list is filled up with zeros, a long one is cut to the vertex count, and an item
    // without vertices loses its altitudes and gets no buffer.
    struct Case {
        int vertices;
        std::vector<float> altitudes, expected;
    } cases[] = {
        {5, {7, 8}, {7, 8, 0, 0, 0}},
        {3, {1, 2, 3, 4, 5, 6}, {1, 2, 3}},
        {2, {}, {0, 0}},
        {0, {4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        auto item = Item(c.vertices, c.altitudes);
        C3DLine line(item.get());
        EXPECT_EQ(item->m_vAltitudes, c.expected) << "the item keeps the change";
        EXPECT_EQ(line.m_nCount, c.vertices);
        EXPECT_EQ(line.m_pVB != nullptr, c.vertices > 0);
        EXPECT_EQ(line.Type(), E3D_LINE);
        EXPECT_EQ(int(line.Type()), 3);
    }
}

TEST_F(SpherendTest, HeightsFollowTheProfilesDemFactor)
{
    ScopedRegFile reg;
    // The factor's x scales the height and its y adds metres: 50 * 2 + 100 = 200 m, or 0.2 km.
    struct Case {
        Gdiplus::PointF factor;
        float metres, km;
    } cases[] = {
        {{2, 100}, 50, 0.2f},
        {{1, 0}, 1500, 1.5f},
        {{1, 0}, -9999, 0}, // no data counts as the sphere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metres);
        // Set before the line is made, because the constructor already works out the heights.
        reg.m_reg.SetPointF("DEM_FACTOR", c.factor);
        auto item = Item(2, {c.metres, c.metres});
        item->m_clrLine = Gdiplus::Color(0xff112233);
        C3DLine line(item.get());
        const auto v = Vertices(line);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_NEAR(HeightKm(v[0]), c.km, 2e-3);
        EXPECT_EQ(v[1].colour, 0xff112233u);
    }
}

TEST_F(SpherendTest, SettersRebuildReleaseAndBound)
{
    C3DLine line;
    EXPECT_EQ(line.m_pVB, nullptr);
    EXPECT_TRUE(line.IsEmptyBB());

    // The bound runs from (0, 0, 0) to (3, 4, 0), so the diagonal is 5, the radius 2.5 and the
    // centre (1.5, 2, 0). The other two points lie inside it.
    std::vector<D3DXVECTOR3> points = {{0, 0, 0}, {3, 4, 0}, {1, 1, 0}, {2, 0, 0}};
    line.SetLines(points, 0xff0000ff);
    EXPECT_EQ(line.m_nCount, 4);
    EXPECT_FLOAT_EQ(line.m_fSize, 5.0f) << "the full diagonal";
    EXPECT_FLOAT_EQ(line.m_fRadius, 2.5f);
    EXPECT_FLOAT_EQ(line.m_vCenter.x, 1.5f);
    EXPECT_FLOAT_EQ(line.m_vCenter.y, 2.0f);
    EXPECT_EQ(Vertices(line)[2].colour, 0xff0000ffu);

    // SetLnglats makes a new buffer each time and lets the old one go.
    std::vector<Gdiplus::PointF> lnglats = {{0, 0}, {90, 0}};
    IDirect3DVertexBuffer9* before = line.m_pVB;
    // The extra reference keeps the old buffer alive for the check. When Release then returns 0,
    // the line has given up its own reference; without AddRef the pointer could be dangling.
    before->AddRef();
    line.SetLnglats(lnglats);
    EXPECT_NE(line.m_pVB, nullptr);
    EXPECT_EQ(before->Release(), 0u) << "the line kept its old buffer";
    const auto v = Vertices(line);
    ASSERT_EQ(v.size(), 2u);
    // SetLnglats takes no colour, and green is what it uses.
    EXPECT_EQ(v[0].colour, 0xff00ff00u);
    // The points float 0.01 km, or 10 m, above the sphere.
    EXPECT_NEAR(HeightKm(v[0]), 0.01f, 2e-3);
    EXPECT_NEAR(v[1].z, CMath::EARTH_RADIUS + 0.01, 2e-3) << "90 degrees east lies on +z";
    before = line.m_pVB;
    before->AddRef();
    line.SetLnglats(lnglats);
    EXPECT_EQ(before->Release(), 0u);

    // Emptied: no buffer and an empty bound, not the old one.
    std::vector<D3DXVECTOR3> none;
    line.SetLines(points, 0xff0000ff);
    before = line.m_pVB;
    before->AddRef();
    line.SetLines(none, 0xff0000ff);
    EXPECT_EQ(line.m_pVB, nullptr);
    EXPECT_EQ(line.m_nCount, 0);
    EXPECT_EQ(before->Release(), 0u);
    EXPECT_TRUE(line.IsEmptyBB());
    EXPECT_EQ(line.m_fSize, 0.0f);
}

namespace {
// A window that draws just the given lines, without owning them.
class LineWnd : public CDXWnd {
public:
    void Render() override
    {
        for (C3DLine* line : m_lines)
            line->Render();
    }
    std::vector<C3DLine*> m_lines;
};
} // namespace

TEST_F(SpherendTest, TheStripLiesOnTheProjectedPixelsInTheItemsColour)
{
    std::vector<CVec2Temp<double>> coords = {{10, -5}, {15, 5}, {20, -3}};
    std::vector<float> altitudes = {0, 0, 0};
    CDILines item(coords, &altitudes, "line");
    item.m_clrLine = Gdiplus::Color(0xffff0000);
    C3DLine line(&item);
    LineWnd window;
    window.m_lines.push_back(&line);
    window.resize(120, 120);
    window.m_arcBall.ResetMatrix(D3DXVECTOR3(), 9000, D3DXVECTOR3(15, 0, 0));
    const QImage frame = Frame(window);
    D3DVIEWPORT9 viewport{0, 0, 120, 120, 0, 1};
    int onLine = 0, checked = 0;
    for (size_t i = 0; i + 1 < coords.size(); ++i)
        for (double t : {0.25, 0.5, 0.75}) {
            // The point of the chord between two vertices.
            D3DXVECTOR3 a, b;
            // The strip runs straight between its vertices, so the expected points are
            // interpolated in space. Interpolating longitude and latitude would follow the
            // sphere's surface instead.
            CMath::LnglatToXyz(coords[i], a, 0);
            CMath::LnglatToXyz(coords[i + 1], b, 0);
            const D3DXVECTOR3 p = a + (b - a) * float(t);
            D3DXVECTOR3 s;
            // Uses the matrices the window holds after drawing the frame, so the points land where
            // the frame shows them.
            D3DXVec3Project(&s, &p, &viewport, &window.m_matProj, &window.m_matView, nullptr);
            ++checked;
            bool red = false;
            // One pixel either way allows for rounding between the projection and the drawn line.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    red = red || Near(frame.pixelColor(int(s.x) + dx, int(s.y) + dy), QColor(255, 0, 0), 2);
            onLine += red;
        }
    EXPECT_EQ(onLine, checked);
    int redPixels = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            redPixels += Near(frame.pixelColor(x, y), QColor(255, 0, 0), 2);
    // The two limits rule out a frame with almost nothing drawn and one where the strip was filled
    // as a surface; the whole frame has 14400 pixels.
    EXPECT_GT(redPixels, 10);
    EXPECT_LT(redPixels, 200) << "a line, not an area";
}

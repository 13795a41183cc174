// The water-depth surface: where its vertices lie, which set a moment shows,
// the palette, and the collections that cannot animate.

#include "SpherendTestSupport.h"

#include "geodex/Math.h"
#include "spherend/3DWaterDepth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace DirectX;

namespace {

// Copies the vertices out, so a test can compare them after the buffer is unlocked. A null mesh
// gives an empty vector. The single memcpy relies on the mesh storing vertices exactly as
// COLOR_VERTEX lays them out, with no extra stride.
std::vector<COLOR_VERTEX> Vertices(ID3DXMesh* mesh)
{
    std::vector<COLOR_VERTEX> out(mesh ? mesh->GetNumVertices() : 0);
    if (!mesh)
        return out;
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    std::memcpy(out.data(), data, out.size() * sizeof(COLOR_VERTEX));
    mesh->UnlockVertexBuffer();
    return out;
}

// A collection of columns x rows with one set a class, each shown for its interval.
void Fill(C3DWaterDepth& water, int columns, int rows, std::vector<std::pair<BYTE, int>> sets)
{
    water.m_nColumns = columns;
    water.m_nRows = rows;
    for (const auto& [cls, interval] : sets) {
        auto* set = new CWaterDepth::DEPTH_SET;
        set->interval = interval;
        set->classes.assign(size_t(columns) * size_t(rows), cls);
        water.m_sets.push_back(set);
    }
}

// Left top, then right bottom: 4 degrees each way, with latitude falling from the first corner to
// the second.
const CVec2Temp<double> LT(100, 40), RB(104, 36);

} // namespace

class WaterDepth3D : public SpherendTest {};

// The middle half of the box runs from 101 to 103 and from 39 down to 37. The step is that half
// divided by the count, not by the count less one: 2 / 3 = 0.6667 degrees between columns and 2 /
// 2 = 1 degree between rows. So the last column lies at 102.3333, short of 103.
TEST_F(WaterDepth3D, VerticesCoverTheMiddleHalfOfTheBoxLiftedByTheHeightFormula)
{
    C3DWaterDepth water;
    Fill(water, 3, 2, {{0, 300}});
    water.m_fHeightScale = 3;
    water.m_fHeightOffset = 2000; // metres, over ground of height 0 (no elevation files)
    water.Create(LT, RB);
    ASSERT_NE(water.m_pMesh, nullptr);
    const auto vertices = Vertices(water.m_pMesh);
    ASSERT_EQ(vertices.size(), 6u);
    // Two triangles a cell: 2 * (3 - 1) * (2 - 1) = 4.
    EXPECT_EQ(water.m_pMesh->GetNumFaces(), 4u);
    const double longitudes[] = {101, 101.6667, 102.3333}, latitudes[] = {39, 38};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // Vertices run row by row from the north, west to east within a row.
            const COLOR_VERTEX& v = vertices[size_t(3 * r + c)];
            CVec2Temp<double> point;
            CMath::XyzToLnglat(D3DXVECTOR3(v.x, v.y, v.z), point);
            EXPECT_NEAR(point.x, longitudes[c], 1e-3) << r << "," << c;
            EXPECT_NEAR(point.y, latitudes[r], 1e-3) << r << "," << c;
            // The radius is in kilometres, so 2000 metres add 2.0. The scale of 3 multiplies the
            // ground height alone, which is 0 here; applied to the offset too, it would add 6.
            EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), CMath::EARTH_RADIUS + 2.0, 1e-2);
        }
}

// The interval start belongs to the new set: 299 still shows the first, 300 the second. Later
// times wrap by the total: 2300 leaves 300, the second set, and 7650 leaves 650, the third.
TEST_F(WaterDepth3D, EachMomentShowsItsSetAndTheRoundStartsAgain)
{
    C3DWaterDepth water;
    Fill(water, 2, 2, {{0, 300}, {7, 300}, {14, 400}});
    DWORD now = 5000;
    water.SetClock([&now] { return now; });
    water.Create(LT, RB);
    ASSERT_EQ(water.m_nTotal, 1000);
    const struct {
        DWORD elapsed;
        int set;
    } cases[] = {{0, 0}, {299, 0}, {300, 1}, {599, 1}, {600, 2}, {999, 2}, {1000, 0}, {2300, 1}, {7650, 2}};
    for (const auto& c : cases) {
        now = 5000 + c.elapsed;
        water.Run();
        EXPECT_EQ(water.m_pShown, water.m_sets[size_t(c.set)]) << c.elapsed;
        const BYTE cls = water.m_sets[size_t(c.set)]->classes[0];
        // Checking the colours as well as m_pShown proves that the mesh itself was rewritten at
        // the change.
        for (const COLOR_VERTEX& v : Vertices(water.m_pMesh))
            EXPECT_EQ(v.color, CWaterDepth::ClassColor(cls)) << c.elapsed;
    }
}

TEST_F(WaterDepth3D, PaletteEndsCarryAlphaZero)
{
    C3DWaterDepth water;
    water.m_nColumns = 2;
    water.m_nRows = 2;
    auto* set = new CWaterDepth::DEPTH_SET;
    // The classes alternate along each row, so vertices 0 and 1 show classes 0 and 14 side by
    // side.
    set->classes = {0, 14, 0, 14};
    water.m_sets.push_back(set);
    water.Create(LT, RB);
    water.Run();
    const auto vertices = Vertices(water.m_pMesh);
    ASSERT_EQ(vertices.size(), 4u);
    // The colour is packed as alpha, red, green, blue from the top byte: 0x75 = 117, 0x01 = 1,
    // 0x82 = 130.
    EXPECT_EQ(vertices[0].color, 0x00750182u); // (117, 1, 130)
    EXPECT_EQ(vertices[1].color, 0x000002fdu); // (0, 2, 253)
    for (int c = 0; c < CWaterDepth::CLASS_COUNT; ++c)
        EXPECT_EQ(CWaterDepth::ClassColor(BYTE(c)) >> 24, 0u) << c;
}

TEST_F(WaterDepth3D, OneSetColoursTheSurfaceOnce)
{
    C3DWaterDepth water;
    Fill(water, 2, 2, {{5, 300}});
    DWORD now = 0;
    water.SetClock([&now] { return now; });
    water.Create(LT, RB);
    water.Run();
    ASSERT_EQ(Vertices(water.m_pMesh)[0].color, CWaterDepth::ClassColor(5));
    // A colour changed behind its back stays: the set is not written again.
    void* data = nullptr;
    water.m_pMesh->LockVertexBuffer(0, &data);
    static_cast<COLOR_VERTEX*>(data)[0].color = 0x123456;
    water.m_pMesh->UnlockVertexBuffer();
    // Six runs, at 100, 450, 800, 1150, 1500 and 1850, cross several rounds of 300, so a rewrite
    // at the start of a round would also be caught.
    for (now = 100; now < 2000; now += 350)
        water.Run();
    EXPECT_EQ(Vertices(water.m_pMesh)[0].color, 0x123456u);
}

TEST_F(WaterDepth3D, CollectionsThatCannotAnimate)
{
    {
        // Run before Create: nothing, and no division by an unknown total.
        C3DWaterDepth water;
        Fill(water, 2, 2, {{3, 300}});
        water.Run();
        EXPECT_EQ(water.m_pShown, nullptr);
        water.Render();
    }
    {
        // No time in any set: the first set, once.
        C3DWaterDepth water;
        // With a total of 0 the elapsed time cannot be reduced by a remainder, so the set must be
        // chosen without one.
        Fill(water, 2, 2, {{3, 0}, {9, 0}});
        DWORD now = 0;
        water.SetClock([&now] { return now; });
        water.Create(LT, RB);
        EXPECT_EQ(water.m_nTotal, 0);
        for (now = 0; now < 1000; now += 250) {
            water.Run();
            EXPECT_EQ(water.m_pShown, water.m_sets[0]);
        }
        EXPECT_EQ(Vertices(water.m_pMesh)[3].color, CWaterDepth::ClassColor(3));
    }
    // A single row or column encloses no cell, so there are no triangles to build, and Run and
    // Render must cope with the null mesh. In the 0 x 0 case the set's class list is empty too.
    const struct {
        int columns, rows;
    } thin[] = {{1, 5}, {5, 1}, {0, 0}};
    for (const auto& t : thin) {
        C3DWaterDepth water;
        Fill(water, t.columns, t.rows, {{3, 300}});
        water.Create(LT, RB);
        EXPECT_EQ(water.m_pMesh, nullptr) << t.columns << "x" << t.rows;
        water.Run();
        water.Render();
    }
    {
        // No sets at all.
        C3DWaterDepth water;
        // The grid is large enough for a surface here; only the list of sets is empty, so Run has
        // no first set to fall back on.
        water.m_nColumns = water.m_nRows = 3;
        water.Create(LT, RB);
        water.Run();
        EXPECT_EQ(water.m_pShown, nullptr);
    }
}

// The colour grid and particle surfaces: the data file's reading, the frame
// of each second, grid changes between files (an older, larger frame never
// reaches past the new mesh), and the particle surface's points.

#include "SpherendTestSupport.h"

#include "geodex/Math.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "spherend/3DMeshGridColor.h"
#include "spherend/3DParticleWater.h"
#include "testing/Testing.h"
#include "transfile/WaterDepth.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace DirectX;
namespace fs = std::filesystem;

namespace {

// Runs the given lock step and copies the vertices while the buffer is still locked, so the
// returned vector stays valid after the unlock. The count is taken on trust: it must not exceed
// the vertices in the buffer, as the copy reads exactly that many COLOR_VERTEX records.
template <class Locked>
std::vector<COLOR_VERTEX> Copy(Locked lock, size_t count)
{
    std::vector<COLOR_VERTEX> out(count);
    lock([&](const void* data) { std::memcpy(out.data(), data, count * sizeof(COLOR_VERTEX)); });
    return out;
}

// A missing mesh gives an empty vector, so a test that indexes the result needs to know first that
// the mesh exists.
std::vector<COLOR_VERTEX> Vertices(ID3DXMesh* mesh)
{
    if (!mesh)
        return {};
    return Copy(
        [mesh](auto read) {
            void* data = nullptr;
            mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
            read(data);
            mesh->UnlockVertexBuffer();
        },
        mesh->GetNumVertices());
}

// Locks with offset and size 0, which in Direct3D means the whole buffer. The length comes from
// m_nCount, so that count and the buffer have to agree.
std::vector<COLOR_VERTEX> Points(C3DParticleWater& water)
{
    if (!water.m_pVB)
        return {};
    return Copy(
        [&water](auto read) {
            void* data = nullptr;
            water.m_pVB->Lock(0, 0, &data, D3DLOCK_READONLY);
            read(data);
            water.m_pVB->Unlock();
        },
        size_t(water.m_nCount));
}

// Takes the expected colour from the same class table as the surfaces, so the tests compare
// classes and not literal colours. One literal is pinned in ReadsColumnsAndRowsByFirstAppearance.
DWORD Colour(float value)
{
    return CWaterDepth::ClassColor(CWaterDepth::DepthClass(value));
}

// The 2D map whose view the surfaces lie over: 100-104 E, 36-40 N.
struct FakeMap : CChildView {
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
    void GetViewLayers(std::vector<int>& out) override { out.push_back(VIEW_PD); }
    void GetViewBound(CVec2Temp<double>& lt, CVec2Temp<double>& br) override
    {
        // The first corner is the north-west one and the second the south-east one. The view is 4
        // degrees each way, which puts its quarter lines at 101 E and 39 N, where the tests expect
        // the first vertex.
        lt = {100, 40};
        br = {104, 36};
    }
};

// A data file of the given lines after a header.
std::string DataFile(const fs::path& folder, const std::string& name, const std::string& lines)
{
    const fs::path path = folder / name;
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before its path is returned. Binary mode keeps the CR LF and LF of a test's text as
    // written.
    std::ofstream(path, std::ios::binary) << "x,y,value\n" << lines;
    return path.string();
}

// A grid of columns x rows whose values are column + 10 · row hundredths.
std::string GridLines(int columns, int rows)
{
    // Rows are written one after the other, so numbering by first appearance gives column c and
    // row r. For 3 x 2 the values are 0, 0.01, 0.02, 0.10, 0.11 and 0.12. The coordinates start at
    // 50 and 20, outside the fake map's view: they only number the points and do not place them.
    std::string out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            out += std::to_string(50 + c) + "," + std::to_string(20 - r) + "," +
                   std::to_string((c + 10 * r) / 100.0) + "\n";
    return out;
}

// Puts the fake map into the global the2dMap for the length of a test, and gives the test a folder
// for its data files.
class GridSurfaces : public SpherendTest {
protected:
    void SetUp() override
    {
        SpherendTest::SetUp();
        m_previousMap = the2dMap;
        the2dMap = &m_map;
        m_folder = testing_support::MakeTempFolder("grid-colour");
    }
    // Without this the global would keep pointing at a member of a destroyed fixture.
    void TearDown() override { the2dMap = m_previousMap; }

    FakeMap m_map;
    fs::path m_folder;

private:
    CChildView* m_previousMap = nullptr;
};

} // namespace

// The first line is dropped whatever it holds, even when it looks like data, as "1,1,9" does.
// Numbers follow the order of meeting and not the size: in the second case x 20 becomes column 0
// and x 10 column 1.
TEST(GridColorFile, ReadsColumnsAndRowsByFirstAppearance)
{
    const struct Case {
        const char* what;
        const char* text;
        int columns, rows;
        std::vector<C3DMeshGridColor::GRID_POINT> points;
    } cases[] = {
        {"header skipped", "1,1,9\n10,5,-0.2\n20,5,0.3\n", 2, 1, {{0, 0, -0.2f}, {1, 0, 0.3f}}},
        {"x and y numbered as met", "h\n20,6,1\n10,6,2\n20,5,3\n10,5,4\n", 2, 2,
         {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}, {1, 1, 4}}},
        {"spaces, CR LF and blank lines", "h\r\n 30 , 7 ,0.5\r\n\r\n31,7,-1\r\n", 2, 1, {{0, 0, 0.5f}, {1, 0, -1}}},
        {"header only", "x,y,value", 0, 0, {}},
        {"empty", "", 0, 0, {}},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that the reader sets both counts to 0 for a text without points,
        // rather than leaving them alone.
        int columns = -1, rows = -1;
        C3DMeshGridColor::GRID_FRAME frame;
        // A text without any points still counts as read: the result is true with an empty frame.
        ASSERT_TRUE(C3DMeshGridColor::ReadFrame(c.text, columns, rows, frame)) << c.what;
        EXPECT_EQ(columns, c.columns) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
        ASSERT_EQ(frame.size(), c.points.size()) << c.what;
        for (size_t i = 0; i < frame.size(); ++i) {
            EXPECT_EQ(frame[i].column, c.points[i].column) << c.what << " " << i;
            EXPECT_EQ(frame[i].row, c.points[i].row) << c.what << " " << i;
            EXPECT_FLOAT_EQ(frame[i].value, c.points[i].value) << c.what << " " << i;
        }
    }
    // The classes and colours of the values.
    EXPECT_EQ(CWaterDepth::DepthClass(-0.2f), 0);
    EXPECT_EQ(Colour(-0.2f), 0x00750182u);
    EXPECT_EQ(CWaterDepth::DepthClass(0.3f), 3);
}

TEST(GridColorFile, FrameOfEachSecond)
{
    // The frame is the whole seconds modulo the number of frames: 4500 ms is second 4, and 4
    // modulo 3 is frame 1. The pairs around each thousand hold the change to the exact
    // millisecond.
    const struct {
        DWORD tick;
        size_t frame;
    } cases[] = {{0, 0}, {999, 0}, {1000, 1}, {1999, 1}, {2000, 2}, {2999, 2}, {3000, 0}, {4500, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(C3DMeshGridColor::FrameAt(c.tick, 3), c.frame) << c.tick;
    // With no frames the modulo would divide by zero, so the answer has to be 0.
    EXPECT_EQ(C3DMeshGridColor::FrameAt(12345, 0), 0u);
}

TEST_F(GridSurfaces, FramesTakeTurnsOnceASecond)
{
    C3DMeshGridColor grid;
    DWORD now = 0;
    // The lambda holds a reference, so assigning to now moves the grid's clock without waiting.
    grid.m_clock = [&now] { return now; };
    // The three files differ only in their first point, so vertex 0 alone tells which frame is
    // showing.
    ASSERT_TRUE(grid.AddData(DataFile(m_folder, "a.txt", "1,1,-0.2\n2,1,0\n1,2,0\n2,2,0\n").c_str()));
    ASSERT_TRUE(grid.AddData(DataFile(m_folder, "b.txt", "1,1,0.3\n2,1,0\n1,2,0\n2,2,0\n").c_str()));
    ASSERT_TRUE(grid.AddData(DataFile(m_folder, "c.txt", "1,1,5\n2,1,0\n1,2,0\n2,2,0\n").c_str()));
    ASSERT_EQ(grid.m_frames.size(), 3u);
    const struct {
        DWORD tick;
        float value;
    } cases[] = {{0, -0.2f}, {999, -0.2f}, {1000, 0.3f}, {2999, 5}, {3000, -0.2f}};
    for (const auto& c : cases) {
        now = c.tick;
        // Run does the recolouring, so the clock must be set before it and the mesh read after it.
        grid.Run();
        EXPECT_EQ(Vertices(grid.m_pMesh)[0].color, Colour(c.value)) << c.tick;
    }
}

TEST_F(GridSurfaces, SameSizeAddsAFrameAndAnotherSizeRebuilds)
{
    C3DMeshGridColor grid;
    // A file that can't be opened must leave no empty frame behind, as that would take a turn of
    // its own.
    EXPECT_FALSE(grid.AddData((m_folder / "missing.txt").c_str()));
    EXPECT_TRUE(grid.m_frames.empty());
    ASSERT_TRUE(grid.AddData(DataFile(m_folder, "a.txt", GridLines(3, 2)).c_str()));
    // Kept to show below that a second file of the same size reuses this very mesh.
    ID3DXMesh* first = grid.m_pMesh;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetNumVertices(), 6u);
    // 500 m over ground of height 0, the first vertex at the quarter lines.
    const COLOR_VERTEX v0 = Vertices(first)[0];
    CVec2Temp<double> p;
    CMath::XyzToLnglat(D3DXVECTOR3(v0.x, v0.y, v0.z), p);
    EXPECT_NEAR(p.x, 101, 1e-3);
    EXPECT_NEAR(p.y, 39, 1e-3);
    // Lengths are in kilometres, so 500 m is 0.5 on top of the radius. The tolerance of 0.01 is 10
    // m.
    EXPECT_NEAR(std::sqrt(v0.x * v0.x + v0.y * v0.y + v0.z * v0.z), CMath::EARTH_RADIUS + 0.5, 1e-2);

    ASSERT_TRUE(grid.AddData(DataFile(m_folder, "b.txt", GridLines(3, 2)).c_str()));
    EXPECT_EQ(grid.m_frames.size(), 2u);
    EXPECT_EQ(grid.m_pMesh, first);

    // The frames of the older size stay in the list while the mesh is made anew: 4 x 4 vertices,
    // and 2 triangles for each of the 3 x 3 cells, which is 18 faces.
    ASSERT_TRUE(grid.AddData(DataFile(m_folder, "c.txt", GridLines(4, 4)).c_str()));
    EXPECT_EQ(grid.m_frames.size(), 3u);
    EXPECT_EQ(grid.m_nColumns, 4);
    EXPECT_EQ(grid.m_nRows, 4);
    ASSERT_NE(grid.m_pMesh, nullptr);
    EXPECT_EQ(grid.m_pMesh->GetNumVertices(), 16u);
    EXPECT_EQ(grid.m_pMesh->GetNumFaces(), 18u);
}

TEST_F(GridSurfaces, AnOlderLargerFrameColoursOnlyTheVerticesOfTheNewGrid)
{
    C3DMeshGridColor grid;
    DWORD now = 0;
    grid.m_clock = [&now] { return now; };
    // 5 x 5: the corner that the 2 x 2 grid shares first, at 1.5 (class 11),
    // then the rest at -1 (class 0), whose indexes in the small grid would
    // fall on the corner's vertices and past them. Then 2 x 2 at 0 (class 1).
    std::string large = "0,0,1.5\n1,0,1.5\n0,1,1.5\n1,1,1.5\n";
    // Adds the other 21 points. The four corner lines came first and fixed columns 0 and 1 and
    // rows 0 and 1, so each number still equals its coordinate. Taken as row * 2 + column in the
    // small grid, column 2 of row 0 would land on vertex 2 and column 4 of row 4 on 12, past the
    // four vertices.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            if (c >= 2 || r >= 2)
                large += std::to_string(c) + "," + std::to_string(r) + ",-1\n";
    ASSERT_TRUE(grid.AddData(DataFile(m_folder, "large.txt", large).c_str()));
    ASSERT_TRUE(grid.AddData(DataFile(m_folder, "small.txt", "0,0,0\n1,0,0\n0,1,0\n1,1,0\n").c_str()));
    // The last file added decides the size of the mesh, while the first one still has its turn as
    // frame 0.
    ASSERT_EQ(grid.m_pMesh->GetNumVertices(), 4u);
    now = 0; // the large frame
    grid.Run();
    const auto vertices = Vertices(grid.m_pMesh);
    for (const COLOR_VERTEX& v : vertices)
        EXPECT_EQ(v.color, Colour(1.5f));
    now = 1000;
    grid.Run();
    for (const COLOR_VERTEX& v : Vertices(grid.m_pMesh))
        EXPECT_EQ(v.color, Colour(0));
}

TEST_F(GridSurfaces, ParticlesStartWithTestPointsOrTheProfilesDataFile)
{
    CRegFile reg;
    reg.Open("Kelvar%d.krg", 0);
    CRegFile* previousReg = theRegFile;
    // Both globals must be in place before a C3DParticleWater is made, because its constructor
    // already loads the sprite and the points.
    theRegFile = &reg;
    COption option;
    option.m_strExePath = (m_folder.string() + "/").c_str();
    COption* previousOption = theOption;
    theOption = &option;
    fs::create_directories(m_folder / "images");
    QImage glow(8, 8, QImage::Format_RGB32);
    glow.fill(Qt::white);
    ASSERT_TRUE(glow.save(QString::fromStdString((m_folder / "images" / "particle1.jpg").string())));

    reg.SetString(C3DParticleWater::DATA_KEY, "");
    {
        C3DParticleWater water;
        EXPECT_EQ(water.Type(), E3D_PARTICLEWATER);
        EXPECT_NE(water.m_pSprite, nullptr);
        EXPECT_EQ(water.m_pMesh, nullptr);
        // The test points are 100 x 100 with 0.02 degrees between them, from the view's quarter
        // lines on. The last is 99 steps away on both axes, at 102.98 E and 37.02 N, still inside
        // the view.
        ASSERT_EQ(water.m_nCount, 100 * 100);
        const auto points = Points(water);
        CVec2Temp<double> first, last;
        CMath::XyzToLnglat(D3DXVECTOR3(points.front().x, points.front().y, points.front().z), first);
        CMath::XyzToLnglat(D3DXVECTOR3(points.back().x, points.back().y, points.back().z), last);
        EXPECT_NEAR(first.x, 101, 1e-3);
        EXPECT_NEAR(first.y, 39, 1e-3);
        EXPECT_NEAR(last.x, 101 + 99 * 0.02, 1e-3);
        EXPECT_NEAR(last.y, 39 - 99 * 0.02, 1e-3);
        // ASSERT stops at the first wrong colour instead of reporting up to ten thousand of them.
        for (const COLOR_VERTEX& v : points)
            ASSERT_EQ(v.color, 0x5500ffffu);
    }

    reg.SetString(C3DParticleWater::DATA_KEY, DataFile(m_folder, "p.txt", "1,1,-0.2\n2,1,0.3\n3,1,1\n1,2,0\n2,2,0\n3,2,5\n").c_str());
    {
        // A new object is needed, as the data file's name is taken up on construction.
        C3DParticleWater water;
        ASSERT_EQ(water.m_nCount, 6);
        ASSERT_NE(water.m_pMesh, nullptr);
        const auto points = Points(water);
        const auto mesh = Vertices(water.m_pMesh);
        ASSERT_EQ(mesh.size(), 6u);
        // The values in file order, which is also the vertex order: three columns of the first
        // row, then three of the second. Points and mesh must agree in both colour and place.
        const float values[] = {-0.2f, 0.3f, 1, 0, 0, 5};
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(points[i].color, Colour(values[i])) << i;
            EXPECT_EQ(mesh[i].color, Colour(values[i])) << i;
            EXPECT_EQ(mesh[i].x, points[i].x) << i;
        }
        water.Render();
    }
    theOption = previousOption;
    theRegFile = previousReg;
}

TEST_F(GridSurfaces, ParticleMeshFollowsTheGridAfterPlainPoints)
{
    C3DParticleWater water;
    ASSERT_TRUE(water.LoadText(DataFile(m_folder, "a.txt", GridLines(3, 2)).c_str()));
    ASSERT_EQ(water.m_pMesh->GetNumVertices(), 6u);
    // Twelve plain points, then a 4 x 3 file of as many vertices: the mesh is
    // made for that grid, not written past its six vertices.
    std::vector<D3DXVECTOR3> points(12, D3DXVECTOR3(0, 6400, 0));
    water.SetVertexs(points);
    // The count is now 12 while the mesh was made for 6 vertices. The next file also has 12
    // points, so comparing counts alone would not show that the mesh is too small.
    EXPECT_EQ(water.m_nCount, 12);
    EXPECT_EQ(Points(water)[11].color, 0x5500ffffu);
    ASSERT_TRUE(water.LoadText(DataFile(m_folder, "b.txt", GridLines(4, 3)).c_str()));
    EXPECT_EQ(water.m_nCount, 12);
    ASSERT_NE(water.m_pMesh, nullptr);
    EXPECT_EQ(water.m_pMesh->GetNumVertices(), 12u);
    // The last vertex is column 3 of row 2, so its value is (3 + 20) / 100 = 0.23.
    EXPECT_EQ(Vertices(water.m_pMesh)[11].color, Colour(0.23f));
    // A failed load leaves the points that were there before.
    EXPECT_FALSE(water.LoadText((m_folder / "missing.txt").c_str()));
    EXPECT_EQ(water.m_nCount, 12);
}

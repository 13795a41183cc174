// The globe view and its terrain surface: the grid rules as tables, builds
// over a small DEM written with GDAL (a flat-topped cone on a plain), the
// rendered frame, the .x export and the terrain settings dialog; the view's
// objects: orbits from the satellite page, the water-depth surface, polylines,
// and its context menu.

#include "app/views/DlgTerrainSet.h"
#include "app/views/GlobeView.h"
#include "app/views/ViewTerrain.h"

#include "basekit/DlgProgress.h"
#include "basekit/JTabCtrlBar.h"

#include "gdiplus/Gdiplus.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "scenecore/DXApp.h"
#include "sidepane/TCOrbit.h"
#include "spherend/3DLine.h"
#include "spherend/3DOrbit.h"
#include "spherend/3DWaterDepth.h"
#include "terrainkit/SRTM.h"
#include "testing/FileDialogTesting.h"
#include "testing/Gate.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <functional>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

// Holds one CDXApp for the whole run. GoogleTest calls SetUp once before the first test and
// TearDown once after the last, so each test that draws shares the same the3dApp. A test that
// changes its state, such as the fill mode, has to put it back.
class SceneEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        DirectX::the3dApp = new DirectX::CDXApp;
        // What Create returns is not looked at here. GlobeFixture::SetUp asserts on p3dDevice
        // instead, so a machine without a usable context fails each globe test with a readable
        // message.
        DirectX::the3dApp->Create(nullptr);
    }
    void TearDown() override
    {
        delete DirectX::the3dApp;
        // Cleared after the delete so that nothing running later in the process finds a dangling
        // pointer.
        DirectX::the3dApp = nullptr;
    }
};
// The initialiser runs before main, which is what registers the environment ahead of
// RUN_ALL_TESTS. GoogleTest owns the object from then on and deletes it, so it must not be deleted
// here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SceneEnvironment);

// The test DEM: one-degree cell 116-117 E, 39-40 N; a plain at 100 m with a
// cone whose top is a plateau at 3000 m around (116.5, 39.5).
constexpr double CONE_LNG = 116.5, CONE_LAT = 39.5;
// In metres. The two heights are far apart, so their ramp colours can be told apart in a frame by
// a small tolerance.
constexpr float PLAIN = 100, TOP = 3000;
// Distances from the cone's centre. From 0 to 0.06 the ground is flat at TOP, from 0.2 outwards
// flat at PLAIN. The flat parts let a test read a pixel or a vertex near the centre without
// hitting the slope.
constexpr double PLATEAU = 0.06, BASE = 0.2; // degrees
// Samples along each side of the tile, with both edges included: 1200 steps to a degree.
constexpr int TILE = 1201;

// Distance is taken in plain degrees, so the cone is round in longitude and latitude, not on the
// ground. Between the two radii the height falls linearly: at d = 0.13, halfway down the slope, it
// is 3000 - 2900 * 0.07 / 0.14 = 1550.
float DemHeight(double lng, double lat)
{
    const double d = std::hypot(lng - CONE_LNG, lat - CONE_LAT);
    if (d <= PLATEAU)
        return TOP;
    if (d >= BASE)
        return PLAIN;
    return float(TOP - (TOP - PLAIN) * (d - PLATEAU) / (BASE - PLATEAU));
}

// Writes the DEM on the first call and hands out the same folder afterwards. The folder is shared
// by the tests of a run as their cache folder, so whatever a test leaves in it is seen by the next
// one.
const fs::path& DemFolder()
{
    // A function-local static with a lambda as initialiser: the body runs once, on first use,
    // after GDAL and GoogleTest can be used, not at program start.
    static const fs::path root = [] {
        const fs::path folder = ts::MakeTempFolder("globe-dem");
        fs::create_directories(folder / "dem" / "astgtm");
        GDALAllRegister();
        const std::string path = (folder / "dem" / "astgtm" / "ASTGTM2_N39E116_dem.tif").string();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), TILE, TILE, 1, GDT_Int16, nullptr);
        const double step = 1.0 / (TILE - 1);
        // A GDAL geotransform gives the outer corner of the first pixel, not its centre. Moving
        // the origin half a step west and north puts the centre of pixel 0 exactly on 116 E, 40 N
        // and that of pixel 1200 on 117 E, 39 N, matching the coordinates used to fill the data
        // below.
        double gt[6] = {116 - step / 2, step, 0, 40 + step / 2, 0, -step};
        GDALSetGeoTransform(ds, gt);
        GDALSetProjection(ds, "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                              "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
        // Row 0 is the northern edge, so the latitude falls as the row grows. Heights are rounded
        // to whole metres because the band is Int16; PLAIN and TOP are whole numbers and come
        // through unchanged.
        std::vector<short> data(size_t(TILE) * TILE);
        for (int row = 0; row < TILE; ++row)
            for (int col = 0; col < TILE; ++col)
                data[size_t(row) * TILE + size_t(col)] = short(std::lround(DemHeight(116 + col * step, 40 - row * step)));
        // EXPECT and not ASSERT: the lambda returns a path, and a fatal assertion needs a function
        // returning void.
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, TILE, TILE, data.data(), TILE, TILE,
                               GDT_Int16, 0, 0),
                  CE_None);
        // Closing flushes the dataset. Before this the tile on disk may be incomplete for a reader
        // that opens it by path.
        GDALClose(ds);
        return folder;
    }();
    return root;
}

// The 2D map the globe follows.
struct FakeMap : CChildView {
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    // Claims success without making a window, and GetWnd gives null. The globe takes from this map
    // its centre, level, bound, client size and coordinate scheme, none of which needs a widget.
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
    void GetViewLayers(std::vector<int>& out) override { out.push_back(VIEW_PD); }
    // Left top is the north-west corner and right bottom the south-east one, so lt.y is greater
    // than br.y.
    void GetViewBound(CVec2Temp<double>& outLt, CVec2Temp<double>& outBr) override
    {
        outLt = lt;
        outBr = br;
    }
    CVec3Temp<double> GetViewCenter() override { return m_vCenter; }
    // Centre and level; the bound is the window's span at 1/8 degree per 100 pixels.
    void Show(double lng, double lat, double level, CSize window = CSize(800, 600))
    {
        // The level is stored but does not shape the bound: a test may raise the level and keep
        // the same box. For the default 800 x 600 window the box reaches 0.5 degree to either side
        // and 0.375 up and down, so around the cone it is 116 to 117 E and 39.125 to 39.875 N,
        // inside the DEM tile.
        m_vCenter = CVec3Temp<double>(lng, lat, level);
        m_szClient = window;
        lt = {lng - window.cx / 1600.0, lat + window.cy / 1600.0};
        br = {lng + window.cx / 1600.0, lat - window.cy / 1600.0};
    }
    CVec2Temp<double> lt, br;
};

// The globals a build reads, set for one test.
class GlobeFixture : public ::testing::Test {
protected:
    // Points the program's globals at this fixture's own objects and keeps the old pointers for
    // TearDown. Tests then change m_option, m_reg and m_map directly and the code under test sees
    // it. The start state is a regional level, no texture, no watermark and heights taken as they
    // are.
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test goes on to
        // build vertex buffers without a device.
        ASSERT_NE(DirectX::p3dDevice, nullptr) << "no compatibility-profile OpenGL context";
        // The trailing slash matters: the temporary folder's path below and the water file's path
        // in ScopedWaterFile are made by plain concatenation onto this string.
        m_option.m_strCachePath = (DemFolder().string() + "/").c_str();
        m_option.m_strTempPath = m_option.m_strCachePath + "temp/";
        fs::create_directories(m_option.m_strTempPath.GetString());
        m_option.m_nDemSource = 2;
        // Views follow each other unless a test turns this off. Tests of UpdateView set it to 0 to
        // keep a relocation from rebuilding the object list under them.
        m_option.m_bSyncViews = 1;
        m_option.m_WaterMark.m_nMode = 0;
        m_previousOption = theOption;
        theOption = &m_option;
        m_reg.Open("Kelvar%d.krg", 0);
        // The profile file outlives a test: no switch of one reaches the next.
        m_reg.SetBool("ORBIT_CALC", 0);
        m_reg.SetBool("TERRAIN_TEXTURE", 0);
        m_reg.SetLong("DEM_SAMPLE", CViewTerrain::DEFAULT_SAMPLES);
        // Factor 1 and offset 0: a vertex is lifted by exactly the DEM's elevation.
        m_reg.SetPointF("DEM_FACTOR", Gdiplus::PointF(1, 0));
        m_previousReg = theRegFile;
        theRegFile = &m_reg;
        m_previousSrtm = theSrtm;
        m_srtm = std::make_unique<CSRTM>();
        theSrtm = m_srtm.get();
        m_previousMap = the2dMap;
        the2dMap = &m_map;
        m_map.Show(CONE_LNG, CONE_LAT, 6);
    }
    // Runs before the members are destroyed, so the globals stop pointing at m_option, m_reg,
    // m_srtm and m_map while these still exist.
    void TearDown() override
    {
        the2dMap = m_previousMap;
        theSrtm = m_previousSrtm;
        theRegFile = m_previousReg;
        theOption = m_previousOption;
        // Has no saved value to go back to: a test may have set it to a view on its own stack,
        // which is gone by now.
        theActiveView = nullptr;
    }

    COption m_option;
    CRegFile m_reg;
    std::unique_ptr<CSRTM> m_srtm;
    FakeMap m_map;

private:
    COption* m_previousOption = nullptr;
    CRegFile* m_previousReg = nullptr;
    CSRTM* m_previousSrtm = nullptr;
    CChildView* m_previousMap = nullptr;
};

// Mirrors the untextured vertex format, position then diffuse colour, 16 bytes. It has to match
// the buffer byte for byte, as Vertices copies raw memory into it.
struct ColouredVertex {
    float x, y, z;
    std::uint32_t colour;
};
// The textured format: position then texture coordinates and no colour, 20 bytes. Reading a buffer
// through the wrong one of the two structs gives a wrong count, which the size checks in the tests
// catch.
struct TexturedVertex {
    float x, y, z, u, v;
};

template <class V>
std::vector<V> Vertices(CViewTerrain& terrain)
{
    // Gives an empty vector when there is no buffer. The count comes from the buffer's byte size,
    // so comparing it with columns times rows also checks that the surface was built in the format
    // V stands for.
    std::vector<V> out;
    if (!terrain.m_pVB)
        return out;
    out.resize(terrain.m_pVB->GetSize() / sizeof(V));
    void* data = nullptr;
    // Offset 0 and size 0 lock the whole buffer. The bytes are copied out before Unlock, since the
    // pointer is not valid after it.
    terrain.m_pVB->Lock(0, 0, &data, D3DLOCK_READONLY);
    std::memcpy(out.data(), data, out.size() * sizeof(V));
    terrain.m_pVB->Unlock();
    return out;
}

std::uint32_t RampColour(float height)
{
    // Asks the same ramp the program has, so expected colours follow the ramp if it changes. The
    // three bytes are packed as ARGB with full alpha, the layout of a diffuse vertex colour.
    const auto rgb = CSRTM::GetGMColor(height);
    return 0xff000000u | std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
}

// A bitmap of one colour, as the map picture of a box.
Gdiplus::Bitmap* SolidBitmap(CSize size, QColor colour)
{
    // Each call makes a new heap bitmap and none is shared between calls, so whoever receives it
    // can own it.
    QImage image(size.cx, size.cy, QImage::Format_ARGB32);
    image.fill(colour);
    return new Gdiplus::Bitmap(image);
}

// The picture hook of a box whose job makes a bitmap of one colour.
CViewTerrain::BOX_IMAGE SolidPicture(QColor colour)
{
    // A picture is made in two stages. The outer function is called with the box and the size when
    // a build is asked for and returns a job; the job is called later, possibly on another thread,
    // and makes the bitmap. Size and colour are captured by value because the outer call has
    // returned by then.
    return [colour](CVec2Temp<double>, CVec2Temp<double>, CSize size) -> CViewTerrain::PICTURE {
        return [size, colour](const CViewTerrain::STOP&) { return SolidBitmap(size, colour); };
    };
}

::testing::AssertionResult Near(QColor got, QColor expected, int tolerance = 3)
{
    // Compares each channel on its own and leaves alpha out; a difference equal to the tolerance
    // still passes. On failure the message gives both colours, so a failed pixel can be read from
    // the log.
    if (std::abs(got.red() - expected.red()) <= tolerance && std::abs(got.green() - expected.green()) <= tolerance &&
        std::abs(got.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.red() << ", " << got.green() << ", " << got.blue()
                                         << ") instead of (" << expected.red() << ", " << expected.green() << ", "
                                         << expected.blue() << ")";
}

QColor Colour(std::uint32_t argb)
{
    // The reverse of RampColour's packing, without the alpha byte: 0xff102030 becomes red 16,
    // green 32, blue 48.
    return QColor((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff);
}

} // namespace

// The sample count goes along the window's shorter side and the other side follows its aspect, cut
// to a whole number. Where the longer side then does not fill the bound exactly, the grid is
// centred on it.
TEST(ViewTerrain, RegionalGridSizes)
{
    // Worked through for "wide": 1 degree of latitude over 100 samples is a spacing of 0.01; the
    // columns are 100 * 800 / 600 = 133; they span 1.33 degrees around the centre 117, so west is
    // 116.335. For "floor", 0.01 / 500 would be finer than the floor of 0.00083333335, so 0.01
    // over that floor gives 11 rows and 11 * 800 / 600 gives 14 columns.
    const struct Case {
        const char* what;
        CVec2Temp<double> lt, br;
        CSize window;
        long samples;
        int columns, rows;
        double west, north;
    } cases[] = {
        // A wide window takes the samples across the latitude span.
        {"wide", {116, 40}, {118, 39}, CSize(800, 600), 100, 133, 100, 117 - 1.33 / 2, 40},
        // A tall one across the longitude span, and more rows.
        {"tall", {116, 40}, {118, 36}, CSize(600, 800), 100, 100, 133, 116, 38 + 1.33},
        {"square", {116, 40}, {117, 39}, CSize(500, 500), 100, 100, 100, 116, 40},
        // A tiny bound meets the spacing floor: fewer than n samples.
        {"floor", {116, 39.51}, {116.02, 39.5}, CSize(800, 600), 500, 14, 11, 116.01 - 14 * 0.00083333335 / 2,
         39.505 + 11 * 0.00083333335 / 2},
    };
    for (const Case& c : cases) {
        const TERRAIN_GRID grid = CViewTerrain::RegionGrid(c.lt, c.br, c.window, c.samples);
        EXPECT_EQ(grid.columns, c.columns) << c.what;
        EXPECT_EQ(grid.rows, c.rows) << c.what;
        EXPECT_NEAR(grid.west, c.west, 1e-5) << c.what;
        EXPECT_NEAR(grid.north, c.north, 1e-5) << c.what;
    }
}

// Inputs from which no spacing can be worked out give an empty grid, which a caller recognises by
// Empty(). Inputs that are merely too large are held to the limits instead.
TEST(ViewTerrain, DegenerateInputGivesAnEmptyOrBoundedGrid)
{
    const struct Case {
        const char* what;
        CVec2Temp<double> lt, br;
        CSize window;
        long samples;
    } empty[] = {
        {"minimised width", {116, 40}, {118, 39}, CSize(0, 600), 500},
        {"minimised height", {116, 40}, {118, 39}, CSize(800, 0), 500},
        {"zero count", {116, 40}, {118, 39}, CSize(800, 600), 0},
        {"negative count", {116, 40}, {118, 39}, CSize(800, 600), -5},
        {"flat bound", {116, 40}, {118, 40}, CSize(800, 600), 500},
    };
    // A minimised window has a zero side, and the aspect would divide by it; a flat bound has no
    // span to share out among the samples.
    for (const Case& c : empty)
        EXPECT_TRUE(CViewTerrain::RegionGrid(c.lt, c.br, c.window, c.samples).Empty()) << c.what;

    // A count past the range and a very wide window stay within the vertex limit.
    const TERRAIN_GRID wide = CViewTerrain::RegionGrid({0, 10}, {10, 0}, CSize(4000, 100), 1000000);
    // A window 40 times as wide as high multiplies the columns by 40, so the vertex limit decides
    // here. The product must stay under the limit but above nine tenths of it: the grid is thinned
    // as far as needed and no further.
    ASSERT_FALSE(wide.Empty());
    // Widened before multiplying, since the product of two ints could overflow if the limit were
    // not kept.
    EXPECT_LE(std::int64_t(wide.columns) * wide.rows, CViewTerrain::MAX_VERTICES);
    EXPECT_GT(std::int64_t(wide.columns) * wide.rows, CViewTerrain::MAX_VERTICES * 9 / 10);
    // With a square window, a count of a million must end at the same rows as 2000, the highest
    // count the terrain settings dialog accepts.
    const TERRAIN_GRID held = CViewTerrain::RegionGrid({0, 10}, {10, 0}, CSize(1000, 1000), 1000000);
    EXPECT_EQ(held.rows, CViewTerrain::RegionGrid({0, 10}, {10, 0}, CSize(1000, 1000), 2000).rows);
}

// 87 columns are 86 steps of 360 / 86 = 4.186 degrees and 44 rows are 43 steps of 180 / 43, the
// same spacing. The first and the last column therefore lie on the same meridian, and the first
// and last rows are the poles.
TEST(ViewTerrain, WholeEarthGridReachesTheDateLineAndBothPoles)
{
    const TERRAIN_GRID earth = CViewTerrain::EarthGrid();
    EXPECT_EQ(earth.columns, 87);
    EXPECT_EQ(earth.rows, 44);
    EXPECT_DOUBLE_EQ(earth.west, -180);
    EXPECT_DOUBLE_EQ(earth.north, 90);
    EXPECT_NEAR(earth.west + (earth.columns - 1) * double(earth.spacing), 180, 1e-4);
    EXPECT_NEAR(earth.north - (earth.rows - 1) * double(earth.spacing), -90, 1e-4);
}

// Each pair of neighbouring rows is one triangle strip, written column by column as the lower
// vertex and then the upper one. In a 3 x 3 grid the first strip is 3, 0, 4, 1, 5, 2 and the
// second starts afresh at 6. No joining indices stand between strips, so each has to be drawn by
// its own call.
TEST(ViewTerrain, StripIndexLayout)
{
    const std::vector<std::uint32_t> expected = {3, 0, 4, 1, 5, 2, 6, 3, 7, 4, 8, 5};
    EXPECT_EQ(CViewTerrain::StripIndices(3, 3), expected);
    EXPECT_EQ(CViewTerrain::StripIndices(4, 2), (std::vector<std::uint32_t>{4, 0, 5, 1, 6, 2, 7, 3}));
    // One row has no neighbour below it and so gives no strip.
    EXPECT_TRUE(CViewTerrain::StripIndices(3, 1).empty());
}

// The height in kilometres is (elevation * a + b) / 1000: 50 m with 2 and 100 gives 0.2. A point
// without data counts as elevation 0, so it still gets the offset, 0.1 for b = 100. Elevations
// below sea level stay negative.
TEST(ViewTerrain, HeightFormula)
{
    const struct {
        float elevation, a, b, km;
    } cases[] = {
        {50, 2, 100, 0.2f}, {50, 1, 0, 0.05f}, {CSRTM::NO_DATA, 1, 0, 0}, {CSRTM::NO_DATA, 2, 100, 0.1f},
        {-400, 1, 0, -0.4f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CViewTerrain::HeightKm(c.elevation, Gdiplus::PointF(c.a, c.b)), c.km, 1e-6) << c.elevation;
}

// The border is inclusive: 3.9 is still the whole earth and exactly 4.0 is a region. The same
// terrain object is used for both, so the second Build also has to replace the first one's
// buffers.
TEST_F(GlobeFixture, LevelFourIsRegionalAndBelowIsTheWholeEarth)
{
    CViewTerrain terrain;
    m_map.Show(CONE_LNG, CONE_LAT, 3.9);
    terrain.Build();
    EXPECT_TRUE(terrain.m_bEarth);
    EXPECT_EQ(terrain.m_nColumns, 87);
    EXPECT_EQ(terrain.m_nRows, 44);
    EXPECT_EQ(Vertices<ColouredVertex>(terrain).size(), 87u * 44u);

    m_map.Show(CONE_LNG, CONE_LAT, 4.0);
    terrain.Build();
    EXPECT_FALSE(terrain.m_bEarth);
    // The fixture leaves the default sample count in place. For the 0.75 degree span of latitude,
    // 500 samples are a spacing of 0.0015, which is above the floor, so the grid is 666 x 500.
    const TERRAIN_GRID grid = CViewTerrain::RegionGrid(m_map.lt, m_map.br, m_map.m_szClient, 500);
    EXPECT_EQ(terrain.m_nColumns, grid.columns);
    EXPECT_EQ(terrain.m_nRows, grid.rows);
    EXPECT_FLOAT_EQ(terrain.m_fCenterLng, float(CONE_LNG));
    EXPECT_FLOAT_EQ(terrain.m_fCenterLat, float(CONE_LAT));
    ASSERT_NE(terrain.m_pIB, nullptr);
    // One strip for each pair of rows, two indices a column, four bytes an index.
    EXPECT_EQ(terrain.m_pIB->GetSize(), UINT((grid.rows - 1) * grid.columns * 2 * 4));
}

// The whole earth does not depend on where the map stands, so a plain Build keeps it as long as
// the integer part of the level stays the same. m_fEarthLevel records the level of the last real
// build, which is how the test tells a kept surface from a rebuilt one.
TEST_F(GlobeFixture, WholeEarthIsRebuiltOnAnIntegerLevelChangeOrWhenForced)
{
    CViewTerrain terrain;
    m_map.Show(CONE_LNG, CONE_LAT, 3.2);
    terrain.Build();
    EXPECT_FLOAT_EQ(terrain.m_fEarthLevel, 3.2f);
    m_map.Show(10, 20, 3.7);
    terrain.Build();
    EXPECT_FLOAT_EQ(terrain.m_fEarthLevel, 3.2f); // kept
    EXPECT_FLOAT_EQ(terrain.m_fCenterLng, 10.0f); // the centre follows
    m_reg.SetPointF("DEM_FACTOR", Gdiplus::PointF(1, 50000));
    // The level has not changed since the call before, so without the force flag the new height
    // factor would not reach the vertices.
    terrain.Build(true); // the terrain settings' rebuild
    EXPECT_FLOAT_EQ(terrain.m_fEarthLevel, 3.7f);
    // The first vertex is row 0 of the grid, the north pole. Its distance from the earth's centre
    // is the radius 6378.137 km plus the offset of 50000 m, that is 50 km; half a kilometre is
    // left for the pole's own elevation.
    const ColouredVertex pole = Vertices<ColouredVertex>(terrain).front();
    EXPECT_NEAR(std::sqrt(pole.x * pole.x + pole.y * pole.y + pole.z * pole.z), 6378.137 + 50, 0.5);
    // From 3 to 2 in the integer part: rebuilt without force.
    m_map.Show(CONE_LNG, CONE_LAT, 2.5);
    terrain.Build();
    EXPECT_FLOAT_EQ(terrain.m_fEarthLevel, 2.5f);
    // Zooming in to a region and back rebuilds the earth at the old level.
    m_map.Show(CONE_LNG, CONE_LAT, 5);
    terrain.Build();
    m_map.Show(CONE_LNG, CONE_LAT, 2.9);
    // 2.9 has the same integer part as the 2.5 of the last earth build, yet it must be rebuilt:
    // the regional build in between took the surface's place.
    terrain.Build();
    EXPECT_TRUE(terrain.m_bEarth);
    EXPECT_FLOAT_EQ(terrain.m_fEarthLevel, 2.9f);
}

// Checks nine grid points, the corners, edge middles and centre, against heights asked from the
// same CSRTM. A mistake in row order, in the spacing or in the origin shows up at the corners.
TEST_F(GlobeFixture, VerticesCarryTheHeightsAndRampColoursOfTheDem)
{
    m_reg.SetLong("DEM_SAMPLE", 100);
    m_reg.SetPointF("DEM_FACTOR", Gdiplus::PointF(2, 100));
    CViewTerrain terrain;
    terrain.Build();
    const auto vertices = Vertices<ColouredVertex>(terrain);
    ASSERT_EQ(vertices.size(), size_t(terrain.m_nColumns) * size_t(terrain.m_nRows));
    const TERRAIN_GRID grid = CViewTerrain::RegionGrid(m_map.lt, m_map.br, m_map.m_szClient, 100);
    const int rows[] = {0, terrain.m_nRows / 2, terrain.m_nRows - 1};
    const int columns[] = {0, terrain.m_nColumns / 2, terrain.m_nColumns - 1};
    for (int r : rows)
        for (int c : columns) {
            // Works the point out as the grid defines it: from the north-west corner, longitude
            // growing with the column and latitude falling with the row.
            const CVec2Temp<double> point(grid.west + c * double(grid.spacing), grid.north - r * double(grid.spacing));
            float e = 0;
            theSrtm->GetAltitude(const_cast<CVec2Temp<double>&>(point), e, 1);
            const ColouredVertex& v = vertices[size_t(r) * size_t(terrain.m_nColumns) + size_t(c)];
            D3DXVECTOR3 expected;
            // Factor 2 and offset 100 in metres, then into the kilometres the globe is measured
            // in. At the top of the cone that is (2 * 3000 + 100) * 0.001 = 6.1 km.
            CMath::LnglatToXyz(point, expected, (2 * e + 100) * 0.001f);
            EXPECT_NEAR(v.x, expected.x, 1e-3) << r << "," << c;
            EXPECT_NEAR(v.y, expected.y, 1e-3) << r << "," << c;
            EXPECT_NEAR(v.z, expected.z, 1e-3) << r << "," << c;
            // The colour comes from the elevation itself, not from the lifted height: exaggerating
            // the relief leaves the colours as they are.
            EXPECT_EQ(v.colour, RampColour(e)) << r << "," << c;
        }
    // The middle is the cone's top.
    const ColouredVertex& top =
        vertices[size_t(terrain.m_nRows / 2) * size_t(terrain.m_nColumns) + size_t(terrain.m_nColumns / 2)];
    // With 133 x 100 vertices the middle is column 66, row 50, about 116.496 E, 39.5 N. That is
    // within the plateau's 0.06 degrees, so the exact top colour can be expected.
    EXPECT_EQ(top.colour, RampColour(TOP));
    EXPECT_GT(terrain.m_fSize, 0);
}

// Texture coordinates are worked out in the map's pixels at its level, not in degrees, because the
// picture is a piece of the map. The test redoes that arithmetic with GetPixelFromCoord for two
// coordinate schemes.
TEST_F(GlobeFixture, TextureCoordinatesAndTheFlipOfSchemeFour)
{
    m_reg.SetBool("TERRAIN_TEXTURE", 1);
    m_reg.SetLong("DEM_SAMPLE", 50);
    m_map.Show(CONE_LNG, CONE_LAT, 12);
    for (int scheme : {0, 4}) {
        // Set before Build, which reads the scheme from the 2D map.
        m_map.m_nCoordMap = scheme;
        CViewTerrain terrain;
        CSize asked;
        // The hook notes the size it is asked for when the job is requested; the job itself only
        // uses its own copy.
        terrain.m_makeTexture = [&asked](CVec2Temp<double>, CVec2Temp<double>, CSize size) -> CViewTerrain::PICTURE {
            asked = size;
            return [size](const CViewTerrain::STOP&) { return SolidBitmap(size, Qt::red); };
        };
        terrain.Build();
        EXPECT_EQ(asked, CSize(256, 256));
        ASSERT_NE(terrain.m_pTexture, nullptr);
        const auto vertices = Vertices<TexturedVertex>(terrain);
        ASSERT_EQ(vertices.size(), size_t(terrain.m_nColumns) * size_t(terrain.m_nRows));
        const TERRAIN_GRID grid = CViewTerrain::RegionGrid(m_map.lt, m_map.br, m_map.m_szClient, 50);
        // The north-west vertex, which is the picture's left top pixel and so the zero of both
        // coordinates.
        const CPoint origin = GetPixelFromCoord(grid.west, grid.north, 12, scheme);
        const int r = terrain.m_nRows - 1, c = terrain.m_nColumns - 1;
        const CPoint corner =
            GetPixelFromCoord(grid.west + c * double(grid.spacing), grid.north - r * double(grid.spacing), 12, scheme);
        // The picture spans the grid's box: its pixels at the map's level.
        const CPoint southEast = GetPixelFromCoord(grid.west + terrain.m_nColumns * double(grid.spacing),
                                                   grid.north - terrain.m_nRows * double(grid.spacing), 12, scheme);
        // The box is columns by rows whole spacings, one step more than the distance from the
        // first vertex to the last. The last vertex therefore stays just short of the picture's
        // edge: with 66 columns, u is about 65 / 66 = 0.985, which the limits 0.95 and 1 enclose.
        const int width = std::abs(southEast.x - origin.x), height = std::abs(southEast.y - origin.y);
        const TexturedVertex& first = vertices.front();
        const TexturedVertex& last = vertices.back();
        EXPECT_FLOAT_EQ(first.u, 0) << scheme;
        EXPECT_FLOAT_EQ(last.u, float(corner.x - origin.x) / float(width)) << scheme;
        EXPECT_GT(last.u, 0.95f) << scheme;
        EXPECT_LT(last.u, 1.0f) << scheme;
        // The maximum keeps the division defined when both pixel rows are 0, as they are for
        // scheme 4 on a machine without its tables.
        const float v = float(corner.y - origin.y) / float(std::max(height, 1));
        if (scheme == 4) {
            // Its pixel y grows northward (the test machine lacks its
            // latitude tables, so every y is 0): v turns into 1 - v.
            EXPECT_FLOAT_EQ(first.v, 1) << scheme;
            EXPECT_FLOAT_EQ(last.v, 1) << scheme;
        } else {
            // For the other scheme pixel y grows southward like the rows of a picture, so v is
            // used without a flip: 0 at the north edge and close to 1 at the south.
            EXPECT_FLOAT_EQ(first.v, 0) << scheme;
            EXPECT_FLOAT_EQ(last.v, v) << scheme;
            EXPECT_GT(v, 0.95f);
            EXPECT_LT(v, 1.0f);
        }
    }
}

// A texture that is wanted but cannot be made is not an error. The build falls back to the
// coloured vertex format, so the surface is still there to be drawn.
TEST_F(GlobeFixture, WithoutAPictureTheSurfaceIsColouredByHeight)
{
    m_reg.SetBool("TERRAIN_TEXTURE", 1);
    CViewTerrain terrain;
    // The job runs and finds no tile.
    terrain.m_makeTexture = [](CVec2Temp<double>, CVec2Temp<double>, CSize) -> CViewTerrain::PICTURE {
        return [](const CViewTerrain::STOP&) { return static_cast<Gdiplus::Bitmap*>(nullptr); };
    };
    terrain.Build();
    EXPECT_EQ(terrain.m_pTexture, nullptr);
    ASSERT_NE(terrain.m_pVB, nullptr);
    // The format is checked and not just the missing texture: a textured layout without a texture
    // would draw the surface without its height colours.
    EXPECT_EQ(terrain.m_pVB->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE));
}

namespace {

// Until the view's terrain is in (false when it never came).
bool TerrainIn(C3DGlobeView& view)
{
    // WaitFor lets the interface thread's events run while it polls. That is needed because a
    // finished build reaches the view through a posted event.
    return ts::WaitFor([&] { return !view.IsTerrainLoading(); });
}

// The globe view shown at 800 x 600 with its terrain in; its frame.
QImage GlobeFrame(C3DGlobeView& view)
{
    // The terrain is waited for first, so the frame never shows the loading text. A view already
    // shown keeps its window and size, which lets a test call this again after a relocation.
    EXPECT_TRUE(TerrainIn(view));
    if (!view.isVisible()) {
        view.resize(800, 600);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    view.update();
    // grabFramebuffer draws a new frame and reads it back. RGB32 drops the alpha channel, so
    // pixels compare by colour alone.
    return view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The camera looks straight down on the map's centre, so the cone's plateau falls on the middle
// pixel. The tests that sample (400, 300) rely on this.
TEST_F(GlobeFixture, FrameShowsTheConeInItsRampColourOnThePlainAndTheName)
{
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    const QImage frame = GlobeFrame(view);
    EXPECT_TRUE(Near(frame.pixelColor(400, 300), Colour(RampColour(TOP))));
    // Beyond the cone's base on either side: the plain.
    EXPECT_TRUE(Near(frame.pixelColor(250, 300), Colour(RampColour(PLAIN))));
    // A degree of the map covers about 420 pixels of the frame, so 150 pixels from the middle is
    // about 0.36 degrees: past the cone's base at 0.2 and still inside the surface, which ends at
    // 0.5.
    EXPECT_TRUE(Near(frame.pixelColor(550, 300), Colour(RampColour(PLAIN))));
    // The name in magenta at the top left.
    int magenta = 0;
    // Counts clearly magenta pixels in the corner instead of comparing single ones, since the
    // glyphs depend on the font and their edges are blended.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 100; ++x) {
            const QColor p = frame.pixelColor(x, y);
            magenta += p.red() > 200 && p.green() < 60 && p.blue() > 200;
        }
    EXPECT_GT(magenta, 10);
    // The edge of the window is beyond the surface: black.
    EXPECT_TRUE(Near(frame.pixelColor(2, 590), QColor(0, 0, 0)));
}

TEST_F(GlobeFixture, FrameShowsTheMapPictureWhenTextured)
{
    m_reg.SetBool("TERRAIN_TEXTURE", 1);
    C3DGlobeView view;
    // The hook has to be in place before CreateWnd, because making the window already asks for the
    // first terrain and its picture.
    view.m_terrain.m_makeTexture = SolidPicture(QColor(20, 200, 40));
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    const QImage frame = GlobeFrame(view);
    EXPECT_TRUE(Near(frame.pixelColor(400, 300), QColor(20, 200, 40)));
    EXPECT_TRUE(Near(frame.pixelColor(250, 300), QColor(20, 200, 40)));
}

TEST_F(GlobeFixture, FrameAtLevelThreeShowsTheWholeEarth)
{
    m_map.Show(CONE_LNG, CONE_LAT, 3);
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    const QImage frame = GlobeFrame(view);
    EXPECT_TRUE(view.m_terrain.m_bEarth);
    // The globe fills the middle; off the globe the sky is black.
    const QColor middle = frame.pixelColor(400, 300);
    // The colour at the middle depends on the whole-earth heights, which this test does not fix,
    // so it is just required to differ from the black sky.
    EXPECT_FALSE(Near(middle, QColor(0, 0, 0), 10));
    EXPECT_TRUE(Near(frame.pixelColor(2, 590), QColor(0, 0, 0)));
}

namespace {

// The whole earth's picture at a level: the western hemisphere red, the
// eastern blue, the first tenth of a turn east of -180 yellow; its last rows
// black and white stripes, as a map's edge may be.
const QColor kWest(200, 40, 40), kEast(40, 40, 200), kDateLine(220, 220, 40);
Gdiplus::Bitmap* EarthPicture(int level)
{
    // The whole earth is 256 pixels square at level 0 and doubles with each level: 2048 at level
    // 3.
    const int side = 256 << level;
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // At level 3 columns 0 to 203 are yellow, up to 1023 red and the rest blue. The two
            // sides of the date line thus have different colours, blue on its west and yellow on
            // its east, and a wrong edge shows at once.
            QColor colour = x < side / 10 ? kDateLine : x < side / 2 ? kWest : kEast;
            // The last 32 of 2048 rows at level 3. The stripes are 8 pixels wide and half are
            // black, half white, so their average is the middle grey the pole is tested for.
            if (y >= side - side / 64)
                colour = (x / 8) % 2 ? Qt::white : Qt::black;
            image.setPixelColor(x, y, colour);
        }
    return new Gdiplus::Bitmap(image);
}

// Where a point of the globe lands in the view's last frame.
QPoint OnScreen(C3DGlobeView& view, CVec2Temp<double> where, const QImage& frame)
{
    // Projects with the matrices of the frame drawn last, so a frame has to be grabbed after each
    // move and before this is called. The viewport takes the frame's own size, so the result is in
    // the pixels of that image. The null world matrix stands for the identity.
    D3DXVECTOR3 p, screen;
    CMath::LnglatToXyz(where, p, 0);
    D3DVIEWPORT9 viewport;
    viewport.Width = DWORD(frame.width());
    viewport.Height = DWORD(frame.height());
    D3DXVec3Project(&screen, &p, &viewport, &view.m_matProj, &view.m_matView, nullptr);
    return QPoint(int(std::lround(screen.x)), int(std::lround(screen.y)));
}

} // namespace

// Where the picture's edges meet. West of 180 degrees the globe shows the
// picture's right edge, east of it the left; the cap beyond the map's last
// latitude is one colour, not the picture's last row fanned around the pole.
TEST_F(GlobeFixture, WholeEarthPictureMeetsItselfAtTheDateLineAndCoversThePole)
{
    m_reg.SetBool("TERRAIN_TEXTURE", 1);
    m_reg.SetLong("DEM_SAMPLE", 20);
    // The scheme and the place are set before CreateWnd, which asks for the first build with them.
    // Level 3 makes it the whole earth, so the picture comes from m_makeEarthImage and not from
    // m_makeTexture.
    m_map.m_nCoordMap = 1;
    m_map.Show(180, 0, 3);
    C3DGlobeView view;
    view.m_terrain.m_makeEarthImage = [](int level) -> CViewTerrain::PICTURE {
        return [level](const CViewTerrain::STOP&) { return EarthPicture(level); };
    };
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    QImage frame = GlobeFrame(view);
    // The last strip of the grid, 176 to 180 degrees, and beyond.
    for (double lng : {176.5, 177.5, 178.5, 179.5}) {
        // The last strip runs from about 175.8 degrees to 180. If its right-hand vertices took the
        // left edge's coordinate 0 instead of 1, the whole picture would be squeezed backwards
        // into this strip and yellow and red would appear in it.
        const QPoint at = OnScreen(view, {lng, 0}, frame);
        EXPECT_TRUE(Near(frame.pixelColor(at), kEast, 12)) << lng << " at " << at.x();
    }
    for (double lng : {-179.5, -178.0}) {
        const QPoint at = OnScreen(view, {lng, 0}, frame);
        EXPECT_TRUE(Near(frame.pixelColor(at), kDateLine, 12)) << lng << " at " << at.x();
    }

    m_map.Show(0, -80, 3);
    // Moves the camera close to the south pole, where the cap can be seen. The new matrices come
    // with the next frame, so the frame is grabbed again before OnScreen is used.
    view.Locate(view.GetViewCenter(), 0);
    frame = GlobeFrame(view);
    const QPoint pole = OnScreen(view, {0, -90}, frame);
    ASSERT_TRUE(frame.rect().contains(pole));
    const QColor grey = frame.pixelColor(pole);
    // Black and white stripes in equal parts average to about 128. The wide tolerance allows for
    // rounding and for how the average is taken.
    EXPECT_TRUE(Near(grey, QColor(128, 128, 128), 20));
    // Around the pole, out to 88 degrees south, the cap keeps that colour.
    const QPoint edge = OnScreen(view, {0, -88}, frame);
    // Two degrees of latitude on the screen, measured along the meridian 0. The disc around the
    // pole is then sampled every second pixel.
    const int radius = int(std::hypot(edge.x() - pole.x(), edge.y() - pole.y()));
    // With fewer pixels the loop below would look at little more than the pole itself and prove
    // nothing about the cap.
    ASSERT_GE(radius, 4);
    for (int dy = -radius; dy <= radius; dy += 2)
        for (int dx = -radius; dx <= radius; dx += 2)
            if (dx * dx + dy * dy <= radius * radius) {
                EXPECT_TRUE(Near(frame.pixelColor(pole + QPoint(dx, dy)), grey, 12)) << dx << "," << dy;
            }
}

// Leads UpdateView through its cases one after another on one view. The centre can be compared
// without waiting for the worker: it is taken when a build is asked for, not when the heights
// arrive.
TEST_F(GlobeFixture, SwitchingToTheGlobeRebuildsOnlyWithViewSynchronisation)
{
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    EXPECT_FLOAT_EQ(view.m_terrain.m_fCenterLng, float(CONE_LNG));
    FakeMap previous;
    m_map.Show(116.4, 39.4, 7);
    // The map has moved but the views are not tied together, so the globe must stay over the cone.
    m_option.m_bSyncViews = 0;
    view.UpdateView(&previous);
    EXPECT_FLOAT_EQ(view.m_terrain.m_fCenterLng, float(CONE_LNG));
    m_option.m_bSyncViews = 1;
    view.UpdateView(&previous);
    EXPECT_FLOAT_EQ(view.m_terrain.m_fCenterLng, 116.4f);
    EXPECT_FLOAT_EQ(view.m_terrain.m_fCenterLat, 39.4f);
    // A previous view without a centre moves nothing.
    FakeMap none;
    // The level -1 marks a view that has no centre. Had it been used, the globe would have gone to
    // 0, 0.
    none.Show(0, 0, -1);
    view.UpdateView(&none);
    EXPECT_FLOAT_EQ(view.m_terrain.m_fCenterLng, 116.4f);
    EXPECT_FLOAT_EQ(view.m_terrain.m_fCenterLat, 39.4f);
    std::vector<int> layers;
    view.GetViewLayers(layers);
    EXPECT_EQ(layers, std::vector<int>{VIEW_3D});
    EXPECT_EQ(std::string(view.GetViewName()), "3DView");
}

TEST_F(GlobeFixture, ExportWritesTheModelAndItsJpegBeside)
{
    m_reg.SetBool("TERRAIN_TEXTURE", 1);
    m_reg.SetLong("DEM_SAMPLE", 20);
    C3DGlobeView view;
    view.m_terrain.m_makeTexture = SolidPicture(QColor(200, 40, 20));
    // Called on the terrain directly, Build does its work on this thread and is finished on
    // return. The view has no window here, and the export does not need one.
    view.m_terrain.Build();
    const fs::path folder = ts::MakeTempFolder("globe-export");
    const fs::path model = folder / "terrain.x";
    {
        // Answers message boxes and records them. Without it the box at the end of the export
        // would wait for a user.
        ts::ScopedMessageBoxAnswers answers;
        view.ExportTo(model.c_str());
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(std::string(answers.Asked()[0].text.GetString()), "导出完成。");
    }
    ASSERT_TRUE(fs::exists(model));
    ASSERT_TRUE(fs::exists(folder / "terrain.jpg"));
    const auto x = ts::ReadFileBytes(model);
    ASSERT_GT(x.size(), 16u);
    // The signature of a .x file: format version 3.3, compressed binary, 32-bit floats.
    EXPECT_EQ(std::string(x.begin(), x.begin() + 16), "xof 0303bzip0032");
    // Another reader finds the grid's vertices (once each), its triangles and the texture beside.
    Assimp::Importer importer;
    // The importer hands each triangle its own vertices, so the identical ones are joined to get
    // back to one for each grid point. For 26 x 20 points that is 520 vertices and 2 * 25 * 19 =
    // 950 triangles.
    const aiScene* scene = importer.ReadFile(model.string(), aiProcess_JoinIdenticalVertices);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const int columns = view.m_terrain.m_nColumns, rows = view.m_terrain.m_nRows;
    ASSERT_GT(columns, 1);
    EXPECT_EQ(scene->mMeshes[0]->mNumVertices, unsigned(columns * rows));
    EXPECT_EQ(scene->mMeshes[0]->mNumFaces, unsigned(2 * (columns - 1) * (rows - 1)));
    aiString texture;
    ASSERT_EQ(scene->mMaterials[scene->mMeshes[0]->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &texture),
              AI_SUCCESS);
    // The bare file name without a folder, so the model still finds its picture when both files
    // are moved together.
    EXPECT_STREQ(texture.C_Str(), "terrain.jpg");
    const auto jpg = ts::ReadFileBytes(folder / "terrain.jpg");
    const std::string bytes(jpg.begin(), jpg.end());
    EXPECT_NE(bytes.find("Exif"), std::string::npos);
    QImage picture(QString::fromStdString((folder / "terrain.jpg").string()));
    ASSERT_EQ(picture.size(), QSize(256, 256));
    // JPEG shifts colours slightly, hence a wider tolerance than for a rendered frame.
    EXPECT_TRUE(Near(picture.pixelColor(128, 128), QColor(200, 40, 20), 6));
    // Nothing left in the temporary folder.
    EXPECT_FALSE(fs::exists(fs::path(m_option.m_strTempPath.GetString()) / "txt.tmp"));
}

// The fixture turns the texture off, so there is no picture to write beside the model. The user
// gets one message that names the texture, and neither of the two files is begun.
TEST_F(GlobeFixture, ExportOfAnUntexturedSurfaceTellsAndWritesNothing)
{
    C3DGlobeView view;
    view.m_terrain.Build();
    const fs::path folder = ts::MakeTempFolder("globe-export-plain");
    ts::ScopedMessageBoxAnswers answers;
    view.ExportTo((folder / "terrain.x").c_str());
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_NE(std::string(answers.Asked()[0].text.GetString()).find("贴图"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(GlobeFixture, ExportToAFolderThatCannotBeWrittenReportsTheFile)
{
    m_reg.SetBool("TERRAIN_TEXTURE", 1);
    C3DGlobeView view;
    view.m_terrain.m_makeTexture = SolidPicture(Qt::blue);
    view.m_terrain.Build();
    // The temporary folder exists but "no/such" in it does not, so opening a file there fails
    // whatever rights the user has.
    const fs::path missing = ts::MakeTempFolder("globe-export-missing") / "no" / "such" / "terrain.x";
    ts::ScopedMessageBoxAnswers answers;
    view.ExportTo(missing.c_str());
    ASSERT_EQ(answers.Asked().size(), 1u);
    const std::string text = answers.Asked()[0].text.GetString();
    EXPECT_NE(text, "导出完成。");
    // The message names the picture and not the model, so it is the picture's failure that is
    // reported to the user.
    EXPECT_NE(text.find("terrain.jpg"), std::string::npos);
}

namespace {

// One thread waits until another opens it.
// White pixels around the middle of a frame, where "正在加载" is written.
int WhiteAtTheMiddle(const QImage& frame)
{
    // Looks at a box of 120 x 50 pixels, for an 800 x 600 frame x from 360 to 479 and y from 270
    // to 319. QRect's right and bottom are the last pixels inside it, so the loops include them.
    int n = 0;
    const QRect box(frame.width() / 2 - 40, frame.height() / 2 - 30, 120, 50);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            n += Near(frame.pixelColor(x, y), Qt::white, 30);
    return n;
}

using testing_support::Gate;

// The shown progress dialog, if any.
CDlgProgress* ShownProgress()
{
    // Walks the application's top-level widgets, so it has to be called on the interface thread.
    // The visibility test leaves out a dialog that is closed but not yet destroyed.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<CDlgProgress*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

class GlobeExportFixture : public GlobeFixture {
protected:
    void SetUp() override
    {
        // The base goes first: it writes the default texture switch and sample count into the
        // profile, and the values set below would be overwritten in the other order.
        GlobeFixture::SetUp();
        m_view = std::make_unique<C3DGlobeView>();
        m_reg.SetBool("TERRAIN_TEXTURE", 1);
        m_reg.SetLong("DEM_SAMPLE", 20);
        m_view->m_terrain.m_makeTexture = SolidPicture(QColor(90, 160, 30));
        m_view->m_terrain.Build();
    }
    void TearDown() override
    {
        // The view goes before the base puts the globals back, so its destructor still finds the
        // option and profile objects it was used with.
        m_view.reset();
        GlobeFixture::TearDown();
    }
    // The command as the menu gives it, the file dialog answered with model.
    void ExportByCommand(const fs::path& model)
    {
        // Arranged before the command, because the command does not return until the file dialog
        // is closed and the export has ended.
        ts::AnswerFileDialog(m_view.get(), model);
        m_view->OnCmdMsg(C3DGlobeView::ID_EXPORT_X, nullptr);
    }
    std::unique_ptr<C3DGlobeView> m_view;
};

// Compares the menu command's export, done on a worker, with one made directly on this thread from
// the same terrain. The worker is held at its first step until the interface thread has shown that
// it is still alive.
TEST_F(GlobeExportFixture, ExportRunsOnAWorkerWhileTheWindowTurnsAndWritesWhatTheDirectExportWrites)
{
    const fs::path direct = ts::MakeTempFolder("globe-export-direct") / "terrain.x";
    CString error;
    ASSERT_EQ(m_view->m_terrain.ExportX(direct.c_str(), &error), CViewTerrain::EXPORT_OK) << error.GetString();

    // The worker waits at its first step until the interface thread's timer
    // has fired several times with the progress dialog up.
    Gate turned;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Ticks count only while the dialog is on the screen. If the export ran on the interface
        // thread, the timer could not fire during it and the gate would not be opened by it.
        if (ShownProgress() && ++ticks >= 5)
            turned.Open();
    });
    timer.start(5);
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> offThread{false}, held{false};
    std::vector<float> steps;
    // Called on the exporting thread. The vector needs no lock, as this hook alone writes to it
    // and the test reads it after the command has returned.
    m_view->m_onExportProgress = [&](float done) {
        if (steps.empty()) {
            offThread = std::this_thread::get_id() != ui;
            held = turned.Wait();
        }
        steps.push_back(done);
    };
    const fs::path model = ts::MakeTempFolder("globe-export-worker") / "terrain.x";
    ts::ScopedMessageBoxAnswers answers;
    // Runs the whole export: the timer above fires from the event loop that turns inside this
    // call.
    ExportByCommand(model);
    timer.stop();
    EXPECT_TRUE(offThread);
    EXPECT_TRUE(held);
    EXPECT_GE(ticks, 5);
    ASSERT_FALSE(steps.empty());
    // Progress never goes back and ends at exactly 1, so the dialog's bar can take the values as
    // they come.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), 1.0f);
    EXPECT_EQ(ShownProgress(), nullptr);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(std::string(answers.Asked()[0].text.GetString()), "导出完成。");
    const auto bytes = ts::ReadFileBytes(model);
    ASSERT_GT(bytes.size(), 16u);
    // Byte for byte the same model, so neither the thread nor the progress reports have any effect
    // on what is written.
    EXPECT_EQ(bytes, ts::ReadFileBytes(direct));
    // The pictures' tags carry the time of writing: the pixels are compared.
    const QImage picture(QString::fromStdString((model.parent_path() / "terrain.jpg").string()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture, QImage(QString::fromStdString((direct.parent_path() / "terrain.jpg").string())));
}

TEST_F(GlobeExportFixture, CancelInTheProgressDialogLeavesNoFileWhicheverStepItComesAt)
{
    // The steps the worker reports before it writes the files.
    for (const int step : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(step);
        // The two gates fix the order across the threads: the worker opens the first when it
        // arrives at the chosen step and then waits on the second, which the interface thread
        // opens after clicking Cancel. The cancel so falls exactly on that step and not somewhere
        // near it.
        Gate reached, clicked;
        int calls = 0;
        m_view->m_onExportProgress = [&](float) {
            if (calls++ == step) {
                reached.Open();
                clicked.Wait();
            }
        };
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            CDlgProgress* dialog = ShownProgress();
            // Clicks once: not before the worker stands at the step, and not again when later
            // ticks come in.
            if (!dialog || !reached.IsOpen() || clicked.IsOpen())
                return;
            auto* cancel = dialog->findChild<QPushButton*>(ControlName(IDCANCEL));
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
            // Opened after the click, so the worker finds the cancel already made when it goes on.
            clicked.Open();
        });
        timer.start(5);
        const fs::path folder = ts::MakeTempFolder("globe-export-cancel");
        ts::ScopedMessageBoxAnswers answers;
        ExportByCommand(folder / "terrain.x");
        timer.stop();
        EXPECT_TRUE(clicked.IsOpen());
        EXPECT_TRUE(answers.Asked().empty());
        // Both files are meant, the picture as well as the model. A cancelled export also ends
        // without a message, since the user asked for it.
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

namespace {

template <class W>
W* Control(QWidget& dialog, UINT id)
{
    // Finds a child by the name made from its resource number. The result is null when no child
    // has both that name and the type W.
    return dialog.findChild<W*>(ControlName(id));
}

} // namespace

// The vertex bytes of a terrain's buffer.
std::vector<BYTE> VertexBytes(CViewTerrain& terrain)
{
    // Takes the vertices in use, columns times rows in the buffer's own format, so that two
    // terrains compare equal whatever the size of their buffers. It works for the coloured and the
    // textured layout alike and gives an empty vector when nothing is built.
    if (!terrain.m_pVB)
        return {};
    void* data = nullptr;
    terrain.m_pVB->Lock(0, 0, &data, D3DLOCK_READONLY);
    const size_t size = size_t(terrain.m_nColumns) * size_t(terrain.m_nRows) * IDirect3DDevice9::VertexSize(terrain.m_pVB->GetFVF());
    std::vector<BYTE> bytes(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
    terrain.m_pVB->Unlock();
    return bytes;
}

// The result of a relocation on the worker has to equal a plain Build at the same place. While the
// worker is held, the timer checks that the old vertices are untouched and that frames can still
// be drawn.
TEST_F(GlobeFixture, RelocatingReadsTheHeightsOnAWorkerUnderTheOldFrameAndEndsAsADirectBuild)
{
    m_reg.SetLong("DEM_SAMPLE", 60);
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    ASSERT_TRUE(TerrainIn(view));
    GlobeFrame(view);
    const std::vector<BYTE> old = VertexBytes(view.m_terrain);
    ASSERT_FALSE(old.empty());

    m_map.Show(116.45, 39.55, 10);
    // A terrain of its own, built on this thread at the new place, gives the expected bytes
    // without touching the view.
    CViewTerrain direct;
    direct.Build();
    const std::vector<BYTE> expected = VertexBytes(direct);
    ASSERT_FALSE(expected.empty());
    // Guards the test itself: with equal bytes before and after, the checks below would pass
    // without any rebuild.
    ASSERT_NE(expected, old);

    // The worker waits before it reads until the interface thread's timer
    // has fired several times and the view has drawn a frame meanwhile.
    Gate turned;
    int ticks = 0, frames = 0;
    bool oldKept = true;
    QImage loading;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!view.IsTerrainLoading() || turned.IsOpen())
            return;
        // Compared at each tick, since a half-finished surface might show for a short while only.
        oldKept = oldKept && VertexBytes(view.m_terrain) == old;
        loading = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        ++frames;
        if (++ticks >= 5)
            turned.Open();
    });
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> offThread{false}, held{false};
    // Set after the first terrain is in, so that it holds up the relocation and not the build that
    // came with the window.
    view.m_onTerrainSampling = [&] {
        offThread = std::this_thread::get_id() != ui;
        held = turned.Wait();
    };
    timer.start(5);
    // Returns while the worker is still held; the view reports that it is loading right after.
    view.Locate(view.GetViewCenter(), 0);
    EXPECT_TRUE(view.IsTerrainLoading());
    // This wait turns the event loop, so it is here that the timer fires, the gate opens and the
    // new surface is taken over.
    EXPECT_TRUE(TerrainIn(view));
    timer.stop();
    EXPECT_TRUE(offThread);
    EXPECT_TRUE(held);
    EXPECT_GE(frames, 5);
    EXPECT_TRUE(oldKept);
    EXPECT_EQ(view.m_terrain.m_nColumns, direct.m_nColumns);
    EXPECT_EQ(view.m_terrain.m_nRows, direct.m_nRows);
    EXPECT_EQ(VertexBytes(view.m_terrain), expected);
    // "正在加载" in white at the middle while the heights were read, gone after.
    ASSERT_FALSE(loading.isNull());
    EXPECT_GT(WhiteAtTheMiddle(loading), 10);
    EXPECT_EQ(WhiteAtTheMiddle(GlobeFrame(view)), 0);
}

// The texture's map picture, a region's or the whole earth's, is made on the
// worker: the interface keeps turning and shows the old frame with "正在加载"
// while the picture's job is held, then the new picture.
TEST_F(GlobeFixture, TheMapPictureIsMadeOnTheWorkerUnderTheOldFrame)
{
    m_reg.SetBool("TERRAIN_TEXTURE", 1);
    m_reg.SetLong("DEM_SAMPLE", 60);
    const QColor before(200, 40, 40), after(40, 200, 40);
    struct PLACE {
        const char* name;
        double from, to;
    };
    // Goes both ways across the border at level 4: level 10 takes its picture from m_makeTexture,
    // level 3 from m_makeEarthImage. Both hooks use the same job, so one set of checks serves for
    // both.
    for (const PLACE& place : {PLACE{"a region, then the earth", 10, 3}, PLACE{"the earth, then a region", 3, 10}}) {
        SCOPED_TRACE(place.name);
        m_map.Show(CONE_LNG, CONE_LAT, place.from);
        const std::thread::id ui = std::this_thread::get_id();
        QColor colour = before;
        std::function<void()> hold = [] {};
        std::atomic<int> offThread{0}, onThread{0};
        auto job = [&](CSize size) -> CViewTerrain::PICTURE {
            // Read when the job is asked for, on the interface thread. The job keeps its own copy,
            // so the later change of the colour cannot reach a job already handed out.
            const QColor now = colour;
            return [&, size, now](const CViewTerrain::STOP&) {
                // Each run of a job counts on one side or the other, so the sum shows the number
                // of jobs and onThread must stay 0.
                ++(std::this_thread::get_id() != ui ? offThread : onThread);
                hold();
                return SolidBitmap(size, now);
            };
        };
        // Declared after the variables its hooks refer to and so destroyed before them.
        C3DGlobeView view;
        view.m_terrain.m_makeTexture = [&](CVec2Temp<double>, CVec2Temp<double>, CSize size) { return job(size); };
        view.m_terrain.m_makeEarthImage = [&](int level) { return job(CSize(256 << level, 256 << level)); };
        ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
        ASSERT_TRUE(Near(GlobeFrame(view).pixelColor(400, 300), before, 6));

        // The job waits until the interface thread's timer has fired several
        // times, a frame grabbed at each.
        Gate turned;
        int ticks = 0;
        QImage loading;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!view.IsTerrainLoading() || turned.IsOpen())
                return;
            loading = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
            if (++ticks >= 5)
                turned.Open();
        });
        std::atomic<bool> held{false};
        // The first build is in by now and no job is running, so the function can be exchanged
        // without a lock. From here on the next job waits for the gate.
        hold = [&] { held = turned.Wait(); };
        colour = after;
        m_map.Show(CONE_LNG, CONE_LAT, place.to);
        timer.start(5);
        view.Locate(view.GetViewCenter(), 0);
        EXPECT_TRUE(view.IsTerrainLoading());
        ASSERT_TRUE(TerrainIn(view));
        timer.stop();
        EXPECT_TRUE(held);
        EXPECT_EQ(offThread, 2); // the first build's and this one's
        EXPECT_EQ(onThread, 0);
        ASSERT_FALSE(loading.isNull());
        // Taken at y = 250, above the box from 270 to 319 where the loading text is looked for, so
        // the pixel shows the old surface and not a letter.
        EXPECT_TRUE(Near(loading.pixelColor(400, 250), before, 6)) << "the old frame";
        EXPECT_GT(WhiteAtTheMiddle(loading), 10);
        const QImage done = GlobeFrame(view);
        EXPECT_TRUE(Near(done.pixelColor(400, 300), after, 6));
        EXPECT_EQ(WhiteAtTheMiddle(done), 0);
    }
}

// The first request stands in its hook until its thread is told to quit, and nothing but the
// second request does that. If a new place did not stop the old worker, the wait would run out
// after 60 seconds and quitSeen would be false.
TEST_F(GlobeFixture, ANewerPlaceSupersedesTheHeightsStillBeingRead)
{
    m_reg.SetLong("DEM_SAMPLE", 60);
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    ASSERT_TRUE(TerrainIn(view));
    m_map.Show(116.3, 39.3, 10);
    // Uses its own CViewTerrain, which does not go through the view's hook, so it leaves the count
    // of calls alone.
    CViewTerrain direct;
    direct.Build();
    const std::vector<BYTE> expected = VertexBytes(direct);

    // The first request is held until it is asked to quit; the second runs free.
    m_map.Show(116.6, 39.6, 10);
    std::atomic<int> calls{0};
    std::atomic<bool> quitSeen{false};
    view.m_onTerrainSampling = [&] {
        if (calls++ == 0)
            quitSeen = view.m_terrainJob.Thread().GetQuitEvent()->Lock(60000) != 0;
    };
    view.Locate(view.GetViewCenter(), 0);
    m_map.Show(116.3, 39.3, 10);
    view.Locate(view.GetViewCenter(), 0);
    // Read straight after Locate with no wait in between: a new request has the old worker
    // finished before it returns.
    EXPECT_TRUE(quitSeen);
    ASSERT_TRUE(TerrainIn(view));
    // What the first would have posted never lands either.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
    EXPECT_FLOAT_EQ(view.m_terrain.m_fCenterLng, 116.3f);
    EXPECT_EQ(VertexBytes(view.m_terrain), expected);
}

// A picture still being made when a newer place is asked is told to stop;
// the newer place's picture is the one shown.
TEST_F(GlobeFixture, ANewerPlaceStopsThePictureStillBeingMade)
{
    m_reg.SetBool("TERRAIN_TEXTURE", 1);
    m_reg.SetLong("DEM_SAMPLE", 60);
    C3DGlobeView view;
    std::atomic<int> jobs{0};
    std::atomic<bool> quitSeen{false}, stopSaid{false};
    view.m_terrain.m_makeTexture = [&](CVec2Temp<double>, CVec2Temp<double>, CSize size) -> CViewTerrain::PICTURE {
        // The colour tells the two places apart: a job requested before any has run is red, a
        // later one blue.
        const QColor colour = jobs == 0 ? QColor(200, 40, 40) : QColor(40, 40, 200);
        return [&, size, colour](const CViewTerrain::STOP& stop) -> Gdiplus::Bitmap* {
            if (jobs++ == 0) {
                // The first is held until the newer place asks it to quit.
                quitSeen = view.m_terrainJob.Thread().GetQuitEvent()->Lock(60000) != 0;
                stopSaid = stop();
                return nullptr;
            }
            return SolidBitmap(size, colour);
        };
    };
    m_map.Show(116.6, 39.6, 10);
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    // The build that CreateWnd asked for has not been waited for, so this second place arrives
    // while the first picture is still being made.
    m_map.Show(116.3, 39.3, 10);
    view.Locate(view.GetViewCenter(), 0);
    ASSERT_TRUE(TerrainIn(view));
    EXPECT_TRUE(quitSeen);
    EXPECT_TRUE(stopSaid);
    // One job for each place: the stopped one is not started again.
    EXPECT_EQ(jobs, 2);
    EXPECT_FLOAT_EQ(view.m_terrain.m_fCenterLng, 116.3f);
    EXPECT_TRUE(Near(GlobeFrame(view).pixelColor(400, 300), QColor(40, 40, 200), 6));
}

// The other half of superseding: here the first worker has ended and can no longer be stopped, but
// its result still waits in the event queue. The view has to recognise it as out of date when it
// is delivered.
TEST_F(GlobeFixture, HeightsThatCameInAfterANewerPlaceWasAskedAreDropped)
{
    m_reg.SetLong("DEM_SAMPLE", 60);
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    ASSERT_TRUE(TerrainIn(view));
    const std::vector<BYTE> before = VertexBytes(view.m_terrain);
    auto builtAt = [&](double lng, double lat) {
        m_map.Show(lng, lat, 10);
        CViewTerrain direct;
        direct.Build();
        return VertexBytes(direct);
    };
    const std::vector<BYTE> first = builtAt(116.6, 39.6), second = builtAt(116.3, 39.3);
    ASSERT_NE(first, second);

    // The first request reads to its end and posts before the interface
    // thread turns again; the second asks for another place meanwhile.
    m_map.Show(116.6, 39.6, 10);
    view.Locate(view.GetViewCenter(), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Spins without turning the event loop. WaitFor would not do here, as it would deliver the
    // post this test needs to keep in the queue.
    while (view.m_terrainJob.Thread().IsRunning() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_FALSE(view.m_terrainJob.Thread().IsRunning());
    Gate go;
    // Holds the second worker, so that whatever changes in the view during the next call to
    // processEvents can come from the first alone.
    view.m_onTerrainSampling = [&] { go.Wait(); };
    m_map.Show(116.3, 39.3, 10);
    view.Locate(view.GetViewCenter(), 0);
    // The first one's post is delivered now, while the second still waits.
    QCoreApplication::processEvents();
    // Still loading, with the vertices of the start: the late result neither replaced the surface
    // nor ended the wait for the newer one.
    EXPECT_TRUE(view.IsTerrainLoading());
    EXPECT_EQ(VertexBytes(view.m_terrain), before);
    go.Open();
    ASSERT_TRUE(TerrainIn(view));
    EXPECT_EQ(VertexBytes(view.m_terrain), second);
}

// Ties each control to its key: 1350 is the sample count, 1323 the height factor, 1322 the offset
// and 1133 the texture switch. Numbers are shown without trailing zeros, 2.5 and -40.
TEST_F(GlobeFixture, TerrainDialogLoadsTheKeysOnOpen)
{
    m_reg.SetLong("DEM_SAMPLE", 321);
    m_reg.SetPointF("DEM_FACTOR", Gdiplus::PointF(2.5f, -40));
    m_reg.SetBool("TERRAIN_TEXTURE", 1);
    CDlgTerrainSet dialog;
    dialog.show();
    EXPECT_EQ(Control<QLineEdit>(dialog, 1350)->text(), "321");
    EXPECT_EQ(Control<QLineEdit>(dialog, 1323)->text(), "2.5");
    EXPECT_EQ(Control<QLineEdit>(dialog, 1322)->text(), "-40");
    EXPECT_TRUE(Control<QCheckBox>(dialog, 1133)->isChecked());
    EXPECT_EQ(dialog.windowTitle(), "地形设置");
}

TEST_F(GlobeFixture, TerrainDialogOkStoresAndRebuildsTheActiveGlobe)
{
    C3DGlobeView view;
    view.m_terrain.Build();
    const int before = view.m_terrain.m_nRows;
    // The dialog finds the globe to rebuild through this global; the fixture clears it again in
    // TearDown.
    theActiveView = &view;
    CDlgTerrainSet dialog;
    dialog.show();
    Control<QLineEdit>(dialog, 1350)->setText("50");
    Control<QLineEdit>(dialog, 1323)->setText("2");
    Control<QLineEdit>(dialog, 1322)->setText("100");
    Control<QPushButton>(dialog, IDOK)->click();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(m_reg.GetLong("DEM_SAMPLE", 0), 50);
    EXPECT_EQ(m_reg.GetPointF("DEM_FACTOR", {}).X, 2.0f);
    EXPECT_EQ(m_reg.GetPointF("DEM_FACTOR", {}).Y, 100.0f);
    // OK closes the dialog at once while the new heights are read on the worker, so the surface
    // may be compared only after this wait.
    EXPECT_TRUE(TerrainIn(view));
    EXPECT_NE(view.m_terrain.m_nRows, before);
    // The sample count of 50 has become the rows of the new grid, which proves the stored value
    // was used by the rebuild.
    EXPECT_EQ(view.m_terrain.m_nRows, CViewTerrain::RegionGrid(m_map.lt, m_map.br, m_map.m_szClient, 50).rows);
}

// Control 1036 stores the values and rebuilds but leaves the dialog open. No active view is set
// here; the globe is found in the view manager's list.
TEST_F(GlobeFixture, TerrainResetRebuildsTheGlobeAndStaysOpen)
{
    C3DGlobeView view;
    m_map.Show(CONE_LNG, CONE_LAT, 3.4);
    view.m_terrain.Build();
    // SwitchView is the one member given a body, and it does nothing, since no view is switched in
    // this test.
    struct Mgr : CViewMgr {
        void SwitchView(VIEW_TYPE) override {}
    } mgr;
    mgr.m_views.push_back(&view);
    CViewMgr* previous = theViewMgr;
    theViewMgr = &mgr;
    CDlgTerrainSet dialog;
    dialog.show();
    Control<QLineEdit>(dialog, 1322)->setText("50000");
    Control<QPushButton>(dialog, 1036)->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(m_reg.GetPointF("DEM_FACTOR", {}).Y, 50000.0f);
    // Below level 4 too: the height formula took effect once the surface is in.
    ASSERT_TRUE(TerrainIn(view));
    const ColouredVertex pole = Vertices<ColouredVertex>(view.m_terrain).front();
    // The whole earth at an unchanged level is kept by a plain build, so the 50 km at the pole
    // show that the rebuild was forced.
    EXPECT_NEAR(std::sqrt(pole.x * pole.x + pole.y * pole.y + pole.z * pole.z), 6378.137 + 50, 0.5);
    // The fixture does not look after this global, so the test puts it back before its local
    // manager goes.
    theViewMgr = previous;
}

// Neither way out may store anything. Cancel closes the dialog silently; OK with a bad value tells
// the user once and keeps the dialog open so it can be corrected.
TEST_F(GlobeFixture, TerrainDialogCancelAndBadValuesStoreNothing)
{
    m_reg.SetLong("DEM_SAMPLE", 500);
    {
        CDlgTerrainSet dialog;
        dialog.show();
        Control<QLineEdit>(dialog, 1350)->setText("77");
        Control<QPushButton>(dialog, IDCANCEL)->click();
        EXPECT_EQ(m_reg.GetLong("DEM_SAMPLE", 0), 500);
    }
    const struct {
        UINT control;
        const char* text;
    } bad[] = {{1350, "0"}, {1350, "2001"}, {1350, "-3"}, {1350, "abc"}, {1323, "x"}, {1322, ""}};
    // The sample count has to be a number from 1 to 2000: 0 and 2001 are the first values outside
    // on either side. The two height fields must hold a number, and an empty one does not count as
    // 0.
    for (const auto& b : bad) {
        CDlgTerrainSet dialog;
        dialog.show();
        Control<QLineEdit>(dialog, b.control)->setText(b.text);
        ts::ScopedMessageBoxAnswers answers;
        Control<QPushButton>(dialog, IDOK)->click();
        EXPECT_EQ(answers.Asked().size(), 1u) << b.text;
        EXPECT_TRUE(dialog.isVisible()) << b.text;
        EXPECT_EQ(m_reg.GetLong("DEM_SAMPLE", 0), 500) << b.text;
    }
}

TEST_F(GlobeFixture, ExportedPictureCarriesTheWatermarkWhenItsModeIsOn)
{
    m_reg.SetBool("TERRAIN_TEXTURE", 1);
    m_reg.SetLong("DEM_SAMPLE", 20);
    C3DGlobeView view;
    view.m_terrain.m_makeTexture = SolidPicture(QColor(40, 200, 220));
    view.m_terrain.Build();
    // Pixels far from the surface's colour: JPEG noise stays well below.
    auto marked = [&](int mode) {
        // Exports once with the given mode and returns how many pixels of the picture are clearly
        // not the surface's colour. The surface is built once and used for both calls, so a mark
        // drawn by the second cannot come from a different terrain.
        m_option.m_WaterMark.m_nMode = mode;
        m_option.m_WaterMark.m_bText = 1;
        m_option.m_WaterMark.m_bImage = 0;
        m_option.m_WaterMark.m_strText = "KELVAR";
        m_option.m_WaterMark.m_font = CGdiFont("Arial", 40, Gdiplus::Color(255, 0, 0, 0));
        const fs::path model = ts::MakeTempFolder("globe-mark") / "terrain.x";
        CString error;
        EXPECT_EQ(view.m_terrain.ExportX(model.c_str(), &error), CViewTerrain::EXPORT_OK) << error.GetString();
        const QImage picture(QString::fromStdString((model.parent_path() / "terrain.jpg").string()));
        int far = 0;
        // Black letters on a light colour differ by far more than the tolerance of 60, while JPEG
        // noise in a flat colour does not reach it.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                far += !Near(picture.pixelColor(x, y), QColor(40, 200, 220), 60);
        return far;
    };
    EXPECT_EQ(marked(0), 0);
    EXPECT_GT(marked(1), 50);
}

// An orbit is known by its catalogue number. Adding one that is already shown updates it in its
// place in the list, and hiding one that is not shown does nothing.
TEST_F(GlobeFixture, AddOrbitShowsHidesAndReplacesWithoutASecondOrbit)
{
    C3DGlobeView view;
    view.m_terrain.Build();
    auto orbits = [&view] {
        std::vector<DirectX::C3DOrbit*> out;
        // The object list is shared with the orbit worker, so it is read under the lock. What is
        // returned are the view's own objects, valid until the view removes them.
        std::lock_guard lock(view.m_lockObjects);
        for (DirectX::C3DObject* object : view.m_objects)
            if (object->Type() == DirectX::E3D_ORBIT)
                out.push_back(static_cast<DirectX::C3DOrbit*>(object));
        return out;
    };
    CTLE a, b;
    a.m_nCatalog = 1001;
    // 15.5 turns a day written in radians a minute: 15.5 * 2 pi / 1440, about 0.0676.
    a.m_dMeanMotion = 15.5 * 2 * M_PI / 1440;
    a.m_dInclination = 0.9;
    a.m_dEpoch = 26350.5;
    a.m_dEpochJD = 2461390.0;
    a.m_nColor = int(0xff00ff00);
    b = a;
    b.m_nCatalog = 1002;
    view.AddOrbit(&a, 1);
    view.AddOrbit(&b, 1);
    ASSERT_EQ(orbits().size(), 2u);
    // The line's vertices exist as soon as the orbit is added; no frame has been drawn up to here.
    EXPECT_NE(orbits()[0]->m_pLineVB, nullptr);
    // Shown again with new elements: the same orbit takes them.
    CTLE changed = a;
    changed.m_nColor = int(0xffff0000);
    view.AddOrbit(&changed, 1);
    ASSERT_EQ(orbits().size(), 2u);
    EXPECT_EQ(orbits()[0]->m_nCatalog, 1001);
    EXPECT_EQ(orbits()[0]->m_nColor, int(0xffff0000));
    view.AddOrbit(&a, 0);
    ASSERT_EQ(orbits().size(), 1u);
    EXPECT_EQ(orbits()[0]->m_nCatalog, 1002);
    view.AddOrbit(&a, 0); // not shown: nothing changes
    EXPECT_EQ(orbits().size(), 1u);
    // A new locate rebuilds the list from the program's state: without the
    // satellite page no satellite is ticked.
    view.Locate(view.GetViewCenter(), 0);
    EXPECT_TRUE(orbits().empty());
}

namespace {

// An object that counts the steps the worker gives it.
struct CountingObject : DirectX::C3DObject {
    // Refers to the test's counter, so the counter has to be declared before the view that holds
    // the object.
    explicit CountingObject(std::atomic<int>& runs) : m_runs(runs) {}
    void Run() override { ++m_runs; }
    std::atomic<int>& m_runs;
};

using testing_support::WaitFor;

} // namespace

// The switch lives in three places that have to agree: the option, the profile and the worker
// thread. OnOrbitCalc changes them together, and a new view takes the profile's value.
TEST_F(GlobeFixture, OrbitWorkerRunsOnlyWhileTheSwitchIsOnAndGoesFirst)
{
    std::atomic<int> runs{0};
    m_option.m_bOrbitCalc = 0;
    {
        C3DGlobeView view;
        ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
        EXPECT_FALSE(view.m_thread.IsRunning());
        {
            std::lock_guard lock(view.m_lockObjects);
            view.m_objects.push_back(new CountingObject(runs));
        }
        view.OnOrbitCalc();
        EXPECT_TRUE(m_option.m_bOrbitCalc);
        EXPECT_TRUE(m_reg.GetBool("ORBIT_CALC", 0));
        EXPECT_TRUE(view.m_thread.IsRunning());
        // Two runs at least, so the worker goes round in a loop and does not make just a single
        // pass.
        EXPECT_TRUE(WaitFor([&] { return runs.load() >= 2; }));
        view.OnOrbitCalc();
        // Stopped by the time the call returns, with no wait. The count is then watched for a
        // quarter of a second to show that no further step comes.
        EXPECT_FALSE(view.m_thread.IsRunning());
        EXPECT_FALSE(m_reg.GetBool("ORBIT_CALC", 1));
        const int stopped = runs.load();
        QTest::qWait(250);
        EXPECT_EQ(runs.load(), stopped);
        view.OnOrbitCalc(); // on again, left running into the destructor
    }
    // A new view reads the stored switch and starts its worker.
    C3DGlobeView again;
    // Set to off by hand while the profile still says on, so the on found below can only have been
    // read from the profile by CreateWnd.
    m_option.m_bOrbitCalc = 0;
    ASSERT_TRUE(again.CreateWnd(0, nullptr, 0));
    EXPECT_TRUE(m_option.m_bOrbitCalc);
    EXPECT_TRUE(again.m_thread.IsRunning());
}

TEST_F(GlobeFixture, FrameShowsAnOrbitsLineAndItsIcon)
{
    m_map.Show(CONE_LNG, CONE_LAT, 3);
    const fs::path folder = ts::MakeTempFolder("globe-orbit");
    QImage icon(16, 16, QImage::Format_ARGB32);
    // Yellow for the sprite and cyan for the line, so each is found in the frame by its own
    // colour.
    icon.fill(QColor(255, 255, 0));
    ASSERT_TRUE(icon.save(QString::fromStdString((folder / "sat1.png").string())));
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    CTLE tle;
    tle.m_nCatalog = 7;
    tle.m_dMeanMotion = 15.5 * 2 * M_PI / 1440;
    tle.m_dInclination = 0.9;
    tle.m_dEccentricity = 0.0006;
    tle.m_dEpoch = 26350.5;
    tle.m_dEpochJD = 2461390.0;
    tle.m_nColor = int(0xff00ffff);
    tle.m_strIconPath = (folder / "sat1.png").c_str();
    view.AddOrbit(&tle, 1);
    // The satellite put 400 km over the point the camera looks down on: its
    // sprite is in the middle of the frame, in front of the globe.
    {
        // Overrides the position worked out from the elements. It stays put because the orbit
        // switch is off in the fixture and no worker moves the satellite. The position is written
        // under the lock, like any other access to the objects.
        std::lock_guard lock(view.m_lockObjects);
        ASSERT_EQ(view.m_objects.size(), 1u);
        auto* orbit = static_cast<DirectX::C3DOrbit*>(view.m_objects[0]);
        D3DXVECTOR3 above;
        CMath::LnglatToXyz(CVec2Temp<double>(view.m_terrain.m_fCenterLng, view.m_terrain.m_fCenterLat), above, 400);
        orbit->SetCurrentPosition(above);
    }
    const QImage frame = GlobeFrame(view);
    int line = 0;
    // Every second pixel in both directions is enough: the line crosses a large part of the frame
    // and just a few dozen hits are asked for.
    for (int y = 0; y < frame.height(); y += 2)
        for (int x = 0; x < frame.width(); x += 2)
            line += Near(frame.pixelColor(x, y), QColor(0, 255, 255), 20);
    EXPECT_GT(line, 20);
    int sprite = 0;
    // The icon's size on the screen is not fixed here, so one yellow pixel within five of the
    // middle is accepted.
    for (int y = 295; y <= 305; ++y)
        for (int x = 395; x <= 405; ++x)
            sprite += Near(frame.pixelColor(x, y), QColor(255, 255, 0), 20);
    EXPECT_GE(sprite, 1);
}

namespace {

// The satellite page with a choice the test sets.
class FakeOrbitPage : public CTCOrbit {
public:
    void GetSelectedOrbit(std::vector<CTLE*>& out) override
    {
        // Hands out pointers into m_chosen. They hold until the vector is changed, so a test
        // changes its choice between calls to the view and not during one.
        for (CTLE& tle : m_chosen)
            out.push_back(&tle);
    }
    std::vector<CTLE> m_chosen;
};

CTLE Satellite(int catalog, std::uint32_t colour = 0xff00ff00)
{
    // The same orbit each time, with a different catalogue number and, if asked for, another
    // colour: enough for the view to tell them apart.
    CTLE tle;
    tle.m_nCatalog = catalog;
    tle.m_dMeanMotion = 15.5 * 2 * M_PI / 1440;
    tle.m_dInclination = 0.9;
    tle.m_dEccentricity = 0.0006;
    tle.m_dEpoch = 26350.5;
    tle.m_dEpochJD = 2461390.0;
    tle.m_nColor = int(colour);
    return tle;
}

std::vector<DirectX::C3DObject*> ObjectsOfType(C3DGlobeView& view, DirectX::E3D_TYPE type)
{
    // Copies the pointers under the lock and gives it up on return, in the order of the view's
    // list. The objects still belong to the view, so the pointers end with the next rebuild of its
    // list.
    std::vector<DirectX::C3DObject*> out;
    std::lock_guard lock(view.m_lockObjects);
    for (DirectX::C3DObject* object : view.m_objects)
        if (object->Type() == type)
            out.push_back(object);
    return out;
}

// A side bar holding the satellite page, as theLeftBar for one test.
class ScopedLeftBar {
public:
    // Puts the bar in place of the program's and remembers the old one. The view finds the page by
    // its caption, so the page is added under the caption the program itself uses.
    ScopedLeftBar() : m_previous(theLeftBar)
    {
        m_page = new FakeOrbitPage;
        m_bar.AddView(CTCOrbit::CAPTION, m_page);
        theLeftBar = &m_bar;
    }
    // The global is put back in the destructor's body, before the member m_bar is destroyed, so it
    // never points at a dead bar.
    ~ScopedLeftBar() { theLeftBar = m_previous; }
    FakeOrbitPage* m_page;

private:
    CJTabCtrlBar m_bar;
    CJTabCtrlBar* m_previous;
};

// "Water.sph" in the cache folder for one test: columns x rows, one set a
// class, each shown for its interval, lifted by b metres.
class ScopedWaterFile {
public:
    ScopedWaterFile(const COption& option, int columns, int rows, std::vector<std::pair<BYTE, int>> sets,
                    float b = 0)
        : m_path(std::string(option.m_strCachePath.GetString()) + C3DGlobeView::WATER_FILE)
    {
        // Builds the water data in memory and saves it with the program's own writer, so the file
        // has the format the view reads. Each pair in sets becomes one moment whose cells all have
        // the same class.
        CWaterDepth water;
        water.m_nColumns = columns;
        water.m_nRows = rows;
        water.m_fHeightOffset = b;
        for (const auto& [cls, interval] : sets) {
            auto* set = new CWaterDepth::DEPTH_SET;
            set->interval = interval;
            set->classes.assign(size_t(columns) * size_t(rows), cls);
            water.m_sets.push_back(set);
        }
        EXPECT_TRUE(water.Save(m_path.c_str()));
    }
    // The cache folder is shared by the whole run, so a file left behind would bring a water
    // surface into the tests that follow.
    ~ScopedWaterFile() { fs::remove(m_path); }
    const fs::path m_path;
};

std::vector<int> Catalogs(C3DGlobeView& view)
{
    // The order is that of the view's list and is part of what the tests compare.
    std::vector<int> out;
    for (DirectX::C3DObject* object : ObjectsOfType(view, DirectX::E3D_ORBIT))
        out.push_back(static_cast<DirectX::C3DOrbit*>(object)->m_nCatalog);
    return out;
}

} // namespace

// One view goes through all the steps, so each step starts from the list the one before it left.
// The third shows the rule best: 1, 2, 3 are shown and 1, 3 ticked; the unticked 2 stays and comes
// first, then the ticked ones follow, giving 2, 1, 3.
TEST_F(GlobeFixture, OrbitsFollowTheSatellitePageWhenTheGlobeBecomesActive)
{
    m_reg.SetLong("DEM_SAMPLE", 20); // the surface is not looked at
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    FakeMap previous;
    // Without the page nothing happens.
    view.UpdateView(&previous);
    EXPECT_TRUE(Catalogs(view).empty());

    ScopedLeftBar bar;
    FakeOrbitPage& page = *bar.m_page;
    const struct Step {
        const char* what;
        std::vector<int> ticked;
        bool syncViews;
        std::vector<int> shown; // in list order
    } steps[] = {
        {"ticked ones are shown", {1, 2}, false, {1, 2}},
        // Kept ones in their list order, then the new ones.
        {"shown ones are kept, a new one added", {3, 2, 1}, false, {1, 2, 3}},
        {"one unticked while another view was active stays", {1, 3}, false, {2, 1, 3}},
        {"until the next locate", {1, 3}, true, {1, 3}},
        {"none ticked", {}, true, {}},
    };
    for (const Step& step : steps) {
        page.m_chosen.clear();
        for (int catalog : step.ticked)
            page.m_chosen.push_back(Satellite(catalog));
        // With synchronised views UpdateView relocates the globe and rebuilds the list from the
        // page, which drops what is no longer ticked. Without it the ticked orbits are added and
        // nothing is taken away.
        m_option.m_bSyncViews = step.syncViews;
        view.UpdateView(&previous);
        EXPECT_EQ(Catalogs(view), step.shown) << step.what;
    }

    // A shown orbit is the same object afterwards, with the page's new elements and lines.
    page.m_chosen = {Satellite(7, 0xff0000ff)};
    m_option.m_bSyncViews = 0;
    view.UpdateView(&previous);
    auto* orbit = static_cast<DirectX::C3DOrbit*>(ObjectsOfType(view, DirectX::E3D_ORBIT).at(0));
    ASSERT_NE(orbit->m_pLineVB, nullptr);
    page.m_chosen[0].m_nColor = int(0xffff0000);
    view.UpdateView(&previous);
    ASSERT_EQ(ObjectsOfType(view, DirectX::E3D_ORBIT).size(), 1u);
    // The address is the same, so the orbit was updated and not replaced.
    EXPECT_EQ(ObjectsOfType(view, DirectX::E3D_ORBIT)[0], orbit);
    EXPECT_EQ(orbit->m_nColor, int(0xffff0000));
    std::uint32_t colour = 0;
    void* data = nullptr;
    orbit->m_pLineVB->Lock(0, 0, &data, D3DLOCK_READONLY);
    // The colour stands behind the three floats of the position, at byte 12 of the first vertex.
    // Reading it from the buffer shows that the line itself was made anew, not just the orbit's
    // colour field.
    std::memcpy(&colour, static_cast<BYTE*>(data) + 12, 4);
    orbit->m_pLineVB->Unlock();
    EXPECT_EQ(colour, 0xffff0000u);
}

// A surface is loaded when automatic loading is on, a readable file is there and the list holds
// none yet. A missing or damaged file simply gives no surface, and a polyline already in the list
// is left alone in each case.
TEST_F(GlobeFixture, WaterDepthSurfaceRule)
{
    const struct Case {
        const char* what;
        bool polyline;      // the list holds a polyline
        bool water;         // and a water-depth surface already
        bool autoLoad;      // "WatDphAt"
        const char* file;   // "ok", "missing", "damaged"
        size_t surfaces;
    } cases[] = {
        {"empty list", false, false, true, "ok", 1},
        {"list with a polyline", true, false, true, "ok", 1},
        {"automatic loading off", false, false, false, "ok", 0},
        {"no file", false, false, true, "missing", 0},
        {"damaged file", true, false, true, "damaged", 0},
        {"already present", true, true, true, "ok", 1},
    };
    FakeMap previous;
    m_option.m_bSyncViews = 0;
    m_reg.SetLong("DEM_SAMPLE", 20); // the surface is not looked at
    for (const Case& c : cases) {
        std::unique_ptr<ScopedWaterFile> file;
        if (std::string(c.file) != "missing")
            file = std::make_unique<ScopedWaterFile>(m_option, 3, 2, std::vector<std::pair<BYTE, int>>{{4, 300}});
        // Six bytes are far too few for a file that Save wrote, so reading has to end in an error.
        if (std::string(c.file) == "damaged")
            ts::WriteFileBytes(file->m_path, {3, 0, 0, 0, 2, 0});
        m_reg.SetBool("WatDphAt", c.autoLoad);
        C3DGlobeView view;
        view.m_terrain.Build();
        {
            std::lock_guard lock(view.m_lockObjects);
            if (c.polyline)
                view.m_objects.push_back(new DirectX::C3DLine);
            if (c.water)
                view.m_objects.push_back(new DirectX::C3DWaterDepth);
        }
        view.UpdateView(&previous);
        const auto surfaces = ObjectsOfType(view, DirectX::E3D_WATERDEPTH);
        EXPECT_EQ(surfaces.size(), c.surfaces) << c.what;
        EXPECT_EQ(ObjectsOfType(view, DirectX::E3D_LINE).size(), c.polyline ? 1u : 0u) << c.what;
        // A surface put in by the test itself has no data, so its mesh is checked only where the
        // view loaded it from the file.
        if (c.surfaces && !c.water) {
            // Laid over the 2D map's bound.
            auto* water = static_cast<DirectX::C3DWaterDepth*>(surfaces[0]);
            EXPECT_EQ(water->m_nColumns, 3) << c.what;
            ASSERT_NE(water->m_pMesh, nullptr) << c.what;
            D3DXVECTOR3 first = water->m_pMesh->Position(0);
            CVec2Temp<double> point;
            CMath::XyzToLnglat(first, point);
            // The first vertex lies a quarter of the bound in from the west and north edges: for
            // the default box at 116.25 E and 39.6875 N.
            EXPECT_NEAR(point.x, m_map.lt.x + (m_map.br.x - m_map.lt.x) / 4, 1e-4) << c.what;
            EXPECT_NEAR(point.y, m_map.lt.y - (m_map.lt.y - m_map.br.y) / 4, 1e-4) << c.what;
        }
    }
    // The fixture does not reset this key and the profile outlives the test, so the last case's
    // value is not left to chance.
    m_reg.SetBool("WatDphAt", 1);
}

TEST_F(GlobeFixture, FrameShowsTheWaterDepthColoursOfTheMoment)
{
    // Three sets of one class each, 300, 300 and 400 ms, 4 km over the sea level.
    const BYTE classes[] = {0, 9, 14};
    // The offset of 4000 m lifts the water above the cone's 3000 m, which would otherwise hide it
    // at the middle of the frame.
    ScopedWaterFile file(m_option, 4, 4, {{classes[0], 300}, {classes[1], 300}, {classes[2], 400}}, 4000);
    m_option.m_bSyncViews = 0;
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    // Taken before the water is there, as the base to which the water's colour is added further
    // down.
    const QColor ground = GlobeFrame(view).pixelColor(400, 300);
    FakeMap previous;
    view.UpdateView(&previous);
    const auto surfaces = ObjectsOfType(view, DirectX::E3D_WATERDEPTH);
    ASSERT_EQ(surfaces.size(), 1u);
    auto* water = static_cast<DirectX::C3DWaterDepth*>(surfaces[0]);
    DWORD now = 0;
    // The clock reads the test's variable, so time stands still until the loop moves it and the
    // moments are hit exactly.
    water->SetClock([&now] { return now; });
    const struct {
        DWORD at;
        BYTE cls;
    } moments[] = {{0, classes[0]}, {299, classes[0]}, {300, classes[1]}, {600, classes[2]}, {1000, classes[0]}};
    // The three intervals add up to 1000 ms. 299 is still in the first set and 300 already in the
    // second, 600 begins the third, and at 1000 the series starts again with the first.
    for (const auto& m : moments) {
        now = m.at;
        {
            // Takes the step the orbit worker would take, under the same lock.
            std::lock_guard lock(view.m_lockObjects);
            water->Run();
        }
        // Added to the ground's colour.
        const BYTE* rgb = CWaterDepth::CLASS_COLORS[m.cls];
        // The water is blended by adding, and a channel that would pass 255 stays at 255.
        const QColor expected(std::min(255, ground.red() + rgb[0]), std::min(255, ground.green() + rgb[1]),
                              std::min(255, ground.blue() + rgb[2]));
        EXPECT_TRUE(Near(GlobeFrame(view).pixelColor(400, 300), expected, 4)) << m.at;
    }
}

TEST_F(GlobeFixture, FrameShowsAPolylineOfTheMapInItsColour)
{
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    // Across the middle of the view (off the row of pixel edges there), 4 km up.
    std::vector<CVec2Temp<double>> coords = {{CONE_LNG - 0.2, CONE_LAT + 0.013}, {CONE_LNG + 0.2, CONE_LAT + 0.013}};
    // 4 km up, so the line clears the cone's top at 3 km and is not cut by it.
    std::vector<float> heights = {4000, 4000};
    CDILines item(coords, &heights, "line");
    item.m_clrLine = Gdiplus::Color(255, 250, 20, 230);
    {
        std::lock_guard lock(view.m_lockObjects);
        view.m_objects.push_back(new DirectX::C3DLine(&item));
    }
    const QImage frame = GlobeFrame(view);
    // 0.4 degrees of the map's 1 across the surface's 420 pixels.
    int line = 0;
    // The line is 0.4 * 420 = 168 pixels long, from about 316 to 484, so the 140 columns searched
    // lie well inside it. More than 130 hits mean that it runs through almost without a gap.
    for (int x = 330; x < 470; ++x)
        for (int y = 280; y <= 320; ++y)
            line += Near(frame.pixelColor(x, y), QColor(250, 20, 230), 10);
    EXPECT_GT(line, 130);
}

namespace {

// Runs check on the next popup or modal window that opens.
void OnNextWindow(std::function<void(QWidget*)> check)
{
    // Looks again every 50 ms until a window is open. It has to be called before the window is
    // opened, since opening a menu or a modal dialog blocks the caller. The check runs inside that
    // window's own event loop and has to see that it is closed, or the caller never gets control
    // back.
    QTimer::singleShot(50, [check] {
        QWidget* window = QApplication::activePopupWidget();
        if (!window)
            window = QApplication::activeModalWidget();
        if (!window) {
            OnNextWindow(check);
            return;
        }
        check(window);
    });
}

} // namespace

TEST_F(GlobeFixture, ContextMenuOpensTheWaterDepthSettingsAndWireframeStaysAFillMode)
{
    C3DGlobeView view;
    ASSERT_TRUE(view.CreateWnd(0, nullptr, 0));
    GlobeFrame(view);
    QMenu menu;
    view.FillContextMenu(menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), "水深数据导入");
    EXPECT_EQ(menu.actions()[0]->data().toUInt(), C3DGlobeView::ID_WATER_DEPTH);
    // Two commands with the same number would make one menu item do the other's work.
    EXPECT_NE(C3DGlobeView::ID_WATER_DEPTH, DirectX::C3DXWnd::ID_FILL_WIREFRAME);
    EXPECT_EQ(menu.actions()[1]->text(), "轨道实时计算");

    // Choosing the item in the real menu opens the water-depth dialog.
    QString title;
    OnNextWindow([&title](QWidget* popup) {
        auto* shown = qobject_cast<QMenu*>(popup);
        ASSERT_NE(shown, nullptr);
        // Asked for before the key is pressed: the key opens a modal dialog, and nothing after it
        // in this function runs until that dialog is closed.
        OnNextWindow([&title](QWidget* dialog) {
            title = dialog->windowTitle();
            dialog->close();
        });
        shown->setActiveAction(shown->actions()[0]);
        QTest::keyClick(shown, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), view.mapToGlobal(QPoint(10, 10)));
    // Returns after the menu and the dialog opened from it are closed, so the title can be
    // compared on the next line.
    QApplication::sendEvent(&view, &event);
    EXPECT_EQ(title, "水深数据设置");

    // The wireframe command is the fill mode, and opens nothing.
    const int mode = DirectX::the3dApp->m_nFillMode;
    EXPECT_TRUE(view.OnCmdMsg(DirectX::C3DXWnd::ID_FILL_WIREFRAME, nullptr));
    EXPECT_EQ(DirectX::the3dApp->m_nFillMode, 2);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // the3dApp serves the whole run, and a wireframe left on would spoil the pixels of later
    // tests.
    DirectX::the3dApp->m_nFillMode = mode;
}

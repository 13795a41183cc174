// The contour generator on small grids made here, and beside GDAL's contour
// generator on DEMs the test writes with GDAL.

#include "app/panels/ContourMaker.h"
#include "app/panels/tests/GdalContours.h"

#include "testing/Testing.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using V = CVec2Temp<double>;

namespace {

// Sets the level range from the samples themselves: both ends start beyond any height used here
// and close in as the grid is filled. Generate counts its levels up from m_fMinLevel, so a test
// that wants other levels overwrites the two fields after this call and before Generate.
void Fill(CContourMaker& m, int cols, int rows, const std::function<float(int r, int c)>& h)
{
    m.Allocate(cols, rows);
    m.m_fMinLevel = 1e30f;
    m.m_fMaxLevel = -1e30f;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            m.Height(r, c) = h(r, c);
            m.m_fMinLevel = std::min(m.m_fMinLevel, m.Height(r, c));
            m.m_fMaxLevel = std::max(m.m_fMaxLevel, m.Height(r, c));
        }
}

// A bell-shaped hill: at distance d from its top the height is top * exp(-d^2 / spread), so spread
// is in squared grid units. Solved for d, a level's ring has radius sqrt(-spread * ln(level /
// top)); with top 1000 and spread 40, level 200 lies 8.02 cells out.
float Peak(int r, int c, double cr, double cc, double top, double spread)
{
    return float(top * std::exp(-((c - cc) * (c - cc) + (r - cr) * (r - cr)) / spread));
}

// Levels without a line get no entry, so comparing the whole map also shows that no unexpected
// level was traced. The keys are compared as exact floats, which suits the whole-number levels
// used here.
std::map<float, int> PiecesByLevel(const CContourMaker& m)
{
    std::map<float, int> out;
    for (int i = 0; i < m.GetCount(); ++i)
        ++out[m.GetAt(i)->level];
    return out;
}

} // namespace

TEST(ContourMaker, OneSmoothingPassInPlace)
{
    CContourMaker m;
    // The expected values fit weights of 1/4 for the sample, 1/8 for each edge neighbour and 1/16
    // for each diagonal one. So (1,1) gives 16/4 = 4, (1,2) gives 4/8 = 0.5, and (2,1) gives 4/8 +
    // 0.5/16 = 0.53125. Computed from untouched values, (1,2) would be 16/8 = 2. The border keeps
    // its zeros although it touches non-zero samples.
    Fill(m, 4, 4, [](int r, int c) { return r == 1 && c == 1 ? 16.0f : 0.0f; });
    m.Smooth();
    // Worked by hand: each value uses the ones already smoothed above and left.
    const float expected[4][4] = {{0, 0, 0, 0}, {0, 4, 0.5f, 0}, {0, 0.53125f, 0.37890625f, 0}, {0, 0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(m.Height(r, c), expected[r][c]) << r << "," << c;
}

TEST(ContourMaker, SinglePeakGivesOneClosedRingPerLevel)
{
    CContourMaker m;
    Fill(m, 21, 21, [](int r, int c) { return Peak(r, c, 10, 10, 1000, 40); });
    // The lowest sample is a corner, 1000 * exp(-200 / 40) = 6.7, and levels counted from there
    // would be odd numbers. From 0 they fall on 200, 400, 600 and 800. At the middle of each side
    // the hill is still 82 high, below 200, so all four rings close inside the grid.
    m.m_fMinLevel = 0;
    m.Generate(200);
    EXPECT_EQ(PiecesByLevel(m), (std::map<float, int>{{200.f, 1}, {400.f, 1}, {600.f, 1}, {800.f, 1}}));
    for (int i = 0; i < m.GetCount(); ++i) {
        const CContourPiece& p = *m.GetAt(i);
        EXPECT_TRUE(p.IsClosed()) << p.level;
        EXPECT_GT(p.points.size(), 4u);
        // Every vertex lies on the level between its edge's samples.
        for (const V& v : p.points) {
            // In a vertex x is the column and y the row. The tolerance is needed because a vertex
            // is placed on a straight line between two samples, while the hill between them is
            // curved.
            const double radius = std::hypot(v.x - 10, v.y - 10);
            const double expected = std::sqrt(-40 * std::log(p.level / 1000.0));
            EXPECT_NEAR(radius, expected, 0.6) << p.level;
        }
    }
}

TEST(ContourMaker, BorderLineKeptWhenLongerThanThreePoints)
{
    // Heights rise by 100 per step along rows and columns, so a level cuts the corner at (0,0)
    // diagonally. Level 150 crosses four grid edges, at (1.5, 0), (1, 0.5), (0.5, 1) and (0, 1.5),
    // and is kept. Level 50 crosses only the two edges that leave the corner sample, and is
    // dropped.
    struct Row {
        float level;
        int pieces;
        size_t points;
    } rows[] = {{150, 1, 4}, {50, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        CContourMaker m;
        Fill(m, 10, 10, [](int r, int c) { return float(100 * (r + c)); });
        m.m_fMinLevel = row.level;
        // A range of 1 with a spacing of 10 leaves just the level under test.
        m.m_fMaxLevel = row.level + 1;
        m.Generate(10);
        ASSERT_EQ(m.GetCount(), row.pieces);
        // With no line expected there is no element 0 to look at.
        if (row.pieces) {
            EXPECT_EQ(m.GetAt(0)->points.size(), row.points);
        }
    }
}

TEST(ContourMaker, LinesWithNearEndsStayApartAndOpen)
{
    // Hills cut by the top edge: each line runs from the edge back to it, its
    // ends a few units apart, and neighbouring hills' lines end near each
    // other. None is joined to another or closed.
    struct Row {
        const char* what;
        std::vector<double> hills; // columns of the hills' tops on row 0
        int pieces;
    } rows[] = {{"one hill", {10}, 1}, {"two hills", {7, 12}, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CContourMaker m;
        // Each top sits half a row above the grid, so row 0 has samples above 50 and row 1 has
        // none. For the hill at column 10, row 0 reads 88.2, 53.5 and 11.9 at columns 10, 11 and
        // 12, which puts one end at x = 11.08 and the other at 8.92, about 2.2 apart. With tops at
        // 7 and 12 the facing ends are only 1.8 apart, nearer to each other than to their own
        // line's other end.
        Fill(m, 20, 12, [&](int r, int c) {
            float h = 0;
            for (double top : row.hills)
                h = std::max(h, Peak(r, c, -0.5, top, 100, 2));
            return h;
        });
        m.m_fMinLevel = 50;
        m.m_fMaxLevel = 51;
        m.Generate(10);
        ASSERT_EQ(m.GetCount(), row.pieces);
        for (int i = 0; i < m.GetCount(); ++i) {
            const CContourPiece& p = *m.GetAt(i);
            EXPECT_FALSE(p.IsClosed());
            EXPECT_EQ(p.points.front().y, 0);
            EXPECT_EQ(p.points.back().y, 0);
            EXPECT_LT(std::abs(p.points.front().x - p.points.back().x), 3);
        }
    }
}

TEST(ContourMaker, NothingFromFlatOneRowOrNoSpacing)
{
    // The flat grid has equal lowest and highest levels. One row or one column has a full range of
    // heights but no cell of four samples to trace through. Counting up by 0 or by a negative
    // spacing would never get past the highest level, so such a spacing has to yield nothing
    // instead of looping.
    struct Row {
        const char* what;
        int cols, rows, spacing;
        bool flat;
    } rows[] = {{"flat", 10, 10, 10, true}, {"one row", 10, 1, 10, false}, {"one column", 1, 10, 10, false},
                {"spacing 0", 10, 10, 0, false}, {"spacing -5", 10, 10, -5, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CContourMaker m;
        Fill(m, row.cols, row.rows, [&](int r, int c) { return row.flat ? 500.0f : float(100 * (r + c)); });
        m.Generate(row.spacing);
        EXPECT_EQ(m.GetCount(), 0);
    }
}

TEST(ContourMaker, LevelThroughSamplesTracedWhole)
{
    // Two cones: the left one has samples of exactly 1250 on its ring, the
    // right one, 3 m higher, has none. Both rings are traced at 1250, whole.
    CContourMaker m;
    // Along a row or column, five cells from the top, the left cone is at 2000 - 150 * 5 = 1250
    // and the right one at 1253. Halfway between the tops both are down to about 500, so at 1000
    // and above the two cones keep separate rings.
    Fill(m, 41, 21, [](int r, int c) {
        const double left = std::round(2000 - 150 * std::hypot(r - 10.0, c - 10.0));
        const double right = std::round(2003 - 150 * std::hypot(r - 10.0, c - 30.0));
        return float(std::max(left, right));
    });
    EXPECT_EQ(m.Height(5, 10), 1250.0f);
    // The levels stop below the tops.
    m.m_fMinLevel = 1000;
    m.m_fMaxLevel = 1800;
    m.Generate(250);
    EXPECT_EQ(PiecesByLevel(m), (std::map<float, int>{{1000.f, 2}, {1250.f, 2}, {1500.f, 2}, {1750.f, 2}}));
    int through = 0;
    for (int i = 0; i < m.GetCount(); ++i) {
        const CContourPiece& p = *m.GetAt(i);
        EXPECT_TRUE(p.IsClosed()) << p.level;
        // The left ring runs through the sample of 1250 at row 5, column 10,
        // which counts as above the level: it is crossed on the edges to its
        // three lower neighbours (once only, were it counted below).
        if (p.level == 1250 && p.IsClosed()) // the closing copy aside
            through += int(std::count(p.points.begin(), p.points.end() - 1, V(10, 5)));
    }
    EXPECT_EQ(through, 3);
}

TEST(ContourMaker, CliffCrossedByTwoLevelsGivesBothLinesWhole)
{
    CContourMaker m;
    // Every level crosses the same ten grid edges, those between columns 4 and 5, once per row.
    // The point at level 300 is at x = 4 + 300 / 1000 = 4.3. The base level 0 gives no line, since
    // samples equal to a level count as above it and nothing lies below.
    Fill(m, 10, 10, [](int, int c) { return c < 5 ? 0.0f : 1000.0f; });
    m.Generate(300);
    ASSERT_EQ(PiecesByLevel(m), (std::map<float, int>{{300.f, 1}, {600.f, 1}, {900.f, 1}}));
    for (int i = 0; i < m.GetCount(); ++i) {
        const CContourPiece& p = *m.GetAt(i);
        ASSERT_EQ(p.points.size(), 10u) << p.level;
        for (const V& v : p.points)
            EXPECT_FLOAT_EQ(float(v.x), 4 + p.level / 1000) << p.level;
    }
}

namespace {

// Writes the grid as a GeoTIFF whose pixel centres sit at (c + 0.5, -(r + 0.5)).
void WriteDem(const fs::path& path, const CContourMaker& m)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), m.m_nCols, m.m_nRows, 1, GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    double gt[6] = {0, 1, 0, 0, 0, -1};
    GDALSetGeoTransform(ds, gt);
    std::vector<float> data(size_t(m.m_nCols) * size_t(m.m_nRows));
    for (int r = 0; r < m.m_nRows; ++r)
        for (int c = 0; c < m.m_nCols; ++c)
            data[size_t(r) * size_t(m.m_nCols) + size_t(c)] = m.Height(r, c);
    // The ASSERT macros return from this function only, which is why it returns void; the calling
    // test goes on after a failure here.
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, m.m_nCols, m.m_nRows, data.data(), m.m_nCols,
                           m.m_nRows, GDT_Float32, 0, 0),
              CE_None);
    // Closing writes out what is still buffered. It has to happen before gdal_contour, a separate
    // process, reads the file.
    GDALClose(ds);
}

struct GDAL_LINE {
    std::vector<V> points; // grid units
    bool closed;
};

// Runs the gdal_contour program on the DEM and reads its GeoJSON back as lines grouped by level.
// If the output can't be opened the map is empty, which the caller sees as a mismatch.
std::map<double, std::vector<GDAL_LINE>> RunGdalContour(const fs::path& dem, int interval, double offset)
{
    const fs::path out = dem.parent_path() / "contours.geojson";
    // The output name is the same for each DEM in a folder, so without this a failed run could
    // pass off the previous DEM's lines as its own.
    fs::remove(out);
    QProcess process;
    process.start("gdal_contour", {"-q", "-a", "elev", "-i", QString::number(interval), "-off",
                                   QString::number(offset, 'f', 6), "-f", "GeoJSON",
                                   QString::fromStdString(dem.string()), QString::fromStdString(out.string())});
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::map<double, std::vector<GDAL_LINE>> lines;
    GDALDatasetH ds = GDALOpenEx(out.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return lines;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        const double level = OGR_F_GetFieldAsDouble(f, OGR_F_GetFieldIndex(f, "elev"));
        // The geometry belongs to the feature, so its points are copied out before the feature is
        // destroyed.
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        GDAL_LINE line;
        for (int i = 0; i < OGR_G_GetPointCount(g); ++i)
            line.points.emplace_back(OGR_G_GetX(g, i) - 0.5, -OGR_G_GetY(g, i) - 0.5);
        // placeholder
        line.closed = line.points.size() > 1 && line.points.front() == line.points.back();
        lines[level].push_back(std::move(line));
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return lines;
}

} // namespace

TEST(ContourMaker, MatchesGdalContour)
{
    struct Row {
        const char* name;
        std::function<float(int, int)> height;
        int interval;
    } rows[] = {
        {"peak", [](int r, int c) { return 100.0f + Peak(r, c, 30, 25, 1000, 150); }, 150},
        // The saddle between the tops lies near 100 + 2 * 900 * exp(-16^2 / 80) = 173.
        {"two peaks", [](int r, int c) { return 100.0f + Peak(r, c, 30, 16, 900, 80) + Peak(r, c, 30, 48, 900, 80); },
         130},
    };
    const fs::path folder = testing_support::MakeTempFolder("contours");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CContourMaker m;
        Fill(m, 64, 60, row.height);
        // Levels kept off the samples and off the saddle.
        m.m_fMinLevel = std::floor(m.m_fMinLevel) + 0.375f;
        const fs::path dem = folder / (std::string(row.name) + ".tif");
        WriteDem(dem, m);
        m.Generate(row.interval);
        const auto gdal = RunGdalContour(dem, row.interval, m.m_fMinLevel);
        // Adding IsClosed() creates the entry even when it adds 0, so a level with open lines only
        // still appears. The comparison therefore covers the set of levels as well as the number
        // of rings on each.
        std::map<double, int> oursClosed, gdalClosed;
        for (int i = 0; i < m.GetCount(); ++i)
            oursClosed[m.GetAt(i)->level] += m.GetAt(i)->IsClosed();
        for (const auto& [level, lines] : gdal)
            for (const GDAL_LINE& l : lines)
                gdalClosed[level] += l.closed;
        EXPECT_EQ(oursClosed, gdalClosed);
        ASSERT_GT(m.GetCount(), 3);
        for (int i = 0; i < m.GetCount(); ++i) {
            const CContourPiece& p = *m.GetAt(i);
            auto it = gdal.find(double(p.level));
            ASSERT_NE(it, gdal.end()) << p.level;
            for (const V& v : p.points) {
                // Vertices may come in another order or start elsewhere on a ring, so each one is
                // checked against the nearest GDAL vertex of its level instead of the one at the
                // same index.
                double best = 1e9;
                for (const GDAL_LINE& l : it->second)
                    for (const V& g : l.points)
                        best = std::min(best, std::hypot(v.x - g.x, v.y - g.y));
                EXPECT_LT(best, 0.001) << p.level << " at " << v.x << "," << v.y;
            }
        }
    }
}

namespace {

// Hills and valleys with ripples, on a grid of about n x n.
double Terrain(int r, int c, int n)
{
    const double x = double(c) / n, y = double(r) / n;
    double h = 400 + 300 * std::sin(6.1 * x) * std::cos(4.3 * y);
    const double hills[][3] = {{0.3, 0.3, 900}, {0.7, 0.4, 700}, {0.5, 0.8, 1100}};
    for (const auto& hill : hills)
        h += hill[2] * std::exp(-((x - hill[0]) * (x - hill[0]) + (y - hill[1]) * (y - hill[1])) / 0.02);
    return h + 25 * std::sin(9 * x + 13 * y) * std::sin(7 * y);
}

// Falls by slope per cell in a straight line, so samples at whole distances from the top get whole
// heights that can be put exactly on a level.
double Cone(int r, int c, double cr, double cc, double top, double slope)
{
    return top - slope * std::hypot(r - cr, c - cc);
}

} // namespace

TEST(ContourMaker, SamplesOnLevelsMatchGdal)
{
    // Each row is a grid with samples exactly on contour levels, where a tracer must decide which
    // side such a sample belongs to. The witness pins one of them: (0, 5) on the edge cone is 2000
    // - 50 * 10 = 1500, six steps of 250 above 0.
    struct Row {
        const char* name;
        int cols, rows;
        std::function<double(int r, int c)> height; // rounded to whole metres
        int interval;
        bool lowestBase; // else levels from 0
        bool smooth;     // the program's own path: smoothed after the levels are taken
        int witnessR, witnessC; // a sample that lies on a level, or -1
    } rows[] = {
        // Between the tops the saddle sample (10, 20) is exactly 1000.
        {"saddle sample on the level", 41, 21,
         [](int r, int c) { return std::max(Cone(r, c, 10, 10, 2000, 100), Cone(r, c, 10, 30, 2000, 100)); }, 250,
         false, false, 10, 20},
        // Saddle cells everywhere, level 100 through whole rows and columns.
        {"saddles on the level", 40, 30, [](int r, int c) { return 100 + 50 * std::sin(0.9 * r) * std::sin(0.9 * c); },
         10, false, false, 0, 7},
        {"ring through samples on the level", 21, 21, [](int r, int c) { return Cone(r, c, 10, 10, 2000, 150); }, 250,
         false, false, 5, 10},
        // A cone whose top lies on the first row: samples of 1000 on the edge.
        {"samples on the level at the edge", 31, 21, [](int r, int c) { return Cone(r, c, 0, 15, 2000, 50); }, 250,
         false, false, 0, 5},
        {"integer grid, integer levels", 90, 70, [](int r, int c) { return Terrain(r, c, 80); }, 10, true, false, -1,
         -1},
        // Terraces 5 m apart: their smoothed insides keep whole heights.
        {"smoothed terraces", 90, 70, [](int r, int c) { return 5 * std::round(Terrain(r, c, 80) / 5); }, 5, true, true,
         -1, -1},
        {"smoothed integer grid", 90, 70, [](int r, int c) { return Terrain(r, c, 50); }, 10, true, true, -1, -1},
    };
    GDALAllRegister();
    const fs::path folder = testing_support::MakeTempFolder("contour-levels");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The DEM as an elevation tile holds it: whole metres in a GeoTIFF.
        const fs::path file = folder / (std::string(row.name) + ".tif");
        {
            GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), row.cols, row.rows, 1, GDT_Int16,
                                         nullptr);
            ASSERT_NE(ds, nullptr);
            double gt[6] = {0, 1, 0, 0, 0, -1};
            GDALSetGeoTransform(ds, gt);
            std::vector<short> data;
            for (int r = 0; r < row.rows; ++r)
                for (int c = 0; c < row.cols; ++c)
                    data.push_back(short(std::lround(row.height(r, c))));
            ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, row.cols, row.rows, data.data(), row.cols,
                                   row.rows, GDT_Int16, 0, 0),
                      CE_None);
            GDALClose(ds);
        }
        GDALDatasetH dem = GDALOpen(file.c_str(), GA_ReadOnly);
        ASSERT_NE(dem, nullptr);
        std::vector<float> heights(size_t(row.cols) * size_t(row.rows));
        // GDAL converts the file's 16-bit integers to float while reading, so both contour
        // generators start from the same rounded heights.
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dem, 1), GF_Read, 0, 0, row.cols, row.rows, heights.data(), row.cols,
                               row.rows, GDT_Float32, 0, 0),
                  CE_None);
        CContourMaker m;
        Fill(m, row.cols, row.rows, [&](int r, int c) { return heights[size_t(r) * size_t(row.cols) + size_t(c)]; });
        // Fill has set the base to the lowest sample. The grids built around multiples of their
        // interval need it at 0.
        if (!row.lowestBase)
            m.m_fMinLevel = 0;
        if (row.witnessR >= 0) {
            EXPECT_EQ(std::fmod(m.Height(row.witnessR, row.witnessC) - m.m_fMinLevel, float(row.interval)), 0.0f);
        }
        GDALDatasetH source = dem;
        // The file holds the unsmoothed heights, so GDAL is given the smoothed ones through a
        // dataset in memory, kept as floats because smoothing gives fractions. Refilling heights
        // also makes the count below look at the smoothed samples. The level range stays as Fill
        // took it before smoothing.
        if (row.smooth) {
            m.Smooth();
            source = GDALCreate(GDALGetDriverByName("MEM"), "smoothed", row.cols, row.rows, 1, GDT_Float32, nullptr);
            double gt[6] = {0, 1, 0, 0, 0, -1};
            GDALSetGeoTransform(source, gt);
            for (int r = 0; r < row.rows; ++r)
                for (int c = 0; c < row.cols; ++c)
                    heights[size_t(r) * size_t(row.cols) + size_t(c)] = m.Height(r, c);
            ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(source, 1), GF_Write, 0, 0, row.cols, row.rows, heights.data(),
                                   row.cols, row.rows, GDT_Float32, 0, 0),
                      CE_None);
        }
        // The case is there: samples that lie exactly on a level.
        int onLevel = 0;
        for (float h : heights)
            onLevel += h > m.m_fMinLevel && h < m.m_fMaxLevel && std::fmod(h - m.m_fMinLevel, float(row.interval)) == 0;
        EXPECT_GT(onLevel, 0);

        m.Generate(row.interval);
        GDALDatasetH lines = gdal_contours::Run(GDALGetRasterBand(source, 1), m.m_fMinLevel, row.interval);
        ASSERT_NE(lines, nullptr);
        const gdal_contours::SUMS gdal = gdal_contours::Sum(lines, row.cols, row.rows, m.m_nMinPoints);
        GDALClose(lines);
        // Without smoothing source is the same handle as dem, and closing both would close one
        // dataset twice.
        if (source != dem)
            GDALClose(source);
        GDALClose(dem);
        const gdal_contours::SUMS ours = gdal_contours::Sum(m);
        // Guards against a comparison that passes because there was little or nothing to compare.
        ASSERT_GE(gdal.size(), 2u);
        // Lines are compared per level by total length, rings and open lines, so the two
        // generators may order or split up their points differently.
        for (const gdal_contours::DIFFERENCE& d : gdal_contours::Differences(ours, gdal, m.m_fMaxLevel))
            ADD_FAILURE() << "level " << d.level << ": length " << d.ours.length << " against GDAL's " << d.gdal.length
                          << ", rings " << d.ours.rings << " against " << d.gdal.rings << ", open lines "
                          << d.ours.open << " against " << d.gdal.open;
    }
}

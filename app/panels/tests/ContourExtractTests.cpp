// The elevation preview over a DEM the test writes, and the contour
// extraction dialog over a recording map.

#include "app/panels/DlgContourExtract.h"
#include "app/panels/StcDemPreview.h"

#include "basekit/ListCtrlEx.h"
#include "opt/Option.h"
#include "terrainkit/SRTM.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QLineEdit>

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using V = CVec2Temp<double>;

namespace {

// Samples lie on both edges of the degree, so 1201 of them are 1/1200 degree apart.
constexpr int TILE = 1201;
constexpr short VOID_HEIGHT = -32768;

// A flat plain at 1000 m with a round hill of 800 m at (116.5, 39.5), and a
// void at one sample near (116.35, 39.35).
short TileHeight(int col, int row)
{
    // Column 0 is 116.0 and row 0 is 40.0, with rows running south. The void at column 420, row
    // 780 is therefore at 116 + 0.35 and 40 - 0.65.
    const double lon = 116.0 + col / double(TILE - 1), lat = 40.0 - row / double(TILE - 1);
    if (col == 420 && row == 780)
        return VOID_HEIGHT;
    // The hill falls off smoothly and has no rim: at 0.16 degrees from the top, twice the 0.08
    // scale, 800 * exp(-4) leaves about 15 m above the plain.
    const double d2 = ((lon - 116.5) * (lon - 116.5) + (lat - 39.5) * (lat - 39.5)) / (0.08 * 0.08);
    return short(std::lround(1000 + 800 * std::exp(-d2)));
}

// The ASTER-named GeoTIFF of the cell (116, 39) in its cache folder, made once.
const fs::path& DemCache()
{
    // A function-local static, so the tile is written on the first call and shared by the later
    // tests, which must not change it.
    static const fs::path root = [] {
        const fs::path cache = testing_support::MakeTempFolder("contour-dem");
        fs::create_directories(cache / "dem" / "astgtm");
        GDALAllRegister();
        const fs::path tif = cache / "dem" / "astgtm" / "ASTGTM2_N39E116_dem.tif";
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), tif.c_str(), TILE, TILE, 1, GDT_Int16, nullptr);
        const double step = 1.0 / (TILE - 1);
        // GDAL wants the outer corner of the first pixel, while the heights belong to pixel
        // centres. Half a step outwards puts the centre of column 0 exactly on 116 and that of row
        // 0 on 40.
        double gt[6] = {116 - step / 2, step, 0, 40 + step / 2, 0, -step};
        GDALSetGeoTransform(ds, gt);
        GDALSetProjection(ds, "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                              "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
        std::vector<short> data(size_t(TILE) * TILE);
        for (int row = 0; row < TILE; ++row)
            for (int col = 0; col < TILE; ++col)
                data[size_t(row) * TILE + size_t(col)] = TileHeight(col, row);
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        GDALSetRasterNoDataValue(band, VOID_HEIGHT);
        GDALRasterIO(band, GF_Write, 0, 0, TILE, TILE, data.data(), TILE, TILE, GDT_Int16, 0, 0);
        // Closing flushes the dataset to disk; the file must not be read before this.
        GDALClose(ds);
        return cache;
    }();
    return root;
}

class ContourDem : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousOption = theOption;
        m_previousSrtm = theSrtm;
        m_option.m_strCachePath = (DemCache().string() + "/").c_str();
        m_option.m_nDemSource = 2;
        theOption = &m_option;
        m_srtm = std::make_unique<CSRTM>();
        theSrtm = m_srtm.get();
    }
    void TearDown() override
    {
        // The globals are put back before m_srtm and m_option are destroyed with the fixture, so
        // neither is left pointing at a dead object.
        theSrtm = m_previousSrtm;
        theOption = m_previousOption;
    }
    COption m_option;
    COption* m_previousOption = nullptr;
    CSRTM* m_previousSrtm = nullptr;
    std::unique_ptr<CSRTM> m_srtm;
};

} // namespace

TEST_F(ContourDem, SetBoundSizesTheGrid)
{
    // The wanted count is an upper limit, because the grid is not made finer than the DEM. One
    // degree at 200 gives steps of 0.005, but 0.1 degree holds just 120 steps of 1/1200, so 120
    // columns come out. A case with cols 0 checks neither rows nor step.
    struct Row {
        const char* what;
        V lt, br;
        int wanted;
        int cols, rows;
        double stepX;
    } rows[] = {
        {"1 degree at 200", V(116.0, 39.9), V(117.0, 39.0), 200, 200, 200, 0.005},
        {"0.1 degree at 200", V(116.4, 39.6), V(116.5, 39.5), 200, 120, 120, 1.0 / 1200},
        {"empty", V(116.4, 39.6), V(116.4, 39.5), 200, 0, 0, 0},
        {"inverted", V(116.5, 39.6), V(116.4, 39.5), 200, 0, 0, 0},
        {"upside down", V(116.4, 39.5), V(116.5, 39.6), 200, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CStcDemPreview preview;
        preview.SetBound(row.lt, row.br, row.wanted, row.wanted);
        EXPECT_EQ(preview.m_maker.m_nCols, row.cols);
        if (row.cols) {
            EXPECT_EQ(preview.m_maker.m_nRows, row.rows);
            EXPECT_NEAR(preview.m_vStep.x, row.stepX, 1e-12);
            EXPECT_EQ(preview.m_picture.size(), QSize(row.cols, row.rows));
        } else {
            EXPECT_TRUE(preview.m_picture.isNull());
            // Generating on an empty grid must be harmless and yield no pieces.
            preview.m_maker.Generate(10);
            EXPECT_EQ(preview.m_maker.GetCount(), 0);
        }
    }
    // The rows follow the window's proportions: 200 * 600 / 800 is 150. A width of zero leaves the
    // count as given instead of dividing by it, and the last case stays at 2000 where the
    // proportion would ask for 200000.
    EXPECT_EQ(CDlgContourExtract::RowsWanted(200, QSize(800, 600)), 150);
    EXPECT_EQ(CDlgContourExtract::RowsWanted(200, QSize(0, 600)), 200);
    EXPECT_EQ(CDlgContourExtract::RowsWanted(2000, QSize(10, 1000)), 2000);
}

TEST_F(ContourDem, PictureShowsTheUnsmoothedHeightsAndHolesKeepTheLevels)
{
    CStcDemPreview preview;
    // The box holds the void sample at (116.35, 39.35).
    preview.SetBound(V(116.3, 39.7), V(116.7, 39.3), 120, 120);
    ASSERT_EQ(preview.m_maker.m_nCols, 120);
    const int rows = preview.m_maker.m_nRows;
    int holes = 0;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < preview.m_maker.m_nCols; ++i) {
            // Picture row 0 is the north edge, but the origin is the south-west corner, so the row
            // is flipped: j = rows - 1 gives the origin's latitude.
            V pos(preview.m_vOrigin.x + i * preview.m_vStep.x, preview.m_vOrigin.y + (rows - j - 1) * preview.m_vStep.y);
            float h = 0;
            theSrtm->GetAltitude(pos, h, 1);
            holes += h == CSRTM::NO_DATA;
            const auto rgb = CSRTM::GetGMColor(h);
            ASSERT_EQ(preview.m_picture.pixel(i, j), qRgb(rgb[0], rgb[1], rgb[2])) << i << "," << j;
        }
    EXPECT_GE(holes, 1);
    // The void's -32768 must not count as the lowest level. The summit at (116.5, 39.5) is a grid
    // point too, which brings the maximum close to 1800.
    EXPECT_FLOAT_EQ(preview.m_maker.m_fMinLevel, 1000);
    EXPECT_NEAR(preview.m_maker.m_fMaxLevel, 1800, 1);
    // Grid units back to degrees: (0, rows - 1) is the south-west sample.
    V sw(0, rows - 1);
    preview.GridToGeo(sw);
    EXPECT_DOUBLE_EQ(sw.x, 116.3);
    EXPECT_DOUBLE_EQ(sw.y, 39.3);
}

namespace {

struct RecordingMap {
    struct Lines {
        std::string name;
        std::vector<V> points;
    };
    std::vector<Lines> added;
    // The addLines callback keeps a pointer to this recorder, so the recorder has to outlive the
    // dialog; the tests declare it first for that reason.
    CDlgContourExtract::MAP Map()
    {
        CDlgContourExtract::MAP m;
        m.viewBound = [](V& lt, V& br) {
            lt = V(116.3, 39.7);
            br = V(116.7, 39.3);
            return true;
        };
        // A square window asks for as many rows as columns.
        m.windowSize = [] { return QSize(800, 800); };
        m.zoom = [] { return 10; };
        m.addLines = [this](const char* name, std::vector<V>& points) { added.push_back({name, points}); };
        return m;
    }
};

void SetText(CDlgContourExtract& dlg, UINT id, const char* text)
{
    // The control is looked up by its object name and used without a check, so the id must exist
    // in the dialog.
    dlg.findChild<QLineEdit*>(ControlName(id))->setText(QString::fromUtf8(text));
}

} // namespace

TEST_F(ContourDem, DialogSamplesGeneratesListsAndAddsTheLine)
{
    RecordingMap map;
    CDlgContourExtract dlg;
    dlg.SetMap(map.Map());
    dlg.show();
    QApplication::processEvents();
    // Showing the dialog has already filled this field with the western edge from viewBound.
    EXPECT_EQ(dlg.findChild<QLineEdit*>(ControlName(1337))->text(), "116.3");
    SetText(dlg, CDlgContourExtract::IDC_SAMPLES, "120");
    SetText(dlg, CDlgContourExtract::IDC_SPACING, "250");
    // Sampling fills the grid that the generate command then works on, so the two must run in this
    // order.
    dlg.OnCommand(CDlgContourExtract::IDC_SAMPLE);
    CStcDemPreview* preview = dlg.GetPreview();
    ASSERT_EQ(preview->m_maker.m_nCols, 120);
    dlg.OnCommand(CDlgContourExtract::IDC_GENERATE);
    CListCtrlEx* list = dlg.GetLines();
    ASSERT_GE(list->GetItemCount(), 1);
    int row1250 = -1;
    for (int r = 0; r < list->GetItemCount(); ++r) {
        // The item data, not the row number, is the index into the maker's pieces, so the lookup
        // holds however the rows are ordered.
        const CContourPiece& piece = *preview->m_maker.GetAt(int(list->GetItemData(r)));
        EXPECT_EQ(list->GetItemText(r, 1).str(), std::to_string(piece.points.size()));
        // With a spacing of 250 and heights from 1000 to about 1800, 1250 is a level that surely
        // crosses the hill.
        if (list->GetItemText(r, 0) == "1250")
            row1250 = r;
    }
    ASSERT_GE(row1250, 0);
    const CContourPiece& piece = *preview->m_maker.GetAt(int(list->GetItemData(row1250)));

    // Choosing the row turns its line red in the preview.
    preview->resize(200, 200);
    // Renders first and reads piece.screen afterwards. It looks at the 3 x 3 pixels around each
    // point, as cutting off fractions can miss a thin line by one. A point can add up to nine
    // hits, so the result is a measure, not a count of points.
    auto redPixels = [&] {
        const QImage image = preview->Render(preview->size());
        int red = 0;
        for (const auto& s : piece.screen)
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    const QPoint p(int(s.X) + dx, int(s.Y) + dy);
                    if (image.rect().contains(p) && image.pixel(p) == qRgb(255, 0, 0))
                        ++red;
                }
        return red;
    };
    // No red before the choice, so red found afterwards comes from the selection.
    EXPECT_EQ(redPixels(), 0);
    list->SelectRow(row1250);
    EXPECT_EQ(preview->GetSelected(), int(list->GetItemData(row1250)));
    EXPECT_GT(redPixels(), int(piece.screen.size()) / 2);

    // The double click adds one polyline named after its level.
    dlg.OnDblClickLines();
    ASSERT_EQ(map.added.size(), 1u);
    EXPECT_EQ(map.added[0].name, "1250");
    ASSERT_EQ(map.added[0].points.size(), piece.points.size());
    for (size_t k = 0; k < piece.points.size(); ++k) {
        // The map receives degrees, not grid units. Grid rows count from the north, so y is
        // flipped: a point at y = rows - 1 lands on 39.3, the southern edge.
        EXPECT_DOUBLE_EQ(map.added[0].points[k].x, preview->m_vStep.x * piece.points[k].x + 116.3);
        EXPECT_DOUBLE_EQ(map.added[0].points[k].y,
                         (preview->m_maker.m_nRows - piece.points[k].y - 1) * preview->m_vStep.y + 39.3);
    }
}

TEST_F(ContourDem, DialogRefusesOutOfRangeFields)
{
    struct Row {
        UINT id;
        const char* text;
        UINT command;
    } rows[] = {{CDlgContourExtract::IDC_SPACING, "5", CDlgContourExtract::IDC_GENERATE},
                {CDlgContourExtract::IDC_SAMPLES, "0", CDlgContourExtract::IDC_SAMPLE},
                {CDlgContourExtract::IDC_SAMPLES, "3000", CDlgContourExtract::IDC_SAMPLE}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        RecordingMap map;
        // A new dialog for each case, so that the empty grid and list show what this one command
        // did.
        CDlgContourExtract dlg;
        dlg.SetMap(map.Map());
        dlg.show();
        QApplication::processEvents();
        SetText(dlg, row.id, row.text);
        // Must be in place before the command, because the refusal opens a message box that would
        // otherwise wait for a user. Exactly one box is expected.
        testing_support::ScopedMessageBoxAnswers answers;
        dlg.OnCommand(row.command);
        EXPECT_EQ(answers.Asked().size(), 1u);
        // The spacing case never samples, so there the grid is empty from the start; in the two
        // sample cases the zero shows that the refused command did not touch it.
        EXPECT_EQ(dlg.GetPreview()->m_maker.m_nCols, 0);
        EXPECT_EQ(dlg.GetLines()->GetItemCount(), 0);
    }
}

#include "app/views/GPMosaicExport.h"

#include "FakeGEPlugin.h"

#include "basekit/ShellOpen.h"
#include "basekit/ThreadEx.h"
#include "geodex/Coordinate.h"
#include "globelink/GPWorkFiles.h"
#include "opt/Option.h"
#include "testing/Testing.h"
#include "win/MessageBox.h"

#include <QImage>
#include <QUrl>

#include <gdal.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

// A temporary folder, the options, a fake plug-in on a bridge, and the
// messages the run shows.
class Rig {
public:
    explicit Rig(const char* name) : m_prev(theOption)
    {
        root = ts::MakeTempFolder(name);
        fs::create_directories(root / "temp");
        fs::create_directories(root / "out");
        option.m_strTempPath = ((root / "temp").string() + "/").c_str();
        option.m_bLog = 0;
        theOption = &option;
        fake = std::make_shared<FakeGEPlugin>();
        fake->com = &bridge;
        bridge.AttachPlugin(fake);
        m_prevBox = SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
            messages.push_back(r.text.GetString());
            return IDOK;
        });
        m_prevShell = SetShellOpener([](const QUrl&) { return true; });
    }
    ~Rig()
    {
        SetShellOpener(m_prevShell);
        SetMessageBoxAnswerer(m_prevBox);
        theOption = m_prev;
    }
    GP_MOSAIC_PARAMS Params(const char* file, double seLng, double seLat)
    {
        GP_MOSAIC_PARAMS p;
        p.strPath = (root / "out" / file).string().c_str();
        p.nw = {0, 0};
        p.se = {seLng, seLat};
        p.fAltitude = 1000;
        // The snapshot area is 40 x 30 pixels.
        p.renderSize = CSize(40 + 88, 30 + 163);
        return p;
    }
    std::string Temp(const char* name) const { return (root / "temp" / name).string(); }

    fs::path root;
    COption option;
    CGEPluginCom bridge;
    std::shared_ptr<FakeGEPlugin> fake;
    std::vector<std::string> messages;

private:
    COption* m_prev;
    MessageBoxAnswerer m_prevBox;
    SHELL_OPENER m_prevShell;
};

// The cells' colours where the joined picture should have them.
void ExpectCells(const QImage& image, int columns, int rows)
{
    ASSERT_EQ(image.width(), 40 * columns);
    ASSERT_EQ(image.height(), 30 * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            EXPECT_EQ(image.pixel(c * 40 + 20, r * 30 + 15) | 0xff000000u,
                      FakeGEPlugin::CellColour(c * 1.0, -r * 0.75, 1.0, 0.75) | 0xff000000u)
                << c << "," << r;
            EXPECT_EQ(image.pixel(c * 40, r * 30) | 0xff000000u, qRgb(255, 255, 255)) << c << "," << r;
        }
}

} // namespace

TEST(GPMosaic, BaseNameAndEstimates)
{
    const struct {
        const char* path;
        const char* base;
    } names[] = {{"/a/map.jpg", "/a/map"}, {"/a/m.y.tif", "/a/m.y"}, {"/a.b/map", "/a.b/map"}, {"/a/b.x", "/a/b"}};
    for (const auto& k : names)
        EXPECT_STREQ(CGPMosaicExport::BaseName(k.path), k.base) << k.path;

    int columns = 0, rows = 0;
    // A box narrower than one snapshot is one column; parts round up.
    ASSERT_TRUE(CGPMosaicExport::EstimateCells({0, 0}, {0.5, -2}, 0, 0, 1, -0.75, columns, rows));
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(rows, 3);
    ASSERT_TRUE(CGPMosaicExport::EstimateCells({0, 0}, {2.5, -0.7}, 0, 0, 1, -0.75, columns, rows));
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 1);
    // A bound the plug-in did not give divides by nothing.
    EXPECT_FALSE(CGPMosaicExport::EstimateCells({0, 0}, {2.5, -0.7}, 0, 0, 0, 0, columns, rows));
}

TEST(GPMosaic, WholeRunJoinsTheCells)
{
    Rig rig("gpwhole");
    CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
    CThreadEx thread;
    GP_MOSAIC_PARAMS p = rig.Params("map.png", 2.5, -1.0);
    ASSERT_EQ(worker.Run(p, thread), 1);
    EXPECT_EQ(worker.m_nColumns, 3);
    EXPECT_EQ(worker.m_nRows, 2);
    EXPECT_EQ(worker.m_nSnapped, 6);
    EXPECT_EQ(rig.messages, std::vector<std::string>{"拼接完毕"});
    ExpectCells(QImage(QString::fromUtf8(p.strPath.GetString())), 3, 2);
    GP_CELL_LIST list;
    ASSERT_TRUE(list.Load(rig.Temp("gp.lst").c_str()));
    EXPECT_EQ(list.nColumns, 3);
    EXPECT_EQ(list.nRows, 2);
    EXPECT_FALSE(fs::exists(rig.Temp("gp.exp")));
    GP_CELL_DATA cell;
    ASSERT_TRUE(cell.Load(rig.Temp("gp_2_1.dat").c_str()));
    EXPECT_DOUBLE_EQ(cell.lng, 2);
    EXPECT_DOUBLE_EQ(cell.north, -0.75);
    // No log asked for: no description and no log file.
    for (const auto& entry : fs::directory_iterator(rig.root / "out"))
        EXPECT_TRUE(entry.path().extension() != ".kep" && entry.path().extension() != ".txt") << entry.path();
    // The camera is back where it was.
    EXPECT_EQ(rig.fake->lon, 0);
    EXPECT_EQ(rig.fake->alt, 1000);
}

// Cancel after three cells, then resume: the same picture as one run.
TEST(GPMosaic, CancelAndResume)
{
    Rig rig("gpresume");
    CThreadEx thread;
    GP_MOSAIC_PARAMS p = rig.Params("map.png", 4.5, -1.0);
    {
        CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
        worker.m_progress = [&](float) {
            if (worker.m_nSnapped == 3)
                thread.RequestQuit();
        };
        EXPECT_EQ(worker.Run(p, thread), 0);
    }
    GP_EXPORT_STATE state;
    ASSERT_TRUE(state.Load(rig.Temp("gp.exp").c_str()));
    EXPECT_EQ(state.nColumn, 3);
    EXPECT_EQ(state.nRow, 0);
    EXPECT_EQ(state.nextLng, 3.0f);
    EXPECT_FALSE(fs::exists(p.strPath.GetString()));

    CThreadEx again;
    CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
    float firstDone = -1;
    worker.m_progress = [&](float) {
        if (firstDone < 0)
            firstDone = worker.m_fDone;
    };
    // The resume file's values win over the new ones.
    GP_MOSAIC_PARAMS other = rig.Params("other.png", 1, -1);
    ASSERT_EQ(worker.Run(other, again), 1);
    EXPECT_EQ(firstDone, 4.0f) << "three counted done before the first new cell";
    EXPECT_EQ(worker.m_nSnapped, 7);
    EXPECT_FALSE(fs::exists(rig.Temp("gp.exp")));
    EXPECT_FALSE(fs::exists(other.strPath.GetString()));
    ExpectCells(QImage(QString::fromUtf8(p.strPath.GetString())), 5, 2);
}

// A cell the camera cannot reach ends the run there, told, and is taken
// again by the next start.
TEST(GPMosaic, FailingCellEndsTheRun)
{
    Rig rig("gpfail");
    rig.fake->failingMoves = {5};
    CThreadEx thread;
    GP_MOSAIC_PARAMS p = rig.Params("map.png", 2.5, -1.0);
    CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
    EXPECT_EQ(worker.Run(p, thread), 0);
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_NE(rig.messages[0].find("第2列第2行"), std::string::npos) << rig.messages[0];
    GP_EXPORT_STATE state;
    ASSERT_TRUE(state.Load(rig.Temp("gp.exp").c_str()));
    EXPECT_EQ(state.nColumn, 1);
    EXPECT_EQ(state.nRow, 1);
    CThreadEx again;
    CGPMosaicExport resume(rig.bridge, rig.option.m_strTempPath);
    ASSERT_EQ(resume.Run(p, again), 1);
    ExpectCells(QImage(QString::fromUtf8(p.strPath.GetString())), 3, 2);
}

TEST(GPMosaic, Refusals)
{
    {
        Rig rig("gpdisk");
        CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
        ULONGLONG asked = 0;
        worker.m_freeSpace = [&](const char*) { return asked = 100ull << 20; };
        CThreadEx thread;
        EXPECT_EQ(worker.Run(rig.Params("map.png", 2.5, -1.0), thread), 0);
        EXPECT_EQ(asked, 100ull << 20);
        ASSERT_EQ(rig.messages.size(), 1u);
        EXPECT_EQ(rig.messages[0].rfind("系统缓存空间不足,无法继续进行!(至少需要", 0), 0u) << rig.messages[0];
        EXPECT_EQ(worker.m_nSnapped, 0);
        EXPECT_TRUE(fs::exists(rig.Temp("gp.exp")));
    }
    for (CSize size : {CSize(88, 300), CSize(200, 163)}) {
        Rig rig("gpsmall");
        CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
        GP_MOSAIC_PARAMS p = rig.Params("map.png", 2.5, -1.0);
        p.renderSize = size;
        CThreadEx thread;
        EXPECT_EQ(worker.Run(p, thread), 0);
        ASSERT_EQ(rig.messages.size(), 1u);
        EXPECT_NE(rig.messages[0].find("太小"), std::string::npos);
        EXPECT_EQ(worker.m_nSnapped, 0);
    }
}

TEST(GPMosaic, LogFiles)
{
    Rig rig("gplog");
    rig.option.m_bLog = 1;
    CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
    CThreadEx thread;
    ASSERT_EQ(worker.Run(rig.Params("map.png", 1.5, -0.5), thread), 1);
    int kep = 0, txt = 0;
    for (const auto& entry : fs::directory_iterator(rig.root / "out")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".kep") {
            ++kep;
            EXPECT_EQ(name.rfind("map ", 0), 0u) << name;
            const auto bytes = ts::ReadFileBytes(entry.path());
            const std::string text(bytes.begin(), bytes.end());
            EXPECT_EQ(text.rfind("NAME: map.png\nLAYER: GP\nDELAY: 0\nFULLSCREEN: 0\nCOORD: 0\nBOUND: ", 0), 0u);
        }
        txt += entry.path().extension() == ".txt";
    }
    EXPECT_EQ(kep, 1);
    EXPECT_EQ(txt, 1);
}

// The world file of a geographic mosaic puts its corners where the first
// and last cells lie, within a pixel on each axis.
TEST(GPMosaic, WorldFile)
{
    Rig rig("gpworld");
    CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
    CThreadEx thread;
    // Away from the equator, where one pixel size for both axes is wrong.
    rig.fake->snapLat = 0.5;
    GP_MOSAIC_PARAMS p = rig.Params("map.tif", 3.5, -1.2);
    p.nw = {0, 60};
    p.se = {2.5, 59};
    p.bGeographic = 1;
    ASSERT_EQ(worker.Run(p, thread), 1);
    EXPECT_TRUE(fs::exists(rig.root / "out" / "map.tfw"));
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(p.strPath.GetString(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    GDALClose(ds);
    double x0 = 0, y0 = 60, x1 = 3, y1 = 59;
    CCoordinate::ConvertCoordniteLnglat2MCT(x0, y0);
    CCoordinate::ConvertCoordniteLnglat2MCT(x1, y1);
    EXPECT_NEAR(gt[0], x0, std::abs(gt[1]));
    EXPECT_NEAR(gt[3], y0, std::abs(gt[5]));
    EXPECT_NEAR(gt[0] + w * gt[1], x1, std::abs(gt[1]));
    EXPECT_NEAR(gt[3] + h * gt[5], y1, std::abs(gt[5]));
}

// A model export samples each cell's heights on a grid of 50-pixel steps,
// both ends included, and joins the picture as JPEG beside.
TEST(GPMosaic, CellHeights)
{
    Rig rig("gpdem");
    rig.fake->snapWidth = 100;
    rig.fake->snapHeight = 100;
    CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
    CThreadEx thread;
    GP_MOSAIC_PARAMS p = rig.Params("map.x", 1.5, -0.5);
    p.renderSize = CSize(100 + 88, 100 + 163);
    ASSERT_EQ(worker.Run(p, thread), 1);
    EXPECT_TRUE(fs::exists(rig.root / "out" / "map.jpg"));
    GP_CELL_HEIGHTS dem;
    ASSERT_TRUE(dem.Load(rig.Temp("gp_1_0.dem").c_str()));
    EXPECT_EQ(dem.west, 1.0f);
    EXPECT_EQ(dem.east, 2.0f);
    ASSERT_EQ(dem.heights.size(), 9u);
    // The fake's ground: 100 + 10 x longitude - 3 x latitude, at the client
    // point (5 + 50 i, 70 + 50 j).
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) {
            const double lon = 1.0 + (5 + 50 * i) * 1.0 / 100, lat = 0 - (70 + 50 * j) * 0.75 / 100;
            EXPECT_NEAR(dem.heights[size_t(j * 3 + i)], 100 + lon * 10 - lat * 3, 1e-9) << i << "," << j;
        }
    // The terrain was switched on for the heights only.
    EXPECT_EQ(rig.fake->terrain, 0);
}

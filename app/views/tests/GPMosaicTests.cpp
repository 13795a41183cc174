#include "app/views/GPMosaicExport.h"

#include "GPMosaicRig.h"

#include "basekit/AppProfile.h"
#include "basekit/DlgProgress.h"
#include "basekit/ShellOpen.h"
#include "basekit/ThreadEx.h"
#include "geodex/Coordinate.h"
#include "globelink/DlgExportImages.h"
#include "globelink/GPWorkFiles.h"
#include "opt/Option.h"
#include "planview/ChildView.h"
#include "planview/DlgRegion.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"
#include "transfile/FileDialogExport.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <gdal.h>
#include <ogr_srs_api.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>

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
    {
        // A resume file that cannot be read gives an empty box: told, and
        // the file is kept as it was.
        Rig rig("gpempty");
        ts::WriteFileBytes(rig.Temp("gp.exp"), {1, 2, 3});
        CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
        CThreadEx thread;
        EXPECT_EQ(worker.Run(rig.Params("map.png", 0, 0), thread), 0);
        ASSERT_EQ(rig.messages.size(), 1u);
        EXPECT_NE(rig.messages[0].find("范围是空的"), std::string::npos) << rig.messages[0];
        EXPECT_EQ(ts::ReadFileBytes(rig.Temp("gp.exp")), (std::vector<unsigned char>{1, 2, 3}));
        EXPECT_FALSE(fs::exists(rig.Temp("gp.lst")));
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
    const struct {
        const char* picture;
        const char* world;
    } cases[] = {{"map.tif", "tfw"}, {"map.jpg", "jpw"}, {"map.bmp", "bmw"}, {"map.png", "pnw"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.picture);
        Rig rig("gpworld");
        CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
        CThreadEx thread;
        // Away from the equator, where one pixel size for both axes is wrong.
        rig.fake->snapLat = 0.5;
        GP_MOSAIC_PARAMS p = rig.Params(k.picture, 3.5, -1.2);
        p.nw = {0, 60};
        p.se = {2.5, 59};
        p.bGeographic = 1;
        ASSERT_EQ(worker.Run(p, thread), 1);
        const fs::path world = (rig.root / "out" / "map.").string() + k.world;
        ASSERT_TRUE(fs::exists(world));
        GDALAllRegister();
        GDALDatasetH ds = GDALOpen(p.strPath.GetString(), GA_ReadOnly);
        ASSERT_TRUE(ds);
        const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
        GDALClose(ds);
        EXPECT_EQ(w, 3 * 40);
        EXPECT_EQ(h, 2 * 30);
        // GDAL's own reader of world files; it gives the outer corner of the
        // first pixel.
        double gt[6];
        ASSERT_TRUE(GDALReadWorldFile(p.strPath.GetString(), k.world, gt));
        EXPECT_EQ(gt[2], 0);
        EXPECT_EQ(gt[4], 0);
        // Through the system of the .prj beside it, as another GIS program
        // reads it.
        std::ifstream in(rig.root / "out" / "map.prj");
        const std::string prj((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char* lines[] = {const_cast<char*>(prj.c_str()), nullptr};
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr), wgs84 = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRImportFromESRI(srs, lines), OGRERR_NONE) << prj;
        ASSERT_EQ(OSRImportFromEPSG(wgs84, 4326), OGRERR_NONE);
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
        OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        OGRCoordinateTransformationH toDegrees = OCTNewCoordinateTransformation(srs, wgs84);
        ASSERT_TRUE(toDegrees);
        double x[2] = {gt[0], gt[0] + w * gt[1]}, y[2] = {gt[3], gt[3] + h * gt[5]};
        ASSERT_TRUE(OCTTransform(toDegrees, 2, x, y, nullptr));
        OCTDestroyCoordinateTransformation(toDegrees);
        OSRDestroySpatialReference(srs);
        OSRDestroySpatialReference(wgs84);
        EXPECT_NEAR(x[0], 0, 3.0 / w);
        EXPECT_NEAR(y[0], 60, 1.0 / h);
        EXPECT_NEAR(x[1], 3, 3.0 / w);
        EXPECT_NEAR(y[1], 59, 1.0 / h);
    }
    // No world file for a model export's picture.
    Rig rig("gpworldx");
    rig.fake->snapWidth = 100;
    rig.fake->snapHeight = 100;
    CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
    CThreadEx thread;
    GP_MOSAIC_PARAMS p = rig.Params("map.x", 0.5, -0.5);
    p.renderSize = CSize(100 + 88, 100 + 163);
    p.bGeographic = 1;
    ASSERT_EQ(worker.Run(p, thread), 1);
    EXPECT_TRUE(fs::exists(rig.root / "out" / "map.jpg"));
    EXPECT_FALSE(fs::exists(rig.root / "out" / "map.jpw"));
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

namespace {

// Answers the modal dialogs as they come up: the first step that takes the
// active one handles it (and is then used up); what no step takes is left
// alone. Records the kinds of dialog seen.
class DialogScript {
public:
    using Step = std::function<bool(QWidget*)>;
    explicit DialogScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(5);
    }
    std::vector<std::string> seen;
    size_t Done() const { return m_next; }

private:
    void Poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        // The file dialogs have no meta-object of their own.
        const std::string kind =
            dynamic_cast<CFileDialogExport*>(w) ? "CFileDialogExport" : w->metaObject()->className();
        if (seen.empty() || seen.back() != kind || w != m_last)
            seen.push_back(kind);
        m_last = w;
        for (size_t i = 0; i < m_steps.size(); ++i)
            if (!m_used[i] && m_steps[i](w)) {
                m_used[i] = true;
                ++m_next;
                break;
            }
    }
    std::vector<Step> m_steps;
    std::vector<bool> m_used = std::vector<bool>(m_steps.size());
    size_t m_next = 0;
    QWidget* m_last = nullptr;
    QTimer m_timer;
};

// The export dialog: the path chosen (empty: Cancel); the altitude it offered.
DialogScript::Step ExportFile(const std::string& path, float* altitude = nullptr)
{
    return [path, altitude](QWidget* w) {
        auto* file = dynamic_cast<CFileDialogExport*>(w);
        if (!file)
            return false;
        if (altitude)
            *altitude = file->m_fViewAltitude;
        if (path.empty()) {
            file->reject();
        } else {
            EXPECT_TRUE(testing_support::ChooseFile(*file, path));
        }
        return true;
    };
}

// Cancels a dialog of the kind.
template <class T> DialogScript::Step Cancel()
{
    return [](QWidget* w) {
        auto* dlg = dynamic_cast<T*>(w);
        if (!dlg || !dlg->isVisible())
            return false;
        dlg->reject();
        return true;
    };
}

// The region dialog with the box typed in.
DialogScript::Step Region(CVec2Temp<double> nw, CVec2Temp<double> se)
{
    return [nw, se](QWidget* w) {
        auto* dlg = dynamic_cast<CDlgRegion*>(w);
        if (!dlg || !dlg->isVisible())
            return false;
        const std::pair<UINT, double> fields[] = {{CDlgBound::IDC_WEST, nw.x}, {CDlgBound::IDC_NORTH, nw.y},
                                                  {CDlgBound::IDC_EAST, se.x}, {CDlgBound::IDC_SOUTH, se.y}};
        for (const auto& [id, value] : fields) {
            auto* edit = dlg->findChild<QLineEdit*>(ControlName(id));
            if (!edit)
                return false;
            edit->setText(QString::number(value));
        }
        QMetaObject::invokeMethod(dlg, "accept");
        return true;
    };
}

// A plug-in view that records the region bounds it is given.
class BoundView : public CChildView {
public:
    VIEW_TYPE GetViewType() override { return VIEW_GEPLUGIN; }
    const char* GetViewName() override { return "GEPluginView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 0; }
    QWidget* GetWnd() override { return nullptr; }
    void GetViewLayers(std::vector<int>& out) override { out.push_back(VIEW_GEPLUGIN); }
    void SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br) override { bounds.push_back({lt, br}); }
    std::vector<std::pair<CVec2Temp<double>, CVec2Temp<double>>> bounds;
};

// The program's own settings file kept inside the test's folder.
class ScopedProfile {
public:
    explicit ScopedProfile(const fs::path& folder)
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder.string()));
    }
};

} // namespace

// The export dialog offers the camera's altitude, the worker runs under the
// progress dialog in the plug-in window's corner, and the folder of the
// joined picture is opened.
TEST(GPMosaicStart, RunsTheExportAndOpensTheFolder)
{
    Rig rig("gpstart");
    ScopedProfile profile(rig.root / "profile");
    std::vector<QUrl> opened;
    const SHELL_OPENER previous = SetShellOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    QWidget window;
    window.resize(40 + 88, 30 + 163);
    window.show();
    float altitude = -1;
    QRect progressAt;
    const std::string path = (rig.root / "out" / "map.png").string();
    DialogScript script({ExportFile(path, &altitude), [&](QWidget* w) {
                             // Where it stands last, while it is up.
                             if (dynamic_cast<CDlgProgress*>(w) && w->isVisible())
                                 progressAt = w->frameGeometry();
                             return false;
                         }});
    BoundView view;
    const int result = CGPMosaicExport::Start(&window, rig.bridge, {0, 0}, {2.5, -1.0},
                                              CSize(window.width(), window.height()), rig.option.m_strTempPath, &view);
    SetShellOpener(previous);
    EXPECT_EQ(result, 1);
    // The drawn region bound is taken away.
    ASSERT_EQ(view.bounds.size(), 1u);
    EXPECT_EQ(view.bounds[0].first.x, FLT_MAX);
    EXPECT_EQ(view.bounds[0].second.y, FLT_MAX);
    EXPECT_FLOAT_EQ(altitude, 0.8f) << "the camera's altitude x 0.0008 without a profile value";
    ExpectCells(QImage(QString::fromStdString(path)), 3, 2);
    EXPECT_EQ(rig.messages, std::vector<std::string>{"拼接完毕"});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), (rig.root / "out").string());
    // Its bottom-right corner on the window's.
    ASSERT_FALSE(progressAt.isNull()) << "no progress dialog";
    const QPoint corner = window.mapToGlobal(QPoint(window.width(), window.height()));
    EXPECT_LE((progressAt.topLeft() + QPoint(progressAt.width(), progressAt.height()) - corner).manhattanLength(), 2);
    EXPECT_DOUBLE_EQ(GetProfileDouble("region", "export_alt", -1), 0.8f);
    EXPECT_EQ(OpenAppProfile()->value("recent/export").toString().toStdString(), path);
    // The viewing altitude went to the plug-in in metres.
    EXPECT_NE(std::find(rig.fake->calls.begin(), rig.fake->calls.end(), "SetCamera 0.000000,0.000000,800.000000"),
              rig.fake->calls.end());

    // The next start offers the altitude chosen last.
    altitude = -1;
    DialogScript again({ExportFile("", &altitude)});
    EXPECT_EQ(CGPMosaicExport::Start(&window, rig.bridge, {0, 0}, {2.5, -1.0}, CSize(128, 193),
                                     rig.option.m_strTempPath),
              0);
    EXPECT_FLOAT_EQ(altitude, 0.8f);
}

// Cancel in the progress dialog stops the worker and leaves the task to
// resume; a refused start does not hang the progress dialog either.
TEST(GPMosaicStart, CancelAndRefusal)
{
    Rig rig("gpstartcancel");
    ScopedProfile profile(rig.root / "profile");
    const std::string path = (rig.root / "out" / "map.png").string();
    {
        DialogScript script({ExportFile(path), [](QWidget* w) {
                                 auto* progress = dynamic_cast<CDlgProgress*>(w);
                                 if (!progress || !progress->isVisible())
                                     return false;
                                 auto* cancel = progress->findChild<QPushButton*>(ControlName(IDCANCEL));
                                 if (cancel)
                                     cancel->click();
                                 return cancel != nullptr;
                             }});
        EXPECT_EQ(CGPMosaicExport::Start(nullptr, rig.bridge, {0, 0}, {30, -10}, CSize(128, 193),
                                         rig.option.m_strTempPath),
                  0);
    }
    EXPECT_TRUE(rig.messages.empty());
    EXPECT_FALSE(fs::exists(path));
    GP_EXPORT_STATE state;
    ASSERT_TRUE(state.Load(rig.Temp("gp.exp").c_str()));
    EXPECT_EQ(state.strPath.GetString(), path);

    // The window too small: told, and the task to resume is still there.
    DialogScript script({ExportFile(path)});
    EXPECT_EQ(CGPMosaicExport::Start(nullptr, rig.bridge, {0, 0}, {30, -10}, CSize(80, 193),
                                     rig.option.m_strTempPath),
              0);
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_NE(rig.messages[0].find("太小"), std::string::npos);
    GP_EXPORT_STATE kept;
    ASSERT_TRUE(kept.Load(rig.Temp("gp.exp").c_str()));
    EXPECT_EQ(kept.nColumn, state.nColumn);
    EXPECT_EQ(kept.strPath.GetString(), path);
}

// Command 32770: what each answer to the questions opens next.
TEST(GPMosaicStart, QuestionsOfTheCommand)
{
    const struct {
        const char* name;
        bool exp, lst;
        int answer;
        std::vector<std::string> dialogs; // the dialogs shown, in order
        bool expKept;
    } cases[] = {
        {"resume yes", true, false, IDYES, {"CFileDialogExport"}, true},
        {"resume no", true, false, IDNO, {"CDlgRegion"}, false},
        {"resume cancel", true, false, IDCANCEL, {}, true},
        {"list no", false, true, IDNO, {"CDlgExportImages"}, false},
        {"list yes", false, true, IDYES, {"CDlgRegion"}, false},
        {"list cancel", false, true, IDCANCEL, {}, false},
        {"nothing", false, false, IDOK, {"CDlgRegion"}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig("gpquestions");
        ScopedProfile profile(rig.root / "profile");
        std::vector<std::string> questions;
        const MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
            questions.push_back(r.text.GetString());
            return k.answer;
        });
        GP_EXPORT_STATE state;
        state.strPath = "/nowhere/a.png";
        if (k.exp)
            ASSERT_TRUE(state.Store(rig.Temp("gp.exp").c_str()));
        GP_CELL_LIST list;
        list.nColumns = 1, list.nRows = 1, list.strPath = "/nowhere/a.png";
        if (k.lst)
            ASSERT_TRUE(list.Store(rig.Temp("gp.lst").c_str()));
        DialogScript script({Cancel<CFileDialogExport>(), Cancel<CDlgRegion>(), Cancel<CDlgExportImages>()});
        CGPMosaicExport::OnExportCommand(nullptr, nullptr, rig.bridge, CSize(128, 193), rig.option.m_strTempPath);
        SetMessageBoxAnswerer(previous);
        EXPECT_EQ(script.seen, k.dialogs);
        EXPECT_EQ(fs::exists(rig.Temp("gp.exp")), k.expKept);
        if (k.exp)
            EXPECT_EQ(questions, std::vector<std::string>{"是否续拼前次未完任务?"});
        else if (k.lst)
            EXPECT_EQ(questions, std::vector<std::string>{"是否开始新任务?"});
        else
            EXPECT_TRUE(questions.empty());
    }
}

// With nothing to resume, the region dialog's box is exported.
TEST(GPMosaicStart, TheRegionIsExported)
{
    Rig rig("gpregion");
    ScopedProfile profile(rig.root / "profile");
    const std::string path = (rig.root / "out" / "box.bmp").string();
    DialogScript script({Region({0, 0}, {1.5, -1.0}), ExportFile(path)});
    CGPMosaicExport::OnExportCommand(nullptr, nullptr, rig.bridge, CSize(128, 193), rig.option.m_strTempPath);
    EXPECT_EQ(script.Done(), 2u);
    ExpectCells(QImage(QString::fromStdString(path)), 2, 2);
}

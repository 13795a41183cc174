// The region jobs' hand-over on the 2D map: the download and mosaic
// commands, the level presets, the work windows and the common rule, the
// rectangle of a region dialog, region files, the mosaic prompt after a
// download, the box tools and the mosaic program.

#include "app/shell/tests/RealMapTest.h"

#include "app/shell/ExportProject.h"
#include "app/shell/PDView.h"
#include "jobdesk/DlgWorkTileDown.h"
#include "jobdesk/DlgWorkTileExport.h"
#include "jobdesk/MosaicMessage.h"
#include "planview/Bound.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgRegion.h"
#include "transfile/FileDialogEx.h"
#include "transfile/FileDialogExport.h"

#include "basekit/Tracker.h"
#include "geodex/Coordinate.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"
#include "webfetch/tests/TestHttpServer.h"
#include "win/WindowMessage.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using app_testing::TestApp;
using P = CVec3Temp<double>;
using V = CVec2Temp<double>;
namespace fs = std::filesystem;

namespace {

using testing_support::WaitFor;

// Runs the map's region commands from the first click to the finished picture. A command, a
// dragged box, a region file or a window message gives the view its region in m_pFreeRegion; a
// region dialog and a file dialog may follow, and then a work window's job or a separate program
// writes the mosaic. The dialogs are modal and block the caller, so their answers have to be armed
// with AnswerModal or AnswerFile before the step that opens them. Jobs run on after the command
// has returned, and the tests wait for them with WaitFor. Files go to a temporary folder made for
// each test.
class RegionJobs : public app_testing::RealMapTest {
protected:
    void SetUp() override
    {
        RealMapTest::SetUp();
        if (HasFatalFailure())
            return;
        theOption->m_bNavBar = 0;
        theOption->m_WaterMark.m_nMode = 0;
        view->Locate(P(116.5, 39.5, 10), 0);
        view->m_bMapReady = 1;
        dir = testing_support::MakeTempFolder("region-jobs");
    }
    void TearDown() override
    {
        // Whatever a failed step left open goes before the frame.
        while (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        app.ExitInstance();
    }

    // The null argument makes the view carry the command out instead of reporting its state. The
    // assertion leaves only this helper, so the test goes on after a failure.
    void Command(UINT id) { ASSERT_TRUE(view->OnCmdMsg(id, nullptr)) << id; }
    // Answers the next modal dialog (a CDialogEx by its command, a file
    // dialog by a path or a cancel), after look has seen it.
    void AnswerModal(UINT command, std::function<void(QWidget*)> look = {})
    {
        // Polls, because the dialog may open long after this call, for example at the end of a
        // drag. The timer belongs to the view and goes with it if no dialog ever comes.
        auto* poll = new QTimer(view);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, command, look] {
            auto* dlg = dynamic_cast<CDialogEx*>(QApplication::activeModalWidget());
            // Also passes over modal windows that are no CDialogEx; the timer then simply tries
            // again 10 ms later.
            if (!dlg)
                return;
            // Stopped before look and the command run, so that an event loop inside either cannot
            // answer a second time. The timer is deleted later because this function is still
            // running from its signal.
            poll->stop();
            poll->deleteLater();
            if (look)
                look(dlg);
            dlg->OnCommand(command);
        });
        poll->start(10);
    }
    // Answers the next file dialog with the path (empty: Cancel), after look
    // has seen it; asked counts the dialogs.
    void AnswerFile(const fs::path& path, std::function<void(CFileDialogEx*)> look = {}, int* asked = nullptr)
    {
        // The callback outlives this call and holds asked as a plain pointer, so the caller's
        // counter must live until the dialog has been answered.
        testing_support::AnswerFileDialog<CFileDialogEx>(view, path, [look, asked](CFileDialogEx* dlg) {
            if (asked)
                ++*asked;
            if (look)
                look(dlg);
        });
    }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        // Four moves in equal steps, the last exactly on the end point: from (400, 300) to (200,
        // 100) they go to (350, 250), (300, 200), (250, 150) and (200, 100).
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(view, from + (to - from) * i / 4);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    }
    CDlgWorkTileExport* MosaicWindow()
    {
        // The view keeps one window of each kind, so repeated calls give the same one. The cast
        // gives null if the window is of another class.
        return dynamic_cast<CDlgWorkTileExport*>(view->GetWorkDialog(DW_TILE_EXPORT));
    }

    fs::path dir;
};

} // namespace

TEST_F(RegionJobs, DownloadWithAOneVertexRegionAsksForTheMapsRectangle)
{
    view->m_pFreeRegion = std::make_unique<CDIPolySelect>();
    V one(116.5, 39.5);
    view->m_pFreeRegion->SetCoord(one);
    ASSERT_EQ(view->m_pFreeRegion->m_vCoords.size(), 1u);
    // A marker that is neither null nor the view and is never followed. If the dialog did not
    // come, the value would stay and the comparison below would fail.
    CChildView* regionView = reinterpret_cast<CChildView*>(1);
    AnswerModal(IDCANCEL, [&](QWidget* w) {
        auto* region = dynamic_cast<CDlgRegion*>(w);
        ASSERT_NE(region, nullptr);
        regionView = region->m_pView;
    });
    Command(CPDView::ID_DOWNLOAD);
    EXPECT_EQ(regionView, static_cast<CChildView*>(view)) << "the dialog with the map";

    // The dialog's rectangle went with its cancel, and the region with it.
    EXPECT_EQ(view->m_pFreeRegion, nullptr);
    // A usable region: the dialog asks only the levels.
    view->m_pFreeRegion = std::make_unique<CDIPolySelect>();
    // Three corners enclose an area, so the region is used as it is and the dialog gets no map.
    // regionView still holds the view from the first half, so the null expected below must come
    // from this second dialog.
    for (V p : {V(116.4, 39.6), V(116.6, 39.6), V(116.5, 39.4)})
        view->m_pFreeRegion->SetCoord(p);
    AnswerModal(IDCANCEL, [&](QWidget* w) { regionView = dynamic_cast<CDlgRegion*>(w)->m_pView; });
    Command(CPDView::ID_DOWNLOAD);
    EXPECT_EQ(regionView, nullptr);
}

TEST_F(RegionJobs, LevelPresets)
{
    // Each point holds the lowest level in x and the highest in y. The zoom loses its fraction,
    // 10.7 counting as 10. The download goes three levels further but not beyond 23: 10 gives 13,
    // while 21 would give 24 and is held at 23. The mosaic's upper level is 22 in the rows of
    // scheme 1.
    struct {
        double zoom;
        int scheme;
        CPoint download, mosaic;
    } rows[] = {
        {10.0, 1, {10, 13}, {10, 22}},
        {10.7, 1, {10, 13}, {10, 22}},
        {21.5, 1, {21, 23}, {21, 22}},
        {22.9, 1, {22, 23}, {22, 22}},
        {10.0, 11, {0, 3}, {0, -1}}, // -1: the 3D-city camera's level
    };
    for (const auto& row : rows) {
        view->Locate(P(116.5, 39.5, row.zoom), 0);
        const int scheme = view->m_nCoordMap;
        // The scheme is swapped only after Locate and put back at the end of the row, so the map
        // is always placed under its own scheme and only the presets see the other one.
        view->m_nCoordMap = row.scheme;
        EXPECT_EQ(view->DownloadLevels(), row.download) << row.zoom << " " << row.scheme;
        CPoint mosaic = row.mosaic;
        if (mosaic.y < 0) {
            CVec3Temp<double> camera;
            int cityRow = 0;
            view->GetCity3dCamera(camera, cityRow);
            // The camera's level is asked from the view at run time and cut to a whole number, so
            // the row needs no fixed value.
            mosaic.y = int(camera.z);
        }
        EXPECT_EQ(view->ExportLevels(), mosaic) << row.zoom << " " << row.scheme;
        view->m_nCoordMap = scheme;
    }
}

TEST_F(RegionJobs, OneWindowAKindAndTheCommonRuleOfRunningJobs)
{
    CDlgWorkTileExport* mosaic = MosaicWindow();
    ASSERT_NE(mosaic, nullptr);
    EXPECT_EQ(view->GetWorkDialog(DW_TILE_EXPORT), mosaic);
    ASSERT_NE(view->GetWorkDialog(DW_TILE_DOWN), nullptr);
    EXPECT_NE(view->GetWorkDialog(DW_TILE_DOWN), static_cast<CDlgWork*>(mosaic));
    EXPECT_FALSE(mosaic->isVisible()) << "made, not shown";

    // Idle: nothing there, nothing shown.
    EXPECT_FALSE(view->ShowRunningJob(DW_TILE_EXPORT));
    EXPECT_FALSE(view->ShowRunningJob(DW_TILE_DOWN));
    EXPECT_FALSE(mosaic->isVisible());

    // A mosaic whose tiles come slowly from a server on 127.0.0.1.
    TestHttpServer server;
    server.SetDefault({200, tile_testing::PngTile(qRgb(200, 10, 10)), 300});
    MAPSERVER_PTR source = tile_testing::Shared(tile_testing::WebServer(server.Base(), 77));
    CImageMgr images;
    images.OnInitialize((dir / "cache/").string().c_str(), 2);
    CStcWorkTileExport* job = mosaic->GetStcWork();
    // The job is given the address of a local image manager and uses it while it runs; that is why
    // it is stopped and detached at the end of the test.
    job->SetImageMgr(&images);
    job->SetServers({source});
    std::vector<V> ring;
    Get_BoundToCoords(V(116.0, 40.0), V(117.0, 39.0), ring);
    ASSERT_TRUE(job->SetExport((dir / "slow.bmp").string().c_str(), ring, 10, CSize(19, 27), 0, 1, 0, 0, 0.0f));
    ASSERT_TRUE(job->IsRunning());

    struct {
        UINT command;
        int modeAfter;
    } rows[] = {{CPDView::ID_BOX_MOSAIC, 1}, {CPDView::ID_MOSAIC, 1}};
    for (const auto& row : rows) {
        mosaic->hide();
        int files = 0;
        AnswerFile({}, {}, &files); // a file dialog would be a fault; it is closed and counted
        Command(row.command);
        // Gives a dialog that should not come the time to appear and be counted.
        QTest::qWait(100);
        EXPECT_TRUE(mosaic->isVisible()) << row.command;
        // Without a running job the box command would switch to tool mode 8, as the box test below
        // shows. Here the mode stays 1, because the command only shows the window.
        EXPECT_EQ(view->GetToolMode(), row.modeAfter) << row.command;
        EXPECT_EQ(files, 0) << row.command;
    }
    // The map's focus brings the hidden window of a running job back.
    mosaic->hide();
    view->clearFocus();
    // The event is sent straight to the view, so the check does not depend on the window system
    // giving it the focus.
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(view, &focus);
    EXPECT_TRUE(mosaic->isVisible());

    // The order matters: the job is stopped and closed first, and only then loses its image
    // manager and servers, because images and server are locals that end with this test.
    job->Stop();
    job->Close();
    EXPECT_FALSE(view->ShowRunningJob(DW_TILE_EXPORT)) << "a stopped mosaic is continued from its window";
    job->SetImageMgr(nullptr);
    job->SetServers({});
}

TEST_F(RegionJobs, TheRectangleOfARegionDialogMovesTheMapOnlyWhenItMust)
{
    view->Locate(P(116.5, 39.5, 10), 0);
    V vlt, vbr;
    view->GetViewBound(vlt, vbr);
    const double w = vbr.x - vlt.x, h = vlt.y - vbr.y;
    const V c(116.5, 39.5);
    // The rectangles inside the view are all half its width, so only the height decides: h/4 on
    // both sides of the centre makes half the view, h/10 a fifth and h/20 a tenth. The 1e-9 keeps
    // rounding from pushing the second row just under a fifth.
    struct {
        const char* what;
        V lt, br;
        bool moves;
    } rows[] = {
        {"inside, half the height", V(c.x - w / 4, c.y + h / 4), V(c.x + w / 4, c.y - h / 4), false},
        {"inside, a fifth of the height", V(c.x - w / 4, c.y + h / 10 + 1e-9), V(c.x + w / 4, c.y - h / 10), false},
        {"inside, a tenth of the height", V(c.x - w / 4, c.y + h / 20), V(c.x + w / 4, c.y - h / 20), true},
        {"over the east edge", V(c.x, c.y + h / 4), V(vbr.x + w / 10, c.y - h / 4), true},
        {"far away", V(100.0, 30.0), V(101.0, 29.0), true},
    };
    for (const auto& row : rows) {
        // Every row starts from the same view again, since the row before may have moved the map.
        view->Locate(P(116.5, 39.5, 10), 0);
        view->SetRegionBound(row.lt, row.br);
        const P centre = view->GetViewCenter();
        const bool moved = std::fabs(centre.x - 116.5) > 1e-9 || std::fabs(centre.y - 39.5) > 1e-9 ||
                           std::fabs(centre.z - 10) > 1e-9;
        EXPECT_EQ(moved, row.moves) << row.what;
        ASSERT_NE(view->m_pFreeRegion, nullptr) << row.what;
        EXPECT_NEAR(view->m_pFreeRegion->lt.x, row.lt.x, 1e-9) << row.what;
        EXPECT_NEAR(view->m_pFreeRegion->br.y, row.br.y, 1e-9) << row.what;
    }
    // Corners at DBL_MAX stand for no rectangle, and the region is dropped.
    view->SetRegionBound(V(DBL_MAX, DBL_MAX), V(DBL_MAX, DBL_MAX));
    EXPECT_EQ(view->m_pFreeRegion, nullptr);
}

TEST_F(RegionJobs, RegionFilesGiveTheFreeRegion)
{
    // .kpy written by the region itself.
    CDIPolySelect kept;
    for (V p : {V(116.1, 39.9), V(116.9, 39.9), V(116.5, 39.2)})
        kept.SetCoord(p);
    ASSERT_TRUE(kept.Save((dir / "r.kpy").string().c_str()));
    std::ofstream(dir / "r.csv") << "116.2, 39.8\n116.8, 39.8\n116.8, 39.3\n116.2, 39.3\n";
    std::ofstream(dir / "poly.kml")
        << "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><Polygon>"
           "<outerBoundaryIs><LinearRing><coordinates>116.3,39.7 116.7,39.7 116.7,39.4 116.3,39.7</coordinates>"
           "</LinearRing></outerBoundaryIs></Polygon></Placemark></Document></kml>";
    std::ofstream(dir / "point.kml")
        << "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><Point>"
           "<coordinates>116.3,39.7</coordinates></Point></Placemark></Document></kml>";
    // A shapefile of one polygon, made by GDAL's ogr2ogr.
    std::ofstream(dir / "poly.geojson")
        << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":)"
           R"({"type":"Polygon","coordinates":[[[116.25,39.75],[116.75,39.75],[116.75,39.35],[116.25,39.75]]]}}]})";
    ASSERT_EQ(testing_support::RunProgram({"ogr2ogr", "-f", "ESRI Shapefile", (dir / "poly.shp").string(),
                                           (dir / "poly.geojson").string()}),
              0);
    // The rings in the KML and the shapefile repeat their first point at the end, four points for
    // three corners. The least count is therefore 3, which holds whether or not the closing point
    // is kept. The CSV ring is open and has four corners of its own.
    struct {
        const char* file;
        size_t minVertices; // 0: no region
        V first;
    } rows[] = {
        {"r.kpy", 3, V(116.1, 39.9)},
        {"r.csv", 4, V(116.2, 39.8)},
        {"poly.kml", 3, V(116.3, 39.7)},
        {"poly.shp", 3, V(116.25, 39.75)},
        {"point.kml", 0, V()},
    };
    for (const auto& row : rows) {
        // Clears what the row before left, so that a region and tool mode 3 afterwards can only
        // come from this file.
        view->OnCmdMsg(CPDView::ID_REGION_DELETE, nullptr);
        view->SetToolMode(1);
        testing_support::ScopedMessageBoxAnswers answers;
        AnswerFile(dir / row.file);
        if (std::string(row.file).ends_with(".shp")) {
            // The shapefile reader asks for its name field next.
            auto* poll = new QTimer(view);
            QObject::connect(poll, &QTimer::timeout, poll, [poll] {
                QWidget* modal = QApplication::activeModalWidget();
                // Two dialogs follow each other here. The file dialog is left to AnswerFile, and
                // the first other modal window is accepted.
                if (!modal || dynamic_cast<CFileDialogEx*>(modal))
                    return;
                poll->stop();
                poll->deleteLater();
                if (auto* dlg = qobject_cast<QDialog*>(modal))
                    dlg->accept();
            });
            poll->start(10);
        }
        Command(CPDView::ID_REGION_OPEN);
        // Checked before the rows part: the path is remembered even when the file holds no region.
        EXPECT_EQ(theRegFile->GetString("PlySel", ""), CString((dir / row.file).string().c_str())) << row.file;
        if (row.minVertices == 0) {
            EXPECT_EQ(view->m_pFreeRegion, nullptr) << row.file;
            ASSERT_EQ(answers.Asked().size(), 1u) << row.file;
            EXPECT_EQ(answers.Asked()[0].text, CString("未识别有效区域"));
            continue;
        }
        ASSERT_NE(view->m_pFreeRegion, nullptr) << row.file;
        EXPECT_GE(view->m_pFreeRegion->m_vCoords.size(), row.minVertices) << row.file;
        EXPECT_NEAR(view->m_pFreeRegion->m_vCoords[0].x, row.first.x, 1e-6) << row.file;
        EXPECT_NEAR(view->m_pFreeRegion->m_vCoords[0].y, row.first.y, 1e-6) << row.file;
        EXPECT_EQ(view->GetToolMode(), 3) << row.file;
        EXPECT_TRUE(answers.Asked().empty()) << row.file;
    }
    // Saved and read back.
    AnswerFile(dir / "r.kpy");
    // The last row left no region, so one is loaded again before it is saved under a new name and
    // its corners counted.
    view->OnCmdMsg(CPDView::ID_REGION_OPEN, nullptr);
    const size_t count = view->m_pFreeRegion->m_vCoords.size();
    AnswerFile(dir / "again.kpy");
    Command(CPDView::ID_REGION_SAVE);
    CDIPolySelect back;
    back.Load((dir / "again.kpy").string().c_str());
    EXPECT_EQ(back.m_vCoords.size(), count);
}

TEST_F(RegionJobs, AFinishedDownloadOffersTheMosaicOfItsRegion)
{
    std::vector<V> points;
    Get_BoundToCoords(V(116.3, 39.7), V(116.6, 39.4), points);
    {
        testing_support::ScopedMessageBoxAnswers answers({IDNO});
        auto* message = new CWindowMessageEvent(WM_USER + 8, 0, 0);
        std::vector<V> copy = points;
        // The message carries the address of the corner list. sendEvent handles it before it
        // returns, so a local list lives long enough.
        message->m_wParam = reinterpret_cast<WPARAM>(&copy);
        QCoreApplication::sendEvent(view, message);
        delete message;
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text, CString("下载完毕,是否拼图导出?"));
        // With No as the answer the corners are not taken over.
        EXPECT_EQ(view->m_pFreeRegion, nullptr);
    }
    testing_support::ScopedMessageBoxAnswers answers({IDYES});
    int files = 0;
    // Armed before the message, as the file dialog comes from a command that follows the answer
    // Yes.
    AnswerFile({}, {}, &files);
    {
        std::vector<V> copy = points;
        CWindowMessageEvent message(WM_USER + 8, reinterpret_cast<WPARAM>(&copy), 0);
        QCoreApplication::sendEvent(view, &message);
        copy.clear(); // the window kept its own
    }
    ASSERT_NE(view->m_pFreeRegion, nullptr);
    ASSERT_EQ(view->m_pFreeRegion->m_vCoords.size(), points.size());
    // Compared exactly and not within a tolerance: the corners are copied and never recalculated.
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(view->m_pFreeRegion->m_vCoords[i].x, points[i].x);
        EXPECT_EQ(view->m_pFreeRegion->m_vCoords[i].y, points[i].y);
    }
    EXPECT_EQ(view->GetToolMode(), 3);
    // Command 32770 follows: with the region, straight to the file dialog.
    ASSERT_TRUE(WaitFor([&] { return files == 1; }, 20));
}

TEST_F(RegionJobs, TheMosaicBoxIgnoresSmallBandsAndHandsItsRectangleOn)
{
    Command(CPDView::ID_BOX_MOSAIC);
    EXPECT_EQ(view->GetToolMode(), 8);
    // The height of 30 would do no harm; a width of only 10 is enough for the band to be ignored,
    // and the tool stays ready for another try.
    Drag({200, 100}, {210, 130}); // 10 x 30 pixels
    EXPECT_EQ(view->GetToolMode(), 8);
    EXPECT_EQ(view->m_nBoxMode, 0) << "no dialog, nothing kept";
    V lt, br;
    int files = 0;
    AnswerModal(IDOK, [&](QWidget* w) {
        auto* region = dynamic_cast<CDlgRegion*>(w);
        ASSERT_NE(region, nullptr);
        // Copied while the dialog is open, because the dialog is gone when the drag returns.
        lt = region->m_lt;
        br = region->m_br;
    });
    AnswerFile({}, {}, &files);
    // Dragged from the lower right to the upper left. The dialog must still get the corners in
    // order: the left top from pixel (200, 100), the right bottom from (400, 300).
    Drag({400, 300}, {200, 100});
    EXPECT_NEAR(lt.x, At(200, 100).x, 1e-9);
    EXPECT_NEAR(br.y, At(400, 300).y, 1e-9);
    ASSERT_TRUE(WaitFor([&] { return files == 1; }, 20));
    EXPECT_EQ(view->GetToolMode(), 1) << "the move tool after the file dialog";
    // The file dialog was cancelled: the corners are not kept.
    CDlgRegion next(0, view, nullptr);
    // A fresh dialog reads the corners stored under this name. If the cancelled box had been
    // stored, it would find the same left edge again.
    next.ReadProfile("exp");
    EXPECT_GT(std::fabs(next.m_lt.x - lt.x), 1e-6);
}

TEST_F(RegionJobs, TheMosaicCommandExportsTheFreeRegion)
{
    // The first corner finds no region and makes one; the other three are added to it.
    for (V p : {V(116.45, 39.55), V(116.55, 39.55), V(116.55, 39.45), V(116.45, 39.45)})
        view->m_pFreeRegion ? view->m_pFreeRegion->SetCoord(p)
                            : (view->m_pFreeRegion = std::make_unique<CDIPolySelect>(), view->m_pFreeRegion->SetCoord(p));
    const fs::path out = dir / "region.png";
    AnswerFile(out);
    Command(CPDView::ID_MOSAIC);
    CDlgWorkTileExport* mosaic = MosaicWindow();
    // Both conditions are needed: a job that has not started is not running either, and a file may
    // exist while it is still being written.
    ASSERT_TRUE(WaitFor([&] { return !mosaic->GetStcWork()->IsRunning() && fs::exists(out); }, 60))
        << mosaic->GetStcWork()->GetMessage().GetString();
    EXPECT_EQ(mosaic->GetStcWork()->GetState(), WS_DONE) << mosaic->GetStcWork()->GetMessage().GetString();
    EXPECT_TRUE(mosaic->isVisible());
    EXPECT_EQ(view->GetToolMode(), 1);
    const QImage picture(QString::fromStdString(out.string()));
    EXPECT_FALSE(picture.isNull());
    // The world file, which places the picture on the map, lies beside it under the same name.
    EXPECT_TRUE(fs::exists(dir / "region.pnw"));
}

TEST_F(RegionJobs, TheMosaicProgramWritesThePictureWhileTheWindowGoesOn)
{
    const V lt(116.45, 39.55), br(116.55, 39.45);
    CPoint first, last;
    // Gives the first and last tile that the rectangle touches at level 10. Both ends belong to
    // it, hence the <= in the loops and the + 1 in the sizes below.
    ASSERT_TRUE(CStcWork::GetBoundTile(1, lt, br, 10, first, last));
    // The bottom layer's tiles in its cache, each of its own colour.
    MAPSERVER_PTR bottom;
    {
        // The lock covers only the look into the layer list; bottom carries the server out of it.
        CSingleLock lock(&view->m_lockLayers, TRUE);
        ASSERT_FALSE(view->m_layers.empty());
        bottom = view->m_layers.front()->m_pServer;
    }
    CImageFile* cache = theImageMgr->GetImageFile(bottom.get());
    ASSERT_NE(cache, nullptr);
    // Red follows the column and green the row, so a tile in the wrong place shows. Columns 3 and
    // 4, for example, give red 120 and 160.
    auto colour = [&](long tx, long ty) { return qRgb(int(tx * 40 % 256), int(ty * 70 % 256), 90); };
    for (long ty = first.y; ty <= last.y; ++ty)
        for (long tx = first.x; tx <= last.x; ++tx) {
            const std::string png = tile_testing::PngTile(colour(tx, ty));
            ASSERT_TRUE(cache->AddImageData(bottom->TileKey(tx, ty, 10), png.data(), int(png.size()), 1));
        }

    // Space, brackets and bar are in the path on purpose: it has to reach the other program whole,
    // and any of them taken as a separator would cut it.
    const fs::path folder = dir / "a b]c|d";
    fs::create_directories(folder);
    const fs::path chosen = folder / "pic ]|.png";
    testing_support::ScopedMessageBoxAnswers answers;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    bool fellBack = false;
    ASSERT_TRUE(view->RunMosaicProcess(chosen.string().c_str(), lt, br, 10, [&] { fellBack = true; }));
    // Taken after the call has returned with the program under way. A wait that blocked the window
    // would leave the count where it is.
    const int before = ticks;
    ASSERT_TRUE(WaitFor([&] { return !answers.Asked().empty(); }, 60));
    EXPECT_GT(ticks, before) << "the window handled its events meanwhile";
    EXPECT_FALSE(fellBack);
    EXPECT_NE(answers.Asked()[0].text.Find("拼图完毕"), -1) << answers.Asked()[0].text.GetString();
    // The chosen name ended in .png; the program keeps the name and writes a bitmap with its own
    // ending.
    const fs::path picture = folder / "pic ]|.bmp";
    ASSERT_TRUE(fs::exists(picture));
    const QImage bmp(QString::fromStdString(picture.string()));
    ASSERT_EQ(bmp.width(), (last.x - first.x + 1) * 256);
    ASSERT_EQ(bmp.height(), (last.y - first.y + 1) * 256);
    for (long ty = first.y; ty <= last.y; ++ty)
        for (long tx = first.x; tx <= last.x; ++tx)
            EXPECT_EQ(bmp.pixel(int((tx - first.x) * 256 + 128), int((ty - first.y) * 256 + 128)) & 0xFFFFFF,
                      colour(tx, ty) & 0xFFFFFF)
                << tx << "," << ty;
    EXPECT_TRUE(fs::exists(folder / "pic ]|.bmw"));
    EXPECT_TRUE(fs::exists(folder / "pic ]|.prj"));
}

TEST_F(RegionJobs, TheFastOptionFallsBackToTheProgramsOwnExportWhenTheMosaicProgramFails)
{
    const fs::path script = dir / "fails.sh";
    std::ofstream(script) << "#!/bin/sh\nexit 3\n";
    fs::permissions(script, fs::perms::owner_all);
    view->m_strMosaicProgram = script.string().c_str();
    testing_support::ScopedMessageBoxAnswers answers;
    Command(CPDView::ID_BOX_MOSAIC);
    AnswerModal(IDOK);
    const fs::path out = dir / "fast.bmp";
    // The box is found by its object name. It has to be ticked from inside the dialog, before the
    // path is accepted, for the separate program to be tried at all.
    AnswerFile(out, [](CFileDialogEx* dlg) {
        auto* fast = dlg->findChild<QCheckBox*>("1109");
        ASSERT_NE(fast, nullptr);
        ASSERT_TRUE(fast->isVisible()) << "offered after a region dialog";
        fast->setChecked(true);
    });
    Drag({300, 300}, {420, 400});
    CDlgWorkTileExport* mosaic = MosaicWindow();
    // The failure is reported first; after that the export in the work window writes to the same
    // chosen path, without asking for a name again.
    ASSERT_TRUE(WaitFor([&] { return !answers.Asked().empty(); }, 30));
    EXPECT_NE(answers.Asked()[0].text.Find("拼图进程失败"), -1);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out) && !mosaic->GetStcWork()->IsRunning(); }, 60))
        << mosaic->GetStcWork()->GetMessage().GetString();
    EXPECT_EQ(mosaic->GetStcWork()->GetState(), WS_DONE);
    EXPECT_EQ(mosaic->GetStcWork()->GetPath(), CString(out.string().c_str()));
}

TEST_F(RegionJobs, AMosaicProgramThatCannotStartOrFailsIsReported)
{
    testing_support::ScopedMessageBoxAnswers answers;
    const V lt(116.45, 39.55), br(116.55, 39.45);
    // One that cannot start.
    view->m_strMosaicProgram = (dir / "no-such-program").string().c_str();
    // A program that cannot start is known at once: the call returns false and the message is
    // already there.
    EXPECT_FALSE(view->RunMosaicProcess((dir / "x.bmp").string().c_str(), lt, br, 10));
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CString("无法采用独立的拼图进程!"));
    // One that starts and fails.
    const fs::path script = dir / "fails.sh";
    std::ofstream(script) << "#!/bin/sh\nexit 3\n";
    fs::permissions(script, fs::perms::owner_all);
    view->m_strMosaicProgram = script.string().c_str();
    bool fellBack = false;
    // Here the start succeeds, so the call returns true and the failure comes later, through the
    // callback and a second message.
    ASSERT_TRUE(view->RunMosaicProcess((dir / "y.bmp").string().c_str(), lt, br, 10, [&] { fellBack = true; }));
    ASSERT_TRUE(WaitFor([&] { return fellBack; }, 30));
    ASSERT_EQ(answers.Asked().size(), 2u);
    EXPECT_NE(answers.Asked()[1].text.Find("拼图进程失败"), -1);
}

TEST_F(RegionJobs, AnExportProjectOpensTheMosaicsFileDialogAtItsLevel)
{
    ASSERT_TRUE(app.m_fnExportMosaic) << "the map window takes the projects' mosaics";
    EXPORT_PROJECT project;
    project.name = (dir / "project.png").string().c_str();
    project.zoom = 11;
    project.page = CPoint(2, 3);
    project.single = 1;
    Get_BoundToCoords(V(116.45, 39.55), V(116.55, 39.45), project.bounds);
    int files = 0;
    CString initial;
    // The -1 values cannot come from a project, so they would show that the dialog was never seen.
    int lowest = -1, highest = -1, single = -1;
    AnswerFile(dir / "project.png", [&](CFileDialogEx* dlg) {
        auto* file = dynamic_cast<CFileDialogExport*>(dlg);
        ASSERT_NE(file, nullptr);
        initial = file->InitialName();
        lowest = file->m_nLevel;
        highest = file->m_nMaxLevel;
        single = file->m_bSingle;
    }, &files);
    // Returns only after the file dialog has been answered, so the values taken from it can be
    // checked without waiting.
    app.m_fnExportMosaic(project);
    EXPECT_EQ(files, 1);
    // The project fixes both ends at its own level 11, instead of the range that the map's zoom
    // would give.
    EXPECT_EQ(lowest, 11);
    EXPECT_EQ(highest, 11);
    EXPECT_EQ(single, 1);
    CDlgWorkTileExport* mosaic = MosaicWindow();
    ASSERT_TRUE(WaitFor([&] { return !mosaic->GetStcWork()->IsRunning(); }, 60));
    // Not running does not mean finished well, so the state is checked too; the job's own message
    // explains a failure.
    EXPECT_EQ(mosaic->GetStcWork()->GetState(), WS_DONE) << mosaic->GetStcWork()->GetMessage().GetString();
    EXPECT_EQ(mosaic->GetStcWork()->GetLevel(), 11);
    EXPECT_TRUE(fs::exists(dir / "project.png"));
}

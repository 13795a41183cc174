// Closing the main window ends the program whatever work windows are open:
// the windows of finished jobs go with it, and running jobs end with the
// map (to be continued at the next start) instead of keeping the process.

#include "app/shell/tests/AppTestSupport.h"

#include "app/shell/PDView.h"
#include "jobdesk/DlgWorkOfflineMap.h"
#include "jobdesk/DlgWorkTileDown.h"
#include "jobdesk/DlgWorkTileExport.h"
#include "jobdesk/DlgWorkWebExport.h"
#include "planview/Bound.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"
#include "webfetch/tests/TestHttpServer.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using V = CVec2Temp<double>;

namespace {

// Gives a rectangle as the ring of points the jobs take for their region. Callers pass the
// left-top corner first, so the larger latitude comes first: (100, 40) then (110, 30).
std::vector<V> Box(V lt, V br)
{
    std::vector<V> ring;
    Get_BoundToCoords(lt, br, ring);
    return ring;
}

// Tiles that come slowly from a server on 127.0.0.1, so that a job has steps
// left when it is held.
struct SlowTiles {
    SlowTiles(const fs::path& dir)
    {
        server.SetDefault({200, tile_testing::PngTile(qRgb(200, 10, 10)), 200});
        source = tile_testing::Shared(tile_testing::WebServer(server.Base(), 78));
        fs::create_directories(dir / "cache");
        images.OnInitialize((dir / "cache/").string().c_str(), 2);
    }
    // The server is declared first and so destroyed last. The source is built from its address,
    // which is known only once the server exists.
    TestHttpServer server;
    MAPSERVER_PTR source;
    CImageMgr images;
};

using Start = std::function<void(CDlgWork*, SlowTiles&, const fs::path&)>;

// Each start function casts without a check, so a row must pair it with the dialog of its own
// kind.
void Mosaic(CDlgWork* dlg, SlowTiles& tiles, const fs::path& dir)
{
    auto* job = static_cast<CDlgWorkTileExport*>(dlg)->GetStcWork();
    job->SetImageMgr(&tiles.images);
    job->SetServers({tiles.source});
    // This region is half a degree each way, against ten degrees in the other starts. Mosaic also
    // serves the Finished row, whose job has to run to its end while the test waits.
    ASSERT_TRUE(job->SetExport((dir / "m.png").string().c_str(), Box(V(116.0, 40.0), V(116.5, 39.5)), 10,
                               CSize(19, 27), 0, 1, 0, 0, 0.0f));
}

// The folder goes unused, but the parameter stays so that the function fits Start.
void Download(CDlgWork* dlg, SlowTiles& tiles, const fs::path&)
{
    auto* job = static_cast<CDlgWorkTileDown*>(dlg)->GetStcWork();
    job->SetImageMgr(&tiles.images);
    job->SetServers({tiles.source});
    ASSERT_TRUE(job->SetDownload(Box(V(100, 40), V(110, 30)), CPoint(8, 12))) << job->GetMessage().GetString();
}

void WebExport(CDlgWork* dlg, SlowTiles& tiles, const fs::path& dir)
{
    auto* job = static_cast<CDlgWorkWebExport*>(dlg)->GetStcWork();
    job->SetImageMgr(&tiles.images);
    job->SetServers({tiles.source});
    // The same box and the same 8 to 12 as in Download, set here field by field.
    WEB_EXPORT s;
    s.folder = (dir / "web").string().c_str();
    s.points = Box(V(100, 40), V(110, 30));
    s.from = 8;
    s.to = 12;
    s.inRegion = 0;
    ASSERT_TRUE(job->SetExport(s)) << job->GetMessage().GetString();
}

void OfflineMap(CDlgWork* dlg, SlowTiles& tiles, const fs::path& dir)
{
    auto* job = static_cast<CDlgWorkOfflineMap*>(dlg)->GetStcWork();
    job->SetImageMgr(&tiles.images);
    job->SetServers({tiles.source});
    ASSERT_TRUE(job->SetOfflineBound(0, (dir / "map").string().c_str(), Box(V(100, 40), V(110, 30)),
                                     CPoint(8, 12), 80, 0))
        << job->GetMessage().GetString();
}

} // namespace

TEST(AppFrameClose, ClosingTheMainWindowEndsTheProgramWithAnyWorkWindowOpen)
{
    // None opens the window without a job, Finished waits until the job is done, and Held pauses
    // it while it still has work left.
    enum class Job { None, Finished, Held };
    const struct {
        DW_TYPE kind;
        Job job;
        Start start;
    } rows[] = {
        {DW_DEM_DOWN, Job::None, {}},          {DW_TILE_EXPORT, Job::None, {}},
        {DW_TILE_DOWN, Job::None, {}},         {DW_WEB_EXPORT, Job::None, {}},
        {DW_ADDR_DOWN, Job::None, {}},         {DW_DEM_EXPORT, Job::None, {}},
        {DW_OFFLINE_MAP, Job::None, {}},       {DW_TILE_EXPORT, Job::Finished, Mosaic},
        {DW_TILE_EXPORT, Job::Held, Mosaic},   {DW_TILE_DOWN, Job::Held, Download},
        {DW_WEB_EXPORT, Job::Held, WebExport}, {DW_OFFLINE_MAP, Job::Held, OfflineMap},
    };
    // Each row starts and ends a whole application of its own. A failed ASSERT returns from the
    // test, so the rows after it are not run.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << int(row.kind) << ", job " << int(row.job));
        const fs::path dir = testing_support::MakeTempFolder("frame-close");
        SlowTiles tiles(dir);
        // Declared after tiles and so destroyed before it, even on an early return: the jobs hold
        // a pointer to tiles.images.
        app_testing::TestApp app;
        app.m_bRealMap = true;
        ASSERT_TRUE(app.InitInstance({}));
        auto* view = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        // A QPointer turns null when its object is deleted, which is what the checks after
        // ExitInstance rely on.
        QPointer<CMainFrame> frame(app.GetMainWnd());
        frame->show();
        QPointer<CDlgWork> dlg(view->GetWorkDialog(row.kind));
        ASSERT_TRUE(dlg);
        CStcWork* work = dlg->GetStcWork();
        if (row.start) {
            row.start(dlg, tiles, dir);
            // A failed ASSERT inside a start function only returns from that function, so the test
            // has to look for the failure itself.
            if (HasFatalFailure())
                return;
            if (row.job == Job::Held) {
                // A paused job still counts as running. That is the state in which it could keep
                // the process alive.
                work->Pause();
                ASSERT_TRUE(work->IsRunning());
            } else {
                // A job that failed would stop running too, so its state is checked separately.
                ASSERT_TRUE(testing_support::WaitFor([&] { return !work->IsRunning(); }, 60));
                EXPECT_EQ(work->GetState(), WS_DONE) << work->GetMessage().GetString();
            }
        }
        dlg->Show();
        ASSERT_TRUE(dlg->isVisible());

        // The user closes the main window; the program's loop then has to
        // end by itself. The guard only keeps a fault from hanging the test.
        QTimer::singleShot(0, frame, [frame] { frame->close(); });
        QTimer guard;
        guard.setSingleShot(true);
        // Exit code 2 tells the guard's ending from a normal one, which gives 0. The guard waits
        // 60000 ms, one minute.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(60000);
        // The close queued above runs only once this loop is turning.
        const int code = QApplication::exec();
        guard.stop();
        EXPECT_EQ(code, 0) << "the loop was ended by the guard: the program hangs";
        // Both windows are hidden by now but not yet deleted, so they can still be asked.
        EXPECT_FALSE(frame->isVisible());
        EXPECT_FALSE(dlg->isVisible()) << "the work window went with the frame";

        // The exit steps: the windows and their jobs go, a held job kept for
        // the next start.
        const CString statePath = work->GetStatePath();
        // The state path was copied beforehand because work must not be used after this call: the
        // job goes with its window.
        app.ExitInstance();
        EXPECT_FALSE(frame) << "the frame is destroyed";
        EXPECT_FALSE(dlg) << "the work window is deleted";
        if (row.job == Job::Held)
            EXPECT_TRUE(fs::exists(statePath.GetString())) << statePath.GetString();
    }
}

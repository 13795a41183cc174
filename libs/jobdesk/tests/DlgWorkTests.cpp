/*
 * Drives a tile download window from start to finish against a local tile server. The test sets up
 * the job inside the window and gives it a region, then acts through the window's buttons and
 * reads the result from its labels and from the job. The download is stopped part way and
 * continued after the window is hidden, so the final request count covers both runs. The job works
 * in the background, so each change of its state is waited for before it is checked.
 */
#include "jobdesk/DlgWorkTileDown.h"

#include "geodex/Coordinate.h"
#include "layerhub/MapServer.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace tile_testing;

namespace {

using testing_support::WaitFor;

CVec2Temp<double> At(double px, double py, int level)
{
    return {CCoordinate::PixelToLongitude(px, level), CCoordinate::PixelToLatitude(py, level)};
}

template <class T>
T* Control(QWidget& dlg, UINT id)
{
    // findChild gives null when no child of type T carries this name, so T must be the control's
    // real widget class or a base of it.
    return dlg.findChild<T*>(ControlName(id));
}

} // namespace

TEST(DlgWork, ShowsTheJobAndItsButtonsStopAndContinueIt)
{
    int connect = 0, total = 0;
    GetWebTimeout(connect, total);
    SetWebTimeout(30000, 60000); // every tile comes: none may count as failed
    const auto dir = testing_support::MakeTempFolder("dlgwork");
    TestHttpServer server;
    server.SetDefault({200, PngTile(qRgb(9, 9, 9)), 20});
    std::filesystem::create_directories(dir / "cache");
    auto mgr = std::make_unique<CImageMgr>();
    mgr->OnInitialize((dir / "cache").string().c_str(), 3);
    {
        // The window and its job end with this block, before mgr.reset() below, because the job
        // was given a plain pointer to the manager.
        CDlgWorkTileDown dlg;
        EXPECT_EQ(dlg.Type(), DW_TILE_DOWN);
        CStcWorkTileDown* job = dlg.GetStcWork();
        job->SetImageMgr(mgr.get());
        job->SetServers({Shared(WebServer(server.Base(), 7))});
        job->SetStateFolder((dir / "jobs").string().c_str());
        const std::vector<CVec2Temp<double>> region{At(215890, 99200, 10), At(216700, 99300, 10),
                                                    At(216500, 99900, 10)};
        ASSERT_TRUE(job->SetDownload(region, CPoint(11, 13)));
        dlg.Show();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.GetStcWork()->IsRunning());
        EXPECT_TRUE(Control<QLabel>(dlg, CDlgWork::IDC_PLAN)->text().contains(QString::number(job->GetTotal())));
        EXPECT_TRUE(Control<QPushButton>(dlg, CDlgWork::IDC_PAUSE)->isEnabled());
        EXPECT_FALSE(Control<QPushButton>(dlg, CDlgWork::IDC_CONTINUE)->isEnabled());

        // Stopping after three tiles proves that the job had begun and leaves work for the
        // continue button.
        ASSERT_TRUE(WaitFor([&] { return job->GetDone() >= 3; }));
        Control<QPushButton>(dlg, CDlgWork::IDC_STOP)->click();
        ASSERT_TRUE(WaitFor([&] { return !job->IsRunning(); }));
        // The controls are brought up to the job's new state here, before they are read.
        dlg.UpdateData(FALSE);
        EXPECT_FALSE(Control<QPushButton>(dlg, CDlgWork::IDC_STOP)->isEnabled());
        EXPECT_TRUE(Control<QPushButton>(dlg, CDlgWork::IDC_CONTINUE)->isEnabled());
        EXPECT_EQ(Control<QLabel>(dlg, CDlgWork::IDC_MESSAGE)->text(), QString::fromUtf8("下载已停止"));

        // Closing the window hides it; continue goes on from the state file.
        dlg.reject();
        EXPECT_FALSE(dlg.isVisible());
        Control<QPushButton>(dlg, CDlgWork::IDC_CONTINUE)->click();
        ASSERT_TRUE(WaitFor([&] { return !job->IsRunning(); }));
        EXPECT_EQ(job->GetState(), WS_DONE);
        dlg.UpdateData(FALSE);
        const QString counts = Control<QLabel>(dlg, CDlgWork::IDC_COUNTS)->text();
        EXPECT_TRUE(counts.contains(QString::fromUtf8("失败 0"))) << counts.toStdString();
        EXPECT_TRUE(counts.contains(QString::fromUtf8("剩余 0"))) << counts.toStdString();
        // One request for each tile over both runs: continuing fetched nothing a second time.
        EXPECT_EQ(int(server.Requests().size()), job->GetTotal());
    }
    mgr.reset();
    SetWebTimeout(connect, total);
}

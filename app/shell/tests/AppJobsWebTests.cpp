// The 2D map's web export and offline map: the commands 32771, 32954, 32791
// and 32915, the boxes of modes 11 and 12, and the application's package
// sync (32920) and cache export (32736).

#include "opt/RegFile.h"
#include "app/shell/tests/RealMapTest.h"

#include "app/shell/PDView.h"
#include "jobdesk/DlgFileOfflineMap.h"
#include "jobdesk/DlgFileWebExport.h"
#include "jobdesk/DlgOfflineMapSync.h"
#include "jobdesk/DlgWorkOfflineMap.h"
#include "jobdesk/DlgWorkWebExport.h"
#include "layerhub/MapServer.h"
#include "opt/Option.h"
#include "planview/Bound.h"
#include "planview/DIPolySelect.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/ImageMgr.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

using app_testing::TestApp;
using P = CVec3Temp<double>;
using V = CVec2Temp<double>;
namespace fs = std::filesystem;

namespace {

// Drives the real 2D map window through its web export and offline map commands and checks the
// dialogs, the tool modes and the job windows that result. A test arms AnswerModal first and then
// sends a command or drags a band; the dialog is answered inside that call, so the captured values
// can be read as soon as it returns. The view's tool mode and free region carry over from one step
// of a test to the next. Levels such as 10 and 13 in the expectations follow from the map being
// placed at level 10 in SetUp.
class MapJobsWeb : public app_testing::RealMapTest {
protected:
    void SetUp() override
    {
        RealMapTest::SetUp();
        // A fatal failure in the base only returns from the base, so without this check the lines
        // below would use a view that may not exist.
        if (HasFatalFailure())
            return;
        theOption->m_bNavBar = 0;
        view->Locate(P(116.5, 39.5, 10), 0);
        // Set by hand because the box commands are greyed while the flag is 0, as
        // BoxCommandsShowTheirRunningJob checks for 32791.
        view->m_bMapReady = 1;
        m_dir = testing_support::MakeTempFolder("jobsweb");
    }
    void Drag(QPoint from, QPoint to)
    {
        // Moves in quarters so that the last move lands on the end point: from (200, 100) to (400,
        // 300) it passes (250, 150), (300, 200) and (350, 250). A finished band can open a modal
        // dialog, and then Drag returns after that dialog is closed; arm AnswerModal first.
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(view, from + (to - from) * i / 4);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    }
    // With a null second argument the call executes the command; with a CCmdUI it asks for the
    // state instead. The assertion leaves this helper, not the calling test.
    void Command(UINT id) { ASSERT_TRUE(view->OnCmdMsg(id, nullptr)) << id; }
    // Answers the next modal dialog by the command, after look has seen it.
    void AnswerModal(UINT command, std::function<void(QWidget*)> look = {})
    {
        // A child of the view, so a timer that finds no dialog goes away with the view. The lambda
        // copies its captures because it runs after AnswerModal has returned; whatever look refers
        // to must still live by then.
        auto* poll = new QTimer(view);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, command, look] {
            auto* dlg = dynamic_cast<CDialogEx*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            // Stopped before the dialog is touched, so that a box opened by the command is not
            // answered by another tick. We are inside the timer's own signal here, hence
            // deleteLater and not delete.
            poll->stop();
            poll->deleteLater();
            // look runs before the command, so text it types is there when IDOK reads the fields.
            // A failed assertion in look leaves just look; the command still closes the dialog and
            // the test does not hang.
            if (look)
                look(dlg);
            dlg->OnCommand(command);
        });
        poll->start(10);
    }
    std::vector<V> Ring(V lt, V br)
    {
        // Built by the program's own helper, so comparisons with it check the rectangle and the
        // order of its corners, not how a ring is made.
        std::vector<V> ring;
        Get_BoundToCoords(lt, br, ring);
        return ring;
    }

    fs::path m_dir;
};

void ExpectPoints(const std::vector<V>& got, const std::vector<V>& want, const char* what)
{
    // Must be fatal: the loop indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << what << " " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << what << " " << i;
    }
}

using testing_support::WaitFor;

TEST_F(MapJobsWeb, WebExportBoxHandsItsRectangleToTheWebExport)
{
    // A band of 10 pixels in one direction asks nothing.
    Command(32791);
    EXPECT_EQ(view->GetToolMode(), 11);
    // 10 pixels wide and 200 high. No answer is armed, so a dialog opened here would be left
    // waiting; the mode staying 11 shows the tool is ready for another drag.
    Drag({200, 100}, {210, 300});
    EXPECT_EQ(view->GetToolMode(), 11);

    const fs::path out = m_dir / "web";
    V lt, br;
    int zoom = -1, noRegion = -1;
    AnswerModal(IDOK, [&](QWidget* w) {
        auto* dlg = dynamic_cast<CDlgFileWebExport*>(w);
        ASSERT_NE(dlg, nullptr);
        lt = dlg->m_lt;
        br = dlg->m_br;
        zoom = dlg->m_nZoom;
        noRegion = dlg->m_bNoRegion;
        dlg->findChild<QLineEdit*>(ControlName(CDlgFileWebExport::IDC_OUTPUT))
            ->setText(QString::fromStdString(out.string()));
    });
    // Dragged from the lower right to the upper left, so the corners have to be put in order: lt
    // must come from pixel (200, 100) and br from (400, 300).
    Drag({400, 300}, {200, 100});
    EXPECT_EQ(view->GetToolMode(), 1);
    EXPECT_NEAR(lt.x, At(200, 100).x, 1e-9);
    EXPECT_NEAR(br.y, At(400, 300).y, 1e-9);
    EXPECT_EQ(zoom, 10);
    EXPECT_EQ(noRegion, 1);
    auto* work = dynamic_cast<CDlgWorkWebExport*>(view->GetWorkDialog(DW_WEB_EXPORT));
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(work->isVisible());
    const WEB_EXPORT& s = work->GetStcWork()->GetSettings();
    // The folder was typed without its final slash; the job's settings carry it.
    EXPECT_EQ(s.folder.str(), out.string() + "/");
    EXPECT_EQ(s.from, 10);
    // The test leaves the level fields alone; with the map at level 10 they come out as 10 to 13.
    EXPECT_EQ(s.to, 13);
    ExpectPoints(s.points, Ring(lt, br), "the band's ring");
    // While the export runs, 32791 shows its window instead of entering mode 11, so the cancelled
    // round below needs the job to have ended.
    ASSERT_TRUE(WaitFor([&] { return !work->GetStcWork()->IsRunning(); }));
    EXPECT_EQ(view->GetWorkDialog(DW_WEB_EXPORT), work) << "one window of the kind";

    // Cancelled: nothing starts, and the move tool follows all the same.
    Command(32791);
    AnswerModal(IDCANCEL);
    Drag({200, 100}, {400, 300});
    EXPECT_EQ(view->GetToolMode(), 1);
}

TEST_F(MapJobsWeb, OfflineMapBoxHandsItsRectangleToTheOfflineMap)
{
    Command(32915);
    EXPECT_EQ(view->GetToolMode(), 12);
    const fs::path folder = m_dir / "orux";
    int area = 0;
    AnswerModal(IDOK, [&](QWidget* w) {
        auto* dlg = dynamic_cast<CDlgFileOfflineMap*>(w);
        ASSERT_NE(dlg, nullptr);
        area = dlg->m_nArea;
        dlg->findChild<QLineEdit*>(ControlName(CDlgFileOfflineMap::IDC_FOLDER))
            ->setText(QString::fromStdString(folder.string()));
        dlg->findChild<QLineEdit*>(ControlName(CDlgFileOfflineMap::IDC_NAME))->setText("湖区");
    });
    Drag({200, 100}, {400, 300});
    // 1 stands for a rectangle; CommandsTakeTheFreeRegion gets 2 when the area is a free region.
    EXPECT_EQ(area, 1);
    EXPECT_EQ(view->GetToolMode(), 1);
    auto* work = dynamic_cast<CDlgWorkOfflineMap*>(view->GetWorkDialog(DW_OFFLINE_MAP));
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(work->isVisible());
    // The package folder is the chosen folder, then the typed name, then a slash.
    EXPECT_EQ(work->GetStcWork()->GetPackage().str(), (folder / "湖区").string() + "/");
    ExpectPoints(work->GetStcWork()->GetPoints(), Ring(At(200, 100), At(400, 300)), "the band's ring");
    // The point carries a pair of levels: x is the first and y the last.
    EXPECT_EQ(work->GetStcWork()->GetLevels(), CPoint(10, 13));
    // The test map has no web layer in Web Mercator: the window says why nothing runs.
    EXPECT_FALSE(work->GetStcWork()->IsRunning());
    EXPECT_NE(work->GetStcWork()->GetMessage().Find("墨卡托"), -1) << work->GetStcWork()->GetMessage().GetString();
}

// With a free region the offline map takes its vertices and leaves it on
// the map; the web export takes its box.
TEST_F(MapJobsWeb, CommandsTakeTheFreeRegion)
{
    // The region is put straight into the view, without a drawing tool, so the commands below open
    // their dialogs at once and no band is dragged.
    view->m_pFreeRegion = std::make_unique<CDIPolySelect>();
    const std::vector<V> vertices = {{116.3, 39.6}, {116.6, 39.62}, {116.5, 39.4}};
    view->m_pFreeRegion->SetCoords(const_cast<std::vector<V>&>(vertices));
    int area = 0;
    AnswerModal(IDOK, [&](QWidget* w) {
        auto* dlg = dynamic_cast<CDlgFileOfflineMap*>(w);
        ASSERT_NE(dlg, nullptr);
        area = dlg->m_nArea;
        // The region is the area: no rectangle to type or pick.
        EXPECT_FALSE(dlg->findChild<QWidget*>(ControlName(CDlgBound::IDC_BOUND))->isEnabled());
        EXPECT_FALSE(dlg->findChild<QWidget*>(ControlName(CDlgBound::IDC_WEST))->isEnabled());
        dlg->findChild<QLineEdit*>(ControlName(CDlgFileOfflineMap::IDC_FOLDER))
            ->setText(QString::fromStdString((m_dir / "o").string()));
    });
    Command(32954);
    EXPECT_EQ(area, 2);
    ASSERT_TRUE(view->m_pFreeRegion) << "the region stays";
    auto* offline = dynamic_cast<CDlgWorkOfflineMap*>(view->GetWorkDialog(DW_OFFLINE_MAP));
    ExpectPoints(offline->GetStcWork()->GetPoints(), vertices, "the region's vertices");
    EXPECT_EQ(view->GetToolMode(), 1);

    V lt, br;
    int noRegion = -1;
    AnswerModal(IDOK, [&](QWidget* w) {
        auto* dlg = dynamic_cast<CDlgFileWebExport*>(w);
        ASSERT_NE(dlg, nullptr);
        noRegion = dlg->m_bNoRegion;
        EXPECT_FALSE(dlg->findChild<QWidget*>(ControlName(CDlgBound::IDC_BOUND))->isEnabled());
        lt = dlg->m_lt;
        br = dlg->m_br;
        dlg->findChild<QLineEdit*>(ControlName(CDlgFileWebExport::IDC_OUTPUT))
            ->setText(QString::fromStdString((m_dir / "w").string()));
    });
    Command(32771);
    EXPECT_EQ(noRegion, 0);
    // The box of the three vertices: west 116.3 from the first, north 39.62 and east 116.6 from
    // the second, south 39.4 from the third.
    EXPECT_NEAR(lt.x, 116.3, 1e-9);
    EXPECT_NEAR(lt.y, 39.62, 1e-9);
    EXPECT_NEAR(br.x, 116.6, 1e-9);
    EXPECT_NEAR(br.y, 39.4, 1e-9);
    ASSERT_TRUE(view->m_pFreeRegion) << "the region stays";
    auto* web = dynamic_cast<CDlgWorkWebExport*>(view->GetWorkDialog(DW_WEB_EXPORT));
    // The ring is that of the box and not the triangle, unlike the offline map above, which kept
    // the vertices in their order.
    ExpectPoints(web->GetStcWork()->GetSettings().points, Ring(lt, br), "the region's box");
    WaitFor([&] { return !web->GetStcWork()->IsRunning(); });

    // Without a region: the flag says so, and the offline map asks for the rectangle.
    view->OnCmdMsg(32949, nullptr);
    view->m_pFreeRegion.reset();
    // noRegion still holds 0 and area still holds 2 from the dialogs above, so the values 1
    // expected below can come only from the new ones.
    AnswerModal(IDCANCEL, [&](QWidget* w) { noRegion = dynamic_cast<CDlgFileWebExport*>(w)->m_bNoRegion; });
    Command(32771);
    EXPECT_EQ(noRegion, 1);
    AnswerModal(IDCANCEL, [&](QWidget* w) { area = dynamic_cast<CDlgFileOfflineMap*>(w)->m_nArea; });
    Command(32954);
    EXPECT_EQ(area, 1);
}

// 32791 and 32915: ticked in their modes, off again when on, a running job
// of their kind shown instead of the mode, the free region deleted when the
// mode is chosen.
TEST_F(MapJobsWeb, BoxCommandsShowTheirRunningJob)
{
    const struct {
        UINT id;
        int mode;
    } rows[] = {{32791, 11}, {32915, 12}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        view->m_bMapReady = 1;
        // Passing the CCmdUI turns the call into a question about the menu state: enabled and not
        // ticked, since the mode is still off.
        CCmdUI ui(row.id);
        ASSERT_TRUE(view->OnCmdMsg(row.id, &ui));
        EXPECT_TRUE(ui.m_bEnabled);
        EXPECT_EQ(ui.m_nCheck, 0);
        // A region is put there for the command to delete; without it the check after the mode
        // change would prove nothing.
        view->m_pFreeRegion = std::make_unique<CDIPolySelect>();
        Command(row.id);
        EXPECT_EQ(view->GetToolMode(), row.mode);
        EXPECT_FALSE(view->m_pFreeRegion);
        CCmdUI on(row.id);
        view->OnCmdMsg(row.id, &on);
        EXPECT_EQ(on.m_nCheck, 1);
        // The same command again leaves the mode and goes back to the move tool, which also
        // readies the view for the next row.
        Command(row.id);
        EXPECT_EQ(view->GetToolMode(), 1);
    }
    view->m_bMapReady = 0;
    CCmdUI web(32791);
    view->OnCmdMsg(32791, &web);
    EXPECT_FALSE(web.m_bEnabled) << "the map is not ready";
    view->m_bMapReady = 1;

    // A long job held by a pause runs in each window.
    fs::create_directories(m_dir / "cache");
    // The jobs get this local image manager, but they belong to dialogs of the view. They must be
    // closed before the manager goes out of scope, which is what the two Close calls at the end
    // are for.
    CImageMgr mgr;
    mgr.OnInitialize((m_dir / "cache").string().c_str(), 1);
    mgr.m_offline = 1;
    MAPSERVER server;
    server.id = 12;
    server.index = 12;
    server.coord = 1;
    server.url = "http://127.0.0.1:9/{z}/{x}/{y}.png";
    const MAPSERVER_PTR source = std::make_shared<const MAPSERVER>(server);
    // Ten degrees on a side. At level 15 a web tiling has 32768 columns around the globe, so the
    // box alone spans about 910 columns and 1110 rows, roughly a million tiles, and cannot be done
    // before the pause.
    const std::vector<V> box = Ring(V(100, 40), V(110, 30));
    auto* webDlg = dynamic_cast<CDlgWorkWebExport*>(view->GetWorkDialog(DW_WEB_EXPORT));
    CStcWorkWebExport* webJob = webDlg->GetStcWork();
    webJob->SetImageMgr(&mgr);
    webJob->SetServers({source});
    WEB_EXPORT s;
    s.folder = (m_dir / "held").string().c_str();
    s.points = box;
    s.from = 8;
    s.to = 15;
    s.inRegion = 0;
    ASSERT_TRUE(webJob->SetExport(s)) << webJob->GetMessage().GetString();
    // A paused job still counts as running, which the assertions below rely on to hold the state
    // steady.
    webJob->Pause();
    auto* mapDlg = dynamic_cast<CDlgWorkOfflineMap*>(view->GetWorkDialog(DW_OFFLINE_MAP));
    CStcWorkOfflineMap* mapJob = mapDlg->GetStcWork();
    mapJob->SetImageMgr(&mgr);
    mapJob->SetServers({source});
    ASSERT_TRUE(mapJob->SetOfflineBound(0, (m_dir / "held map").string().c_str(), box, CPoint(8, 15), 80, 0))
        << mapJob->GetMessage().GetString();
    mapJob->Pause();
    ASSERT_TRUE(webJob->IsRunning());
    ASSERT_TRUE(mapJob->IsRunning());
    // Hidden first, so that a visible window at the end is the work of the commands.
    webDlg->hide();
    mapDlg->hide();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        view->m_pFreeRegion = std::make_unique<CDIPolySelect>();
        Command(row.id);
        EXPECT_EQ(view->GetToolMode(), 1) << "the mode stays";
        EXPECT_TRUE(view->m_pFreeRegion) << "nothing else changes";
    }
    EXPECT_TRUE(webDlg->isVisible());
    EXPECT_TRUE(mapDlg->isVisible());
    // Ends both jobs while mgr, which they use, still exists.
    webJob->Close();
    mapJob->Close();
}

TEST_F(MapJobsWeb, ApplicationOpensTheSyncAndExportsTheCache)
{
    bool sync = false;
    // Polls by itself and not through AnswerModal, because the command must open this very kind of
    // dialog; another modal is ignored and sync would stay false.
    auto* poll = new QTimer(view);
    QObject::connect(poll, &QTimer::timeout, poll, [&sync, poll] {
        auto* dlg = dynamic_cast<CDlgOfflineMapSync*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        poll->stop();
        poll->deleteLater();
        sync = true;
        dlg->OnCommand(IDCANCEL);
    });
    poll->start(10);
    ASSERT_TRUE(app.OnCmdMsg(32920, nullptr));
    EXPECT_TRUE(sync);

    // The bottom layer's cache into a chosen folder; the user is told how many.
    const MAPSERVER_PTR bottom = CImageMgr::GetBottomShownLayer();
    ASSERT_TRUE(bottom);
    CImageFile* file = theImageMgr->GetImageFile(bottom.get());
    ASSERT_TRUE(file);
    // A real 256 by 256 PNG made in memory, so the cache holds an image that can be exported.
    const std::string png = [] {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    }();
    // Column 3, row 2, level 4. The export files it as level, column, row, which gives 4/3/2.png
    // at the end of the test.
    ASSERT_TRUE(file->AddImageData(bottom->TileKey(3, 2, 4), png.data(), int(png.size()), 1));
    const fs::path chosen = m_dir / "tiles";
    fs::create_directories(chosen);
    // The folder dialog opens at the last folder; the user takes it as it is.
    ASSERT_TRUE(theRegFile);
    theRegFile->SetString("TileExpPth", CString(chosen.string() + "/"));
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The object name singles out the folder dialog, so a different file dialog would not be
        // accepted by mistake.
        if (!dialog || dialog->objectName() != "BrowseFolder")
            return;
        picker.stop();
        // QFileDialog declares accept as protected; through QDialog the same virtual function can
        // be called from here.
        static_cast<QDialog*>(dialog)->accept();
    });
    picker.start(10);
    // Must exist before the command runs: it records the message boxes and answers them, so the
    // report does not block the test.
    testing_support::ScopedMessageBoxAnswers answers;
    ASSERT_TRUE(app.OnCmdMsg(32736, nullptr));
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_NE(answers.Asked()[0].text.Find("已导出"), -1) << answers.Asked()[0].text.GetString();
    EXPECT_TRUE(fs::exists(chosen / "4" / "3" / "2.png")) << answers.Asked()[0].text.GetString();
}

} // namespace

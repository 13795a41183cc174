// The 2D map's elevation and address jobs: the commands 32767, 32768 and
// 32921, the box tools of modes 9, 10 and 13 and their gating, driven on the
// offscreen window over the offline world map, with a web elevation service
// on 127.0.0.1.

#include "app/shell/tests/RealMapTest.h"

#include "app/shell/PDView.h"
#include "basekit/AppProfile.h"
#include "basekit/DialogEx.h"
#include "jobdesk/DlgWorkAddrDown.h"
#include "jobdesk/DlgWorkDemDown.h"
#include "jobdesk/DlgWorkDemExport.h"
#include "jobdesk/tests/ElevationServer.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/Bound.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgRegion.h"
#include "planview/DlgRgnDemDown.h"
#include "planview/DlgRgnDemExp.h"
#include "terrainkit/SQLiteGoogleDEM.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/ImageMgr.h"
#include "win/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using app_testing::TestApp;
using P = CVec3Temp<double>;
using V = CVec2Temp<double>;
namespace fs = std::filesystem;

namespace {

using testing_support::WaitFor;

// Fixture for the elevation and address jobs. A test arms its answers first, then sends a command
// or drags a box. The dialogs open and close inside that call, so the asserts after it already see
// the job's work dialog. The question hook, the output hook and the option values are shared by
// the whole program, so SetUp sets them again for each test.
class MapDemJobs : public app_testing::RealMapTest {
protected:
    void SetUp() override
    {
        RealMapTest::SetUp();
        // An ASSERT that fails in the base SetUp only leaves that function; without this check the
        // lines below would go on with a map that may not have opened.
        if (HasFatalFailure())
            return;
        theOption->m_bNavBar = 0;
        theOption->m_nDemSource = 1;
        view->Locate(P(116.5, 39.5, 12), 0);
        view->m_bMapReady = 1;
        // Checked before the store's path and service address are used below.
        ASSERT_NE(theGoogleDEM, nullptr) << "the map opens the web elevation store";
        // The program folder lives for the whole test program: no job or
        // height of an earlier test stays.
        std::error_code ec;
        // The error_code overloads report through ec instead of throwing, so a first run with
        // nothing to delete passes.
        fs::remove_all((theOption->m_strCachePath + "jobs").str(), ec);
        fs::remove(theGoogleDEM->GetPath().str(), ec);
        // A question gets the answer No unless a test sets its own answerer, so no message box
        // waits for a user.
        SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDNO; });
        // Height requests go to the local server, whose own count of positions can then be
        // compared with the job's.
        theGoogleDEM->SetServiceUrl(service.Address().c_str());
        m_dir = testing_support::MakeTempFolder("mapdem");
        // The hook stands in for the output file dialog: it counts the calls, notes the export
        // method and hands back m_output. It captures this, so it must not outlive the fixture;
        // the asker it replaces is kept for TearDown.
        m_previousAsker = CDlgWorkDemExport::SetFileAsker([this](int method, const CString&) {
            ++m_asked;
            m_askedMethod = method;
            return m_output;
        });
    }
    void TearDown() override
    {
        // Both hooks are taken out while the fixture still exists, since the asker holds this and
        // a test's answerer may hold references to that test's locals.
        CDlgWorkDemExport::SetFileAsker(m_previousAsker);
        SetMessageBoxAnswerer({});
        app.ExitInstance();
    }
    // Gives the map coordinate under a window pixel at the view's present centre and zoom, so a
    // test has to call it before it moves the map away from where a box was dragged.
    V At(int x, int y)
    {
        CPoint p(x, y);
        V out;
        view->GetCroodByPos(out, p);
        return out;
    }
    // Plays a whole box gesture. From (200, 100) to (420, 300) the first of the four moves lands
    // on (255, 150) and the last on the end point. A dialog that the box opens runs inside the
    // release, so its answer has to be armed before Drag is called.
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(view, from + (to - from) * i / 4);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    }
    // A null second argument runs the command; State passes a CCmdUI instead and only asks for the
    // enabled and checked state.
    void Command(UINT id) { ASSERT_TRUE(view->OnCmdMsg(id, nullptr)) << id; }
    CCmdUI State(UINT id)
    {
        CCmdUI ui(id, nullptr);
        EXPECT_TRUE(view->OnCmdMsg(id, &ui)) << id;
        return ui;
    }
    // Answers the next modal dialog by the command, after look has seen it.
    void AnswerModal(UINT command, std::function<void(QWidget*)> look = {})
    {
        // A modal dialog blocks its caller in an event loop of its own, so the answer comes from a
        // timer that keeps firing in that loop. The timer must be started before the command that
        // opens the dialog. It copies look, which is needed after AnswerModal has returned.
        auto* poll = new QTimer(view);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, command, look] {
            // The cast gives null both when nothing is modal and when the modal window is of
            // another class, such as a file dialog; in both cases the timer goes on waiting.
            auto* dlg = dynamic_cast<CDialogEx*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            // Stopped before look and OnCommand run, so one call answers one dialog even if these
            // process events. deleteLater is needed because the timer is still inside its own
            // signal.
            poll->stop();
            poll->deleteLater();
            if (look)
                look(dlg);
            dlg->OnCommand(command);
        });
        poll->start(10);
    }
    // Types the name into the next file dialog and accepts it.
    void AnswerFileDialog(const fs::path& typed) { testing_support::AnswerFileDialog(view, typed); }
    void MakeFreeRegion(const std::vector<V>& points)
    {
        // The view owns the region, and a former one is destroyed here. The const_cast lets tests
        // pass literal point lists to SetCoords, which takes a non-const vector.
        view->m_pFreeRegion = std::make_unique<CDIPolySelect>();
        view->m_pFreeRegion->SetCoords(const_cast<std::vector<V>&>(points));
    }

    // As a member it exists before SetUp asks for its address and until after TearDown.
    elevation_testing::ElevationServer service;
    fs::path m_dir;
    // The path the asker returns; an empty one plays a cancelled file dialog.
    CString m_output;
    // -1 means that the asker has not been called yet, as 0 is a real method.
    int m_asked = 0, m_askedMethod = -1;
    CDlgWorkDemExport::FileAsker m_previousAsker;
};

} // namespace

TEST_F(MapDemJobs, CommandStates)
{
    // 32782: map ready and an elevation source; ticked in mode 9.
    struct Row {
        int ready, source;
        bool enabled;
    } rows[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}, {1, 3, true}};
    // 32782 needs both conditions, while 32768 looks at the source alone: in the row {0, 1} the
    // first is off and the second on. Source 3 counts as a source just as 1 does.
    for (const Row& row : rows) {
        view->m_bMapReady = row.ready;
        theOption->m_nDemSource = row.source;
        EXPECT_EQ(State(32782).m_bEnabled != 0, row.enabled) << row.ready << " " << row.source;
        EXPECT_EQ(State(32768).m_bEnabled != 0, row.source != 0) << row.source;
    }
    // The last row leaves source 3 behind, so the normal state is put back before the commands
    // run.
    view->m_bMapReady = 1;
    theOption->m_nDemSource = 1;

    // 32782 selects mode 9 and deletes the free region.
    MakeFreeRegion({{116.4, 39.6}, {116.6, 39.6}, {116.6, 39.4}});
    Command(32782);
    EXPECT_EQ(view->GetToolMode(), 9);
    EXPECT_TRUE(State(32782).m_nCheck);
    EXPECT_EQ(view->m_pFreeRegion, nullptr);
    // 32727 selects mode 10.
    Command(32727);
    EXPECT_EQ(view->GetToolMode(), 10);
    EXPECT_TRUE(State(32727).m_nCheck);
    // 32916 keeps the free region, toggles mode 13, and is off under the 3D-city scheme.
    MakeFreeRegion({{116.4, 39.6}, {116.6, 39.6}, {116.6, 39.4}});
    Command(32916);
    EXPECT_EQ(view->GetToolMode(), 13);
    EXPECT_NE(view->m_pFreeRegion, nullptr);
    EXPECT_TRUE(State(32916).m_nCheck);
    // The same command a second time goes back to mode 1, the move tool.
    Command(32916);
    EXPECT_EQ(view->GetToolMode(), 1);
    // The scheme is put back afterwards, so the last check shows that the scheme alone had
    // switched the command off.
    const int scheme = view->m_nCoordMap;
    view->m_nCoordMap = 11;
    EXPECT_FALSE(State(32916).m_bEnabled);
    view->m_nCoordMap = scheme;
    EXPECT_TRUE(State(32916).m_bEnabled);
}

TEST_F(MapDemJobs, ElevationDownloadBoxFillsTheStoreThroughTheService)
{
    Command(32727);
    // A band of 10 x 30 pixels asks nothing.
    Drag({200, 100}, {210, 130});
    // The tool stays selected after a band that is too small, so the next drag still belongs to
    // it. No answer is armed for the first drag because no dialog may open.
    EXPECT_EQ(view->GetToolMode(), 10);
    V lt, br;
    AnswerModal(IDOK, [&](QWidget* w) {
        auto* region = dynamic_cast<CDlgRgnDemDown*>(w);
        // An ASSERT in this lambda leaves only the lambda; the timer still sends IDOK, so the
        // dialog closes and the test goes on.
        ASSERT_NE(region, nullptr);
        lt = region->m_lt;
        br = region->m_br;
        // 2 km steps keep the job small.
        auto* step = w->findChild<QWidget*>(ControlName(CDlgRgnDemExp::IDC_SAMPLE_STEP));
        ASSERT_NE(step, nullptr);
        // Called by name, so the test needs no knowledge of the control's class.
        QMetaObject::invokeMethod(step, "setValue", Q_ARG(int, 2000));
    });
    // Dragged from bottom right to top left: the dialog must still get the upper left corner as
    // m_lt, which the two checks below compare with pixels (200, 100) and (420, 300).
    Drag({420, 300}, {200, 100});
    EXPECT_EQ(view->GetToolMode(), 1) << "the move tool follows";
    EXPECT_NEAR(lt.x, At(200, 100).x, 1e-9);
    EXPECT_NEAR(br.y, At(420, 300).y, 1e-9);
    auto* dlg = dynamic_cast<CDlgWorkDemDown*>(view->GetWorkDialog(DW_DEM_DOWN));
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    CStcWorkDemDown* work = dlg->GetStcWork();
    // The job goes on after the drag has returned, so its counts are read only once it has
    // stopped.
    ASSERT_TRUE(WaitFor([&] { return !work->IsRunning(); }));
    EXPECT_EQ(work->GetState(), WS_DONE) << work->GetMessage().GetString();
    EXPECT_GT(work->GetDone(), 0);
    // Positions served, positions done and heights stored must agree. Heights left by an earlier
    // test would raise the last number, which is why SetUp removes the store's file.
    EXPECT_EQ(service.Positions(), work->GetDone());
    EXPECT_EQ(theGoogleDEM->GetCount(), work->GetDone());
    std::vector<V> ring;
    Get_BoundToCoords(lt, br, ring);
    EXPECT_EQ(work->GetPoints().size(), ring.size());
    // The heights are the map's now: source 3 reads them from the store.
    theOption->m_nDemSource = 3;
    std::vector<P> stored;
    theGoogleDEM->OrginQueryAll(stored);
    ASSERT_FALSE(stored.empty());
    V p(stored[0].x, stored[0].y);
    float h = 0;
    EXPECT_EQ(theSrtm->GetAltitude(p, h, 1), DGS_LOCAL);
    // The store keeps doubles and the query gives a float, hence the cast before comparing.
    EXPECT_FLOAT_EQ(h, float(stored[0].z));
    // The corners are kept for the next dialog.
    CDlgRgnDemDown next(view, nullptr);
    // This dialog is not shown; its corners come from what the accepted one saved under the same
    // key.
    next.ReadProfile("dem_down");
    EXPECT_NEAR(next.m_lt.x, lt.x, 1e-6);
}

TEST_F(MapDemJobs, ElevationDownloadOfTheFreeRegionAsksTheCsvFile)
{
    const std::vector<V> region = {{116.40, 39.60}, {116.45, 39.61}, {116.47, 39.56}, {116.41, 39.55}};
    MakeFreeRegion(region);
    // Two dialogs follow each other in one command, so both answers are armed beforehand. This one
    // ticks the export box, which brings up the file dialog answered below.
    AnswerModal(IDOK, [&](QWidget* w) {
        auto* dlg = dynamic_cast<CDlgRgnDemDown*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->m_pView, nullptr) << "the free region's dialog has no view";
        QMetaObject::invokeMethod(w->findChild<QWidget*>(ControlName(CDlgRgnDemExp::IDC_SAMPLE_STEP)), "setValue",
                                  Q_ARG(int, 1500));
        if (auto* box = w->findChild<QAbstractButton*>(ControlName(CDlgRgnDemDown::IDC_EXPORT_FILE)))
            box->setChecked(true);
    });
    // A typed name without extension becomes a ".csv" file.
    AnswerFileDialog(m_dir / "heights");
    Command(32767);
    // The step typed into the dialog is kept in the profile.
    EXPECT_EQ(OpenAppProfile()->value("region/dem_distance").toInt(), 1500);
    EXPECT_EQ(view->GetToolMode(), 1);
    auto* dlg = dynamic_cast<CDlgWorkDemDown*>(view->GetWorkDialog(DW_DEM_DOWN));
    CStcWorkDemDown* work = dlg->GetStcWork();
    EXPECT_EQ(work->GetPath(), CString((m_dir / "heights.csv").string().c_str()));
    // The remembered path is the name as typed, without the extension that the job's own path
    // received.
    EXPECT_EQ(theRegFile->GetString("DemDnPth", ""), CString((m_dir / "heights").string().c_str()));
    // The closed ring of the region's vertices.
    ASSERT_EQ(work->GetPoints().size(), region.size() + 1);
    // Four vertices give five points, the fifth repeating the first.
    EXPECT_EQ(work->GetPoints().front().x, region.front().x);
    EXPECT_EQ(work->GetPoints().back().x, region.front().x);
    ASSERT_TRUE(WaitFor([&] { return !work->IsRunning(); }));
    EXPECT_EQ(work->GetState(), WS_DONE) << work->GetMessage().GetString();
    EXPECT_TRUE(fs::exists(m_dir / "heights.csv"));
}

TEST_F(MapDemJobs, ElevationExportBoxWritesTheGridOfTheOptionsMethod)
{
    // The method reaches the asker as its argument. With 0 the job writes a .tif and a .tfw world
    // file beside it; the next test uses 1 with a .grd.
    theOption->m_ContourOutput.m_nMethod = 0;
    m_output = (m_dir / "box.tif").string().c_str();
    Command(32782);
    AnswerModal(IDOK, [&](QWidget* w) {
        EXPECT_NE(dynamic_cast<CDlgRgnDemExp*>(w), nullptr);
        QMetaObject::invokeMethod(w->findChild<QWidget*>(ControlName(CDlgRgnDemExp::IDC_SAMPLE_STEP)), "setValue",
                                  Q_ARG(int, 3000));
    });
    Drag({200, 100}, {420, 300});
    EXPECT_EQ(view->GetToolMode(), 1);
    EXPECT_EQ(m_asked, 1);
    EXPECT_EQ(m_askedMethod, 0);
    auto* dlg = dynamic_cast<CDlgWorkDemExport*>(view->GetWorkDialog(DW_DEM_EXPORT));
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    CStcWorkDemExport* work = dlg->GetStcWork();
    ASSERT_TRUE(WaitFor([&] { return !work->IsRunning(); }));
    EXPECT_EQ(work->GetState(), WS_DONE) << work->GetMessage().GetString();
    EXPECT_TRUE(fs::exists(m_dir / "box.tif"));
    EXPECT_TRUE(fs::exists(m_dir / "box.tfw"));

    // Cancelling the output starts nothing.
    m_output = "";
    // The first box ended in mode 1, so the tool has to be selected again.
    Command(32782);
    AnswerModal(IDOK);
    Drag({200, 100}, {420, 300});
    // The second call shows that the box got as far as asking for the output; the unchanged path
    // below shows that no new job replaced the old one.
    EXPECT_EQ(m_asked, 2);
    EXPECT_EQ(work->GetOutput(), CString((m_dir / "box.tif").string().c_str()));
}

TEST_F(MapDemJobs, ElevationExportCommandOffersTheLastExtraction)
{
    theOption->m_ContourOutput.m_nMethod = 1;
    // A first export of the free region.
    MakeFreeRegion({{116.40, 39.60}, {116.45, 39.61}, {116.47, 39.56}});
    m_output = (m_dir / "first.grd").string().c_str();
    AnswerModal(IDOK, [](QWidget* w) {
        EXPECT_NE(dynamic_cast<CDlgRgnDemExp*>(w), nullptr);
        QMetaObject::invokeMethod(w->findChild<QWidget*>(ControlName(CDlgRgnDemExp::IDC_SAMPLE_STEP)), "setValue",
                                  Q_ARG(int, 500));
    });
    Command(32768);
    auto* dlg = dynamic_cast<CDlgWorkDemExport*>(view->GetWorkDialog(DW_DEM_EXPORT));
    CStcWorkDemExport* work = dlg->GetStcWork();
    ASSERT_TRUE(WaitFor([&] { return !work->IsRunning(); }));
    ASSERT_EQ(work->GetState(), WS_DONE) << work->GetMessage().GetString();
    EXPECT_EQ(m_askedMethod, 1);
    // Kept now because the same work object runs again below.
    const int cells = work->GetTotal();

    // Again: the question, answered Yes, writes the last extraction into a new file.
    int questions = 0;
    // Captures locals by reference, which is sound only because TearDown clears the answerer
    // before another test can ask.
    SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        EXPECT_EQ(r.text, CString("是否采用上次提取高程?"));
        ++questions;
        return IDYES;
    });
    m_output = (m_dir / "again.grd").string().c_str();
    // No dialog answer is armed: after Yes the command must go straight to the output file,
    // without asking for a region or a step.
    Command(32768);
    EXPECT_EQ(questions, 1);
    ASSERT_TRUE(WaitFor([&] { return !work->IsRunning(); }));
    EXPECT_EQ(work->GetState(), WS_DONE) << work->GetMessage().GetString();
    // Every cell of the first run comes from the kept extraction and none is sampled, so cached
    // equals the earlier total.
    EXPECT_EQ(work->GetDone(), 0) << "nothing sampled again";
    EXPECT_EQ(work->GetCached(), cells);
    EXPECT_TRUE(fs::exists(m_dir / "again.grd"));

    // Answered No, with no free region: the map's rectangle dialog.
    view->m_pFreeRegion.reset();
    SetMessageBoxAnswerer([&](const MessageBoxRequest&) {
        ++questions;
        return IDNO;
    });
    bool withView = false;
    // Cancelled, since only the kind of dialog matters here. A dialog that has the view is the
    // map's rectangle dialog; the free region's has none.
    AnswerModal(IDCANCEL, [&](QWidget* w) {
        auto* region = dynamic_cast<CDlgRgnDemExp*>(w);
        withView = region && region->m_pView == view;
    });
    Command(32768);
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(withView);
}

TEST_F(MapDemJobs, AddressDownloadLevelsAndTheMissingServiceSaySo)
{
    CImageMgr::SetAddressUrl("");
    // The box: levels from the whole zoom to three more.
    Command(32916);
    AnswerModal(IDOK);
    Drag({200, 100}, {420, 300});
    EXPECT_EQ(view->GetToolMode(), 1);
    auto* dlg = dynamic_cast<CDlgWorkAddrDown*>(view->GetWorkDialog(DW_ADDR_DOWN));
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    CStcWorkAddrDown* work = dlg->GetStcWork();
    // Checked without waiting: the job has already refused when the drag returns, names the
    // setting in its message and leaves nothing to resume.
    EXPECT_FALSE(work->IsRunning());
    EXPECT_NE(work->GetMessage().Find(CImageMgr::ADDRESS_SERVICE_KEY), -1) << work->GetMessage().GetString();
    EXPECT_FALSE(work->HasSavedState());

    // SetUp placed the map at zoom 12, so the levels run from 12 to 12 + 3 = 15.
    EXPECT_EQ(work->GetLevels(), CPoint(12, 15));
    std::vector<V> ring;
    // At must be asked here, before the map goes to zoom 17 and the same pixels mean other places.
    Get_BoundToCoords(At(200, 100), At(420, 300), ring);
    ASSERT_EQ(work->GetPoints().size(), ring.size());
    EXPECT_NEAR(work->GetPoints()[0].x, ring[0].x, 1e-9);

    // The command at zoom 17: up to 18, on the rectangle of the map's region dialog.
    view->Locate(P(116.5, 39.5, 17), 0);
    bool withView = false;
    V lt, br;
    AnswerModal(IDOK, [&](QWidget* w) {
        auto* region = dynamic_cast<CDlgRegion*>(w);
        withView = region && region->m_pView == view;
        if (region) {
            lt = region->m_lt;
            br = region->m_br;
        }
    });
    Command(32921);
    EXPECT_TRUE(withView);
    // 17 + 3 would be 20; the upper level is held at 18.
    EXPECT_EQ(work->GetLevels(), CPoint(17, 18));
    Get_BoundToCoords(lt, br, ring);
    ASSERT_EQ(work->GetPoints().size(), ring.size());
    CDlgRegion kept(1, view, nullptr);
    kept.ReadProfile("addr");
    EXPECT_NEAR(kept.m_lt.x, lt.x, 1e-6) << "the corners are kept";
    EXPECT_FALSE(work->IsRunning());
}

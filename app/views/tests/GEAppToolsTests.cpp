// The tools of the outside 3D-globe program's view against a recording
// program: the tool toggles, the box band, the region, the elevation
// exports, the mosaic of export projects, and what the view does when the
// program cannot place a point.
#include "app/views/GEAppView.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppHelp.h"
#include "basekit/AppProfile.h"
#include "basekit/JTabCtrlBar.h"
#include "geodex/Coordinate.h"
#include "globelink/DlgGeExport.h"
#include "jobdesk/DlgWorkDemExport.h"
#include "jobdesk/StcWorkDemExport.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgRegion.h"
#include "sidepane/DlgSidepaneGE.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "transfile/FileDialogExport.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

using V = CVec2Temp<double>;

// A program over a flat world: the client pixel (x, y) of a 400 x 300
// render window lies at (100 + x / 1000, 40 - y / 1000). Points can be made
// to fail from a given call on.
class PlacingApp : public IApplicationGE {
public:
    int placed = 0;
    int failFrom = -1; // the first call of GetPointOnTerrainFromScreenCoords that fails (0-based)
    std::vector<std::vector<double>> cameras;
    globelink::HRESULT get_StreamingProgressPercentage(int* p) override { return *p = 100, 0; }
    globelink::HRESULT get_VersionAppType(int* t) override { return *t = 5, 0; }
    globelink::HRESULT SetCameraParams(double la, double lo, double al, int, double, double, double, double) override
    {
        cameras.push_back({la, lo, al});
        return 0;
    }
    globelink::HRESULT GetCameraParams(double* la, double* lo, double* al, double* range) override
    {
        *la = 39.9, *lo = 100.2, *al = 8000, *range = 8000;
        return 0;
    }
    globelink::HRESULT GetPointOnTerrainFromScreenCoords(double x, double y, double* lat, double* lon,
                                                         double* alt) override
    {
        if (failFrom >= 0 && placed >= failFrom)
            return globelink::HRESULT(0x80004005u);
        ++placed;
        *lon = 100 + (x + 1) / 2 * 400 / 1000;
        *lat = 40 - (1 - y) / 2 * 300 / 1000;
        *alt = 0;
        return 0;
    }
    globelink::HRESULT OpenKmlFile(const char*) override { return 0; }
    globelink::HRESULT ClearTemporaryPlaces(const char*) override { return 0; }
};

class GEAppTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_prevOption = theOption;
        m_prevRes = theRes;
        const fs::path root = ts::MakeTempFolder("getools");
        fs::create_directories(root / "temp");
        fs::create_directories(root / "cache");
        m_option.m_strTempPath = ((root / "temp").string() + "/").c_str();
        m_option.m_strCachePath = ((root / "cache").string() + "/").c_str();
        m_option.m_strExePath = ((root / "program").string() + "/").c_str();
        m_option.m_ContourOutput.m_nMethod = 1;
        theOption = &m_option;
        fs::create_directories(root / "program");
        m_reg.Open("Kelvar%d.krg", 0);
        m_prevReg = theRegFile;
        theRegFile = &m_reg;
        m_res = std::make_unique<CResMgr>();
        theRes = m_res.get();
        m_root = root;
        m_prevAsker = CDlgWorkDemExport::SetFileAsker([this](int, const CString&) { return m_demOutput; });
        view = std::make_unique<CGEAppView>();
        app = std::make_shared<PlacingApp>();
        view->AttachApplication(app);
        view->resize(400, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override
    {
        view.reset();
        CDlgWorkDemExport::SetFileAsker(m_prevAsker);
        theRes = m_prevRes;
        m_res.reset();
        theRegFile = m_prevReg;
        theOption = m_prevOption;
    }

    CCmdUI State(UINT id)
    {
        CCmdUI ui(id);
        EXPECT_TRUE(view->OnCmdMsg(id, &ui)) << id;
        return ui;
    }
    void Command(UINT id) { EXPECT_TRUE(view->OnCmdMsg(id, nullptr)) << id; }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, to);
    }
    // Answers the next modal dialog of that kind: look at it, then accept or
    // reject it. Counts the dialogs answered.
    template <class Dialog>
    void AnswerNext(std::function<void(Dialog*)> look, bool accept)
    {
        auto* poll = new QTimer(view.get());
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, look, accept] {
            auto* dlg = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            poll->stop();
            poll->deleteLater();
            ++m_answered;
            if (look)
                look(dlg);
            if (accept)
                dlg->accept();
            else
                dlg->reject();
        });
        poll->start(10);
    }
    static V Place(int x, int y) { return V(100 + x / 1000.0, 40 - y / 1000.0); }

    COption m_option;
    CRegFile m_reg;
    std::unique_ptr<CResMgr> m_res;
    std::unique_ptr<CGEAppView> view;
    std::shared_ptr<PlacingApp> app;
    fs::path m_root;
    CString m_demOutput;
    int m_answered = 0;

private:
    COption* m_prevOption = nullptr;
    CRegFile* m_prevReg = nullptr;
    CResMgr* m_prevRes = nullptr;
    CDlgWorkDemExport::FileAsker m_prevAsker;
};

void ExpectNear(V got, V want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-6) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6) << what;
}

} // namespace

// Each region tool is switched on by its command and off by the same again;
// move always goes back to tool 1. The cursor and the tool bar's marks follow.
TEST_F(GEAppTools, ToolsToggleInPairs)
{
    const struct {
        UINT command;
        int tool;
    } steps[] = {
        {32779, 3}, {32779, 1}, {32716, 8}, {32716, 1}, {32782, 9}, {32716, 8},
        {32782, 9}, {32782, 1}, {32779, 3}, {32749, 1}, {32749, 1},
    };
    for (const auto& step : steps) {
        Command(step.command);
        EXPECT_EQ(view->GetToolMode(), step.tool) << step.command;
        EXPECT_EQ(State(32749).m_nCheck, step.tool == 1) << step.command;
        EXPECT_EQ(State(32779).m_nCheck, step.tool == 3) << step.command;
        EXPECT_EQ(State(32716).m_nCheck, step.tool == 8) << step.command;
        EXPECT_EQ(State(32782).m_nCheck, step.tool == 9) << step.command;
        const QCursor* want = step.tool == 3 ? &theRes->m_hCursor114
                              : step.tool == 1 ? nullptr
                                               : &theRes->m_hCursor113;
        if (want) {
            EXPECT_EQ(view->cursor().shape(), want->shape()) << step.command;
            if (want->shape() == Qt::BitmapCursor)
                EXPECT_EQ(view->cursor().pixmap().toImage(), want->pixmap().toImage()) << step.command;
        } else {
            EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor) << step.command;
        }
    }
    // 32770 is taken and does nothing; a foreign id is not the view's.
    EXPECT_FALSE(State(32770).m_bEnabled);
    Command(32770);
    EXPECT_EQ(view->GetToolMode(), 1);
    CCmdUI other(32714);
    EXPECT_FALSE(view->OnCmdMsg(32714, &other));
}

// Without the program the region tools have nothing to work on: they are
// offered disabled and do nothing; move stays.
TEST_F(GEAppTools, WithoutTheProgramTheRegionToolsAreOff)
{
    view->Disconnect();
    for (UINT id : {32779u, 32716u, 32782u}) {
        EXPECT_FALSE(State(id).m_bEnabled) << id;
        Command(id);
        EXPECT_EQ(view->GetToolMode(), 1) << id;
    }
    EXPECT_TRUE(State(32749).m_bEnabled);
}

// Only a band wider and higher than 10 pixels opens the region dialog, with
// the band's corners placed by the program, whichever way it was dragged.
TEST_F(GEAppTools, BandSizes)
{
    const struct {
        QPoint from, to;
        bool opens;
        V lt, rb;
    } rows[] = {
        {{100, 100}, {110, 150}, false, {}, {}},
        {{100, 100}, {150, 110}, false, {}, {}},
        {{100, 100}, {100, 100}, false, {}, {}},
        {{100, 100}, {111, 111}, true, Place(100, 100), Place(111, 111)},
        {{211, 161}, {200, 150}, true, Place(200, 150), Place(211, 161)},
    };
    for (const auto& row : rows) {
        Command(32716);
        ASSERT_EQ(view->GetToolMode(), 8);
        m_answered = 0;
        V lt(0, 0), rb(0, 0);
        CChildView* shownOn = nullptr;
        AnswerNext<CDlgRegion>(
            [&](CDlgRegion* dlg) {
                lt = dlg->m_lt;
                rb = dlg->m_br;
                shownOn = dlg->m_pView;
            },
            false);
        Drag(row.from, row.to);
        QTest::qWait(50);
        EXPECT_EQ(m_answered, row.opens ? 1 : 0) << row.to.x();
        if (row.opens) {
            ExpectNear(lt, row.lt, "top-left");
            ExpectNear(rb, row.rb, "bottom-right");
            EXPECT_EQ(shownOn, static_cast<CChildView*>(view.get())) << "the mosaic's box is drawn on the view";
            EXPECT_EQ(view->GetToolMode(), 1) << "back to moving after the dialog";
        } else {
            EXPECT_EQ(view->GetToolMode(), 8) << "an ignored band keeps the tool";
            Command(32716);
            // The dialog never came: take the poll away.
            for (QTimer* t : view->findChildren<QTimer*>())
                delete t;
        }
    }
}

// Corners or points the program could not place open nothing and add nothing.
TEST_F(GEAppTools, NothingWhenTheProgramCannotPlaceAPoint)
{
    const struct {
        int failFrom;
        UINT tool;
    } rows[] = {{0, 32716}, {1, 32716}, {0, 32782}, {1, 32782}};
    for (const auto& row : rows) {
        app->placed = 0;
        app->failFrom = row.failFrom;
        Command(row.tool);
        m_answered = 0;
        AnswerNext<QDialog>({}, false);
        Drag({50, 50}, {150, 150});
        QTest::qWait(50);
        EXPECT_EQ(m_answered, 0) << row.tool << " " << row.failFrom;
        for (QTimer* t : view->findChildren<QTimer*>())
            delete t;
        Command(32749);
    }
    app->failFrom = 0;
    Command(32779);
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_EQ(view->GetFreeRegion(), nullptr);
    app->failFrom = -1;
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    ASSERT_NE(view->GetFreeRegion(), nullptr);
    app->failFrom = app->placed;
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
    EXPECT_EQ(view->GetFreeRegion()->m_vCoords.size(), 1u);
}

// The box elevation export hands the job the box's places, not its pixels.
TEST_F(GEAppTools, BoxElevationExportGetsLongitudesAndLatitudes)
{
    m_demOutput = (m_root / "box.grd").string().c_str();
    Command(32782);
    AnswerNext<CDlgRegion>({}, true);
    Drag({100, 50}, {300, 150});
    QTest::qWait(50);
    ASSERT_EQ(m_answered, 1);
    EXPECT_EQ(view->GetToolMode(), 1);
    CStcWorkDemExport* work = view->GetDemExportDialog()->GetStcWork();
    EXPECT_EQ(work->GetOutput(), m_demOutput);
    // 0.2 by 0.1 degrees at 90 metres a sample.
    const double step = 90 / 111319.49;
    EXPECT_EQ(work->GetColumns(), int(std::ceil(0.2 / step))) << work->GetMessage().GetString();
    EXPECT_EQ(work->GetRows(), int(std::ceil(0.1 / step)));
    CDlgBound stored(CDlgRegion::IDD, nullptr, nullptr);
    stored.ReadProfile("dem_exp");
    ExpectNear(stored.m_lt, Place(100, 50), "stored top-left");
    ExpectNear(stored.m_br, Place(300, 150), "stored bottom-right");
    work->Close();
}

// The free region: points where the program places them, the export of its
// places when it has two, and nothing left of it afterwards.
TEST_F(GEAppTools, FreeRegionAndItsElevationExport)
{
    Command(32779);
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    ASSERT_NE(view->GetFreeRegion(), nullptr);
    const struct {
        int method;
        bool enabled;
    } gate[] = {{0, false}, {1, false}};
    for (const auto& row : gate) {
        m_option.m_ContourOutput.m_nMethod = row.method;
        EXPECT_EQ(bool(State(32768).m_bEnabled), row.enabled) << "one point, method " << row.method;
    }
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    CDIPolySelect* region = view->GetFreeRegion();
    ASSERT_EQ(region->m_vCoords.size(), 3u);
    ExpectNear(region->m_vCoords[2], Place(300, 200), "third vertex");
    m_option.m_ContourOutput.m_nMethod = 0;
    EXPECT_FALSE(State(32768).m_bEnabled);
    m_option.m_ContourOutput.m_nMethod = 1;
    EXPECT_TRUE(State(32768).m_bEnabled);

    // The region is drawn over the view.
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int drawn = 0;
    for (int y = 95; y < 205; ++y)
        for (int x = 95; x < 305; ++x)
            drawn += shot.pixel(x, y) != qRgb(0, 0, 0);
    EXPECT_GT(drawn, 100);

    // At the sample step of the elevation export dialog.
    m_reg.SetLong("DDS", 180);
    m_demOutput = (m_root / "region.grd").string().c_str();
    Command(32768);
    EXPECT_EQ(view->GetFreeRegion(), nullptr);
    EXPECT_EQ(view->GetToolMode(), 1);
    CStcWorkDemExport* work = view->GetDemExportDialog()->GetStcWork();
    const double step = 180 / 111319.49;
    EXPECT_EQ(work->GetColumns(), int(std::ceil(0.2 / step))) << work->GetMessage().GetString();
    EXPECT_EQ(work->GetRows(), int(std::ceil(0.1 / step)));
    work->Close();

    // The right button drops a region.
    Command(32779);
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_NE(view->GetFreeRegion(), nullptr);
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(view->GetFreeRegion(), nullptr);
}

// The box mosaic: the region dialog's box kept under "exp", the old work file
// gone, the camera reset, then the export file dialog at the kept altitude.
TEST_F(GEAppTools, BoxMosaicAsksForTheFile)
{
    const std::string work = (const char*)(m_option.m_strTempPath + "ge.exp");
    std::ofstream(work) << "old";
    WriteProfileDouble("region", "export_alt", 12.5);
    Command(32716);
    // The dialogs come one after the other inside the mouse's release.
    AnswerNext<CDlgRegion>({}, true);
    float altitude = 0;
    bool asked = false;
    AnswerNext<CFileDialogExport>(
        [&](CFileDialogExport* dlg) {
            asked = true;
            altitude = dlg->m_fViewAltitude;
        },
        false);
    Drag({100, 100}, {200, 200});
    EXPECT_EQ(m_answered, 2);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FLOAT_EQ(altitude, 12.5f);
    EXPECT_FALSE(app->cameras.empty()) << "the camera was reset";
    CDlgBound stored(CDlgRegion::IDD, nullptr, nullptr);
    stored.ReadProfile("exp");
    ExpectNear(stored.m_lt, Place(100, 100), "stored top-left");
    EXPECT_EQ(view->GetToolMode(), 1);
}

// An export project's mosaic: without the program the user is told and
// nothing is asked; with it the export file dialog opens with the project's
// values, and the chosen file and altitude are kept.
TEST_F(GEAppTools, ExportMosaicOfAProject)
{
    ts::ScopedMessageBoxAnswers answers;
    view->Disconnect();
    m_answered = 0;
    AnswerNext<QDialog>({}, false);
    EXPECT_FALSE(view->ExportMosaic("proj.jpg", {100.f, 40.f}, {100.5f, 39.5f}, 0.f, 3000, 250, 1, 1));
    QTest::qWait(30);
    EXPECT_EQ(m_answered, 0);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_STREQ(answers.Asked()[0].text, CGEAppView::MSG_NOT_ON_LINUX);
    for (QTimer* t : view->findChildren<QTimer*>())
        delete t;

    view->AttachApplication(app);
    CString initial;
    float altitude = 0;
    uint32_t delay = 0;
    int single = -1;
    const std::string output = (m_root / "proj.jpg").string();
    testing_support::AnswerFileDialog<CFileDialogExport>(view.get(), output, [&](CFileDialogExport* dlg) {
        ++m_answered;
        initial = dlg->InitialName();
        altitude = dlg->m_fViewAltitude;
        delay = dlg->m_dwDelay;
        single = dlg->m_bSingle;
    });
    // The program's export itself is not on this system: it says so.
    EXPECT_FALSE(view->ExportMosaic("proj.jpg", {100.f, 40.f}, {100.5f, 39.5f}, 0.f, 3000, 250, 1, 0));
    EXPECT_EQ(m_answered, 1);
    EXPECT_NE(initial.Find("proj"), -1);
    EXPECT_FLOAT_EQ(altitude, 3.0f);
    EXPECT_EQ(delay, 250u);
    EXPECT_EQ(single, 1);
    EXPECT_EQ(answers.Asked().size(), 2u);
    EXPECT_DOUBLE_EQ(GetProfileDouble("region", "export_alt", 0), 3.0);
    EXPECT_EQ(OpenAppProfile()->value("recent/export").toString().toStdString(), output);
}

// The side-bar page follows the view: not installed, with the reason, when
// the program does not answer.
TEST_F(GEAppTools, SidePageShowsTheState)
{
    ts::ScopedMessageBoxAnswers answers;
    auto prevHelp = SetAppHelp([](UINT, UINT) {});
    CJTabCtrlBar bar;
    theLeftBar = &bar;
    auto* page = new CDlgSidepaneGE;
    bar.AddView(CDlgSidepaneGE::CAPTION, page);
    {
        CGEAppView other;
        ASSERT_EQ(other.CreateWnd(0, nullptr, 0), 1);
        EXPECT_EQ(other.GetSidePage(), page);
        const QString text = page->findChild<QLabel*>(QString::number(CDlgSidepaneGE::IDC_STATUS))->text();
        EXPECT_TRUE(text.contains(QString::fromUtf8("没有安装"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8("本系统上没有安装 Google Earth 桌面程序"))) << text.toStdString();
    }
    theLeftBar = nullptr;
    bar.RemoveAllView();
    SetAppHelp(prevHelp);
    theGeCom = view.get();
}

namespace {

class Desktop : public IGEWindows {
public:
    BOOL FindWindow(const char*, const char* title) override { return open && std::string(title) == "Google Earth"; }
    void PostClose(const char*, const char*) override
    {
        ++closes;
        open = false;
    }
    bool open = true;
    int closes = 0;
};

} // namespace

// The view's end lets the program go, and closes it only when the options
// say so.
TEST_F(GEAppTools, ClosingTheViewClosesTheProgramWhenAsked)
{
    for (int closeOnExit : {0, 1}) {
        m_option.m_GoogleEarth.m_bCloseOnExit = closeOnExit;
        auto desktop = std::make_shared<Desktop>();
        {
            CGEAppView other;
            other.AttachApplication(app);
            other.AttachWindows(desktop);
            other.OnDestroy();
            EXPECT_FALSE(other.IsConnected());
            other.OnDestroy();
        }
        EXPECT_EQ(desktop->closes, closeOnExit);
    }
    theGeCom = view.get();
}

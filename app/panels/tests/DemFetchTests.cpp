// The web elevation fetch dialog and its point list over a store in a
// temporary folder whose service is a fake of the test.

#include "app/panels/DemPointList.h"
#include "app/panels/DlgDemFetch.h"

#include "basekit/AppProfile.h"
#include "opt/RegFile.h"
#include "terrainkit/SQLiteGoogleDEM.h"
#include "terrainkit/tests/ElevationAnswer.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"
#include "transfile/FileCoords.h"
#include "transfile/FileDialogDem.h"
#include "transfile/FileDialogEx.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using V = CVec2Temp<double>;
using P = CVec3Temp<double>;

namespace {

// Gives each test its own store, settings and fake service, and points the program's globals at
// them, because the dialog takes no store or settings from the tests. Tests change m_delayMs to
// slow the service down and read its request counts to tell a web fetch from a stored answer.
class DemFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousStore = theGoogleDEM;
        m_previousReg = theRegFile;
        theRegFile = &m_reg;
        m_dir = testing_support::MakeTempFolder("demfetch");
        m_store = std::make_unique<CSQLiteGoogleDEM>((m_dir / "webdem.db").string().c_str());
        m_store->SetServiceUrl(m_service.Address().c_str());
        auto fetch = m_service.Fetch();
        // The delay is applied inside the fetch, so it holds up whichever thread asks for the
        // height. The function captures this fixture and must not be called after it is gone.
        m_store->SetWebFetch([this, fetch](const char* url, char* buf, int size) {
            if (m_delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs.load()));
            return fetch(url, buf, size);
        });
        theGoogleDEM = m_store.get();
    }
    void TearDown() override
    {
        // The globals go back before the fixture's members are destroyed, so they never point at a
        // destroyed store or settings object.
        theGoogleDEM = m_previousStore;
        theRegFile = m_previousReg;
    }
    // Waits (events running) until the fetch is over; false when it is not within 20 s.
    static bool WaitFetched(CDlgDemFetch& dlg)
    {
        // placeholder
        QElapsedTimer t;
        t.start();
        while (dlg.IsFetching() && t.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return !dlg.IsFetching();
    }
    fs::path WriteTxt(const char* name, const char* text)
    {
        const fs::path path = m_dir / name;
        // The temporary stream is closed at the end of this statement, so the text is completely
        // on disk when the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    void Import(CDlgDemFetch& dlg, const fs::path& path)
    {
        // OnImport doesn't return until its file dialog is done, so the answer has to be queued
        // first. The zero timer fires once the dialog's own event loop runs, finds the visible
        // dialog among the top-level windows and chooses the path in it. The path is captured by
        // value.
        QTimer::singleShot(0, [path] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* fd = dynamic_cast<CFileDialogEx*>(w); fd && fd->isVisible()) {
                    EXPECT_TRUE(testing_support::ChooseFile(*fd, path));
                }
        });
        dlg.GetList()->OnImport();
    }
    static void SetChecked(CDlgDemFetch& dlg, UINT id, bool on)
    {
        dlg.findChild<QCheckBox*>(ControlName(id))->setChecked(on);
    }

    CRegFile m_reg;
    CRegFile* m_previousReg = nullptr;
    CSQLiteGoogleDEM* m_previousStore = nullptr;
    fs::path m_dir;
    elevation_testing::FakeElevationService m_service;
    // Atomic because a test sets it on its own thread while the list's worker may be reading it.
    std::atomic<int> m_delayMs{0};
    // Declared last so that it is destroyed first, while the service and the delay its fetch
    // function uses still exist.
    std::unique_ptr<CSQLiteGoogleDEM> m_store;
};

} // namespace

TEST(DemPointList, StatusesAndElapsedText)
{
    // Status 7 stands for a value outside the named ones; it falls into state 2 with the statuses
    // that brought no height.
    struct Row {
        int status, state;
    } rows[] = {{DGS_BADFILE, 3}, {DGS_WEB, 1}, {DGS_STORED, 4}, {DGS_NONE, 2}, {DGS_LOCAL, 2},
                {DGS_VOID, 2},    {DGS_NOTILE, 2}, {7, 2}};
    for (const Row& row : rows)
        EXPECT_EQ(CDemPointList::StateOfStatus(row.status), row.state) << row.status;
    // 3723456 ms is 1 h (3600000) + 2 min (120000) + 3 s + 456 ms.
    EXPECT_EQ(CDlgDemFetch::ElapsedText(3723456).str(), "01:02:03.456");
    EXPECT_EQ(CDlgDemFetch::ElapsedText(0).str(), "00:00:00.000");
}

TEST(DemPointList, SortsByTheClickedColumnWithValuesLessThanOneApart)
{
    CDemPointList list;
    // The longitudes, latitudes and heights each have a different order, and all differ by less
    // than 1. A comparison that cut the differences to whole numbers would take them as equal and
    // leave the rows unsorted.
    list.AddPoint(116.3, 39.1, 12.5f, 1);
    list.AddPoint(116.1, 39.3, 12.2f, 1);
    list.AddPoint(116.2, 39.2, 12.9f, 1);
    struct Row {
        int column;
        double first, last;
    } rows[] = {{1, 116.1, 116.3}, {2, 39.1, 39.3}, {3, 12.2, 12.9}};
    for (const Row& row : rows) {
        list.SortItems(row.column, FALSE);
        const DEM_POINT* a = list.GetPoint(0);
        const DEM_POINT* c = list.GetPoint(2);
        const double va = row.column == 1 ? a->lon : row.column == 2 ? a->lat : a->height;
        const double vc = row.column == 1 ? c->lon : row.column == 2 ? c->lat : c->height;
        EXPECT_NEAR(va, row.first, 1e-6) << row.column;
        EXPECT_NEAR(vc, row.last, 1e-6) << row.column;
    }
    // After the last sort the first row holds the point that was added second, yet its first
    // column reads 0: that column numbers the rows as they stand, not as they were added.
    EXPECT_EQ(list.GetItemText(0, 0).str(), "0");
}

TEST_F(DemFetch, PointQueries)
{
    CDlgDemFetch dlg;
    dlg.show();
    QApplication::processEvents();
    // Sets the dialog's fields and its controls to the same values, so the query doesn't depend on
    // which of them OnFetch reads. Seventeen digits bring a double back unchanged from its text. A
    // point query is over when OnFetch returns, so no waiting is needed.
    auto fetchAt = [&](double lon, double lat, bool again) {
        dlg.m_pt1 = V(lon, lat);
        dlg.m_nSamples = 1;
        dlg.m_bAgain = again;
        dlg.findChild<QLineEdit*>(ControlName(CDlgDemFetch::IDC_LON1))->setText(QString::number(lon, 'g', 17));
        dlg.findChild<QLineEdit*>(ControlName(CDlgDemFetch::IDC_LAT1))->setText(QString::number(lat, 'g', 17));
        dlg.findChild<QLineEdit*>(ControlName(CDlgDemFetch::IDC_SAMPLES))->setText("1");
        SetChecked(dlg, CDlgDemFetch::IDC_AGAIN, again);
        dlg.OnFetch();
        EXPECT_FALSE(dlg.IsFetching());
    };
    // Outside the service's coverage: no row.
    fetchAt(10.0, 61.0, true);
    EXPECT_EQ(dlg.GetList()->GetItemCount(), 0);
    // Fetched (state 1), then read from the store (state 4).
    fetchAt(116.25, 39.5, true);
    fetchAt(116.25, 39.5, false);
    ASSERT_EQ(dlg.GetList()->GetItemCount(), 2);
    double h = 0;
    elevation_testing::KnownHeight(116.25, 39.5, h);
    EXPECT_EQ(dlg.GetList()->GetPoint(0)->state, 1);
    EXPECT_EQ(dlg.GetList()->GetPoint(1)->state, 4);
    EXPECT_NEAR(dlg.GetList()->GetPoint(1)->height, h, 1e-3);
    // Three queries, two requests: the one answered from the store adds none.
    EXPECT_EQ(m_service.Requests(), 2);
    // The settings are kept.
    EXPECT_EQ(m_reg.GetLong("DemSmp", 0), 1);
    EXPECT_EQ(m_reg.GetBool("DemRld", 1), 0);
}

TEST_F(DemFetch, BoxQueryTakesCompleteTriplesOnly)
{
    CDlgDemFetch dlg;
    // Eight values make the triples (1, 2, 3) and (4, 5, 6) and leave 7 and 8 over. The third
    // status has no complete triple and gets no row.
    dlg.AddBoxResults({DGS_WEB, DGS_STORED, DGS_BADFILE}, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(dlg.GetList()->GetItemCount(), 2);
    EXPECT_EQ(dlg.GetList()->GetPoint(1)->lon, 4);
    EXPECT_EQ(dlg.GetList()->GetPoint(1)->state, 4);

    // A real box query through the store: three samples along the segment.
    dlg.show();
    QApplication::processEvents();
    dlg.findChild<QLineEdit*>(ControlName(CDlgDemFetch::IDC_LON1))->setText("116");
    dlg.findChild<QLineEdit*>(ControlName(CDlgDemFetch::IDC_LAT1))->setText("39");
    dlg.findChild<QLineEdit*>(ControlName(CDlgDemFetch::IDC_LON2))->setText("116.2");
    dlg.findChild<QLineEdit*>(ControlName(CDlgDemFetch::IDC_LAT2))->setText("39");
    dlg.findChild<QLineEdit*>(ControlName(CDlgDemFetch::IDC_SAMPLES))->setText("3");
    dlg.OnFetch();
    ASSERT_EQ(dlg.GetList()->GetItemCount(), 5);
    // The segment's samples lie at 116, 116.1 and 116.2 and follow the two rows already there, so
    // row 3 is the middle one. The tolerance leaves room for float rounding, as floats near 116
    // are about 7.6e-6 apart.
    EXPECT_NEAR(dlg.GetList()->GetPoint(3)->lon, 116.1, 1e-5);
    EXPECT_EQ(dlg.GetList()->GetPoint(4)->state, 1);
}

TEST_F(DemFetch, ImportedPointsDisableTheBoxUntilTheLastGoes)
{
    CDlgDemFetch dlg;
    dlg.show();
    QApplication::processEvents();
    QWidget* lon1 = dlg.findChild<QLineEdit*>(ControlName(CDlgDemFetch::IDC_LON1));
    Import(dlg, WriteTxt("in.txt", "116.1 39.1 5\n116.2 39.2 6\n"));
    CDemPointList* list = dlg.GetList();
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetPoint(0)->state, 0);
    EXPECT_FALSE(lon1->isEnabled());
    EXPECT_FALSE(dlg.findChild<QCheckBox*>(ControlName(CDlgDemFetch::IDC_SNAP))->isEnabled());
    EXPECT_EQ(m_reg.GetString("DemImp", "").str(), (m_dir / "in.txt").string());
    list->SelectRow(0);
    list->OnDelete();
    EXPECT_FALSE(lon1->isEnabled());
    // The remaining point has moved up to row 0 and needs selecting again before the menu is built
    // and the row deleted.
    list->SelectRow(0);
    // The menu of a selection.
    std::unique_ptr<QMenu> menu(list->BuildMenu());
    ASSERT_EQ(menu->actions().size(), 4);
    list->OnDelete();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_TRUE(lon1->isEnabled());
    std::unique_ptr<QMenu> importOnly(list->BuildMenu());
    ASSERT_EQ(importOnly->actions().size(), 1);
    EXPECT_EQ(importOnly->actions()[0]->text(), QString::fromUtf8("导入"));
}

TEST_F(DemFetch, ListFetchWithoutAgainSkipsObtainedRows)
{
    CDlgDemFetch dlg;
    dlg.show();
    QApplication::processEvents();
    Import(dlg, WriteTxt("in.txt", "116.1 39.1 5\n116.2 39.2 6\n116.3 39.3 7\n"));
    CDemPointList* list = dlg.GetList();
    // Marks the middle row as already obtained. With the again box off it must be passed over: two
    // positions asked instead of three, and its imported height of 6 kept.
    list->GetPoint(1)->state = 1;
    SetChecked(dlg, CDlgDemFetch::IDC_AGAIN, false);
    dlg.OnFetch();
    EXPECT_FALSE(list->BuildMenu()) << "no menu while the worker runs";
    ASSERT_TRUE(WaitFetched(dlg));
    // WaitFetched stops as soon as IsFetching turns false; events still queued at that moment are
    // run before the button and the list are checked.
    QApplication::processEvents();
    EXPECT_EQ(m_service.Positions(), 2);
    EXPECT_EQ(list->GetPoint(1)->height, 6.0f);
    for (int row : {0, 2}) {
        double h = 0;
        elevation_testing::KnownHeight(list->GetPoint(row)->lon, list->GetPoint(row)->lat, h);
        EXPECT_EQ(list->GetPoint(row)->state, 1);
        EXPECT_NEAR(list->GetPoint(row)->height, h, 1e-3);
    }
    EXPECT_TRUE(dlg.findChild<QWidget*>(ControlName(CDlgDemFetch::IDC_FETCH))->isEnabled());
    EXPECT_FALSE(list->IsRunning());
}

TEST_F(DemFetch, CancelStopsTheListFetch)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += std::to_string(116 + i * 0.001) + " 39.5 0\n";
    // At 20 ms a request, 200 requests made one after another would take 4 s, so the cancel after
    // 100 ms comes while most points are still waiting.
    m_delayMs = 20;
    auto dlg = std::make_unique<CDlgDemFetch>();
    dlg->show();
    QApplication::processEvents();
    Import(*dlg, WriteTxt("many.txt", text.c_str()));
    ASSERT_EQ(dlg->GetList()->GetItemCount(), 200);
    dlg->OnFetch();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dlg->reject();
    // No events are processed after reject(), so the worker must have ended by the time reject()
    // returns.
    EXPECT_FALSE(dlg->GetList()->IsRunning());
    EXPECT_LT(m_service.Requests(), 200);
    const int asked = m_service.Requests();
    dlg.reset();
    QApplication::processEvents();
    // Five times the delay of one request, long enough for a worker still running to show up in
    // the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_service.Requests(), asked) << "nothing runs after the dialog";
}

TEST_F(DemFetch, CancelAsTheLoopEndsNeverHangs)
{
    const fs::path path = WriteTxt("two.txt", "116.1 39.1 0\n116.2 39.2 0\n");
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        auto dlg = std::make_unique<CDlgDemFetch>();
        dlg->show();
        Import(*dlg, path);
        dlg->OnFetch();
        // Moves the cancel from 0 to 1950 microseconds after the start in steps of 50, to hit
        // different moments around the end of a two-point fetch. A deadlock would show as a test
        // that never finishes.
        std::this_thread::sleep_for(std::chrono::microseconds(run * 50));
        dlg->reject();
        EXPECT_FALSE(dlg->GetList()->IsRunning());
        dlg.reset();
        QApplication::processEvents();
    }
}

TEST_F(DemFetch, ExportReadsBackThroughTheCoordinateFiles)
{
    CDlgDemFetch dlg;
    // These values are exact in binary, so they can be compared exactly after a trip through text.
    // The second point is negative throughout to check that signs survive.
    dlg.AddBoxResults({DGS_WEB, DGS_STORED}, {116.25f, 39.5f, 12.5f, -0.5f, -12.25f, -3});
    for (const char* name : {"out.txt", "out.csv"}) {
        SCOPED_TRACE(name);
        const fs::path path = m_dir / name;
        // Queued before OnExport for the same reason as in Import: the export dialog blocks until
        // it is answered.
        QTimer::singleShot(0, [path] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* fd = dynamic_cast<CFileDialogDem*>(w); fd && fd->isVisible()) {
                    fd->m_bAutoOpen = 0;
                    EXPECT_TRUE(testing_support::ChooseFile(*fd, path));
                    fd->m_bAutoOpen = 0;
                }
        });
        dlg.GetList()->OnExport();
        std::vector<P> back;
        if (fs::path(name).extension() == ".txt")
            ASSERT_TRUE(CFileCoords::LoadTxt(path.c_str(), back));
        else
            ASSERT_TRUE(CFileCoords::LoadCsv(path.c_str(), back));
        ASSERT_EQ(back.size(), 2u);
        EXPECT_DOUBLE_EQ(back[0].x, double(116.25f));
        EXPECT_DOUBLE_EQ(back[1].y, -12.25);
        EXPECT_DOUBLE_EQ(back[1].z, -3);
        EXPECT_EQ(OpenAppProfile()->value("recent/demexport").toString().toStdString(), path.string());
    }
}

TEST(WebDemOverHttp, FetchedHeightIsStoredAndFailuresStoreNothing)
{
    enum Mode { GOOD, ERROR_STATUS, GARBAGE };
    // Shared with the server's handler, which reads it for each request while the test changes it.
    // It is declared before the server, so it outlives the handler's reference to it.
    std::atomic<int> mode{GOOD};
    auto server = std::make_unique<TestHttpServer>();
    server->SetHandler([&mode](const std::string& path) {
        TestHttpServer::Reply reply;
        reply.contentType = "application/json";
        if (mode == ERROR_STATUS) {
            reply.status = 500;
            reply.body = "{\"status\":\"ERROR\"}";
        } else if (mode == GARBAGE) {
            reply.body = "<html>\x01\x02 not an answer";
        } else {
            reply.body = elevation_testing::AnswerLocations(path, elevation_testing::GOOGLE, nullptr);
        }
        return reply;
    });
    const fs::path dir = testing_support::MakeTempFolder("webdem-http");
    CSQLiteGoogleDEM store((dir / "webdem.db").string().c_str());
    store.SetServiceUrl((server->Base() + "/lookup?locations={locations}").c_str());
    store.SetWebFetch([](const char* url, char* buf, int size) { return GetWebData(url, buf, size); });

    float h = 0;
    double expected = 0;
    elevation_testing::KnownHeight(116.4, 39.9, expected);
    ASSERT_EQ(store.GetWebDem(116.4, 39.9, h), DGS_WEB);
    EXPECT_NEAR(h, expected, 1e-3);
    for (int failing : {ERROR_STATUS, GARBAGE}) {
        SCOPED_TRACE(failing);
        mode = failing;
        // The position differs from the one stored above, so the store can't answer and the
        // failing reply is really used. A failure must overwrite h with NO_DATA and leave the
        // count at the one good height.
        EXPECT_EQ(store.GetWebDem(117.0, 39.0, h), DGS_BADFILE);
        EXPECT_EQ(h, CSRTM::NO_DATA);
        EXPECT_EQ(store.GetCount(), 1);
        EXPECT_EQ(CDemPointList::StateOfStatus(DGS_BADFILE), 3);
    }
    // With the server gone the height comes from the store.
    server.reset();
    // Cleared so that the check below can only pass with a height the query has written.
    h = 0;
    EXPECT_EQ(store.OrginQuery(116.4, 39.9, h, 1), DGS_STORED);
    EXPECT_NEAR(h, expected, 1e-3);
}

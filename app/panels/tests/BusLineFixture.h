/*
 * Starts the program with its real 2D map and puts a bus-line page beside it whose queries and
 * results come from the test. Panel() builds the page, a test queues texts in m_results, and
 * OnPoll takes them out through QueryBuslineResult as if a script had finished. The switches
 * m_bSideBarPages and m_bRealQuery must be set before SetUp and Panel() respectively, as they are
 * read only there. The page shares the map's shown line with the view, so it is always closed
 * before the program ends.
 */
#pragma once
// The bus-line page's tests: the program with its real 2D map and a page
// whose script window is a fake.

#include "app/panels/DlgSidepaneBusline.h"
#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"

#include "basekit/AppProfile.h"
#include "planview/BUSLINE.h"
#include "testing/Testing.h"

#include <QComboBox>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bus_testing {

inline std::string Folder(const std::filesystem::path& path) { return path.string() + "/"; }

// One line of three stations along a diagonal.
constexpr const char* kReply113 =
    "北京:ok\n113\n113路\nr:3\n116.3,39.8;116.4,39.9;116.5,40.0;s:2\n天安门:116.3,39.8;西单:116.5,40.0;";
// 上海 first (id 0), then 北京 (id 1) with three lines.
constexpr const char* kShanghai = "上海:\n9\n9路\nr:0\ns:1\n外滩:121.49,31.24;";
constexpr const char* kBeijing = "北京:\n"
                                 "1\n1路\nr:2\n116.30,39.90;116.32,39.90;s:2\n天安门东:116.30,39.90;王府井:116.32,39.90;"
                                 "2\n2路\nr:2\n116.40,39.80;116.41,39.80;s:2\n前门:116.40,39.80;天安门西:116.41,39.80;"
                                 "3\n3路\nr:0\ns:2\n东单:116.50,39.95;(1,2)站:116.51,39.95;";
// Holds only while the reply for 上海 is read first into an empty cache, since ids are given in
// order of arrival.
constexpr int kBeijingId = 1;

class FakeBusPanel : public CDlgSidepaneBusline {
public:
    FakeBusPanel(const char* cache, bool realQuery) : CDlgSidepaneBusline(nullptr, cache), m_bRealQuery(realQuery) {}

    // Notes the query as "city/line", for example "北京/113", and returns m_nStart: 1 for a query
    // that started, 0 for one that could not.
    int QueryBusline(const char* city, const char* line) override
    {
        if (m_bRealQuery)
            return CDlgSidepaneBusline::QueryBusline(city, line);
        m_queries.push_back(std::string(city) + "/" + line);
        return m_nStart;
    }
    // Returning 0 means not finished yet. An empty text in the queue is still a finished query,
    // one that found nothing, and returns 1.
    int QueryBuslineResult(CString& result) override
    {
        if (m_results.empty())
            return 0;
        result = m_results.front();
        m_results.pop_front();
        return 1;
    }
    // Left empty so that no script window is made and no test depends on a web page.
    void CreateScriptWindow() override {}

    bool m_bRealQuery;
    int m_nStart = 1;
    std::vector<std::string> m_queries;
    std::deque<CString> m_results;
};

class BusMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cache = testing_support::MakeTempFolder("buscache");
        app.m_bRealMap = true;
        app.m_bSideBarPages = m_bSideBarPages;
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(the2dMap);
        ASSERT_NE(view, nullptr);
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        QCoreApplication::processEvents();
        view->Locate(CVec3Temp<double>(116.4, 39.9, 12), 0);
    }
    void TearDown() override
    {
        // The page goes first, while the map it has to clear still exists.
        ClosePanel();
        app.ExitInstance();
    }

    FakeBusPanel& Panel(const char* cache = nullptr)
    {
        // The old page is destroyed before the new one is built, so that what it writes on closing
        // is on disk when the new one reads the cache. References from earlier calls are dead from
        // here on.
        ClosePanel();
        m_panel = std::make_unique<FakeBusPanel>(cache ? cache : Folder(m_cache).c_str(), m_bRealQuery);
        m_panel->resize(300, 500);
        m_panel->show();
        QCoreApplication::processEvents();
        return *m_panel;
    }
    void ClosePanel() { m_panel.reset(); }

    void LoadFixtureCity(FakeBusPanel& p)
    {
        p.ParseReply(kShanghai);
        p.ParseReply(kBeijing);
        p.m_strCity = "北京";
        // Moves the city name from the member into the controls before the selection is handled.
        p.UpdateData(FALSE);
        p.SelectCity();
    }
    static void Choose(FakeBusPanel& p, const char* key)
    {
        const int at = p.m_cmbLine->findText(QString::fromUtf8(key));
        ASSERT_GE(at, 0) << key;
        p.m_cmbLine->setCurrentIndex(at);
        // Called directly after the index is set, so the handler has run by the time the test goes
        // on.
        p.OnSelectLine();
    }
    // The map paints what it shows now (a freed line would be read here).
    void Paint() { view->GetWnd()->grab(); }

    app_testing::TestApp app;
    CPDView* view = nullptr;
    std::filesystem::path m_cache;
    std::unique_ptr<FakeBusPanel> m_panel;
    bool m_bRealQuery = false;
    bool m_bSideBarPages = false;
};

class BusFrameTest : public BusMapTest {
protected:
    void SetUp() override
    {
        // Has to come before the base SetUp, which hands the flag to the program and starts it.
        m_bSideBarPages = true;
        BusMapTest::SetUp();
    }
};

} // namespace bus_testing

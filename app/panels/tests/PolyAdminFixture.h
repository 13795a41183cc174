#pragma once
// The boundary query page's tests: the running program with its real 2D map;
// the frame's own page where the map's notices must reach it.

#include "app/panels/DlgSidepanePolyAdmin.h"
#include "app/panels/ListPolyRegion.h"
#include "app/panels/TreePlyAdmin.h"
#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"

#include "basekit/JTabCtrlBar.h"
#include "opt/HtmlWnd.h"
#include "opt/Services.h"
#include "testing/Testing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace poly_testing {

// A polygon named so, with those vertices and its bound.
inline CDIPolygon Polygon(const char* name, std::vector<std::pair<double, double>> vertices)
{
    CDIPolygon polygon;
    polygon.m_vCoords.clear();
    for (auto [x, y] : vertices) {
        CVec2Temp<double> v(x, y);
        polygon.SetCoord(v);
    }
    polygon.m_strName = name;
    polygon.CalcBound();
    return polygon;
}

// Three polygons of 3, 5 and 4 vertices named "b", "a" and "c".
inline std::vector<CDIPolygon> ThreePolygons()
{
    return {Polygon("b", {{116.0, 39.0}, {116.2, 39.0}, {116.1, 39.2}}),
            Polygon("a", {{116.3, 39.3}, {116.5, 39.3}, {116.6, 39.4}, {116.5, 39.5}, {116.3, 39.5}}),
            Polygon("c", {{116.7, 39.7}, {116.9, 39.7}, {116.9, 39.9}, {116.7, 39.9}})};
}

template <class Condition>
bool SpinUntil(Condition condition, int boundMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The page with its script source replaced by a fake that records the
// queries and hands out replies.
class FakePolyPanel : public CDlgSidepanePolyAdmin {
public:
    FakePolyPanel(const char* cache, const char* program) : CDlgSidepanePolyAdmin(nullptr, cache, program) {}
    int QueryPolygon(const char* name) override
    {
        m_queries.push_back(name);
        return m_nStart;
    }
    int QueryPolygonResult(CString& result) override
    {
        if (m_results.empty())
            return 0;
        result = m_results.front();
        m_results.pop_front();
        return 1;
    }
    void CreateScriptWindow() override {}

    int m_nStart = 1;
    std::vector<std::string> m_queries;
    std::deque<CString> m_results;
};

class PolyMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.m_bRealMap = true;
        app.m_bSideBarPages = m_bSideBarPages;
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(the2dMap);
        ASSERT_NE(view, nullptr);
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        QCoreApplication::processEvents();
        view->Locate(CVec3Temp<double>(116.4, 39.9, 8), 0);
    }
    void TearDown() override
    {
        // services.ini lives in the program folder of the whole test run.
        if (theServices)
            for (const char* key : {CDlgSidepanePolyAdmin::ARCGIS_SERVICE_KEY, SCRIPT_SERVICE_KEY})
                if (!theServices->GetValue(key).IsEmpty())
                    theServices->SetValue(key, "");
        // So is the cache folder: the next test's page starts without a tree.
        for (const char* file : {CPlyAdmFile::TREE_FILE, CPlyAdmFile::GROUP_FILE})
            std::remove((Cache() + file).c_str());
        app.ExitInstance();
    }

    static std::string Cache() { return theOption->m_strCachePath.str(); }
    static std::string Program() { return theOption->m_strExePath.str(); }
    std::vector<std::string> KeptNames() const
    {
        std::vector<std::string> names;
        for (const CDIPolygon& polygon : view->m_vecBoundaries)
            names.push_back(polygon.m_strName.str());
        return names;
    }

    app_testing::TestApp app;
    CPDView* view = nullptr;
    bool m_bSideBarPages = false;
};

// The frame makes the page "边界查询", shown in the side bar.
class PolyFrameTest : public PolyMapTest {
protected:
    void SetUp() override
    {
        m_bSideBarPages = true;
        PolyMapTest::SetUp();
        ASSERT_NE(theLeftBar, nullptr);
        page = dynamic_cast<CDlgSidepanePolyAdmin*>(theLeftBar->GetView(CDlgSidepanePolyAdmin::CAPTION));
        ASSERT_NE(page, nullptr);
        theLeftBar->SetActiveView(CDlgSidepanePolyAdmin::CAPTION);
        QCoreApplication::processEvents();
        list = page->m_lstRegion;
    }
    // The map keeps the polygons (the page hears of it).
    void Keep(std::vector<CDIPolygon> polygons, int replace = 1)
    {
        view->SetBoundaryPolygons(polygons, replace, 0);
    }
    std::vector<std::string> RowNames() const
    {
        std::vector<std::string> names;
        for (int r = 0; r < list->GetItemCount(); ++r)
            names.push_back(list->GetItemText(r, 0).str());
        return names;
    }

    CDlgSidepanePolyAdmin* page = nullptr;
    CListPolyRegion* list = nullptr;
};

} // namespace poly_testing

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace poly_testing {

// Runs the action on every popup or modal window that shows while it lives;
// the action returns true when it took care of the window.
class ScopedWindowAnswer {
public:
    explicit ScopedWindowAnswer(std::function<bool(QWidget*)> action) : m_action(std::move(action))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : {QApplication::activePopupWidget(), QApplication::activeModalWidget()})
                if (w && !w->property("answered").toBool() && m_action(w)) {
                    w->setProperty("answered", true);
                    ++m_nAnswered;
                }
        });
        m_timer.start(5);
    }
    int Answered() const { return m_nAnswered; }

private:
    std::function<bool(QWidget*)> m_action;
    QTimer m_timer;
    int m_nAnswered = 0;
};

} // namespace poly_testing

// View switching and the browse history.

#include "app/shell/tests/AppTestSupport.h"

#include "app/shell/AppViewMgr.h"
#include "app/shell/BrowseHistory.h"
#include "app/views/GEAppView.h"

#include <QStackedLayout>
#include <QWidget>
#include <gtest/gtest.h>

using app_testing::FakeView;

namespace {

using P = CVec3Temp<double>;
// The three coordinates make each place distinct, so a wrong entry or order shows up in the
// comparison.
const P A(1, 1, 5), B(2, 2, 6), C(3, 3, 7), D(4, 4, 8);

// One step of a history script: a position to add, or a move.
struct Step {
    enum Kind { add, back, forward } kind;
    // For a back or forward step this is the place the move should return; left at {} it is not
    // compared, and only whether the step moved is checked.
    P position;
    bool moved = true; // back/forward: expected to move
};

struct HistoryCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<P> expected;
    // The zero-based current entry after the last step; -1 stands for an empty history.
    int index;
};

// Adds (0, 0, 3) up to (n-1, n-1, 3), each different from the one before, so no step is dropped as
// a repeat.
std::vector<Step> AddMany(int n)
{
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i)
        steps.push_back({Step::add, P(i, i, 3)});
    return steps;
}

// The end is exclusive: Range(1, 12) gives the eleven positions 1 to 11.
std::vector<P> Range(int from, int to)
{
    std::vector<P> out;
    for (int i = from; i < to; ++i)
        out.emplace_back(i, i, 3);
    return out;
}

} // namespace

TEST(BrowseHistory, Table)
{
    // Going back does not cut the list. In the first row two moves back take the index from 2 to
    // 0, and D still lands behind C as entry 3. In the row with twelve positions, number 0 drops
    // out and the index stays at 10, the last of eleven entries. Adding the newest position again
    // stores nothing but makes it the current entry.
    const std::vector<HistoryCase> cases = {
        {"back twice then D appends at the end",
         {{Step::add, A}, {Step::add, B}, {Step::add, C}, {Step::back, {}}, {Step::back, {}}, {Step::add, D}},
         {A, B, C, D}, 3},
        {"the same position twice leaves one entry", {{Step::add, A}, {Step::add, A}}, {A}, 0},
        {"the newest again after going back moves the index to it",
         {{Step::add, A}, {Step::add, B}, {Step::back, {}}, {Step::add, B}}, {A, B}, 1},
        {"twelve positions keep the newest eleven", AddMany(12), Range(1, 12), 10},
        {"a full history and the newest again keeps all eleven",
         [] { auto s = AddMany(11); s.push_back({Step::add, P(10, 10, 3)}); return s; }(), Range(0, 11), 10},
        {"back at the start and forward at the end do nothing",
         {{Step::add, A}, {Step::back, {}, false}, {Step::forward, {}, false}}, {A}, 0},
        {"back and forward between the ends",
         {{Step::add, A}, {Step::add, B}, {Step::back, A}, {Step::forward, B}, {Step::forward, {}, false}}, {A, B}, 1},
        {"empty history", {{Step::back, {}, false}, {Step::forward, {}, false}}, {}, -1},
    };
    for (const HistoryCase& c : cases) {
        CBrowseHistory history;
        for (const Step& step : c.steps) {
            P got;
            switch (step.kind) {
            case Step::add:
                history.Add(step.position.x, step.position.y, step.position.z);
                break;
            case Step::back:
            case Step::forward: {
                const BOOL moved = step.kind == Step::back ? history.Back(got) : history.Forward(got);
                EXPECT_EQ(moved != 0, step.moved) << c.name;
                if (moved && !(step.position == P())) {
                    EXPECT_EQ(got, step.position) << c.name;
                }
                break;
            }
            }
        }
        // Stops here on a wrong count, since the loop below would otherwise ask for entries that
        // do not exist.
        ASSERT_EQ(history.GetCount(), int(c.expected.size())) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(history.GetAt(int(i)), c.expected[i]) << c.name << " entry " << i;
        EXPECT_EQ(history.GetIndex(), c.index) << c.name;
    }
}

// Runs the view manager on a bare host widget with fake views. The factory covers three outcomes:
// a working view, no view at all (VIEW_OGL), and a view whose window cannot be made (VIEW_VE).
class ViewSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The active view is a global, so a pointer left by another test must not count as the
        // previous view of the first switch.
        theActiveView = nullptr;
        host.setLayout(new QStackedLayout);
        mgr.SetHost(&host);
        mgr.m_newView = [this](VIEW_TYPE type) -> CChildView* {
            // Counts requests, including those answered with null, so a reused view shows as a
            // count that did not grow.
            ++made;
            if (type == VIEW_OGL)
                return nullptr; // a kind the program does not have
            return new FakeView(type, &log, type == VIEW_VE);
        };
        // The caption may be null, which a std::string cannot be built from; it is noted as
        // "(none)".
        mgr.m_onSwitched = [this](const char* caption) { titles.push_back(caption ? caption : "(none)"); };
    }
    // The views write to the log when they are deleted, and the log is declared after the manager
    // and so destroyed before it. Deleting them here keeps the log alive for that.
    void TearDown() override { mgr.DeleteViews(); }

    QWidget host;
    CAppViewMgr mgr;
    std::vector<std::string> log;
    std::vector<std::string> titles;
    int made = 0;
};

TEST_F(ViewSwitch, ActiveViewHasTheFirstPaneIdAndViewsAreMadeOnce)
{
    mgr.SwitchView(VIEW_PD);
    auto* map = static_cast<FakeView*>(theActiveView);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(GetDlgCtrlID(map->GetWnd()), AFX_IDW_PANE_FIRST);
    EXPECT_EQ(map->m_pPrevious, nullptr);

    mgr.SwitchView(VIEW_3D);
    auto* globe = static_cast<FakeView*>(theActiveView);
    EXPECT_EQ(globe->GetViewType(), VIEW_3D);
    EXPECT_EQ(GetDlgCtrlID(globe->GetWnd()), AFX_IDW_PANE_FIRST);
    // Only the active window may hold the first pane id, so the view switched away from gets
    // another one and is hidden.
    EXPECT_EQ(GetDlgCtrlID(map->GetWnd()), AFX_IDW_PANE_OTHER);
    EXPECT_TRUE(map->GetWnd()->isHidden());
    EXPECT_EQ(globe->m_pPrevious, map) << "the new view takes over the previous position";

    mgr.SwitchView(VIEW_PD);
    EXPECT_EQ(theActiveView, map) << "the first 2D map is reused";
    EXPECT_EQ(map->m_nCreated, 1);
    // Three switches but two factory calls: the third finds the 2D map already listed.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(mgr.m_views.size(), 2u);
    EXPECT_EQ(titles, (std::vector<std::string>{"(none)", "三维地球", "(none)"}));
}

TEST_F(ViewSwitch, SameKindUnknownKindAndFailedWindowChangeNothing)
{
    mgr.SwitchView(VIEW_PD);
    CChildView* map = theActiveView;
    // Drops the entry of the first switch, so the check below covers just the three attempts that
    // follow.
    titles.clear();

    mgr.SwitchView(VIEW_PD); // the same kind: not even the title
    mgr.SwitchView(VIEW_OGL); // no such view
    mgr.SwitchView(VIEW_VE); // its window cannot be made
    EXPECT_EQ(theActiveView, map);
    EXPECT_EQ(GetDlgCtrlID(map->GetWnd()), AFX_IDW_PANE_FIRST);
    EXPECT_FALSE(map->GetWnd()->isHidden());
    EXPECT_EQ(mgr.m_views.size(), 1u) << "a view without a window is not listed";
    EXPECT_TRUE(titles.empty());
    // The fake logs its view type on deletion, so this one entry belongs to the VIEW_VE view.
    EXPECT_EQ(std::count(log.begin(), log.end(), "~view5"), 1) << "and it was deleted";
}

TEST_F(ViewSwitch, ViewsGoNewestFirst)
{
    for (VIEW_TYPE type : {VIEW_PD, VIEW_3DTILE, VIEW_3D})
        mgr.SwitchView(type);
    // Returning to the oldest view must not change its place: deletion follows the order of
    // creation, not of last use.
    mgr.SwitchView(VIEW_PD);
    log.clear();
    mgr.DeleteViews();
    EXPECT_EQ(log, (std::vector<std::string>{"~view" + std::to_string(int(VIEW_3D)),
                                             "~view" + std::to_string(int(VIEW_3DTILE)),
                                             "~view" + std::to_string(int(VIEW_PD))}));
    EXPECT_EQ(theActiveView, nullptr);
    EXPECT_TRUE(mgr.m_views.empty());
}

TEST(AppViewCommands, KindsTheProgramMakesAreEnabledBeforeTheirFirstView)
{
    app_testing::TestApp app;
    const struct {
        UINT id;
        bool enabled;
    } rows[] = {
        {32700, true},  // the 2D map
        {32914, true},  // virtual earth, made on its first switch
        {32708, true},  // the sky
        {32717, true},  // the web map
        {32725, true},  // the Google Earth application: its view says it is not installed
        {32726, true},  // its browser plug-in: its page says the plug-in is not available
    };
    for (const auto& row : rows) {
        // Passing a CCmdUI asks for the state of the command without running it.
        CCmdUI ui(row.id);
        ASSERT_TRUE(app.OnCmdMsg(row.id, &ui)) << row.id;
        EXPECT_EQ(bool(ui.m_bEnabled), row.enabled) << row.id;
    }
}

TEST(AppHistory, BackAndForwardMoveTheActiveViewWithoutRecording)
{
    app_testing::TestApp app;
    // With a null log the view's destructor records nothing.
    FakeView view(VIEW_PD, nullptr);
    theActiveView = &view;
    app.AddBrowsePosition(1, 1, 5);
    app.AddBrowsePosition(2, 2, 6);
    app.OnBrowseBack();
    app.OnBrowseBack(); // at the start: nothing
    app.OnBrowseForward();
    // Of the three commands two move: back from entry 1 to 0, then forward to 1 again.
    ASSERT_EQ(view.m_located.size(), 2u);
    EXPECT_EQ(view.m_located[0], P(1, 1, 5));
    EXPECT_EQ(view.m_located[1], P(2, 2, 6));
    // The record argument is 0, so a move through the history does not add itself as a new entry.
    EXPECT_EQ(view.m_records, (std::vector<int>{0, 0}));

    CCmdUI back(32706), forward(32722);
    app.OnCmdMsg(32706, &back);
    app.OnCmdMsg(32722, &forward);
    EXPECT_TRUE(back.m_bEnabled);
    EXPECT_FALSE(forward.m_bEnabled);
    // The view is a local that dies before the application, so the global must let go of it first.
    theActiveView = nullptr;
}

// The globe program's view records a place it located with the flag, and
// only when its camera went there.
TEST(AppHistory, TheGlobeProgramsViewRecordsWhereItsCameraWent)
{
    app_testing::TestApp app;
    FakeView map(VIEW_PD, nullptr);
    theActiveView = &map;
    {
        CGEAppView view;
        view.Locate(P(1, 1, 5), 1); // no program: the camera went nowhere
        view.AttachApplication(std::make_shared<app_testing::AnsweringGE>());
        view.Locate(P(2, 2, 6), 1);
        view.Locate(P(3, 3, 7), 0);
    }
    // Gives the history a newer entry to go back from. It now holds (2, 2, 6) and (5, 5, 5), so
    // the first step back reaches the former and the second finds the start. Had (3, 3, 7) or (1,
    // 1, 5) been recorded, one of the two steps would have moved the map there.
    app.AddBrowsePosition(5, 5, 5);
    app.OnBrowseBack();
    app.OnBrowseBack();
    EXPECT_EQ(map.m_located, std::vector<P>{P(2, 2, 6)});
    theActiveView = nullptr;
}

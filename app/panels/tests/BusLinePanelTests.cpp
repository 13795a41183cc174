// The bus-line page on the running program's real 2D map, with its script
// window replaced by a fake that records the queries and hands out replies.

#include "app/panels/tests/BusLineFixture.h"

#include "basekit/JTabCtrlBar.h"
#include "opt/Option.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTreeWidget>

#include <filesystem>

using namespace bus_testing;

TEST_F(BusFrameTest, TheFrameAddsThePageWhenTheSwitchIsSet)
{
    ASSERT_NE(theLeftBar, nullptr);
    auto* page = dynamic_cast<CDlgSidepaneBusline*>(theLeftBar->GetView(CDlgSidepaneBusline::CAPTION));
    ASSERT_NE(page, nullptr);
    // Controls carry their numeric id as object name, which is how a test can find one without a
    // member for it.
    EXPECT_EQ(page->findChild<QWidget*>("1125")->toolTip().toStdString(), "自动显示在窗口中央");
}

TEST_F(BusMapTest, AQueryPollsWithTheControlsOffThenShowsTheLineAndWritesTheFiles)
{
    FakeBusPanel& p = Panel();
    // With this ticked, showing a line also moves the map, which the centre check below relies on.
    p.m_chkAutoCentre->setChecked(true);
    p.m_cmbCity->setEditText("北京");
    p.m_cmbLine->setEditText("113");
    // Starts the query and turns the controls off; the result is fetched by later polls, which the
    // test calls itself.
    p.OnQuery();
    EXPECT_EQ(p.m_queries, (std::vector<std::string>{"北京/113"}));
    for (QWidget* w : std::initializer_list<QWidget*>{p.m_btnAll, p.m_cmbCity, p.m_cmbLine, p.m_edtLon, p.m_edtLat,
                                                      p.m_lstStations})
        EXPECT_FALSE(w->isEnabled());
    // The queue is empty, so the poll must leave the page waiting.
    p.OnPoll(); // nothing there yet
    EXPECT_FALSE(p.m_cmbCity->isEnabled());

    p.m_results.push_back(kReply113);
    p.OnPoll();
    EXPECT_TRUE(p.m_cmbCity->isEnabled());
    // One heading row with the line's name and one row for each of the two stations, so station 2
    // is in row 2.
    ASSERT_EQ(p.m_lstStations->topLevelItemCount(), 3);
    EXPECT_EQ(p.m_lstStations->topLevelItem(0)->text(0).toStdString(), "时间");
    EXPECT_EQ(p.m_lstStations->topLevelItem(0)->text(1).toStdString(), "113路");
    EXPECT_EQ(p.m_lstStations->topLevelItem(2)->text(0).toStdString(), "2");
    EXPECT_EQ(p.m_lstStations->topLevelItem(2)->text(1).toStdString(), "西单");
    ASSERT_NE(view->m_pBusLine, nullptr);
    EXPECT_EQ(view->m_pBusLine->m_strName.str(), "113路");
    // "重置" ticked: the map fits the route (116.3..116.5, 39.8..40.0).
    EXPECT_NEAR(view->GetViewCenter().x, 116.4, 0.05);
    EXPECT_NEAR(view->GetViewCenter().y, 39.9, 0.05);
    EXPECT_TRUE(std::filesystem::exists(m_cache / "-1.bls"));
    EXPECT_TRUE(std::filesystem::exists(m_cache / "0.bls"));
    EXPECT_EQ(p.m_cmbCity->findText("北京"), 0);
    EXPECT_EQ(p.m_cmbLine->currentText().toStdString(), "113");

    // The page finished without a result: empty list, no line on the map.
    p.OnQuery();
    // An empty text is a finished query without a result, unlike the empty queue above.
    p.m_results.push_back("");
    p.OnPoll();
    EXPECT_EQ(p.m_lstStations->topLevelItemCount(), 0);
    EXPECT_EQ(view->m_pBusLine, nullptr);
}

TEST_F(BusMapTest, WithoutAServiceTheUserIsToldAndNothingPolls)
{
    // Set before Panel(), which passes the value to the page's constructor.
    m_bRealQuery = true;
    FakeBusPanel& p = Panel();
    // Takes the message box in place of a user, so OnQuery can return and the text can be checked.
    testing_support::ScopedMessageBoxAnswers answers;
    p.m_cmbLine->setEditText("113");
    p.OnQuery();
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text.str(), CDlgSidepaneBusline::NO_SERVICE);
    EXPECT_TRUE(p.m_cmbCity->isEnabled());
    p.m_chkEnum->setChecked(true);
    p.OnEnumerate();
    // Enumerating begins with the same query, so it fails the same way and the page takes the tick
    // back.
    EXPECT_FALSE(p.m_chkEnum->isChecked());
}

// One action and the state expected after it; index -1 stands for an empty history.
struct HistoryStep {
    const char* action; // a key to choose, "up" or "down"
    std::vector<std::string> history;
    int index;
    const char* shown;
};

TEST_F(BusMapTest, HistoryWalksBackAndForthAndDropsWhatFollowsTheCurrentEntry)
{
    FakeBusPanel& p = Panel();
    LoadFixtureCity(p);
    // The steps build on one another. Choosing the key already shown adds nothing, and both ends
    // hold: "up" at index 0 and "down" at the last entry do not move. Near the end the index is 1
    // in {1, 2, 3}; choosing "1" there drops "3" and appends, giving {1, 2, 1} at index 2.
    const HistoryStep steps[] = {
        {"up", {}, -1, nullptr},
        {"1", {"1"}, 0, "1路"},
        {"up", {"1"}, 0, "1路"},
        {"1", {"1"}, 0, "1路"},
        {"2", {"1", "2"}, 1, "2路"},
        {"down", {"1", "2"}, 1, "2路"},
        {"3", {"1", "2", "3"}, 2, "3路"},
        {"up", {"1", "2", "3"}, 1, "2路"},
        {"up", {"1", "2", "3"}, 0, "1路"},
        {"down", {"1", "2", "3"}, 1, "2路"},
        {"1", {"1", "2", "1"}, 2, "1路"},
    };
    for (const HistoryStep& s : steps) {
        SCOPED_TRACE(s.action);
        const std::string action = s.action;
        if (action == "up")
            p.OnPrevious();
        else if (action == "down")
            p.OnNext();
        else
            Choose(p, s.action);
        std::vector<std::string> history;
        for (const CString& key : p.m_history)
            history.push_back(key.str());
        EXPECT_EQ(history, s.history);
        EXPECT_EQ(p.m_nHistory, s.index);
        EXPECT_EQ(p.m_btnPrevious->isEnabled(), s.index > 0);
        // The size is cast to int before 1 is taken off, so an empty history gives -1 and not a
        // huge unsigned number. At index 1 of three entries both buttons are on.
        EXPECT_EQ(p.m_btnNext->isEnabled(), s.index >= 0 && s.index < int(s.history.size()) - 1);
        if (s.shown) {
            ASSERT_NE(view->m_pBusLine, nullptr);
            EXPECT_EQ(view->m_pBusLine->m_strName.str(), s.shown);
        }
    }
}

// The line text at the start, the result of starting the query, and what the page must then show.
struct EnumCase {
    const char* what;
    const char* lineText;
    int startResult;      // what the fake's query start returns
    std::vector<std::string> queries;
    bool checked;
    bool polling;
};

TEST_F(BusMapTest, EnumAllQueriesOneNumberAfterTheOther)
{
    const EnumCase cases[] = {
        {"a line text that is no number starts at 1", "abc", 1, {"北京/1"}, true, true},
        {"a number starts there", "7", 1, {"北京/7"}, true, true},
        {"zero starts at 1", "0", 1, {"北京/1"}, true, true},
        {"a query that cannot start clears the check", "5", 0, {"北京/5"}, false, false},
    };
    for (const EnumCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new page for each case, so the recorded queries begin empty. No city is typed; 北京 is
        // what the page itself starts with.
        FakeBusPanel& p = Panel();
        p.m_nStart = c.startResult;
        p.m_cmbLine->setEditText(c.lineText);
        p.m_chkEnum->setChecked(true);
        p.OnEnumerate();
        EXPECT_EQ(p.m_queries, c.queries);
        EXPECT_EQ(p.m_chkEnum->isChecked(), c.checked);
        // The locked city box is the visible sign that the page is waiting for a result.
        EXPECT_EQ(!p.m_cmbCity->isEnabled(), c.polling);
        ClosePanel();
    }

    FakeBusPanel& p = Panel();
    p.m_cmbLine->setEditText("x");
    p.m_chkEnum->setChecked(true);
    p.OnEnumerate();
    // Every finished poll asks for the next number before it reads its result.
    p.m_results.push_back("北京:\n1\n1路\nr:0\ns:0\n");
    p.OnPoll();
    p.m_results.push_back("");
    // An empty result does not end the run. The start asked for 1 and the two polls for 2 and 3,
    // which makes three queries.
    p.OnPoll();
    EXPECT_EQ(p.m_queries, (std::vector<std::string>{"北京/1", "北京/2", "北京/3"}));
    EXPECT_FALSE(p.m_cmbCity->isEnabled());
    // Clearing the check stops it.
    p.m_chkEnum->setChecked(false);
    p.OnEnumerate();
    EXPECT_EQ(p.m_nEnumerate, -1);
    EXPECT_TRUE(p.m_cmbCity->isEnabled());
    p.m_results.push_back("");
    // The answer to the query still under way may arrive after the stop. It must not set off
    // another number.
    p.OnPoll();
    EXPECT_EQ(p.m_queries.size(), 3u);
}

TEST_F(BusMapTest, ASpinClickMovesTheOffsetByTheZoomsStepAndTheOffsetReachesTheFile)
{
    FakeBusPanel& p = Panel();
    LoadFixtureCity(p);
    // "All" without a shown line does nothing.
    p.m_cities.m_lines[0]->m_vOffset = CVec2Temp<double>(1, 1);
    p.m_cities.m_bModified = 0;
    p.OnAll();
    EXPECT_EQ(p.m_cities.m_lines[1]->m_vOffset.x, 0);
    EXPECT_EQ(p.m_cities.m_bModified, 0);
    // Back to zero, so that the steps below start from nothing.
    p.m_cities.m_lines[0]->m_vOffset = CVec2Temp<double>(0, 0);

    Choose(p, "1");
    view->Locate(CVec3Temp<double>(116.4, 39.9, 10), 0);
    ASSERT_EQ(int(view->m_vCenter.z), 10);
    p.m_spinLon->setValue(1);
    // The step halves with each zoom level: 3.6 / 2^10 at zoom 10, about 0.0035 degrees. It is
    // worked out in float and then widened as here; 3.6 / 1024 in double differs in the last
    // digits and would fail the exact comparison.
    const double step = double(3.6f / 1024.0f);
    EXPECT_EQ(view->m_pBusLine->m_vOffset.x, step);
    // The spin box only tells the direction of a click. It returns to 0 at once, so the next click
    // is again a change of 1 or -1.
    EXPECT_EQ(p.m_spinLon->value(), 0);
    p.m_spinLat->setValue(-1);
    EXPECT_EQ(view->m_pBusLine->m_vOffset.y, -step);
    EXPECT_EQ(p.m_cities.m_bModified, 1);
    EXPECT_EQ(p.m_edtLon->text().toDouble(), step);

    p.OnAll();
    EXPECT_EQ(p.m_cities.m_lines[2]->m_vOffset.y, -step);

    // Another city: the lines file of 北京 gets the offsets.
    p.m_strCity = "上海";
    // Leaving a city writes its changed lines before those of the next one are loaded.
    p.SelectCity();
    CBusCities read(Folder(m_cache).c_str());
    read.LoadCityLines(kBeijingId);
    ASSERT_EQ(read.m_lines.size(), 3u);
    EXPECT_EQ(read.m_lines[0]->m_vOffset.x, step);
    EXPECT_EQ(read.m_lines[2]->m_vOffset.y, -step);
}

TEST_F(BusMapTest, DeletingTheShownCityOrLineOrClosingThePageLeavesNoFreedLineOnTheMap)
{
    // Each deletion asks first, and this answers with yes.
    testing_support::ScopedMessageBoxAnswers yes({IDYES});
    {
        FakeBusPanel& p = Panel();
        LoadFixtureCity(p);
        Choose(p, "2");
        ASSERT_NE(view->m_pBusLine, nullptr);
        // The delete button acts on the box that had the focus last: the line box deletes one
        // line, the city box the whole city with its file.
        p.m_pLastFocus = p.m_cmbLine;
        p.OnDelete();
        // The map holds a bare pointer to the line, so it has to be cleared when the line is
        // freed. Paint() then makes the map draw, which would use a pointer left behind.
        EXPECT_EQ(view->m_pBusLine, nullptr);
        EXPECT_EQ(p.m_cmbLine->findText("2"), -1);
        EXPECT_EQ(p.m_cities.m_lines.size(), 2u);
        Paint();

        Choose(p, "3");
        ASSERT_NE(view->m_pBusLine, nullptr);
        p.m_pLastFocus = p.m_cmbCity;
        p.OnDelete();
        EXPECT_EQ(view->m_pBusLine, nullptr);
        EXPECT_FALSE(std::filesystem::exists(m_cache / (std::to_string(kBeijingId) + ".bls")));
        EXPECT_EQ(p.m_cmbCity->findText("北京"), -1);
        Paint();
    }
    ClosePanel();
    // The city was deleted above, so the replies are read again before a line can be chosen.
    FakeBusPanel& p = Panel();
    LoadFixtureCity(p);
    Choose(p, "1");
    ASSERT_NE(view->m_pBusLine, nullptr);
    ClosePanel();
    EXPECT_EQ(view->m_pBusLine, nullptr);
    Paint();
    // The chosen city is kept in the profile and outlives the page.
    EXPECT_EQ(OpenAppProfile()->value("busline/city").toString().toStdString(), "北京");
}

TEST_F(BusMapTest, ACacheThatCannotBeWrittenIsReportedAndTheLinesStayUsable)
{
    const std::filesystem::path file = m_cache / "file";
    testing_support::WriteFileBytes(file, {1});
    // The cache lies below a regular file, so every write into it fails.
    FakeBusPanel& p = Panel((file.string() + "/").c_str());
    testing_support::ScopedMessageBoxAnswers answers;
    p.m_cmbLine->setEditText("113");
    p.OnQuery();
    p.m_results.push_back(kReply113);
    p.OnPoll();
    ASSERT_FALSE(answers.Asked().empty());
    // The message must name the file that failed; the lines file is the first one tried.
    EXPECT_NE(answers.Asked()[0].text.str().find(file.string() + "/0.bls"), std::string::npos);
    // The failed write costs only the file: the stations are listed and the line is drawn from
    // memory.
    EXPECT_EQ(p.m_lstStations->topLevelItemCount(), 3);
    EXPECT_NE(view->m_pBusLine, nullptr);
    ClosePanel(); // the lines are tried once more, and said again
    EXPECT_NE(answers.Asked().back().text.str().find(file.string() + "/0.bls"), std::string::npos);
}

TEST_F(BusMapTest, AKeyWhoseLineTheFileLacksShowsNothingAndStaysInTheCombo)
{
    FakeBusPanel& p = Panel();
    LoadFixtureCity(p);
    // The key stays in the city while its line is gone, as after reading a lines file that is one
    // record short.
    p.m_cities.m_lines.pop_back(); // the file lost the record of "3"
    Choose(p, "3");
    EXPECT_EQ(p.m_lstStations->topLevelItemCount(), 0);
    EXPECT_EQ(view->m_pBusLine, nullptr);
    EXPECT_GE(p.m_cmbLine->findText("3"), 0);
}

TEST_F(BusMapTest, ConvertingTheShownLineMakesAnItemAndHidesTheLine)
{
    // The option is read when the page is built. With it off there is neither the button nor a
    // control with its id.
    theOption->m_DrawItem.m_bEnabled = 0;
    EXPECT_EQ(Panel().m_btnConvert, nullptr);
    EXPECT_EQ(m_panel->findChild<QWidget*>("1018"), nullptr);
    theOption->m_DrawItem.m_bEnabled = 1;
    FakeBusPanel& p = Panel();
    // Switched off again as soon as the page exists, which already has its button and keeps it.
    theOption->m_DrawItem.m_bEnabled = 0;
    LoadFixtureCity(p);
    Choose(p, "1");
    ASSERT_NE(p.m_btnConvert, nullptr);
    const size_t before = view->m_items.size();
    p.OnConvert();
    // Exactly one item is added for the line. The item is on its own from then on, while the bus
    // line and the station list are cleared.
    EXPECT_EQ(view->m_items.size(), before + 1);
    EXPECT_EQ(view->m_pBusLine, nullptr);
    EXPECT_EQ(p.m_lstStations->topLevelItemCount(), 0);
}

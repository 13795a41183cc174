// The vertex list of a polyline and the run settings dialog.

#include "planview/DILines.h"
#include "planview/DlgLineRun.h"
#include "planview/ListLinePoints.h"
#include "planview/tests/ScopedOption.h"
#include "planview/tests/dialogs/DialogTestSupport.h"

#include "basekit/AppProfile.h"
#include "basekit/Timer.h"
#include "opt/StcDrawItemRunTime.h"
#include "paintkit/StcColor.h"
#include "terrainkit/SRTM.h"
#include "testing/Testing.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using V2 = CVec2Temp<double>;

// An SRTM tile N00E000 whose height is the sample's column.
fs::path WriteEquatorTile()
{
    // A three-arc-second tile has 1201 samples a side because neighbouring tiles share their edge.
    // One degree is therefore 1200 steps.
    constexpr int TILE = 1201;
    const fs::path dem = ts::MakeTempFolder("list-dem");
    fs::create_directories(dem / "srtm");
    std::vector<unsigned char> bytes;
    bytes.reserve(size_t(TILE) * TILE * 2);
    for (int row = 0; row < TILE; ++row)
        for (int col = 0; col < TILE; ++col) {
            // SRTM heights are 16-bit with the high byte first: column 600 is written as 0x02,
            // 0x58. Every row is the same, so the height depends on the longitude alone.
            bytes.push_back((unsigned char)(col >> 8));
            bytes.push_back((unsigned char)(col & 0xff));
        }
    ts::WriteFileBytes(dem / "srtm" / "N00E000.hgt", bytes);
    return dem;
}

// Puts its own terrain reader in the global pointer for one scope. The option guard is the first
// member, so it is built before the constructor changes theOption. The old pointer is put back in
// the destructor's body, before the reader itself is destroyed, so the global never refers to a
// dead object.
class ScopedSrtm {
public:
    explicit ScopedSrtm(const fs::path& folder) : m_option("list-dem-option"), m_srtm(folder.c_str())
    {
        theOption->m_nDemSource = 1;
        m_previous = theSrtm;
        theSrtm = &m_srtm;
    }
    ~ScopedSrtm() { theSrtm = m_previous; }

private:
    ScopedOption m_option;
    CSRTM m_srtm;
    CSRTM* m_previous = nullptr;
};

// Writes the value that a list reads when it is constructed, so call it before making the list.
void SetViewSelected(int on)
{
    OpenAppProfile()->setValue("recent/view_selected_pt", on);
}

// Points 0.05 degrees apart on latitude 0.5. Six of them reach from 0.10 to 0.35 degrees east,
// inside the tile written above.
std::vector<V2> Vertices(int n)
{
    std::vector<V2> v;
    for (int i = 0; i < n; ++i)
        v.emplace_back(0.1 + i * 0.05, 0.5);
    return v;
}

TEST(ListLinePoints, ColumnsFollowTheAltitudesAndRowsTheVertices)
{
    std::vector<V2> v = Vertices(3);
    CDILines plain(v, nullptr, "a");
    std::vector<float> heights{10, 20.5f};
    CDILines high(v, &heights, "b");
    // Two altitudes for three vertices: the height column is there, but the third row's cell has
    // to stay empty.
    high.m_vAltitudes.resize(2);
    {
        CListLinePoints list;
        list.SetPoints(&high);
        ASSERT_EQ(list.GetColumnCount(), 4);
        EXPECT_EQ(list.headerItem()->text(3), "高度");
        EXPECT_EQ(list.GetItemText(1, 0), CString("1"));
        EXPECT_EQ(list.GetItemText(1, 1), CString("0.150000"));
        EXPECT_EQ(list.GetItemText(1, 2), CString("0.500000"));
        EXPECT_EQ(list.GetItemText(1, 3), CString("20.500000"));
        EXPECT_EQ(list.GetItemText(2, 3), CString(""));
        // A line without altitudes takes the height column away.
        list.SetPoints(&plain);
        EXPECT_EQ(list.GetColumnCount(), 3);
        EXPECT_EQ(list.GetItemCount(), 3);
        // It stays removed for this control.
        list.SetPoints(&high);
        EXPECT_EQ(list.GetColumnCount(), 3);
        list.SetPoints(nullptr);
        EXPECT_EQ(list.GetItemCount(), 0);
    }
}

TEST(ListLinePoints, ViewSelectedOptionDecidesTheMarkAndSurvivesARestart)
{
    CRecordingView map;
    ScopedViews views(&map, &map);
    std::vector<V2> v = Vertices(4);
    CDILines line(v, nullptr, "a");
    SetViewSelected(0);
    {
        CListLinePoints list;
        EXPECT_EQ(list.m_bViewSelected, 0);
        list.SetPoints(&line);
        list.SelectRow(2);
        // With the option off, selecting a row sends nothing to the map.
        EXPECT_TRUE(map.m_viewPoints.empty());
        list.OnViewSelectPoint();
        ASSERT_EQ(map.m_viewPoints.size(), 1u);
        // A position of DBL_MAX stands for no marked point, which is what the command sends while
        // the option is off.
        EXPECT_EQ(map.m_viewPoints[0].x, DBL_MAX);
        // Set on the member alone. The list writes it to the profile by the time the block ends,
        // and the next list starts from it.
        list.m_bViewSelected = 1;
    }
    {
        CListLinePoints list;
        EXPECT_EQ(list.m_bViewSelected, 1);
        list.SetPoints(&line);
        list.SelectRow(1);
        ASSERT_FALSE(map.m_viewPoints.empty());
        EXPECT_EQ(map.m_viewPoints.back().x, v[1].x);
        EXPECT_EQ(line.GetSelected(), 1);
        list.OnCommand(CListLinePoints::ID_LOCATE);
        ASSERT_EQ(map.m_located.size(), 1u);
        EXPECT_EQ(map.m_located[0].x, v[1].x);
        // Leaves the stored option switched off for whichever test makes a list next.
        list.m_bViewSelected = 0;
    }
}

TEST(ListLinePoints, MenuGreysWhatNeedsARowOrACopy)
{
    std::vector<V2> v = Vertices(2);
    CDILines line(v, nullptr, "a");
    CListLinePoints list;
    list.SetPoints(&line);
    // Builds a fresh menu at each call, since the entries are enabled for the state at that
    // moment. "(x)" marks a greyed entry.
    auto enabled = [&](int row) {
        std::unique_ptr<QMenu> menu(list.BuildContextMenu(row));
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? "-" : a->text() + (a->isEnabled() ? "" : "(x)"));
        return out;
    };
    // Without a row, removing repeated points is the one command left, as it works on the whole
    // line. Paste needs both a row and an earlier copy.
    EXPECT_EQ(enabled(-1), QStringList({"定位(x)", "-", "复制(x)", "粘贴(x)", "删除(x)", "-", "删除重复点"}));
    list.SelectRow(0);
    list.OnEditCopy();
    EXPECT_EQ(enabled(0), QStringList({"定位", "-", "复制", "粘贴", "删除", "-", "删除重复点"}));
}

TEST(ListLinePoints, DeleteAndDeleteSamePointsKeepRowsAndVerticesTogether)
{
    CRecordingView map;
    ScopedViews views(&map, &map);
    // Runs of two, three and one equal points, so one vertex of each run is left: (1,1), (2,2),
    // (3,3).
    std::vector<V2> v{{1, 1}, {1, 1}, {2, 2}, {2, 2}, {2, 2}, {3, 3}};
    CDILines line(v, nullptr, "a");
    CListLinePoints list;
    list.SetPoints(&line);
    list.OnCommand(CListLinePoints::ID_DELETE_SAME);
    EXPECT_EQ(line.m_vCoords.size(), 3u);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(2, 1), CString("3.000000"));
    // The first column is the row's number, so it has to be counted anew: the last point moved
    // from row 5 to row 2.
    EXPECT_EQ(list.GetItemText(2, 0), CString("2"));
    // Removing vertices also takes the mark off the map.
    EXPECT_EQ(map.m_viewPoints.back().x, DBL_MAX);

    // Row 1 is now (2,2). Deleting it brings (3,3) up to row 1, in the list as in the line.
    list.SelectRow(1);
    list.OnCommand(CListLinePoints::ID_EDIT_CLEAR);
    EXPECT_EQ(line.m_vCoords.size(), 2u);
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(1, 1), CString("3.000000"));
    // Nothing selected: nothing deleted.
    list.clearSelection();
    list.OnCommand(CListLinePoints::ID_EDIT_CLEAR);
    EXPECT_EQ(line.m_vCoords.size(), 2u);
}

TEST(ListLinePoints, PastedVertexTakesTheCopiedPositionAndTheGroundHeight)
{
    ScopedSrtm srtm(WriteEquatorTile());
    CRecordingView map;
    ScopedViews views(&map, &map);
    std::vector<V2> v = Vertices(6);
    // The uniform height of 7 cannot be mistaken for the ground height that the pasted vertex must
    // get.
    std::vector<float> heights(6, 7.0f);
    CDILines line(v, &heights, "a");
    CListLinePoints list;
    list.SetPoints(&line);
    list.SelectRow(3);
    list.OnCommand(CListLinePoints::ID_EDIT_COPY);
    // Clears the copied row first, so that the paste has row 5 as its one target.
    list.clearSelection();
    list.SelectRow(5);
    list.OnCommand(CListLinePoints::ID_EDIT_PASTE);
    // The vertex goes in before the selected row: the new one is at 5, and the former row 5 with
    // longitude 0.35 moves to 6.
    ASSERT_EQ(line.m_vCoords.size(), 7u);
    EXPECT_EQ(list.GetItemCount(), 7);
    EXPECT_EQ(line.m_vCoords[5].x, v[3].x);
    // The nearest sample's column is the height. For longitude 0.25 that is 0.25 * 1200 = 300, not
    // the 7 of the copied vertex.
    EXPECT_EQ(line.m_vAltitudes[5], float(std::floor(v[3].x * 1200 + 0.5)));
    EXPECT_NE(line.m_vAltitudes[5], -9999.0f);
    EXPECT_EQ(list.GetSelectedRows(), std::vector<int>{5});
    EXPECT_EQ(list.GetItemText(5, 1), CString("0.250000"));
    EXPECT_EQ(list.GetItemText(6, 1), CString("0.350000"));
}

TEST(DlgLineRun, NarrowWithoutTimesAndWidenedByTheTimeButton)
{
    std::vector<V2> v = Vertices(3);
    CDILines line(v, nullptr, "a");
    CDlgLineRun dlg(&line, nullptr);
    ShowAndSettle(dlg);
    EXPECT_EQ(dlg.windowTitle(), "动态设置");
    EXPECT_FALSE(dlg.m_listTime->isVisible());
    EXPECT_EQ(dlg.width(), dlg.m_nCollapsedWidth);
    EXPECT_LT(dlg.m_nCollapsedWidth, dlg.m_nFullWidth);
    // The button may change the width alone, so the height is kept for comparison.
    const int height = dlg.height();
    dlg.OnCommand(CDlgLineRun::IDC_TIME_EXPAND);
    EXPECT_TRUE(dlg.m_listTime->isVisible());
    EXPECT_EQ(dlg.width(), dlg.m_nFullWidth);
    EXPECT_EQ(dlg.height(), height);
    // Widening only reveals the list; a line without times has no rows to show.
    EXPECT_EQ(dlg.m_listTime->GetItemCount(), 0);
    dlg.OnCommand(CDlgLineRun::IDC_TIME_EXPAND);
    EXPECT_EQ(dlg.width(), dlg.m_nCollapsedWidth);
    dlg.reject();
}

TEST(DlgLineRun, SpeedLabelFollowsTheMoveMode)
{
    std::vector<V2> v = Vertices(3);
    CDILines line(v, nullptr, "a");
    CDlgLineRun dlg(&line, nullptr);
    ShowAndSettle(dlg);
    const char* labels[] = {"移动速度(km/h)", "点显耗时(ms)", "速度系数"};
    for (int mode = 2; mode >= 0; --mode) {
        // The mode is also the index into the labels. It is written to the line as soon as the
        // handler runs, without waiting for OK.
        Control<QComboBox>(&dlg, 1251)->setCurrentIndex(mode);
        dlg.OnSelchangeMoveType();
        EXPECT_EQ(Control<QLabel>(&dlg, 1252)->text(), QString::fromUtf8(labels[mode]));
        EXPECT_EQ(line.m_runItem->m_nMoveMode, mode);
    }
    dlg.reject();
}

TEST(DlgLineRun, TimeListShowsEachVertexTimeInLocalTime)
{
    const char* old = getenv("TZ");
    // Copied into a string because setenv may make the pointer from getenv invalid.
    const std::string saved = old ? old : "";
    // POSIX counts the offset westwards, so "UTC-8" is eight hours ahead of UTC: 22:13:20 becomes
    // 06:13:20 on the next day.
    setenv("TZ", "UTC-8", 1);
    tzset();
    std::vector<V2> v = Vertices(3);
    CDILines line(v, nullptr, "a");
    line.m_runItem.Edit().m_nStartTime = 1700000000; // 2023-11-14 22:13:20 UTC
    // The times are seconds after the start: 60 gives 06-14-20 and 3600 gives 07-14-20.
    line.m_runItem.Edit().m_vTimes = {0, 60, 3600};
    {
        CDlgLineRun dlg(&line, nullptr);
        ShowAndSettle(dlg);
        // A line that has times opens with the list already shown, unlike the narrow dialog above.
        EXPECT_TRUE(dlg.m_listTime->isVisible());
        ASSERT_EQ(dlg.m_listTime->GetItemCount(), 3);
        EXPECT_EQ(dlg.m_listTime->GetItemText(0, 1), CString("23-11-15 06-13-20"));
        EXPECT_EQ(dlg.m_listTime->GetItemText(1, 1), CString("23-11-15 06-14-20"));
        EXPECT_EQ(dlg.m_listTime->GetItemText(2, 1), CString("23-11-15 07-14-20"));
        EXPECT_EQ(dlg.m_listTime->GetItemText(2, 0), CString("2"));
        dlg.reject();
    }
    // A variable that was not set must be removed again, as an empty TZ is not the same as none.
    // tzset then makes the C library take it up.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(DlgLineRun, OkAppliesColourLinesAndAlignmentWhileCancelKeepsOnlyWhatWasTaken)
{
    std::vector<V2> v = Vertices(4);
    CDILines line(v, nullptr, "a");
    line.m_runItem.Edit().m_ptAlign = CPoint(3, 4);
    {
        CDlgLineRun dlg(&line, nullptr);
        ShowAndSettle(dlg);
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1257)->text(), "3");
        // These spin boxes serve as steppers: a change is applied to the text field and the box
        // returns to 0. Up by 1 turns 3 into 4 here, and down by 1 turns 4 into 3 below.
        Control<QSpinBox>(&dlg, 1259)->setValue(1);
        Control<QSpinBox>(&dlg, 1260)->setValue(-1);
        EXPECT_EQ(Control<QSpinBox>(&dlg, 1259)->value(), 0);
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1257)->text(), "4");
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1258)->text(), "3");
        dlg.m_stcColor->SetColor(Gdiplus::Color(0xff123456));
        Control<QComboBox>(&dlg, 1212)->setCurrentIndex(7);
        // setCurrentIndex does not emit activated, so it is emitted by hand. The width is taken by
        // the line at once, which is why 7 outlasts the cancel.
        Control<QComboBox>(&dlg, 1212)->activated(7);
        dlg.reject();
    }
    EXPECT_EQ(line.m_runItem->m_nWidth, 7);
    // Alignment and colour wait for OK, so the cancelled dialog leaves the line's own values.
    EXPECT_EQ(line.m_runItem->m_ptAlign, CPoint(3, 4));
    EXPECT_NE(line.m_runItem->m_clrColor.GetValue(), 0xff123456u);
    EXPECT_TRUE(line.m_runItem->m_vLengths.empty());
    {
        CDlgLineRun dlg(&line, nullptr);
        ShowAndSettle(dlg);
        // The new dialog starts again from the line's 3, so one step up gives 4 on OK.
        Control<QSpinBox>(&dlg, 1259)->setValue(1);
        dlg.m_stcColor->SetColor(Gdiplus::Color(0xff123456));
        Control<QLineEdit>(&dlg, 1356)->setText("250");
        dlg.OnCommand(IDOK);
        EXPECT_EQ(dlg.result(), IDOK);
    }
    EXPECT_EQ(line.m_runItem->m_ptAlign, CPoint(4, 4));
    EXPECT_EQ(line.m_runItem->m_clrColor.GetValue(), 0xff123456u);
    EXPECT_EQ(line.m_runItem->m_fSpeed, 250.0f);
    // The lengths are worked out on OK, one for each stretch between neighbours: four vertices
    // give three.
    EXPECT_EQ(line.m_runItem->m_vLengths.size(), 3u);
}

// theTimer on a clock the test moves; the playback starts off.
class ScopedTestClock {
public:
    // The timer reads m_now through this object's address, so m_now is declared before m_timer and
    // copying is ruled out.
    ScopedTestClock() : m_timer([this] { return m_now; }), m_previous(theTimer) { theTimer = &m_timer; }
    ~ScopedTestClock() { theTimer = m_previous; }
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;

    void Pass(std::uint64_t ms) { m_now += ms; }
    CTimer::DRAW_ITEM_RUN& Play() { return m_timer.m_drawItemRun; }

private:
    // Starting away from 0 keeps the playback time distinct from the plain clock reading.
    std::uint64_t m_now = 5000;
    CTimer m_timer;
    CTimer* m_previous;
};

// The clock's digits as they look at a given playback time.
class ClockAt : public CStcDrawItemRunTime {
public:
    explicit ClockAt(std::uint64_t ms) : m_ms(ms) {}

protected:
    // Replaces the running playback time with a fixed one, so the widget draws a reference picture
    // whatever theTimer says.
    std::uint64_t GetPlayTime() const override { return m_ms; }

private:
    std::uint64_t m_ms;
};

// Renders the widget and cuts out the strip of digits, so that nothing around it affects a
// comparison. The strip depends on the number of fields in the option, which must not change
// between two pictures that are compared.
QImage Digits(QWidget& clock)
{
    QImage image(clock.size(), QImage::Format_RGB32);
    clock.render(&image);
    const int fields = theOption->m_DrawItem.m_nTimeDisplay;
    return image.copy(QRect(CStcDrawItemRunTime::GetStripOrigin(clock.size(), fields),
                            QSize(CStcDrawItemRunTime::GetStripWidth(fields), CStcDrawItemRunTime::DIGIT_HEIGHT)));
}

QImage DigitsAt(std::uint64_t ms, QSize size)
{
    // The size must be that of the clock under test, as the place of the strip is worked out from
    // it.
    ClockAt clock(ms);
    clock.resize(size);
    return Digits(clock);
}

void Click(CDlgLineRun& dlg, UINT id)
{
    QPushButton* button = Control<QPushButton>(&dlg, id);
    // A fatal assertion returns from the function it stands in, so this helper returns void and
    // the click is skipped when the button is missing.
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// An animated line at 360 km/h (100 m a second) that was never confirmed with OK.
struct AnimatedLine {
    AnimatedLine() : vertices(Vertices(3)), line(vertices, nullptr, "a")
    {
        CDILines::RUN_ITEM& run = line.m_runItem.Edit();
        run.m_bEnable = 1;
        run.m_fSpeed = 360;
    }
    // What the map's playback worker does at each pass.
    void WorkerPass(CTimer::DRAW_ITEM_RUN& play)
    {
        // Go() tells whether playback is running on this pass; while it is paused the line is not
        // moved.
        if (play.Go())
            line.Run();
    }
    // Degrees of longitude from the first vertex.
    double Travelled() const { return line.m_runItem->m_vPos.x - vertices[0].x; }
    // The marker's place is worked out in single precision.
    static double Slack(double expected) { return 1e-5 + 0.01 * std::fabs(expected); }

    // Declared before the line because the line is built from it. It also keeps the starting point
    // from which the distance is measured.
    std::vector<V2> vertices;
    CDILines line;
};

TEST(DlgLineRun, ThePlaybackButtonsStartPauseAndStopTheClockAndTheMarker)
{
    ScopedOption option("line-run-clock");
    // Set before the dialog is made, as the expected pictures read the same option for the number
    // of fields.
    theOption->m_DrawItem.m_nTimeDisplay = 3;
    ScopedTestClock clock;
    AnimatedLine animated;
    CDlgLineRun dlg(&animated.line, nullptr);
    ShowAndSettle(dlg);
    auto* runTime = Control<CStcDrawItemRunTime>(&dlg, CDlgLineRun::IDC_RUN_TIME);
    ASSERT_NE(runTime, nullptr);
    EXPECT_TRUE(runTime->isVisible());
    EXPECT_TRUE(Control<QPushButton>(&dlg, CDlgLineRun::IDC_PLAY_START)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(&dlg, CDlgLineRun::IDC_PLAY_PAUSE)->isEnabled());

    Click(dlg, CDlgLineRun::IDC_PLAY_START);
    EXPECT_EQ(clock.Play().m_nRunning, 1);
    EXPECT_FALSE(Control<QPushButton>(&dlg, CDlgLineRun::IDC_PLAY_START)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(&dlg, CDlgLineRun::IDC_PLAY_PAUSE)->isEnabled());
    // Ten seconds at 100 m a second make 1 km, about 0.009 degrees. The marker moves when the
    // worker makes its pass, not when the clock does.
    clock.Pass(10000);
    animated.WorkerPass(clock.Play());
    const double tenSeconds = animated.Travelled();
    // 1 km east near the equator.
    EXPECT_NEAR(tenSeconds, 1.0 / 111.3, AnimatedLine::Slack(1.0 / 111.3)) << "the marker moves from the first vertex";
    EXPECT_EQ(Digits(*runTime), DigitsAt(10000, runTime->size()));

    Click(dlg, CDlgLineRun::IDC_PLAY_PAUSE);
    EXPECT_EQ(clock.Play().m_nRunning, 0);
    // A minute passes on the clock while paused. Neither the marker nor the digits may take it
    // into account.
    clock.Pass(60000);
    animated.WorkerPass(clock.Play());
    EXPECT_EQ(animated.Travelled(), tenSeconds) << "paused, the marker stays";
    EXPECT_EQ(Digits(*runTime), DigitsAt(10000, runTime->size()));

    Click(dlg, CDlgLineRun::IDC_PLAY_START);
    // The paused minute stays out of the count: 10 + 5 seconds make 15, hence 1.5 times the first
    // distance.
    clock.Pass(5000);
    animated.WorkerPass(clock.Play());
    EXPECT_NEAR(animated.Travelled(), 1.5 * tenSeconds, AnimatedLine::Slack(1.5 * tenSeconds)) << "on from where it was paused";
    EXPECT_EQ(Digits(*runTime), DigitsAt(15000, runTime->size()));

    // Unlike pause, stop sets the time to 0 and moves the marker back by itself, with no worker
    // pass in between.
    Click(dlg, CDlgLineRun::IDC_PLAY_STOP);
    EXPECT_EQ(clock.Play().m_nRunning, 0);
    EXPECT_EQ(clock.Play().GetTime(), 0u);
    EXPECT_EQ(animated.line.m_runItem->m_vPos, animated.vertices[0]) << "stop takes the marker to the start";
    EXPECT_EQ(Digits(*runTime), DigitsAt(0, runTime->size()));
    EXPECT_TRUE(Control<QPushButton>(&dlg, CDlgLineRun::IDC_PLAY_START)->isEnabled());

    Click(dlg, CDlgLineRun::IDC_PLAY_START);
    clock.Pass(10000);
    animated.WorkerPass(clock.Play());
    // The same ten seconds from the same start must give the same distance again, so no wide
    // tolerance is needed.
    EXPECT_DOUBLE_EQ(animated.Travelled(), tenSeconds) << "after a stop the run begins again";
    dlg.reject();
}

TEST(DlgLineRun, TheSpeedButtonsScaleThePlaybackFromTheirClickOn)
{
    ScopedOption option("line-run-speed");
    // Each row gives a button, the speed before and after the click, and the label. Faster and
    // slower move by 0.5 here, a tiny speed is not lowered any further, and normal returns to 1
    // from any value.
    struct Row {
        UINT button;
        float from, to;
        const char* shown;
    } const rows[] = {
        {CDlgLineRun::IDC_PLAY_FASTER, 1.0f, 1.5f, "×1.5"},
        {CDlgLineRun::IDC_PLAY_SLOWER, 1.0f, 0.5f, "×0.5"},
        {CDlgLineRun::IDC_PLAY_SLOWER, 0.000001f, 0.000001f, "×1e-06"},
        {CDlgLineRun::IDC_PLAY_NORMAL, 4.0f, 1.0f, "×1"},
    };
    for (const Row& row : rows) {
        ScopedTestClock clock;
        // Set before the dialog opens and playback starts, so the first ten seconds run at the old
        // speed.
        clock.Play().m_fSpeed = row.from;
        AnimatedLine animated;
        CDlgLineRun dlg(&animated.line, nullptr);
        ShowAndSettle(dlg);
        Click(dlg, CDlgLineRun::IDC_PLAY_START);
        clock.Pass(10000);
        animated.WorkerPass(clock.Play());
        const double before = animated.Travelled();
        Click(dlg, row.button);
        EXPECT_FLOAT_EQ(clock.Play().m_fSpeed, row.to) << row.button << " from " << row.from;
        EXPECT_EQ(Control<QLabel>(&dlg, CDlgLineRun::IDC_PLAY_SPEED)->text(), QString::fromUtf8(row.shown));
        clock.Pass(10000);
        animated.WorkerPass(clock.Play());
        // Both stretches last ten seconds, so the distances are in the ratio of the speeds: from 1
        // to 1.5 the total is 2.5 times the first stretch, from 4 to 1 it is 1.25 times. Applying
        // the new speed to the time already played would give another total.
        const double expected = before * (row.from + row.to) / row.from;
        EXPECT_NEAR(animated.Travelled(), expected, AnimatedLine::Slack(expected))
            << row.button << " from " << row.from;
        dlg.reject();
    }
}

} // namespace

// The user's items are kept: stored as they are drawn or changed, whatever
// the item option says, and back after the program ended by a signal or by
// its window; new and imported items are shown at every level, an import
// lands where its items show, and the item list greys what the zoom hides.

#include "app/shell/tests/RealMapTest.h"

#include "app/panels/DlgSidepaneDrawItems.h"
#include "app/shell/PDView.h"
#include "basekit/JTabCtrlBar.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/DrawItemDB.h"
#include "sidepane/DlgSidepaneFavorite.h"
#include "sidepane/TCFavorite.h"
#include "testing/Testing.h"
#include "tileserve/SrvHttp.h"
#include "tilestore/LCMapItems.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using P = CVec3Temp<double>;
using V = CVec2Temp<double>;

namespace {

class ItemStore : public app_testing::RealMapTest {
protected:
    void SetUp() override
    {
        RealMapTest::SetUp();
        if (HasFatalFailure())
            return;
        theOption->m_bNavBar = 0; // the slider stays out of the clicks
        view->Locate(P(116.4, 39.9, 12), 0);
        view->m_bMapReady = 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->m_nItemQueries > 0; }, 30000)) << "the database is open";
    }
    void Command(UINT id) { ASSERT_TRUE(app.GetMainWnd()->OnCommand(id)) << id; }
    // The stored copy of an item, read back from the database.
    std::unique_ptr<CDI_Base> Stored(CDI_Base* item)
    {
        long id = 0;
        {
            CSingleLock lock(&view->m_lockItems, TRUE);
            id = item->m_bModified ? 0 : item->m_nID;
        }
        return std::unique_ptr<CDI_Base>(id ? theDrawItemsDB->GetItem(id) : nullptr);
    }
    bool WaitStored(CDI_Base* item, size_t vertices)
    {
        return QTest::qWaitFor(
            [&] {
                auto stored = Stored(item);
                auto* lines = dynamic_cast<CDILines*>(stored.get());
                return lines && lines->m_vCoords.size() == vertices;
            },
            20000);
    }
};

// Drawn and changed with the tools, with "图元有效" off and no save command:
// the database holds the item, then its new vertex.
TEST_F(ItemStore, ADrawnItemIsStoredAndStoredAgainWhenChangedWithoutAnySave)
{
    ASSERT_EQ(theOption->m_DrawItem.m_bEnabled, 0);
    Command(40021);
    for (QPoint p : {QPoint(200, 200), QPoint(400, 220), QPoint(300, 400)})
        Click(p);
    Click({500, 500}, Qt::NoModifier, Qt::RightButton);
    ASSERT_EQ(ItemCount(), 1u);
    CDI_Base* line = Item(0);
    ASSERT_TRUE(WaitStored(line, 3)) << theDrawItemsDB->GetRecordCount() << " rows; modified " << line->m_bModified
                                     << " id " << line->m_nID << " open " << theDrawItemsDB->IsOpen();

    Command(CPDView::ID_SELECT);
    Click({300, 210}); // on its first segment
    ASSERT_EQ(view->m_pSelected.get(), line);
    Command(CPDView::ID_ADD_VERTEX);
    Click({600, 600});
    ASSERT_EQ(static_cast<CDILines*>(line)->m_vCoords.size(), 4u);
    EXPECT_TRUE(WaitStored(line, 4)) << "the change is stored as it is made";
    EXPECT_EQ(theDrawItemsDB->GetRecordCount(), 1u);
}

// A new item is shown from the coarsest to the finest level, and its range
// keeps the level it was drawn at as its middle.
TEST_F(ItemStore, ADrawnItemIsShownAtEveryLevel)
{
    Command(40030);
    Click({500, 400});
    ASSERT_EQ(ItemCount(), 1u);
    CDI_Base* marker = Item(0);
    EXPECT_FLOAT_EQ((marker->zmin + marker->zmax) / 2, 12.0f);
    for (int level = 0; level <= 23; ++level)
        EXPECT_TRUE(marker->IsShownAt(level)) << level;
}

std::string WriteKml(const fs::path& path, const std::vector<std::pair<V, V>>& lines)
{
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>";
    for (const auto& [a, b] : lines)
        out << "<Placemark><name>line at " << a.x << "</name><LineString><coordinates>" << a.x << "," << a.y << ",0 "
            << b.x << "," << b.y << ",0</coordinates></LineString></Placemark>";
    out << "</Document></kml>\n";
    return path.string();
}

// A KML broken half-way: the lines before the fault land on the map and
// the user is told where the file broke, in one message.
TEST_F(ItemStore, AKmlBrokenHalfWayBringsWhatCameBeforeAndSaysWhere)
{
    const fs::path dir = testing_support::MakeTempFolder("import-broken");
    const fs::path path = dir / "broken.kml";
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml><Document>\n"
                           "<Placemark><name>A &amp; B</name><LineString><coordinates>116.3,39.9,0 116.31,39.91,0"
                           "</coordinates></LineString></Placemark>\n<Placemark><name>cut</nam></Placemark>\n</Document></kml>\n";
    theRegFile->SetLong("IOK", 0);
    testing_support::ScopedMessageBoxAnswers answers;
    view->ImportKmz(path.c_str());
    ASSERT_EQ(ItemCount(), 1u);
    EXPECT_EQ(Item(0)->m_strName.str(), "A & B");
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text.str(), "无法完整导入 " + path.string() + " 第 4 行：XML 格式错误。其前的内容已读入。");
}

// Two short lines a degree apart: each alone fits far deeper than the pair.
// The view lands on a level where both are drawn and on the screen, their
// pixels painted there. When an item already on the map that the file holds
// again was narrowed to a few levels, the view lands within them.
TEST_F(ItemStore, AKmlImportIsSeenWhereItLands)
{
    const fs::path dir = testing_support::MakeTempFolder("import-visible");
    const std::pair<V, V> a{V(116.30, 39.90), V(116.31, 39.91)}, b{V(117.30, 39.40), V(117.31, 39.41)},
        c{V(117.302, 39.402), V(117.305, 39.405)};
    theRegFile->SetLong("IOK", 0);
    view->ImportKmz(WriteKml(dir / "two.kml", {a, b}).c_str());
    ASSERT_EQ(ItemCount(), 2u);
    const int level = int(view->GetViewCenter().z);
    auto drawn = [&](CDI_Base* item) {
        return QTest::qWaitFor(
            [&] {
                CSingleLock lock(&view->m_lockItems, TRUE);
                return (item->m_nFlags & 1) && item->m_bOnScreen && !item->IsDrawInvalidate();
            },
            20000);
    };
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(drawn(Item(i))) << "item " << i << " at level " << level;
        // Alone it would fit some levels deeper.
        CDI_Bound fit;
        fit.lt = Item(i)->lt;
        fit.br = Item(i)->br;
        fit.CalcZoomFromBound();
        EXPECT_LT(double(level), fit.zmin) << i;
    }
    // The first line's pixels: the frame differs there from one without it.
    Gdiplus::PointF middle;
    V at((a.first.x + a.second.x) / 2, (a.first.y + a.second.y) / 2);
    view->GetPosByCrood(at, middle);
    const QRect around(int(middle.X) - 3, int(middle.Y) - 3, 7, 7);
    const QImage with = view->grab(around).toImage();
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        Item(0)->m_nFlags &= ~1;
    }
    const QImage without = view->grab(around).toImage();
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        Item(0)->m_nFlags |= 1;
    }
    EXPECT_NE(with, without) << "the first line is painted at " << middle.X << "," << middle.Y;

    // The user narrows the second line to levels 17 to 19, deeper than the
    // level that fits it; a file with it and a line beside it lands there.
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        Item(1)->zmin = 17;
        Item(1)->zmax = 19;
        Item(1)->m_bModified = 1;
    }
    view->Locate(P(100, 30, 5), 0);
    view->ImportKmz(WriteKml(dir / "beside.kml", {b, c}).c_str());
    ASSERT_EQ(ItemCount(), 3u);
    const double again = view->GetViewCenter().z;
    EXPECT_GE(again, 17);
    EXPECT_LE(again, 19);
    // Its ends lie beyond the window's edges at that depth; the map's
    // workers project the items after the move.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            CSingleLock lock(&view->m_lockItems, TRUE);
            return (Item(1)->m_nFlags & 1) != 0;
        },
        20000));
    EXPECT_TRUE(drawn(Item(2)));
}

// The side panel's item list: an item the zoom hides is greyed, its zoom
// range after its kind; at a level of its range it is a plain row again.
// The page is there with "图元有效"; the items of the place stay listed when
// the database is asked at another zoom.
class ItemStoreList : public ItemStore {
protected:
    ItemStoreList() { m_bDrawItems = true; }
};

TEST_F(ItemStoreList, ItemsOutsideTheirRangeAreGreyedWithTheirRange)
{
    auto* panel = dynamic_cast<CDlgSidepaneDrawItems*>(theLeftBar->GetView(CDlgSidepaneDrawItems::CAPTION));
    ASSERT_NE(panel, nullptr);
    Command(40030);
    // Near the middle: still in the window a level deeper.
    const QPoint middle(view->width() / 2, view->height() / 2);
    Click(middle - QPoint(40, 0));
    Click(middle + QPoint(40, 0));
    ASSERT_EQ(ItemCount(), 2u);
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        Item(1)->zmin = 3; // as its properties narrow it
        Item(1)->zmax = 5;
        Item(1)->m_bModified = 1;
    }
    Command(CPDView::ID_TOOL_MOVE);
    // Stored with its range before the view moves on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return theDrawItemsDB->GetRecordCount() == 2; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            CSingleLock lock(&view->m_lockItems, TRUE);
            return !Item(1)->m_bModified;
        },
        20000));
    const int queries = view->m_nItemQueries;
    view->Locate(P(116.4, 39.9, 13), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->m_nItemQueries > queries; }, 20000));
    panel->Refill();
    CLCMapItems* list = panel->m_lstItems;
    ASSERT_EQ(list->GetItemCount(), 2);
    const QColor grey = list->palette().color(QPalette::Disabled, QPalette::Text);
    struct Row {
        double level;
        int row;
        bool greyed;
        const char* kind;
    } rows[] = {
        {13, 0, false, "标注"},
        {13, 1, true, "标注 (3-5级)"},
        {4, 0, false, "标注"},
        {4, 1, false, "标注"},
    };
    for (const Row& r : rows) {
        view->Locate(P(116.4, 39.9, r.level), 0);
        const QModelIndex kind = list->model()->index(r.row, CLCMapItems::COL_KIND);
        const QModelIndex name = list->model()->index(r.row, CLCMapItems::COL_NAME);
        EXPECT_EQ(list->IsRowOutsideRange(r.row), r.greyed) << r.level << " row " << r.row;
        EXPECT_EQ(kind.data().toString().toStdString(), r.kind) << r.level << " row " << r.row;
        const QVariant colour = name.data(Qt::ForegroundRole);
        EXPECT_EQ(colour.isValid() && colour.value<QColor>() == grey, r.greyed) << r.level << " row " << r.row;
    }
}

// ------------------------------------------------------------ the program's runs

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh home with the default options but a cache folder (no first-run
// question) and no about box at the start.
void WriteOptions(const fs::path& home, const fs::path& cache)
{
    const std::string saved = std::getenv("KELVAR_HOME");
    setenv("KELVAR_HOME", home.c_str(), 1);
    {
        COption option;
        option.m_strCachePath = CString(cache.string() + "/");
        EXPECT_EQ(option.m_DrawItem.m_bEnabled, 0);
        EXPECT_TRUE(option.SaveOption());
        CRegFile profile;
        profile.Open("Kelvar%d.krg", 0);
        profile.SetLong("startabout", 0);
        profile.SetLong(CSrvHttp::KEY_PORT, 0);
    }
    setenv("KELVAR_HOME", saved.c_str(), 1);
}

struct ProbeRun {
    std::multimap<int, std::vector<double>> items; // kind: west, north, east, south
    size_t count = 0;
    bool finished = false;
    int exitCode = -1;
    std::string said; // the probe's last line
};

// Runs the probe in the home; with signal, sends it once the items are drawn.
ProbeRun RunProbe(const fs::path& home, const QStringList& args, int signal = 0)
{
    const fs::path runtime = home / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString((home / "user").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "user" / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / "user" / "data").string()));
    env.insert("KELVAR_HOME", QString::fromStdString(home.string()));
    env.insert("XDG_CACHE_HOME", QString::fromStdString((home / "xdg-cache").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.setReadChannel(QProcess::StandardOutput);
    probe.start(ITEM_STORE_PROBE, args);
    ProbeRun run;
    if (!probe.waitForStarted(30000))
        return run;
    std::string last;
    for (;;) {
        if (probe.canReadLine() || probe.waitForReadyRead(120000)) {
            while (probe.canReadLine()) {
                run.said = probe.readLine().toStdString();
                std::istringstream line(run.said);
                std::string word;
                line >> word;
                if (word == "item") {
                    int kind = 0;
                    std::vector<double> bound(4);
                    line >> kind >> bound[0] >> bound[1] >> bound[2] >> bound[3];
                    run.items.emplace(kind, bound);
                } else if (word == "drawn" || word == "listed" || word == "not" || word == "no") {
                    line >> run.count;
                    last = word;
                }
            }
            if (!last.empty())
                break;
            continue;
        }
        break; // ended or silent
    }
    if (signal && last == "drawn")
        ::kill(pid_t(probe.processId()), signal);
    run.finished = probe.waitForFinished(120000);
    run.exitCode = probe.exitCode();
    if (last != "drawn" && last != "listed")
        run.count = size_t(-1);
    return run;
}

void ExpectSameItems(const ProbeRun& drawn, const ProbeRun& listed)
{
    // In one order, whatever order the runs list them in.
    using Row = std::pair<int, std::vector<double>>;
    std::vector<Row> a(drawn.items.begin(), drawn.items.end()), b(listed.items.begin(), listed.items.end());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(b.size(), a.size());
    // A fixed-size picture's bound follows the view to the whole pixel: a
    // layout between the print and the store (the closing window's bars going
    // on an exit) may move it by one pixel of the drawing level, 12.
    const double pixel = 360.0 / (256 << 12);
    for (size_t r = 0; r < a.size(); ++r) {
        ASSERT_EQ(b[r].first, a[r].first);
        const double within = a[r].first == 40026 ? pixel * 1.001 : 1e-9;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(b[r].second[i], a[r].second[i], within) << "kind " << a[r].first << " corner value " << i;
    }
}

// One item of every kind the drawing tool makes, drawn with the mouse in a
// fresh home (the item option off), is there again when the program starts
// next, after a kill -TERM and after the window was closed.
TEST(ItemStoreRuns, EveryDrawnKindComesBackAfterASignalAndAfterTheWindowClosed)
{
    const struct {
        const char* how;
        QStringList args;
        int signal;
    } ends[] = {
        {"kill -TERM", {"draw"}, SIGTERM},
        {"window closed", {"draw", "close"}, 0},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.how);
        const fs::path home = testing_support::MakeTempFolder("item-runs");
        const fs::path cache = home / "cache";
        WriteOptions(home, cache);
        const ProbeRun drawn = RunProbe(home, end.args, end.signal);
        ASSERT_EQ(drawn.count, 12u) << drawn.said;
        ASSERT_TRUE(drawn.finished);
        EXPECT_EQ(drawn.exitCode, 0);
        // The freehand line and polygon are a polyline and a polygon.
        const std::map<int, size_t> kinds = {{40020, 1}, {40021, 2}, {40022, 2}, {40023, 1}, {40025, 1},
                                             {40026, 1}, {40027, 1}, {40028, 1}, {40030, 1}, {40031, 1}};
        for (const auto& [kind, count] : kinds)
            EXPECT_EQ(drawn.items.count(kind), count) << kind;
        const std::string trace = ReadText(home / "KelvarHomeEx.log");
        EXPECT_EQ(trace.find("did not end in time"), std::string::npos) << trace;

        const ProbeRun listed = RunProbe(home, {"list"});
        ASSERT_TRUE(listed.finished);
        EXPECT_EQ(listed.exitCode, 0);
        ExpectSameItems(drawn, listed);
    }
}

// A signal exit keeps the changed favourites as "是" to their question
// would, and asks nothing.
TEST(ItemStoreRuns, ASignalExitSavesTheFavouritesWithoutAsking)
{
    app_testing::TestApp app;
    app.m_bPanelPages = true;
    ASSERT_TRUE(app.InitInstance({}));
    auto* page = dynamic_cast<CDlgSidepaneFavorite*>(theLeftBar->GetView(CDlgSidepaneFavorite::CAPTION));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->m_pFavorite, nullptr);
    const fs::path file = page->m_pFavorite->GetFilePath().GetString();
    const std::string before = ReadText(file);
    page->m_pFavorite->setCurrentItem(nullptr);
    page->m_pFavorite->OnNew();
    ASSERT_TRUE(page->m_pFavorite->IsModified());
    {
        // A question would be answered "否": nothing kept.
        testing_support::ScopedMessageBoxAnswers no({IDNO});
        app.RouteExitSignals();
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.IsExitRequested(); }, 20000));
        app.ExitInstance();
        EXPECT_TRUE(no.Asked().empty());
    }
    // The exit asked the main loop to end; with none running the request
    // stays and would end the next test's dialogs at once: a loop takes it.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    const std::string after = ReadText(file);
    EXPECT_FALSE(after.empty());
    EXPECT_NE(after, before) << "the new favourite is kept";
}

} // namespace

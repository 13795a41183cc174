// The page "图元库" over the real 2D map: its list follows the map's items
// and selection, its menus and commands act on the items, its exports read
// back, and the high-point search samples a DEM the test writes.

#include "app/panels/DlgSidepaneDrawItems.h"
#include "app/shell/FileAsk.h"
#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"

#include "basekit/CoordText.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/ShellOpen.h"
#include "basekit/Timer.h"
#include "opt/RegFile.h"
#include "opt/StcDrawItemRunTime.h"
#include "fieldcalc/DlgSection.h"
#include "planview/DIPolygon.h"
#include "planview/DlgDrawItemQuery.h"
#include "planview/DIText.h"
#include "planview/DlgLineRun.h"
#include "planview/DrawItemDB.h"
#include "terrainkit/SRTM.h"
#include "testing/Testing.h"
#include "tilestore/LCMapItems.h"
#include "transfile/DXFOle.h"
#include "transfile/FileCoords.h"
#include "win/WindowMessage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using V2 = CVec2Temp<double>;
using P = CDlgSidepaneDrawItems;

// A view that records where it was asked to go.
class RecordingView : public app_testing::FakeView {
public:
    // The recording comes from the base: the centre test reads m_located and m_records, so nothing
    // is added here but the kind of view.
    RecordingView() : FakeView(VIEW_PD, nullptr) {}
};

// Starts the whole program anew for each test and ends it after. The pointers view, panel and list
// are borrowed from the running program: they are set in SetUp and must not be used after
// TearDown.
class ItemPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings and switches come before InitInstance, so that the start already sees them: the
        // casts below need the real map view and the page of the items.
        app_testing::UseTestSettings();
        app.m_bRealMap = true;
        app.m_bDrawItems = true;
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(the2dMap);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(theLeftBar, nullptr);
        panel = dynamic_cast<CDlgSidepaneDrawItems*>(theLeftBar->GetView("图元库"));
        ASSERT_NE(panel, nullptr);
        theLeftBar->SetActiveView("图元库");
        app.GetMainWnd()->resize(1000, 800);
        // The window is shown and its events run before a test begins: the focus helpers need an
        // active window and the splitter test needs real geometry.
        app.GetMainWnd()->show();
        QCoreApplication::processEvents();
        // Puts the map where most test items lie: the helpers' lines run from 116.30 to 116.40
        // east, and the helper polygon has its centre at 116.40, 39.90.
        view->Locate(CVec3Temp<double>(116.4, 39.9, 12), 0);
        list = panel->m_lstItems;
    }
    void TearDown() override
    {
        // The export test installs an answerer that refers to its own local variables. They are
        // gone once the test body has returned, so the answerer is dropped before the program
        // ends.
        SetFileAskAnswerer({});
        app.ExitInstance();
    }

    template <class T>
    T* Add(T* item)
    {
        // Hands the item to the map, then runs the pending events, so that the page has taken the
        // notice and refilled its list before the caller looks at rows.
        view->AddDrawItem(item, 0, 0);
        QCoreApplication::processEvents();
        return item;
    }
    CDILines* Line(const char* name, double y)
    {
        // Three vertices with the middle one 0.01 degree further north, so a line has a definite
        // point count, which the list shows as 3.
        std::vector<V2> v{{116.30, y}, {116.35, y + 0.01}, {116.40, y}};
        return Add(new CDILines(v, nullptr, name));
    }
    CDIPolygon* Polygon(const char* name)
    {
        // A square of 0.2 degree a side; its centre, 116.40 and 39.90, is what the centre command
        // is checked against.
        std::vector<V2> v{{116.30, 39.80}, {116.50, 39.80}, {116.50, 40.00}, {116.30, 40.00}};
        return Add(new CDIPolygon(v, nullptr, name));
    }
    CDIText* Text(const char* name, double x, double y)
    {
        return Add(new CDIText(V2(x, y), name, name));
    }
    void Select(std::vector<int> rows)
    {
        // Rows named here are selected and the others are not, so an empty vector clears the
        // selection and a second call replaces the first.
        list->SelectRowsWhere([&](int row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); });
    }
    std::vector<CDI_Base*> MapItems()
    {
        // Copies the pointers under the lock the item worker also uses. The copy can then be
        // compared without holding it; the items still belong to the map.
        CSingleLock lock(&view->m_lockItems, TRUE);
        return view->m_items;
    }
    void FocusItems()
    {
        // ID_DELETE and ID_CENTRE stand in the menus of both lists. The list that has the focus is
        // the one acted on, so tests of these commands set it first and check that it was taken.
        panel->window()->activateWindow();
        list->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(list->hasFocus());
    }
    void FocusQuery()
    {
        // The counterpart of FocusItems: with the focus here, ID_DELETE works on the rows of the
        // query result and the database instead of on the map's items.
        panel->window()->activateWindow();
        panel->m_lstQuery->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(panel->m_lstQuery->hasFocus());
    }

    app_testing::TestApp app;
    CPDView* view = nullptr;
    CDlgSidepaneDrawItems* panel = nullptr;
    CLCMapItems* list = nullptr;
};

// Answers the next modal dialog with what act does to it.
void OnNextModal(const std::function<void(QWidget*)>& act)
{
    // To be called before the command that opens the dialog, because that command returns only
    // when the dialog is closed. The zero timer fires inside the dialog's own event loop. The
    // function is copied into the timer's lambda; if no modal dialog is open when it fires,
    // nothing happens.
    QTimer::singleShot(0, [act] {
        if (QWidget* dialog = QApplication::activeModalWidget())
            act(dialog);
    });
}

} // namespace

TEST_F(ItemPanel, NoticeRefillsAndSelectsTheItem)
{
    CDILines* a = Line("a", 39.90);
    CDIText* b = Text("b", 116.41, 39.91);
    CDIPolygon* c = Polygon("c");
    // Each addition was told to the page: the list is the map's (the move
    // tool leaves nothing selected).
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItems(), MapItems());
    EXPECT_TRUE(list->GetSelectedRows().empty());
    // The notice carries the item's pointer in WPARAM; the page looks it up and selects its row.
    // The polygon was added third, hence row 2.
    PostMessage(panel, WM_USER + 4, WPARAM(c), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->GetSelectedRows(), std::vector<int>{2});
    EXPECT_EQ(list->currentIndex().row(), 2);
    // A notice refills: an item the map took meanwhile is listed.
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        // Changes the map's order behind the page's back. The notice that follows names b, which
        // is row 1 before and after; it is the new order c, b, a in the list that shows the
        // refill.
        std::swap(view->m_items[0], view->m_items[2]);
    }
    PostMessage(panel, WM_USER + 4, WPARAM(b), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->GetSelectedRows(), std::vector<int>{1});
    // Texts, kinds, counts and the drawn bit.
    EXPECT_EQ(list->GetItems(), (std::vector<CDI_Base*>{c, b, a}));
    // After the swap the line is row 2 and the polygon row 0, so name and point count are read
    // from row 2 and the kind from row 0.
    EXPECT_EQ(list->model()->index(2, CLCMapItems::COL_NAME).data().toString(), QString("a"));
    EXPECT_EQ(list->model()->index(0, CLCMapItems::COL_KIND).data().toString(), QString::fromUtf8("不规则图形"));
    EXPECT_EQ(list->model()->index(2, CLCMapItems::COL_POINTS).data().toInt(), 3);
    // The check box is the drawn bit; a click on it sets or clears the bit
    // and marks the item modified.
    for (bool drawn : {false, true}) {
        // Held, so that the item store does not take the change before it is looked at.
        CSingleLock hold(&view->m_lockItems, TRUE);
        // Cleared first, so that a 1 afterwards can only come from the check box, and in both
        // directions: clearing the drawn bit is a change to be stored as well as setting it.
        a->m_bModified = 0;
        list->model()->setData(list->model()->index(2, 0), drawn ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        EXPECT_EQ(a->m_nFlags & 1, drawn ? 1 : 0);
        EXPECT_EQ(a->m_bModified, 1);
        EXPECT_EQ(list->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), int(drawn ? Qt::Checked : Qt::Unchecked));
    }
}

TEST_F(ItemPanel, SelectItemsSelectsExactlyTheListedOnes)
{
    CDI_Base* a = Line("a", 39.90);
    CDI_Base* b = Line("b", 39.92);
    CDI_Base* c = Text("c", 116.4, 39.9);
    // An item the map does not hold. Its pointer is not in the list, so it is passed over and does
    // not keep the other items from being selected.
    CDIText stranger(V2(0, 0), "x", "x");
    const struct {
        std::vector<CDI_Base*> items;
        std::vector<int> rows;
        // The current row is the highest selected one, not the item named last: {c, a} selects
        // rows 0 and 2 and makes 2 current although a comes last. With nothing selected it is -1.
        int current;
    } cases[] = {
        {{}, {}, -1},
        {{b}, {1}, 1},
        {{c, a}, {0, 2}, 2},
        {{a, b, c}, {0, 1, 2}, 2},
        {{&stranger}, {}, -1},
        {{&stranger, b}, {1}, 1},
    };
    for (const auto& t : cases) {
        std::vector<CDI_Base*> items = t.items;
        panel->SelectItems(items);
        EXPECT_EQ(list->GetSelectedRows(), t.rows);
        EXPECT_EQ(list->currentIndex().row(), t.current);
    }
}

TEST_F(ItemPanel, MapSelectionReachesTheList)
{
    Line("a", 39.90);
    Line("b", 39.92);
    std::vector<CDI_Base*> items = MapItems();
    // Starts from no selection on the map, so that what the list shows afterwards comes from
    // SelectPanelItems alone.
    view->SelectDrawItem(nullptr);
    std::vector<CDI_Base*> none;
    view->SelectPanelItems(none);
    EXPECT_TRUE(list->GetSelectedRows().empty());
    // items[1] is the second line added, and the list keeps the map's order, so row 1 is expected.
    std::vector<CDI_Base*> second{items[1]};
    view->SelectPanelItems(second);
    EXPECT_EQ(list->GetSelectedRows(), std::vector<int>{1});
}

TEST_F(ItemPanel, MenuFollowsTheSelection)
{
    Line("l1", 39.90);
    Line("l2", 39.92);
    Text("t1", 116.41, 39.91);
    Text("t2", 116.42, 39.92);
    Polygon("p");
    // These four are offered whatever is selected, even nothing. The vectors are compared as a
    // whole, so the order of the entries and the zeros between the groups are fixed here too.
    const std::vector<UINT> common{P::ID_SELECT_ALL, P::ID_INVERT, P::ID_SAVE_ALL, P::ID_EXPORT};
    std::vector<UINT> selected = common;
    selected.insert(selected.end(), {0, P::ID_CHANGE, P::ID_DELETE, P::ID_DELETE_FOREVER, 0, P::ID_CENTRE, P::ID_SELECT});
    // Builds an expected menu as the entries common to a selection followed by those of one kind
    // of item.
    auto with = [&](std::vector<UINT> more) {
        std::vector<UINT> out = selected;
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    // Rows 0 and 1 are lines, 2 and 3 texts, 4 the polygon. Entries of one kind appear only if the
    // whole selection is of that kind, which is why the mixed pair {0, 2} gets none of them.
    const struct {
        std::vector<int> rows;
        std::vector<UINT> ids;
    } cases[] = {
        {{}, common},
        {{0, 2}, selected}, // a polyline and a text: the common entries only
        {{0, 1},
         with({0, P::ID_SECTION, P::ID_OFFLINE_MAP, P::ID_ROUTE_MOSAIC, P::ID_RESET_ELEVATION, 0, P::ID_RUN_SETTINGS,
               P::ID_HIGH_POINTS})},
        {{4}, with({0, P::ID_FREE_REGION})},
        {{2, 3}, with({0, P::ID_JOIN_TEXTS})},
        {{2}, with({0, P::ID_JOIN_TEXTS})}, // two rows or more in the list
    };
    for (const auto& t : cases) {
        Select(t.rows);
        EXPECT_EQ(panel->ItemMenuIds(), t.ids) << t.rows.size();
    }
    EXPECT_EQ(panel->QueryMenuIds(true), (std::vector<UINT>{P::ID_DELETE, P::ID_CENTRE, P::ID_QUERY}));
    EXPECT_EQ(panel->QueryMenuIds(false), (std::vector<UINT>{P::ID_QUERY}));
}

TEST_F(ItemPanel, SelectAllAndInvert)
{
    Line("a", 39.90);
    Line("b", 39.92);
    Line("c", 39.94);
    Select({0});
    // Of three rows with row 0 selected, the inverse is rows 1 and 2. The last invert, after all
    // were selected, must leave none.
    panel->OnCommand(P::ID_INVERT);
    EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{1, 2}));
    panel->OnCommand(P::ID_SELECT_ALL);
    EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{0, 1, 2}));
    panel->OnCommand(P::ID_INVERT);
    EXPECT_TRUE(list->GetSelectedRows().empty());
}

TEST_F(ItemPanel, DeleteFromTheMapListAndFromTheQueryList)
{
    CDI_Base* a = Line("a", 39.90);
    Line("b", 39.92);
    CDI_Base* c = Line("c", 39.94);
    CDI_Base* d = Line("d", 39.96);
    // Two rows that are not neighbours: deleting row 1 moves the later ones up, so a deletion that
    // went by stale row numbers would take the wrong second item. Lines a and c must remain.
    Select({1, 3});
    FocusItems();
    panel->OnCommand(P::ID_DELETE);
    EXPECT_EQ(MapItems(), (std::vector<CDI_Base*>{a, c}));
    EXPECT_EQ(list->GetItems(), MapItems());
    (void)d;

    // The query list: the row's item leaves the database.
    ASSERT_NE(theDrawItemsDB, nullptr);
    // Marked modified and saved directly, so that the database has the item now and not when the
    // worker gets to it. The id it receives is what the lookup after the deletion goes by.
    a->m_bModified = 1;
    theDrawItemsDB->SaveItem(a);
    ASSERT_NE(a->m_nID, 0);
    theDrawItemsDB->Query("SELECT * from data WHERE name = 'a'", panel->m_lstQuery);
    ASSERT_EQ(panel->m_lstQuery->GetItemCount(), 1);
    panel->m_lstQuery->SelectRow(0);
    // The same command id as above, now with the focus on the query list, so it must take the
    // database row and leave the map alone.
    FocusQuery();
    panel->OnCommand(P::ID_DELETE);
    EXPECT_EQ(panel->m_lstQuery->GetItemCount(), 0);
    EXPECT_EQ(theDrawItemsDB->GetItem(a->m_nID), nullptr);
    EXPECT_EQ(MapItems().size(), 2u) << "the map keeps its item";
}

TEST_F(ItemPanel, DeleteForeverStoredAndUnstored)
{
    CDI_Base* stored = Line("stored", 39.90);
    CDI_Base* loose = Line("loose", 39.92);
    CDI_Base* kept = Line("kept", 39.94);
    // Every item the map holds is stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return theDrawItemsDB->GetRecordCount() == 3; }, 20000));
    // The number is copied while the item exists; after the second deletion the lookup uses this
    // copy and not the item.
    const int id = stored->m_nID;
    ASSERT_NE(id, 0);
    theDrawItemsDB->Query("SELECT * from data WHERE name = 'stored'", panel->m_lstQuery);
    ASSERT_EQ(panel->m_lstQuery->GetItemCount(), 1);
    const unsigned long records = theDrawItemsDB->GetRecordCount();

    // Row 1 is the item "loose", which the query list does not hold: the database loses one record
    // but the query result stays as it was.
    Select({1});
    panel->OnCommand(P::ID_DELETE_FOREVER);
    EXPECT_EQ(MapItems(), (std::vector<CDI_Base*>{stored, kept}));
    EXPECT_EQ(theDrawItemsDB->GetRecordCount(), records - 1) << "its row goes too";
    EXPECT_EQ(panel->m_lstQuery->GetItemCount(), 1);

    // With "loose" gone, "stored" is still row 0. This one is also in the query result, so its row
    // there has to go along with the record and the map's item.
    Select({0});
    panel->OnCommand(P::ID_DELETE_FOREVER);
    EXPECT_EQ(MapItems(), std::vector<CDI_Base*>{kept});
    EXPECT_EQ(theDrawItemsDB->GetItem(id), nullptr);
    EXPECT_EQ(panel->m_lstQuery->GetItemCount(), 0);
    (void)loose;
}

TEST_F(ItemPanel, CentreOfATextAndOfAPolygon)
{
    CDIText* text = Text("t", 116.41, 39.91);
    CDIPolygon* polygon = Polygon("p");
    RecordingView recorder;
    CChildView* active = theActiveView;
    // The centre command goes to the active view, so the recorder takes that place for two
    // commands. The real view is put back before the first assertion: a failed ASSERT leaves the
    // function, and the global must not point to a local object then.
    theActiveView = &recorder;
    FocusItems();
    Select({0});
    panel->OnCommand(P::ID_CENTRE);
    Select({1});
    panel->OnCommand(P::ID_CENTRE);
    theActiveView = active;
    ASSERT_EQ(recorder.m_located.size(), 2u);
    CVec3Temp<double> anchor;
    // The height of the anchor is taken from the item itself, so only the place, 116.41 and 39.91,
    // is written out as a number.
    text->GetCoordCenter(anchor);
    EXPECT_DOUBLE_EQ(recorder.m_located[0].x, 116.41);
    EXPECT_DOUBLE_EQ(recorder.m_located[0].y, 39.91);
    EXPECT_DOUBLE_EQ(recorder.m_located[0].z, anchor.z);
    // The middle of the square: (116.30 + 116.50) / 2 = 116.40 and (39.80 + 40.00) / 2 = 39.90.
    EXPECT_DOUBLE_EQ(recorder.m_located[1].x, 116.40);
    EXPECT_DOUBLE_EQ(recorder.m_located[1].y, 39.90);
    EXPECT_EQ(recorder.m_records, (std::vector<int>{1, 1}));
    (void)polygon;
}

TEST(ItemPanelSteps, RouteOfTwoLinesHasOneSeparator)
{
    std::vector<V2> first{{1, 1}, {2, 2}}, second{{3, 3}, {4, 4}, {5, 5}};
    CDILines a(first, nullptr, "a"), b(second, nullptr, "b");
    CDIText text(V2(9, 9), "t", "t");
    std::vector<V2> route;
    // Points of several lines go into one flat vector, so a pair of DBL_MAX marks where one line
    // ends and the next begins. The text between the lines gives neither a point nor a second
    // separator, and none follows the last line: 2 + 1 + 3 = 6 entries.
    P::RoutePoints({&a, &text, &b}, route);
    const std::vector<V2> expected{{1, 1}, {2, 2}, {DBL_MAX, DBL_MAX}, {3, 3}, {4, 4}, {5, 5}};
    ASSERT_EQ(route.size(), expected.size());
    for (size_t i = 0; i < route.size(); ++i) {
        EXPECT_EQ(route[i].x, expected[i].x) << i;
        EXPECT_EQ(route[i].y, expected[i].y) << i;
    }
}

TEST_F(ItemPanel, JoinTextsKeepsOrRemovesThem)
{
    for (int answer : {IDNO, IDYES}) {
        // Each answer starts from an empty map, so the item counts below, 4 or 1, are those of
        // this round alone.
        view->OnClearAllDrawitems();
        QCoreApplication::processEvents();
        CDIText* t1 = Text("t1", 116.41, 39.91);
        CDIText* t2 = Text("t2", 116.42, 39.92);
        CDIText* t3 = Text("t3", 116.43, 39.90);
        Select({0, 1, 2});
        // In place before the command runs, because the question is asked within OnCommand. The
        // first round answers No, the second Yes.
        ts::ScopedMessageBoxAnswers answers({answer});
        panel->OnCommand(P::ID_JOIN_TEXTS);
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text, CString("删除原图元?"));
        const std::vector<CDI_Base*> items = MapItems();
        ASSERT_EQ(items.size(), answer == IDNO ? 4u : 1u);
        // The joined line is appended, so it is the last item whether the texts were kept (three
        // texts and the line) or removed (the line alone).
        auto* line = dynamic_cast<CDILines*>(items.back());
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->m_vCoords.size(), 3u);
        // The vertices follow the list's order: the first has the longitude of t1 and the third
        // the latitude of t3.
        EXPECT_DOUBLE_EQ(line->m_vCoords[0].x, 116.41);
        EXPECT_DOUBLE_EQ(line->m_vCoords[2].y, 39.90);
        // The old pointers are compared only after No; after Yes the texts have left the map and
        // just the line remains.
        if (answer == IDNO)
            EXPECT_EQ(std::vector<CDI_Base*>(items.begin(), items.begin() + 3), (std::vector<CDI_Base*>{t1, t2, t3}));
        EXPECT_EQ(list->GetItems(), items);
    }
}

TEST_F(ItemPanel, ChangeOfSeveralRows)
{
    CDI_Base* a = Line("a", 39.90);
    CDI_Base* b = Line("b", 39.92);
    CDI_Base* c = Line("c", 39.94);
    // The second round leaves the name empty. That must not blank the names: the heights are
    // written again, and the checks after the loop still find the name given in the first round.
    for (const char* name : {"同名", ""}) {
        // Reset in each round, so that the second one has to mark the two rows itself and cannot
        // pass on the marks of the first.
        a->m_bModified = b->m_bModified = c->m_bModified = 0;
        Select({0, 2});
        // Fields are found by their object names, which are control numbers. As the checks below
        // show, 1339 holds the name, 1362 the lower height and 1363 the upper one.
        OnNextModal([name](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("1339")->setText(QString::fromUtf8(name));
            dialog->findChild<QLineEdit*>("1362")->setText("5");
            dialog->findChild<QLineEdit*>("1363")->setText("15");
            dialog->findChild<QPushButton*>(ControlName(IDOK))->click();
        });
        panel->OnCommand(P::ID_CHANGE);
        for (CDI_Base* item : {a, c}) {
            EXPECT_EQ(item->zmin, 5.0f);
            EXPECT_EQ(item->zmax, 15.0f);
            EXPECT_EQ(item->m_bModified, 1);
        }
        // Row 1 lies between the two selected rows and must not be touched, neither its mark here
        // nor its name below.
        EXPECT_EQ(b->m_bModified, 0);
    }
    EXPECT_EQ(a->m_strName, CString("同名"));
    EXPECT_EQ(c->m_strName, CString("同名"));
    EXPECT_EQ(b->m_strName, CString("b"));
}

TEST_F(ItemPanel, ResetElevationAnsweredNoChangesNothing)
{
    CDILines* line = Line("a", 39.90);
    // One height for each of the three vertices, set by hand, so that a reset would be seen as a
    // change of these values. The modified mark is cleared for the same reason.
    line->m_vAltitudes = {1, 2, 3};
    line->m_bModified = 0;
    Select({0});
    ts::ScopedMessageBoxAnswers answers({IDNO});
    panel->OnCommand(P::ID_RESET_ELEVATION);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CString("重置高程,将丢失原来的高程数据,确定继续?"));
    EXPECT_EQ(line->m_vAltitudes, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(line->m_bModified, 0);
}

// ------------------------------------------------------------ export

namespace {

// Returns the text of the elements with this name in document order, which lets callers check the
// order of the items too. A file that cannot be parsed gives an empty vector.
std::vector<std::string> KmlTexts(const fs::path& file, const char* element)
{
    std::vector<std::string> out;
    // The document is freed on each way out. The deleter is not called for a null pointer, so the
    // early return needs no care. XML_PARSE_NONET keeps the parser off the network.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET),
                                                       &xmlFreeDoc);
    if (!doc)
        return out;
    // Goes along the siblings in a loop and down to the children by recursion, parent before
    // child. It is a std::function because the lambda has to call itself by name.
    std::function<void(xmlNode*)> walk = [&](xmlNode* node) {
        for (; node; node = node->next) {
            if (node->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(node->name)) == element) {
                // The content is a copy the caller owns; it is put into the result first and then
                // released with xmlFree.
                xmlChar* text = xmlNodeGetContent(node);
                out.emplace_back(reinterpret_cast<const char*>(text));
                xmlFree(text);
            }
            walk(node->children);
        }
    };
    walk(xmlDocGetRootElement(doc.get()));
    return out;
}

} // namespace

TEST_F(ItemPanel, ExportFilterOffersCoordinateFilesForOnePolylineOnly)
{
    std::vector<V2> v{{1, 1}, {2, 2}};
    CDILines line(v, nullptr, "l");
    CDIPolygon polygon(v, nullptr, "p");
    const CString kml = "Google 地标文件 (*.kml)|*.kml|";
    // The filter is made of pairs of label and pattern, each ended by a bar, with one more bar at
    // the end. A coordinate file holds the points of one line, so two lines, or a polygon, leave
    // only the KML pair.
    EXPECT_EQ(P::ExportFilter({&line}),
              kml + "CSV 文件 (*.csv)|*.csv|文本文件 (*.txt)|*.txt|Excel 文件 (*.xls)|*.xls||");
    EXPECT_EQ(P::ExportFilter({&line, &line}), kml + "|");
    EXPECT_EQ(P::ExportFilter({&polygon}), kml + "|");
}

TEST_F(ItemPanel, ExportKmlDxfAndCoordinateFiles)
{
    CDILines* line = Line("线一", 39.90);
    Text("文本", 116.41, 39.91);
    Polygon("区域");
    const fs::path folder = ts::MakeTempFolder("item-export");
    CString asked;
    CString answer;
    // Both variables are captured by reference: setting answer before a command decides the path
    // that the next file dialog returns, and asked keeps the path that dialog was started with.
    SetFileAskAnswerer([&](const FILE_ASK& ask) {
        asked = ask.initialName;
        return answer;
    });
    // Keeps the DXF export from opening its result in another program. The previous opener is kept
    // and put back at the end of the test.
    CDXFOle::FILE_OPENER opener = CDXFOle::SetFileOpener([](const char*) {});

    // KML of the three.
    answer = (folder / "three.kml").c_str();
    Select({0, 1, 2});
    panel->OnCommand(P::ID_EXPORT);
    // The three placemarks' names, in the list's order.
    const std::vector<std::string> names = KmlTexts(folder / "three.kml", "name");
    // The file may use the name element for more than the placemarks, so only the three item names
    // are kept, in the order found.
    std::vector<std::string> placemarks;
    for (const std::string& name : names)
        if (name == "线一" || name == "文本" || name == "区域")
            placemarks.push_back(name);
    // Removes neighbouring repeats only, so a name written twice in a row counts once while a
    // wrong order of the items would still be seen.
    placemarks.erase(std::unique(placemarks.begin(), placemarks.end()), placemarks.end());
    EXPECT_EQ(placemarks, (std::vector<std::string>{"线一", "文本", "区域"}));
    const std::vector<std::string> coordinates = KmlTexts(folder / "three.kml", "coordinates");
    ASSERT_FALSE(coordinates.empty());
    EXPECT_NE(coordinates.front().find("116.3"), std::string::npos) << coordinates.front();
    EXPECT_EQ(theRegFile->GetString("DIExpPh", ""), CString(answer));

    // DXF, read back by GDAL.
    answer = (folder / "three.dxf").c_str();
    // The three rows are still selected. The ending of the chosen path is what changes here, and
    // with it the format that is written.
    panel->OnCommand(P::ID_EXPORT);
    EXPECT_EQ(asked, CString((folder / "three.kml").c_str())) << "the remembered path starts the dialog";
    {
        // The drivers have to be registered before GDALOpenEx can recognise the file; the data set
        // is closed again before the other exports.
        GDALAllRegister();
        GDALDatasetH dxf = GDALOpenEx((folder / "three.dxf").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        ASSERT_NE(dxf, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(dxf, 0);
        EXPECT_GE(OGR_L_GetFeatureCount(layer, TRUE), 2);
        GDALClose(dxf);
    }

    // TXT and CSV of the one polyline.
    Select({0});
    std::vector<CVec3Temp<double>> expected;
    // The expected points come from the item itself. Only x and y are compared with what was read
    // back; the heights are left out.
    line->GetElvations(expected);
    for (const char* name : {"line.txt", "line.csv"}) {
        answer = (folder / name).c_str();
        panel->OnCommand(P::ID_EXPORT);
        std::vector<CVec3Temp<double>> back;
        ASSERT_TRUE(std::string(name).ends_with("txt") ? CFileCoords::LoadTxt(answer, back)
                                                         : CFileCoords::LoadCsv(answer, back))
            << name;
        ASSERT_EQ(back.size(), expected.size()) << name;
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_DOUBLE_EQ(back[i].x, expected[i].x);
            EXPECT_DOUBLE_EQ(back[i].y, expected[i].y);
        }
    }

    // A path that cannot be written: said, and no file.
    for (const char* name : {"missing/three.kml", "missing/line.txt"}) {
        ts::ScopedMessageBoxAnswers answers;
        answer = (folder / name).c_str();
        panel->OnCommand(P::ID_EXPORT);
        ASSERT_EQ(answers.Asked().size(), 1u) << name;
        EXPECT_EQ(answers.Asked()[0].text, "无法写入文件：" + answer);
        EXPECT_FALSE(fs::exists(folder / name));
    }
    // Cancel changes nothing.
    answer = "";
    panel->OnCommand(P::ID_EXPORT);
    // The last path answered is remembered even though writing it failed; what matters here is
    // that the empty answer of a cancelled dialog did not replace it.
    EXPECT_EQ(theRegFile->GetString("DIExpPh", ""), CString((folder / "missing/line.txt").c_str()));
    CDXFOle::SetFileOpener(opener);
}

// ------------------------------------------------------------ high points

namespace {

std::vector<D3DXVECTOR3> Samples(std::initializer_list<float> heights)
{
    std::vector<D3DXVECTOR3> out;
    // x counts the samples, 0, 1, 2 and so on, and z is the height, so after a sort x still tells
    // where along the line a sample was.
    float x = 0;
    for (float h : heights)
        out.emplace_back(x++, 0.0f, h);
    return out;
}

// The indices refer to the samples as PickHighPoints leaves them, which in modes 1 to 3 is sorted
// order. Pass the vector that was given to it, not a copy made before.
std::vector<float> Heights(const std::vector<D3DXVECTOR3>& samples, const std::vector<size_t>& picked)
{
    std::vector<float> out;
    for (size_t i : picked)
        out.push_back(samples[i].z);
    return out;
}

} // namespace

TEST(HighPoints, ModesAndCounts)
{
    // Mode 0 keeps the order along the line, 1 is rising, 2 is falling, and 3 picks the highest,
    // the lowest and the middle. A count of 0 or less means no limit, a count beyond the samples
    // gives what there is, and mode 3 disregards it. For mode 3 the mean is 25 / 5 = 5, so the
    // middle is the sample of height 5.
    const struct {
        int mode, count;
        std::vector<float> picked;
    } cases[] = {
        {0, 0, {5, 1, 9, 3, 7}}, {0, 2, {5, 1}},        {1, 0, {1, 3, 5, 7, 9}}, {1, 3, {1, 3, 5}},
        {2, 1, {9}},             {2, 9, {9, 7, 5, 3, 1}}, {3, 0, {9, 1, 5}},     {3, 1, {9, 1, 5}},
        {0, -1, {5, 1, 9, 3, 7}},
    };
    for (const auto& t : cases) {
        // Made afresh for each case, since picking reorders the vector it is given.
        std::vector<D3DXVECTOR3> samples = Samples({5, 1, 9, 3, 7});
        const std::vector<size_t> picked = P::PickHighPoints(samples, t.mode, t.count);
        EXPECT_EQ(Heights(samples, picked), t.picked) << t.mode << " " << t.count;
    }
    // Two samples in mode 3: the highest and the lowest.
    std::vector<D3DXVECTOR3> two = Samples({4, 8});
    // With two samples there is nothing between the ends, so no middle is returned; with one
    // sample, below, the highest is the only pick, and none gives none.
    EXPECT_EQ(Heights(two, P::PickHighPoints(two, 3, 1)), (std::vector<float>{8, 4}));
    std::vector<D3DXVECTOR3> one = Samples({4});
    EXPECT_EQ(Heights(one, P::PickHighPoints(one, 3, 0)), (std::vector<float>{4}));
    std::vector<D3DXVECTOR3> none;
    EXPECT_TRUE(P::PickHighPoints(none, 3, 0).empty());
    // The middle one lies between the ends even when the lowest is nearest to the mean.
    std::vector<D3DXVECTOR3> low = Samples({10, 0, 0, 0});
    // Sorted, the heights are 10, 0, 0, 0 with a mean of 2.5. The three zeros are equally near to
    // it; the last one is already the lowest, so the middle has to come from inside the range, and
    // index 1 is the first there.
    EXPECT_EQ(Heights(low, P::PickHighPoints(low, 3, 0)), (std::vector<float>{10, 0, 0}));
    EXPECT_EQ(P::PickHighPoints(low, 3, 0)[2], 1u);
}

TEST(HighPoints, ManyEqualAndNearHeightsSortStably)
{
    // Heights less than a metre apart, and many equal ones: a true ordering,
    // the order along the line kept among equals.
    std::vector<D3DXVECTOR3> base;
    // 7919 leaves a remainder of 2 on division by 13, so all 13 heights from 0 to 3.6 occur, 0.3
    // apart, each about 7692 times. The largest product, 99999 * 7919, still fits an int of 32
    // bits.
    for (int i = 0; i < 100000; ++i)
        base.emplace_back(float(i), 0.0f, float((i * 7919) % 13) * 0.3f);
    for (int mode : {1, 2, 3}) {
        std::vector<D3DXVECTOR3> samples = base;
        const std::vector<size_t> picked = P::PickHighPoints(samples, mode, 0);
        ASSERT_EQ(samples.size(), base.size());
        for (size_t i = 1; i < samples.size(); ++i) {
            const float a = samples[i - 1].z, b = samples[i].z;
            // The vector itself is checked, not only the picks: mode 1 leaves it rising, modes 2
            // and 3 leave it falling.
            ASSERT_TRUE(mode == 1 ? a <= b : a >= b) << mode << " at " << i;
            // x is the original position, so among equal heights it must go on rising.
            if (a == b)
                ASSERT_LT(samples[i - 1].x, samples[i].x) << "stable, at " << i;
        }
        EXPECT_EQ(picked.size(), mode == 3 ? 3u : base.size());
    }
}

TEST(HighPoints, FileLinesInBothFormats)
{
    // These values are exact in binary, so the six decimals of the degrees and the one of the
    // height print without rounding noise. The second sample covers negative numbers.
    const std::vector<D3DXVECTOR3> samples{{116.5f, 39.25f, 43.5f}, {-1.75f, -0.5f, -12.0f}};
    const CString degrees = P::HighPointLines("线", samples, 0);
    EXPECT_EQ(degrees, CString(";--- 线 ---\n116.500000\t39.250000\t43.5\n-1.750000\t-0.500000\t-12.0\n"));
    const CString dms = P::HighPointLines("线", samples, 1);
    CString expected;
    // The angles go through the same conversion function the program has, so this checks the
    // layout of the line, the tabs and the heights, and not the notation of the angles.
    expected.Format(";--- 线 ---\n%s\t%s\t43.5\n%s\t%s\t-12.0\n", FloatToString_DFM(116.5f).GetString(),
                    FloatToString_DFM(39.25f).GetString(), FloatToString_DFM(-1.75f).GetString(),
                    FloatToString_DFM(-0.5f).GetString());
    EXPECT_EQ(dms, expected);
    // A format other than 0 and 1 gives the title line and no line for the samples.
    EXPECT_EQ(P::HighPointLines("线", samples, 2), CString(";--- 线 ---\n"));
    EXPECT_STREQ(P::HIGH_POINTS_HEADER, ";经度        \t纬度        \t高度\n");
}

namespace {

// SRTM tile N00E000 whose height is the sample's column, as the ground.
class ScopedEquatorDem {
public:
    // Remembers the global elevation reader and the source option before they are replaced; the
    // destructor puts both back, also when a test leaves early.
    ScopedEquatorDem() : m_previous(theSrtm), m_source(theOption->m_nDemSource)
    {
        const fs::path dem = ts::MakeTempFolder("highpoint-dem");
        fs::create_directories(dem / "srtm");
        std::vector<unsigned char> bytes;
        // One degree in 1201 samples, so a column is 1/1200 degree and the height at longitude x
        // is x * 1200: 0.1 gives 120 and 0.2 gives 240. All rows are alike, so latitude makes no
        // difference.
        for (int row = 0; row < 1201; ++row)
            for (int col = 0; col < 1201; ++col) {
                // A tile stores each height in two bytes with the high one first; column 300
                // becomes 1 and 44.
                bytes.push_back((unsigned char)(col >> 8));
                bytes.push_back((unsigned char)(col & 0xff));
            }
        ts::WriteFileBytes(dem / "srtm" / "N00E000.hgt", bytes);
        m_srtm = std::make_unique<CSRTM>(dem.c_str());
        theSrtm = m_srtm.get();
        theOption->m_nDemSource = 1;
    }
    ~ScopedEquatorDem()
    {
        // The body of the destructor runs before the members are destroyed, so the global no
        // longer points to m_srtm when that is freed.
        theSrtm = m_previous;
        theOption->m_nDemSource = m_source;
    }
    // A copy would put the old values back a second time, so copying is ruled out.
    ScopedEquatorDem(const ScopedEquatorDem&) = delete;
    ScopedEquatorDem& operator=(const ScopedEquatorDem&) = delete;

private:
    std::unique_ptr<CSRTM> m_srtm;
    CSRTM* m_previous;
    int m_source;
};

// The options dialog of the search answered with these fields.
void AnswerDemByLine(int sort, const char* spacing, const char* count, bool file)
{
    // Must be called before the command that opens the dialog, as OnNextModal requires. The lambda
    // keeps the text pointers and not the texts, so the strings must live until the dialog is up;
    // the callers pass literals.
    OnNextModal([=](QWidget* dialog) {
        dialog->findChild<QComboBox*>("1308")->setCurrentIndex(sort);
        dialog->findChild<QLineEdit*>("1307")->setText(spacing);
        dialog->findChild<QLineEdit*>("1309")->setText(count);
        dialog->findChild<QCheckBox*>("1337")->setChecked(file);
        dialog->findChild<QPushButton*>(ControlName(IDOK))->click();
    });
}

} // namespace

TEST_F(ItemPanel, HighPointSearchOnALineOfTwoSamples)
{
    ScopedEquatorDem dem;
    view->OnClearAllDrawitems();
    // About 0.56 km long. Only its two ends are sampled, with heights 0.100 * 1200 = 120 and 0.105
    // * 1200 = 126.
    std::vector<V2> v{{0.100, 0.5}, {0.105, 0.5}}; // shorter than the spacing
    Add(new CDILines(v, nullptr, "短线"));
    Select({0});
    ts::ScopedMessageBoxAnswers answers({IDOK});
    // Mode 3 with a count of 1: the count does not cut the result, so both the highest and the
    // lowest become markers, in that order.
    AnswerDemByLine(3, "1", "1", false);
    panel->OnCommand(P::ID_HIGH_POINTS);
    std::vector<std::string> names;
    // The searched line is still among the map's items, so the markers are told from it by their
    // type.
    for (CDI_Base* item : MapItems())
        if (item->Type() == DI_TEXT)
            names.push_back(item->m_strName.str());
    EXPECT_EQ(names, (std::vector<std::string>{"126-h", "120-h"}));
}

TEST_F(ItemPanel, HighPointSearchOverADem)
{
    ScopedEquatorDem dem;
    // The file is compared with decimal degrees below, so the coordinate format is set and not
    // left to the settings.
    theOption->m_nCoordFormat = 0;

    view->OnClearAllDrawitems();
    std::vector<V2> v{{0.10, 0.5}, {0.20, 0.5}};
    Add(new CDILines(v, nullptr, "东西线"));
    Select({0});
    std::vector<QUrl> opened;
    // Catches the request to open the result file and answers that it succeeded. The opener refers
    // to a local vector and is therefore put back right after the command, before an assertion can
    // leave the test.
    SHELL_OPENER shell = SetShellOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    ts::ScopedMessageBoxAnswers answers({IDOK});
    AnswerDemByLine(3, "1", "0", true);
    panel->OnCommand(P::ID_HIGH_POINTS);
    SetShellOpener(shell);

    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CString("此过程耗时较长,请耐心等待。"));
    // Three markers named after their heights: the highest, the lowest, the middle.
    std::vector<std::string> names;
    for (CDI_Base* item : MapItems())
        if (item->Type() == DI_TEXT)
            names.push_back(item->m_strName.str());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "240-h");
    EXPECT_EQ(names[1], "120-h");
    // atof stops at the hyphen, so of a name such as "180-h" it gives 180. The heights run evenly
    // from 120 to 240 with a mean near 180; the exact sample depends on the spacing, hence the
    // range.
    const double middle = std::atof(names[2].c_str());
    EXPECT_GT(middle, 170);
    EXPECT_LT(middle, 190);
    // The file: the header, the item's line and a line a sample.
    const CString path = theOption->m_strCachePath + "out/linegeodexs.txt";
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), path.str());
    const std::vector<unsigned char> file = ts::ReadFileBytes(path.GetString());
    const std::string text(file.begin(), file.end());
    // rfind with position 0 can match only at the start, so this asks whether the file begins so.
    // The first sample is the west end with 120, although mode 3 sorts the highest first: the file
    // is not in sorted order.
    EXPECT_EQ(text.rfind(";经度        \t纬度        \t高度\n;--- 东西线 ---\n0.100000\t0.500000\t120.0\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\n0.200000\t0.500000\t240.0\n"), std::string::npos) << text;
}

TEST_F(ItemPanel, SplitterMovesBetweenItsLimits)
{
    panel->resize(300, 600);
    QCoreApplication::processEvents();
    // The real height is read back and used in the expected geometry, in case the page did not get
    // exactly the size asked for.
    const int h = panel->height();
    // Sends the event to the page itself, with y in the page's coordinates, so positions outside
    // the window can be tried too.
    auto send = [&](QEvent::Type type, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(10, y), panel->mapToGlobal(QPointF(10, y)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &event);
    };
    const int gap = panel->GetSplit();
    EXPECT_EQ(panel->childAt(10, gap), nullptr) << "the gap is the page's own";
    send(QEvent::MouseButtonPress, gap, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, 200, Qt::NoButton, Qt::LeftButton);
    // A split at 200 leaves a gap of 4 pixels around it: the upper list ends at 198 and the lower
    // one begins at 202.
    EXPECT_EQ(panel->m_lstQuery->geometry(), QRect(0, 0, 300, 198));
    EXPECT_EQ(list->geometry(), QRect(0, 202, 300, h - 202));
    // Positions too near to an edge or beyond it are ignored and not moved to the nearest limit,
    // so the split stays at 200 and does not jump.
    for (int outside : {20, 5, h - 20, h + 40}) {
        send(QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(panel->GetSplit(), 200) << outside;
    }
    send(QEvent::MouseButtonRelease, 200, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseMove, 300, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(panel->GetSplit(), 200) << "no button, no move";
    // A wider page: the upper list keeps its height, the lower one reaches the bottom.
    panel->resize(400, 700);
    // The split is a distance from the top and survives the resize: the upper list stays 198 high
    // and the lower one takes the rest, 700 - 202 = 498.
    EXPECT_EQ(panel->m_lstQuery->geometry(), QRect(0, 0, 400, 198));
    EXPECT_EQ(list->geometry(), QRect(0, 202, 400, 700 - 202));
}

TEST_F(ItemPanel, SectionWindowIsMadeOnceAndKept)
{
    Line("a", 39.90);
    Line("b", 39.92);
    Select({1});
    panel->OnCommand(P::ID_SECTION);
    CDlgSection* section = panel->GetSection();
    ASSERT_NE(section, nullptr);
    // Without a parent it is a window of its own and not a part of the page.
    EXPECT_EQ(section->parent(), nullptr);
    EXPECT_TRUE(section->isVisible());
    EXPECT_NE(section->windowTitle().indexOf("b"), -1);
    Select({0});
    panel->OnCommand(P::ID_SECTION);
    // The same window is used again for another line; only its content and title follow the new
    // selection.
    EXPECT_EQ(panel->GetSection(), section);
    EXPECT_NE(section->windowTitle().indexOf("a"), -1);
    // The query window too, with list 1404 for its results.
    panel->OnCommand(P::ID_QUERY);
    ASSERT_NE(panel->GetQueryDialog(), nullptr);
    EXPECT_EQ(panel->GetQueryDialog()->m_pResultList, panel->m_lstQuery);
}

// ------------------------------------------------------------ playback

namespace {

// The items page over a playback clock the test moves.
class ItemPanelPlayback : public ItemPanel {
protected:
    void SetUp() override
    {
        // Installed before the base SetUp, because that one starts the program, which has to find
        // the clock in place.
        app.m_playbackClock = [this] { return now.load(); };
        ItemPanel::SetUp();
    }
    V2 Marker(CDILines* line)
    {
        // The marker is moved by the playback pass, so its position is copied out under the lock
        // of the items.
        CSingleLock lock(&view->m_lockItems, TRUE);
        return line->m_runItem->m_vPos;
    }

    // Atomic, so that the clock function may be called from another thread while the test moves
    // the time on.
    std::atomic<std::uint64_t> now{1000};
};

// Answers each popup menu and modal dialog once, as they come.
class WindowAnswers {
public:
    explicit WindowAnswers(std::function<void(QWidget*)> answer) : m_answer(std::move(answer))
    {
        // A context menu and the dialog it opens each run an event loop inside the call that
        // opened them. The timer fires in those loops too, so it can answer windows while the test
        // is still waiting in sendEvent.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : {QApplication::activePopupWidget(), QApplication::activeModalWidget()})
                if (w && !w->property("answered").toBool()) {
                    // Marked before the answer is given: clicking a menu entry can open the dialog
                    // and run a nested loop, in which the timer fires again and must not answer
                    // the same window a second time.
                    w->setProperty("answered", true);
                    m_answer(w);
                }
        });
        m_timer.start(5);
    }

private:
    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
};

void ClickButton(QWidget* dialog, UINT id)
{
    auto* button = dialog->findChild<QPushButton*>(ControlName(id));
    ASSERT_NE(button, nullptr) << id;
    // A click on a disabled button does nothing, so this tells a button in the wrong state from a
    // command that did not work.
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

TEST_F(ItemPanelPlayback, RunSettingsFromTheMenuPlayPauseAndStopTheLineOnTheMap)
{
    CDILines* line = Line("run", 39.90);
    {
        // The run settings are changed under the lock, as the map may read the item at the same
        // time.
        CSingleLock lock(&view->m_lockItems, TRUE);
        CDILines::RUN_ITEM& run = line->m_runItem.Edit();
        run.m_bEnable = 1;
        run.m_fSpeed = 360; // 100 m a second
    }
    Select({0});
    CTimer::DRAW_ITEM_RUN& play = theTimer->m_drawItemRun;
    ASSERT_EQ(play.m_nRunning, 0);
    const V2 first = line->m_vCoords[0];
    bool driven = false;
    // Walks the dialog through start, faster, pause and stop, moving the clock by hand between the
    // steps. It runs inside the menu's call, from the timer of WindowAnswers, and not in the line
    // of the test body.
    auto drive = [&](QWidget* dialog) {
        auto* clock = dialog->findChild<CStcDrawItemRunTime*>(ControlName(CDlgLineRun::IDC_RUN_TIME));
        ASSERT_NE(clock, nullptr);
        EXPECT_TRUE(clock->isVisible());
        ClickButton(dialog, CDlgLineRun::IDC_PLAY_START);
        EXPECT_EQ(play.m_nRunning, 1);
        now += 10000;
        // The pass is run here by hand, so the new marker position is there at once and the test
        // need not wait for the next regular one.
        view->DrawItemRunPass();
        const V2 moved = Marker(line);
        EXPECT_GT(moved.x, first.x) << "the marker heads for the second vertex";
        ClickButton(dialog, CDlgLineRun::IDC_PLAY_FASTER);
        EXPECT_FLOAT_EQ(play.m_fSpeed, 1.5f);
        ClickButton(dialog, CDlgLineRun::IDC_PLAY_PAUSE);
        EXPECT_EQ(play.m_nRunning, 0);
        now += 60000;
        EXPECT_FALSE(view->DrawItemRunPass());
        EXPECT_EQ(Marker(line), moved) << "paused, the marker stays";
        // The clock went on by 10000 while playing and by 60000 while paused; the play time is
        // 10000, so the pause is not counted.
        EXPECT_EQ(play.GetTime(), 10000u);
        ClickButton(dialog, CDlgLineRun::IDC_PLAY_STOP);
        EXPECT_EQ(play.m_nRunning, 0);
        EXPECT_EQ(play.GetTime(), 0u);
        EXPECT_EQ(Marker(line), first) << "stopped, the marker is back at the start";
        // A failed ASSERT leaves only this lambda and not the test. The flag, set last, shows that
        // the dialog was opened and not abandoned for such a failure.
        driven = true;
    };
    {
        WindowAnswers answers([&](QWidget* w) {
            if (auto* menu = qobject_cast<QMenu*>(w)) {
                for (QAction* action : menu->actions())
                    if (action->text() == QString::fromUtf8("动态设置")) {
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                        return;
                    }
                // Without the entry the menu is closed, since sendEvent would otherwise not
                // return; the flag then makes the test fail.
                menu->close();
            } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
                drive(dialog);
                dialog->reject();
            }
        });
        // The centre of the first row in viewport coordinates: the page sees a right click on the
        // line, and the menu is built for it.
        const QPoint row = list->visualRect(list->model()->index(0, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, row, list->viewport()->mapToGlobal(row));
        QApplication::sendEvent(list->viewport(), &event);
    }
    EXPECT_TRUE(driven);
}

namespace {

fs::path ItemDatabase()
{
    return fs::path(GetProgramFolder().GetString()) / "cache" / CDrawItemDB::FILE_NAME;
}

// The program with its drawing items, started and ended for one test.
class ItemsRun {
public:
    // Does what the fixture does, but as an object: a test can make several in a row over the same
    // database, which is how a restart is played.
    ItemsRun()
    {
        app_testing::UseTestSettings();
        app.m_bRealMap = true;
        app.m_bDrawItems = true;
        app.m_bKeepStoredItems = true; // the tests put their database there
        started = app.InitInstance({});
        if (!started)
            return;
        view = dynamic_cast<CPDView*>(the2dMap);
        panel = theLeftBar ? dynamic_cast<CDlgSidepaneDrawItems*>(theLeftBar->GetView("图元库")) : nullptr;
        view->Locate(CVec3Temp<double>(116.4, 39.9, 12), 0);
    }
    ~ItemsRun()
    {
        if (started)
            app.ExitInstance();
    }
    // A line added on the map, not saved yet.
    void Add(const char* name, double y)
    {
        std::vector<V2> v{{116.30, y}, {116.35, y + 0.01}, {116.40, y}};
        auto* line = new CDILines(v, nullptr, name);
        // Marked as modified so that a save takes the item; the tests look at this mark again
        // after a save that failed.
        line->m_bModified = 1;
        view->AddDrawItem(line, 0, 0);
    }
    // "全部保存" of the page.
    void SaveAll() { panel->OnCommand(P::ID_SAVE_ALL); }
    void AddAndSave(const char* name, double y)
    {
        Add(name, y);
        SaveAll();
    }
    // True once the item worker stored the item of that name (a stored item
    // out of sight may leave the map: the database is asked).
    static bool Stored(const std::string& name)
    {
        return QTest::qWaitFor(
            [&] {
                // The worker uses the same database object and its one open recordset. The lock is
                // held from the query to CloseRecordset, so that neither disturbs the other.
                CSingleLock lock(&theDrawItemsDB->m_cs, TRUE);
                long n = 0;
                if (theDrawItemsDB->SelectParams("SELECT count(*) AS n FROM data WHERE name = ?", {name.c_str()}))
                    n = theDrawItemsDB->GetLong("n");
                theDrawItemsDB->CloseRecordset();
                return n == 1;
            },
            20000);
    }
    // The answer of a query asked after everything asked so far has reached
    // the window: what the worker posted before it has been shown.
    bool QueryAnswered()
    {
        // Read before the query is asked for, so that an answer coming at once is still counted as
        // new.
        const int before = view->m_nItemQueries;
        theDrawItemsDB->SetQueryEvent();
        return QTest::qWaitFor([&] { return view->m_nItemQueries > before; }, 20000);
    }

    app_testing::TestApp app;
    bool started = false;
    CPDView* view = nullptr;
    CDlgSidepaneDrawItems* panel = nullptr;
};

} // namespace

// The item database found cut or with a garbage header at the start: the
// user is told how many items came back and where the damaged file is, the
// file is kept aside, and an item saved afterwards is there after a restart.
TEST(ItemDatabase, ADamagedDatabaseIsToldRecoveredAndLaterSavesKept)
{
    const fs::path db = ItemDatabase();
    const struct {
        const char* name;
        // Changes the bytes of the file in place. The cut keeps the first three quarters, so some
        // items are lost; the other case overwrites only the first 100 bytes, and all items are
        // expected back.
        std::function<void(std::vector<unsigned char>&)> damage;
        bool all; // every item comes back
    } cases[] = {
        {"cut", [](std::vector<unsigned char>& b) { b.resize(b.size() * 3 / 4); }, false},
        {"garbage header", [](std::vector<unsigned char>& b) { std::fill(b.begin(), b.begin() + 100, 0x5A); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(db);
        long stored = 0;
        {
            // A block of its own: the program has to end and let go of the database before its
            // bytes are read and changed.
            ItemsRun run;
            ASSERT_TRUE(run.started);
            // One batch: the file's layout is the same at every run.
            for (int i = 0; i < 60; ++i)
                run.Add(("before " + std::to_string(i)).c_str(), 39.80 + i * 0.002);
            run.SaveAll();
            ASSERT_TRUE(run.Stored("before 59"));
            stored = long(theDrawItemsDB->GetRecordCount());
            ASSERT_GE(stored, 60);
        }
        auto bytes = ts::ReadFileBytes(db);
        c.damage(bytes);
        ts::WriteFileBytes(db, bytes);

        long recovered = -1;
        {
            // Made before the program starts, since the message about the damage may come during
            // the start, and destroyed after it has ended.
            ts::ScopedMessageBoxAnswers answers;
            ItemsRun run;
            ASSERT_TRUE(run.started);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.Asked().empty(); }, 20000));
            recovered = long(theDrawItemsDB->GetRecordCount());
            CString expected;
            // The count in the message must be the number of records now in the database, and the
            // path that of the file kept aside.
            expected.Format(CDrawItemDB::RECOVERED_MESSAGE, db.c_str(), recovered, (db.string() + ".bad").c_str());
            EXPECT_EQ(answers.Asked()[0].text, expected);
            // The file kept aside is the damaged one byte for byte, so nothing in it was altered
            // by the recovery.
            EXPECT_EQ(ts::ReadFileBytes(db.string() + ".bad"), bytes);
            if (c.all) {
                EXPECT_EQ(recovered, stored);
            } else {
                EXPECT_GT(recovered, 0);
                EXPECT_LT(recovered, stored);
            }
            run.AddAndSave("after", 39.95);
            ASSERT_TRUE(run.Stored("after"));
            // Gives a late second message time to appear; only then does the count of one mean
            // that nothing more was said.
            ASSERT_TRUE(run.QueryAnswered());
            EXPECT_EQ(answers.Asked().size(), 1u);
        }
        {
            ts::ScopedMessageBoxAnswers answers;
            ItemsRun run;
            ASSERT_TRUE(run.started);
            ASSERT_TRUE(run.Stored("after"));
            // What was recovered plus the item saved after it: the new database, not the damaged
            // one, is what the restart reads.
            EXPECT_EQ(long(theDrawItemsDB->GetRecordCount()), recovered + 1);
            std::vector<CDI_Base*> after;
            theDrawItemsDB->Query("SELECT * FROM data WHERE name = 'after'", after);
            EXPECT_EQ(after.size(), 1u);
            // These items were created by the query for this vector and are not on the map, so
            // they are deleted here.
            for (CDI_Base* item : after)
                delete item;
            // The recovery is over after one start, so this one has nothing to tell.
            EXPECT_TRUE(answers.Asked().empty());
        }
        // Removed so that the next case finds its own damaged file there and not this one.
        fs::remove(db.string() + ".bad");
    }
    fs::remove(db);
}

// A save of the items that fails is told with its reason, once: the next
// failing save for the same reason says nothing new, and the items stay
// modified for a later save.
TEST(ItemDatabase, AFailedSaveIsToldOnceWithItsReason)
{
    const fs::path db = ItemDatabase();
    fs::remove(db);
    // A folder in the place of the file makes opening fail. The remove before it is needed because
    // a file left there would keep the folder from being made.
    fs::create_directories(db); // no database can be opened there
    {
        ts::ScopedMessageBoxAnswers answers;
        ItemsRun run;
        ASSERT_TRUE(run.started);
        // Told at the start that the database cannot be opened.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.Asked().empty(); }, 20000));
        ASSERT_EQ(answers.Asked().size(), 1u);
        std::string text = answers.Asked()[0].text.GetString();
        const std::string reason = theDrawItemsDB->GetOpenError().GetString();
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(text, "图元库无法打开, 保存的图元不能显示:\n" + reason);

        run.AddAndSave("lost", 39.90);
        // The message box is reached through the event loop, not within SaveAll, so the test waits
        // for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() > 1; }, 20000));
        ASSERT_EQ(answers.Asked().size(), 2u);
        text = answers.Asked()[1].text.GetString();
        EXPECT_EQ(text, "图元未能保存到图元库:\n" + reason);
        // The second save fails alike: by the time a query asked after it is
        // answered, its words would have been shown.
        run.AddAndSave("lost too", 39.92);
        ASSERT_TRUE(run.QueryAnswered());
        EXPECT_EQ(answers.Asked().size(), 2u);
        // Declared after run and so released before it: the program does not end while the test
        // still holds the lock of its items.
        CSingleLock lock(&run.view->m_lockItems, TRUE);
        for (CDI_Base* item : run.view->m_items)
            EXPECT_EQ(item->m_bModified, 1) << item->m_strName.GetString();
    }
    fs::remove(db);
}

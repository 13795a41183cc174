// The item-library query against a real item database, checked against the
// sqlite3 program running the query's own SQL text on the same file.

#include "planview/DlgDrawItemQuery.h"
#include "planview/DrawItemDB.h"
#include "planview/LCDrawItemQuery.h"
#include "planview/LCDrawItems.h"
#include "planview/tests/ScopedOption.h"
#include "planview/tests/TestItem.h"
#include "planview/tests/dialogs/DialogTestSupport.h"

#include "basekit/Ado.h"
#include "basekit/Trace.h"

#include <QComboBox>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace {

using V2 = CVec2Temp<double>;

// Test items that count how many are alive.
class CCountedItem : public CTestItem {
public:
    explicit CCountedItem(int type) : CTestItem(type) { ++s_alive; }
    // Copies have to be counted too, as the destructor counts down for them as well.
    CCountedItem(const CCountedItem& other) : CTestItem(other) { ++s_alive; }
    ~CCountedItem() override { --s_alive; }
    inline static int s_alive = 0;
};

// The kind is a template parameter because a maker takes no arguments, so each kind needs a
// function of its own.
template <int TYPE>
CDI_Base* MakeCounted()
{
    return new CCountedItem(TYPE);
}

// Gives each test its own option folder, seven registered kinds and an open item database behind
// the global pointer. The members are destroyed in reverse order, so the stored items go first,
// then the database, and the option last.
class QueryFixture : public ::testing::Test {
protected:
    QueryFixture()
        : option("item-query")
    {
        const CDI_Base::Maker makers[] = {&MakeCounted<40020>, &MakeCounted<40021>, &MakeCounted<40022>,
                                          &MakeCounted<40023>, &MakeCounted<40024>, &MakeCounted<40025>,
                                          &MakeCounted<40026>};
        for (int i = 0; i < 7; ++i)
            kinds.push_back(std::make_unique<ScopedKind>(40020 + i, makers[i]));
        LogToStderr(false);
        previous = theDrawItemsDB;
        EXPECT_EQ(db.Open(), 1);
        theDrawItemsDB = &db;
    }
    ~QueryFixture() override
    {
        // Done in the body, before db is destroyed, so the global never points at a dead database.
        theDrawItemsDB = previous;
        LogToStderr(true);
    }

    CDI_Base* Add(int type, V2 lt, V2 br, float zmin, float zmax)
    {
        auto* item = new CCountedItem(type);
        item->m_strName = "x";
        // The database takes the bound from the vertices.
        item->m_points = {lt, br};
        // Has to follow the assignment of the vertices, from which it works out the bound. The
        // returned pointer stays owned by stored.
        item->CalcBound();
        item->zmin = zmin;
        item->zmax = zmax;
        item->m_bModified = 1;
        stored.emplace_back(item);
        return item;
    }

    // What the sqlite3 program gives for the query's own text (its conditions;
    // only the id column is asked for: the name column's collation is the
    // program's own).
    std::set<long> Sqlite3(const CString& text)
    {
        // Runs as a separate process on the file the database has open, so the expected ids do not
        // pass through the code under test. A missing program or an error in the SQL fails the
        // test here and not as a puzzling difference in ids.
        QProcess sqlite;
        QString sql = QString::fromUtf8(text.GetString());
        sql.replace(QStringLiteral("SELECT * FROM"), QStringLiteral("SELECT id FROM"));
        sqlite.start(QStringLiteral("sqlite3"),
                     {QString::fromStdString(option.CachePath() + CDrawItemDB::FILE_NAME), sql});
        EXPECT_TRUE(sqlite.waitForFinished(60000));
        EXPECT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
        std::set<long> ids;
        // The output ends with a line end, which split turns into an empty last piece; it must not
        // become id 0.
        for (const QByteArray& line : sqlite.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                ids.insert(line.trimmed().toLong());
        return ids;
    }

    static std::set<long> ListIds(CListCtrlEx& list)
    {
        std::set<long> ids;
        // The row data is the item pointer itself. A set is enough, as the order of the rows is
        // not compared.
        for (int i = 0; i < list.GetItemCount(); ++i)
            ids.insert(reinterpret_cast<CDI_Base*>(list.GetItemData(i))->m_nID);
        return ids;
    }

    ScopedOption option;
    std::vector<std::unique_ptr<ScopedKind>> kinds;
    CDrawItemDB db;
    CDrawItemDB* previous;
    std::vector<std::unique_ptr<CDI_Base>> stored;
};

// Six decimals at most, so that "%f" prints the very number.
double Round6(double v) { return std::round(v * 1e6) / 1e6; }

TEST_F(QueryFixture, ResultsAreThoseOfThePartsSqlOnTheSameFile)
{
    // The fixed seed makes the run repeatable. The ranges leave room for the size: 170 + 10 and
    // -80 - 10 keep the boxes within 180 and -90.
    std::mt19937 random(21);
    std::uniform_real_distribution<double> lon(-180, 170), lat(-80, 89), size(0.001, 10);
    std::uniform_int_distribution<int> kind(40020, 40026), zoom(1, 24), span(0, 6);
    for (int i = 0; i < 10000; ++i) {
        const double x = Round6(lon(random)), y = Round6(lat(random));
        // Whole zooms and half steps are exact in float, so the range survives storing: zoom 12
        // with span 1 gives 12 to 12.5, and span 0 gives an empty range.
        const float z = float(zoom(random));
        Add(kind(random), V2(x, y), V2(Round6(x + size(random)), Round6(y - size(random))), z,
            z + float(span(random)) / 2);
    }
    std::vector<CDI_Base*> items;
    for (auto& item : stored)
        items.push_back(item.get());
    ASSERT_TRUE(db.SaveItems(items));
    // The items in stored stay alive throughout, so what the list creates is measured from this
    // count.
    const int aliveBefore = CCountedItem::s_alive;

    CLCDrawItemQuery list;
    auto* dlg = new CDlgDrawItemQuery(&list);
    ShowAndSettle(*dlg);
    EXPECT_EQ(dlg->windowTitle(), "图元库查询");
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(dlg->parentWidget(), &list);
    EXPECT_EQ(Control<QPushButton>(dlg, 1)->text(), "查询");
    EXPECT_FALSE(Control<QLineEdit>(dlg, 1337)->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(dlg, 1363)->text(), "26");
    const struct {
        V2 lt, br;
        const char* from;
        const char* to;
        int kind;
    } rows[] = {
        {{-180, 90}, {180, -90}, "1", "26", 0},
        {{120, 40.5}, {140.25, 20.125}, "1", "26", 0},
        {{-10.5, 10}, {30, -20}, "5", "10", 2},
        {{-180, 90}, {180, -90}, "12", "12.5", 5},
        {{100.123456, 60.654321}, {160.000001, 0.5}, "3", "8", 7},
        {{0, 0}, {0, 0}, "1", "26", 0},
    };
    for (const auto& row : rows) {
        dlg->m_lt = row.lt;
        dlg->m_br = row.br;
        dlg->ShowCorners();
        Control<QLineEdit>(dlg, 1362)->setText(row.from);
        Control<QLineEdit>(dlg, 1363)->setText(row.to);
        Control<QComboBox>(dlg, 1216)->setCurrentIndex(row.kind);
        dlg->OnCommand(IDOK);
        EXPECT_TRUE(dlg->isVisible());

        CString text;
        // An item is left out as soon as its range or box merely touches the query's edge, hence
        // >= and <= inside the NOT. Kind 0 means no condition on the type; otherwise index 1
        // stands for 40020, hence 40019 + index.
        const double from = atof(row.from), to = atof(row.to);
        if (row.kind == 0)
            text.Format("SELECT * FROM data WHERE NOT (zmin >= %f OR zmax <= %f  OR ltx >= %f OR brx <= %f OR bry >= "
                        "%f OR lty <= %f)",
                        to, from, row.br.x, row.lt.x, row.lt.y, row.br.y);
        else
            text.Format("SELECT * FROM data WHERE type = %d AND NOT (zmin >= %f OR zmax <= %f  OR ltx >= %f OR brx <= "
                        "%f OR bry >= %f OR lty <= %f)",
                        40019 + row.kind, to, from, row.br.x, row.lt.x, row.lt.y, row.br.y);
        const std::set<long> expected = Sqlite3(text);
        EXPECT_EQ(ListIds(list), expected) << text.GetString();
        // The row whose corners coincide is exempt, as there need not be an item around that
        // single point.
        if (row.lt.x != row.br.x)
            EXPECT_FALSE(expected.empty()) << text.GetString();
        // Even the whole world from zoom 1 misses some items: one with zoom 1 and span 0 has zmax
        // 1, which the condition zmax <= 1 drops. The button for everything, used below, does
        // bring 10000.
        EXPECT_LT(expected.size(), 10000u);
        // The list owns exactly the items of its rows: the previous result is freed.
        EXPECT_EQ(CCountedItem::s_alive - aliveBefore, list.GetItemCount());
    }
    dlg->OnCommand(CDlgDrawItemQuery::IDC_ALL);
    EXPECT_EQ(list.GetItemCount(), 10000);
    // Deleted while its parent list still exists. The list is then told to free its rows by hand,
    // and the count must return to where it began.
    delete dlg;
    list.OnDestroy();
    EXPECT_EQ(CCountedItem::s_alive, aliveBefore);
}

TEST_F(QueryFixture, ZoomEdgesKindsAndTheRangeColumn)
{
    Add(40021, V2(10, 20), V2(11, 19), 2, 5);
    Add(40024, V2(10.5, 19.5), V2(10.75, 19.25), 1, 20);
    std::vector<CDI_Base*> items;
    for (auto& item : stored)
        items.push_back(item.get());
    ASSERT_TRUE(db.SaveItems(items));

    CLCDrawItemQuery list;
    CDlgDrawItemQuery dlg(&list);
    ShowAndSettle(dlg);
    dlg.m_lt = V2(0, 30);
    dlg.m_br = V2(20, 0);
    dlg.ShowCorners();
    // Sorting the kinds makes the result independent of the order in which the database returns
    // the rows.
    auto query = [&](const char* from, const char* to, int kind) {
        Control<QLineEdit>(&dlg, 1362)->setText(from);
        Control<QLineEdit>(&dlg, 1363)->setText(to);
        Control<QComboBox>(&dlg, 1216)->setCurrentIndex(kind);
        dlg.OnCommand(IDOK);
        std::vector<int> kinds;
        for (int i = 0; i < list.GetItemCount(); ++i)
            kinds.push_back(reinterpret_cast<CDI_Base*>(list.GetItemData(i))->Type());
        std::sort(kinds.begin(), kinds.end());
        return kinds;
    };
    EXPECT_EQ(db.GetRecordCount(), 2u);
    // The item 40021 ends at zoom 5, so a query starting at 5 does not meet it, while one starting
    // at 4 does.
    EXPECT_EQ(query("5", "10", 0), std::vector<int>{40024});
    EXPECT_EQ(query("4", "10", 0), (std::vector<int>{40021, 40024}));
    // Index 5 is kind 40019 + 5 = 40024, so 40021 is left out although its zoom and box match.
    EXPECT_EQ(query("1", "26", 5), std::vector<int>{40024});
    EXPECT_EQ(Control<QComboBox>(&dlg, 1216)->itemText(5), "线路");
    // A zoom that is no number keeps the previous one; the query still runs.
    EXPECT_EQ(query("x", "26", 2), std::vector<int>{40021});
    ASSERT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.GetItemText(0, 1), CString("2.00 - 5.00"));
    // Written from the smallest to the greatest values: the corners (10, 20) and (11, 19) appear
    // as 10, 19 and 11, 20.
    EXPECT_EQ(list.GetItemText(0, 2), CString("10.000000,19.000000 - 11.000000,20.000000"));
    EXPECT_EQ(list.GetItemText(0, 0), CString("x"));
}

TEST(LCDrawItems, SortsByKindOrNameDescendingFirstAndKeepsTheItems)
{
    // The items live on the stack and outlast the list in the inner block. A list that freed its
    // items, as the query list does, could not be used with them.
    CTestItem a(40025), b(40021), c(40030);
    a.m_strName = "b";
    b.m_strName = "c";
    c.m_strName = "a";
    {
        CLCDrawItems list;
        EXPECT_EQ(list.GetColumnCount(), 3);
        for (CTestItem* item : {&a, &b, &c})
            list.InsertCallbackItem(list.GetItemCount(), LPARAM(item));
        auto order = [&] {
            std::vector<CDI_Base*> out;
            for (int i = 0; i < list.GetItemCount(); ++i)
                out.push_back(reinterpret_cast<CDI_Base*>(list.GetItemData(i)));
            return out;
        };
        list.SetCheck(0, TRUE);
        EXPECT_TRUE(list.GetCheck(0));
        // The first click sorts descending.
        emit list.header()->sectionClicked(0);
        EXPECT_EQ(order(), (std::vector<CDI_Base*>{&c, &a, &b}));
        emit list.header()->sectionClicked(0);
        EXPECT_EQ(order(), (std::vector<CDI_Base*>{&b, &a, &c}));
        emit list.header()->sectionClicked(1);
        // Names descending give c, b, a, which happens to be the order already there. The next
        // click, which turns it round, is what shows that the list reacts to this column.
        EXPECT_EQ(order(), (std::vector<CDI_Base*>{&b, &a, &c}));
        emit list.header()->sectionClicked(1);
        EXPECT_EQ(order(), (std::vector<CDI_Base*>{&c, &a, &b}));
        EXPECT_EQ(list.GetItemText(0, 1), CString("a"));
        // Column 2 has no order of its own, so two different items compare as equal there.
        EXPECT_EQ(CLCDrawItems::Compare(LPARAM(&a), LPARAM(&b), 2), 0);
    }
    EXPECT_EQ(a.m_strName, CString("b")); // not freed by the list
}

} // namespace

// The query of the web elevation store: a store in a temporary folder filled
// with known points, queried, exported and thinned through the dialog.

#include "transfile/DlgGGDemQuery.h"

#include "ExchangeTestUtil.h"

#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/tests/TestView.h"
#include "terrainkit/SQLiteGoogleDEM.h"
#include "terrainkit/tests/ElevationAnswer.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"
#include "transfile/FileCoords.h"
#include "transfile/FileDialogDem.h"
#include "transfile/ListCoords.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using testing_support::MakeTempFolder;
using V = CVec2Temp<double>;
using P = CVec3Temp<double>;

namespace {

// The fixture points the globals theGoogleDEM, theRegFile and theOption at objects of its own for
// the life of one test, so the dialog works on a known store and writes its settings to m_reg.
class DemQuery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old pointers are kept before anything that can fail: gtest runs TearDown even when
        // an ASSERT ends SetUp early, and TearDown then puts back exactly these values.
        m_previousStore = theGoogleDEM;
        m_previousReg = theRegFile;
        m_previousOption = theOption;
        theRegFile = &m_reg;
        theOption = &m_option;
        m_dir = MakeTempFolder("demquery");
        m_store = std::make_unique<CSQLiteGoogleDEM>((m_dir / "webdem.db").string().c_str());
        // The address and the fetch function are set before FetchBatch, so its requests go to the
        // fake service and not to the web.
        m_store->SetServiceUrl(m_service.Address().c_str());
        m_store->SetWebFetch(m_service.Fetch());
        // 4 x 4 points 0.1 degrees apart from (116, 39).
        std::vector<V> grid;
        // Latitude is the outer loop, so the point at r, c has index 4 * r + c: (116.2, 39.1) is
        // number 6.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                grid.emplace_back(116.0 + 0.1 * c, 39.0 + 0.1 * r);
        std::vector<float> heights;
        std::vector<int> statuses;
        CString why;
        ASSERT_TRUE(m_store->FetchBatch(grid, 0, heights, statuses, &why)) << why.GetString();
        // Sixteen stored rows show that no grid point was dropped or stored twice; the counts in
        // the tests start from this number.
        ASSERT_EQ(m_store->GetCount(), 16);
        theGoogleDEM = m_store.get();
    }
    void TearDown() override
    {
        // The globals go back before the members are destroyed, so theGoogleDEM does not point at
        // a store that m_store has already deleted.
        theGoogleDEM = m_previousStore;
        theRegFile = m_previousReg;
        theOption = m_previousOption;
    }
    std::vector<P> Stored()
    {
        std::vector<P> all;
        m_store->OrginQueryAll(all);
        return all;
    }
    // The longitude and latitude of each result, in list order.
    static std::vector<V> Listed(CDlgGGDemQuery& dlg)
    {
        std::vector<V> out;
        CListCoords* list = dlg.GetList();
        for (int row = 0; row < list->GetItemCount(); ++row) {
            // A row's item data is an index into GetResults(), so the lookup holds even when the
            // rows stand in another order than the results.
            const P& p = dlg.GetResults()[size_t(list->GetItemData(row))];
            out.emplace_back(p.x, p.y);
        }
        return out;
    }

    CRegFile m_reg;
    COption m_option;
    CRegFile* m_previousReg = nullptr;
    COption* m_previousOption = nullptr;
    CSQLiteGoogleDEM* m_previousStore = nullptr;
    fs::path m_dir;
    elevation_testing::FakeElevationService m_service;
    std::unique_ptr<CSQLiteGoogleDEM> m_store;
};

void Show(CDlgGGDemQuery& dlg)
{
    dlg.show();
    QApplication::processEvents();
}

} // namespace

TEST_F(DemQuery, AllThenBoxListsExactlyTheBoxPoints)
{
    CDlgGGDemQuery dlg(nullptr, nullptr);
    Show(dlg);
    dlg.OnAll();
    EXPECT_EQ(dlg.GetList()->GetItemCount(), 16);
    // The box holds the middle 2 x 2 points (the outer ones lie 0.05 outside).
    dlg.m_lt = V(116.05, 39.25);
    // The first corner is west and north, the second east and south, so m_lt.y (39.25) is the
    // larger latitude. ShowCorners puts the corners into the fields before the query, which also
    // checks the field texts.
    dlg.m_br = V(116.25, 39.05);
    dlg.ShowCorners();
    dlg.OnQuery();
    std::vector<V> listed = Listed(dlg);
    // The test sets no rule for the order of the list, so the rows are sorted by longitude and
    // then latitude to line up with the expected points.
    std::sort(listed.begin(), listed.end(), [](const V& a, const V& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    const std::vector<V> expected{V(116.1, 39.1), V(116.1, 39.2), V(116.2, 39.1), V(116.2, 39.2)};
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // 116.0 + 0.1 * c need not give the same last bit as the literal 116.1, so the coordinates
        // are compared with a small tolerance.
        EXPECT_NEAR(listed[i].x, expected[i].x, 1e-12);
        EXPECT_NEAR(listed[i].y, expected[i].y, 1e-12);
    }
    // The heights are the service's.
    for (const P& p : dlg.GetResults()) {
        double h = 0;
        ASSERT_TRUE(elevation_testing::KnownHeight(p.x, p.y, h));
        // FetchBatch hands the heights over as float, so they can differ from the service's double
        // by a rounding error.
        EXPECT_NEAR(p.z, h, 1e-3);
    }
}

TEST_F(DemQuery, DeletingTwoRowsRemovesExactlyThoseFromStoreAndList)
{
    CDlgGGDemQuery dlg(nullptr, nullptr);
    Show(dlg);
    dlg.OnAll();
    CListCoords* list = dlg.GetList();
    // Without a selection there is no menu, and a delete changes nothing.
    EXPECT_EQ(std::unique_ptr<QMenu>(dlg.BuildListMenu()), nullptr);
    dlg.OnDelete();
    EXPECT_EQ(m_store->GetCount(), 16);
    EXPECT_EQ(list->GetItemCount(), 16);

    list->SelectRow(3);
    list->SelectRow(10);
    // The two points are copied, not referenced, because the delete changes the results and the
    // row numbers.
    const P gone1 = dlg.GetResults()[size_t(list->GetItemData(3))];
    const P gone2 = dlg.GetResults()[size_t(list->GetItemData(10))];
    std::unique_ptr<QMenu> menu(dlg.BuildListMenu());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("导出"), QString::fromUtf8("删除")}));
    // Action 1 is the delete entry; the texts checked above pin this order.
    menu->actions()[1]->trigger();

    // Coordinates are compared without a tolerance: the dialog must carry the stored values
    // unchanged.
    auto same = [](const P& a, const P& b) { return a.x == b.x && a.y == b.y; };
    const std::vector<P> stored = Stored();
    EXPECT_EQ(stored.size(), 14u);
    EXPECT_EQ(list->GetItemCount(), 14);
    for (const P& p : stored) {
        EXPECT_FALSE(same(p, gone1) || same(p, gone2)) << p.x << "," << p.y;
    }
    // The list shows exactly the points left in the store.
    ASSERT_EQ(dlg.GetResults().size(), 14u);
    for (const P& p : dlg.GetResults())
        EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const P& s) { return same(s, p); }));
}

TEST_F(DemQuery, BaseMenuSavesBoundAndListMenuExportsPoints)
{
    const fs::path folder = MakeTempFolder("demquery-out");
    CDlgGGDemQuery dlg(nullptr, nullptr);
    Show(dlg);
    dlg.OnAll();
    dlg.m_lt = V(116.05, 39.25);
    dlg.m_br = V(116.25, 39.05);
    dlg.ShowCorners();

    // The dialog's own menu: "保存" writes the bound file.
    const fs::path bound = folder / "box.kbd";
    // The asker answers with a fixed path in place of a file dialog and checks that a path for
    // saving is asked for.
    CDlgBound::FileAsker previous = CDlgBound::SetFileAsker([&](bool save) {
        EXPECT_TRUE(save);
        return CString(bound.string().c_str());
    });
    std::unique_ptr<QMenu> base(dlg.BuildContextMenu());
    QAction* save = nullptr;
    for (QAction* a : base->actions())
        if (a->text() == QString::fromUtf8("保存"))
            save = a;
    ASSERT_NE(save, nullptr);
    save->trigger();
    // The asker is shared by the class, and the lambda refers to the local path, so the previous
    // one is put back once the file is written.
    CDlgBound::SetFileAsker(previous);
    V lt, br;
    ASSERT_TRUE(ReadBoundFile(bound.string().c_str(), lt, br));
    EXPECT_DOUBLE_EQ(lt.x, 116.05);
    EXPECT_DOUBLE_EQ(br.y, 39.05);
    EXPECT_FALSE(fs::exists(folder / "box.txt"));

    // The list's menu: "导出" writes the points.
    const fs::path points = folder / "points.csv";
    // The timer is queued before the export is triggered, because trigger() returns only after the
    // file dialog is closed. The timer then fires inside that dialog's event loop and chooses the
    // file.
    QTimer::singleShot(0, [points] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogDem*>(w); fd && fd->isVisible()) {
                fd->m_bAutoOpen = 0;
                EXPECT_TRUE(testing_support::ChooseFile(*fd, points));
                fd->m_bAutoOpen = 0;
            }
    });
    // One selected row is enough to get the menu, but the export writes all 16 results and not
    // just the selection.
    dlg.GetList()->SelectRow(0);
    std::unique_ptr<QMenu> menu(dlg.BuildListMenu());
    ASSERT_NE(menu, nullptr);
    menu->actions()[0]->trigger();
    std::vector<P> back;
    ASSERT_TRUE(CFileCoords::LoadCsv(points.string().c_str(), back));
    EXPECT_EQ(back.size(), 16u);
    // The chosen path is remembered under this key, here in m_reg.
    EXPECT_EQ(m_reg.GetString("GeodexsExp", "").str(), points.string());
}

TEST_F(DemQuery, InvalidFieldStopsTheQuery)
{
    testing_support::ScopedMessageBoxAnswers answers;
    CDlgGGDemQuery dlg(nullptr, nullptr);
    Show(dlg);
    dlg.OnAll();
    // Setting the text as a property works without knowing the field's widget class.
    dlg.findChild<QWidget*>("1337")->setProperty("text", "abc");
    dlg.OnQuery();
    // The list is left as it was and the user is told.
    EXPECT_EQ(dlg.GetList()->GetItemCount(), 16);
    EXPECT_EQ(answers.Asked().size(), 1u);
}

// The region list of the page "边界查询" on the frame's page and the real 2D
// map: its commands, menu, sorting and check boxes, a change the map makes
// alone, and the boundary detail dialog.

#include "app/panels/DlgBoundDetail.h"
#include "app/panels/tests/PolyAdminFixture.h"

#include "opt/Option.h"
#include "paintkit/StcColor.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgRegion.h"
#include "planview/ListLinePoints.h"
#include "transfile/FileDialogExport.h"
#include "win/WindowMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QStyleOptionViewItem>
#include <QTest>

#include <algorithm>
#include <cfloat>

using namespace poly_testing;

namespace {

// The middle of a row's check box, in viewport coordinates.
QPoint CheckBoxCentre(CListPolyRegion* list, int row)
{
    // Asks the style for the box as the view would draw it, so the point fits whatever style is in
    // use. Row must be an existing top level row.
    QTreeWidgetItem* item = list->topLevelItem(row);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    // The item's rectangle spans all columns, but the box belongs to column 0, so the width is cut
    // down to that column.
    option.rect.setWidth(list->columnWidth(0));
    // Without HasCheckIndicator the style would lay the item out as one that has no box.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = item->checkState(0);
    option.text = item->text(0);
    return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
}

// A double click as the mouse makes it: a click, then the second press.
void DoubleClick(CListPolyRegion* list, const QPoint& at)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

QPoint TextPoint(CListPolyRegion* list, int row)
{
    // A point in column 0 near its right edge, 20 pixels in, which keeps it off the check box at
    // the left. The column must be wide enough for that.
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    return QPoint(list->columnWidth(0) - 20, rect.center().y());
}

// The free region's ring is closed: its vertices, then the first again.
bool SameRing(const std::vector<CVec2Temp<double>>& region, const std::vector<CVec2Temp<double>>& vertices)
{
    // Three vertices a, b, c need the region a, b, c, a. The size is compared first, so equal
    // never reads past the end of region. The vertices must not be empty, since front is taken
    // from them.
    return region.size() == vertices.size() + 1 &&
           std::equal(vertices.begin(), vertices.end(), region.begin()) && region.back() == vertices.front();
}

// The labels from top to bottom with "-" for each separator, so that order and grouping are
// compared at once.
std::vector<std::string> MenuTexts(QMenu* menu)
{
    std::vector<std::string> texts;
    for (QAction* action : menu->actions())
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
}

} // namespace

// Keep without a second argument replaces the polygons on the map; with 0 it adds to them, as the
// last step here shows.
TEST_F(PolyFrameTest, TheListFollowsTheMapsPolygonsWithNamesCountsAndChecks)
{
    Keep(ThreePolygons());
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(list->GetItemText(1, 1).str(), "5");
    // The field is changed directly, which tells the list nothing, so Refill has to fetch the new
    // state.
    view->m_vecBoundaries[2].m_bVisible = 0;
    list->Refill();
    EXPECT_TRUE(list->GetCheck(0));
    EXPECT_FALSE(list->GetCheck(2));
    // Polygons added by another query come after the first ones.
    Keep({Polygon("d", {{1, 1}, {2, 2}})}, 0);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"b", "a", "c", "d"}));
}

TEST_F(PolyFrameTest, CommandsOnThreePolygons)
{
    // "删除所选" of the middle one leaves the first and the third.
    Keep(ThreePolygons());
    // Rows and the map's polygons are still in the same order here, so row 1 is polygon "a".
    list->SelectRow(1);
    list->OnCommand(CListPolyRegion::ID_DELETE);
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"b", "c"}));

    // "清空".
    list->OnCommand(CListPolyRegion::ID_CLEAR);
    EXPECT_TRUE(view->m_vecBoundaries.empty());
    EXPECT_EQ(list->GetItemCount(), 0);

    // "居中显示": the map fits the polygon's bound.
    Keep(ThreePolygons());
    list->SelectRow(2);
    list->OnCommand(CListPolyRegion::ID_CENTRE);
    // Polygon "c" reaches from 116.7 to 116.9 and from 39.7 to 39.9, so its middle is at 116.8 and
    // 39.8. The tolerance leaves room for the fitting of the view.
    EXPECT_NEAR(view->GetViewCenter().x, 116.8, 0.01);
    EXPECT_NEAR(view->GetViewCenter().y, 39.8, 0.01);

    // "任选化": the free region, the free-region tool, gone from the list.
    list->clearSelection();
    list->SelectRow(0);
    // Copied before the command, because the command takes the polygon out of the vector.
    const auto vertices = view->m_vecBoundaries[0].m_vCoords;
    list->OnCommand(CListPolyRegion::ID_FREE_REGION);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"a", "c"}));
    ASSERT_NE(view->m_pFreeRegion, nullptr);
    EXPECT_TRUE(SameRing(view->m_pFreeRegion->m_vCoords, vertices));
    EXPECT_EQ(view->GetToolMode(), 3);

    // Commands without a selected row do nothing.
    list->clearSelection();
    // TRUE still means that the command was handled; the list of kept names below shows that it
    // changed nothing.
    for (UINT id : {CListPolyRegion::ID_DELETE, CListPolyRegion::ID_CENTRE, CListPolyRegion::ID_FREE_REGION,
                    CListPolyRegion::ID_TO_ITEM, CListPolyRegion::ID_CORRECT, CListPolyRegion::ID_DOWNLOAD})
        EXPECT_TRUE(list->OnCommand(id));
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(PolyFrameTest, KeepWithoutASelectionDoesNothingAndWithTwoRowsStoresTheirCopies)
{
    Keep(ThreePolygons());
    // No row is selected yet, so no group appears in the tree and no group file is written.
    list->OnCommand(CListPolyRegion::ID_KEEP);
    EXPECT_EQ(page->m_treePoly->GetCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(Cache() + CPlyAdmFile::GROUP_FILE));

    // The page's name becomes the label of the new group.
    page->m_strName = "收藏夹";
    // SelectRow adds to the selection here: after both calls rows 0 and 2 are selected.
    list->SelectRow(0);
    list->SelectRow(2);
    list->OnCommand(CListPolyRegion::ID_KEEP);
    ASSERT_EQ(page->m_treePoly->GetCount(), 1);
    EXPECT_EQ(page->m_treePoly->GetItemText(page->m_treePoly->GetRootItem()).str(), "收藏夹");
    std::vector<PLYADM_GROUP> groups;
    // Reads the groups back, so the check covers what was stored and not just the tree's label.
    // One command makes one group of two polygons in row order, so element 1 is polygon 2 of the
    // map.
    ASSERT_TRUE(page->m_treePoly->LoadGroups(groups));
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[0][0].m_strName.str(), "b");
    EXPECT_EQ(groups[0][1].m_vCoords, view->m_vecBoundaries[2].m_vCoords);
    // Copies: the map keeps its own.
    EXPECT_EQ(view->m_vecBoundaries.size(), 3u);
}

TEST_F(PolyFrameTest, DownloadAndMosaicMakeTheFreeRegionThenRunTheirJob)
{
    for (UINT id : {CListPolyRegion::ID_DOWNLOAD, CListPolyRegion::ID_MOSAIC}) {
        Keep(ThreePolygons());
        list->SelectRow(1);
        // A copy, since making the free region removes the polygon from the map's list.
        const auto vertices = view->m_vecBoundaries[1].m_vCoords;
        std::string dialog;
        bool regionThen = false;
        // Handles either job's window: it notes which one came and whether the free region was
        // already complete, then closes it. Returning true marks the window as answered; false
        // leaves other windows alone.
        ScopedWindowAnswer answer([&](QWidget* w) {
            if (auto* region = dynamic_cast<CDlgRegion*>(w)) {
                dialog = "region";
                regionThen = view->m_pFreeRegion && SameRing(view->m_pFreeRegion->m_vCoords, vertices);
                region->reject();
                return true;
            }
            if (auto* file = dynamic_cast<CFileDialogExport*>(w)) {
                dialog = "export";
                regionThen = view->m_pFreeRegion && SameRing(view->m_pFreeRegion->m_vCoords, vertices);
                file->reject();
                return true;
            }
            return false;
        });
        list->OnCommand(id);
        // The region comes first; the job follows as a posted command.
        EXPECT_TRUE(dialog.empty());
        // Region, tool and list have changed by the time OnCommand returns. Only the window of the
        // job is still to come, once the event loop runs.
        ASSERT_NE(view->m_pFreeRegion, nullptr);
        EXPECT_EQ(view->GetToolMode(), 3);
        EXPECT_EQ(RowNames(), (std::vector<std::string>{"b", "c"}));
        // Runs the event loop until the posted command has opened its window, with a limit so that
        // a missing window fails the test instead of hanging it.
        ASSERT_TRUE(SpinUntil([&] { return !dialog.empty(); }, 10000));
        EXPECT_EQ(dialog, id == CListPolyRegion::ID_DOWNLOAD ? "region" : "export");
        EXPECT_TRUE(regionThen);
        // The next round must start without a region, or the one left from this round would
        // satisfy its checks.
        view->RemoveFreeRegion();
    }
}

TEST_F(PolyFrameTest, ToItemMakesAPolygonItemAndShowsTheItemPage)
{
    // The item command depends on this option; with it off the menu doesn't even offer the entry.
    theOption->m_DrawItem.m_bEnabled = 1;
    auto* itemPage = new QWidget;
    theLeftBar->AddView(CListPolyRegion::ITEM_PAGE, itemPage, "");
    // Another page is made active first, so that the switch to the item page can be seen.
    theLeftBar->SetActiveView(CDlgSidepanePolyAdmin::CAPTION);
    Keep(ThreePolygons());
    list->SelectRow(1);
    const auto vertices = view->m_vecBoundaries[1].m_vCoords;
    list->OnCommand(CListPolyRegion::ID_TO_ITEM);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"b", "c"}));
    CDIPolygon* item = nullptr;
    {
        // The map's items are read under their lock. The pointer is kept for the checks after the
        // block.
        CSingleLock lock(&view->m_lockItems, TRUE);
        ASSERT_EQ(view->m_items.size(), 1u);
        item = dynamic_cast<CDIPolygon*>(view->m_items[0]);
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_vCoords, vertices);
    // The active page is compared by its widget, found through the label of the active view.
    EXPECT_EQ(theLeftBar->GetView(theLeftBar->GetActiveViewLabel()), itemPage);
}

TEST_F(PolyFrameTest, TheMenuInItsOrderOverARowOnly)
{
    Keep(ThreePolygons());
    const std::vector<std::string> full = {"删除所选", "清空", "-", "收藏", "居中显示", "-", "下载", "拼图", "-",
                                           "任选化", "图元化", "坐标转换"};
    theOption->m_DrawItem.m_bEnabled = 1;
    // The caller owns the menu it gets, hence the unique_ptr. Row 2 is the last row.
    std::unique_ptr<QMenu> menu(list->BuildContextMenu(2));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuTexts(menu.get()), full);
    EXPECT_EQ(menu->actions()[0]->data().toUInt(), CListPolyRegion::ID_DELETE);
    // The action's data holds the command, which ties the labels to the ids given to OnCommand.
    EXPECT_EQ(menu->actions().back()->data().toUInt(), CListPolyRegion::ID_CORRECT);

    theOption->m_DrawItem.m_bEnabled = 0;
    menu.reset(list->BuildContextMenu(0));
    std::vector<std::string> withoutItem = full;
    // Index 10 is "图元化", counting the separators: it is the only entry that goes when the option
    // is off, and the separators stay.
    withoutItem.erase(withoutItem.begin() + 10);
    EXPECT_EQ(MenuTexts(menu.get()), withoutItem);
    // Three rows end at index 2; for row 3 there is no menu at all, not an empty one.
    EXPECT_EQ(list->BuildContextMenu(3), nullptr);

    // A right click below the last row shows nothing; over a row the menu.
    int shown = 0;
    // An open menu would hold up sendEvent below, so the answer counts the menu and closes it.
    ScopedWindowAnswer answer([&](QWidget* w) {
        if (auto* popup = qobject_cast<QMenu*>(w)) {
            ++shown;
            popup->close();
            return true;
        }
        return false;
    });
    const QPoint below(20, list->visualItemRect(list->topLevelItem(2)).bottom() + 30);
    // The context menu event is sent itself, because a simulated right press does not lead to one
    // on every platform.
    QContextMenuEvent outside(QContextMenuEvent::Mouse, below, list->viewport()->mapToGlobal(below));
    QApplication::sendEvent(list->viewport(), &outside);
    EXPECT_EQ(shown, 0);
    const QPoint on = list->visualItemRect(list->topLevelItem(1)).center();
    QContextMenuEvent inside(QContextMenuEvent::Mouse, on, list->viewport()->mapToGlobal(on));
    QApplication::sendEvent(list->viewport(), &inside);
    EXPECT_EQ(shown, 1);
}

TEST_F(PolyFrameTest, SortingByNameInCodePage936AndByVertexCount)
{
    // The order of adding, 上海, a, 北京, differs from each sorted order below, so no sort can pass by
    // doing nothing. The vertex counts are 4, 5 and 3.
    Keep({Polygon("上海", {{1, 1}, {2, 2}, {3, 1}, {4, 4}}), Polygon("a", {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {5, 5}}),
          Polygon("北京", {{1, 1}, {2, 2}, {3, 1}})});
    list->SortItems(0);
    // 北 is B1B1 and 上 C9CF in code page 936 (in UTF-8 上 comes first).
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"a", "北京", "上海"}));
    list->SortItems(0, TRUE);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"上海", "北京", "a"}));
    list->SortItems(1);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"北京", "上海", "a"}));
    // The first two arguments are places in the map's vector, not rows. Sorted by count, the rows
    // are 北京, 上海, a, but 0 and 1 still mean 上海 with 4 vertices and a with 5, hence -1.
    EXPECT_EQ(list->OnCompareItem(0, 1, 1), -1);
    EXPECT_EQ(list->OnCompareItem(1, 2, 0), -1);
    EXPECT_EQ(list->OnCompareItem(2, 1, 0), 1);
    EXPECT_EQ(list->OnCompareItem(2, 2, 0), 0);
    // Column 5 doesn't exist; such a comparison calls all polygons equal.
    EXPECT_EQ(list->OnCompareItem(0, 1, 5), 0);
    // Commands follow the rows, sorted or not.
    list->SelectRow(0);
    list->OnCommand(CListPolyRegion::ID_DELETE);
    // Row 0 was 北京, which is polygon 2 on the map, and exactly that one is gone. The other two
    // keep the order in which they were added: sorting arranges the rows and leaves the map's
    // vector alone.
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"上海", "a"}));
}

TEST_F(PolyFrameTest, ACheckBoxClickHidesAndShowsThePolygonATextClickDoesNot)
{
    Keep(ThreePolygons());
    // The rows must be laid out before their rectangles are used for clicks.
    QCoreApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CheckBoxCentre(list, 1));
    EXPECT_EQ(view->m_vecBoundaries[1].m_bVisible, 0);
    EXPECT_FALSE(list->GetCheck(1));
    // The click changes only its own polygon.
    EXPECT_EQ(view->m_vecBoundaries[0].m_bVisible, 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CheckBoxCentre(list, 1));
    EXPECT_EQ(view->m_vecBoundaries[1].m_bVisible, 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, TextPoint(list, 1));
    EXPECT_EQ(view->m_vecBoundaries[1].m_bVisible, 1);
    EXPECT_TRUE(list->GetCheck(1));
}

TEST_F(PolyFrameTest, AChangeTheMapMakesAloneRefillsTheListAndOldRowsDoNoHarm)
{
    Keep(ThreePolygons());
    // The mouse tool deletes the middle polygon.
    view->SetToolMode(6);
    // The selection points into the vector, so it is valid only until the polygon is deleted on
    // the next line.
    view->SelectDrawItem(&view->m_vecBoundaries[1]);
    view->OnDeleteItem();
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"b", "c"}));

    // The map's vector shrinks without a word: rows past its end name nothing.
    Keep(ThreePolygons());
    // Changes the vector behind the list's back: one polygon is left while the list still has
    // three rows, so row 2 names a polygon that no longer exists.
    view->m_vecBoundaries.erase(view->m_vecBoundaries.begin() + 1, view->m_vecBoundaries.end());
    ASSERT_EQ(list->GetItemCount(), 3);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CheckBoxCentre(list, 2));
    DoubleClick(list, TextPoint(list, 2));
    // A row past the end gives an empty text instead of reading beyond the vector.
    EXPECT_EQ(list->OnGetItemText(2, 0).str(), "");
    list->clearSelection();
    list->SelectRow(2);
    for (UINT id : {CListPolyRegion::ID_DELETE, CListPolyRegion::ID_CENTRE, CListPolyRegion::ID_FREE_REGION,
                    CListPolyRegion::ID_TO_ITEM, CListPolyRegion::ID_KEEP, CListPolyRegion::ID_CORRECT})
        list->OnCommand(id);
    // The remaining polygon must survive all these commands, and none of them may fall back on it
    // in place of the missing one.
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(view->m_pFreeRegion, nullptr);
    // Sorting with the old rows and painting the map afterwards have no result to compare; the
    // step passes if both come through.
    list->SortItems(1);
    view->grab();
}

TEST_F(PolyFrameTest, TheDetailDialogChangesThePolygonOnTheMapAndCancelRestoresIt)
{
    Keep(ThreePolygons());
    // A copy by value, because the dialog works on the element in the map's vector itself and the
    // original values are needed for comparison.
    const CDIPolygon before = view->m_vecBoundaries[1];
    // DBL_MAX stands for no mark, as the check after closing shows, so a mark that was never set
    // can't pass for a vertex.
    CVec2Temp<double> marked(DBL_MAX, DBL_MAX);
    ScopedWindowAnswer answer([&](QWidget* w) {
        auto* dlg = dynamic_cast<CDlgBoundDetail*>(w);
        if (!dlg)
            return false;
        EXPECT_EQ(dlg->windowTitle().toStdString(), "边界详细设置");
        // The dialog's polygon is watched after each input: the changes are made at once and don't
        // wait for OK.
        CDIPolygon* polygon = dlg->m_pPolygon;
        dlg->m_edtName->setText("新名");
        EXPECT_EQ(polygon->m_strName.str(), "新名");
        dlg->m_cmbWidth->setCurrentIndex(4);
        EXPECT_EQ(polygon->m_nLineWidth, 4);
        dlg->m_chkFill->click();
        EXPECT_EQ(polygon->m_bFill, before.m_bFill ? 0 : 1);
        // Stands in for the colour picker: the control gets its new colour first, then the dialog
        // gets the message that tells of it. sendEvent returns only after the dialog has handled
        // it, so the polygon can be checked on the next line. The line colour goes the same way.
        dlg->m_stcFill->m_color = Gdiplus::Color(0xff102030);
        CWindowMessageEvent fill(WM_PICKER_CHANGED, CDlgBoundDetail::IDC_FILL_COLOR, 0);
        QCoreApplication::sendEvent(dlg, &fill);
        EXPECT_EQ(polygon->m_clrFill.GetValue(), 0xff102030u);
        dlg->m_stcLine->m_color = Gdiplus::Color(0xff405060);
        CWindowMessageEvent line(WM_PICKER_CHANGED, CDlgBoundDetail::IDC_LINE_COLOR, 0);
        QCoreApplication::sendEvent(dlg, &line);
        EXPECT_EQ(polygon->m_clrLine.GetValue(), 0xff405060u);
        // "显示选中点" marks the chosen vertex.
        if (dlg->m_chkShowPoint->isChecked())
            dlg->m_chkShowPoint->click();
        // The vertex is chosen while marking is off, so it is the click on the box that has to
        // mark vertex 3.
        dlg->m_lstPoints->SelectRow(3);
        dlg->m_chkShowPoint->click();
        // Kept here because closing the dialog clears the mark on the map.
        marked = view->m_ptMarked;
        // The vertex list deletes a vertex.
        dlg->m_lstPoints->OnEditClear();
        // Polygon "a" had five vertices; the deletion is visible on the map's polygon before the
        // dialog ends.
        EXPECT_EQ(polygon->m_vCoords.size(), 4u);
        dlg->reject();
        return true;
    });
    // Returns only after the answer above has closed the dialog, so everything below looks at the
    // restored polygon.
    list->OnDetail(1);
    EXPECT_EQ(answer.Answered(), 1);
    EXPECT_DOUBLE_EQ(marked.x, before.m_vCoords[3].x);
    EXPECT_DOUBLE_EQ(marked.y, before.m_vCoords[3].y);
    // Closing clears the mark; Cancel gives the polygon back.
    EXPECT_EQ(view->m_ptMarked.x, DBL_MAX);
    const CDIPolygon& after = view->m_vecBoundaries[1];
    EXPECT_EQ(after.m_strName.str(), "a");
    EXPECT_EQ(after.m_nLineWidth, before.m_nLineWidth);
    EXPECT_EQ(after.m_bFill, before.m_bFill);
    EXPECT_EQ(after.m_clrFill.GetValue(), before.m_clrFill.GetValue());
    // The deleted vertex is back in its old place, not only the count.
    EXPECT_EQ(after.m_vCoords, before.m_vCoords);
    // The list shows the old name again without a Refill by the test.
    EXPECT_EQ(list->GetItemText(1, 0).str(), "a");
}

TEST_F(PolyFrameTest, AfterTheDetailDialogsOkTheChangesStayAndTheBoundFollowsTheVertices)
{
    Keep(ThreePolygons());
    ScopedWindowAnswer answer([&](QWidget* w) {
        auto* dlg = dynamic_cast<CDlgBoundDetail*>(w);
        if (!dlg)
            return false;
        dlg->m_edtName->setText("留下");
        // The vertex that made the box's right edge goes.
        dlg->m_lstPoints->SelectRow(2);
        // Deletes the selected row, vertex 2. Without it the polygon reaches only to 116.5 in the
        // east, so a bound left as it was would show.
        dlg->m_lstPoints->OnEditClear();
        dlg->accept();
        return true;
    });
    // The dialog is opened by a double click on the row here, where the test before calls OnDetail
    // itself.
    DoubleClick(list, TextPoint(list, 1));
    EXPECT_EQ(answer.Answered(), 1);
    const CDIPolygon& polygon = view->m_vecBoundaries[1];
    EXPECT_EQ(polygon.m_strName.str(), "留下");
    ASSERT_EQ(polygon.m_vCoords.size(), 4u);
    EXPECT_DOUBLE_EQ(polygon.br.x, 116.5);
    EXPECT_DOUBLE_EQ(polygon.lt.x, 116.3);
    EXPECT_DOUBLE_EQ(polygon.lt.y, 39.5);
    // lt is the north-west corner and br the south-east one. Latitude grows to the north, so lt.y
    // is the larger of the two: 39.5 against 39.3.
    EXPECT_DOUBLE_EQ(polygon.br.y, 39.3);
    EXPECT_EQ(list->GetItemText(1, 0).str(), "留下");
}

namespace {

// The region list whose correction moves every vertex by one degree east.
class ShiftingList : public CListPolyRegion {
public:
    // The list has no parent; a test makes it as a local and calls Refill itself.
    ShiftingList() : CListPolyRegion(nullptr) {}
    // Replaces the step that ID_CORRECT calls, with a result that is known beforehand. The
    // vertices are changed in place.
    void CorrectCoords(std::vector<CVec2Temp<double>>& vertices) override
    {
        ++m_nRuns;
        for (auto& v : vertices)
            v.x += 1;
    }
    // Shows whether the replaced step really ran, and how often for one command.
    int m_nRuns = 0;
};

} // namespace

TEST_F(PolyMapTest, AfterACorrectionTheBoundFollowsTheVertices)
{
    std::vector<CDIPolygon> kept = ThreePolygons();
    // The polygons are put on the map directly and not through Keep, since this list is not the
    // one on the page.
    view->SetBoundaryPolygons(kept, 1, 0);
    ShiftingList list;
    list.Refill();
    list.SelectRow(2);
    list.OnCommand(CListPolyRegion::ID_CORRECT);
    EXPECT_EQ(list.m_nRuns, 1);
    const CDIPolygon& polygon = view->m_vecBoundaries[2];
    EXPECT_DOUBLE_EQ(polygon.m_vCoords[0].x, 117.7);
    // The old left edge 116.7 moves to 117.7 and the right one from 116.9 to 117.9, while the
    // latitudes stay. A bound not worked out again after the correction would still hold the old
    // edges.
    EXPECT_DOUBLE_EQ(polygon.lt.x, 117.7);
    EXPECT_DOUBLE_EQ(polygon.br.x, 117.9);
    EXPECT_DOUBLE_EQ(polygon.lt.y, 39.9);
    EXPECT_DOUBLE_EQ(polygon.br.y, 39.7);
}

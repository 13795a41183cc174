/*
 * Drives the dialogs, lists, trees, trackers and docking bars without a user: signals are emitted
 * by hand, mouse events are sent directly, and timers or worker threads act while a modal loop
 * blocks the test. CommandDialog records the command ids that reach a dialog, which the menu and
 * hyperlink tests use too. In the dialog tests a worker thread ends the modal loop by posting
 * IDOK, and is closed once DoModal has returned. The list tests override the comparison or the
 * text callbacks and read the rows back through Column.
 */
#include "basekit/CmbFont.h"
#include "basekit/DialogEx.h"
#include "basekit/DlgProgress.h"
#include "basekit/EditEx.h"
#include "basekit/JChildBar.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/ListCtrlEx.h"
#include "basekit/StcHyperlink.h"
#include "basekit/StcProgress.h"
#include "basekit/Tracker.h"
#include "basekit/TreeCtrlEx.h"
#include "basekit/WinEx.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <atomic>
#include <string>
#include <vector>

namespace {

// Notes a command id before handing it to the base class, so the override takes nothing away from
// the dialog's own handling. The inits counter shows how often the dialog was set up.
class CommandDialog : public CDialogEx {
public:
    CommandDialog() : CDialogEx(200) {}
    BOOL OnCommand(UINT id) override
    {
        commands.push_back(id);
        return CDialogEx::OnCommand(id);
    }
    BOOL OnInitDialog() override
    {
        ++inits;
        return TRUE;
    }
    std::vector<UINT> commands;
    int inits = 0;
};

// Reads one column from top to bottom in the order the rows stand now, so a comparison with a
// fixed list checks the sorting.
std::vector<std::string> Column(const CListCtrlEx& list, int column)
{
    std::vector<std::string> out;
    for (int r = 0; r < list.GetItemCount(); ++r)
        out.push_back(list.GetItemText(r, column).str());
    return out;
}

} // namespace

TEST(DialogExTest, InitRunsOnceAndAWorkerEndsTheModalLoop)
{
    CommandDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("200"));
    CThreadEx worker;
    ASSERT_TRUE(worker.StartThread("DlgWorker", [&]() -> UINT {
        worker.ReportReady();
        // Used here as a pause of up to 30 ms, with its answer ignored, so that the command tends
        // to arrive when the modal loop is already running.
        worker.IsRequestQuited(30);
        dialog.PostCommand(IDOK);
        worker.OnThreadExit();
        return 0;
    }));
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.inits, 1);
    // The posted IDOK has to come through OnCommand exactly once; a second delivery would make the
    // list longer.
    EXPECT_EQ(dialog.commands, std::vector<UINT>{UINT(IDOK)});
    EXPECT_TRUE(worker.CloseThread(3000));
}

TEST(DlgProgressTest, TheWorkerReportsUnderTheLockAndEndsTheDialog)
{
    CDlgProgress dialog("转换中, 请稍后...");
    // Written by the worker and read by the test's thread, hence atomic.
    std::atomic<bool> sawQuit{false};
    ASSERT_TRUE(dialog.m_thread.StartThread("CoordFmtConvert", [&]() -> UINT {
        dialog.m_thread.ReportReady();
        // Five steps give fractions from 0.2 to 1.0, so the last state is "第5步" at 1.0. A request
        // to quit would end the loop early.
        for (int i = 1; i <= 5 && !dialog.m_thread.IsRequestQuited(10); ++i) {
            dialog.SetProgressText("第%d步", i);
            dialog.SetProgress(i / 5.0f);
        }
        // Stays until the user-interface thread has shown the last state.
        sawQuit = dialog.m_thread.IsRequestQuited(250);
        dialog.m_thread.OnThreadExit();
        // Posted last, because the dialog may end as soon as it arrives; what the test reads
        // afterwards must be settled by then.
        dialog.PostCommand(IDOK);
        return 0;
    }));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("转换中, 请稍后..."));
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(sawQuit);
    EXPECT_STREQ(dialog.GetProgressText(), "第5步");
    // The label is a widget and changes on the user-interface thread, so its text is checked apart
    // from the text the worker stored.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("ProgressText"))->text(), QStringLiteral("第5步"));
    EXPECT_FLOAT_EQ(dialog.GetProgressCtrl()->GetProgress(), 1.0f);
    EXPECT_TRUE(dialog.m_thread.CloseThread(3000));
}

TEST(DlgProgressTest, CancelAsksTheWorkerToQuitAndWaitsForIt)
{
    CDlgProgress dialog("导入地名");
    std::atomic<bool> quitSeen{false};
    ASSERT_TRUE(dialog.m_thread.StartThread("ImportAddrName", [&]() -> UINT {
        dialog.m_thread.ReportReady();
        // Asks again after waits of 5 ms and has no other way out, so without the request from the
        // cancelled dialog the test would hang here.
        while (!dialog.m_thread.IsRequestQuited(5)) {
        }
        quitSeen = true;
        dialog.m_thread.OnThreadExit();
        dialog.PostCommand(IDOK);
        return 0;
    }));
    // The timer is set before DoModal but fires from its event loop, so the cancel comes while the
    // dialog is running.
    QTimer::singleShot(50, &dialog, [&] { dialog.reject(); });
    EXPECT_EQ(dialog.DoModal(), IDOK) << "the worker, not the button, ends it";
    EXPECT_TRUE(quitSeen);
    EXPECT_TRUE(dialog.m_thread.CloseThread(3000));
}

// Fractions outside 0 to 1 are brought to the nearer end: 1.7 becomes 1 and -0.5 becomes 0.
TEST(StcProgressTest, FractionIsClampedAndAutoStepRunsByItself)
{
    CStcProgress bar;
    bar.SetProgress(1.7f);
    EXPECT_FLOAT_EQ(bar.GetProgress(), 1.0f);
    bar.SetProgress(-0.5f);
    EXPECT_FLOAT_EQ(bar.GetProgress(), 0.0f);
    bar.AutoStep();
    const int before = bar.GetStep();
    // A timer needs a running event loop to step the bar; this local one runs for 200 ms and then
    // quits.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_NE(bar.GetStep(), before);
    // Setting a fraction ends the self-running mode, so the two do not work against each other.
    bar.SetProgress(0.5f);
    EXPECT_FALSE(bar.IsAutoStep());
}

namespace {
// Sorts by the number each row carries as item data.
class NumberList : public CListCtrlEx {
public:
    // Compares the numbers and ignores the direction of the sort. The list turns the order around
    // itself, so an override gives the ascending answer in both cases. It returns -1, 0 or 1
    // instead of a difference, which could overflow.
    int OnCompareItem(LPARAM a, LPARAM b, int column) override
    {
        ++calls;
        lastColumn = column;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    int calls = 0;
    int lastColumn = -1;
};
} // namespace

TEST(ListCtrlExTest, HeaderClicksSortThroughOnCompareItemAndTurnAround)
{
    NumberList list;
    list.InsertColumn(0, "名称", 100);
    list.InsertColumn(1, "点数", 100);
    // The numbers rank the rows just as the names do (a 10, b 20, c 30, d 40), so the name column
    // shows whether the sort by number worked.
    const struct {
        const char* name;
        LPARAM data;
    } rows[] = {{"c", 30}, {"a", 10}, {"d", 40}, {"b", 20}};
    for (const auto& r : rows) {
        const int row = list.InsertItem(list.GetItemCount(), r.name);
        list.SetItemData(row, r.data);
        list.SetItemText(row, 1, std::to_string(r.data).c_str());
    }
    list.SelectRow(0); // "c"
    // Emits the header's signal directly, which reaches the list like a user's click on the second
    // column.
    list.header()->sectionClicked(1);
    EXPECT_GT(list.calls, 0);
    EXPECT_EQ(list.GetSelectedRows(), std::vector<int>{2}) << "the selection moves with its row";
    EXPECT_EQ(list.lastColumn, 1);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A second click on the same column turns the order around: 40, 30, 20, 10. So row 0 carries
    // 40, and the 10 is found at row 3.
    list.header()->sectionClicked(1);
    EXPECT_TRUE(list.IsSortDescending());
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_EQ(list.GetItemData(0), 40);
    EXPECT_EQ(list.FindItemData(10), 3);
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemCount(), 3);
}

TEST(ListCtrlExTest, TheBaseComparisonSortsChineseInPinyinAndNumbersByValue)
{
    CListCtrlEx list;
    list.InsertColumn(0, "名称");
    list.InsertColumn(1, "点数");
    // Pinyin order is Anhui, Beijing, Shanghai, Zhengzhou. By code point 上海 would come first, so a
    // plain string comparison fails here.
    const char* names[] = {"上海", "北京", "安徽", "郑州"};
    // Compared as text these would give -1, 10, 100, 9; the expected order needs their values.
    const char* counts[] = {"10", "9", "100", "-1"};
    for (int i = 0; i < 4; ++i) {
        list.InsertItem(i, names[i]);
        list.SetItemText(i, 1, counts[i]);
    }
    list.SortItems(0);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"安徽", "北京", "上海", "郑州"}));
    list.SortItems(1);
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"-1", "9", "10", "100"}));
}

TEST(ListCtrlExTest, ChecksAndImages)
{
    CImageList images;
    // 32 pixels cut into pictures 16 wide make two images, so index 1, used for the row below, is
    // the last one.
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(Qt::red);
    ASSERT_TRUE(images.Create(strip, 16, 0, RGB(255, 255, 255)));
    CListCtrlEx list;
    list.InsertColumn(0, "名称");
    list.EnableCheckBoxes(TRUE);
    list.SetImageList(&images);
    list.InsertItem(0, "a", 1);
    EXPECT_FALSE(list.topLevelItem(0)->icon(0).isNull());
    EXPECT_FALSE(list.GetCheck(0));
    EXPECT_TRUE(list.SetCheck(0, TRUE));
    EXPECT_TRUE(list.GetCheck(0));
    // There is no row 5, and the call has to say so instead of reporting success.
    EXPECT_FALSE(list.SetCheck(5, TRUE));
}

namespace {
// Rows show what their item data points to, asked for when shown.
class ItemList : public CListCtrlEx {
public:
    struct Record {
        std::string name;
        int kind;
    };
    CString OnGetItemText(LPARAM data, int column) override
    {
        // The item data is the record's address, not a copy. A record must therefore stay where it
        // is for as long as its row may be asked for text or image.
        const auto* r = reinterpret_cast<const Record*>(data);
        return column == 0 ? CString(r->name) : CString(std::to_string(r->kind));
    }
    // Turns a kind into an image index: 40021 gives 4 and 40020 gives 3, both within the 16 images
    // of the test's strip.
    int OnGetItemImage(LPARAM data) override { return reinterpret_cast<const Record*>(data)->kind - 40017; }
};
} // namespace

TEST(ListCtrlExTest, CallbackRowsAskTheOwnerForTextAndImage)
{
    CImageList images;
    QImage strip(16 * 16, 16, QImage::Format_RGB32);
    strip.fill(Qt::blue);
    ASSERT_TRUE(images.Create(strip, 16, 1, RGB(255, 255, 255)));
    ItemList list;
    list.InsertColumn(0, "名称");
    list.InsertColumn(1, "类型");
    list.SetImageList(&images);
    ItemList::Record a{"上海", 40021}, b{"北京", 40020};
    // No text is passed in, just the record's address; the list calls OnGetItemText when it needs
    // the text.
    list.InsertCallbackItem(0, LPARAM(&a));
    list.InsertCallbackItem(1, LPARAM(&b));
    EXPECT_STREQ(list.GetItemText(0, 0), "上海");
    EXPECT_STREQ(list.GetItemText(1, 1), "40020");
    EXPECT_FALSE(list.topLevelItem(0)->icon(0).isNull());
    a.name = "广州"; // the list shows the record as it is now
    EXPECT_STREQ(list.GetItemText(0, 0), "广州");
    // The second row moves to the top because the names that come through the callback are
    // compared, and Beijing sorts before Guangzhou.
    list.SortItems(0);
    EXPECT_EQ(list.GetItemData(0), LPARAM(&b)) << "北京 before 广州";
}

TEST(TreeCtrlExTest, ItemsCarryDataAndKnowTheirLevel)
{
    CTreeCtrlEx tree;
    HTREEITEM china = tree.InsertItem("中国");
    HTREEITEM shandong = tree.InsertItem("山东", 0, 0, china);
    HTREEITEM qingdao = tree.InsertItem("青岛", 0, 0, shandong);
    HTREEITEM jinan = tree.InsertItem("济南", 0, 0, shandong);
    tree.SetItemData(qingdao, 370200);
    EXPECT_EQ(tree.GetItemData(qingdao), 370200);
    // Levels count from 0 at the root: 中国 is 0, 山东 is 1, 青岛 is 2.
    EXPECT_EQ(tree.GetItemLevel(china), 0);
    EXPECT_EQ(tree.GetItemLevel(qingdao), 2);
    EXPECT_EQ(tree.GetParentItem(qingdao), shandong);
    EXPECT_EQ(tree.GetChildItem(shandong), qingdao);
    EXPECT_EQ(tree.GetNextSiblingItem(qingdao), jinan);
    EXPECT_EQ(tree.GetNextSiblingItem(jinan), nullptr);
    EXPECT_EQ(tree.GetCount(), 4);
    EXPECT_STREQ(tree.GetItemText(jinan), "济南");
    // Deleting 山东 takes 青岛 and 济南 with it, so one of the four items is left. The handles of the
    // deleted items must not be used after this.
    EXPECT_TRUE(tree.DeleteItem(shandong));
    EXPECT_EQ(tree.GetCount(), 1);
    EXPECT_FALSE(tree.ItemHasChildren(china));
}

TEST(EditExTest, AddedMenuCommandsReachTheDialog)
{
    CommandDialog dialog;
    // The dialog is the parent: Qt deletes the edit together with it, and the chosen commands go
    // to it.
    auto* edit = new CEditEx(&dialog);
    edit->AddMenu(57601, "导入");
    edit->AddMenu(57603, "另存为");
    // The menu belongs to the caller, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(edit->BuildContextMenu());
    QAction* saveAs = nullptr;
    // Looked up by caption, so the test does not depend on where the added commands stand in the
    // menu.
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("另存为"))
            saveAs = a;
    ASSERT_NE(saveAs, nullptr);
    std::vector<UINT> emitted;
    QObject::connect(edit, &CEditEx::commandChosen, [&](UINT id) { emitted.push_back(id); });
    // One choice has two effects, checked below: the dialog gets the command and the edit emits
    // its signal.
    saveAs->trigger();
    EXPECT_EQ(dialog.commands, std::vector<UINT>{57603u});
    EXPECT_EQ(emitted, std::vector<UINT>{57603u});
    edit->SetWindowText("经度\n纬度");
    EXPECT_STREQ(edit->GetWindowText(), "经度\n纬度");
}

TEST(StcHyperlinkTest, AClickSendsTheControlId)
{
    CommandDialog dialog;
    auto* link = new CStcHyperlink("输出目录...", &dialog);
    link->SetDlgCtrlID(1249);
    EXPECT_EQ(link->objectName(), QStringLiteral("1249"));
    EXPECT_TRUE(link->font().underline());
    int clicks = 0;
    QObject::connect(link, &CStcHyperlink::clicked, [&] { ++clicks; });
    // Qt's two button arguments are the button that caused the event and those held down after it.
    // The left button is therefore held in the press and no longer held in the release.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Gives the link a known size, so that the point (2, 2) of both events lies inside it.
    link->resize(80, 20);
    QApplication::sendEvent(link, &press);
    QApplication::sendEvent(link, &release);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(dialog.commands, std::vector<UINT>{1249u});
    EXPECT_TRUE(link->IsVisited());
}

TEST(CmbFontTest, SelectsInstalledFacesByName)
{
    CCmbFont combo;
    ASSERT_GT(combo.count(), 0);
    // The last face rather than the first, so with several fonts installed the selection has to
    // move away from the top of the list.
    const QString face = combo.itemText(combo.count() - 1);
    EXPECT_TRUE(combo.SelectFont(face.toUtf8().constData()));
    EXPECT_EQ(QString::fromUtf8(combo.GetSelectedFont().GetString()), face);
}

TEST(TrackerTest, HitTestFindsHandlesOutsideTheRectangle)
{
    CTracker tracker(CRect(100, 100, 200, 160), CTracker::solidLine | CTracker::hatchedBorder | CTracker::resizeOutside);
    // The styles are bits with MFC's values: solidLine 1, hatchedBorder 4 and resizeOutside 16 add
    // up to 21, the number the next test passes directly.
    EXPECT_EQ(tracker.m_nStyle, 21u);
    // With handles of 8 pixels outside the rectangle, the top-left one covers 92 to 99 both ways
    // and the bottom-right one begins at (200, 160). The points in the table are chosen from that.
    tracker.m_nHandleSize = 8;
    const struct {
        CPoint p;
        int hit;
    } rows[] = {
        {{95, 95}, CTracker::hitTopLeft},     {{204, 95}, CTracker::hitTopRight},
        {{204, 164}, CTracker::hitBottomRight}, {{95, 164}, CTracker::hitBottomLeft},
        {{149, 95}, CTracker::hitTop},        {{204, 129}, CTracker::hitRight},
        {{149, 164}, CTracker::hitBottom},    {{95, 129}, CTracker::hitLeft},
        {{150, 130}, CTracker::hitMiddle},    {{300, 300}, CTracker::hitNothing},
        {{99, 110}, CTracker::hitNothing}, // the hatched border, not a handle
    };
    for (const auto& r : rows)
        EXPECT_EQ(tracker.HitTest(r.p), r.hit) << r.p.x << "," << r.p.y;
    CRect full;
    // The true rectangle takes in the outer handles: 100 - 8 = 92 on the left and 160 + 8 = 168 at
    // the bottom.
    tracker.GetTrueRect(&full);
    EXPECT_EQ(full.left, 92);
    EXPECT_EQ(full.bottom, 168);
    tracker.m_rect = CRect();
    EXPECT_EQ(tracker.HitTest(CPoint(0, 0)), CTracker::hitNothing);
}

TEST(TrackerTest, StepsResizeMoveAndStopAtTheOppositeEdge)
{
    CTracker tracker(CRect(100, 100, 200, 160), 21);
    // The corner is grabbed 4 pixels outside (200, 160), and that distance is kept. Moving the
    // mouse by 50 and 20 takes the corner to (250, 180), not to the mouse position.
    tracker.BeginTrack(CPoint(204, 164), CTracker::hitBottomRight, FALSE);
    tracker.TrackTo(CPoint(254, 184));
    EXPECT_TRUE(tracker.EndTrack());
    EXPECT_EQ(tracker.m_rect.right, 250);
    EXPECT_EQ(tracker.m_rect.bottom, 180);

    // Dragging the middle moves the whole rectangle by the mouse's way, here -10 both ways, so the
    // left and top edges go from 100 to 90.
    tracker.BeginTrack(CPoint(150, 130), CTracker::hitMiddle, FALSE);
    tracker.TrackTo(CPoint(140, 120));
    EXPECT_TRUE(tracker.EndTrack());
    EXPECT_EQ(tracker.m_rect.left, 90);
    EXPECT_EQ(tracker.m_rect.top, 90);

    const CRect before = tracker.m_rect;
    tracker.BeginTrack(CPoint(95, 95), CTracker::hitTopLeft, FALSE);
    tracker.TrackTo(CPoint(400, 400)); // past the opposite corner
    // Inverting was not allowed at BeginTrack, so the left edge stops at the right one and the
    // width becomes 0.
    EXPECT_EQ(tracker.m_rect.left, tracker.m_rect.right);
    // TRUE cancels: the rectangle from before BeginTrack comes back and the result is false.
    EXPECT_FALSE(tracker.EndTrack(TRUE)) << "cancelled";
    EXPECT_EQ(tracker.m_rect.left, before.left);

    tracker.BeginTrack(CPoint(50, 50), CTracker::hitNothing, TRUE); // rubber band, inverted allowed
    tracker.TrackTo(CPoint(20, 10));
    tracker.EndTrack();
    // The point of the press stays the left edge even when the mouse goes to its other side, so
    // left 50 is greater than right 20. Code that uses such a rectangle must allow for that.
    EXPECT_EQ(tracker.m_rect.right, 20);
    EXPECT_EQ(tracker.m_rect.left, 50);
}

TEST(TrackerTest, RubberBandFollowsTheMouseUntilRelease)
{
    QWidget view;
    view.resize(300, 200);
    view.show();
    CTracker tracker;
    // TrackRubberBand does not return until the button is released, so the events must come from a
    // timer that fires inside its loop. Without the release the test would wait forever.
    QTimer::singleShot(0, &view, [&] {
        QMouseEvent move(QEvent::MouseMove, QPointF(120, 90), QPointF(120, 90), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(130, 95), QPointF(130, 95), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &release);
    });
    // The band runs from the starting point (10, 20) to the release at (130, 95); the move to
    // (120, 90) is an intermediate state.
    EXPECT_TRUE(tracker.TrackRubberBand(&view, CPoint(10, 20)));
    EXPECT_EQ(tracker.m_rect.left, 10);
    EXPECT_EQ(tracker.m_rect.top, 20);
    EXPECT_EQ(tracker.m_rect.right, 130);
    EXPECT_EQ(tracker.m_rect.bottom, 95);
}

TEST(TrackerTest, DrawsFrameAndHandles)
{
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    CTracker tracker(CRect(20, 20, 40, 40), CTracker::solidLine | CTracker::resizeOutside);
    tracker.m_nHandleSize = 4;
    {
        // The painter ends with this block, so drawing is finished before the pixels are read.
        QPainter p(&image);
        tracker.Draw(&p);
    }
    // Handles of 4 pixels outside the rectangle 20 to 40 cover 16 to 19 at the top left and start
    // at 40 at the bottom right, so both tested points lie within one.
    EXPECT_EQ(image.pixel(17, 17), qRgb(0, 0, 0)) << "top-left handle";
    EXPECT_EQ(image.pixel(41, 41), qRgb(0, 0, 0)) << "bottom-right handle";
    EXPECT_EQ(image.pixel(30, 20), qRgb(0, 0, 0)) << "frame";
    EXPECT_EQ(image.pixel(30, 30), qRgb(255, 255, 255)) << "inside untouched";
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));
}

TEST(BarsTest, TabBarFindsPagesByCaption)
{
    QMainWindow frame;
    frame.setCentralWidget(new QWidget);
    auto* bar = new CJTabCtrlBar;
    ASSERT_TRUE(bar->Create(&frame, 32721, "侧边栏", QSize(200, 100),
                            WS_CHILD | WS_VISIBLE | CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT));
    // The side comes from the CBRS_ALIGN style passed to Create.
    EXPECT_EQ(frame.dockWidgetArea(bar), Qt::LeftDockWidgetArea);
    EXPECT_EQ(bar->objectName(), QStringLiteral("32721"));
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("侧边栏"));
    EXPECT_EQ(bar->GetActiveViewLabel(), nullptr);

    // A QPointer turns null when its widget is deleted, which lets the end of the test see that
    // the bar has deleted the pages.
    QPointer<QWidget> items = new QWidget, bounds = new QWidget;
    ASSERT_TRUE(bar->AddView("图元库", items, "图元管理"));
    ASSERT_TRUE(bar->AddView("边界查询", bounds, "国内行政边界查询、管理"));
    EXPECT_EQ(bar->GetView("边界查询"), bounds.data());
    EXPECT_EQ(bar->GetView("不存在"), nullptr);
    // The first page added is active without being asked for; adding the second does not change
    // that.
    EXPECT_STREQ(bar->GetActiveViewLabel(), "图元库");
    EXPECT_TRUE(bar->SetActiveView("边界查询"));
    EXPECT_STREQ(bar->GetActiveViewLabel(), "边界查询");
    EXPECT_FALSE(bar->SetActiveView("不存在"));
    EXPECT_EQ(bar->GetTabWidget()->tabToolTip(1), QStringLiteral("国内行政边界查询、管理"));

    bar->RemoveAllView();
    EXPECT_EQ(bar->GetViewCount(), 0);
    EXPECT_TRUE(items.isNull()) << "pages are deleted";
    EXPECT_EQ(bar->GetActiveViewLabel(), nullptr);
}

// Closing the side bar removes its pages: none is shown on the way (a page
// builds itself when first shown, and the program is closing).
TEST(BarsTest, RemovingThePagesShowsNoneOfThem)
{
    // Counts its show events in the test's own variable, so the count can still be read after the
    // bar has deleted the page.
    struct Page : QWidget {
        int* shown;
        explicit Page(int* counter) : shown(counter) {}
        void showEvent(QShowEvent* e) override
        {
            ++*shown;
            QWidget::showEvent(e);
        }
    };
    QMainWindow frame;
    frame.setCentralWidget(new QWidget);
    auto* bar = new CJTabCtrlBar;
    ASSERT_TRUE(bar->Create(&frame, 32721, "侧边栏", QSize(200, 100),
                            WS_CHILD | WS_VISIBLE | CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT));
    int shown = 0;
    // The first page is shown together with the frame, so it is a plain widget; the counter covers
    // the three pages behind it.
    ASSERT_TRUE(bar->AddView("图元库", new QWidget, "图元管理"));
    for (const char* label : {"边界查询", "地标收藏", "卫星库"})
        ASSERT_TRUE(bar->AddView(label, new Page(&shown), label));
    frame.show();
    // Show events arrive as the window comes up; waiting for that makes the count of 0 below mean
    // something.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_EQ(shown, 0) << "only the first page is shown";
    // A QTabWidget that loses its current page makes a neighbour current and shows it. Removing
    // the pages one by one from a visible bar would therefore count here.
    bar->RemoveAllView();
    EXPECT_EQ(bar->GetViewCount(), 0);
    EXPECT_EQ(shown, 0) << "a page was shown while the pages went";
    EXPECT_FALSE(bar->GetTabWidget()->isHidden()) << "the bar shows what comes next";
}

TEST(BarsTest, ChildBarShowsOneWindowOnItsSide)
{
    QMainWindow frame;
    frame.setCentralWidget(new QWidget);
    auto* bar = new CJChildBar;
    ASSERT_TRUE(bar->Create(&frame, 32968, "属性栏", QSize(200, 500),
                            WS_CHILD | WS_VISIBLE | CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT));
    EXPECT_EQ(frame.dockWidgetArea(bar), Qt::RightDockWidgetArea);
    auto* panel = new QWidget;
    bar->SetActiveView(panel);
    EXPECT_EQ(bar->GetActiveView(), panel);
}

TEST(WinExTest, AlphaAndColourKey)
{
    QWidget window;
    EXPECT_TRUE(WINEX::SetLayeredWindowAttributes(&window, RGB(0, 0, 0), 128, LWA_ALPHA));
    // 128 of 255 is about 0.502. The tolerance leaves room for an opacity kept in steps of 1/255,
    // about 0.004.
    EXPECT_NEAR(window.windowOpacity(), 128 / 255.0, 0.01);
    EXPECT_FALSE(WINEX::IsColorKey(&window, RGB(0, 0, 0)));
    // The flag says which argument counts: here the colour key, so the 0 in the alpha place is not
    // a wish for full transparency.
    EXPECT_TRUE(WINEX::SetLayeredWindowAttributes(&window, RGB(0, 0, 0), 0, LWA_COLORKEY));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(WINEX::IsColorKey(&window, RGB(0, 0, 0)));
    EXPECT_FALSE(WINEX::SetLayeredWindowAttributes(nullptr, 0, 0, LWA_ALPHA));
}

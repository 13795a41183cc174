// Undo and redo of the 2D map's item edits as a user gives them: Ctrl+Z and
// Ctrl+Y on the map, and "撤消" and "重做" of the Edit menu, after edits made
// with the mouse tools, the keys, the Edit menu, the property dialog, the
// attribute bar and the item page "图元库"; the bounds of the stack; an item
// undone from its making leaves the item database too.

#include "app/shell/tests/RealMapTest.h"

#include "app/panels/DlgSidepaneDrawItems.h"
#include "app/shell/AttrPanel.h"
#include "app/shell/ItemClipboard.h"
#include "app/shell/ItemUndoStack.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PDView.h"

#include "basekit/DialogEx.h"
#include "basekit/JChildBar.h"
#include "basekit/JTabCtrlBar.h"
#include "paintkit/StcColor.h"
#include "planview/DIEllipse.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DlgBarDesign.h"
#include "planview/DrawItemDB.h"
#include "tilestore/LCMapItems.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

using P = CVec3Temp<double>;
using V = CVec2Temp<double>;

namespace {

// EditItem compares these with the data of the menu's actions, so they must equal the command ids
// the Edit menu was built with.
constexpr UINT ID_UNDO = 57643, ID_REDO = 57644, ID_COPY = 57634, ID_CUT = 57635, ID_PASTE = 57637;

// How the user asks for the undo and the redo.
enum class WAY { KEYS, MENU };
const char* NameOf(WAY way)
{
    return way == WAY::KEYS ? "Ctrl+Z / Ctrl+Y" : "编辑 → 撤消 / 重做";
}

// Fixture on the real map view. Its helpers send Qt mouse and key events or menu commands, so an
// edit takes the path a user's edit takes. Pixel positions in the tests are relative to the place
// and zoom that SetUp sets.
class ItemUndo : public app_testing::RealMapTest {
public:
    // The table's rows use the helpers too.
    using RealMapTest::At;
    using RealMapTest::Click;
    using RealMapTest::Item;
    using RealMapTest::ItemCount;
    using RealMapTest::view;

protected:
    void SetUp() override
    {
        RealMapTest::SetUp();
        // A failed ASSERT in the base ends only the base's SetUp, so this one has to stop by
        // itself before it uses the view.
        if (HasFatalFailure())
            return;
        frame = app.GetMainWnd();
        theOption->m_bQualityFirst = 0;
        theOption->m_bNavBar = 0; // the slider stays out of the clicks
        // Fixed centre and zoom: At() turns pixels into coordinates by them, and PIXEL holds for
        // zoom 10 alone.
        view->Locate(P(116.5, 39.5, 10), 0);
        view->m_bMapReady = 1;
    }

public:
    // A failed ASSERT in a helper returns from the helper, not from the test; a caller that must
    // not go on checks HasFatalFailure.
    void Command(UINT id) { ASSERT_TRUE(view->OnCmdMsg(id, nullptr)) << id; }
    // Moves in four equal steps, the last of them on the target. From (350, 350) to (430, 390) the
    // moves are (370, 360), (390, 370), (410, 380) and (430, 390). The modifiers go with the press
    // and the release, not with the moves.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mousePress(view, Qt::LeftButton, mods, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(view, from + (to - from) * i / 4);
        QTest::mouseRelease(view, Qt::LeftButton, mods, to);
    }
    void DoubleClick(QPoint p)
    {
        // A real mouse gives a single click before the double one, and the tools get to see it
        // here too.
        Click(p);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, p);
    }
    // Answers the next modal dialog by the command, after fill has filled it.
    void AnswerModal(UINT command, std::function<void(CDialogEx*)> fill)
    {
        // Call this before the step that opens the dialog: that step blocks in the dialog's own
        // event loop, and the timer fires inside that loop. A dialog has to follow the call, for
        // the timer polls until it finds one. The view is its parent, so it ends with the view at
        // the latest.
        auto* poll = new QTimer(view);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, command, fill] {
            auto* dlg = dynamic_cast<CDialogEx*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            // Stopped before fill and the command run, so that events handled in them cannot
            // answer a second time. The timer owns this running lambda and its copy of fill, hence
            // deleteLater and not delete.
            poll->stop();
            poll->deleteLater();
            fill(dlg);
            dlg->OnCommand(command);
        });
        poll->start(10);
    }
    // Until the map's notice reached the attribute panel.
    void Settle()
    {
        // The wait runs the event loop, which a posted notice needs to arrive.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !view->m_bAttrNotice; }));
    }

    // The item of the Edit menu with that command.
    QAction* EditItem(UINT id)
    {
        // The menu is found by its visible title, the item by the command id in its data. Submenus
        // are not searched; null when nothing fits.
        for (QAction* top : frame->menuBar()->actions())
            if (top->text() == QString::fromUtf8("编辑(&E)") && top->menu())
                for (QAction* action : top->menu()->actions())
                    if (action->data().toUInt() == id)
                        return action;
        return nullptr;
    }
    // Shown and enabled in the Edit menu, as the menu is when it opens.
    bool Offered(UINT id)
    {
        // A missing item also counts as not offered, so a false result does not prove that the
        // menu has the item. NothingToUndoLeavesTheMenuItemsShownButOff checks that separately.
        QAction* action = EditItem(id);
        if (!action)
            return false;
        // The visible and enabled states are brought up to date here, as no menu is really opened;
        // without it they would date from an earlier edit.
        frame->UpdateCommandUI();
        return action->isVisible() && action->isEnabled();
    }
    void FromMenu(UINT id)
    {
        QAction* action = EditItem(id);
        ASSERT_NE(action, nullptr) << id;
        // A user cannot choose an item that is hidden or off, so the helper fails there and
        // triggers nothing.
        frame->UpdateCommandUI();
        ASSERT_TRUE(action->isVisible() && action->isEnabled()) << id;
        action->trigger();
    }
    void Undo(WAY way)
    {
        if (way == WAY::KEYS)
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        else
            FromMenu(ID_UNDO);
    }
    void Redo(WAY way)
    {
        if (way == WAY::KEYS)
            QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
        else
            FromMenu(ID_REDO);
    }

    // Every listed item in the program's own form, in no order.
    std::multiset<std::string> Items()
    {
        // A multiset, so two equal items count as two and a doubled item does not pass unseen. The
        // items' order on the map is not compared.
        std::multiset<std::string> out;
        // Items are stored in the background, so the list is walked under its lock.
        CSingleLock lock(&view->m_lockItems, TRUE);
        for (CDI_Base* item : view->m_items) {
            const QByteArray bytes = ItemClipboard::Encode({item});
            out.insert(bytes.toStdString());
        }
        return out;
    }
    std::vector<V> Vertices(size_t i)
    {
        // Gives a copy, which stays valid when an undo replaces the item. Squares pass the cast
        // too, being lines with a closed ring. No such item, or one of another kind, gives an
        // empty vector, so check that there is an item before calling front().
        auto* lines = dynamic_cast<CDILines*>(Item(i));
        return lines ? lines->m_vCoords : std::vector<V>();
    }
    // A polygon of 100 x 100 pixels with its top left at (x, y), shown at every zoom.
    CDIPolygon* AddSquare(int x, int y, const char* name = "square")
    {
        // Four corners; the first is not repeated at the end. With (300, 300) the square covers
        // 300 to 400 both ways, so the tests click its middle at (350, 350).
        std::vector<V> ring = {At(x, y), At(x + 100, y), At(x + 100, y + 100), At(x, y + 100)};
        auto* polygon = new CDIPolygon(ring, nullptr, name);
        polygon->zmin = 2;
        polygon->zmax = 23;
        // A known colour to start from: the property dialog's row changes it to another one.
        polygon->m_clrLine = Gdiplus::Color(0xff0000ff);
        // Added by the program and not by a tool, so no undo step arises; the tests count on this
        // for their empty start.
        view->AddDrawItem(polygon, 0, 0);
        return polygon;
    }
    CDILines* AddLine()
    {
        // A right angle with its corner at (400, 300), the vertex that the select tool's row
        // drags.
        std::vector<V> points = {At(300, 300), At(400, 300), At(400, 400)};
        auto* line = new CDILines(points, nullptr, "line");
        line->zmin = 2;
        line->zmax = 23;
        view->AddDrawItem(line, 0, 0);
        return line;
    }

    CMainFrame* frame = nullptr;
};

// A pixel at zoom 10, in degrees of longitude.
constexpr double PIXEL = 360.0 / (256 << 10);

// One edit as the user makes it, and what of the map it is about.
struct EDIT {
    // Goes into the trace, so that a failure names the edit.
    const char* name;
    // Puts the map into the state before the edit. It must leave nothing to undo, which the test
    // checks before act runs.
    std::function<void(ItemUndo&)> prepare;
    // Makes one edit, which has to end as exactly one undo step: after a single undo the test
    // expects nothing more to undo.
    std::function<void(ItemUndo&)> act;
    // What the user sees change, as text.
    std::function<std::string(ItemUndo&)> look;
};

} // namespace

namespace {

// Seven decimals are about a centimetre, far finer than a pixel, so any move by the mouse shows in
// the text. A pair of coordinates in degrees takes 27 characters at most and fits the buffer.
std::string Coords(const std::vector<V>& points)
{
    std::string out;
    char text[64];
    for (const V& p : points) {
        std::snprintf(text, sizeof text, "(%.7f %.7f)", p.x, p.y);
        out += text;
    }
    return out;
}

// For the square of the property dialog's row this gives "old name ff0000ff" before the edit and
// the new name with ffff8000 after it. Null gives "no polygon", as the cast of null is null.
std::string NameAndColour(CDI_Base* item)
{
    auto* polygon = dynamic_cast<CDIPolygon*>(item);
    if (!polygon)
        return "no polygon";
    char text[32];
    std::snprintf(text, sizeof text, " %08x", unsigned(polygon->m_clrLine.GetValue()));
    return std::string(polygon->m_strName.GetString()) + text;
}

// The rows share one map, which the test clears before each pass. An ASSERT in a row leaves just
// its lambda, so the test looks for a fatal failure after prepare and after act. A row added here
// is run by the keys and by the menu.
const EDIT kEdits[] = {
    {"move by the modify tool's tracker", [](ItemUndo& t) { t.AddSquare(300, 300); },
     [](ItemUndo& t) {
         t.Command(CPDView::ID_MODIFY);
         t.Click({350, 350});
         // Without the selection the drag would not move the square, and the failure would show up
         // much later.
         ASSERT_EQ(t.view->m_pSelected.get(), t.Item(0));
         t.Drag({350, 350}, {430, 390});
     },
     [](ItemUndo& t) { return Coords(t.Vertices(0)); }},
    {"an ellipse drawn by a band", [](ItemUndo&) {},
     [](ItemUndo& t) {
         t.Command(40020);
         t.Drag({200, 150}, {400, 300});
     },
     [](ItemUndo& t) {
         CDI_Base* item = t.Item(0);
         // The map starts empty, so the text is "0" before the edit and "1" with the two corners
         // after it. Item(0) is tested for null because look also runs on the empty map.
         return std::to_string(t.ItemCount()) + (item ? Coords({item->lt, item->br}) : std::string());
     }},
    {"deleted by the Delete key", [](ItemUndo& t) { t.AddSquare(300, 300, "kept"); },
     [](ItemUndo& t) {
         t.Command(CPDView::ID_SELECT);
         t.Click({350, 350});
         ASSERT_NE(t.view->m_pSelected.get(), nullptr);
         QTest::keyClick(t.view, Qt::Key_Delete);
     },
     [](ItemUndo& t) {
         // After the delete there is no item to describe, so the text is just "0". After the undo
         // it holds the coordinates, name and colour again: the item must come back whole, not
         // just be counted.
         return std::to_string(t.ItemCount()) + (t.ItemCount() ? Coords(t.Vertices(0)) + NameAndColour(t.Item(0)) : "");
     }},
    {"a vertex dragged by the select tool", [](ItemUndo& t) { t.AddLine(); },
     [](ItemUndo& t) {
         t.Command(CPDView::ID_SELECT);
         t.Click({400, 300}); // the item
         t.Click({400, 300}); // its vertex
         // Moves the corner alone, by 40 pixels right and 40 up; the other two vertices keep their
         // places.
         t.Drag({400, 300}, {440, 260});
     },
     [](ItemUndo& t) { return Coords(t.Vertices(0)); }},
    {"a vertex added by its tool", [](ItemUndo& t) { t.AddLine(); },
     [](ItemUndo& t) {
         t.Command(CPDView::ID_SELECT);
         t.Click({300, 300});
         ASSERT_NE(t.view->m_pSelected.get(), nullptr);
         t.Command(CPDView::ID_ADD_VERTEX);
         // A point off the line, so the new vertex changes the shape and the list of coordinates.
         t.Click({350, 360});
     },
     [](ItemUndo& t) { return Coords(t.Vertices(0)); }},
    {"name and line colour in the property dialog", [](ItemUndo& t) { t.AddSquare(300, 300, "old name"); },
     [](ItemUndo& t) {
         t.Command(CPDView::ID_MODIFY);
         t.Click({350, 350});
         // Set up before the double click, which does not return until the dialog is closed. Name
         // and colour change together under one OK, and one undo has to take both back.
         t.AnswerModal(IDOK, [](CDialogEx* dlg) {
             dlg->findChild<QLineEdit*>(ControlName(1339))->setText(QString::fromUtf8("新名字"));
             auto* picker = dlg->findChild<CStcColor*>(ControlName(1521));
             picker->SetColor(Gdiplus::Color(0xffff8000));
             NotifyPickerParent(picker, 1521);
         });
         t.DoubleClick({350, 350});
     },
     [](ItemUndo& t) { return NameAndColour(t.Item(0)); }},
    {"name typed in the attribute bar",
     [](ItemUndo& t) {
         // The command switches the bar on and off, so it is sent only while the bar is hidden.
         // The bar must be open before the square is selected.
         if (!t.frame->GetAttrBar()->isVisible()) {
             ASSERT_TRUE(t.frame->OnCommand(CMainFrame::ID_ATTR_BAR));
         }
         QCoreApplication::processEvents();
         t.AddSquare(300, 300, "old name");
     },
     [](ItemUndo& t) {
         t.Command(CPDView::ID_SELECT);
         t.Click({350, 350});
         // The panel learns of the selection by a delayed notice. Typing before it has arrived
         // would not reach this item.
         t.Settle();
         ASSERT_EQ(theAttrBar->GetItem(), t.Item(0));
         auto* name = theAttrBar->findChild<QLineEdit*>(ControlName(CAttrPanel::IDC_NAME));
         name->setFocus();
         name->selectAll();
         QTest::keyClicks(name, "Lake Loop");
         // Nine characters are typed, but Return completes them as one edit, and the test allows
         // one step for it.
         QTest::keyClick(name, Qt::Key_Return);
         t.view->setFocus(); // the keys go to the map again
     },
     [](ItemUndo& t) { return NameAndColour(t.Item(0)); }},
    {"cut from the Edit menu", [](ItemUndo& t) { t.AddSquare(300, 300, "cut"); },
     [](ItemUndo& t) {
         t.Command(CPDView::ID_SELECT);
         t.Click({350, 350});
         // Cutting copies and deletes, yet it has to be undone as a single step.
         t.FromMenu(ID_CUT);
     },
     [](ItemUndo& t) { return std::to_string(t.ItemCount()); }},
    {"pasted from the Edit menu",
     [](ItemUndo& t) {
         // The copying belongs to prepare: it changes no item and must leave nothing to undo. The
         // paste then takes the count from 1 to 2.
         t.AddSquare(300, 300, "copied");
         t.Command(CPDView::ID_SELECT);
         t.Click({350, 350});
         t.FromMenu(ID_COPY);
     },
     [](ItemUndo& t) { t.FromMenu(ID_PASTE); },
     [](ItemUndo& t) { return std::to_string(t.ItemCount()); }},
};

} // namespace

TEST_F(ItemUndo, EachEditIsUndoneAndRedoneByKeysAndByTheMenu)
{
    // Nine edits in two ways make 18 passes over undo, redo and undo again.
    for (const EDIT& edit : kEdits)
        for (WAY way : {WAY::KEYS, WAY::MENU}) {
            SCOPED_TRACE(std::string(edit.name) + ", " + NameOf(way));
            // Drops the items and the steps of the pass before; the check for an empty undo below
            // relies on it.
            view->OnClearAllDrawitems();
            view->SetToolMode(1);
            view->setFocus();
            edit.prepare(*this);
            ASSERT_FALSE(HasFatalFailure());
            // As if stored: what the undo puts back must be marked again.
            for (size_t i = 0; i < ItemCount(); ++i)
                Item(i)->m_bModified = 0;
            EXPECT_FALSE(Offered(ID_UNDO)) << "an item added by the program is no edit of the user's";
            // Compared in two forms: the encoded items catch any difference in what is stored of
            // them, while look gives text that can be read in a failure message.
            const auto itemsBefore = Items();
            const std::string before = edit.look(*this);
            edit.act(*this);
            ASSERT_FALSE(HasFatalFailure());
            const auto itemsAfter = Items();
            const std::string after = edit.look(*this);
            // If the edit did nothing, the undo would seem to work, since before and after would
            // be the same.
            ASSERT_NE(after, before) << "the edit was made";
            EXPECT_TRUE(Offered(ID_UNDO));
            EXPECT_FALSE(Offered(ID_REDO));

            Undo(way);
            EXPECT_EQ(edit.look(*this), before);
            EXPECT_EQ(Items(), itemsBefore);
            EXPECT_FALSE(Offered(ID_UNDO)) << "one edit, one step";
            EXPECT_TRUE(Offered(ID_REDO));
            for (size_t i = 0; i < ItemCount(); ++i) {
                // An item whose form is missing from the state after the edit was put back by the
                // undo, and it needs the mark. Items the edit left alone are skipped: after an
                // undone paste, the square that was copied is still in both sets.
                if (!itemsAfter.count(ItemClipboard::Encode({Item(i)}).toStdString())) {
                    // Stored in the background as soon as it is marked.
                    EXPECT_TRUE(Item(i)->m_bModified == 1 || Item(i)->m_nID != 0)
                        << "an item put back is marked for the item database";
                }
            }

            Redo(way);
            EXPECT_EQ(edit.look(*this), after);
            EXPECT_EQ(Items(), itemsAfter);
            EXPECT_TRUE(Offered(ID_UNDO));
            EXPECT_FALSE(Offered(ID_REDO));

            // And back once more.
            Undo(way);
            // The redo must leave its step usable, not just show the right map.
            EXPECT_EQ(edit.look(*this), before);
        }
    // The attribute bar's row opened it; it is closed again so that the next test does not start
    // with it.
    if (frame->GetAttrBar()->isVisible())
        frame->OnCommand(CMainFrame::ID_ATTR_BAR);
}

TEST_F(ItemUndo, ANewEditAfterAnUndoClearsTheRedo)
{
    AddSquare(300, 300);
    Command(CPDView::ID_MODIFY);
    Click({350, 350});
    const std::vector<V> start = Vertices(0);
    Drag({350, 350}, {400, 350});
    const std::vector<V> moved = Vertices(0);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(Vertices(0), start);
    ASSERT_TRUE(Offered(ID_REDO));

    // A click, and the property dialog closed by Cancel, change nothing: no
    // edit, and the redo stays.
    Click({350, 350});
    EXPECT_TRUE(Offered(ID_REDO));
    // Proves that the dialog did open. Otherwise the checks after it would pass without any
    // Cancel.
    bool asked = false;
    AnswerModal(IDCANCEL, [&](CDialogEx*) { asked = true; });
    DoubleClick({350, 350});
    ASSERT_TRUE(asked);
    EXPECT_TRUE(Offered(ID_REDO));
    EXPECT_FALSE(Offered(ID_UNDO));

    // Goes down where the first move went right, so the two results differ and a wrongly kept redo
    // would be noticed.
    Drag({350, 350}, {350, 420});
    const std::vector<V> down = Vertices(0);
    ASSERT_NE(down, start);
    EXPECT_FALSE(Offered(ID_REDO)) << "the new edit took the redo's place";
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Vertices(0), down) << "Ctrl+Y has nothing to redo";
    EXPECT_NE(Vertices(0), moved);

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Vertices(0), start);
    EXPECT_FALSE(Offered(ID_UNDO)) << "the move that was undone is not undone twice";
}

TEST_F(ItemUndo, NothingToUndoLeavesTheMenuItemsShownButOff)
{
    QAction* undo = EditItem(ID_UNDO);
    QAction* redo = EditItem(ID_REDO);
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    frame->UpdateCommandUI();
    EXPECT_TRUE(undo->isVisible());
    EXPECT_TRUE(redo->isVisible());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(undo->text(), QString::fromUtf8("撤消(&U)\tCtrl+Z"));
    EXPECT_EQ(redo->text(), QString::fromUtf8("重做(&R)\tCtrl+Y"));
    // The actions' parent is the menu itself, so this is its list in the order shown. A separator
    // between the two would count as an entry and fail the check.
    const QList<QAction*> items = qobject_cast<QWidget*>(undo->parent())->actions();
    EXPECT_EQ(items.indexOf(redo), items.indexOf(undo) + 1) << "redo right under undo";

    // An item is on the map, but not by an edit of the user, so neither key may touch it.
    AddSquare(300, 300);
    const auto items0 = Items();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Items(), items0);
}

TEST_F(ItemUndo, APolylineDrawnByClicksIsUndoneWhole)
{
    Command(40021);
    for (QPoint p : {QPoint(200, 200), QPoint(300, 220), QPoint(350, 300)})
        Click(p);
    // The right click ends the line without a vertex of its own: three clicks, three vertices.
    Click({350, 300}, Qt::NoModifier, Qt::RightButton); // finished
    ASSERT_EQ(ItemCount(), 1u);
    const std::vector<V> drawn = Vertices(0);
    ASSERT_EQ(drawn.size(), 3u);

    // One undo takes the whole line, not its last vertex.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ItemCount(), 0u);
    EXPECT_FALSE(Offered(ID_UNDO));
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(ItemCount(), 1u);
    EXPECT_EQ(Vertices(0), drawn);
}

TEST_F(ItemUndo, StepsAfterADeleteFindTheItemGivenBack)
{
    // Moved, then deleted: undoing both puts the item back where it was.
    AddSquare(300, 300);
    const auto start = Items();
    Command(CPDView::ID_MODIFY);
    Click({350, 350});
    Drag({350, 350}, {450, 350});
    Command(CPDView::ID_SELECT);
    // The square's middle has moved with the drag, from x = 350 to 450.
    Click({450, 350});
    ASSERT_NE(view->m_pSelected.get(), nullptr);
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(ItemCount(), 0u);

    // Gives back the deleted item, possibly as a new object. The step of the move was recorded for
    // the one deleted, so the next undo has to find its successor.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(ItemCount(), 1u);
    // The top left went from pixel 300 to 400. Two pixels of tolerance allow for the rounding of
    // the mouse positions.
    EXPECT_NEAR(Vertices(0).front().x, At(400, 300).x, 2 * PIXEL) << "back, moved";
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(ItemCount(), 1u) << "the same item, not a second one";
    EXPECT_EQ(Items(), start);
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(ItemCount(), 0u);
}

TEST_F(ItemUndo, TheDesignBarsShapingIsUndoneAndGoesOnFromTheItemAsSelected)
{
    AddSquare(300, 300);
    Command(CPDView::ID_SELECT);
    Click({350, 350});
    ASSERT_NE(view->m_pSelected.get(), nullptr);
    ASSERT_NE(theDesignBar, nullptr);
    auto* operation = theDesignBar->findChild<QComboBox*>(ControlName(1410));
    auto* x = theDesignBar->findChild<QSpinBox*>(ControlName(1411));
    ASSERT_TRUE(operation && x);
    const std::vector<V> start = Vertices(0);
    // "移动", chosen from the list as a user would.
    operation->showPopup();
    QAbstractItemView* list = operation->view();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(2, 0)).center());
    ASSERT_EQ(operation->currentIndex(), 2);
    x->setValue(40);
    const std::vector<V> by40 = Vertices(0);
    ASSERT_NEAR(by40.front().x, start.front().x + 40 * PIXEL, PIXEL / 4);
    // The offset counts from the item as selected: 60 puts it 60 pixels from the start, not 100.
    x->setValue(60);
    ASSERT_NEAR(Vertices(0).front().x, start.front().x + 60 * PIXEL, PIXEL / 4);

    // Each value set in the bar is a step of its own, so this returns to 40 and not to the start.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Vertices(0), by40);
    // The bar goes on from the item as it was selected, not from what the undo left.
    x->setValue(80);
    EXPECT_NEAR(Vertices(0).front().x, start.front().x + 80 * PIXEL, PIXEL / 4);
    // Undoing the 80 gives the state just before it, which is the 40 left by the first undo; the
    // step after that leads to the start.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Vertices(0), by40);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Vertices(0), start);
}

TEST_F(ItemUndo, ClearingTheMapEndsTheHistory)
{
    AddSquare(300, 300);
    Command(CPDView::ID_MODIFY);
    Click({350, 350});
    Drag({350, 350}, {450, 350});
    ASSERT_TRUE(Offered(ID_UNDO));
    // Clearing is not an edit that can be undone: it takes the steps with the items, and Ctrl+Z
    // afterwards brings nothing back.
    ASSERT_TRUE(frame->OnCommand(CPDView::ID_CLEAR_ALL));
    EXPECT_FALSE(Offered(ID_UNDO));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ItemCount(), 0u);
}

// ------------------------------------------------------------ the stack itself

namespace {

// A list of items standing in for the map.
struct LIST {
    // Owns the items. In the tests the list is declared before the stack, and so outlives it; the
    // host's callbacks hold a pointer to this list.
    std::vector<std::unique_ptr<CDI_Base>> items;
    CItemUndoStack::HOST Host()
    {
        CItemUndoStack::HOST host;
        // Compares addresses without reading the item, so it may be asked about one that is
        // already deleted.
        host.isListed = [this](const CDI_Base* item) {
            return std::any_of(items.begin(), items.end(), [&](const auto& p) { return p.get() == item; });
        };
        // Finds an item by its row id, which still fits when the object itself has been replaced.
        host.findStored = [this](int id) -> CDI_Base* {
            for (const auto& p : items)
                if (p->m_nID == id)
                    return p.get();
            return nullptr;
        };
        // Takes ownership of fresh. If live is listed, fresh takes its place and live is
        // destroyed; if it is null or not listed, fresh is appended.
        host.put = [this](CDI_Base* live, CDI_Base* fresh) {
            for (auto& p : items)
                if (p.get() == live) {
                    p.reset(fresh);
                    return;
                }
            items.emplace_back(fresh);
        };
        host.remove = [this](CDI_Base* live) {
            std::erase_if(items, [&](const auto& p) { return p.get() == live; });
        };
        // Only notes the id, so that a test can see which rows the stack asked to delete, and how
        // often.
        host.dropRow = [this](int id) { dropped.push_back(id); };
        return host;
    }
    std::vector<int> dropped;
};

// The caller owns the result; the tests hand it straight to the list.
CDILines* Line(size_t vertices)
{
    std::vector<V> points;
    for (size_t i = 0; i < vertices; ++i)
        points.emplace_back(116 + 0.001 * double(i), 39);
    return new CDILines(points, nullptr, "l");
}

} // namespace

TEST(ItemUndoStack, KeepsTheLastHundredEdits)
{
    LIST list;
    list.items.emplace_back(Line(2));
    CItemUndoStack stack(list.Host());
    auto* line = static_cast<CDILines*>(list.items.front().get());
    for (int i = 0; i < 150; ++i) {
        // The scope's end at the foot of the loop closes the step, so each turn makes one. Touch
        // comes before the change, as the undo needs the state from before it.
        CItemUndoStack::Scope edit(&stack);
        edit.Touch(line);
        line->m_strName.Format("step %d", i + 1);
    }
    EXPECT_EQ(stack.UndoCount(), CItemUndoStack::MAX_STEPS);
    // Undo returns false once nothing is left, which ends the loop.
    while (stack.Undo()) {
    }
    // Step i leaves the name "step i". Of 150 steps the last 100 are kept, numbers 51 to 150, and
    // undoing them all ends at "step 50". The item is read through the list because put may have
    // destroyed the object that line points to.
    EXPECT_EQ(list.items.front()->m_strName, CString("step 50")) << "the fifty oldest edits went";
    EXPECT_EQ(stack.RedoCount(), CItemUndoStack::MAX_STEPS);
}

TEST(ItemUndoStack, OlderStepsGoWhenTheyHoldTooManyBytes)
{
    // Each state of this line is some 2 MB: twenty of them pass the bound.
    LIST list;
    // 2 MB divided by 16 bytes, the size of two doubles, gives 131072 vertices.
    list.items.emplace_back(Line(size_t(2) << 20 >> 4));
    CItemUndoStack stack(list.Host());
    auto* line = static_cast<CDILines*>(list.items.front().get());
    for (int i = 0; i < 20; ++i) {
        CItemUndoStack::Scope edit(&stack);
        edit.Touch(line);
        line->m_nLineWidth = i + 2;
    }
    EXPECT_LE(stack.Bytes(), CItemUndoStack::MAX_BYTES);
    // Loose limits on purpose: the exact number depends on how the stack counts the bytes of a
    // step.
    EXPECT_GT(stack.UndoCount(), 5u);
    EXPECT_LT(stack.UndoCount(), 20u);

    // One edit larger than the bound stays, alone.
    list.items.emplace_back(Line(size_t(40) << 20 >> 4));
    CDI_Base* big = list.items.back().get();
    {
        CItemUndoStack::Scope edit(&stack);
        edit.Touch(big);
        big->m_strName = "big";
    }
    EXPECT_EQ(stack.UndoCount(), 1u);
    ASSERT_TRUE(stack.Undo());
    EXPECT_EQ(list.items.back()->m_strName, CString("l"));
}

TEST(ItemUndoStack, AnItemUndoneFromItsMakingLeavesItsRow)
{
    LIST list;
    CItemUndoStack stack(list.Host());
    {
        CItemUndoStack::Scope edit(&stack);
        list.items.emplace_back(Line(3));
        // Reported once the item is in the list, whereas a changed or deleted item is reported by
        // Touch beforehand.
        edit.Added(list.items.back().get());
    }
    // Stored meanwhile.
    list.items.back()->m_nID = 42;
    list.items.back()->m_bModified = 0;
    ASSERT_TRUE(stack.Undo());
    EXPECT_TRUE(list.items.empty());
    // The undo has to drop the row as well, or the item would be read back from the database.
    EXPECT_EQ(list.dropped, std::vector<int>{42});
    ASSERT_TRUE(stack.Redo());
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items.back()->m_nID, 0) << "a new row for it";
    EXPECT_EQ(list.items.back()->m_bModified, 1);

    // A deleted stored item lost its row with it: it comes back as a new one.
    list.items.back()->m_nID = 43;
    {
        CItemUndoStack::Scope edit(&stack);
        CDI_Base* item = list.items.back().get();
        edit.Touch(item);
        // Needed before the item is destroyed: the scope is still open and closes after clear(),
        // when the pointer is no longer valid.
        stack.Forget(item);
        list.items.clear();
    }
    ASSERT_TRUE(stack.Undo());
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items.back()->m_nID, 0);
    EXPECT_EQ(list.items.back()->m_bModified, 1);
    // Still just 42: the stack did not ask for row 43 to be dropped.
    EXPECT_EQ(list.dropped, std::vector<int>{42});
}

// ------------------------------------------------------------ with the item database

namespace {

class StoredItemUndo : public ItemUndo {
protected:
    // Set in the constructor, which the test framework runs before SetUp, so the value is there
    // when the base sets up the program.
    StoredItemUndo() { m_bDrawItems = true; }
};

} // namespace

TEST_F(StoredItemUndo, AnUndoneDrawingLeavesTheItemDatabaseAndARedoStoresItAgain)
{
    ASSERT_NE(theDrawItemsDB, nullptr);
    // Away from what other tests of this program store.
    view->Locate(P(-33.3, -51.7, 10), 0);
    Command(40020);
    Drag({200, 150}, {400, 300});
    CDI_Base* drawn = view->m_pSelected.get();
    ASSERT_NE(drawn, nullptr);
    // Copied, since the undo removes the item and drawn must not be used after that.
    const V lt = drawn->lt, br = drawn->br;
    // The ellipse drawn, once stored: its row; 0 while it is not (-1: not on the map).
    auto row = [&] {
        CSingleLock lock(&view->m_lockItems, TRUE);
        for (CDI_Base* item : view->m_items)
            if (item->Type() == DI_ELLIPSE && item->lt == lt && item->br == br)
                return item->m_bModified ? 0 : item->m_nID;
        return -1;
    };
    // Asks for the saving, which happens in the background; hence the wait of up to 30 seconds for
    // a row id.
    theDrawItemsDB->SetSaveEvent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row() > 0; }, 30000));
    const int id = row();
    // GetItem gives a new object that the caller owns, here and below, so it goes into a
    // unique_ptr.
    ASSERT_NE(std::unique_ptr<CDI_Base>(theDrawItemsDB->GetItem(id)), nullptr);

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(row(), -1);
    EXPECT_EQ(std::unique_ptr<CDI_Base>(theDrawItemsDB->GetItem(id)), nullptr) << "it would be read back";

    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_GE(row(), 0) << "back, and marked for the item database (or stored already)";
    theDrawItemsDB->SetSaveEvent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row() > 0; }, 30000));
    // Asks for the row anew: the redone ellipse is stored as a new item and need not have the old
    // id.
    std::unique_ptr<CDI_Base> back(theDrawItemsDB->GetItem(row()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Type(), DI_ELLIPSE);
}

TEST_F(StoredItemUndo, ADeleteFromTheItemPageIsUndoneOnTheMap)
{
    view->Locate(P(-33.3, -51.7, 10), 0);
    AddSquare(300, 300, "page A");
    AddSquare(500, 300, "page B");
    // Nothing stays selected on the map, so the delete below can only work on the row chosen in
    // the page.
    view->SelectDrawItem(nullptr);
    auto named = [&](const char* name) {
        CSingleLock lock(&view->m_lockItems, TRUE);
        return std::count_if(view->m_items.begin(), view->m_items.end(),
                             [&](CDI_Base* item) { return item->m_strName == name; });
    };
    auto* page = theLeftBar ? dynamic_cast<CDlgSidepaneDrawItems*>(theLeftBar->GetView(CDlgSidepaneDrawItems::CAPTION))
                            : nullptr;
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(theLeftBar->SetActiveView(CDlgSidepaneDrawItems::CAPTION));
    QCoreApplication::processEvents();
    CLCMapItems* list = page->m_lstItems;
    const std::vector<CDI_Base*>& rows = list->GetItems();
    // Looked up by name, as the page may list other items from the database and the order is not
    // given.
    const auto at = std::find_if(rows.begin(), rows.end(), [](CDI_Base* item) { return item->m_strName == "page A"; });
    ASSERT_NE(at, rows.end());
    const QModelIndex index = list->model()->index(int(at - rows.begin()), CLCMapItems::COL_NAME);
    // The click needs the row inside the visible part; the rectangle of a row scrolled away lies
    // outside the viewport.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
    list->setFocus();
    ASSERT_TRUE(page->OnCommand(CDlgSidepaneDrawItems::ID_DELETE));
    ASSERT_EQ(named("page A"), 0);
    // Just the chosen row went; its neighbour stays through the undo and the redo as well.
    ASSERT_EQ(named("page B"), 1);

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(named("page A"), 1);
    EXPECT_EQ(named("page B"), 1);
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(named("page A"), 0);
}

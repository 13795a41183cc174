// The Edit menu's cut, copy and paste on the 2D map's drawing items through
// the system clipboard, the paste's place, "设置为首页" and the imagery dates
// of the bottom layer, each sent through the main window's command routing.

#include "app/shell/tests/RealMapTest.h"

#include "app/shell/ItemClipboard.h"
#include "app/shell/PDView.h"

#include "basekit/DialogEx.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/DIMarker.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "tilestore/DlgImageDate.h"
#include "tilestore/ImageMgr.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using app_testing::TestApp;
using P = CVec3Temp<double>;
using V = CVec2Temp<double>;

namespace {

// Drives cut, copy and paste of drawing items through the main window and checks the map's item
// list, the clipboard and pixel positions afterwards. Small factories build one item of each kind,
// and several tests repeat their steps over the table of kinds. The fixture sets the map's place
// and the clipboard before each test, so that positions and enabled states start out known. One
// test works on the encoded bytes alone, without a map, and the last two cover the home position
// and the imagery date dialog.
constexpr UINT ID_COPY = 57634, ID_CUT = 57635, ID_PASTE = 57637;

// The caller takes the new item: the tests hold it in a unique_ptr or hand it to the map with
// AddAndSelect. Colour and width are set here because the cut and paste test compares them after
// the round trip.
CDI_Base* Polyline()
{
    std::vector<V> points = {{116.30, 39.90}, {116.36, 39.93}, {116.40, 39.88}};
    auto* item = new CDILines(points, nullptr, "折线甲");
    item->m_clrLine = Gdiplus::Color(0xff123456);
    item->m_nLineWidth = 5;
    return item;
}

CDI_Base* Polygon()
{
    std::vector<V> points = {{116.32, 39.91}, {116.38, 39.91}, {116.35, 39.86}};
    auto* item = new CDIPolygon(points, nullptr, "区域乙");
    item->m_clrLine = Gdiplus::Color(0xff00ff00);
    return item;
}

CDI_Base* Marker()
{
    auto* item = new CDIMarker;
    item->m_strName = "标记丙";
    item->m_strPopup = "弹出文字";
    item->m_bPopup = 1;
    V at(116.35, 39.90);
    item->SetCoord(at);
    return item;
}

// Content and name differ on purpose of the checks: the KML text is expected to show the content,
// not the name.
CDI_Base* Text()
{
    return new CDIText(V(116.34, 39.92), "文字内容", "文本丁");
}

class EditCommands : public app_testing::RealMapTest {
protected:
    void SetUp() override
    {
        RealMapTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the view may not be
        // usable here and the rest must be skipped.
        if (HasFatalFailure())
            return;
        view->SetToolMode(6);
        // Level 11 lies inside the range 9 to 15 that AddAndSelect gives the items.
        view->Locate(P(116.35, 39.9, 11), 0);
        // Replaces whatever an earlier test left on the clipboard, so that paste starts out
        // disabled.
        QGuiApplication::clipboard()->setText("plain text");
    }

    bool Run(UINT id) { return app.GetMainWnd()->OnCommand(id); }
    // Asks the view directly, with no command run. The view must answer for the command even when
    // it is disabled, so an unhandled id fails here instead of passing as disabled.
    bool Enabled(UINT id)
    {
        CCmdUI ui(id, nullptr);
        EXPECT_TRUE(view->OnCmdMsg(id, &ui)) << id;
        return ui.m_bEnabled;
    }
    // The item added to the map and picked with the select tool.
    CDI_Base* AddAndSelect(CDI_Base* item)
    {
        item->CalcBound();
        view->AddDrawItem(item, 0, 0);
        // Narrowed as in its properties (a new item is shown at every level).
        item->zmin = 9;
        item->zmax = 15;
        view->SelectDrawItem(item);
        return item;
    }
    // Copies the list of pointers under the lock that guards it. The result is a snapshot, so it
    // has to be fetched again after each command that adds or removes items.
    std::vector<CDI_Base*> Items()
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        return view->m_items;
    }
    // The result holds for the current view only: after a Locate the same coordinate gives another
    // pixel.
    Gdiplus::PointF Pixel(const V& at)
    {
        V p = at;
        Gdiplus::PointF out;
        view->GetPosByCrood(p, out);
        return out;
    }
    // One point that moves with the item, for measuring how far a paste shifted it. The default
    // case serves polyline and polygon, so it relies on both being CDILines; a kind with another
    // base needs its own case.
    static V Anchor(CDI_Base* item)
    {
        switch (item->Type()) {
        case DI_MARKER: return static_cast<CDIMarker*>(item)->m_vPos;
        case DI_TEXT: return item->m_vCoord;
        default: return static_cast<CDILines*>(item)->m_vCoords.front();
        }
    }
};

// The table keeps a factory and not an item, because each round needs a fresh one and the cut test
// needs a second, equal one to compare with.
struct Kind {
    const char* name;
    std::function<CDI_Base*()> make;
    const char* kml; // what the text form shows of it; null: the kind writes no KML
};

const Kind kKinds[] = {{"polyline", Polyline, "<name>折线甲</name>"},
                       {"polygon", Polygon, "<name>区域乙</name>"},
                       {"marker", Marker, nullptr},
                       {"text", Text, "<name>文字内容</name>"}};

} // namespace

TEST_F(EditCommands, CutAndPasteGiveTheItemBackWhereItWas)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        view->OnClearAllDrawitems();
        // This twin stays off the map, so the comparisons below do not depend on the cut item
        // after it has left the map.
        std::unique_ptr<CDI_Base> original(kind.make());
        AddAndSelect(kind.make());
        EXPECT_TRUE(Enabled(ID_CUT));
        ASSERT_TRUE(Run(ID_CUT));
        EXPECT_TRUE(Items().empty()) << "cut takes the item off the map";
        EXPECT_FALSE(Enabled(ID_CUT)) << "nothing is selected any more";
        ASSERT_TRUE(Enabled(ID_PASTE));
        ASSERT_TRUE(Run(ID_PASTE));
        const std::vector<CDI_Base*> items = Items();
        ASSERT_EQ(items.size(), 1u);
        CDI_Base* pasted = items.front();
        EXPECT_EQ(pasted->Type(), original->Type());
        EXPECT_TRUE((*pasted) == original.get()) << "the same name, place and text";
        EXPECT_EQ(pasted->m_strName, original->m_strName);
        // The levels 9 and 15 were set by AddAndSelect after the item was made, so they can only
        // have come through the clipboard.
        EXPECT_FLOAT_EQ(pasted->zmin, 9);
        EXPECT_FLOAT_EQ(pasted->zmax, 15);
        // A new item, stored as any other.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Storing may finish some time after the paste, so the state is polled for up to
                // 20 seconds. A stored item has an id other than 0 and no pending change.
                CSingleLock lock(&view->m_lockItems, TRUE);
                return pasted->m_nID != 0 && pasted->m_bModified == 0;
            },
            20000));
        EXPECT_TRUE(pasted->m_nFlags & 2) << "the pasted item is the selection";
        if (auto* lines = dynamic_cast<CDILines*>(pasted)) {
            auto* before = static_cast<CDILines*>(original.get());
            EXPECT_EQ(lines->m_clrLine.GetValue(), before->m_clrLine.GetValue());
            EXPECT_EQ(lines->m_nLineWidth, before->m_nLineWidth);
        }
        if (auto* marker = dynamic_cast<CDIMarker*>(pasted))
            EXPECT_EQ(marker->m_strPopup, CString("弹出文字"));
        if (auto* text = dynamic_cast<CDIText*>(pasted))
            EXPECT_EQ(text->m_bstrText.Wide(), static_cast<CDIText*>(original.get())->m_bstrText.Wide());
    }
}

TEST_F(EditCommands, TheEditMenusKeysCutCopyAndPaste)
{
    view->OnClearAllDrawitems();
    CDI_Base* original = AddAndSelect(Polyline());
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    const std::vector<CDI_Base*> both = Items();
    ASSERT_EQ(both.size(), 2u) << "Ctrl+C then Ctrl+V adds a copy";
    // Finds the copy by its address, without relying on the order of the list.
    CDI_Base* pasted = both[0] == original ? both[1] : both[0];
    EXPECT_EQ(pasted->m_strName, CString("折线甲"));
    // The paste has moved the selection to the copy, so this cut takes the copy and leaves the
    // original.
    QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
    const std::vector<CDI_Base*> left = Items();
    ASSERT_EQ(left.size(), 1u) << "Ctrl+X takes the selected copy off";
    // Only the addresses are compared; the cut item must not be read any more.
    EXPECT_NE(left.front(), pasted);
}

TEST_F(EditCommands, CopyPutsTheProgramsFormAndKmlText)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        view->OnClearAllDrawitems();
        CDI_Base* item = AddAndSelect(kind.make());
        ASSERT_TRUE(Run(ID_COPY));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->hasFormat(ItemClipboard::MIME_TYPE));
        const QString text = data->text();
        EXPECT_TRUE(text.startsWith("<?xml")) << text.left(80).toStdString();
        EXPECT_TRUE(text.endsWith("</kml>"));
        // The marker has no expected name, yet the checks above still demand a complete KML
        // document for it.
        if (kind.kml)
            EXPECT_NE(text.indexOf(QString::fromUtf8(kind.kml)), -1) << text.toStdString();
        // Copy leaves the item where it was.
        ASSERT_EQ(Items().size(), 1u);
        EXPECT_EQ(Items().front(), item);
    }
}

TEST_F(EditCommands, TheSelectionDecidesWhatIsCutOrCopied)
{
    CDI_Base* a = AddAndSelect(Polyline());
    CDI_Base* b = AddAndSelect(Text());
    CDI_Base* c = AddAndSelect(Marker());
    // Each AddAndSelect replaced the selection before it, and null clears the last one.
    view->SelectDrawItem(nullptr);
    EXPECT_FALSE(Enabled(ID_COPY));
    EXPECT_FALSE(Enabled(ID_CUT));
    EXPECT_FALSE(Enabled(ID_PASTE)) << "the clipboard holds plain text";
    // The result is left unchecked; what counts is that a copy with nothing selected puts no items
    // on the clipboard.
    Run(ID_COPY);
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(ItemClipboard::MIME_TYPE));
    // Two items a box chose.
    a->m_nFlags |= 2;
    // Setting the flag directly selects a second item beside the first, which SelectDrawItem would
    // not do.
    c->m_nFlags |= 2;
    EXPECT_TRUE(Enabled(ID_COPY));
    ASSERT_TRUE(Run(ID_CUT));
    EXPECT_EQ(Items(), std::vector<CDI_Base*>{b});
    ASSERT_TRUE(Run(ID_PASTE));
    const std::vector<CDI_Base*> items = Items();
    ASSERT_EQ(items.size(), 3u);
    // The uncut text stays first, and the pasted items follow in their old order, polyline before
    // marker.
    EXPECT_EQ(items[1]->Type(), DI_LINES);
    EXPECT_EQ(items[2]->Type(), DI_MARKER);
    EXPECT_FALSE(b->m_nFlags & 2);
    EXPECT_TRUE((items[1]->m_nFlags & 2) && (items[2]->m_nFlags & 2));
    // A click on empty map replaces what the paste chose.
    const Gdiplus::PointF empty = Pixel(V(116.45, 39.80));
    // The point lies outside the items, which keep within 116.30 to 116.40 and 39.88 to 39.93, so
    // the click hits none of them.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(empty.X), int(empty.Y)));
    EXPECT_FALSE(Enabled(ID_COPY));
}

// Each paste steps 16 pixels right and down from the one before. After a copy the first paste
// already steps, since the original still lies there: two pastes end at 32. After a cut the first
// goes back to the free place, so two pastes end at 16.
TEST_F(EditCommands, PasteSteps)
{
    struct Row {
        const char* what;
        bool cut;        // cut instead of copy
        int pastes;      // pastes after it
        double dx, dy;   // pixels from the original of the last paste
    } const rows[] = {
        {"a cut pasted goes back", true, 1, 0, 0},
        {"a copy pasted steps beside its original", false, 1, 16, 16},
        {"a second paste steps again", false, 2, 32, 32},
        {"a cut pasted twice: back, then a step", true, 2, 16, 16},
    };
    for (const Row& row : rows) {
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(std::string(row.what) + " " + kind.name);
            view->OnClearAllDrawitems();
            CDI_Base* item = AddAndSelect(kind.make());
            // Measured before the command, because a cut takes the item off the map.
            const Gdiplus::PointF before = Pixel(Anchor(item));
            ASSERT_TRUE(Run(row.cut ? ID_CUT : ID_COPY));
            for (int n = 0; n < row.pastes; ++n)
                ASSERT_TRUE(Run(ID_PASTE));
            const std::vector<CDI_Base*> items = Items();
            // A copy keeps its original in the list: two pastes give 3 items after a copy, but 2
            // after a cut.
            ASSERT_EQ(items.size(), size_t(row.pastes + (row.cut ? 0 : 1)));
            const Gdiplus::PointF after = Pixel(Anchor(items.back()));
            EXPECT_NEAR(after.X - before.X, row.dx, 0.5);
            EXPECT_NEAR(after.Y - before.Y, row.dy, 0.5);
        }
    }
}

TEST_F(EditCommands, APlaceOutsideTheViewPastesAtTheCentre)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // The previous round left the view at the far place, so each kind has to start by going
        // back.
        view->Locate(P(116.35, 39.9, 11), 0);
        view->OnClearAllDrawitems();
        CDI_Base* item = AddAndSelect(kind.make());
        const V size = item->br - item->lt;
        ASSERT_TRUE(Run(ID_COPY));
        // Far away: the copied place is not in the view.
        view->Locate(P(-74.04, 40.69, 11), 0);
        ASSERT_TRUE(Run(ID_PASTE));
        ASSERT_TRUE(Run(ID_PASTE));
        const std::vector<CDI_Base*> items = Items();
        ASSERT_EQ(items.size(), 3u);
        CVec2Temp<double> middle;
        // Item 0 is the original, 1 the first paste and 2 the second. The centre of the bounds is
        // tested, not the anchor, because a line's anchor is its first point.
        items[1]->GetBoundCenter(middle);
        const Gdiplus::PointF at = Pixel(middle);
        // The division drops half a pixel when the size is odd, which the tolerance of 1 covers.
        EXPECT_NEAR(at.X, view->m_szClient.cx / 2, 1);
        EXPECT_NEAR(at.Y, view->m_szClient.cy / 2, 1);
        const V pastedSize = items[1]->br - items[1]->lt;
        EXPECT_NEAR(pastedSize.x, size.x, 1e-9) << "moved, not changed";
        // The second paste steps from the first.
        const Gdiplus::PointF first = Pixel(Anchor(items[1])), second = Pixel(Anchor(items[2]));
        EXPECT_NEAR(second.X - first.X, 16, 0.5);
        EXPECT_NEAR(second.Y - first.Y, 16, 0.5);
    }
}

TEST_F(EditCommands, PasteIsOfferedOnlyForTheProgramsItems)
{
    EXPECT_FALSE(Enabled(ID_PASTE));
    auto* damaged = new QMimeData;
    // The length is given because the data holds zero bytes; without it the array would end before
    // the first of them. The clipboard takes ownership of the object in the next call.
    damaged->setData(ItemClipboard::MIME_TYPE, QByteArray("\x01\x00\x00\x00\x05\x00", 6));
    QGuiApplication::clipboard()->setMimeData(damaged);
    // The format's presence alone enables paste; the content is only read when the command runs.
    EXPECT_TRUE(Enabled(ID_PASTE));
    EXPECT_TRUE(Run(ID_PASTE));
    EXPECT_TRUE(Items().empty()) << "damaged bytes paste nothing";
    AddAndSelect(Text());
    Run(ID_COPY);
    EXPECT_TRUE(Enabled(ID_PASTE));
    QGuiApplication::clipboard()->setText("other");
    EXPECT_FALSE(Enabled(ID_PASTE)) << "the clipboard changed";
}

TEST(ItemClipboardBytes, OtherVersionsAndCutBytesReadAsNothing)
{
    std::unique_ptr<CDI_Base> line(Polyline());
    line->zmin = 3;
    line->zmax = 12;
    int count = 0;
    const QByteArray bytes = ItemClipboard::Encode({line.get()}, &count);
    ASSERT_EQ(count, 1);
    std::vector<std::unique_ptr<CDI_Base>> out;
    ASSERT_TRUE(ItemClipboard::Decode(bytes, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE((*out.front()) == line.get());
    EXPECT_FLOAT_EQ(out.front()->zmin, 3);
    // The list still holds the item decoded above, so the first round also shows that a failed
    // Decode empties it. The last length is a single byte short.
    for (int cut : {1, 4, 8, int(bytes.size()) - 1}) {
        EXPECT_FALSE(ItemClipboard::Decode(bytes.left(cut), out)) << cut;
        EXPECT_TRUE(out.empty());
    }
    QByteArray other = bytes;
    // The first byte carries the version. Writing to the copy detaches it, so the shared original
    // bytes stay as they were.
    other[0] = 2;
    EXPECT_FALSE(ItemClipboard::Decode(other, out)) << "another version";
    QByteArray badZoom = bytes;
    const float inverted[2] = {12, 3};
    // The last 8 bytes are the item's two floats, zmin and zmax: 3 and 12 become 12 and 3. They
    // are copied as bytes because their place in the array need not be aligned for a float.
    std::memcpy(badZoom.data() + badZoom.size() - 8, inverted, 8);
    EXPECT_FALSE(ItemClipboard::Decode(badZoom, out)) << "a zoom range upside down";
}

TEST_F(EditCommands, SetHomeThenHomeComesBack)
{
    view->SetToolMode(1);
    view->Locate(P(121.47, 31.23, 9), 0);
    // Read back from the view, so that the later comparisons use the position it really took.
    const P home = view->GetViewCenter();
    CCmdUI ui(CPDView::ID_SET_HOME, nullptr);
    ASSERT_TRUE(view->OnCmdMsg(CPDView::ID_SET_HOME, &ui));
    EXPECT_TRUE(ui.m_bEnabled);
    ASSERT_TRUE(Run(CPDView::ID_SET_HOME));
    view->Locate(P(2.35, 48.85, 5), 0);
    // Without a real move the check after the home command would pass even if that command did
    // nothing.
    ASSERT_NE(view->GetViewCenter(), home);
    ASSERT_TRUE(Run(CPDView::ID_HOME));
    EXPECT_EQ(view->GetViewCenter(), home);
    // The fallback of zeros differs from the home set here, so a missing entry fails the check.
    EXPECT_EQ(theRegFile->GetVec3Double("home", P(0, 0, 0)), home) << "kept for the next start";
}

TEST_F(EditCommands, ImageDatesOfTheBottomLayer)
{
    const MAPSERVER_PTR bottom = CImageMgr::GetBottomShownLayer();
    ASSERT_NE(bottom, nullptr) << "the test catalogue shows a layer";
    EXPECT_TRUE(Enabled(CPDView::ID_IMAGE_DATE));
    // Both stay empty if the dialog does not appear, and the comparisons at the end then fail.
    QString layer, centre;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = dynamic_cast<CDlgImageDate*>(QApplication::activeModalWidget())) {
            layer = dialog->findChild<QLabel*>(ControlName(CDlgImageDate::IDC_LAYER))->text();
            centre = dialog->findChild<QLabel*>(ControlName(CDlgImageDate::IDC_CENTER))->text();
            dialog->reject();
        }
    });
    // Has to run before the command, which returns only after the handler has closed the dialog.
    poll.start(5);
    ASSERT_TRUE(Run(CPDView::ID_IMAGE_DATE));
    poll.stop();
    EXPECT_EQ(layer, QString::fromUtf8("图层: ") + QString::fromUtf8(bottom->GetFullName().GetString()));
    const P at = view->GetViewCenter();
    // Six decimals for the position and a level cut to a whole number: a centre of 116.35, 39.9 at
    // level 11 reads 116.350000, 39.900000 and 11.
    EXPECT_EQ(centre, QString::fromUtf8("中心: 经度 %1, 纬度 %2, 级别 %3")
                          .arg(at.x, 0, 'f', 6)
                          .arg(at.y, 0, 'f', 6)
                          .arg(int(at.z)));
}

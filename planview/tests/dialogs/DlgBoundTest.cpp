// The region-bound dialogs: corner fields, clipboard text, bound files, the
// live rectangle, the derived dialogs' fields and the rectangle picked on a map.

#include "planview/DlgBound.h"
#include "planview/DlgRegion.h"
#include "planview/DlgRegionGEApp.h"
#include "planview/DlgRgnAddrExp.h"
#include "planview/DlgRgnDemDown.h"
#include "planview/DlgRgnDemExp.h"

#include "basekit/FileUtil.h"
#include "geodex/Coordinate.h"
#include "opt/RegFile.h"
#include "planview/tests/TestView.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cfloat>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace ts = testing_support;

namespace {

// A view that records the rectangles it is given; optionally with a window.
class CBoundView : public CTestView {
public:
    explicit CBoundView(VIEW_TYPE type = VIEW_PD) : CTestView(type) {}
    void SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br) override { m_bounds.push_back({lt, br}); }
    QWidget* GetWnd() override { return m_wnd; }
    std::vector<std::pair<CVec2Temp<double>, CVec2Temp<double>>> m_bounds;
    QWidget* m_wnd = nullptr;
};

// Must be declared after the views it is given: destruction runs in reverse, so the globals get
// their old values before those views are gone.
class ScopedViews {
public:
    ScopedViews(CChildView* map, CChildView* active) : m_map(the2dMap), m_active(theActiveView)
    {
        the2dMap = map;
        theActiveView = active;
    }
    ~ScopedViews()
    {
        the2dMap = m_map;
        theActiveView = m_active;
    }

private:
    CChildView* m_map;
    CChildView* m_active;
};

// Gives a test its own empty profile, so values stored by one test are not met by the next. The
// old pointer is put back before m_reg is destroyed.
class ScopedRegFile {
public:
    ScopedRegFile() : m_previous(theRegFile) { theRegFile = &m_reg; }
    ~ScopedRegFile() { theRegFile = m_previous; }
    CRegFile m_reg;

private:
    CRegFile* m_previous;
};

// The controls carry their id in decimal as object name. An id without a line edit gives null,
// which Value and Type would dereference, so pass them ids the dialog really has.
QLineEdit* Field(QWidget* dlg, UINT id) { return dlg->findChild<QLineEdit*>(QString::number(id)); }
double Value(QWidget* dlg, UINT id) { return Field(dlg, id)->text().toDouble(); }

void Type(QWidget* dlg, UINT id, const char* text)
{
    // Selecting first makes the keys replace the old text. The keys arrive one by one, so a
    // handler on the field sees the partial texts as well: "200" passes through "2" and "20".
    QLineEdit* edit = Field(dlg, id);
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromUtf8(text));
}

void Open(CDialogEx& dlg)
{
    dlg.show();
    QCoreApplication::processEvents();
}

// The profile key is the caller's name with "-lt" or "-br" added, so dialogs using different names
// do not overwrite each other's corners.
TEST(DlgBound, StartsFromTheExactDefaultCornersAndKeepsThemUnderTheCallersKey)
{
    ScopedRegFile reg;
    CDlgBound dlg(CDlgRgnAddrExp::IDD, nullptr, nullptr);
    EXPECT_EQ(dlg.m_lt.x, 120.0);
    // This is 36.48 stored as a float and widened to double, like the 120.8 and 36.04 below. A
    // default written as the double 36.48 would fail the exact comparison.
    EXPECT_EQ(dlg.m_lt.y, 36.47999954223633);
    EXPECT_EQ(dlg.m_br.x, 120.80000305175781);
    EXPECT_EQ(dlg.m_br.y, 36.040000915527344);
    dlg.m_lt = CVec2Temp<double>(1, 2);
    dlg.m_br = CVec2Temp<double>(3, -4);
    dlg.WriteProfile("TileExp");
    EXPECT_EQ(reg.m_reg.GetVec2Double("TileExp-lt", {}).y, 2);
    EXPECT_EQ(reg.m_reg.GetVec2Double("TileExp-br", {}).y, -4);
    CDlgBound other(CDlgRgnAddrExp::IDD, nullptr, nullptr);
    other.ReadProfile("TileExp");
    EXPECT_EQ(other.m_br.x, 3);
    // The corners now hold the values read from "TileExp". A name without stored corners must
    // replace them by the defaults and not leave 2 in place.
    other.ReadProfile("Unknown");
    EXPECT_EQ(other.m_lt.y, 36.47999954223633);
}

// The fields come in the order west, north, east, south. Fewer than four leave the corners alone,
// while text that is no number counts as 0 and still reports a change.
TEST(DlgBound, ClipboardTextParsing)
{
    const struct {
        const char* text;
        bool changed;
        double w, n, e, s;
    } rows[] = {
        {"1,2,3", false, 9, 9, 9, 9},
        {"", false, 9, 9, 9, 9},
        {"a,b,c,d", true, 0, 0, 0, 0},
        {"120.5,37.25,121,36", true, 120.5, 37.25, 121, 36},
        {" -1.5 , 2x,3,4,5", true, -1.5, 2, 3, 4},
    };
    for (const auto& row : rows) {
        // The 9s show whether the parser wrote anything: "1,2,3" must leave them, "a,b,c,d" must
        // turn them into 0. In the last row "2x" gives 2, the spaces are skipped and the fifth
        // value is ignored.
        CVec2Temp<double> lt(9, 9), br(9, 9);
        EXPECT_EQ(BoundFromText(row.text, lt, br), row.changed) << row.text;
        EXPECT_EQ(lt.x, row.w) << row.text;
        EXPECT_EQ(lt.y, row.n) << row.text;
        EXPECT_EQ(br.x, row.e) << row.text;
        EXPECT_EQ(br.y, row.s) << row.text;
    }
    // Compared exactly, so the text has to carry enough digits to give back the same double:
    // 120.123456789 would not survive six decimals.
    const CVec2Temp<double> lt(120.123456789, 36.5), br(-0.1, -89.99);
    CVec2Temp<double> a, b;
    ASSERT_TRUE(BoundFromText(BoundToText(lt, br), a, b));
    EXPECT_EQ(a.x, lt.x);
    EXPECT_EQ(b.y, br.y);
}

TEST(DlgBound, CopyInOneDialogPastesIntoAnother)
{
    ts::ScopedMessageBoxAnswers answers;
    CBoundView view;
    ScopedViews views(&view, &view);
    CDlgRegion first(1, &view, nullptr);
    first.m_lt = CVec2Temp<double>(100.25, 40.5);
    first.m_br = CVec2Temp<double>(110.75, 30.125);
    Open(first);
    // Copying reports its success in a message box. The scoped answers record it, so the test can
    // check the text without a user closing the box.
    first.OnCommand(CDlgBound::ID_EDIT_COPY);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CString("区域范围已复制到剪贴板"));

    CDlgRgnAddrExp second(&view, nullptr);
    Open(second);
    second.OnCommand(CDlgBound::ID_EDIT_PASTE);
    EXPECT_EQ(second.m_lt.x, 100.25);
    EXPECT_EQ(second.m_br.y, 30.125);
    // A paste has to reach three places: the members, the fields and the rectangle on the view.
    EXPECT_EQ(Value(&second, CDlgBound::IDC_EAST), 110.75);
    EXPECT_EQ(view.m_bounds.back().first.x, 100.25);

    // Four words that are no numbers: every corner 0, shown.
    CopyTextToClipboard("west,north,east,south");
    second.OnCommand(CDlgBound::ID_EDIT_PASTE);
    EXPECT_EQ(Field(&second, CDlgBound::IDC_WEST)->text(), "0");
    EXPECT_EQ(second.m_br.y, 0);
    // Two commas change nothing.
    CopyTextToClipboard("1,2,3");
    second.OnCommand(CDlgBound::ID_EDIT_PASTE);
    // Still the 0 from the paste before; a parser that stored what it could would have left 1
    // here.
    EXPECT_EQ(second.m_lt.x, 0);
}

TEST(DlgBound, TypedCornersAreClampedOrderedAndFollowedByTheRectangle)
{
    CBoundView view;
    ScopedViews views(&view, &view);
    CDlgRgnAddrExp dlg(&view, nullptr);
    Open(dlg);
    // Opening alone sends the rectangle once, before a key is typed.
    ASSERT_EQ(view.m_bounds.size(), 1u);

    // A value out of range goes to the field's own outer edge, not to the nearest limit: 200 in
    // the west field gives -180, and -95 in the north field gives 90. The last row shows that a
    // value within range stays as typed.
    const struct {
        UINT id;
        const char* text;
        double shown;
    } rows[] = {
        {CDlgBound::IDC_WEST, "200", -180},
        {CDlgBound::IDC_NORTH, "-95", 90},
        {CDlgBound::IDC_EAST, "181", 180},
        {CDlgBound::IDC_SOUTH, "-91", -90},
        {CDlgBound::IDC_WEST, "121.5", 121.5},
    };
    for (const auto& row : rows) {
        Type(&dlg, row.id, row.text);
        EXPECT_EQ(Value(&dlg, row.id), row.shown) << row.id << " " << row.text;
    }

    // The south field moves the rectangle like the others.
    const size_t before = view.m_bounds.size();
    Type(&dlg, CDlgBound::IDC_SOUTH, "10");
    ASSERT_GT(view.m_bounds.size(), before);
    EXPECT_EQ(view.m_bounds.back().second.y, 10);

    // West east of east and south north of north: the view gets them in order,
    // the fields keep what was typed until OK.
    Type(&dlg, CDlgBound::IDC_WEST, "122");
    Type(&dlg, CDlgBound::IDC_EAST, "120");
    Type(&dlg, CDlgBound::IDC_NORTH, "30");
    Type(&dlg, CDlgBound::IDC_SOUTH, "40");
    const auto& shown = view.m_bounds.back();
    // West 122 and east 120 arrive as 120 and 122. For the latitudes the greater comes first, so
    // north 30 and south 40 arrive as 40 and 30.
    EXPECT_EQ(shown.first.x, 120);
    EXPECT_EQ(shown.second.x, 122);
    EXPECT_EQ(shown.first.y, 40);
    EXPECT_EQ(shown.second.y, 30);
    EXPECT_EQ(Value(&dlg, CDlgBound::IDC_WEST), 122);
    dlg.OnCommand(IDOK);
    EXPECT_EQ(dlg.result(), IDOK);
    // The members are put in order as well, so the caller of the dialog can rely on m_lt being the
    // north-west corner after OK.
    EXPECT_EQ(dlg.m_lt.x, 120);
    EXPECT_EQ(dlg.m_br.x, 122);
    EXPECT_EQ(dlg.m_lt.y, 40);
    EXPECT_EQ(dlg.m_br.y, 30);
    // Closing removes the rectangle.
    EXPECT_EQ(view.m_bounds.back().first.x, DBL_MAX);
}

TEST(DlgBound, AFieldThatIsNoNumberStopsOkWithTheFrameworksMessage)
{
    ts::ScopedMessageBoxAnswers answers;
    CDlgRgnAddrExp dlg(nullptr, nullptr);
    Open(dlg);
    // Without a view the corners cannot be edited, but their text is still taken.
    EXPECT_FALSE(Field(&dlg, CDlgBound::IDC_WEST)->isEnabled());
    // A disabled field refuses keys but accepts setText, which is how the bad text gets in here.
    Field(&dlg, CDlgBound::IDC_EAST)->setText("x");
    dlg.OnCommand(IDOK);
    // OK was refused, so the dialog is still open and has to be ended with reject below.
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CString("请输入一个数字。"));
    dlg.reject();
}

TEST(DlgBound, BoundFilesAreWrittenWithCrLfAndReadWithAnyLineEnds)
{
    const auto folder = ts::MakeTempFolder("kbd");
    const std::string path = (folder / "a.kbd").string();
    ASSERT_TRUE(WriteBoundFile(path.c_str(), CVec2Temp<double>(120.5, 36.25), CVec2Temp<double>(-1, -0.5)));
    const auto bytes = ts::ReadFileBytes(path);
    // One number a line in the order west, north, east, south, with no line end after the last.
    // The bytes are compared, since reading as text could hide the difference between the two
    // kinds of line end.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "120.5\r\n36.25\r\n-1\r\n-0.5");

    const struct {
        const char* text;
        double w, n, e, s;
    } rows[] = {
        {"120.5\n36.25\n-1\n-0.5", 120.5, 36.25, -1, -0.5},
        {"120.5\r\n36.25\r\n-1\r\n-0.5\r\n", 120.5, 36.25, -1, -0.5},
        {"\n\n   120.5\r\n\r\n \t36.25\n\n  -1\n   \n-0.5", 120.5, 36.25, -1, -0.5},
        {"1\n2", 1, 2, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        // The 9s must be overwritten even when lines are missing, unlike with clipboard text:
        // "1\n2" gives 1, 2, 0, 0 and an empty text gives four zeros. Blank lines do not count as
        // values, and leading spaces and tabs are skipped.
        CVec2Temp<double> lt(9, 9), br(9, 9);
        BoundFromFileText(row.text, lt, br);
        EXPECT_EQ(lt.x, row.w) << row.text;
        EXPECT_EQ(lt.y, row.n) << row.text;
        EXPECT_EQ(br.x, row.e) << row.text;
        EXPECT_EQ(br.y, row.s) << row.text;
    }
}

TEST(DlgBound, SaveAndOpenThroughTheMenuAndUnwritableOrMissingFilesAreReported)
{
    ts::ScopedMessageBoxAnswers answers;
    CBoundView view;
    ScopedViews views(&view, &view);
    const auto folder = ts::MakeTempFolder("kbd-menu");
    CString answer;
    // Takes the place of the file dialog, which would wait for a user. The lambda holds answer by
    // reference, so assigning to it chooses the file for the next command. The former asker must
    // be put back before answer goes out of scope.
    CDlgBound::FileAsker previous = CDlgBound::SetFileAsker([&](bool) { return answer; });

    CDlgRgnAddrExp dlg(&view, nullptr);
    Open(dlg);
    std::unique_ptr<QMenu> menu(dlg.BuildContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    // The empty texts are the separators between the groups.
    EXPECT_EQ(texts, QStringList({"复制", "粘贴", "", "打开", "保存", "", "全球范围"}));

    answer = (folder / "saved.kbd").string().c_str();
    dlg.OnCommand(CDlgBound::ID_FILE_SAVE);
    EXPECT_TRUE(answers.Asked().empty());
    // The leading blank line and the space check that the menu command reads files as loosely as
    // BoundFromFileText does.
    ts::WriteFileBytes(folder / "other.kbd", {'\n', ' ', '1', '\n', '2', '\n', '3', '\n', '4'});
    answer = (folder / "other.kbd").string().c_str();
    dlg.OnCommand(CDlgBound::ID_FILE_OPEN);
    EXPECT_EQ(dlg.m_lt.x, 1);
    EXPECT_EQ(dlg.m_br.y, 4);
    EXPECT_EQ(Value(&dlg, CDlgBound::IDC_EAST), 3);
    EXPECT_EQ(view.m_bounds.back().second.x, 3);
    // The first file was written with the default corners, so opening it must bring back 120 in
    // place of the 1 just read.
    answer = (folder / "saved.kbd").string().c_str();
    dlg.OnCommand(CDlgBound::ID_FILE_OPEN);
    EXPECT_EQ(dlg.m_lt.x, 120.0);

    // Without write permission on the folder no new file can be created in it. The permission
    // returns straight after the save, as the folder is still needed.
    chmod(folder.c_str(), 0500);
    answer = (folder / "denied.kbd").string().c_str();
    dlg.OnCommand(CDlgBound::ID_FILE_SAVE);
    chmod(folder.c_str(), 0700);
    // Root may write in spite of the folder's mode, so for that user the save succeeds and there
    // is no message to check.
    if (geteuid() != 0) {
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_NE(answers.Asked()[0].text.Find("denied.kbd"), -1);
    }
    // Counted afresh, because the number so far is 1 or 0 depending on the user running the test.
    const size_t asked = answers.Asked().size();
    answer = (folder / "missing.kbd").string().c_str();
    dlg.OnCommand(CDlgBound::ID_FILE_OPEN);
    ASSERT_EQ(answers.Asked().size(), asked + 1);
    EXPECT_NE(answers.Asked().back().text.Find("missing.kbd"), -1);
    // A file that cannot be opened leaves the corners as they were, not at 0 as an empty file
    // would.
    EXPECT_EQ(dlg.m_lt.x, 120.0);
    CDlgBound::SetFileAsker(previous);
    dlg.reject();
}

// The northern limit is 85 or 90 and the southern one is its negative. The rows give 90 for scheme
// 5, and for the two GE views even with scheme 1, while the 3D view stays at 85 with scheme 1.
TEST(DlgBound, WholeWorldFollowsTheViewAndTheScheme)
{
    const struct {
        VIEW_TYPE active;
        int scheme;
        double north;
    } rows[] = {{VIEW_PD, 1, 85}, {VIEW_PD, 5, 90}, {VIEW_GEAPP, 1, 90}, {VIEW_GEPLUGIN, 1, 90}, {VIEW_3D, 1, 85}};
    for (const auto& row : rows) {
        CBoundView map;
        map.m_nCoordMap = row.scheme;
        CBoundView active(row.active);
        // In the VIEW_PD rows the map is the active view itself. In the others a second view is
        // active, yet the rectangle still has to arrive at the map.
        ScopedViews views(&map, row.active == VIEW_PD ? static_cast<CChildView*>(&map) : &active);
        CDlgRgnAddrExp dlg(&map, nullptr);
        Open(dlg);
        dlg.OnCommand(CDlgBound::ID_ALL_WORLD);
        EXPECT_EQ(dlg.m_lt.x, -180);
        EXPECT_EQ(dlg.m_lt.y, row.north) << row.active << " " << row.scheme;
        EXPECT_EQ(dlg.m_br.y, -row.north);
        EXPECT_EQ(Value(&dlg, CDlgBound::IDC_NORTH), row.north);
        EXPECT_EQ(map.m_bounds.back().first.y, row.north);
        dlg.reject();
    }
}

// Covers the level lists for the ordinary scheme, for a dialog with one level, for a dialog
// without levels and for the scheme whose corners cannot be edited.
TEST(DlgRegion, LevelsFollowTheSchemeAndTheFromLevel)
{
    ScopedRegFile reg;
    CBoundView map;
    ScopedViews views(&map, &map);
    {
        CDlgRegion dlg(1, &map, nullptr);
        dlg.m_nZoomFrom = 10;
        dlg.m_nZoomTo = 12;
        Open(dlg);
        auto* from = dlg.findChild<QComboBox*>("1220");
        auto* to = dlg.findChild<QComboBox*>("1221");
        // Levels 2 to 22 make 21 entries, so the index of a level is the level less 2. The indexes
        // below are written as 21 - 2 and 5 - 2 for that reason.
        ASSERT_EQ(from->count(), 21);
        EXPECT_EQ(from->itemText(0), "2");
        EXPECT_EQ(from->itemText(20), "22");
        EXPECT_EQ(from->currentText(), "10");
        EXPECT_EQ(to->currentText(), "12");
        from->setCurrentIndex(21 - 2);
        dlg.OnSelchangeZoom0();
        // The checked values agree with a second level three above the first, held to the highest
        // in the list: 21 would give 24 and becomes 22, while 5 gives 8.
        EXPECT_EQ(to->currentText(), "22");
        from->setCurrentIndex(5 - 2);
        dlg.OnSelchangeZoom0();
        EXPECT_EQ(to->currentText(), "8");
        dlg.OnCommand(IDOK);
        EXPECT_EQ(dlg.m_nZoomFrom, 5);
        EXPECT_EQ(dlg.m_nZoomTo, 8);
        // One entry from opening and one from the removal on closing; changing the levels sends no
        // rectangle.
        EXPECT_EQ(map.m_bounds.size(), 2u);
    }
    {
        CDlgRegion dlg(1, &map, nullptr);
        // A second level of -1 asks for a single level: its list and the control 1504 disappear
        // while the first list stays.
        dlg.m_nZoomTo = -1;
        Open(dlg);
        EXPECT_FALSE(dlg.findChild<QComboBox*>("1221")->isVisible());
        EXPECT_FALSE(dlg.findChild<QWidget*>("1504")->isVisible());
        EXPECT_TRUE(dlg.findChild<QComboBox*>("1220")->isVisible());
        dlg.reject();
    }
    {
        // With 0 as first argument the four level controls are hidden altogether.
        CDlgRegion dlg(0, &map, nullptr);
        Open(dlg);
        for (const char* id : {"1532", "1504", "1220", "1221"})
            EXPECT_FALSE(dlg.findChild<QWidget*>(id)->isVisible()) << id;
        dlg.reject();
    }
    // Emptied here so that the check at the end proves that this scheme sends no rectangle at all,
    // neither on opening nor on closing.
    map.m_bounds.clear();
    map.m_nCoordMap = CDlgRegion::SCHEME_CITY3D;
    {
        CDlgRegion dlg(1, &map, nullptr);
        dlg.m_nZoomFrom = 3;
        dlg.m_nZoomTo = 5;
        Open(dlg);
        auto* from = dlg.findChild<QComboBox*>("1220");
        // Here the levels run from 0 to 9, so index and level are the same number: index 8 is
        // level 8, and the second list stops at 9 instead of 11.
        ASSERT_EQ(from->count(), 10);
        EXPECT_EQ(from->itemText(9), "9");
        EXPECT_EQ(from->currentText(), "3");
        EXPECT_FALSE(Field(&dlg, CDlgBound::IDC_WEST)->isEnabled());
        from->setCurrentIndex(8);
        dlg.OnSelchangeZoom0();
        EXPECT_EQ(dlg.findChild<QComboBox*>("1221")->currentText(), "9");
        dlg.OnCommand(IDOK);
        EXPECT_EQ(dlg.m_nZoomFrom, 8);
        EXPECT_EQ(dlg.m_nZoomTo, 9);
    }
    EXPECT_TRUE(map.m_bounds.empty());
}

TEST(DlgRgnDemExp, SnapsTheHandedBackCornersToTheTileGridWhileTheFieldsKeepTheTypedValues)
{
    ScopedRegFile reg;
    CBoundView map;
    ScopedViews views(&map, &map);
    // The order matters, as both passes share one profile. The first finds no stored step and
    // shows 90, then stores 30 on OK, which the second pass shows at the start.
    for (int normalize : {1, 0}) {
        CDlgRgnDemExp dlg(&map, nullptr);
        dlg.m_lt = CVec2Temp<double>(-0.0123, 36.654321);
        dlg.m_br = CVec2Temp<double>(120.123456, -36.5);
        Open(dlg);
        auto* step = dlg.findChild<QSpinBox*>("1315");
        EXPECT_EQ(step->value(), normalize ? 90 : 30);
        EXPECT_EQ(step->minimum(), 1);
        EXPECT_EQ(step->maximum(), 6378137);
        step->setValue(30);
        if (normalize)
            dlg.findChild<QCheckBox*>("1110")->click();
        // Turning on the snapping must not touch the fields; it applies to the corners handed back
        // after OK, which is why the same field is read again afterwards.
        EXPECT_EQ(Value(&dlg, CDlgBound::IDC_EAST), 120.123456);
        dlg.OnCommand(IDOK);
        ASSERT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(reg.m_reg.GetLong("DDS", 0), 30);
        EXPECT_EQ(Value(&dlg, CDlgBound::IDC_EAST), 120.123456);
        if (!normalize) {
            EXPECT_EQ(dlg.m_br.x, 120.123456);
            EXPECT_EQ(dlg.m_br.y, -36.5);
            continue;
        }
        // The expected value takes the dialog's path: through float to whole metres, then down to
        // a multiple of 256 by integer division, so 1000 would become 768. That division cuts
        // towards zero, so -1000 would become -768, not -1024.
        const int east = CCoordinate::LongitudeToMeter(120.123456f);
        EXPECT_EQ(dlg.m_br.x, CCoordinate::MeterToLongitude(east / 256 * 256));
        // The two checks belong together: the corner has moved, but by less than a hundredth of a
        // degree.
        EXPECT_NE(dlg.m_br.x, 120.123456);
        EXPECT_NEAR(dlg.m_br.x, 120.123456, 0.01);
        EXPECT_EQ(dlg.m_lt.x, CCoordinate::MeterToLongitude(CCoordinate::LongitudeToMeter(-0.0123f) / 256 * 256));
        EXPECT_EQ(dlg.m_br.y, CCoordinate::MeterToLatitude(CCoordinate::LatitudeToMeter(-36.5f) / 256 * 256));
    }
}

TEST(DlgRgnDemDown, GridSettingsAreReadAndStored)
{
    ScopedRegFile reg;
    // Stored before the dialog is built, so that it opens with the grid on and 10 and 20 as its
    // size.
    reg.m_reg.SetBool("DDG", 1);
    reg.m_reg.SetPoint("DDGS", CPoint(10, 20));
    CBoundView map;
    ScopedViews views(&map, &map);
    {
        CDlgRgnDemDown dlg(&map, nullptr);
        Open(dlg);
        EXPECT_TRUE(dlg.findChild<QCheckBox*>("2001")->isChecked());
        // The grid and the step exclude each other: the step can be edited just while the grid is
        // off.
        EXPECT_FALSE(dlg.findChild<QSpinBox*>("1315")->isEnabled());
        EXPECT_EQ(Field(&dlg, 2002)->text(), "10");
        dlg.findChild<QCheckBox*>("2001")->click();
        EXPECT_TRUE(dlg.findChild<QSpinBox*>("1315")->isEnabled());
        Field(&dlg, 2003)->setText("7");
        dlg.findChild<QCheckBox*>("2005")->click();
        dlg.OnCommand(IDOK);
        EXPECT_EQ(dlg.result(), IDOK);
    }
    // Each default is the opposite of the value expected, so a key that was never written would
    // fail the check.
    EXPECT_EQ(reg.m_reg.GetBool("DDG", 1), 0);
    EXPECT_EQ(reg.m_reg.GetBool("DDC", 0), 1);
    // Only the second number was edited; the first has to come back from its field unchanged.
    EXPECT_EQ(reg.m_reg.GetPoint("DDGS", CPoint()), CPoint(10, 7));
    {
        // Without a view there is no grid.
        CDlgRgnDemDown dlg(nullptr, nullptr);
        // Set again because the OK above stored 0. The dialog built next therefore meets a stored
        // 1 and must still come up with the grid off.
        reg.m_reg.SetBool("DDG", 1);
        CDlgRgnDemDown again(nullptr, nullptr);
        Open(again);
        EXPECT_FALSE(again.findChild<QCheckBox*>("2001")->isChecked());
        EXPECT_FALSE(again.findChild<QCheckBox*>("2001")->isEnabled());
        EXPECT_EQ(again.m_bGrid, 0);
        again.reject();
    }
}

TEST(DlgRegionGEApp, FieldsStartFromTheirDefaultsAndAreTakenOnOk)
{
    CDlgRegionGEApp dlg(nullptr, nullptr);
    Open(dlg);
    EXPECT_EQ(Field(&dlg, 1302)->text(), "1000");
    EXPECT_EQ(Field(&dlg, 2002)->text(), "360");
    Field(&dlg, 1302)->setText("250.5");
    Field(&dlg, 2003)->setText("90");
    dlg.OnCommand(IDOK);
    EXPECT_EQ(dlg.result(), IDOK);
    // 250.5 has an exact float value, so the equality holds without a tolerance.
    EXPECT_EQ(dlg.m_fViewHeight, 250.5f);
    EXPECT_EQ(dlg.m_nGridRows, 90);
    EXPECT_EQ(dlg.m_bGrid, 1);
}

TEST(DlgRgnAddrExp, AllGivesTheWholeWorld)
{
    CBoundView map;
    ScopedViews views(&map, &map);
    CDlgRgnAddrExp dlg(&map, nullptr);
    Open(dlg);
    QTest::mouseClick(dlg.findChild<QPushButton*>("1001"), Qt::LeftButton);
    EXPECT_EQ(dlg.m_lt.y, 90);
    EXPECT_EQ(dlg.m_br.x, 180);
    // Read before reject, since closing appends the removal mark and this rectangle would no
    // longer be the last entry.
    EXPECT_EQ(map.m_bounds.back().second.y, -90);
    dlg.reject();
}

// The dialog hides while the user drags on the map window and returns on release. A real, exposed
// window is needed because the mouse events are sent to the widget that GetWnd gives.
TEST(DlgBound, ARectanglePickedOnTheMapBecomesTheCorners)
{
    QWidget main;
    main.resize(800, 600);
    auto* mapWnd = new QWidget(&main);
    mapWnd->setGeometry(0, 0, 800, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    CBoundView map;
    map.m_wnd = mapWnd;
    ScopedViews views(&map, &map);

    CDlgRgnAddrExp dlg(&map, nullptr);
    int result = -1;
    bool hiddenDuringPick = false;
    // DoModal blocks until the dialog closes, so the steps are queued beforehand and run inside
    // its event loop. The captured locals stay alive because DoModal returns in this same scope.
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(dlg.findChild<QPushButton*>("1036"), Qt::LeftButton);
        hiddenDuringPick = !dlg.isVisible() && dlg.IsPicking();
        // A band of 10 pixels or less is no rectangle.
        QTest::mousePress(mapWnd, Qt::LeftButton, {}, QPoint(100, 100));
        // 5 pixels wide and 200 high: one narrow side is enough for the band to be refused.
        QTest::mouseMove(mapWnd, QPoint(105, 300));
        QTest::mouseRelease(mapWnd, Qt::LeftButton, {}, QPoint(105, 300));
        // Queued again so that the dialog can finish the pick and show itself before the checks
        // run.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.m_lt.x, 120.0);
            QTest::mouseClick(dlg.findChild<QPushButton*>("1036"), Qt::LeftButton);
            QTest::mousePress(mapWnd, Qt::LeftButton, {}, QPoint(300, 200));
            QTest::mouseMove(mapWnd, QPoint(350, 260));
            // The release lies away from the last move on purpose: the corner expected below is
            // (500, 400), not (350, 260).
            QTest::mouseRelease(mapWnd, Qt::LeftButton, {}, QPoint(500, 400));
            QTimer::singleShot(0, [&] { dlg.OnCommand(IDOK); });
        });
    });
    result = dlg.DoModal();
    EXPECT_TRUE(hiddenDuringPick);
    EXPECT_EQ(result, IDOK);
    CVec2Temp<double> lt, br;
    CPoint a(300, 200), b(500, 400);
    // The expected corners come from the view's own centre, size and scheme, so the test needs no
    // fixed coordinates.
    GetCroodinateByPosition(lt, a, map.m_vCenter, map.m_szClient, map.m_nCoordMap);
    GetCroodinateByPosition(br, b, map.m_vCenter, map.m_szClient, map.m_nCoordMap);
    EXPECT_NEAR(dlg.m_lt.x, lt.x, 1e-9); // through the fields' text
    EXPECT_NEAR(dlg.m_lt.y, lt.y, 1e-9);
    EXPECT_NEAR(dlg.m_br.x, br.x, 1e-9);
    EXPECT_NEAR(dlg.m_br.y, br.y, 1e-9);
}

} // namespace

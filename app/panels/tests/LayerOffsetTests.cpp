// The image-offset list's order and the layer offset dialog on the real 2D
// map: records added, nudged, named, deleted and saved into the layer's
// cache file.

#include "app/panels/DlgLayerOffset.h"
#include "app/panels/ListImageOffset.h"
#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"

#include "layerhub/LayerMgr.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"
#include "tilestore/ImageMgr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using OFFSET = CImageFile::IMAGE_OFFSET;
using P = CVec3Temp<double>;

// Builds a record that belongs to no image file. The parameters follow the list's columns: name 0,
// lon and lat 1, range 2, level 3, px and py 4, dlon and dlat 5. The flags bPixel and bDegree keep
// their defaults.
OFFSET Record(const char* name, double lon, double lat, double range, int level, int px, int py, double dlon,
              double dlat)
{
    OFFSET o;
    o.name = name;
    o.lon = lon;
    o.lat = lat;
    o.range = range;
    o.level = level;
    o.px = px;
    o.py = py;
    o.dlon = dlon;
    o.dlat = dlat;
    return o;
}

TEST(ImageOffsetList, TheComparatorOrdersEachColumnWithItsTieBreak)
{
    // Each pair is compared in both directions, so the result must change its sign with the order
    // and be 0 only for a tie. Where a column holds two values the first decides: (5, 1) comes
    // after (4, 9) although its y is smaller. The two records named x differ in all the other
    // fields and still tie in column 0.
    struct Row {
        OFFSET a, b;
        int column, expected;
    } rows[] = {
        {Record("a", 0, 0, 0, 0, 0, 0, 0, 0), Record("b", 0, 0, 0, 0, 0, 0, 0, 0), 0, -1},
        {Record("北京", 0, 0, 0, 0, 0, 0, 0, 0), Record("z", 0, 0, 0, 0, 0, 0, 0, 0), 0, 1}, // bytes above 127 last
        {Record("Z", 0, 0, 0, 0, 0, 0, 0, 0), Record("a", 0, 0, 0, 0, 0, 0, 0, 0), 0, -1},   // byte-wise, case counts
        {Record("x", 0, 0, 0, 0, 0, 0, 0, 0), Record("x", 9, 9, 9, 9, 9, 9, 9, 9), 0, 0},
        {Record("", 116, 40, 0, 0, 0, 0, 0, 0), Record("", 117, 30, 0, 0, 0, 0, 0, 0), 1, -1},
        {Record("", 116, 40, 0, 0, 0, 0, 0, 0), Record("", 116, 30, 0, 0, 0, 0, 0, 0), 1, 1}, // tie on longitude
        {Record("", 116, 40, 0, 0, 0, 0, 0, 0), Record("", 116, 40, 0, 0, 0, 0, 0, 0), 1, 0},
        {Record("", 0, 0, 0.5, 0, 0, 0, 0, 0), Record("", 0, 0, 0.25, 0, 0, 0, 0, 0), 2, 1},
        {Record("", 0, 0, 0, -3, 0, 0, 0, 0), Record("", 0, 0, 0, 2, 0, 0, 0, 0), 3, -1}, // signed
        {Record("", 0, 0, 0, 0, 5, 1, 0, 0), Record("", 0, 0, 0, 0, 4, 9, 0, 0), 4, 1},
        {Record("", 0, 0, 0, 0, 5, 1, 0, 0), Record("", 0, 0, 0, 0, 5, 9, 0, 0), 4, -1}, // tie on x
        {Record("", 0, 0, 0, 0, 0, 0, -0.1, 0), Record("", 0, 0, 0, 0, 0, 0, 0.1, 0), 5, -1},
        {Record("", 0, 0, 0, 0, 0, 0, 0.1, 0.3), Record("", 0, 0, 0, 0, 0, 0, 0.1, 0.2), 5, 1}, // tie on x
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CListImageOffset::Compare(&r.a, &r.b, r.column), r.expected) << r.column << " " << r.a.name.str();
        EXPECT_EQ(CListImageOffset::Compare(&r.b, &r.a, r.column), -r.expected) << r.column << " swapped";
    }
}

TEST(ImageOffsetList, SortingTheSameColumnTwiceReversesTheOrder)
{
    // The list keeps the addresses of these records as item data, so the array is declared before
    // the list and outlives it.
    OFFSET records[3] = {Record("b", 0, 0, 2, 0, 0, 0, 0, 0), Record("c", 0, 0, 1, 0, 0, 0, 0, 0),
                         Record("a", 0, 0, 3, 0, 0, 0, 0, 0)};
    CListImageOffset list;
    for (OFFSET& o : records)
        list.InsertCallbackItem(list.GetItemCount(), LPARAM(&o));
    auto names = [&] {
        std::string out;
        for (int r = 0; r < 3; ++r)
            out += list.GetItemText(r, 0).str();
        return out;
    };
    // The ranges are b 2, c 1 and a 3. The first click sets bit 2 of the mask and sorts downwards,
    // which gives a, b, c; the second clears the bit and gives c, b, a.
    list.OnColumnClick(2);
    const std::string first = names();
    EXPECT_EQ(list.GetSortMask(), 1u << 2);
    list.OnColumnClick(2);
    std::string reversed = names();
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, first);
    EXPECT_EQ(first, "abc") << "the first click sets the column's bit: largest range first";
    EXPECT_EQ(list.GetSortMask(), 0u);
    list.OnColumnClick(0); // another column's bit
    EXPECT_EQ(list.GetSortMask(), 1u);
    EXPECT_STREQ(list.GetItemText(0, 0), "c") << "names backwards: its bit is set";
    EXPECT_STREQ(list.GetItemText(0, 1), "0.000000,0.000000");
    // With the names backwards the last row is a, whose range is 3.
    EXPECT_STREQ(list.GetItemText(2, 2), "3");
    // Item data 0 stands for a row without a record; the list must show a placeholder and not
    // follow the null pointer.
    list.InsertCallbackItem(list.GetItemCount(), 0);
    EXPECT_STREQ(list.GetItemText(3, 0), "***") << "a row without a record";
}

TEST(ImageOffsetList, TheSpinStepDependsOnTheOffsetType)
{
    // Type 0 moves px or py by 1 at any zoom. Type 1 moves dlon by 360 / 256 / 2^zoom and dlat by
    // half of that, with the zoom cut to a whole number: at 10.9 it is still 360 / 256 / 1024 =
    // 0.001373291015625, and at zoom 0 the latitude step is 180 / 256 = 0.703125. Any other type
    // returns FALSE and leaves the record alone.
    struct Row {
        int spin, up, type;
        double zoom;
        int px, py;
        double dlon, dlat;
        bool moved;
    } rows[] = {
        {0, 1, 0, 10, 1, 0, 0, 0, true},
        {0, 0, 0, 10, -1, 0, 0, 0, true},
        {1, 1, 0, 3.7, 0, 1, 0, 0, true},
        {1, 0, 0, 3.7, 0, -1, 0, 0, true},
        {0, 1, 1, 10, 0, 0, 0.001373291015625, 0, true},
        {0, 0, 1, 10.9, 0, 0, -0.001373291015625, 0, true}, // the whole zoom
        {1, 1, 1, 10, 0, 0, 0, 0.0006866455078125, true},
        {1, 0, 1, 0, 0, 0, 0, -0.703125, true},
        {0, 1, 2, 10, 0, 0, 0, 0, false},
        {1, 0, -1, 10, 0, 0, 0, 0, false},
    };
    for (const Row& r : rows) {
        OFFSET o;
        EXPECT_EQ(CDlgLayerOffset::SpinStep(o, r.spin, r.up, r.type, r.zoom), r.moved ? TRUE : FALSE);
        EXPECT_EQ(o.px, r.px);
        EXPECT_EQ(o.py, r.py);
        // Exact equality holds, because the steps are whole numbers divided by powers of two and
        // have an exact binary form.
        EXPECT_EQ(o.dlon, r.dlon) << r.spin << r.up << r.type;
        EXPECT_EQ(o.dlat, r.dlat) << r.spin << r.up << r.type;
    }
}

// Each test gets the application with its real 2D map, two layers whose cache files hold no offset
// records, and the offset dialog opened by the map's own command. The dialog edits the records of
// the layer chosen in its combo, the map draws with them, and the layer's CImageFile writes them
// to disk. Tests therefore check three places: the record in memory, the map's layer, and the file
// read again by Stored. The view and the dialog are only borrowed here.
class LayerOffset : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before InitInstance, which creates the map: the cast below needs the2dMap to be a
        // CPDView.
        app.m_bRealMap = true;
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(the2dMap);
        ASSERT_NE(view, nullptr);
        theImageMgr->m_offline = 1;
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        QCoreApplication::processEvents();
        // The tests count on this centre and level: a record added by the button is expected at
        // longitude 116.5 and level 10, and others are placed on or off this point.
        view->Locate(P(116.5, 39.5, 10), 0);
        const std::filesystem::path catalogue = testing_support::MakeTempFolder("catalogue") / "layers.json";
        std::ofstream(catalogue) << R"({"companies": ["甲"], "layers": [
            {"id": 1, "index": 1, "name": "下", "coord": 1, "url": "http://127.0.0.1:9/{z}/{x}/{y}.png", "shown": 1},
            {"id": 2, "index": 2, "name": "上", "coord": 1, "url": "http://127.0.0.1:9/{z}/{x}/{y}.png", "shown": 1}]})";
        ASSERT_EQ(theLayers->LoadLayers(catalogue.string().c_str()), 2);
        // Two layers: 2 on top of 1.
        view->SelectLayers(std::vector<int>{1, 2});
        for (int id : {1, 2}) {
            CImageFile* file = theImageMgr->GetImageFile(id);
            ASSERT_NE(file, nullptr);
            // Records an earlier test saved go, from the map's layers first.
            for (OFFSET* o : file->GetOffsets()) {
                // A layer of the map may still point to the record through its m_pOffset, so the
                // map lets go of it before the file deletes it.
                view->ForgetOffset(o);
                file->DeleteOffset(o);
            }
            // The emptied list is written too, since the tests read the file itself and would
            // otherwise find records of an earlier run there.
            ASSERT_TRUE(file->SaveOffset());
        }
        // The offset type and the remembered layer are set before the dialog opens, so that a
        // choice left by an earlier test does not decide how this one starts.
        view->m_nOffsetType = 0;
        theRegFile->SetLong("offset_layer", 0);
        // With a null second argument the command is carried out;
        // TheDragButtonPutsTheMapIntoTheOffsetTool passes a CCmdUI to ask for its state instead.
        ASSERT_TRUE(view->OnCmdMsg(32759, nullptr));
        dlg = view->m_pDlgLayerOffset.get();
        ASSERT_NE(dlg, nullptr);
        QCoreApplication::processEvents();
    }
    void TearDown() override { app.ExitInstance(); }

    QWidget* Control(UINT id) { return dlg->findChild<QWidget*>(ControlName(id)); }
    void Click(UINT id) { QTest::mouseClick(Control(id), Qt::LeftButton); }
    QLineEdit* Edit(UINT id) { return static_cast<QLineEdit*>(Control(id)); }
    // What typing does (the edit's text and its notice; the test keyboard
    // has no Chinese).
    void Type(UINT id, const char* text)
    {
        Edit(id)->setText(QString::fromUtf8(text));
        // QLineEdit sends textEdited for a user's input only and not for setText, so without this
        // line the dialog would not hear of the new text.
        emit Edit(id)->textEdited(Edit(id)->text());
    }
    // The file of the layer chosen in the combo at this moment. A test that changes the layer has
    // to keep the earlier pointer itself.
    CImageFile* File() { return dlg->GetImageFile(); }
    // The records of a cache file as another reader of the file finds them.
    std::vector<OFFSET> Stored(CImageFile* file)
    {
        // A second CImageFile reads the file by its name, so the result shows what is on disk and
        // not what the given object holds in memory.
        CImageFile again;
        std::vector<OFFSET> out;
        // A file that does not open gives an empty result, just like one without records.
        if (again.Open(file->m_strFileName, 1))
            for (OFFSET* o : again.GetOffsets())
                out.push_back(*o);
        return out;
    }
    // One digit for each control, in the order add, delete, same, offset x, offset y, applies,
    // drag. 1000000 means no current record, where only adding is possible; 0111110 is a current
    // record outside the top layer, and 0111111 one that can be dragged as well.
    std::string Enabled()
    {
        std::string out;
        for (UINT id : {CDlgLayerOffset::IDC_ADD, CDlgLayerOffset::IDC_DELETE, CDlgLayerOffset::IDC_SAME,
                        CDlgLayerOffset::IDC_OFFSET_X, CDlgLayerOffset::IDC_OFFSET_Y, CDlgLayerOffset::IDC_APPLIES,
                        CDlgLayerOffset::IDC_DRAG})
            out += Control(id)->isEnabled() ? '1' : '0';
        return out;
    }

    app_testing::TestApp app;
    CPDView* view = nullptr;
    CDlgLayerOffset* dlg = nullptr;
};

TEST_F(LayerOffset, AddMakesACurrentRecordWithTheFlagOfTheMapsOffsetType)
{
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(dlg->m_cmbLayer->count(), 2);
    EXPECT_EQ(File(), theImageMgr->GetImageFile(2)) << "the top layer first";
    EXPECT_EQ(Enabled(), "1000000");
    Click(CDlgLayerOffset::IDC_ADD);
    OFFSET* o = dlg->GetCurrent();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->bPixel, 1);
    EXPECT_EQ(o->bDegree, 0);
    EXPECT_EQ(o->lon, 116.5);
    EXPECT_EQ(o->level, 10);
    EXPECT_EQ(dlg->m_list->GetItemCount(), 1);
    EXPECT_EQ(dlg->m_list->GetCurrent(), o);
    EXPECT_TRUE(dlg->IsChanged());
    EXPECT_EQ(Enabled(), "0111111") << "the top layer uses it: the drag is offered";

    // The degrees type: the combo is the map's offset type.
    Click(CDlgLayerOffset::IDC_DELETE);
    EXPECT_EQ(dlg->GetCurrent(), nullptr);
    // Add is disabled while a record is current, so the first one was deleted before. The type is
    // chosen before the next Add, because a new record takes its flag from the type at that
    // moment.
    dlg->m_cmbType->setCurrentIndex(1);
    EXPECT_EQ(view->m_nOffsetType, 1);
    Click(CDlgLayerOffset::IDC_ADD);
    ASSERT_NE(dlg->GetCurrent(), nullptr);
    EXPECT_EQ(dlg->GetCurrent()->bDegree, 1);
    EXPECT_EQ(dlg->GetCurrent()->bPixel, 0);
    EXPECT_TRUE(static_cast<QCheckBox*>(Control(CDlgLayerOffset::IDC_APPLIES))->isChecked());

    // One spin step at zoom 10 moves the picture by a tile pixel in degrees.
    dlg->m_spin[0]->stepUp();
    // At zoom 10 this is 360 / 256 / 1024 degrees, the step that SpinStep gives for type 1.
    EXPECT_EQ(dlg->GetCurrent()->dlon, 0.001373291015625);
    // The spin box serves only as a pair of arrows: it returns to the middle after each step, so
    // it does not run into an end however often it is pressed.
    EXPECT_EQ(dlg->m_spin[0]->value(), CDlgLayerOffset::SPIN_MIDDLE);
    EXPECT_EQ(Edit(CDlgLayerOffset::IDC_OFFSET_X)->text().toDouble(), 0.001373291015625);
    dlg->m_spin[1]->stepDown();
    EXPECT_EQ(dlg->GetCurrent()->dlat, -0.0006866455078125);
}

TEST_F(LayerOffset, TheDragIsOfferedOnlyForTheTopLayersRecord)
{
    dlg->m_cmbLayer->setCurrentIndex(1); // the bottom layer
    EXPECT_EQ(File(), theImageMgr->GetImageFile(1));
    Click(CDlgLayerOffset::IDC_ADD);
    ASSERT_NE(dlg->GetCurrent(), nullptr);
    // Everything but the last digit is as for the top layer; only the drag is held back.
    EXPECT_EQ(Enabled(), "0111110");
    EXPECT_EQ(theRegFile->GetLong("offset_layer", 0), 1);
}

TEST_F(LayerOffset, DeletingTheCurrentRecordMovesTheHighlightToTheOneUnderTheCentre)
{
    Click(CDlgLayerOffset::IDC_ADD);
    OFFSET* first = dlg->GetCurrent();
    // It lies 0.01 degrees east of the centre, near enough to apply there, while the next one at
    // (0, 0) does not. Both are added behind the dialog, so FillList has to bring them into the
    // list.
    OFFSET* second = File()->AddOffset(P(116.51, 39.5, 10)); // covers the centre too
    OFFSET* away = File()->AddOffset(P(0, 0, 10));
    dlg->FillList();
    ASSERT_EQ(dlg->m_list->GetItemCount(), 3);
    // Two records cover the centre and the map's choice is the first, so deleting it must bring up
    // the other.
    ASSERT_EQ(File()->GetOffset(view->GetViewCenter()), first);

    Click(CDlgLayerOffset::IDC_DELETE);
    EXPECT_EQ(dlg->GetCurrent(), second);
    EXPECT_EQ(dlg->m_list->GetCurrent(), second);
    EXPECT_EQ(dlg->m_list->GetItemCount(), 2);
    // The record is gone by now; its address is only compared, never followed.
    EXPECT_EQ(dlg->m_list->FindItemData(LPARAM(first)), -1);
    {
        // The map's layers are read under their lock, and the block releases it before the next
        // click changes them.
        CSingleLock lock(&view->m_lockLayers, TRUE);
        EXPECT_EQ(view->GetLastLayer()->m_pOffset, second) << "the map lays out with the one left";
    }
    Click(CDlgLayerOffset::IDC_DELETE);
    EXPECT_EQ(dlg->GetCurrent(), nullptr);
    EXPECT_EQ(dlg->m_list->GetCurrent(), nullptr);
    // The record far away stays in the file but does not become current, since it does not cover
    // the centre.
    EXPECT_EQ(File()->GetOffsets(), std::vector<OFFSET*>({away}));
    EXPECT_EQ(Enabled(), "1000000");
    view->GetWnd()->grab(); // the map paints without the freed records
}

TEST_F(LayerOffset, TheNameButtonNamesAndRangesTheSelectedRecordsAtTheCentre)
{
    // None of the three covers the centre, so no record is current and the button can only work on
    // the selection.
    OFFSET* a = File()->AddOffset(P(1, 2, 10));
    OFFSET* b = File()->AddOffset(P(3, 4, 10));
    OFFSET* c = File()->AddOffset(P(5, 6, 11));
    dlg->FillList();
    ASSERT_EQ(dlg->m_list->GetItemCount(), 3);
    EXPECT_EQ(dlg->m_list->GetRecord(0), c) << "a later group above an earlier one";
    // The rows are looked up by record, because the list's order differs from the order of adding:
    // c was added last and stands in row 0.
    dlg->m_list->SelectRow(dlg->m_list->FindItemData(LPARAM(a)));
    dlg->m_list->SelectRow(dlg->m_list->FindItemData(LPARAM(c)));
    // setText sends no textEdited, so the name and range stay in the edits until the button reads
    // them.
    Edit(CDlgLayerOffset::IDC_NAME)->setText(QString::fromUtf8("城区"));
    Edit(CDlgLayerOffset::IDC_RANGE)->setText("0.25");
    Click(CDlgLayerOffset::IDC_NAME_SELECTED);
    for (OFFSET* o : {a, c}) {
        EXPECT_STREQ(o->name, "城区");
        EXPECT_EQ(o->lon, 116.5);
        EXPECT_EQ(o->lat, 39.5);
        EXPECT_EQ(o->range, 0.25);
    }
    // The record between the two selected ones keeps its place and its empty name.
    EXPECT_EQ(b->lon, 3);
    EXPECT_TRUE(b->name.IsEmpty());
    EXPECT_EQ(dlg->GetCurrent(), nullptr) << "no record was current";
    Click(IDCANCEL);
    ASSERT_EQ(Stored(File()).size(), 3u);
    EXPECT_STREQ(Stored(File())[0].name, "城区") << "saved at the close";
}

TEST_F(LayerOffset, ChangesAreSavedWhenTheLayerChangesAndWhenTheDialogCloses)
{
    // Kept here because File() follows the combo and would give the bottom layer's file after the
    // switch below.
    CImageFile* top = File();
    Click(CDlgLayerOffset::IDC_ADD);
    Type(CDlgLayerOffset::IDC_NAME, "甲");
    Type(CDlgLayerOffset::IDC_OFFSET_X, "7");
    Type(CDlgLayerOffset::IDC_OFFSET_Y, "-2");
    EXPECT_EQ(dlg->GetCurrent()->px, 7);
    EXPECT_TRUE(Stored(top).empty()) << "not saved yet";
    // Leaving a layer writes its changed records and clears the changed state; no save command is
    // needed.
    dlg->m_cmbLayer->setCurrentIndex(1);
    EXPECT_FALSE(dlg->IsChanged());
    std::vector<OFFSET> stored = Stored(top);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_STREQ(stored[0].name, "甲");
    EXPECT_EQ(stored[0].px, 7);
    EXPECT_EQ(stored[0].py, -2);
    EXPECT_EQ(stored[0].bPixel, 1);

    CImageFile* bottom = File();
    Click(CDlgLayerOffset::IDC_ADD);
    Type(CDlgLayerOffset::IDC_RANGE, "0.125");
    // The one record of level 10 becomes 21, the first at level 0 and the last at level 20, so
    // they are stored by level and not in the order of making. The typed range of 0.125 is found
    // at level 20 as well.
    Click(CDlgLayerOffset::IDC_SAME);
    EXPECT_EQ(bottom->GetOffsets().size(), 21u);
    EXPECT_EQ(dlg->m_list->GetItemCount(), 21);
    Click(IDCANCEL);
    EXPECT_FALSE(dlg->isVisible());
    stored = Stored(bottom);
    ASSERT_EQ(stored.size(), 21u);
    EXPECT_EQ(stored[20].range, 0.125);
    EXPECT_EQ(stored[20].level, 20);
    EXPECT_EQ(stored[0].level, 0);
}

TEST_F(LayerOffset, TheDragButtonPutsTheMapIntoTheOffsetTool)
{
    Click(CDlgLayerOffset::IDC_ADD);
    // The drag needs a current record of the top layer, which is the one the dialog opens with; a
    // click on a disabled button would leave the tool as it was.
    ASSERT_TRUE(Control(CDlgLayerOffset::IDC_DRAG)->isEnabled());
    Click(CDlgLayerOffset::IDC_DRAG);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->GetToolMode(), 17);
    // The same command id, now asked for its state: a check of 1 tells that the offset tool is on.
    CCmdUI ui(32759);
    ASSERT_TRUE(view->OnCmdMsg(32759, &ui));
    EXPECT_EQ(ui.m_nCheck, 1);
    EXPECT_TRUE(dlg->isVisible()) << "the window stays open during the drag";
}

TEST_F(LayerOffset, TheFoldStateComesBack)
{
    EXPECT_FALSE(dlg->IsFolded());
    Click(CDlgLayerOffset::IDC_FOLD);
    EXPECT_TRUE(dlg->IsFolded());
    Click(IDCANCEL);
    // The stored value is 1 for the folded dialog, whatever the key's name suggests.
    EXPECT_EQ(theRegFile->GetLong("offset_expand", 0), 1);
    // This destroys the dialog, so the fixture's dlg, and Click with it, must not be used from
    // here on. The command then makes a new one, which can know the fold state only from the
    // stored value.
    view->m_pDlgLayerOffset.reset();
    ASSERT_TRUE(view->OnCmdMsg(32759, nullptr));
    EXPECT_TRUE(view->m_pDlgLayerOffset->IsFolded());
    // The new dialog must also unfold, which shows that its button starts from the restored state
    // and not from the default.
    QTest::mouseClick(view->m_pDlgLayerOffset->findChild<QWidget*>(ControlName(CDlgLayerOffset::IDC_FOLD)),
                      Qt::LeftButton);
    EXPECT_FALSE(view->m_pDlgLayerOffset->IsFolded());
}

} // namespace

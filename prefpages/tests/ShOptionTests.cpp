/*
 * Drives the option sheet, its pages and SetOption through real Qt widgets and checks what arrives
 * in the global theOption. The fixture points theOption at a fresh record before a test, so
 * whatever a page reads or writes lands there. A test finds controls by number, types or picks
 * values, then calls UpdateData(TRUE) to copy the controls to the fields, or OnApply for the steps
 * beyond that copy. UpdateData(FALSE) goes the other way. Refusals are seen through a scoped
 * helper that records the message boxes asked while it lives.
 */
#include "prefpages/PgOptAddress.h"
#include "prefpages/PgOptAdvance.h"
#include "prefpages/PgOptGoogle.h"
#include "prefpages/PgOptDem.h"
#include "prefpages/PgOptDrawItem.h"
#include "prefpages/PgOptExport.h"
#include "prefpages/PgOptNormal.h"
#include "prefpages/ShOption.h"
#include "prefpages/SpinButton.h"

#include "opt/Option.h"
#include "paintkit/StcColor.h"
#include "paintkit/StcFont.h"
#include "paintkit/StcPathImage.h"
#include "testing/Testing.h"
#include "win/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// theOption a fresh record, with its cache folder in the test's own folder.
class OptionFixture : public ::testing::Test {
protected:
    // Builds the surroundings in order: folder, option record, global pointer, registry file.
    // Pages read theOption when they open, so a test may construct them only after this has run.
    void SetUp() override
    {
        // The folder carries the running test's name, so its files can be told from those of the
        // other tests.
        m_folder = testing_support::MakeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_option = std::make_unique<COption>();
        // The closing slash matters: the cache path is joined to file names as plain text, as
        // CAddressAdo::Open does with "%s%d_adr.".
        m_option->m_strCachePath = CString((m_folder.string() + "/cache/").c_str());
        // The old pointer is kept for TearDown. The global borrows the new record, which m_option
        // goes on owning.
        m_previous = theOption;
        theOption = m_option.get();
        SetRegistryFilePath((m_folder / "registry.ini").c_str());
    }
    // Runs before the fixture's members are destroyed, so theOption no longer points at m_option's
    // record by the time that record is freed.
    void TearDown() override
    {
        SetRegistryFilePath(nullptr);
        theOption = m_previous;
    }

    fs::path m_folder;
    std::unique_ptr<COption> m_option;
    COption* m_previous = nullptr;
};

// The pages use the control number as the Qt object name, so 1316 is looked up as "1316" among the
// page's children at any depth. The result is null when the number is unknown or the widget is not
// a W, which is why several tests assert on it before use.
template <class W>
W* Control(QWidget* page, UINT id)
{
    return page->findChild<W*>(QString::number(id));
}

// Reads the texts in index order, so a comparison with a list also fixes the index that an option
// field stores for an entry.
QStringList Items(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

// The width grows by half, in whole pixels, while the right edge stays. For 80 the width becomes
// 120 and the left moves from 200 to 160; for 75 it becomes 112, the half being dropped, and the
// left is 200 + 75 - 112 = 163. A width of 1 has no whole pixel to gain and stays as it is.
TEST(ShOption, OkButtonWidenedKeepingItsRightEdge)
{
    struct Case {
        QRect button, widened;
    };
    for (const Case& c : {Case{QRect(200, 10, 80, 23), QRect(160, 10, 120, 23)},
                          Case{QRect(200, 10, 75, 23), QRect(163, 10, 112, 23)},
                          Case{QRect(0, 0, 1, 5), QRect(0, 0, 1, 5)}})
        EXPECT_EQ(CShOption::WidenedButton(c.button), c.widened) << c.button.width();
}

using ShOptionTest = OptionFixture;

// The tab order is fixed here because other tests reach pages by index, such as GetPages()[1] for
// the elevation page.
TEST_F(ShOptionTest, PagesInOrderWithTheirCaptions)
{
    CShOption sheet("选项");
    sheet.show();
    EXPECT_EQ(sheet.windowTitle(), QString("选项"));
    QStringList captions;
    for (int i = 0; i < sheet.GetTabs()->count(); ++i)
        captions << sheet.GetTabs()->tabText(i);
    EXPECT_EQ(captions, (QStringList{"选项", "高程", "Google Earth", "显示、拼图", "高级", "图元", "地址库", "快捷键"}));
    EXPECT_EQ(sheet.GetTabs()->currentIndex(), 0);
    EXPECT_EQ(sheet.GetOkButton()->text(), QString("重启,设置生效"));
    EXPECT_TRUE(sheet.GetPages()[0]->IsInitialised());
    EXPECT_FALSE(sheet.GetPages()[1]->IsInitialised()) << "a page is set up when first shown";
}

// The pages are constructed but not shown, so the lists must be filled by then. An option field
// keeps an index and not a text, so reordering a list would change the meaning of a stored value.
TEST_F(ShOptionTest, CombosHoldTheirListsInOrder)
{
    CPgOptNormal normal;
    CPgOptDem dem;
    CPgOptAdvance advance;
    CPgOptExport exportPage;
    CPgOptDrawItem drawItem;
    struct Case {
        QWidget* page;
        UINT id;
        QStringList items;
    };
    // The page pointers refer to the locals above, which outlive the loop.
    for (const Case& c : {
             Case{&normal, 1218, {"无缩放", "中心缩放", "鼠标位置缩放"}},
             Case{&normal, 1409, {"jpg", "png", "bmp", "tif", "gif"}},
             Case{&dem, 1453, {"自动检测", "surfer 8", "surfer 11"}},
             Case{&dem, 1454, {"自动检测", "AutoCAD2004"}},
             Case{&dem, 1206, {"无", "SRTM", "ASTGTM", "Google", "srtm test 、google", "google、srtm", "全球覆冰", "全球岩层"}},
             Case{&dem, 1210, {"orvanta", "surfer"}},
             Case{&exportPage, 1217, {"无水印", "中心水印", "随机水印"}},
             Case{&exportPage, 1205, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
             Case{&advance, 1388, {"平方米", "平方公里", "亩", "公顷"}},
             Case{&advance, 1390, {"度", "度分秒"}},
             Case{&advance, 1389, {"米", "千米"}},
             Case{&advance, 1391, {"屏幕1cm", "100像素"}},
             Case{&drawItem, 1255, {"不显示", "秒", "分", "时", "日", "月", "天"}},
         }) {
        // A wrong number or widget type gives null, and the assertion then ends the test before
        // Items would dereference it.
        auto* combo = Control<QComboBox>(c.page, c.id);
        ASSERT_NE(combo, nullptr) << c.id;
        EXPECT_EQ(Items(combo), c.items) << c.id;
    }
}

// Every row of every page: field set, page opened, control shows it; control
// changed, data taken, field holds the change.
TEST_F(ShOptionTest, EveryPageExchangesItsFields)
{
    // The pages are built in the order of the sizes below; p indexes both lists.
    std::vector<std::unique_ptr<COptionPage>> pages;
    pages.emplace_back(new CPgOptNormal);
    pages.emplace_back(new CPgOptDem);
    pages.emplace_back(new CPgOptAdvance);
    pages.emplace_back(new CPgOptExport);
    pages.emplace_back(new CPgOptGoogle);
    pages.emplace_back(new CPgOptAddress);
    pages.emplace_back(new CPgOptDrawItem);
    // The number of exchange rows per page. A row added to or taken from a page's table needs its
    // count changed here, which makes a forgotten row visible.
    const std::vector<size_t> sizes = {16, 4, 20, 12, 6, 2, 4};
    for (size_t p = 0; p < pages.size(); ++p) {
        COptionPage& page = *pages[p];
        ASSERT_EQ(page.Table().size(), sizes[p]) << page.windowTitle().toStdString();
        // First pass: put a recognisable value in the field behind every row before the page
        // opens. An index row gets its last entry, so a list of five items gets 4.
        for (const OPTION_EXCHANGE& row : page.Table()) {
            switch (row.kind) {
            case OPTION_EXCHANGE::CHECK: row.field(*theOption) = 1; break;
            case OPTION_EXCHANGE::INDEX: row.field(*theOption) = int(row.items.size()) - 1; break;
            case OPTION_EXCHANGE::INT:
            case OPTION_EXCHANGE::UINT_: row.field(*theOption) = 7; break;
            case OPTION_EXCHANGE::TEXT: row.text(*theOption) = CString((m_folder.string() + "/a/").c_str()); break;
            // 7.5 here and 9.25 later are exact in binary, so comparing the float with == is
            // sound.
            case OPTION_EXCHANGE::FLOAT: row.real(*theOption) = 7.5f; break;
            }
        }
        // Opening the page copies the fields to the controls, so this has to follow the pass that
        // sets them.
        page.show();
        // Second pass: check what the control shows, then move it to another value. The new value
        // differs from the first, 7 becoming 9 and "/a/" becoming "/b/", so an exchange that did
        // nothing would be noticed.
        for (const OPTION_EXCHANGE& row : page.Table()) {
            const std::string where = page.windowTitle().toStdString() + " " + std::to_string(row.id);
            switch (row.kind) {
            case OPTION_EXCHANGE::CHECK: {
                auto* check = Control<QCheckBox>(&page, row.id);
                ASSERT_NE(check, nullptr) << where;
                EXPECT_TRUE(check->isChecked()) << where;
                EXPECT_EQ(check->text(), QString::fromUtf8(row.label)) << where;
                check->setChecked(false);
                break;
            }
            case OPTION_EXCHANGE::INDEX: {
                auto* combo = Control<QComboBox>(&page, row.id);
                ASSERT_NE(combo, nullptr) << where;
                // The count comes from the combo and the stored index from the row's items, so
                // this also checks that both have the same length.
                EXPECT_EQ(combo->currentIndex(), combo->count() - 1) << where;
                combo->setCurrentIndex(0);
                break;
            }
            case OPTION_EXCHANGE::INT:
            case OPTION_EXCHANGE::UINT_: {
                auto* edit = Control<QLineEdit>(&page, row.id);
                ASSERT_NE(edit, nullptr) << where;
                EXPECT_EQ(edit->text(), QString("7")) << where;
                edit->setText("9");
                break;
            }
            case OPTION_EXCHANGE::TEXT: {
                auto* edit = Control<QLineEdit>(&page, row.id);
                ASSERT_NE(edit, nullptr) << where;
                EXPECT_EQ(edit->text().toStdString(), m_folder.string() + "/a/") << where;
                edit->setText(QString::fromStdString(m_folder.string() + "/b/"));
                break;
            }
            case OPTION_EXCHANGE::FLOAT: {
                auto* edit = Control<QLineEdit>(&page, row.id);
                ASSERT_NE(edit, nullptr) << where;
                EXPECT_EQ(edit->text(), QString("7.5")) << where;
                edit->setText("9.25");
                break;
            }
            }
        }
        // The exchange is refused if a number is outside an enforced range, so the 9 typed above
        // has to be acceptable to every numeric row of the page.
        ASSERT_TRUE(page.UpdateData(TRUE));
        // Third pass: the fields must hold the second value. Both whole-number kinds expect 9;
        // check and index rows expect 0, from the cleared box and the first entry.
        for (const OPTION_EXCHANGE& row : page.Table()) {
            const std::string where = page.windowTitle().toStdString() + " " + std::to_string(row.id);
            if (row.kind == OPTION_EXCHANGE::TEXT)
                EXPECT_EQ(std::string(row.text(*theOption).GetString()), m_folder.string() + "/b/") << where;
            else if (row.kind == OPTION_EXCHANGE::FLOAT)
                EXPECT_EQ(row.real(*theOption), 9.25f) << where;
            else
                EXPECT_EQ(row.field(*theOption),
                          row.kind == OPTION_EXCHANGE::INT || row.kind == OPTION_EXCHANGE::UINT_ ? 9 : 0)
                    << where;
        }
    }
    // A few fields by name, so that a table pointing at the wrong field shows.
    EXPECT_EQ(theOption->m_nDownloadThreads, 9);
    // The loop goes through the tables' own accessors and could not notice two rows with their
    // fields swapped between them. These names tie the values to particular members.
    EXPECT_EQ(theOption->m_Snapshot.m_nFormat, 0);
    EXPECT_EQ(theOption->m_ContourOutput.m_nCadProgram, 0);
    EXPECT_EQ(theOption->m_SideBar.m_bTabIcons, 0);
    EXPECT_EQ(theOption->m_nRulerUnit, 0);
    EXPECT_EQ(theOption->m_Graticule.m_nRows, 9);
    EXPECT_EQ(theOption->m_WaterMark.m_bText, 0);
    EXPECT_EQ(theOption->m_GoogleEarth.m_fHeightKm, 9.25f);
    EXPECT_EQ(theOption->m_GoogleEarth.m_nSpeed, 9);
    EXPECT_EQ(theOption->m_AddressLib.m_bAutoUpdate, 0);
    EXPECT_EQ(theOption->m_DrawItem.m_nRunInterval, 9);
    EXPECT_EQ(theOption->m_DrawItem.m_nTimeDisplay, 0);
    EXPECT_EQ(theOption->m_DrawItem.m_bSelectShadow, 0);
}

// Covers the spin buttons' limits, then the difference between a number with an enforced range and
// one that merely has to be a number.
TEST_F(ShOptionTest, GeneralPageSpinsAndNumbers)
{
    CPgOptNormal page;
    page.show();
    ASSERT_EQ(page.Spins().size(), 4u);
    struct Spin {
        UINT edit;
        int lower, upper;
    };
    // In the order of page.Spins(), which is not the order of the numbers: 1319 comes before 1318.
    const Spin expected[] = {{1316, 1, 100}, {1317, 1, 100}, {1319, 1, 1000}, {1318, 1, 10}};
    for (size_t i = 0; i < 4; ++i) {
        CSpinButton* spin = page.Spins()[i];
        EXPECT_EQ(spin->Buddy(), Control<QLineEdit>(&page, expected[i].edit));
        EXPECT_EQ(spin->Lower(), expected[i].lower);
        EXPECT_EQ(spin->Upper(), expected[i].upper);
        // Starting at the upper limit shows both directions. For 1316 the text is "100"; a step up
        // leaves "100", and a step down then gives "99".
        spin->Buddy()->setText(QString::number(expected[i].upper));
        spin->Step(1);
        EXPECT_EQ(spin->Buddy()->text(), QString::number(expected[i].upper)) << "kept in the range";
        spin->Step(-1);
        EXPECT_EQ(spin->Buddy()->text(), QString::number(expected[i].upper - 1));
    }

    // Out of the enforced range, or no number: refused, theOption untouched.
    theOption->m_nDownloadThreads = 5;
    // The box is set to the opposite of its field and left so. If a refused exchange still copied
    // some rows, m_bShowCenterCross would change and the comparison below would fail.
    Control<QCheckBox>(&page, 1111)->setChecked(!theOption->m_bShowCenterCross);
    const int cross = theOption->m_bShowCenterCross;
    // "0" and "101" miss the range 1 to 100 by one on either side; the other texts are not
    // numbers.
    for (const char* text : {"0", "101", "abc", ""}) {
        Control<QLineEdit>(&page, 1316)->setText(text);
        // Made anew in each round, so the count of one box belongs to this text alone.
        testing_support::ScopedMessageBoxAnswers answers;
        EXPECT_FALSE(page.UpdateData(TRUE)) << text;
        ASSERT_EQ(answers.Asked().size(), 1u) << text;
        const std::string message = answers.Asked()[0].text.GetString();
        // A text that starts with a digit must be answered with the limits in the message. For
        // text that is no number the wording is left open.
        if (text[0] >= '0' && text[0] <= '9')
            EXPECT_NE(message.find("1 和 100"), std::string::npos) << message;
        EXPECT_EQ(theOption->m_nDownloadThreads, 5) << text;
        EXPECT_EQ(theOption->m_bShowCenterCross, cross) << text;
    }
    // Both ends of the range belong to it.
    for (const char* text : {"1", "100"}) {
        Control<QLineEdit>(&page, 1316)->setText(text);
        EXPECT_TRUE(page.UpdateData(TRUE)) << text;
        EXPECT_EQ(theOption->m_nDownloadThreads, atoi(text));
    }
    // The other counts have no enforced range, only a number.
    Control<QLineEdit>(&page, 1317)->setText("0");
    // The same "0" that control 1316 refuses is taken here, so the lower limit of 1 on this spin
    // button limits the stepping and not the typed value.
    EXPECT_TRUE(page.UpdateData(TRUE));
    EXPECT_EQ(theOption->m_nRetries, 0);
}

// Leaving a page and accepting the sheet both go through the page's exchange, so a bad value has
// to hold the user in either case.
TEST_F(ShOptionTest, RefusedValueKeepsTheSheetOnItsPage)
{
    CShOption sheet("选项");
    sheet.show();
    QWidget* general = sheet.GetPages()[0];
    Control<QLineEdit>(general, 1316)->setText("101");
    {
        testing_support::ScopedMessageBoxAnswers answers;
        // The switch to tab 1 is tried, one box is shown, and the index is back at 0.
        sheet.GetTabs()->setCurrentIndex(1);
        EXPECT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(sheet.GetTabs()->currentIndex(), 0);
        // The bad value is still in the control, so accepting asks a second time. The sheet must
        // stay open, which isVisible checks below.
        sheet.accept();
        EXPECT_EQ(answers.Asked().size(), 2u);
    }
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_NE(theOption->m_nDownloadThreads, 101);
}

// Leaving a page writes its values to theOption at once, so cancel cannot simply skip a write: it
// has to restore the record as it was when the sheet opened.
TEST_F(ShOptionTest, CancelPutsBackWhatTwoPagesChanged)
{
    const int threads = theOption->m_nDownloadThreads;
    const int source = theOption->m_nDemSource;
    const CString cache = theOption->m_strCachePath;
    CShOption sheet("选项");
    sheet.show();
    Control<QLineEdit>(sheet.GetPages()[0], 1316)->setText(QString::number(threads + 1));
    Control<QLineEdit>(sheet.GetPages()[0], 1345)->setText("/elsewhere/");
    sheet.GetTabs()->setCurrentIndex(1); // the general page gives its values
    EXPECT_EQ(theOption->m_nDownloadThreads, threads + 1);
    // Picks an entry that surely differs from the stored one: 3 when the source is 2, otherwise 2.
    // Without this the check for a change below could fail for a default of 2.
    Control<QComboBox>(sheet.GetPages()[1], 1206)->setCurrentIndex(source == 2 ? 3 : 2);
    // Going on to a third page makes the second one hand over its values, so two pages have
    // written before the cancel.
    sheet.GetTabs()->setCurrentIndex(2);
    EXPECT_NE(theOption->m_nDemSource, source);
    sheet.reject();
    EXPECT_EQ(sheet.result(), IDCANCEL);
    EXPECT_EQ(theOption->m_nDownloadThreads, threads);
    EXPECT_EQ(theOption->m_nDemSource, source);
    EXPECT_STREQ(theOption->m_strCachePath.GetString(), cache.GetString());
}

// SetOption blocks in a modal dialog until it is closed. The work on the sheet is therefore queued
// beforehand and runs from the dialog's own event loop.
TEST_F(ShOptionTest, SetOptionGivesOneOnOkAndZeroOnCancel)
{
    for (int ok : {1, 0}) {
        // ok is captured by value, and the timer fires only once events are processed, which is
        // inside SetOption. A failed assertion leaves just the lambda, not the test.
        QTimer::singleShot(0, [ok] {
            auto* sheet = qobject_cast<CShOption*>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            Control<QLineEdit>(sheet->GetPages()[0], 1317)->setText("42");
            if (ok)
                sheet->GetOkButton()->click();
            else
                sheet->reject();
        });
        // Read after queueing but before the event loop runs, so it is still the value from before
        // the dialog.
        const int before = theOption->m_nRetries;
        EXPECT_EQ(SetOption(), ok);
        EXPECT_EQ(theOption->m_nRetries, ok ? 42 : before);
    }
}

// Taking the text and judging the folder are separate steps: UpdateData accepts whatever was
// typed, and OnApply makes the folder or refuses it.
TEST_F(ShOptionTest, CacheFolderMustBeUsable)
{
    CPgOptNormal page;
    page.show();
    // A plain file where a folder is wanted: it can neither be the cache folder nor have one made
    // below it.
    const fs::path blocker = m_folder / "file";
    testing_support::WriteFileBytes(blocker, {1});
    struct Case {
        std::string typed;
        bool accepted;
        std::string stored;
    };
    // Accepted paths are stored with one closing slash: ".../new" gets one added and ".../new2/"
    // keeps its own.
    for (const Case& c : {Case{(blocker / "cache").string(), false, ""},
                          Case{blocker.string(), false, ""},
                          Case{"", false, ""},
                          Case{(m_folder / "new").string(), true, (m_folder / "new").string() + "/"},
                          Case{(m_folder / "new2").string() + "/", true, (m_folder / "new2").string() + "/"}}) {
        Control<QLineEdit>(&page, 1345)->setText(QString::fromStdString(c.typed));
        ASSERT_TRUE(page.UpdateData(TRUE));
        // Created after UpdateData so that it counts the boxes of OnApply alone.
        testing_support::ScopedMessageBoxAnswers answers;
        EXPECT_EQ(page.OnApply(), c.accepted ? TRUE : FALSE) << c.typed;
        EXPECT_EQ(answers.Asked().size(), c.accepted ? 0u : 1u) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(std::string(theOption->m_strCachePath.GetString()), c.stored);
            EXPECT_TRUE(fs::is_directory(c.stored));
        } else {
            // The message must contain the path as typed, so the user can see which folder was
            // refused.
            EXPECT_NE(std::string(answers.Asked()[0].text.GetString()).find(c.typed), std::string::npos);
        }
    }
}

TEST_F(ShOptionTest, F1OnTheGeneralPageAsksForItsTopic)
{
    std::vector<std::pair<UINT, UINT>> calls;
    // The hook is shared by the property pages and captures a local by reference. It is put back
    // before the expectation, so no later test can call into a dead vector.
    const auto previous = CPropPageEx::SetHelpFunction([&](UINT id, UINT command) { calls.push_back({id, command}); });
    CPgOptNormal page;
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent delivers the key synchronously, so the call is recorded when it returns and the
    // page need not be shown.
    QApplication::sendEvent(&page, &f1);
    CPropPageEx::SetHelpFunction(previous);
    EXPECT_EQ(calls, (std::vector<std::pair<UINT, UINT>>{{10122u, 15u}}));
}

// The pickers hold colours, fonts and an image path outside the exchange table, so this test
// follows them from opening to OnApply and then checks the page's number ranges.
TEST_F(ShOptionTest, ExportPageRangesAndPickers)
{
    // An alpha of 0x80 rather than 0xFF shows that the picker keeps the transparency as well as
    // the three colour parts.
    theOption->m_clrHollowFill = Gdiplus::Color(0x80, 1, 2, 3);
    theOption->m_Graticule.m_clrLine = Gdiplus::Color(0xFF, 4, 5, 6);
    theOption->m_Graticule.m_bstrFont = "宋体";
    theOption->m_Graticule.m_nFontSize = 17;
    theOption->m_Graticule.m_clrFont = Gdiplus::Color(0xFF, 7, 8, 9);
    theOption->m_WaterMark.m_font = CGdiFont("楷体", 23, Gdiplus::Color(0x40, 10, 11, 12));
    theOption->m_WaterMark.m_strText = "水印样例";
    theOption->m_WaterMark.m_strImage = "/nowhere/mark.png";
    CPgOptExport page;
    page.show();
    EXPECT_EQ(page.m_clrHollowFill->m_color.GetValue(), Gdiplus::Color(0x80, 1, 2, 3).GetValue());
    EXPECT_EQ(page.m_clrGridLine->m_color.GetValue(), Gdiplus::Color(0xFF, 4, 5, 6).GetValue());
    EXPECT_STREQ(page.m_fontGrid->m_strFace, "宋体");
    EXPECT_EQ(page.m_fontGrid->m_nSize, 17);
    // The grid font is previewed with a fixed sample, while the watermark font below is previewed
    // with the watermark's own text.
    EXPECT_STREQ(page.m_fontGrid->m_strText, CPgOptExport::GRID_SAMPLE);
    EXPECT_EQ(page.m_fontGrid->m_bShortDlg, 1);
    EXPECT_STREQ(page.m_fontWaterMark->m_strFace, "楷体");
    EXPECT_STREQ(page.m_fontWaterMark->m_strText, "水印样例");
    EXPECT_EQ(page.m_fontWaterMark->m_bShortDlg, 1);
    EXPECT_STREQ(page.m_image->m_strPath.GetString(), "/nowhere/mark.png");

    // The pickers change; the fields follow only on apply.
    page.m_clrHollowFill->SetColor(Gdiplus::Color(0xFF, 200, 0, 0));
    page.m_clrGridLine->SetColor(Gdiplus::Color(0xFF, 0, 200, 0));
    page.m_fontGrid->SetName("黑体");
    page.m_fontGrid->m_nSize = 9;
    page.m_fontWaterMark->m_nSize = 31;
    page.m_fontWaterMark->m_nStyle = 1;
    page.m_image->m_strPath = "/else/img.jpg";
    EXPECT_EQ(theOption->m_Graticule.m_nFontSize, 17);
    // Writes the pickers back. What was not touched must survive: the grid font's colour and the
    // watermark's face are checked against the values set at the start.
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(theOption->m_clrHollowFill.GetValue(), Gdiplus::Color(0xFF, 200, 0, 0).GetValue());
    EXPECT_EQ(theOption->m_Graticule.m_clrLine.GetValue(), Gdiplus::Color(0xFF, 0, 200, 0).GetValue());
    EXPECT_STREQ(theOption->m_Graticule.m_bstrFont, "黑体");
    EXPECT_EQ(theOption->m_Graticule.m_nFontSize, 9);
    EXPECT_EQ(theOption->m_Graticule.m_clrFont.GetValue(), Gdiplus::Color(0xFF, 7, 8, 9).GetValue());
    EXPECT_STREQ(theOption->m_WaterMark.m_font.m_strFace, "楷体");
    EXPECT_EQ(theOption->m_WaterMark.m_font.m_nSize, 31);
    EXPECT_EQ(theOption->m_WaterMark.m_font.m_nStyle, 1);
    EXPECT_STREQ(theOption->m_WaterMark.m_strImage.GetString(), "/else/img.jpg");

    struct Case {
        UINT id;
        const char* text;
        const char* range; // null: no number
    };
    // The values before the refusals; a refused number must leave the three fields alone, not just
    // the one that was typed.
    const int quality = theOption->m_nJpegQuality, columns = theOption->m_Graticule.m_nColumns,
              rows = theOption->m_Graticule.m_nRows;
    // The numbers lie one step outside their range, and "x1" is no number at all. The quality
    // range starts at 0, the two grid counts at 1.
    for (const Case& c : {Case{1325, "-1", "0 和 100"}, Case{1325, "101", "0 和 100"}, Case{1312, "0", "1 和 100"},
                          Case{1312, "101", "1 和 100"}, Case{1313, "0", "1 和 100"}, Case{1313, "x1", nullptr}}) {
        // Refills the controls from theOption, which clears the bad text of the round before.
        // Otherwise a second bad control could decide which message appears.
        page.UpdateData(FALSE);
        Control<QLineEdit>(&page, c.id)->setText(c.text);
        testing_support::ScopedMessageBoxAnswers answers;
        EXPECT_FALSE(page.UpdateData(TRUE)) << c.id << " " << c.text;
        ASSERT_EQ(answers.Asked().size(), 1u);
        if (c.range)
            EXPECT_NE(std::string(answers.Asked()[0].text.GetString()).find(c.range), std::string::npos);
        EXPECT_EQ(theOption->m_nJpegQuality, quality);
        EXPECT_EQ(theOption->m_Graticule.m_nColumns, columns);
        EXPECT_EQ(theOption->m_Graticule.m_nRows, rows);
    }
    page.UpdateData(FALSE);
    Control<QLineEdit>(&page, 1325)->setText("0");
    EXPECT_TRUE(page.UpdateData(TRUE));
    EXPECT_EQ(theOption->m_nJpegQuality, 0);
}

// The field is an int but takes no sign: 2147483647 is the largest value it can hold and is taken,
// while 2147483648 is refused instead of wrapping.
TEST_F(ShOptionTest, DrawItemIntervalTakesOnlyAnUnsignedNumber)
{
    CPgOptDrawItem page;
    page.show();
    auto* interval = Control<QLineEdit>(&page, 1256);
    ASSERT_NE(interval, nullptr);
    struct Case {
        const char* text;
        bool taken;
        int value;
    };
    for (const Case& c : {Case{"0", true, 0}, Case{"250", true, 250}, Case{"2147483647", true, 2147483647},
                          Case{"-1", false, 0}, Case{"2147483648", false, 0}, Case{"1.5", false, 0},
                          Case{"abc", false, 0}}) {
        // 77 is none of the tested values, so a refused text that still wrote something would
        // show.
        theOption->m_DrawItem.m_nRunInterval = 77;
        interval->setText(c.text);
        testing_support::ScopedMessageBoxAnswers answers;
        EXPECT_EQ(page.UpdateData(TRUE), c.taken ? TRUE : FALSE) << c.text;
        EXPECT_EQ(theOption->m_DrawItem.m_nRunInterval, c.taken ? c.value : 77) << c.text;
        ASSERT_EQ(answers.Asked().size(), c.taken ? 0u : 1u) << c.text;
    }
}

// Checks the list of kinds, the type number behind each entry, and that the button opens the
// dialog belonging to the selected entry.
TEST_F(ShOptionTest, DrawItemKindsOpenTheirDefaultDialogs)
{
    CPgOptDrawItem page;
    page.show();
    auto* kinds = Control<QComboBox>(&page, 1328);
    auto* button = Control<QPushButton>(&page, 3);
    ASSERT_NE(kinds, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString(":::"));
    EXPECT_EQ(Items(kinds), (QStringList{"文字", "折线", "不规则区域", "标注", "图片"}));
    EXPECT_EQ(kinds->currentIndex(), 0);
    // The type numbers and dialog class names run parallel to the list entries; a new kind needs a
    // place in all three.
    const std::vector<int> types = {40025, 40021, 40022, 40030, 40026};
    const QStringList dialogs = {"CDlgDefText", "CDlgDefLines", "CDlgDefPolygon", "CDlgDefMarker", "CDlgDefPicture"};
    for (int i = 0; i < kinds->count(); ++i) {
        EXPECT_EQ(kinds->itemData(i).toInt(), types[size_t(i)]) << i;
        kinds->setCurrentIndex(i);
        QString opened;
        // Queued before the click, because click() does not return while the modal dialog is open.
        // The lambda notes the dialog's class and closes it, and opened is still alive then.
        QTimer::singleShot(0, [&opened] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            // The class name comes from Qt's meta object, so a dialog class without Q_OBJECT would
            // report its base class here.
            opened = modal->metaObject()->className();
            modal->close();
        });
        button->click();
        EXPECT_EQ(opened, dialogs[i]) << i;
    }
}

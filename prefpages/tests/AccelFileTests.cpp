/*
 * Checks the accelerator table from its file format up to the option page: the key texts and
 * tables, reading and writing the 64-byte file, the key dialog, the page that edits the table, and
 * the page's F1 help. A value passes through the tests as one DWORD, with the modifier flags in
 * the low byte and the key code in the high word. The tests that touch the file use AccelFixture,
 * which points theOption at a folder of the test's own and puts the old pointer back afterwards.
 */
#include "prefpages/AccelFile.h"
#include "prefpages/DlgAccelKey.h"
#include "prefpages/PgOptAccel.h"

#include "opt/Option.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testing_support::MakeTempFolder;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

// In row order. Row 0, 0x00480009, is key 0x48 (H) with flags 0x01 (virtual key) and 0x08 (Ctrl),
// hence "Ctrl + H" on the page. The tests expect these values when there is no file of the right
// length and again after a reset.
const DWORD kDefaults[16] = {0x00480009, 0x007A0001, 0x00740001, 0x00730001, 0x001B0001, 0x00720001,
                             0x00270009, 0x00250009, 0x00080001, 0x002E0001, 0x00490001, 0x004F0001,
                             0x00250001, 0x00270001, 0x00260001, 0x00280001};

// Spells out the bytes by shifting, so the expected file does not depend on the machine's byte
// order: 0x00480009 gives 09 00 48 00.
std::vector<unsigned char> LittleEndian(const std::vector<DWORD>& values)
{
    std::vector<unsigned char> bytes;
    for (DWORD v : values)
        for (int b = 0; b < 4; ++b)
            bytes.push_back((unsigned char)(v >> (8 * b)));
    return bytes;
}

// theOption with its cache folder in a fresh folder.
class AccelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = MakeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_option.m_strCachePath = CString((m_folder.string() + "/").c_str());
        // Kept for TearDown(), since m_option dies with the fixture and theOption must not go on
        // pointing at it.
        m_previous = theOption;
        theOption = &m_option;
    }
    void TearDown() override { theOption = m_previous; }

    fs::path FilePath() const { return m_folder / "kwacl.dat"; }

    fs::path m_folder;
    COption m_option;
    COption* m_previous = nullptr;
};

// The using lines make these members public here, so a test can set a value and save it without a
// page.
struct AccelFile : CAccelFile {
    using CAccelFile::m_accels;
    using CAccelFile::ResetAccel;
    using CAccelFile::SaveAccel;
};

using AccelFileTest = AccelFixture;

} // namespace

TEST(AccelKeyText, ModifiersThenTheKeyName)
{
    struct Case {
        DWORD value;
        const char* text;
    };
    // Flags 0x08, 0x10 and 0x04 print in that order: 0x0074001D is Ctrl, Alt, Shift and F5. The
    // 0x01 bit does not show, as the two arrow cases prove, and a code without a name, 0xFF,
    // leaves the text ending after the plus sign.
    for (const Case& c : {Case{0x00480009, "Ctrl + H"}, Case{0x00740019 | 0x04, "Ctrl + Alt + Shift + F5"},
                          Case{0x00260001, "↑"}, Case{0x00260000, "↑"}, Case{0x006B0004, "Shift + +"},
                          Case{0x00FF0008, "Ctrl + "}, Case{0x00000000, ""}, Case{0x001B0011, "Alt + Esc"}})
        EXPECT_STREQ(CAccelFile::KeyText(c.value).GetString(), c.text) << std::hex << c.value;
}

TEST(AccelTables, SixteenCommandsAndFortyNineKeys)
{
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(CAccelFile::COMMANDS[row].value, kDefaults[row]) << row;
    EXPECT_EQ(CAccelFile::COMMANDS[2].cmd, 32765);
    // Spot checks of the order as well as the names: F12 (0x7B) sits at 11 and Z at 48, and the
    // page test below picks Z in the key combo by that index.
    EXPECT_STREQ(CAccelFile::KEY_NAMES[0].name, "F1");
    EXPECT_EQ(CAccelFile::KEY_NAMES[11].vk, 0x7B);
    EXPECT_STREQ(CAccelFile::KEY_NAMES[21].name, "+");
    EXPECT_EQ(CAccelFile::KEY_NAMES[22].vk, 0x6D);
    EXPECT_STREQ(CAccelFile::KEY_NAMES[48].name, "Z");
    EXPECT_EQ(CAccelFile::KEY_NAMES[48].vk, 0x5A);
}

TEST_F(AccelFileTest, OnlyASixtyFourByteFileIsRead)
{
    std::vector<DWORD> arbitrary;
    // The product wraps at 32 bits, which makes the high words differ: row 0 is 0x9ABCFE00, row 1
    // is 0x3578FE01. Reading must keep every bit of them.
    for (DWORD i = 0; i < 16; ++i)
        arbitrary.push_back(0x9ABC0000u * (i + 1) + 0xFE00u + i); // bits 8-15 set, unknown codes
    const std::vector<DWORD> defaults(std::begin(kDefaults), std::end(kDefaults));
    struct Case {
        const char* name;
        int length; // -1: no file
        bool fileValues;
    };
    for (const Case& c : {Case{"missing", -1, false}, Case{"empty", 0, false}, Case{"63 bytes", 63, false},
                          Case{"64 bytes", 64, true}, Case{"65 bytes", 65, false}}) {
        // Each case starts without a file, so the one before cannot feed it.
        fs::remove(FilePath());
        if (c.length >= 0) {
            std::vector<unsigned char> bytes = LittleEndian(arbitrary);
            // Cuts the 64 bytes to 63 or 0, or pads them to 65 with one 0x5A, so a wrong length is
            // the only thing wrong with the data.
            bytes.resize(c.length, 0x5A);
            WriteFileBytes(FilePath(), bytes);
        }
        AccelFile file;
        const HACCEL table = file.GetAccel();
        EXPECT_EQ(file.m_accels, c.fileValues ? arbitrary : defaults) << c.name;
        ASSERT_EQ(table->size(), 16u) << c.name;
        for (int row = 0; row < 16; ++row) {
            const DWORD value = file.m_accels[row];
            // The table takes the low byte with the virtual key bit forced on, and bits 8-15 are
            // dropped: 0x9ABCFE00 gives fVirt 0x01 and key 0x9ABC.
            EXPECT_EQ((*table)[row].fVirt, BYTE((value & 0xFF) | 0x01)) << c.name << row;
            EXPECT_EQ((*table)[row].key, WORD(value >> 16)) << c.name << row;
            EXPECT_EQ((*table)[row].cmd, CAccelFile::COMMANDS[row].cmd) << c.name << row;
        }
    }
}

TEST_F(AccelFileTest, SaveWritesTheSixtyFourBytesAndReadsBack)
{
    AccelFile file;
    file.ResetAccel();
    file.m_accels[2] = 0x00740008; // Ctrl+F5, as the key dialog gives it
    ASSERT_TRUE(file.SaveAccel());
    std::vector<DWORD> expected(std::begin(kDefaults), std::end(kDefaults));
    expected[2] = 0x00740008;
    EXPECT_EQ(ReadFileBytes(FilePath()), LittleEndian(expected));

    AccelFile again;
    const HACCEL table = again.GetAccel();
    EXPECT_EQ(again.m_accels, expected);
    // The file holds 0x08 without the virtual key bit, which is added only in the table: 0x08 |
    // 0x01 is 0x09.
    EXPECT_EQ((*table)[2].fVirt, 0x09);
    EXPECT_EQ((*table)[2].key, 0x74);
    EXPECT_EQ((*table)[2].cmd, 32765);
}

TEST_F(AccelFileTest, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    // A folder in the file's place cannot be replaced by the file.
    fs::create_directory(FilePath());
    // The folder is not empty, and its file shows afterwards that the failed save left the
    // contents alone.
    WriteFileBytes(FilePath() / "keep", {1, 2, 3});
    AccelFile file;
    file.ResetAccel();
    CString error;
    EXPECT_FALSE(file.SaveAccel(&error));
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_TRUE(fs::is_directory(FilePath()));
    EXPECT_EQ(ReadFileBytes(FilePath() / "keep"), (std::vector<unsigned char>{1, 2, 3}));
}

namespace {

// Runs the action on the next modal dialog that opens.
void OnNextModal(std::function<void(CDlgAccelKey*)> action)
{
    // Must be queued before the dialog opens: the call that opens it blocks in the dialog's own
    // event loop, and that loop fires the timer. The action has to close the dialog, or the test
    // would wait there.
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<CDlgAccelKey*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        action(dialog);
    });
}

QComboBox* KeyCombo(QWidget* dialog) { return dialog->findChild<QComboBox*>("1340"); }
QCheckBox* Check(QWidget* dialog, const char* id) { return dialog->findChild<QCheckBox*>(id); }

} // namespace

TEST(DlgAccelKey, ShowsTheValueAndComposesANewOne)
{
    CDlgAccelKey dialog;
    dialog.m_dwAccel = 0x00740001;
    dialog.show();
    ASSERT_EQ(KeyCombo(&dialog)->count(), 49);
    EXPECT_EQ(KeyCombo(&dialog)->itemText(17), QString("↑"));
    EXPECT_EQ(KeyCombo(&dialog)->itemData(17).toInt(), 0x26);
    EXPECT_EQ(KeyCombo(&dialog)->currentText(), QString("F5"));
    EXPECT_FALSE(Check(&dialog, "1341")->isChecked());
    EXPECT_FALSE(Check(&dialog, "1342")->isChecked());
    EXPECT_FALSE(Check(&dialog, "1343")->isChecked());
    Check(&dialog, "1341")->setChecked(true);
    Check(&dialog, "1343")->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), IDOK);
    // F5 is 0x74 in the high word; Ctrl 0x08 and Shift 0x04 make 0x0C. The 0x01 bit of the old
    // value is not carried over.
    EXPECT_EQ(dialog.m_dwAccel, 0x0074000Cu);
}

TEST(DlgAccelKey, NoKeyChosenIsRefused)
{
    testing_support::ScopedMessageBoxAnswers answers;
    CDlgAccelKey dialog;
    dialog.m_dwAccel = 0x00FF0008; // a code the name table lacks
    dialog.show();
    EXPECT_EQ(KeyCombo(&dialog)->currentIndex(), -1);
    EXPECT_TRUE(Check(&dialog, "1341")->isChecked());
    // With no key chosen, accept() shows one message, leaves the dialog open and does not touch
    // m_dwAccel.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(dialog.m_dwAccel, 0x00FF0008u);
    dialog.reject();
    EXPECT_EQ(dialog.result(), IDCANCEL);
    EXPECT_EQ(dialog.m_dwAccel, 0x00FF0008u);
}

using PgOptAccelTest = AccelFixture;

TEST_F(PgOptAccelTest, ListMenuEditsAndApply)
{
    CPgOptAccel page;
    page.resize(400, 300);
    page.show();
    QTreeWidget* list = page.GetList();
    ASSERT_EQ(list->topLevelItemCount(), 16);
    EXPECT_EQ(list->headerItem()->text(0), QString("快捷键"));
    EXPECT_EQ(list->headerItem()->text(1), QString("功能描述"));
    EXPECT_EQ(list->columnWidth(0), 80);
    EXPECT_EQ(list->columnWidth(1), 300);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QString("Ctrl + H"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QString("回首页"));
    // 400 by 300 less 7 pixels on each side gives 386 by 286.
    EXPECT_EQ(list->geometry(), QRect(7, 7, 386, 286));

    // The menu: "重置" alone without a selection.
    std::unique_ptr<QMenu> menu(page.MakeContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QString("重置"));

    // Double click on the F5 row: Ctrl+F5.
    list->setCurrentItem(list->topLevelItem(2));
    OnNextModal([](CDlgAccelKey* dialog) {
        dialog->findChild<QCheckBox*>("1341")->setChecked(true);
        dialog->accept();
    });
    emit list->itemDoubleClicked(list->topLevelItem(2), 0);
    EXPECT_EQ(page.Values()[2], 0x00740008u);
    EXPECT_EQ(list->topLevelItem(2)->text(0), QString("Ctrl + F5"));

    // Through the menu's "修改" on the "I" row: Alt+Z.
    list->setCurrentItem(list->topLevelItem(10));
    menu.reset(page.MakeContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), QString("修改"));
    OnNextModal([](CDlgAccelKey* dialog) {
        // Index 48 is Z, 0x5A; with Alt, 0x10, the value becomes 0x005A0010.
        dialog->findChild<QComboBox*>("1340")->setCurrentIndex(48);
        dialog->findChild<QCheckBox*>("1342")->setChecked(true);
        dialog->accept();
    });
    page.OnCommand(menu->actions()[1]->data().toUInt());
    EXPECT_EQ(page.Values()[10], 0x005A0010u);
    EXPECT_EQ(list->topLevelItem(10)->text(0), QString("Alt + Z"));

    // Cancel in the dialog leaves the row.
    OnNextModal([](CDlgAccelKey* dialog) {
        dialog->findChild<QCheckBox*>("1343")->setChecked(true);
        dialog->reject();
    });
    page.OnCommand(CPgOptAccel::ID_MODIFY);
    EXPECT_EQ(page.Values()[10], 0x005A0010u);

    // Nothing on disk until apply.
    EXPECT_FALSE(fs::exists(FilePath()));
    ASSERT_TRUE(page.OnApply());
    std::vector<DWORD> expected(std::begin(kDefaults), std::end(kDefaults));
    expected[2] = 0x00740008;
    expected[10] = 0x005A0010;
    EXPECT_EQ(ReadFileBytes(FilePath()), LittleEndian(expected));

    // "重置" is in memory only until the next apply.
    page.OnCommand(menu->actions()[0]->data().toUInt());
    EXPECT_EQ(page.Values()[2], 0x00740001u);
    EXPECT_EQ(list->topLevelItem(2)->text(0), QString("F5"));
    EXPECT_EQ(ReadFileBytes(FilePath()), LittleEndian(expected));
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(ReadFileBytes(FilePath()), LittleEndian(std::vector<DWORD>(std::begin(kDefaults), std::end(kDefaults))));
}

TEST_F(PgOptAccelTest, AnUnwritableFileRefusesTheApply)
{
    WriteFileBytes(FilePath(), LittleEndian(std::vector<DWORD>(16, 0x00410001)));
    CPgOptAccel page;
    page.show();
    EXPECT_EQ(page.GetList()->topLevelItem(5)->text(0), QString("A"));
    // The reset changes only the values in memory, and the folder takes the file's place after the
    // page has loaded, so it is the write in OnApply() that fails.
    page.OnCommand(CPgOptAccel::ID_RESET);
    fs::remove(FilePath());
    fs::create_directory(FilePath());
    testing_support::ScopedMessageBoxAnswers answers;
    EXPECT_FALSE(page.OnApply());
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_NE(std::string(answers.Asked()[0].text.GetString()).find(FilePath().string()), std::string::npos);
    EXPECT_TRUE(fs::is_directory(FilePath()));
}

TEST(PropPageEx, F1CallsTheHelpWithTheTopic)
{
    std::vector<std::pair<UINT, UINT>> calls;
    const auto previous = CPropPageEx::SetHelpFunction([&](UINT id, UINT command) { calls.push_back({id, command}); });
    CPgOptAccel page;
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&page, &f1);
    // The lambda refers to the local calls, so the old function must be back before the test ends.
    CPropPageEx::SetHelpFunction(previous);
    EXPECT_EQ(calls, (std::vector<std::pair<UINT, UINT>>{{10128u, 15u}}));
}

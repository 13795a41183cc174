// The orbit settings dialog under the offscreen platform.

#include "orbitrack/DlgOrbit.h"
#include "orbitrack/SGP.h"

#include "opt/Option.h"
#include "paintkit/StcColor.h"
#include "paintkit/StcPathImage.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The expected numbers of the paste tests come from these two lines: catalog number 88888, epoch
// day 275.98708465 of 1980 and 16.05824518 revolutions per day.
const std::string kLine1 = "1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87";
const std::string kLine2 = "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058";

// A record as the side bar holds it: name, elements, drawing choices.
CTLE MakeRecord()
{
    CTLE r;
    r.m_strName = "OLD SAT";
    r.m_nCatalog = 12345;
    r.m_dInclination = 0.9;
    r.m_dRaan = 1.1;
    r.m_dEccentricity = 0.001;
    r.m_dArgPerigee = 0.5;
    r.m_dMeanAnomaly = 2.0;
    r.m_dMeanMotion = 0.0673;
    // Day 61 of 2008 at noon. The drag term and the Julian epoch stay at their default of 0.
    r.m_dEpoch = 8061.5;
    r.m_nColor = int(0xFF102030u);
    r.m_nWidth = 3;
    r.m_strIconPath = "/nowhere/sat1.png";
    return r;
}

// Compares with exact equality, since a record that was not written to must keep the very same
// doubles. The element set number and the shared model are not part of the comparison.
bool SameRecord(const CTLE& a, const CTLE& b)
{
    return a.m_strName == b.m_strName && a.m_nCatalog == b.m_nCatalog && a.m_dInclination == b.m_dInclination &&
           a.m_dRaan == b.m_dRaan && a.m_dEccentricity == b.m_dEccentricity && a.m_dArgPerigee == b.m_dArgPerigee &&
           a.m_dMeanAnomaly == b.m_dMeanAnomaly && a.m_dMeanMotion == b.m_dMeanMotion && a.m_dEpoch == b.m_dEpoch &&
           a.m_dBstar == b.m_dBstar && a.m_dEpochJD == b.m_dEpochJD && a.m_nColor == b.m_nColor &&
           a.m_nWidth == b.m_nWidth && a.m_strIconPath == b.m_strIconPath;
}

// Finds a dialog control by its object name, which is the control id in decimal. A missing
// control, or one of another type, is reported with its id.
template <typename T>
T* Control(QWidget& dialog, int id)
{
    T* control = dialog.findChild<T*>(QString::number(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// Gives each test its own options and points the global theOption at them while it runs. The
// pointer is cleared afterwards because the options die with the fixture object.
class DlgOrbit : public ::testing::Test {
protected:
    void SetUp() override { theOption = &m_options; }
    void TearDown() override { theOption = nullptr; }
    COption m_options;
};

TEST_F(DlgOrbit, ShowsTheRecord)
{
    CTLE record = MakeRecord();
    CDlgOrbit dialog(&record);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("星体设置"));
    EXPECT_EQ(Control<QLineEdit>(dialog, CDlgOrbit::IDC_NAME)->text(), "OLD SAT");
    EXPECT_EQ(Control<QLineEdit>(dialog, CDlgOrbit::IDC_CATALOG)->text(), "12345");
    // The field labelled "角速度" shows the period: 2 pi / 0.0673 = 93.36 minutes.
    EXPECT_NEAR(Control<QLineEdit>(dialog, CDlgOrbit::IDC_PERIOD)->text().toDouble(), 93.36, 0.01);
    EXPECT_NEAR(Control<QLineEdit>(dialog, CDlgOrbit::IDC_INCLINATION)->text().toDouble(), 0.9 * 57.29577791868205,
                1e-3);
    // Day 61 of the leap year 2008 is 1 March; the parts are shown without leading zeros.
    EXPECT_EQ(Control<QLineEdit>(dialog, CDlgOrbit::IDC_EPOCH)->text(), "2008-3-1 12:0:0");
    // Widths 0 to 10 make eleven entries, so the index of an entry is also its width.
    EXPECT_EQ(Control<QComboBox>(dialog, CDlgOrbit::IDC_WIDTH)->count(), 11);
    EXPECT_EQ(Control<QComboBox>(dialog, CDlgOrbit::IDC_WIDTH)->currentText(), "3");
    // The whole ARGB value is compared, so a lost alpha byte would fail as well.
    EXPECT_EQ(Control<CStcColor>(dialog, CDlgOrbit::IDC_COLOR)->m_color.GetValue(), 0xFF102030u);
    EXPECT_EQ(Control<CStcPathImage>(dialog, CDlgOrbit::IDC_ICON)->m_strPath, "/nowhere/sat1.png");
    EXPECT_TRUE(Control<QLineEdit>(dialog, CDlgOrbit::IDC_PERIOD)->isReadOnly());
}

TEST_F(DlgOrbit, PasteThenCancelLeavesTheRecordUntouched)
{
    const CTLE before = MakeRecord();
    CTLE record = before;
    CDlgOrbit dialog(&record);
    QApplication::clipboard()->setText(QString::fromStdString("NEW SAT\r\n" + kLine1 + "\r\n" + kLine2 + "\r\n"));
    Control<QPushButton>(dialog, CDlgOrbit::IDC_PASTE)->click();
    // A paste that parsed switches its button off, which together with the new catalog number
    // shows that the dialog took the set. The cancel below therefore has something to discard.
    EXPECT_FALSE(Control<QPushButton>(dialog, CDlgOrbit::IDC_PASTE)->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(dialog, CDlgOrbit::IDC_CATALOG)->text(), "88888");
    EXPECT_TRUE(SameRecord(record, before)); // nothing written before OK
    // Button id 2 cancels and id 1 accepts.
    Control<QPushButton>(dialog, 2)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(SameRecord(record, before));
}

TEST_F(DlgOrbit, PasteThenOkWritesElementsAndTheDialogsChoices)
{
    CTLE record = MakeRecord();
    CDlgOrbit dialog(&record);
    QApplication::clipboard()->setText(QString::fromStdString("NEW SAT\n" + kLine1 + "\n" + kLine2 + "\n"));
    Control<QPushButton>(dialog, CDlgOrbit::IDC_PASTE)->click();
    // Edits made after the paste: the name and the width must win over what the pasted text
    // brought. The non-ASCII name also checks that the text comes back from the dialog as UTF-8.
    Control<QLineEdit>(dialog, CDlgOrbit::IDC_NAME)->setText(QString::fromUtf8("卫星"));
    Control<QComboBox>(dialog, CDlgOrbit::IDC_WIDTH)->setCurrentIndex(5);
    Control<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(record.m_nCatalog, 88888);
    // 0 January 1980 is 2444238.5, and 275.98708465 days more give 2444514.48708465.
    EXPECT_NEAR(record.m_dEpochJD, 2444514.48708465, 1e-8);
    // The factor is 2 pi / 1440, from revolutions per day to radians per minute: about 0.0700673.
    EXPECT_NEAR(record.m_dMeanMotion, 16.05824518 * 0.004363323129985824, 1e-15);
    // The dialog's name, width, colour and icon go over the parse's.
    EXPECT_EQ(record.m_strName, "卫星");
    EXPECT_EQ(record.m_nWidth, 5);
    EXPECT_EQ(unsigned(record.m_nColor), 0xFF102030u);
    EXPECT_EQ(record.m_strIconPath, "/nowhere/sat1.png");
}

TEST_F(DlgOrbit, PasteParsing)
{
    // The record passed to ParseOrbitPaste only supplies the name when the clipboard has none, as
    // the second case shows. Blank text fails without a message, while text that is there but
    // holds no set fails with one. The cut at 40 characters falls inside the argument of perigee.
    const CTLE record = MakeRecord();
    struct Case {
        const char* what;
        std::string clipboard;
        bool parsed;
        const char* name;
        bool message;
    } cases[] = {
        {"three lines", "NEW SAT\n" + kLine1 + "\n" + kLine2, true, "NEW SAT", false},
        {"two lines keep the record's name", "  \r\n" + kLine1 + "\r\n" + kLine2 + "\r\n", true, "OLD SAT", false},
        {"empty", "   \n ", false, "", false},
        {"three lines of prose", "one\ntwo\nthree\n", false, "", true},
        {"truncated line 2", kLine1 + "\n" + kLine2.substr(0, 40), false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh outputs for each case, so that neither a set nor a message is carried over from
        // the one before.
        CTLE pasted;
        CString error;
        EXPECT_EQ(ParseOrbitPaste(CString(c.clipboard), record, pasted, error), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(pasted.m_strName, c.name);
            EXPECT_EQ(pasted.m_nCatalog, 88888);
        }
        EXPECT_EQ(!error.IsEmpty(), c.message);
    }
}

TEST_F(DlgOrbit, BadPasteChangesNothingAndSaysWhy)
{
    CTLE record = MakeRecord();
    CDlgOrbit dialog(&record);
    QApplication::clipboard()->setText(QString::fromStdString("NEW SAT\n" + kLine1 + "\n" + kLine2.substr(0, 30)));
    // Set up before the click, so that the message raised by the bad paste is answered here and
    // can be counted.
    testing_support::ScopedMessageBoxAnswers answers;
    Control<QPushButton>(dialog, CDlgOrbit::IDC_PASTE)->click();
    ASSERT_EQ(answers.Asked().size(), 1u);
    // The button stays usable after a refused paste, and the old catalog number is still shown.
    EXPECT_TRUE(Control<QPushButton>(dialog, CDlgOrbit::IDC_PASTE)->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(dialog, CDlgOrbit::IDC_CATALOG)->text(), "12345");
    // OK is pressed although the paste failed. The comparison is exact, so an element rounded for
    // display and read back into the record would show up.
    Control<QPushButton>(dialog, 1)->click();
    EXPECT_TRUE(SameRecord(record, MakeRecord()));
}

TEST_F(DlgOrbit, OrbitModifyReturnsHowTheDialogClosed)
{
    for (int button : {1, 2}) {
        SCOPED_TRACE(button);
        CTLE record = MakeRecord();
        // OrbitModify does not return until the dialog closes, so the clicks are queued first and
        // run from the dialog's own event loop. Queued after the call they would come too late.
        QTimer::singleShot(0, [button] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            // The name is changed in both rounds, so the cancel round proves that an edit is
            // dropped, not merely that nothing was edited.
            dialog->findChild<QLineEdit*>(QString::number(CDlgOrbit::IDC_NAME))->setText("CHANGED");
            dialog->findChild<QPushButton*>(QString::number(button))->click();
        });
        const int result = OrbitModify(&record);
        EXPECT_EQ(result, button == 1 ? 1 : 0);
        EXPECT_EQ(record.m_strName, button == 1 ? "CHANGED" : "OLD SAT");
    }
}

// Parsed sets take their icon from the program folder of the options.
TEST_F(DlgOrbit, IconFromTheProgramFolder)
{
    CSGP sat;
    ASSERT_EQ(sat.SetTleData(("SAT\n" + kLine1 + "\n" + kLine2).c_str()), 1);
    // Only the start of the path and the images/sat part are checked; the rest of the file name is
    // left open.
    EXPECT_EQ(sat.m_strIconPath.Left(m_options.m_strExePath.GetLength()), m_options.m_strExePath);
    EXPECT_NE(sat.m_strIconPath.Find("images/sat"), -1);
}

} // namespace

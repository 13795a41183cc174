// The coordinate input dialogs, the coordinate-system combo box and its zone
// and choice dialogs, on the offscreen platform.

#include "geodex/CmbProj.h"
#include "geodex/Coordinate.h"
#include "geodex/DlgCoordInput.h"
#include "geodex/DlgProjSelect.h"
#include "geodex/DlgProjZone.h"

#include "basekit/FileUtil.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

// The fields' own conversions, reached from a test.
struct CoordProbe : CDlgCoordInput {
    using CDlgCoordInput::Decimal_DFM;
    using CDlgCoordInput::DFM_Decimal;
};

// A missing edit is reported, but the null is still returned, so callers that use the result at
// once rely on the id being in the dialog.
QLineEdit* Field(QWidget* dlg, UINT id)
{
    auto* edit = dlg->findChild<QLineEdit*>(ControlName(id));
    EXPECT_NE(edit, nullptr) << id;
    return edit;
}

QString Text(QWidget* dlg, UINT id) { return Field(dlg, id)->text(); }

// What the user's typing does: the new text, then the edit's signal.
void Type(QWidget* dlg, UINT id, const char* text)
{
    QLineEdit* edit = Field(dlg, id);
    // setText does not emit textEdited, which Qt keeps for the user's own changes, so the signal
    // is sent by hand. Tests that call setText alone change one field without making the others
    // follow.
    edit->setText(QString::fromUtf8(text));
    emit edit->textEdited(edit->text());
}

// Runs action on the next modal dialog once it is up.
void WhenModal(std::function<void(QWidget*)> action)
{
    // A modal dialog blocks its caller in an event loop of its own, so this must be called before
    // the dialog opens; the timer then fires inside that loop. It keeps polling until a modal
    // widget appears, even across later statements of the test.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before the action runs, because the action may process events and would
            // otherwise be started again. The timer is inside its own signal here, so it is
            // deleted later rather than at once.
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

// Gives each test an empty profile of its own in place of the program's, so what one test stores
// is not seen by the next.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { theRegFile = &m_reg; }
    void TearDown() override
    {
        // The global pointer is cleared before m_reg is destroyed with the fixture.
        theRegFile = nullptr;
        // The askers set by the tests hold references to local strings of the test body, which are
        // gone by now.
        SetPrjFileAsker(nullptr);
    }
    CRegFile m_reg;
};

} // namespace

// Decimal degrees against degrees, minutes, seconds and hundredths. The way
// back goes through the single-precision factors, so it is exact to 1e-6.
TEST(CoordDialog, DegreesMinutesSecondsBothWays)
{
    struct Row {
        double value;
        bool negative;
        int degrees;
        UINT minutes, seconds, hundredths;
    };
    // The value 120.0125 shows the seconds: 0.0125 degrees are 0.75 minutes, so 0 minutes and 45
    // seconds.
    const Row rows[] = {
        {39.75, false, 39, 45, 0, 0},
        {-0.5, true, 0, 30, 0, 0},     // the sign lives beside the zero degrees
        {-116.5, true, -116, 30, 0, 0}, // minutes count away from zero
        {0.5, false, 0, 30, 0, 0},
        {-0.25, true, 0, 15, 0, 0},
        {120.0125, false, 120, 0, 45, 0},
    };
    for (const Row& row : rows) {
        // The outputs start with the opposite sign and with values no row expects, so an output
        // left unwritten fails the test.
        bool negative = !row.negative;
        int degrees = -1;
        UINT minutes = 99, seconds = 99, hundredths = 99;
        CoordProbe::Decimal_DFM(row.value, negative, degrees, minutes, seconds, hundredths);
        EXPECT_EQ(negative, row.negative) << row.value;
        EXPECT_EQ(degrees, row.degrees) << row.value;
        EXPECT_EQ(minutes, row.minutes) << row.value;
        EXPECT_EQ(seconds, row.seconds) << row.value;
        EXPECT_EQ(hundredths, row.hundredths) << row.value;

        double back = 0;
        // The sign goes in separately because an int cannot hold -0: the row for -0.5 has 0
        // degrees and negative set.
        CoordProbe::DFM_Decimal(back, row.negative, row.degrees, row.minutes, row.seconds, row.hundredths);
        EXPECT_NEAR(back, row.value, 1e-6) << row.value;
    }
    // Without a sign of their own, zero degrees and 30 minutes are +0.5.
    double value = 0;
    CoordProbe::DFM_Decimal(value, false, 0, 30, 0, 0);
    EXPECT_NEAR(value, 0.5, 1e-6);
}

TEST(CoordDialog, EveryStepTruncates)
{
    bool negative = false;
    int degrees = 0;
    UINT minutes = 0, seconds = 0, hundredths = 0;
    // 116°30'29.99..." is not rounded up to 30".
    CoordProbe::Decimal_DFM(116.508333, negative, degrees, minutes, seconds, hundredths);
    // Traced: 0.508333 * 60 = 30.49998 minutes, 0.49998 * 60 = 29.9988 seconds, 0.9988 * 100 =
    // 99.88 hundredths. Each step drops its fraction.
    EXPECT_EQ(degrees, 116);
    EXPECT_EQ(minutes, 30U);
    EXPECT_EQ(seconds, 29U);
    EXPECT_EQ(hundredths, 99U);
}

TEST(CoordDialog, FieldsFollowTheTypingWithTheirSign)
{
    // Fields 1326 and 1331 hold decimal latitude and longitude, 1327 and 1332 their degrees, 1328
    // and 1333 their minutes, and 1361 the level.
    CDlgCoordLevel dlg;
    dlg.m_dLatitude = -0.5;
    dlg.m_dLongitude = -116.5;
    dlg.m_fLevel = 12;
    dlg.show();

    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("坐标定位"));
    // The text "-0" is the only place in the degree fields where the sign of -0.5 can be seen.
    EXPECT_EQ(Text(&dlg, 1327), "-0");
    EXPECT_EQ(Text(&dlg, 1328), "30");
    EXPECT_EQ(Text(&dlg, 1332), "-116");
    EXPECT_EQ(Text(&dlg, 1333), "30");
    EXPECT_EQ(Text(&dlg, 1361), "12");

    // A minutes change keeps the value below zero.
    Type(&dlg, 1328, "15");
    // Read as -(0 + 15 / 60).
    EXPECT_NEAR(Text(&dlg, 1326).toDouble(), -0.25, 1e-6);
    // Dropping the sign from the degrees field makes it positive.
    Type(&dlg, 1327, "0");
    EXPECT_NEAR(Text(&dlg, 1326).toDouble(), 0.25, 1e-6);
    // And back through the decimal field; the field typed in keeps its text.
    Type(&dlg, 1326, "-0.75");
    EXPECT_EQ(Text(&dlg, 1326), "-0.75");
    EXPECT_EQ(Text(&dlg, 1327), "-0");
    // 0.75 * 60 = 45 minutes, with the sign again left to the degrees field.
    EXPECT_EQ(Text(&dlg, 1328), "45");
    // Longitude from its fields: -116° 45'.
    Type(&dlg, 1333, "45");
    EXPECT_NEAR(Text(&dlg, 1331).toDouble(), -116.75, 1e-6);

    // Half-typed text changes nothing else.
    Type(&dlg, 1331, "-");
    EXPECT_EQ(Text(&dlg, 1332), "-116");
    EXPECT_EQ(Text(&dlg, 1333), "45");
    // Puts a whole number back, so that accept below has readable text in every field.
    Type(&dlg, 1331, "-116.75");

    // In place before accept, so that a message box would be recorded; the empty list afterwards
    // shows that none was raised.
    testing_support::ScopedMessageBoxAnswers answers;
    ASSERT_TRUE(QMetaObject::invokeMethod(&dlg, "accept"));
    EXPECT_TRUE(answers.Asked().empty());
    EXPECT_EQ(dlg.result(), IDOK);
    // Much tighter than the 1e-6 allowed for the way through the degree fields, so the result has
    // to keep the precision of the decimal text.
    EXPECT_NEAR(dlg.m_dLatitude, -0.75, 1e-9);
    EXPECT_NEAR(dlg.m_dLongitude, -116.75, 1e-9);
    EXPECT_FLOAT_EQ(dlg.m_fLevel, 12.0f);
}

TEST(CoordDialog, OkRefusesFieldsOutOfRange)
{
    struct Row {
        UINT id;
        const char* text;
    };
    // Each row is one bad field: latitude beyond 90, longitude beyond 180, 60 minutes, 100 in a
    // field that ends at 99, a level above and one below the range, and text that is no number.
    const Row rows[] = {{1326, "95"}, {1331, "-181"}, {1328, "60"}, {1330, "100"}, {1361, "27"}, {1361, "0.5"},
                        {1327, "x"}};
    for (const Row& row : rows) {
        // A new dialog for each row, so the refusal can only come from the field changed in this
        // row.
        CDlgCoordLevel dlg;
        dlg.m_dLatitude = 39.75;
        dlg.m_dLongitude = 116.5;
        dlg.show();
        // Set without the edit signal, so the other fields keep their valid texts.
        Field(&dlg, row.id)->setText(row.text);
        testing_support::ScopedMessageBoxAnswers answers;
        dlg.accept();
        // Exactly one message for one bad field, and the dialog stays open for a correction.
        EXPECT_EQ(answers.Asked().size(), 1U) << row.id << " " << row.text;
        EXPECT_TRUE(dlg.isVisible()) << row.id << " " << row.text;
        // A refused OK must not have written any part of the input to the members.
        EXPECT_DOUBLE_EQ(dlg.m_dLatitude, 39.75);
    }
}

TEST(CoordDialog, PasteTextForms)
{
    struct Row {
        const char* text;
        BOOL ok;
        double longitude, latitude;
        float level;
    };
    // Longitude comes first in the text. The level is optional, and an unreadable one counts as
    // absent and gives 10, while the first two numbers are required.
    const Row rows[] = {
        {"116.5, 39.75, 12", TRUE, 116.5, 39.75, 12},
        {"116.5,39.75,3.5", TRUE, 116.5, 39.75, 3.5f},
        {"-0.5, -0.25", TRUE, -0.5, -0.25, 10}, // two numbers: level 10
        {"116.5, 39.75, x", TRUE, 116.5, 39.75, 10},
        {"116.5 , 39.75", FALSE, 1, 2, 3}, // the comma must follow the number
        {"116.5", FALSE, 1, 2, 3},
        {"lon, lat", FALSE, 1, 2, 3},
        {"", FALSE, 1, 2, 3},
    };
    for (const Row& row : rows) {
        // The failing rows expect 1, 2 and 3 back, which shows that a refused text leaves the
        // outputs untouched.
        double longitude = 1, latitude = 2;
        float level = 3;
        EXPECT_EQ(CDlgCoordLevel::ParseCoordText(row.text, longitude, latitude, level), row.ok) << row.text;
        EXPECT_DOUBLE_EQ(longitude, row.longitude) << row.text;
        EXPECT_DOUBLE_EQ(latitude, row.latitude) << row.text;
        EXPECT_FLOAT_EQ(level, row.level) << row.text;
    }
}

TEST(CoordDialog, CopyAndPasteThroughTheClipboard)
{
    CDlgCoordLevel dlg;
    dlg.m_dLatitude = 39.75;
    dlg.m_dLongitude = -116.5;
    dlg.m_fLevel = 12;
    dlg.show();
    {
        // Copying reports success in a message box, which has to be answered here for the test to
        // go on. The block ends the recording before the paste.
        testing_support::ScopedMessageBoxAnswers answers;
        dlg.OnCommand(CDlgCoordLevel::ID_EDIT_COPY);
        ASSERT_EQ(answers.Asked().size(), 1U);
        EXPECT_STREQ(answers.Asked()[0].text, "坐标已复制到剪贴板");
    }
    // Longitude first, the order in which the paste reads it.
    EXPECT_STREQ(GetTextFromClipboard(), "-116.5,39.75,12");

    CopyTextToClipboard("120.25, -0.5");
    dlg.OnCommand(CDlgCoordLevel::ID_EDIT_PASTE);
    EXPECT_EQ(Text(&dlg, 1331), "120.25");
    // The paste also refreshes the degree fields: 120.25 gives 120 degrees and 15 minutes.
    EXPECT_EQ(Text(&dlg, 1332), "120");
    EXPECT_EQ(Text(&dlg, 1333), "15");
    EXPECT_EQ(Text(&dlg, 1326), "-0.5");
    EXPECT_EQ(Text(&dlg, 1327), "-0");
    // The pasted text has two numbers, so the level goes from 12 to the default 10.
    EXPECT_EQ(Text(&dlg, 1361), "10");

    // Text that is not a coordinate changes nothing.
    CopyTextToClipboard("not a place");
    dlg.OnCommand(CDlgCoordLevel::ID_EDIT_PASTE);
    EXPECT_EQ(Text(&dlg, 1331), "120.25");
}

TEST(CoordDialog, CoordInputGivesTheValuesOnOkOnly)
{
    // x is the longitude, y the latitude and z the level.
    CVec3Temp<double> position(116.5, 39.75, 12);
    // Set up first, because CoordInput does not return until its dialog closes.
    WhenModal([](QWidget* modal) {
        Type(modal, 1326, "-0.5");
        // No edit signal is needed for the level: it has no companion fields, and OK reads the
        // text itself.
        Field(modal, 1361)->setText("7");
        QMetaObject::invokeMethod(modal, "accept");
    });
    EXPECT_EQ(CoordInput(position, 1), 1);
    EXPECT_DOUBLE_EQ(position.x, 116.5);
    EXPECT_DOUBLE_EQ(position.y, -0.5);
    EXPECT_DOUBLE_EQ(position.z, 7);

    WhenModal([](QWidget* modal) {
        Type(modal, 1326, "10");
        QMetaObject::invokeMethod(modal, "reject");
    });
    EXPECT_EQ(CoordInput(position, 0), 0);
    // Still the value of the first dialog, not the 10 typed before the cancel.
    EXPECT_DOUBLE_EQ(position.y, -0.5);
}

// "计算": the UTM zone, and the central meridian of the six-degree zone.
TEST(CoordDialog, ZoneCompute)
{
    struct Row {
        float longitude;
        int zone;
        float centralMeridian;
    };
    // Inside a zone the meridian is zone * 6 - 183: 51 * 6 - 183 = 123. On a border the zone
    // number counts eastward but the meridian belongs to the zone on the west, so 120 gives zone
    // 51 with meridian 117. The zone is held within 1 to 60 at both ends, and the meridian of -180
    // is still the western one, -183.
    const Row rows[] = {
        {120.5f, 51, 123},
        {120.0f, 51, 117}, // the factor leaves a fraction above 50
        {0.5f, 31, 3},
        {180.0f, 60, 177},  // not 61
        {-180.0f, 1, -183}, // not 0
        {-179.5f, 1, -177},
    };
    for (const Row& row : rows) {
        int zone = 0;
        float centralMeridian = 0;
        CDlgProjZone::ComputeZone(row.longitude, zone, centralMeridian);
        EXPECT_EQ(zone, row.zone) << row.longitude;
        EXPECT_FLOAT_EQ(centralMeridian, row.centralMeridian) << row.longitude;
    }
}

TEST_F(ProfileTest, ZoneDialogKeepsTheZoneOfItsSlot)
{
    // The key ends in the slot number, the second constructor argument below; the longitude has
    // one key for all slots.
    m_reg.SetLong("utm84_1", 50);
    m_reg.SetFloat("PrjLng", 100.5f);
    CDlgProjZone dlg(2, 1);
    dlg.show();
    EXPECT_EQ(Text(&dlg, 1323), "50");
    EXPECT_EQ(Text(&dlg, 1331), "100.5");
    auto* width = dlg.findChild<QComboBox*>(ControlName(1368));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->currentText(), QString::fromUtf8("6度带"));
    // For this system the width, the central meridian and both check boxes are shown but cannot be
    // edited.
    EXPECT_FALSE(width->isEnabled());
    EXPECT_FALSE(Field(&dlg, 1324)->isEnabled());
    EXPECT_FALSE(dlg.findChild<QCheckBox*>(ControlName(1336))->isEnabled());
    EXPECT_FALSE(dlg.findChild<QCheckBox*>(ControlName(1436))->isEnabled());

    Field(&dlg, 1331)->setText("180");
    // Fills both zone and meridian from the longitude field: 180 gives 60 and 177, in place of the
    // stored zone 50.
    dlg.OnCommand(CDlgProjZone::ID_COMPUTE);
    EXPECT_EQ(Text(&dlg, 1323), "60");
    EXPECT_EQ(Text(&dlg, 1324), "177");

    dlg.accept();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(m_reg.GetLong("utm84_1", 0), 60);
    // Only the key of slot 1 may change; the default 0 shows that slot 2 was never written.
    EXPECT_EQ(m_reg.GetLong("utm84_2", 0), 0);
    EXPECT_FLOAT_EQ(m_reg.GetFloat("PrjLng", 0), 180.0f);
    // The default -1 differs from the expected 1, so the key must really have been stored.
    EXPECT_EQ(m_reg.GetLong("PrjZnt", -1), 1);
}

TEST_F(ProfileTest, ZoneDialogRefusesAZoneOutsideUtm)
{
    CDlgProjZone dlg(2, 0);
    dlg.show();
    EXPECT_EQ(Text(&dlg, 1323), "51"); // the default
    Field(&dlg, 1323)->setText("61");
    testing_support::ScopedMessageBoxAnswers answers;
    dlg.accept();
    EXPECT_EQ(answers.Asked().size(), 1U);
    EXPECT_TRUE(dlg.isVisible());
    // A refused zone is not stored, so the read falls back to the given 0.
    EXPECT_EQ(m_reg.GetLong("utm84_0", 0), 0);
}

TEST_F(ProfileTest, GetProjPromptedAsksOnlyWhenTheProfileSaysSo)
{
    m_reg.SetLong("CoordinateIdx", 2);
    bool asked = false;
    // Armed although no dialog is expected: if one did open, it would be cancelled and noted in
    // asked instead of blocking the test.
    WhenModal([&asked](QWidget* modal) {
        asked = true;
        QMetaObject::invokeMethod(modal, "reject");
    });
    // With CoordinateDefault unset the stored index is returned directly.
    EXPECT_EQ(CCoordinate::GetProjPrompted(), 2);
    EXPECT_FALSE(asked);
    // The waiting answerer takes the next dialog.
    m_reg.SetBool("CoordinateDefault", 1);
    // A cancelled dialog gives -1, not the stored index 2.
    EXPECT_EQ(CCoordinate::GetProjPrompted(), -1);
    EXPECT_TRUE(asked);

    WhenModal([](QWidget* modal) {
        auto* system = modal->findChild<QComboBox*>(ControlName(CDlgProjSelect::IDC_SYSTEM));
        auto* remind = modal->findChild<QCheckBox*>(ControlName(CDlgProjSelect::IDC_REMIND));
        // The dialog opens on the values of the profile; the cancel before has not changed them.
        EXPECT_EQ(system->currentIndex(), 2);
        EXPECT_TRUE(remind->isChecked());
        system->setCurrentIndex(1);
        remind->setChecked(false);
        QMetaObject::invokeMethod(modal, "accept");
    });
    EXPECT_EQ(CCoordinate::GetProjPrompted(), 1);
    EXPECT_EQ(m_reg.GetLong("CoordinateIdx", 0), 1);
    // Read with default 1, so a 0 proves that clearing the check box was stored and the next call
    // will not ask.
    EXPECT_EQ(m_reg.GetBool("CoordinateDefault", 1), 0);
}

TEST_F(ProfileTest, ProjectSelectStoresOnlyOnOk)
{
    WhenModal([](QWidget* modal) {
        modal->findChild<QComboBox*>(ControlName(1320))->setCurrentIndex(1);
        QMetaObject::invokeMethod(modal, "reject");
    });
    CCoordinate::ProjectSelect();
    // The default -1 is no valid row, so getting it back shows that the cancelled choice was not
    // written.
    EXPECT_EQ(m_reg.GetLong("CoordinateIdx", -1), -1);
}

namespace {
// Sends only the press, straight to the widget. sendEvent returns after the handler has finished,
// including any modal dialog it opens, so the answerer or the file asker must be set before this
// call.
void RightClick(QWidget* widget)
{
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}
} // namespace

TEST_F(ProfileTest, ComboRightClickOnUtmEditsTheZoneOfItsSlot)
{
    CCmbProj box;
    ASSERT_EQ(box.count(), CCoordinate::GetCoordinateCount());
    EXPECT_EQ(box.m_nSlot, 2);
    // Moved off the initial slot 2, so the test shows that the dialog takes its slot from the box.
    box.m_nSlot = 0;
    box.setCurrentIndex(CCmbProj::ROW_UTM);
    int slot = -1;
    WhenModal([&slot](QWidget* modal) {
        auto* zone = dynamic_cast<CDlgProjZone*>(modal);
        ASSERT_NE(zone, nullptr);
        // Copied out while the dialog exists and checked after it has closed.
        slot = zone->m_nSlot;
        Field(modal, 1323)->setText("33");
        QMetaObject::invokeMethod(modal, "accept");
    });
    RightClick(&box);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(m_reg.GetLong("utm84_0", 0), 33);
    // Reads the zone back through the definition text: the stored 33 must appear there for system
    // 2, slot 0.
    EXPECT_STREQ(CCoordinate::GetProjPlus(2, 0), "+proj=utm +zone=33 +ellps=WGS84 +datum=WGS84");
}

TEST_F(ProfileTest, ComboRightClickOnTheCustomRowTakesAPrjFile)
{
    const auto folder = testing_support::MakeTempFolder("cmbproj");
    // The name deliberately disagrees with the content, a geographic WGS 84 system, so the checks
    // below can tell what comes from the file's text and what from its name.
    const std::string prj = (folder / "beijing54.prj").string();
    // The temporary stream is closed at the end of the statement, so the whole text is on disk
    // before the box reads it.
    std::ofstream(prj) << "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                          "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
    const std::string bad = (folder / "broken.prj").string();
    std::ofstream(bad) << "not a projection";

    CCmbProj box;
    // The list of CCoordinate::GetCoordinate has no custom row: a caller adds one.
    box.addItem("custom");
    // The added row follows the listed ones, so its index equals their count.
    box.setCurrentIndex(CCoordinate::GetCoordinateCount());

    // Stands in for the file dialog: it fills in the path, and true means that a file was chosen.
    SetPrjFileAsker([&bad](CString& path) {
        path = bad.c_str();
        return true;
    });
    RightClick(&box);
    // A file that cannot be used leaves both the profile and the row's label as they were.
    EXPECT_STREQ(m_reg.GetString("PRJD", "none"), "none");
    EXPECT_EQ(box.currentText(), "custom");

    SetPrjFileAsker([&prj](CString& path) {
        path = prj.c_str();
        return true;
    });
    RightClick(&box);
    // Find gives a negative value when the text is absent. "+proj=longlat" can only come from the
    // file's GEOGCS text.
    EXPECT_TRUE(CString(m_reg.GetString("PRJD", "")).Find("+proj=longlat") >= 0) << m_reg.GetString("PRJD", "");
    EXPECT_STREQ(m_reg.GetString("PRJN", ""), "beijing54.prj");
    EXPECT_EQ(box.currentText(), "beijing54.prj");
    // The row is renamed in place: same index, still selected, now labelled with the file name.
    EXPECT_EQ(box.currentIndex(), CCoordinate::GetCoordinateCount());
}

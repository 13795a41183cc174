/*
 * Drives the import and export file dialogs through their real Qt controls, which are found by
 * object names made of decimal control ids, and checks the pure rules behind them separately.
 * Scoped helpers replace the global settings, the active view and the help function for one test,
 * and put the old ones back at its end. The dialogs read remembered settings when they open and
 * write them back when accepted, so tests compare both the members and the stored keys. Where a
 * call blocks in a modal dialog, a zero timer is queued beforehand and answers it from inside its
 * event loop.
 */
#include "transfile/DlgKmz.h"
#include "transfile/FileDialogDem.h"
#include "transfile/FileDialogExport.h"
#include "transfile/FileDialogKmzExport.h"
#include "transfile/FileDialogKmzImport.h"

#include "basekit/AppHelp.h"

#include "opt/RegFile.h"
#include "planview/tests/TestView.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Gives a test its own settings. It is declared before the dialogs that use it, so they are
// destroyed while theRegFile still points to a live object.
struct ScopedRegFile {
    ScopedRegFile() : previous(theRegFile) { theRegFile = &reg; }
    ~ScopedRegFile() { theRegFile = previous; }
    CRegFile reg;
    CRegFile* previous;
};

// The import dialog's choices depend on the type of the active view, so tests that open it set one
// up with this first.
struct ScopedActiveView {
    explicit ScopedActiveView(VIEW_TYPE type) : view(type), previous(theActiveView) { theActiveView = &view; }
    ~ScopedActiveView() { theActiveView = previous; }
    CTestView view;
    CChildView* previous;
};

// A filter pattern without its leading "*.", which is the form GetCurrentExt returns for
// "*.kml;*.kmz".
const char* kKml = "kml;*.kmz";

} // namespace

// The stored type is an index into the entries offered now. It is kept while it fits and falls
// back to 0 when it does not: 3 with three entries, or 1 with the single entry of a dxf file.
TEST(FileDialogKmzImport, TypeRules)
{
    const struct {
        const char* pattern;
        int view;
        int stored;
        int entries;
        bool combo;
        bool option;
        int type;
    } rows[] = {
        {"txt", VIEW_PD, 2, 3, true, false, 2},
        {"txt", VIEW_PD, 3, 3, true, false, 0},
        {"gpx", VIEW_PD, 2, 2, true, false, 0}, // a stored 2 for a GPX file becomes 0
        {"kps", VIEW_PD, 1, 2, true, false, 1},
        {kKml, VIEW_PD, 1, 2, true, true, 1},
        {kKml, VIEW_3DTILE, 1, 2, true, true, 1},
        {kKml, VIEW_GEAPP, 1, 1, true, false, 0},
        {kKml, VIEW_GEPLUGIN, 0, 1, true, false, 0},
        {kKml, VIEW_3D, 1, 0, true, false, 0},
        {"dxf;*.dwg", VIEW_PD, 1, 1, true, true, 0},
        {"shp", VIEW_PD, 1, 0, false, true, 0},
        {"kcd", VIEW_PD, 2, 3, true, false, 2},
        {"plt", VIEW_PD, 1, 0, false, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " view " + std::to_string(row.view));
        const auto rule = CFileDialogKmzImport::TypeRule(row.pattern, row.view, row.stored);
        EXPECT_EQ(rule.entries.size(), row.entries);
        EXPECT_EQ(rule.comboEnabled, row.combo);
        EXPECT_EQ(rule.optionEnabled, row.option);
        EXPECT_EQ(rule.type, row.type);
    }
    // The order matters as well as the count, since the type is the index: 1 means "分解", which the
    // DlgKmz test selects by that index.
    EXPECT_EQ(CFileDialogKmzImport::TypeRule(kKml, VIEW_PD, 0).entries.join(",").toStdString(), "自动,分解");
}

// The remembered extension is added only to a name that has none. The dot in the folder "/d.x"
// does not count as one, an upper-case extension stays as typed, and with nothing remembered the
// path is left alone.
TEST(FileDialogKmzImport, TypedExtensionIsKept)
{
    const struct {
        const char* path;
        const char* remembered;
        const char* chosen;
    } rows[] = {
        {"/d/a.dxf", "kml", "/d/a.dxf"},
        {"/d/a", "kml", "/d/a.kml"},
        {"/d.x/a", "gpx", "/d.x/a.gpx"},
        {"/d/a.KMZ", "kml", "/d/a.KMZ"},
        {"/d/a", "", "/d/a"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CFileDialogKmzImport::ChosenPath(row.path, row.remembered).str(), row.chosen) << row.path;
}

TEST(FileDialogKmzImport, DialogFollowsTheFilter)
{
    // Makes QStandardPaths use test locations, so the run does not touch the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    ScopedActiveView view(VIEW_PD);
    CFileDialogKmzImport dialog(TRUE, "kml", nullptr, 6, "Google 地标文件 (*.kml;*.kmz)|*.kml;*.kmz|GPX 轨迹文件 (*.gpx)|*.gpx||");
    auto* combo = dialog.findChild<QComboBox*>("1216");
    auto* option = dialog.findChild<QPushButton*>("1332");
    ASSERT_TRUE(combo && option);
    EXPECT_EQ(dialog.GetCurrentExt().str(), kKml);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_TRUE(option->isEnabled());
    dialog.selectNameFilter("GPX 轨迹文件 (*.gpx)");
    // Qt raises filterSelected for a choice made by the user, so after the programmatic selection
    // the test emits it by hand to let the dialog update its combo and button.
    emit dialog.filterSelected("GPX 轨迹文件 (*.gpx)");
    EXPECT_EQ(dialog.GetCurrentExt().str(), "gpx");
    EXPECT_EQ(combo->itemText(1).toStdString(), "时间轨迹");
    EXPECT_FALSE(option->isEnabled());
}

TEST(FileDialogEx, InitialNameAutoOpenAndCurrentExt)
{
    ScopedRegFile reg;
    // The key is "FDO" followed by the dialog's id, so each dialog remembers its own auto-open
    // choice.
    reg.reg.SetBool("FDO216", 1);
    const fs::path folder = testing_support::MakeTempFolder("fdo");
    CFileDialogEx dialog(216u, FALSE, "jpg", (folder / "map.jpg").c_str(), 6, "JPEG (*.jpg)|*.jpg|PNG (*.png)|*.png||");
    EXPECT_EQ(dialog.InitialName().str(), "map");
    EXPECT_EQ(dialog.GetCurrentExt().str(), "jpg");
    auto* box = dialog.findChild<QCheckBox*>("1224");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(dialog.m_bAutoOpen, 1);
    box->setChecked(false);
    testing_support::TypeFileName(dialog, folder / "out.jpg");
    dialog.accept();
    // The default passed here is the opposite of the expected value, so a key that was never
    // written would fail the check too.
    EXPECT_EQ(reg.reg.GetBool("FDO216", 1), 0);

    // The mosaic export's template has no box: a stored 1 is its flag all
    // the same, and stays.
    reg.reg.SetBool("FDO215", 1);
    CFileDialogEx mosaic(215u, FALSE, "jpg", (folder / "map.jpg").c_str(), 6, "JPEG (*.jpg)|*.jpg||");
    EXPECT_EQ(mosaic.findChild<QCheckBox*>("1224"), nullptr);
    EXPECT_EQ(mosaic.m_bAutoOpen, 1);
    testing_support::TypeFileName(mosaic, folder / "out.jpg");
    mosaic.accept();
    EXPECT_EQ(reg.reg.GetBool("FDO215", 0), 1);

    // With id 0 the dialog has no auto-open box at all.
    CFileDialogEx plain(0u, TRUE, "kml", nullptr, 6, "K (*.kml)|*.kml||");
    EXPECT_EQ(plain.findChild<QCheckBox*>("1224"), nullptr);
}

TEST(DlgKmz, OpenKmzShowsTheChosenFileAndImportsIt)
{
    QStandardPaths::setTestModeEnabled(true);
    ScopedRegFile reg;
    ScopedActiveView view(VIEW_PD);
    const fs::path kml = testing_support::MakeTempFolder("openkmz") / "a.kml";
    std::ofstream(kml) << "<kml><Placemark><name>A</name><Point><coordinates>1,2</coordinates></Point></Placemark></kml>";
    CDlgKmz dialog;
    // Chooses "分解" in the file dialog when it shows, then OK.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogKmzImport*>(w); fd && fd->isVisible()) {
                fd->findChild<QComboBox*>("1216")->setCurrentIndex(1);
                fd->accept();
            }
    });
    dialog.OpenKmz(-1, kml.c_str());
    ASSERT_EQ(dialog.Places().size(), 1u);
    EXPECT_EQ(dialog.Places()[0]->name.str(), "A");
    EXPECT_TRUE(dialog.isVisible());
    // The accepted path is remembered. The cancelled call further down passes null for the name
    // and must leave the places loaded here as they are.
    EXPECT_EQ(reg.reg.GetString("rctkmz", "").str(), kml.string());

    // Cancelled: hidden, nothing changes.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogKmzImport*>(w); fd && fd->isVisible())
                fd->reject();
    });
    dialog.OpenKmz(-1, nullptr);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Places().size(), 1u);
}

namespace {

// The name filter of the dialog whose Qt text starts with the text.
void ChooseFilter(QFileDialog& dialog, const char* start)
{
    for (const QString& name : dialog.nameFilters())
        if (name.startsWith(QString::fromUtf8(start))) {
            dialog.selectNameFilter(name);
            emit dialog.filterSelected(name);
            return;
        }
    ADD_FAILURE() << "no filter " << start;
}

// Looks a control up by its id and counts its absence as a failure. Where a control is expected
// not to exist, the tests call findChild directly instead.
template <class T>
T* Child(QWidget& dialog, UINT id)
{
    T* child = dialog.findChild<T*>(QString::number(id));
    EXPECT_NE(child, nullptr) << id;
    return child;
}

// Records every help request instead of showing help. SetAppHelp hands back the function it
// replaces, which the destructor installs again. The installed function holds this object's
// address, so the object must stay in place while it is active.
struct ScopedHelp {
    ScopedHelp() : previous(SetAppHelp([this](UINT id, UINT command) { calls.push_back({id, command}); })) {}
    ~ScopedHelp() { SetAppHelp(previous); }
    std::vector<std::pair<UINT, UINT>> calls;
    APP_HELP_FUNCTION previous;
};

} // namespace

// The names follow no single pattern: bmp, jpg and png keep their first two letters, gif and tif
// their first and last. The match is exact, so "JPG", "tiff" and "jpeg" give an empty result.
TEST(FileDialogExport, WorldFileExtensions)
{
    const struct {
        const char* image;
        const char* world;
    } rows[] = {{"bmp", "bmw"}, {"jpg", "jpw"}, {"gif", "gfw"}, {"tif", "tfw"}, {"png", "pnw"},
                {"JPG", ""},    {"tiff", ""},   {"", ""},       {"jpeg", ""}};
    for (const auto& row : rows)
        EXPECT_EQ(CFileDialogExport::GetWorldExt(row.image).str(), row.world) << row.image;
}

// When the lowest level is 0 the result counts down from the highest, so 5 of 18 gives 13. With
// any other lowest level in the table the chosen number is the result.
TEST(FileDialogExport, LevelRule)
{
    const struct {
        int lowest, highest, chosen, result;
    } rows[] = {{3, 18, 7, 7}, {1, 5, 1, 1}, {0, 18, 0, 18}, {0, 18, 5, 13}, {0, 18, 18, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(CFileDialogExport::ResultLevel(row.lowest, row.highest, row.chosen), row.result)
            << row.lowest << " " << row.chosen;

    // Through the dialog: the combo offers lowest to highest and the chosen
    // text comes back by the rule.
    ScopedRegFile reg;
    const fs::path folder = testing_support::MakeTempFolder("explevel");
    for (int lowest : {0, 4}) {
        CFileDialogExport dialog(215u, (folder / "m.jpg").c_str());
        // m_nLevel goes in as the lowest level offered and comes back as the result. Choosing 6 of
        // 10 gives 10 - 6 = 4 when the lowest is 0, and plain 6 when it is 4. Both members are set
        // before show, which fills the combo from them.
        dialog.m_nLevel = lowest;
        dialog.m_nMaxLevel = 10;
        dialog.show();
        auto* combo = Child<QComboBox>(dialog, 1219);
        ASSERT_TRUE(combo);
        EXPECT_EQ(combo->count(), 10 - lowest + 1);
        EXPECT_EQ(combo->currentText().toInt(), lowest);
        combo->setCurrentIndex(combo->findText("6"));
        testing_support::TypeFileName(dialog, folder / "m.jpg");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_nLevel, lowest == 0 ? 4 : 6);
    }
}

// Follows the values the whole way round: remembered settings and defaults into the members,
// members into the controls on show, and edited controls back into the members and the settings on
// accept.
TEST(FileDialogExport, SettingsOnOpeningAndOk)
{
    ScopedRegFile reg;
    const fs::path folder = testing_support::MakeTempFolder("expok");
    reg.reg.SetString("RctImgExp", (folder / "last.png").c_str());
    // With no name given, the path stored under "RctImgExp" takes its place.
    CFileDialogExport dialog(215u, nullptr);
    // The remembered picture gives the name, the type and the filter's order.
    EXPECT_EQ(dialog.InitialName().str(), "last");
    EXPECT_EQ(dialog.GetCurrentExt().str(), "png");
    EXPECT_TRUE(dialog.nameFilters().first().startsWith("PNG 图像"));
    EXPECT_EQ(dialog.m_nWidth, 19);
    EXPECT_EQ(dialog.m_nHeight, 27);
    EXPECT_EQ(dialog.m_dwDelay, 100u);
    EXPECT_EQ(dialog.m_nLineWidth, 0); // "ExpLW" 0.5 in whole kilometres
    dialog.m_bEnableLineWidth = 1;
    dialog.m_bGeographic = 1;
    dialog.m_fViewAltitude = 2.5f;
    dialog.show();
    EXPECT_EQ(Child<QLineEdit>(dialog, 1394)->text().toStdString(), "0");
    EXPECT_TRUE(Child<QLineEdit>(dialog, 1394)->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(dialog, 1342)->text().toStdString(), "19");
    EXPECT_EQ(Child<QLineEdit>(dialog, 1302)->text().toStdString(), "2.5");
    EXPECT_EQ(dialog.findChild<QCheckBox*>("1108"), nullptr); // "地理" is never offered

    Child<QLineEdit>(dialog, 1342)->setText("640");
    Child<QLineEdit>(dialog, 1343)->setText("480");
    Child<QLineEdit>(dialog, 1394)->setText("3");
    Child<QLineEdit>(dialog, 1314)->setText("250");
    Child<QCheckBox>(dialog, 1132)->setChecked(true);
    Child<QCheckBox>(dialog, 1110)->setChecked(true);
    const fs::path out = folder / "out.png";
    testing_support::TypeFileName(dialog, out);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_nWidth, 640);
    EXPECT_EQ(dialog.m_nHeight, 480);
    EXPECT_EQ(dialog.m_nLineWidth, 3);
    EXPECT_EQ(dialog.m_dwDelay, 250u);
    EXPECT_EQ(dialog.m_bProbe, 1);
    EXPECT_EQ(dialog.m_bHollow, 1);
    // The caller set this to 1 above, but no control stands behind it and accepting resets it to
    // 0.
    EXPECT_EQ(dialog.m_bGeographic, 0);
    EXPECT_EQ(reg.reg.GetLong("ExpPgX", 0), 640);
    EXPECT_EQ(reg.reg.GetLong("ExpPgY", 0), 480);
    EXPECT_EQ(reg.reg.GetLong("ExpDly", 0), 250);
    EXPECT_EQ(reg.reg.GetFloat("ExpLW", 0), 3.0f);
    EXPECT_EQ(reg.reg.GetString("RctImgExp", "").str(), out.string());
}

// Width and height must each be a number from 1 to 1000. A refused dialog shows one message and
// stays open for another try.
TEST(FileDialogExport, SizeOutsideTheRangeIsRefused)
{
    ScopedRegFile reg;
    const fs::path folder = testing_support::MakeTempFolder("exprange");
    // The refused rows have to come first. All rows share one settings object, and an accepted one
    // stores "ExpPgX", after which the check for an absent key could no longer hold.
    const struct {
        const char* width;
        const char* height;
        bool accepted;
    } rows[] = {{"0", "10", false}, {"1001", "10", false}, {"10", "1001", false}, {"abc", "10", false},
                {"1", "1000", true}, {"1000", "1", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.width) + "x" + row.height);
        testing_support::ScopedMessageBoxAnswers answers;
        CFileDialogExport dialog(216u, (folder / "g.jpg").c_str());
        // open returns at once, unlike a blocking exec, so the test can fill in the fields itself
        // and still see whether accept closed the dialog.
        dialog.open();
        Child<QLineEdit>(dialog, 1342)->setText(row.width);
        Child<QLineEdit>(dialog, 1343)->setText(row.height);
        testing_support::TypeFileName(dialog, folder / "g.jpg");
        dialog.accept();
        EXPECT_EQ(dialog.isVisible(), !row.accepted);
        EXPECT_EQ(answers.Asked().size(), row.accepted ? 0u : 1u);
        if (!row.accepted)
            EXPECT_EQ(reg.reg.GetLong("ExpPgX", -1), -1); // nothing stored
        dialog.close();
    }
    // The spins step within 1 and the upper bound.
    CFileDialogExport dialog(215u, (folder / "g.jpg").c_str());
    // Lowered before show so that two clicks are enough to meet the bound: the field ends at 20
    // and does not go past it.
    dialog.m_nMaxWidth = 20;
    dialog.show();
    auto* up = dialog.findChild<QToolButton*>("1342+");
    ASSERT_TRUE(up);
    up->click();
    up->click();
    EXPECT_EQ(Child<QLineEdit>(dialog, 1342)->text().toStdString(), "20");
}

// Choosing TIF ticks the single-picture box and locks it, and the size fields are disabled with
// it. m_bSingle follows each change at once, without waiting for accept.
TEST(FileDialogExport, TifForcesOnePicture)
{
    ScopedRegFile reg;
    const fs::path folder = testing_support::MakeTempFolder("exptif");
    CFileDialogExport dialog(215u, (folder / "t.jpg").c_str());
    dialog.show();
    auto* single = Child<QCheckBox>(dialog, 1130);
    EXPECT_EQ(single->text().toStdString(), "单图");
    EXPECT_TRUE(single->isEnabled());
    EXPECT_FALSE(single->isChecked());
    EXPECT_TRUE(Child<QLineEdit>(dialog, 1342)->isEnabled());
    ChooseFilter(dialog, "TIF");
    EXPECT_EQ(dialog.m_bSingle, 1);
    EXPECT_TRUE(single->isChecked());
    EXPECT_FALSE(single->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(dialog, 1342)->isEnabled());
    EXPECT_EQ(dialog.findChild<QPushButton*>("1332"), nullptr); // no settings dialog for TIF here
    ChooseFilter(dialog, "PNG");
    EXPECT_TRUE(single->isEnabled());
    // Back on PNG the box can be changed again. Clearing it enables the width field, which shows
    // that the field depends on the box and not only on the file type.
    single->setChecked(false);
    EXPECT_EQ(dialog.m_bSingle, 0);
    EXPECT_TRUE(Child<QLineEdit>(dialog, 1342)->isEnabled());

    // The same control has another caption under id 286, and it is already set before the dialog
    // is shown.
    CFileDialogExport earth(286u, (folder / "t.jpg").c_str());
    EXPECT_EQ(Child<QCheckBox>(earth, 1130)->text().toStdString(), "全屏拼接");
}

// The box needs both id 215 and the caller's permission. Whether it is absent or only hidden does
// not matter to the test; either counts as not offered.
TEST(FileDialogExport, FastOfferedOnlyOnTheMosaicExportWhenEnabled)
{
    ScopedRegFile reg;
    const fs::path folder = testing_support::MakeTempFolder("expfast");
    const struct {
        unsigned id;
        int enable;
        bool offered;
    } rows[] = {{215, 1, true}, {215, 0, false}, {216, 1, false}, {286, 1, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        CFileDialogExport dialog(row.id, (folder / "f.jpg").c_str());
        dialog.m_bEnableFast = row.enable;
        dialog.m_bFast = 1;
        dialog.show();
        auto* fast = dialog.findChild<QCheckBox*>("1109");
        EXPECT_EQ(fast && fast->isVisible(), row.offered);
        if (row.offered) {
            EXPECT_TRUE(fast->isChecked());
            fast->setChecked(false);
        }
        testing_support::TypeFileName(dialog, folder / "f.jpg");
        dialog.accept();
        // Where not offered, the caller's value stays.
        EXPECT_EQ(dialog.m_bFast, row.offered ? 0 : 1);
    }
}

// The stored width is cut to whole units, so 2.75 shows as 2. Text put into the disabled field is
// ignored on accept, yet the cut value is still written back and replaces 2.75 with 2.
TEST(FileDialogExport, LineWidthDisabledUnlessEnabled)
{
    ScopedRegFile reg;
    reg.reg.SetFloat("ExpLW", 2.75f);
    const fs::path folder = testing_support::MakeTempFolder("explw");
    CFileDialogExport dialog(215u, (folder / "l.jpg").c_str());
    dialog.show();
    auto* width = Child<QLineEdit>(dialog, 1394);
    EXPECT_EQ(width->text().toStdString(), "2");
    EXPECT_FALSE(width->isEnabled());
    width->setText("9");
    testing_support::TypeFileName(dialog, folder / "l.jpg");
    dialog.accept();
    EXPECT_EQ(dialog.m_nLineWidth, 2);
    EXPECT_EQ(reg.reg.GetFloat("ExpLW", 0), 2.0f);
}

// The first argument selects the direction, TRUE for opening. Saving uses the key "FDEMPRJE" and
// opening "FDEMPRJI", so the two remembered projections do not disturb each other. Only the save
// dialog has the auto-open box.
TEST(FileDialogDem, ProjectionRememberedPerDirection)
{
    ScopedRegFile reg;
    reg.reg.SetLong("FDEMPRJE", 3);
    reg.reg.SetLong("FDEMPRJI", 5);
    const fs::path folder = testing_support::MakeTempFolder("dem");
    std::ofstream(folder / "in.txt") << "1 2 3\n";
    {
        CFileDialogDem save(FALSE, "txt", (folder / "out.txt").c_str(), 6, "Text (*.txt)|*.txt||");
        EXPECT_EQ(save.m_nProjection, 3);
        EXPECT_NE(save.findChild<QCheckBox*>("1224"), nullptr);
        EXPECT_EQ(save.findChild<QComboBox*>("1431"), nullptr);
        EXPECT_EQ(save.findChild<QPushButton*>("1332"), nullptr);
        CFileDialogDem open(TRUE, "txt", nullptr, 6, "Text (*.txt)|*.txt||");
        EXPECT_EQ(open.m_nProjection, 5);
        EXPECT_EQ(open.findChild<QCheckBox*>("1224"), nullptr);
    }
    // Create: null when cancelled (nothing stored), the dialog when confirmed.
    reg.reg.SetLong("FDEMPRJE", 7);
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogDem*>(w); fd && fd->isVisible()) {
                // Changed first and then rejected, to prove that cancelling drops the member's new
                // value.
                fd->m_nProjection = 1;
                fd->reject();
            }
    });
    EXPECT_EQ(CFileDialogDem::Create(FALSE, "txt", (folder / "out.txt").c_str(), "Text (*.txt)|*.txt||"), nullptr);
    EXPECT_EQ(reg.reg.GetLong("FDEMPRJE", 0), 7);
    QTimer::singleShot(0, [folder] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogDem*>(w); fd && fd->isVisible()) {
                EXPECT_TRUE(testing_support::ChooseFile(*fd, folder / "in.txt"));
            }
    });
    const auto opened = CFileDialogDem::Create(TRUE, "txt", nullptr, "Text (*.txt)|*.txt||");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetPathName().str(), (folder / "in.txt").string());
    EXPECT_EQ(opened->m_nProjection, 5);
    EXPECT_EQ(reg.reg.GetLong("FDEMPRJI", 0), 5);
}

TEST(FileDialogKmzExport, TypeOfferedForKmlAndRemembered)
{
    QStandardPaths::setTestModeEnabled(true);
    ScopedRegFile reg;
    const fs::path folder = testing_support::MakeTempFolder("kmzexp");
    // KMZ is listed first on purpose: the dialog must still open on KML because the default name
    // ends in .kml.
    const char* filter = "KMZ (*.kmz)|*.kmz|KML (*.kml)|*.kml||";
    QTimer::singleShot(0, [folder] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogKmzExport*>(w); fd && fd->isVisible()) {
                auto* combo = fd->findChild<QComboBox*>("1209");
                // The file name's type comes first: KML, with the combo on.
                EXPECT_EQ(fd->GetCurrentExt().str(), "kml");
                EXPECT_TRUE(combo->isEnabled());
                EXPECT_EQ(combo->itemText(0).toStdString(), "地标(点)");
                EXPECT_EQ(combo->itemText(1).toStdString(), "线条");
                // Leaving KML disables the combo and coming back enables it again, before entry 1
                // is chosen and the file confirmed.
                ChooseFilter(*fd, "KMZ");
                EXPECT_FALSE(combo->isEnabled());
                ChooseFilter(*fd, "KML");
                combo->setCurrentIndex(1);
                EXPECT_TRUE(testing_support::ChooseFile(*fd, folder / "a.kml"));
            }
    });
    const auto dialog = CFileDialogKmzExport::Create("kml", (folder / "a.kml").c_str(), filter);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->m_nExportType, 1);
    // A new dialog with another file name starts with type 1, so the choice was stored by the
    // confirmed one and does not hang on the path.
    CFileDialogKmzExport again("kml", (folder / "b.kml").c_str(), filter);
    EXPECT_EQ(again.m_nExportType, 1);
    EXPECT_EQ(again.findChild<QComboBox*>("1209")->currentIndex(), 1);
}

// The button and F1 must ask for the same topic. Without a help function the button exists but is
// hidden, and a dialog that has no topic keeps it hidden even when help is installed.
TEST(FileDialogEx, HelpButtonAndF1AskTheProgramsHelp)
{
    ScopedRegFile reg;
    const fs::path folder = testing_support::MakeTempFolder("fdhelp");
    {
        // No help in the program: no button.
        CFileDialogExport dialog(215u, (folder / "h.jpg").c_str());
        dialog.show();
        EXPECT_FALSE(Child<QPushButton>(dialog, 999)->isVisible());
    }
    // Installed before the next dialog is built, so that its button is shown.
    ScopedHelp help;
    CFileDialogExport dialog(215u, (folder / "h.jpg").c_str());
    dialog.show();
    auto* button = Child<QPushButton>(dialog, 999);
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    button->click();
    // sendEvent delivers at once and does not take ownership, so this one object on the stack can
    // be sent to several dialogs in turn.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &f1);
    ScopedActiveView view(VIEW_PD);
    CFileDialogKmzImport import(TRUE, "kml", nullptr, 6, "K (*.kml;*.kmz)|*.kml;*.kmz||");
    import.show();
    QApplication::sendEvent(&import, &f1);
    // The first two entries are the click and F1 on the export dialog, the third is F1 on the
    // import dialog with its own topic.
    EXPECT_EQ(help.calls, (std::vector<std::pair<UINT, UINT>>{{10070, 15}, {10070, 15}, {10108, 15}}));

    // A dialog without a topic ignores F1 and offers no button.
    CFileDialogDem dem(FALSE, "txt", (folder / "d.txt").c_str(), 6, "T (*.txt)|*.txt||");
    dem.show();
    QApplication::sendEvent(&dem, &f1);
    EXPECT_FALSE(Child<QPushButton>(dem, 999)->isVisible());
    EXPECT_EQ(help.calls.size(), 3u);
}

#include "transfile/DlgKmz.h"
#include "transfile/FileDialogKmzImport.h"

#include "opt/RegFile.h"
#include "planview/tests/TestView.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct ScopedRegFile {
    ScopedRegFile() : previous(theRegFile) { theRegFile = &reg; }
    ~ScopedRegFile() { theRegFile = previous; }
    CRegFile reg;
    CRegFile* previous;
};

struct ScopedActiveView {
    explicit ScopedActiveView(VIEW_TYPE type) : view(type), previous(theActiveView) { theActiveView = &view; }
    ~ScopedActiveView() { theActiveView = previous; }
    CTestView view;
    CChildView* previous;
};

const char* kKml = "kml;*.kmz";

} // namespace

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
    EXPECT_EQ(CFileDialogKmzImport::TypeRule(kKml, VIEW_PD, 0).entries.join(",").toStdString(), "自动,分解");
}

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
    QStandardPaths::setTestModeEnabled(true);
    ScopedActiveView view(VIEW_PD);
    CFileDialogKmzImport dialog(TRUE, "kml", nullptr, 6, "Google PlaceMark File (*.kml;*.kmz)|*.kml;*.kmz|Gpx Track Files (*.gpx)|*.gpx||");
    auto* combo = dialog.findChild<QComboBox*>("1216");
    auto* option = dialog.findChild<QPushButton*>("1332");
    ASSERT_TRUE(combo && option);
    EXPECT_EQ(dialog.GetCurrentExt().str(), kKml);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_TRUE(option->isEnabled());
    dialog.selectNameFilter("Gpx Track Files (*.gpx)");
    emit dialog.filterSelected("Gpx Track Files (*.gpx)");
    EXPECT_EQ(dialog.GetCurrentExt().str(), "gpx");
    EXPECT_EQ(combo->itemText(1).toStdString(), "时间轨迹");
    EXPECT_FALSE(option->isEnabled());
}

TEST(FileDialogEx, InitialNameAutoOpenAndCurrentExt)
{
    ScopedRegFile reg;
    reg.reg.SetBool("FDO215", 1);
    const fs::path folder = testing_support::MakeTempFolder("fdo");
    CFileDialogEx dialog(215u, FALSE, "jpg", (folder / "map.jpg").c_str(), 6, "JPEG (*.jpg)|*.jpg|PNG (*.png)|*.png||");
    EXPECT_EQ(dialog.InitialName().str(), "map");
    EXPECT_EQ(dialog.GetCurrentExt().str(), "jpg");
    auto* box = dialog.findChild<QCheckBox*>("1224");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(dialog.m_bAutoOpen, 1);
    box->setChecked(false);
    dialog.selectFile(QString::fromStdString((folder / "out.jpg").string()));
    dialog.accept();
    EXPECT_EQ(reg.reg.GetBool("FDO215", 1), 0);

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

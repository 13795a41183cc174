// The drawings and OpenStreetMap files reach their readers the way a chosen
// or dropped file does: the import dialog asks with its file dialog on the
// row of the file's kind, and the chosen file goes to that row's reader.

#include "transfile/DlgKmz.h"
#include "transfile/FileDialogKmzImport.h"

#include "ExchangeTestUtil.h"

#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/tests/TestView.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace exchange_test;

namespace {

// Holds what the file dialog showed at the moment it was accepted. If no dialog came up it stays
// empty, and the check for one filter then fails.
struct SHOWN {
    QStringList filters;
    bool option = false;
    QStringList types;
};

// Answers the next import file dialog with OK on the file it was opened with.
void AcceptTheFileDialog(SHOWN& shown)
{
    // The dialog blocks its caller, so the answer is queued beforehand and runs in the dialog's
    // own event loop. The lambda keeps a reference to shown, which therefore has to live until the
    // dialog has returned.
    QTimer::singleShot(0, [&shown] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogKmzImport*>(w); fd && fd->isVisible()) {
                shown.filters = fd->nameFilters();
                // The controls are found by object name: "1332" is a button whose enabled state is
                // noted, and "1216" is the combo box of types.
                shown.option = fd->findChild<QPushButton*>("1332")->isEnabled();
                auto* combo = fd->findChild<QComboBox*>("1216");
                for (int i = 0; i < combo->count(); ++i)
                    shown.types << combo->itemText(i);
                fd->accept();
            }
    });
}

// Puts a registry and a view of its own in place of the two globals for each test. The import can
// then store its settings and add its items without reaching the real ones.
class ImportReach : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt's test mode sends the standard paths to separate test folders, so the user's own
        // settings are left alone.
        QStandardPaths::setTestModeEnabled(true);
        m_previousReg = theRegFile;
        theRegFile = &m_reg;
        m_previousView = theActiveView;
        theActiveView = &m_view;
        m_folder = testing_support::MakeTempFolder("import-reach");
    }
    // The globals must be put back before the members they point to are destroyed with the
    // fixture.
    void TearDown() override
    {
        theActiveView = m_previousView;
        theRegFile = m_previousReg;
    }

    // What the import dialog does with a file handed to it as the main
    // window hands a dropped one.
    SHOWN Open(const fs::path& path)
    {
        // The answer has to be queued before OpenKmz, which doesn't return while the file dialog
        // is open. The file's extension picks the dialog row, and a negative row means that no row
        // takes it.
        SHOWN shown;
        AcceptTheFileDialog(shown);
        const int row = CDlgKmz::GetFilter(path.extension().string().c_str());
        EXPECT_GE(row, 0) << path;
        m_dialog.OpenKmz(row, path.c_str());
        return shown;
    }

    CRegFile m_reg;
    CRegFile* m_previousReg = nullptr;
    CTestView m_view;
    CChildView* m_previousView = nullptr;
    CDlgKmz m_dialog;
    fs::path m_folder;
};

} // namespace

// ezdxf writes a polyline of three vertices and then a line. They must arrive as two items in that
// order, with the coordinates taken over unchanged.
TEST_F(ImportReach, DxfDrawingByEzdxf)
{
    const fs::path dxf = m_folder / "roads.dxf";
    WriteText(m_folder / "write.py", R"PY(
import ezdxf, sys
doc = ezdxf.new("R2010", setup=False)
msp = doc.modelspace()
msp.add_lwpolyline([(116.0, 39.0), (117.0, 40.0), (118.0, 39.5)])
msp.add_line((116.5, 39.5), (117.5, 40.5))
doc.saveas(sys.argv[1])
)PY");
    const RUN_RESULT run =
        RunProgram(Python(), {QString::fromStdString((m_folder / "write.py").string()), QString::fromStdString(dxf.string())});
    ASSERT_EQ(run.code, 0) << run.err;

    testing_support::ScopedMessageBoxAnswers answers;
    const SHOWN shown = Open(dxf);
    ASSERT_EQ(shown.filters.size(), 1);
    EXPECT_TRUE(shown.filters[0].contains("*.dxf") && shown.filters[0].contains("*.dwg")) << shown.filters[0].toStdString();
    EXPECT_TRUE(shown.option) << "the DXF import settings";
    EXPECT_EQ(shown.types, QStringList{QString::fromUtf8("自动")});
    EXPECT_TRUE(answers.Asked().empty());
    ASSERT_EQ(m_view.m_added.size(), 2u);
    const auto* polyline = dynamic_cast<CDILines*>(m_view.m_added[0].item);
    ASSERT_TRUE(polyline);
    ASSERT_EQ(polyline->m_vCoords.size(), 3u);
    EXPECT_DOUBLE_EQ(polyline->m_vCoords[2].x, 118.0);
    EXPECT_DOUBLE_EQ(polyline->m_vCoords[2].y, 39.5);
    EXPECT_EQ(m_view.m_added[1].item->m_strName.str(), "0"); // its layer
    EXPECT_FALSE(m_dialog.isVisible());
    // The chosen path is stored under this key after the import.
    EXPECT_EQ(m_reg.GetString("rctkmz", "").str(), dxf.string());
}

TEST_F(ImportReach, DwgGoesToTheCadReader)
{
    // No tool here writes DWG: a damaged one shows that the CAD reader had it.
    const fs::path dwg = m_folder / "plan.DWG";
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end: 6 + 3 + 7 = 16 bytes.
    WriteText(dwg, std::string("AC1015\0\0\0garbage", 16));
    testing_support::ScopedMessageBoxAnswers answers;
    const SHOWN shown = Open(dwg);
    ASSERT_EQ(shown.filters.size(), 1);
    EXPECT_TRUE(shown.filters[0].contains("*.dwg"));
    ASSERT_EQ(answers.Asked().size(), 1u);
    // The message must name the file and must not be the one for an unsupported file type.
    // Together these show that the file got past the choice by extension. The upper-case .DWG must
    // be taken like .dwg.
    EXPECT_NE(answers.Asked()[0].text.str().find(dwg.string()), std::string::npos) << answers.Asked()[0].text.str();
    EXPECT_EQ(answers.Asked()[0].text.str().find("不支持的文件类型"), std::string::npos);
    EXPECT_TRUE(m_view.m_added.empty());
}

// The settings button must be disabled on this row, in contrast to the DXF row. The two items come
// from the sample file, the first of them a named polygon.
TEST_F(ImportReach, OsmGoesToTheOsmReader)
{
    const fs::path osm = testing_support::SourceFolder() / "tests" / "data" / "osm" / "ways.osm";
    testing_support::ScopedMessageBoxAnswers answers;
    const SHOWN shown = Open(osm);
    ASSERT_EQ(shown.filters.size(), 1);
    EXPECT_TRUE(shown.filters[0].contains("*.osm"));
    EXPECT_FALSE(shown.option);
    EXPECT_TRUE(answers.Asked().empty());
    ASSERT_EQ(m_view.m_added.size(), 2u);
    EXPECT_EQ(m_view.m_added[0].item->Type(), DI_POLYGON);
    EXPECT_EQ(m_view.m_added[0].item->m_strName.str(), "三角地");
    EXPECT_FALSE(m_dialog.isVisible());
}

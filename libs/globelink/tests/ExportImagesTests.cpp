/*
 * Drives the dialog that joins a finished task's cells into one picture, through its real
 * controls. MakeTask lays out a folder with four cell pictures and the gp.lst that describes them;
 * RunDialog blocks in DoModal while a timer hands control to the test's lambda, which fills in the
 * path and presses buttons. ScopedMessageBoxAnswers records the message boxes, so the tests can
 * check what the user was told.
 */
#include "globelink/DlgExportImages.h"

#include "globelink/DlgGeExport.h"
#include "globelink/GPWorkFiles.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Neighbouring cells differ clearly, so a swapped column or row shows: cell 0, 0 is 20, 60, 220
// and cell 1, 1 is 100, 130, 120.
QRgb Colour(int c, int r) { return qRgb(20 + c * 80, 60 + r * 70, 220 - c * 40 - r * 60); }

// A finished task of 2 x 2 cells of 30 x 20 pixels, its list naming path.
std::string MakeTask(const std::string& name, const std::string& path)
{
    const std::string folder = testing_support::MakeTempFolder(name).string() + "/";
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            QImage cell(30, 20, QImage::Format_RGB32);
            cell.fill(Colour(c, r));
            // One marked corner reveals a cell that is flipped or shifted, which its plain fill
            // would hide.
            cell.setPixel(0, 0, qRgb(255, 255, 255));
            const CString file = CDlgGeExport::CellFile(folder.c_str(), "gp", c, r, "tmp");
            // Qt cannot tell a format from the extension tmp, so BMP is named.
            EXPECT_TRUE(cell.save(QString::fromUtf8(file.GetString()), "BMP"));
        }
    GP_CELL_LIST list;
    list.nColumns = 2, list.nRows = 2, list.strPath = path.c_str(), list.fAltitude = 500, list.nDelay = 10;
    EXPECT_TRUE(list.Store((folder + "gp.lst").c_str()));
    return folder;
}

// Runs the dialog: once it shows, act on it (on the event loop).
int RunDialog(CDlgExportImages& dlg, const std::function<void(CDlgExportImages&)>& act)
{
    // DoModal does not return until the dialog closes, so the work is done from a timer inside its
    // event loop. The flag keeps it to one run, as the timer may fire again while act waits.
    bool acted = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!acted && QApplication::activeModalWidget() == &dlg) {
            acted = true;
            act(dlg);
        }
    });
    poll.start(5);
    return dlg.DoModal();
}

void Press(CDlgExportImages& dlg, UINT id)
{
    // The click is queued, so Press returns at once and the handler runs later from the event
    // loop. A direct click would hold up the caller for as long as the handler shows a message
    // box.
    QMetaObject::invokeMethod(dlg.findChild<QPushButton*>(ControlName(id)), "click", Qt::QueuedConnection);
}

} // namespace

// The finished cells are joined again into the picture the user names.
TEST(ExportImages, JoinsTheFinishedCells)
{
    const std::string folder = MakeTask("images", "/somewhere/else/first.x");
    testing_support::ScopedMessageBoxAnswers answers;
    CDlgExportImages dlg("gp");
    dlg.SetFolder(folder.c_str());
    QString offered;
    const std::string out = folder + "again.png";
    EXPECT_EQ(RunDialog(dlg,
                        [&](CDlgExportImages& d) {
                            auto* path = d.findChild<QLineEdit*>(ControlName(CDlgExportImages::IDC_PATH));
                            offered = path->text();
                            path->setText(QString::fromStdString(out));
                            Press(d, IDOK);
                        }),
              IDOK);
    // A model export's picture is offered as the JPEG beside the models.
    EXPECT_EQ(offered.toStdString(), "/somewhere/else/first.jpg");
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CString("拼接完毕"));
    EXPECT_EQ(dlg.m_strPath.GetString(), out);
    const QImage image(QString::fromStdString(out));
    ASSERT_EQ(image.size(), QSize(60, 40));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            // The middle of cell 1, 1 is at 45, 30 and its marked corner at 30, 20.
            EXPECT_EQ(image.pixel(c * 30 + 15, r * 20 + 10), Colour(c, r)) << c << "," << r;
            EXPECT_EQ(image.pixel(c * 30, r * 20), qRgb(255, 255, 255)) << c << "," << r;
        }
}

// Without a list the user is told; a cell that is gone is named and the
// dialog stays for another try, nothing written.
TEST(ExportImages, NoListOrMissingCell)
{
    {
        const std::string empty = testing_support::MakeTempFolder("images-none").string() + "/";
        testing_support::ScopedMessageBoxAnswers answers;
        CDlgExportImages dlg("gp");
        dlg.SetFolder(empty.c_str());
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text, CString(CDlgExportImages::NO_TASK));
    }
    // The empty path in the list leaves the dialog with no name to offer, which brings up the
    // first message below.
    const std::string folder = MakeTask("images-missing", "");
    fs::remove(CDlgGeExport::CellFile(folder.c_str(), "gp", 1, 1, "tmp").GetString());
    testing_support::ScopedMessageBoxAnswers answers;
    CDlgExportImages dlg("gp");
    dlg.SetFolder(folder.c_str());
    const std::string out = folder + "again.jpg";
    EXPECT_EQ(RunDialog(dlg,
                        [&](CDlgExportImages& d) {
                            // No name yet: asked for one.
                            Press(d, IDOK);
                            // The path is filled in only after the first message has been asked,
                            // since the queued click could otherwise find a name already there.
                            ASSERT_TRUE(testing_support::WaitFor([&] { return answers.Asked().size() == 1; }, 30));
                            d.findChild<QLineEdit*>(ControlName(CDlgExportImages::IDC_PATH))
                                ->setText(QString::fromStdString(out));
                            Press(d, IDOK);
                            // The second message alone is not enough: the dialog must be in front
                            // again before Cancel is pressed, which also shows that it stayed
                            // open.
                            ASSERT_TRUE(testing_support::WaitFor(
                                [&] { return answers.Asked().size() == 2 && QApplication::activeModalWidget() == &d; },
                                30));
                            Press(d, IDCANCEL);
                        }),
              IDCANCEL);
    ASSERT_EQ(answers.Asked().size(), 2u);
    EXPECT_NE(answers.Asked()[0].text.Find("请选择"), -1) << answers.Asked()[0].text.GetString();
    EXPECT_NE(answers.Asked()[1].text.Find("gp_1_1.tmp"), -1) << answers.Asked()[1].text.GetString();
    EXPECT_FALSE(fs::exists(out));
}

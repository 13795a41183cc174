// The image reprojection dialog: output names, status texts, the file list,
// and real conversions of small GeoTIFF files through its worker.

#include "geodex/DlgImgPrjCvt.h"

#include "basekit/ListCtrlEx.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A geographic WGS84 GeoTIFF of size x size bytes near Beijing.
void MakeGeoTiff(const fs::path& path, int size)
{
    // Drivers have to be registered before GDALGetDriverByName can find "GTiff"; calling this
    // again for each file does no harm.
    GDALAllRegister();
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), path.string().c_str(), size, size, 1, GDT_Byte, nullptr);
    // A failed ASSERT returns from this helper only; the calling test runs on without a usable
    // file.
    ASSERT_NE(dataset, nullptr);
    // Upper left corner at 116 E, 40 N with pixels of 0.001 degree; the row step is negative
    // because rows run south. With size 64 the image spans 116 to 116.064 E and 39.936 to 40 N.
    double geo[6] = {116.0, 0.001, 0.0, 40.0, 0.0, -0.001};
    GDALSetGeoTransform(dataset, geo);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRSetWellKnownGeogCS(srs, "WGS84");
    char* wkt = nullptr;
    // OSRExportToWkt allocates the text, so the caller owns it and gives it back with CPLFree.
    OSRExportToWkt(srs, &wkt);
    GDALSetProjection(dataset, wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    // The cast keeps the low byte of i * 7, so the values wrap: pixel 37 gives 259, stored as 3.
    std::vector<unsigned char> pixels(size_t(size) * size_t(size));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, size, size, pixels.data(), size, size,
                           GDT_Byte, 0, 0),
              CE_None);
    // Closing writes out what GDAL still holds in memory, so the file is complete before the
    // dialog opens it by path.
    GDALClose(dataset);
}

// Lets the dialog's queued calls arrive until the worker's end has reached it.
bool WaitForEnd(const CDlgImgPrjCvt& dlg)
{
    QElapsedTimer clock;
    clock.start();
    // The worker's end arrives as a queued call on this thread, so events have to be processed
    // here; sleeping alone would never see it. The limit of 120 seconds turns a hung worker into a
    // failed test.
    while (dlg.IsConverting() && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !dlg.IsConverting();
}

// Controls are found by the object name that ControlName makes from their id. findChild gives null
// when there is none, and the tests use the result unchecked.
QPushButton* Button(QWidget* dlg, UINT id) { return dlg->findChild<QPushButton*>(ControlName(id)); }

// Reads the text the list widget shows, not the dialog's file record, so a stale row is noticed.
// Column 0 is the name, 1 the status, 2 the path.
QString RowText(const CDlgImgPrjCvt& dlg, int row, int column)
{
    return dlg.GetList()->topLevelItem(row)->text(column);
}

// Gives each test its own settings object and a folder named after the test, so neither stored
// values nor output files pass from one test to another.
class ImgPrjCvtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theRegFile = &m_reg;
        m_folder = testing_support::MakeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The global points into this fixture, so it is cleared before m_reg dies. The dialogs are
    // locals of the test bodies and are already gone by then.
    void TearDown() override { theRegFile = nullptr; }
    CRegFile m_reg;
    fs::path m_folder;
};

} // namespace

// The name is cut at its last '.', whatever the extension's length or case, and "_cvt.tiff" is
// added; "d.old.tif" therefore keeps "d.old".
TEST(ImgPrjCvt, OutputNames)
{
    const struct {
        const char* source;
        const char* output;
    } rows[] = {
        {"/data/a.tif", "/data/a_cvt.tiff"},
        {"/data/b.tiff", "/data/b_cvt.tiff"},
        {"/data/x.y/c.TIF", "/data/x.y/c_cvt.tiff"},
        {"/data/d.old.tif", "/data/d.old_cvt.tiff"},
        {"noname", "_cvt.tiff"}, // no '.' at all: in the current folder
    };
    for (const auto& row : rows)
        EXPECT_STREQ(CDlgImgPrjCvt::OutputPath(row.source), row.output) << row.source;
}

// A failure overrides the percentage: 45 with failed set shows the failure text, not "%45". The
// status column opens the output only at 100, while the name column opens the source.
TEST(ImgPrjCvt, StatusTextsAndWhatADoubleClickOpens)
{
    IMGPRJ_FILE file;
    file.path = "/data/a.tif";
    file.name = "a.tif";
    const struct {
        int status;
        bool failed;
        const char* text;
        const char* opened; // by a double click on the status column
    } rows[] = {
        {0, false, "%0", ""},
        {45, false, "%45", ""},
        {100, false, "%100", "/data/a_cvt.tiff"},
        {45, true, "失败", ""},
    };
    for (const auto& row : rows) {
        file.status = row.status;
        file.failed = row.failed;
        EXPECT_STREQ(CDlgImgPrjCvt::GetItemText(file, 1), row.text) << row.status;
        EXPECT_STREQ(CDlgImgPrjCvt::GetOpenTarget(file, 1), row.opened) << row.status;
    }
    EXPECT_STREQ(CDlgImgPrjCvt::GetItemText(file, 0), "a.tif");
    EXPECT_STREQ(CDlgImgPrjCvt::GetItemText(file, 2), "/data/a.tif");
    EXPECT_STREQ(CDlgImgPrjCvt::GetOpenTarget(file, 0), "/data/a.tif");
    EXPECT_STREQ(CDlgImgPrjCvt::GetOpenTarget(file, 2), "");
}

TEST_F(ImgPrjCvtTest, ListTakesTiffFilesOnceAndDeletesTheSelected)
{
    CDlgImgPrjCvt dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("影像投影批量转换"));
    CListCtrlEx* list = dlg.GetList();
    ASSERT_EQ(list->objectName(), "1002");
    ASSERT_EQ(list->GetColumnCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), QString::fromUtf8("文件名"));
    EXPECT_EQ(list->headerItem()->text(1), QString::fromUtf8("状态"));
    EXPECT_EQ(list->headerItem()->text(2), QString::fromUtf8("路径"));

    // The test creates none of these files: the extension alone decides, in either case.
    dlg.AddFile("/data/a.tif");
    dlg.AddFile("/data/b.TIFF");
    dlg.AddFile("/data/c.png"); // not an image this tool takes
    dlg.AddFile("/data/noext");
    ASSERT_EQ(dlg.GetFileCount(), 2);
    EXPECT_EQ(RowText(dlg, 0, 0), "a.tif");
    EXPECT_EQ(RowText(dlg, 0, 1), "%0");
    EXPECT_EQ(RowText(dlg, 1, 2), "/data/b.TIFF");

    // The same path again selects its row.
    list->clearSelection();
    // The selection was cleared just before, so the selected row 0 can only come from this call.
    dlg.AddFile("/data/a.tif");
    EXPECT_EQ(dlg.GetFileCount(), 2);
    EXPECT_EQ(list->GetSelectedRows(), std::vector<int>{0});

    dlg.AddFile("/data/c.tif");
    list->clearSelection();
    list->SelectRow(0);
    list->SelectRow(2);
    // Rows 0 and 2 are not neighbours: once row 0 is gone, the old row 2 is row 1. Only the middle
    // file may remain, in the records as well as in the rows.
    dlg.OnCommand(CDlgImgPrjCvt::ID_DELETE);
    ASSERT_EQ(dlg.GetFileCount(), 1);
    EXPECT_STREQ(dlg.GetFile(0).path, "/data/b.TIFF");
    EXPECT_EQ(RowText(dlg, 0, 0), "b.TIFF");
}

TEST_F(ImgPrjCvtTest, DroppedFilesAreAdded)
{
    CDlgImgPrjCvt dlg;
    dlg.show();
    QMimeData data;
    // Four entries leave two files: the text file is skipped and the second a.tif is a duplicate.
    // The order of the drop is kept.
    data.setUrls({QUrl::fromLocalFile("/data/a.tif"), QUrl::fromLocalFile("/data/notes.txt"),
                  QUrl::fromLocalFile("/data/b.tiff"), QUrl::fromLocalFile("/data/a.tif")});
    // The drop goes where the drag entered and was accepted.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &drop);
    ASSERT_EQ(dlg.GetFileCount(), 2);
    EXPECT_STREQ(dlg.GetFile(0).path, "/data/a.tif");
    EXPECT_STREQ(dlg.GetFile(1).path, "/data/b.tiff");
}

TEST_F(ImgPrjCvtTest, StartWithAnEmptyListDoesNothing)
{
    CDlgImgPrjCvt dlg;
    dlg.show();
    dlg.OnCommand(CDlgImgPrjCvt::ID_START);
    EXPECT_FALSE(dlg.IsConverting());
    EXPECT_TRUE(Button(&dlg, CDlgImgPrjCvt::ID_START)->isEnabled());
    EXPECT_FALSE(Button(&dlg, CDlgImgPrjCvt::ID_STOP)->isEnabled());
    // The default of -1 comes back, so an empty list ends the start before the chosen system is
    // stored.
    EXPECT_EQ(m_reg.GetLong("IMGP", -1), -1);
}

// One good GeoTIFF and one that is not an image: the first is converted into
// Mercator, the second shows its failure and leaves no output behind.
TEST_F(ImgPrjCvtTest, WorkerConvertsEachFileAndShowsFailures)
{
    const fs::path good = m_folder / "beijing.tif";
    MakeGeoTiff(good, 64);
    const fs::path broken = m_folder / "broken.tif";
    // The .tif name gets this file past the list's extension check, so the failure arises in the
    // worker.
    testing_support::WriteFileBytes(broken, {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'});

    CDlgImgPrjCvt dlg;
    dlg.show();
    dlg.AddFile(good.string().c_str());
    dlg.AddFile(broken.string().c_str());
    dlg.findChild<QComboBox*>(ControlName(CDlgImgPrjCvt::IDC_SYSTEM))->setCurrentIndex(1);

    dlg.OnCommand(CDlgImgPrjCvt::ID_START);
    // This cannot race with a fast worker, as its end only reaches the dialog once events are
    // processed in WaitForEnd.
    EXPECT_TRUE(dlg.IsConverting());
    EXPECT_FALSE(Button(&dlg, CDlgImgPrjCvt::ID_START)->isEnabled());
    EXPECT_FALSE(Button(&dlg, CDlgImgPrjCvt::ID_ADD)->isEnabled());
    EXPECT_FALSE(Button(&dlg, CDlgImgPrjCvt::ID_DELETE)->isEnabled());
    EXPECT_TRUE(Button(&dlg, CDlgImgPrjCvt::ID_STOP)->isEnabled());
    EXPECT_EQ(m_reg.GetLong("IMGP", -1), 1);
    // The list stays as it is during the run.
    dlg.AddFile((m_folder / "late.tif").string().c_str());
    // The name late.tif would pass the extension check, so the unchanged count comes from the run
    // in progress.
    EXPECT_EQ(dlg.GetFileCount(), 2);

    ASSERT_TRUE(WaitForEnd(dlg));
    EXPECT_TRUE(Button(&dlg, CDlgImgPrjCvt::ID_START)->isEnabled());
    EXPECT_TRUE(Button(&dlg, CDlgImgPrjCvt::ID_ADD)->isEnabled());
    EXPECT_FALSE(Button(&dlg, CDlgImgPrjCvt::ID_STOP)->isEnabled());

    EXPECT_EQ(RowText(dlg, 0, 1), "%100");
    EXPECT_EQ(RowText(dlg, 1, 1), QString::fromUtf8("失败"));
    EXPECT_FALSE(fs::exists(m_folder / "broken_cvt.tiff"));

    const fs::path output = m_folder / "beijing_cvt.tiff";
    ASSERT_TRUE(fs::exists(output));
    GDALDatasetH converted = GDALOpen(output.string().c_str(), GA_ReadOnly);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(GDALGetRasterCount(converted), 1);
    EXPECT_GT(GDALGetRasterXSize(converted), 0);
    const std::string projection = GDALGetProjectionRef(converted);
    EXPECT_NE(projection.find("Mercator"), std::string::npos) << projection;
    double geo[6] = {};
    // geo[0] is the left edge in metres: 6378137 * 116 * pi / 180 = 12913060.9. The tolerance of
    // 200 m is just under two source pixels, each about 111 m wide in this projection.
    GDALGetGeoTransform(converted, geo);
    // 116 degrees east in Web Mercator's ellipsoidal form: 12913060.9 m.
    EXPECT_NEAR(geo[0], 12913060.9, 200.0);
    // Closed before the second run, which writes to the same output path.
    GDALClose(converted);

    // A second run converts again, and the failure is shown again.
    dlg.OnCommand(CDlgImgPrjCvt::ID_START);
    ASSERT_TRUE(WaitForEnd(dlg));
    EXPECT_EQ(RowText(dlg, 0, 1), "%100");
    EXPECT_EQ(RowText(dlg, 1, 1), QString::fromUtf8("失败"));
}

// Closing during a run only stops the worker; the dialog stays until the
// next close.
TEST_F(ImgPrjCvtTest, CloseWhileConvertingStopsTheWorkerFirst)
{
    const fs::path source = m_folder / "large.tif";
    // Four copies of a larger image leave the worker with files still to do when the close request
    // comes.
    MakeGeoTiff(source, 512);
    CDlgImgPrjCvt dlg;
    dlg.show();
    for (int i = 0; i < 4; ++i) {
        const fs::path copy = m_folder / ("large" + std::to_string(i) + ".tif");
        fs::copy_file(source, copy);
        dlg.AddFile(copy.string().c_str());
    }
    dlg.OnCommand(CDlgImgPrjCvt::ID_START);
    ASSERT_TRUE(dlg.IsConverting());
    // The first reject returns with the dialog visible and the list intact; the worker may still
    // be busy with a file, so the test has to wait for its end.
    dlg.reject();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.GetFileCount(), 4);

    ASSERT_TRUE(WaitForEnd(dlg));
    // No file after the request was started, and a stopped file is no failure.
    // An unfinished file leaves no output behind.
    for (int row = 0; row < 4; ++row) {
        EXPECT_NE(RowText(dlg, row, 1), QString::fromUtf8("失败")) << row;
        const fs::path output = m_folder / ("large" + std::to_string(row) + "_cvt.tiff");
        // Holds wherever the stop lands: a finished row shows "%100" and has its output, while a
        // row stopped at, say, "%45" has neither.
        EXPECT_EQ(fs::exists(output), RowText(dlg, row, 1) == "%100") << row;
    }
    EXPECT_FALSE(fs::exists(m_folder / "large3_cvt.tiff"));

    // With no worker running, the same call now closes the dialog and empties the list.
    dlg.reject();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(dlg.GetFileCount(), 0);
}

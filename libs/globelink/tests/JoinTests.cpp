/*
 * Checks CDlgGeExport::MakeTmpSingle, which joins a grid of cell pictures into one file. MakeCells
 * writes six cells of known colours, the join runs once per output format, and ReadBack loads the
 * result so that chosen pixels can be compared with Colour. The second test runs failures and
 * cancels one after another in a single folder and looks through that folder at the end, so a
 * leftover from an earlier step is caught there.
 */
#include "globelink/DlgGeExport.h"

#include "basekit/ThreadEx.h"
#include "testing/Testing.h"

#include <QImage>

#include <gdal.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The last column and row are smaller, so cells of unequal size are covered: the joined picture is
// 40 + 40 + 25 = 105 wide and 30 + 20 = 50 high.
const int kWidths[3] = {40, 40, 25};
const int kHeights[2] = {30, 20};

QRgb Colour(int c, int r) { return qRgb(30 + c * 70, 40 + r * 90, 200 - c * 30 - r * 50); }

// Cells of 3 columns and 2 rows, each one colour with a white top-left pixel.
std::string MakeCells(const std::string& name)
{
    const fs::path folder = testing_support::MakeTempFolder(name);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            QImage cell(kWidths[c], kHeights[r], QImage::Format_RGB32);
            cell.fill(Colour(c, r));
            cell.setPixel(0, 0, qRgb(255, 255, 255));
            const CString file = CDlgGeExport::CellFile((folder.string() + "/").c_str(), "gp", c, r, "tmp");
            EXPECT_TRUE(cell.save(QString::fromUtf8((const char*)file), "BMP"));
        }
    return folder.string() + "/";
}

// The picture read back through GDAL, as RGB32.
QImage ReadBack(const std::string& path)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds)
        return {};
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    if (GDALGetRasterCount(ds) < 3) {
        // Paletted: Qt's reader gives the colours.
        GDALClose(ds);
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    }
    QImage image(w, h, QImage::Format_RGB32);
    std::vector<unsigned char> band(size_t(w) * size_t(h));
    for (int b = 0; b < 3; ++b) {
        if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, 0, w, h, band.data(), w, h, GDT_Byte, 0, 0) !=
            CE_None) {
            GDALClose(ds);
            return {};
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                QRgb p = image.pixel(x, y);
                int v = band[size_t(y) * size_t(w) + size_t(x)];
                // Each band fills in its own channel. The first one also sets green and blue to 0,
                // which matters because a new QImage holds undefined pixels.
                p = b == 0 ? qRgb(v, 0, 0) : b == 1 ? qRgb(qRed(p), v, 0) : qRgb(qRed(p), qGreen(p), v);
                image.setPixel(x, y, p);
            }
    }
    GDALClose(ds);
    return image;
}

int Diff(QRgb a, QRgb b)
{
    // Taking the largest of the three differences makes a tolerance bound each channel by itself.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

// The joined picture is the cells side by side, whatever the writer.
TEST(MakeTmpSingle, CellsSideBySide)
{
    // JPEG is lossy and GIF has at most 256 colours, so these two cannot be held to exact values.
    const struct {
        const char* ext;
        int tolerance;
    } cases[] = {{"bmp", 0}, {"tif", 0}, {"png", 0}, {"jpg", 40}, {"gif", 8}};
    const std::string folder = MakeCells("join");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ext);
        const std::string out = folder + "out." + k.ext;
        CString error;
        ASSERT_EQ(CDlgGeExport::MakeTmpSingle(out.c_str(), folder.c_str(), "gp", 3, 2, nullptr, &error), 1)
            << (const char*)error;
        EXPECT_FALSE(fs::exists(out + ".part"));
        const QImage image = ReadBack(out);
        ASSERT_EQ(image.width(), 105);
        ASSERT_EQ(image.height(), 50);
        const int xs[3] = {0, 40, 80}, ys[2] = {0, 30};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) {
                // The white mark is a single pixel, which JPEG blurs and a palette may drop, so it
                // is checked for the exact formats only.
                if (k.tolerance == 0)
                    EXPECT_EQ(image.pixel(xs[c], ys[r]), qRgb(255, 255, 255)) << c << "," << r;
                EXPECT_LE(Diff(image.pixel(xs[c] + kWidths[c] / 2, ys[r] + kHeights[r] / 2), Colour(c, r)),
                          k.tolerance)
                    << c << "," << r;
                // A cell's last pixel lies on its far edge, so a join that is off by one shows
                // here; for cell 2, 1 it is 104, 49.
                EXPECT_LE(Diff(image.pixel(xs[c] + kWidths[c] - 1, ys[r] + kHeights[r] - 1), Colour(c, r)),
                          k.tolerance)
                    << c << "," << r;
            }
    }
}

// A missing cell, a cancel or an unknown format leave the output as it was.
TEST(MakeTmpSingle, FailureLeavesTheOutput)
{
    const std::string folder = MakeCells("fail");
    const std::string out = folder + "keep.bmp";
    // Known content lets the end of the test tell an untouched file from a rewritten one.
    testing_support::WriteFileBytes(out, {'o', 'l', 'd'});

    CString error;
    fs::remove(CDlgGeExport::CellFile(folder.c_str(), "gp", 1, 1, "tmp").GetString());
    EXPECT_EQ(CDlgGeExport::MakeTmpSingle(out.c_str(), folder.c_str(), "gp", 3, 2, nullptr, &error), 0);
    EXPECT_NE(error.Find("gp_1_1.tmp"), -1) << (const char*)error;
    // The JPEG writer has written the first row of cells when the second fails.
    const std::string keptJpg = folder + "keep.jpg";
    testing_support::WriteFileBytes(keptJpg, {'o', 'l', 'd'});
    // Cleared so that the text found below must come from this call.
    error.Empty();
    EXPECT_EQ(CDlgGeExport::MakeTmpSingle(keptJpg.c_str(), folder.c_str(), "gp", 3, 2, nullptr, &error), 0);
    EXPECT_NE(error.Find("gp_1_1.tmp"), -1) << (const char*)error;
    EXPECT_EQ(testing_support::ReadFileBytes(keptJpg), (std::vector<unsigned char>{'o', 'l', 'd'}));

    CThreadEx thread;
    thread.RequestQuit();
    // The 2 x 1 grid leaves out the removed cell 1, 1, so the quit request is what stops the join.
    EXPECT_EQ(CDlgGeExport::MakeTmpSingle(out.c_str(), folder.c_str(), "gp", 2, 1, &thread, &error), 0);
    // The message of the failed JPEG join was still in error before this call, so an empty text
    // shows that the call clears it and that a cancel is not reported as an error.
    EXPECT_TRUE(error.IsEmpty());
    const std::string jpg = folder + "cancel.jpg";
    EXPECT_EQ(CDlgGeExport::MakeTmpSingle(jpg.c_str(), folder.c_str(), "gp", 2, 1, &thread, &error), 0);
    EXPECT_FALSE(fs::exists(jpg));

    EXPECT_EQ(CDlgGeExport::MakeTmpSingle((folder + "x.nosuchformat").c_str(), folder.c_str(), "gp", 2, 1, nullptr,
                                          &error),
              0);
    // Zero columns leave nothing to join and count as a failure.
    EXPECT_EQ(CDlgGeExport::MakeTmpSingle(out.c_str(), folder.c_str(), "gp", 0, 1, nullptr, &error), 0);

    EXPECT_EQ(testing_support::ReadFileBytes(out), (std::vector<unsigned char>{'o', 'l', 'd'}));
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
        EXPECT_EQ(entry.path().string().find(".jpg.tmp"), std::string::npos) << entry.path();
    }
}

/*
 * Joins a grid of snapshot files into one picture, and answers the interactive export with a
 * not-installed message. MakeTmpSingle first measures the first row and first column to lay out
 * the grid, then picks one of four writers from the output's extension. BMP, GeoTIFF and JPEG pull
 * cells through the shared eachCell loop, while other formats let GDAL read a virtual mosaic. Each
 * route writes to a temporary file that replaces the output only at the end, and an empty reason
 * marks a cancel throughout.
 */
#include "globelink/DlgGeExport.h"

#include "basekit/AtomicFile.h"
#include "basekit/ThreadEx.h"
#include "globelink/JpegStripWriter.h"
#include "basekit/Trace.h"
#include "gdiplus/Image.h"
#include "opt/Option.h"
#include "paintkit/GdalImage.h"
#include "paintkit/LargeBmp.h"
#include "win/MessageBox.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

CDlgGeExport::CDlgGeExport(const char* path, int single, int geographic, DWORD delay, CVec2Temp<double> lt,
                           CVec2Temp<double> rb, double altitude)
    : m_strPath(path), m_bSingle(single), m_bGeographic(geographic), m_dwDelay(delay), m_lt(lt), m_rb(rb),
      m_fAltitude(altitude)
{
}

// Reports the failure and returns IDCANCEL on every call; nothing is exported on this path.
int CDlgGeExport::DoModal()
{
    CGE::TraceComError(CGE::ApplicationMissing());
    AfxMessageBox(GE_NOT_INSTALLED, MB_OK | MB_ICONERROR);
    return IDCANCEL;
}

// Column comes before row and no separator is put after the folder: "D:/tmp/", "map", 2, 0 and
// "tmp" give "D:/tmp/map_2_0.tmp".
CString CDlgGeExport::CellFile(const char* folder, const char* name, int column, int row, const char* ext)
{
    CString path;
    path.Format("%s%s_%d_%d.%s", folder, name, column, row, ext);
    return path;
}

namespace {

enum class Writer { Bmp, GeoTiff, Jpeg, Gdal };

// Compares the extension in lower case, so "a.JPG" gets the JPEG writer. Whatever is not listed,
// including no extension at all, goes to GDAL, where DriverFor may still refuse it.
Writer WriterFor(const std::string& output)
{
    std::string ext = std::filesystem::path(output).extension().string();
    // The cast matters: tolower is undefined for negative char values, which bytes of a UTF-8 name
    // can be.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".bmp")
        return Writer::Bmp;
    if (ext == ".tif" || ext == ".tiff")
        return Writer::GeoTiff;
    if (ext == ".jpg" || ext == ".jpeg")
        return Writer::Jpeg;
    return Writer::Gdal;
}

// GDAL's driver that writes files with this extension.
GDALDriverH DriverFor(const std::string& output)
{
    std::string ext = std::filesystem::path(output).extension().string();
    // An extension includes its dot, so fewer than two characters means there is nothing to look
    // up.
    if (ext.size() < 2)
        return nullptr;
    ext = ext.substr(1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "jpeg")
        ext = "jpg";
    for (int i = 0; i < GDALGetDriverCount(); ++i) {
        GDALDriverH driver = GDALGetDriver(i);
        const char* exts = GDALGetMetadataItem(driver, GDAL_DMD_EXTENSIONS, nullptr);
        if (!exts || !GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr))
            continue;
        // Either capability will do, because GDALCreateCopy can also work through a driver that
        // only offers Create.
        if (!GDALGetMetadataItem(driver, GDAL_DCAP_CREATECOPY, nullptr) &&
            !GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr))
            continue;
        // The driver's extensions are one space-separated string. Padding both sides with spaces
        // makes the search match whole words, so "jp" does not match "jp2". The first matching
        // driver in registration order wins.
        std::string list = std::string(" ") + exts + " ";
        if (list.find(" " + ext + " ") != std::string::npos)
            return driver;
    }
    return nullptr;
}

// Offsets are running sums of the sizes: columns 640 and 600 wide give x = 0 and 640 and a width
// of 1240. The totals are 64-bit so that adding many cells cannot overflow before the size check.
struct Layout {
    std::vector<int> widths;  // of the columns
    std::vector<int> heights; // of the rows
    std::vector<int> x, y;    // their offsets
    long long width = 0, height = 0;
};

// GDAL goes on while this returns non-zero and stops at 0. A null thread therefore never cancels.
int ProgressQuit(double, const char*, void* thread)
{
    return !static_cast<CThreadEx*>(thread) || !static_cast<CThreadEx*>(thread)->IsRequestQuited(0);
}

// A cell as 32-bit pixels of exactly the cell's place, black where the
// snapshot is smaller.
QImage CellPixels(const CString& file, int width, int height)
{
    QImage image(QString::fromUtf8((const char*)file));
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_RGB32);
    // Crops as well as pads: a 300 × 200 snapshot in a 256 × 256 place loses its right 44 columns
    // and gets 56 black rows at the bottom. Writers can thus count on the exact cell size.
    if (image.width() != width || image.height() != height)
        image = image.copy(0, 0, width, height);
    return image;
}

// GIF holds one band of at most 256 colours: the picture's own palette,
// dithered into a file at path line by line. Null on failure or cancel.
GDALDatasetH Paletted(GDALDatasetH rgb, const std::string& path, CThreadEx* thread)
{
    GDALRasterBandH red = GDALGetRasterBand(rgb, 1), green = GDALGetRasterBand(rgb, 2),
                    blue = GDALGetRasterBand(rgb, 3);
    GDALDriverH tiff = GDALGetDriverByName("GTiff");
    if (!red || !green || !blue || !tiff)
        return nullptr;
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    GDALDatasetH out = nullptr;
    if (GDALComputeMedianCutPCT(red, green, blue, nullptr, 256, table, ProgressQuit, thread) == CE_None)
        out = GDALCreate(tiff, path.c_str(), GDALGetRasterXSize(rgb), GDALGetRasterYSize(rgb), 1, GDT_Byte, nullptr);
    if (out) {
        GDALRasterBandH band = GDALGetRasterBand(out, 1);
        if (GDALSetRasterColorTable(band, table) != CE_None ||
            GDALDitherRGB2PCT(red, green, blue, band, table, ProgressQuit, thread) != CE_None) {
            // Closed here because the caller sees only null and could not release it.
            GDALClose(out);
            out = nullptr;
        }
    }
    GDALDestroyColorTable(table);
    return out;
}

} // namespace

int CDlgGeExport::MakeTmpSingle(const char* output, const char* name, int columns, int rows, CThreadEx* thread,
                                CString* error)
{
    // Uses the options' temporary folder, or an empty one without theOption, and leaves the rest
    // to the overload that takes a folder.
    const CString folder = theOption ? theOption->m_strTempPath : CString();
    return MakeTmpSingle(output, folder, name, columns, rows, thread, error);
}

int CDlgGeExport::MakeTmpSingle(const char* output, const char* folder, const char* name, int columns, int rows,
                                CThreadEx* thread, CString* error)
{
    CString reason;
    // Returns 0 so that callers can write "return fail(...)". An empty reason clears *error and
    // leaves no trace line, which is how a cancel is reported.
    auto fail = [&](const CString& why) {
        if (error)
            *error = why;
        if (!why.IsEmpty())
            AfxTraceTime("MakeTmpSingle %s: %s", output, (const char*)why);
        return 0;
    };
    auto quit = [&] { return thread && thread->IsRequestQuited(0); };
    if (!output || !*output || columns <= 0 || rows <= 0)
        return fail("没有可拼接的图片");

    Layout layout;
    layout.widths.resize(size_t(columns));
    layout.heights.resize(size_t(rows));
    for (int c = 0; c < columns; ++c) {
        // Only the first row and first column are measured: a grid of 20 × 10 needs 30 size
        // queries instead of 200. A cell missing elsewhere shows up later, when the writer reaches
        // it.
        const QSize size = QImageReader(QString::fromUtf8((const char*)CellFile(folder, name, c, 0, "tmp"))).size();
        if (!size.isValid() || size.isEmpty()) {
            reason.Format("缺少图片: %s", (const char*)CellFile(folder, name, c, 0, "tmp"));
            return fail(reason);
        }
        layout.x.push_back(int(layout.width));
        layout.widths[size_t(c)] = size.width();
        layout.width += size.width();
    }
    for (int r = 0; r < rows; ++r) {
        const QSize size = QImageReader(QString::fromUtf8((const char*)CellFile(folder, name, 0, r, "tmp"))).size();
        if (!size.isValid() || size.isEmpty()) {
            reason.Format("缺少图片: %s", (const char*)CellFile(folder, name, 0, r, "tmp"));
            return fail(reason);
        }
        layout.y.push_back(int(layout.height));
        layout.heights[size_t(r)] = size.height();
        layout.height += size.height();
    }
    // The offsets were narrowed to int while summing; they are used only once this check has shown
    // that both totals fit.
    if (layout.width > 0x7fffffff || layout.height > 0x7fffffff)
        return fail("图片太大");

    // Written beside the output and renamed over it once whole, so a failed or
    // cancelled join leaves the output as it was.
    const std::string target = output;
    // The suffix goes after the whole name, "city.png.part", in the same folder, so the final
    // rename does not have to cross file systems.
    const std::string part = target + ".part";
    std::error_code ec;
    std::filesystem::remove(part, ec);
    bool ok = false;
    // Every cell in turn at its place, until one is missing, the thread is
    // asked to quit or the writer fails.
    const auto eachCell = [&](const std::function<bool(const QImage&, CPoint)>& write) {
        // Left to right within a row, rows from the top. The JPEG writer depends on this order,
        // because it collects one row of cells and must emit lines downwards.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                // Leaves reason empty, so a quit is told apart from a missing cell or a write
                // error.
                if (quit())
                    return false;
                const CString file = CellFile(folder, name, c, r, "tmp");
                const QImage cell = CellPixels(file, layout.widths[size_t(c)], layout.heights[size_t(r)]);
                if (cell.isNull()) {
                    reason.Format("缺少图片: %s", (const char*)file);
                    return false;
                }
                if (!write(cell, CPoint(layout.x[size_t(c)], layout.y[size_t(r)])))
                    return false;
            }
        return true;
    };
    // The format is chosen from target, not from part, whose extension would be ".part".
    const Writer writer = WriterFor(target);
    if (writer == Writer::Bmp) {
        CLargeBmp bmp;
        if (!bmp.CreateBmpFile(part.c_str(), UINT(layout.width), UINT(layout.height)))
            return fail("不能创建图片文件");
        ok = eachCell([&](const QImage& cell, CPoint at) {
            Gdiplus::Bitmap bitmap(cell);
            if (bmp.WriteBmpToFile(&bitmap, at, 0))
                return true;
            reason = CString("写入图片失败: ") + bmp.Error();
            return false;
        });
        // Closed whether or not the cells succeeded, since the file is renamed or removed below.
        bmp.CloseBmpFile();
    } else if (writer == Writer::GeoTiff) {
        std::unique_ptr<CGdalImage> tiff(CGdalImage::Create());
        // The tile size is that of the first cell, so in a grid of equal cells each AddBgra call
        // covers one tile.
        CSize tile(layout.widths[0], layout.heights[0]);
        if (!tiff || !tiff->Open(part.c_str(), int(layout.width), int(layout.height), tile))
            return fail("不能创建图片文件");
        ok = eachCell([&](const QImage& cell, CPoint at) {
            if (tiff->AddBgra(cell.constBits(), int(cell.bytesPerLine()), cell.width(), cell.height(), at))
                return true;
            reason = "写入图片失败";
            return false;
        });
        tiff->Close();
    } else if (writer == Writer::Jpeg) {
        // Tested before the temporary file is opened, so there is nothing to abandon on this
        // return.
        if (layout.width > CJpegStripWriter::MAX_SIDE || layout.height > CJpegStripWriter::MAX_SIDE)
            return fail("图片太大");
        // A stream: the atomic helper's own temporary file, synced and renamed.
        CString why;
        std::FILE* file = AtomicFileOpen(target.c_str(), &why);
        if (!file) {
            AfxTraceTime("MakeTmpSingle jpeg: %s", why.GetString());
            return fail("不能创建图片文件");
        }
        // One row of cells at a time, handed on line by line.
        CJpegStripWriter jpeg;
        std::vector<uchar> strip;
        const size_t stride = size_t(layout.width) * 3;
        ok = jpeg.Start(file, int(layout.width), int(layout.height)) &&
             eachCell([&](const QImage& cell, CPoint at) {
                 // The first column starts a new strip, sized for this row because rows may differ
                 // in height. Old bytes need no clearing: the columns together overwrite the full
                 // width.
                 if (at.x == 0)
                     strip.resize(stride * size_t(cell.height()));
                 const QImage rgb = cell.convertToFormat(QImage::Format_RGB888);
                 // Copied line by line because QImage pads its scan lines to 4 bytes while the
                 // strip is packed. With a width of 1240 the stride is 3720, and a cell at x = 640
                 // starts at byte 1920 of each line.
                 for (int y = 0; y < rgb.height(); ++y)
                     std::memcpy(strip.data() + size_t(y) * stride + size_t(at.x) * 3, rgb.constScanLine(y),
                                 size_t(rgb.width()) * 3);
                 // Only the last column completes the strip. With widths 640 and 600, the first
                 // cell ends at 640 and waits; the second ends at 1240, the full width, and the
                 // lines are written.
                 if (at.x + cell.width() < layout.width)
                     return true;
                 return jpeg.WriteLines(strip.data(), cell.height(), long(stride));
             }) &&
             jpeg.Finish();
        // Quit is asked once more so that a request arriving during Finish still keeps the old
        // picture. The JPEG branch returns on its own and never reaches the rename at the end.
        if (ok && !quit()) {
            if (AtomicFileCommit(file, &why))
                return 1;
            AfxTraceTime("MakeTmpSingle jpeg: %s", why.GetString());
            return fail("写入图片失败");
        }
        AtomicFileAbandon(file);
        // A reason set by eachCell names the missing cell and is kept; the general message is used
        // only when neither that nor a quit explains the failure.
        if (reason.IsEmpty() && !quit()) {
            reason = "写入图片失败";
            AfxTraceTime("MakeTmpSingle jpeg: %s", jpeg.Error().c_str());
        }
        return fail(reason);
    } else {
        GDALAllRegister();
        GDALDriverH driver = DriverFor(target);
        if (!driver)
            return fail("不支持这种图片格式");
        // A virtual mosaic of the cells, read strip by strip by the driver.
        std::string vrt = "<VRTDataset rasterXSize=\"" + std::to_string(layout.width) + "\" rasterYSize=\"" +
                          std::to_string(layout.height) + "\">\n";
        // Each of the three bands lists every cell with equal source and destination sizes, so
        // cells are placed without scaling.
        for (int band = 1; band <= 3; ++band) {
            vrt += " <VRTRasterBand dataType=\"Byte\" band=\"" + std::to_string(band) + "\">\n";
            vrt += std::string("  <ColorInterp>") + (band == 1 ? "Red" : band == 2 ? "Green" : "Blue") +
                   "</ColorInterp>\n";
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    const std::string w = std::to_string(layout.widths[size_t(c)]);
                    const std::string h = std::to_string(layout.heights[size_t(r)]);
                    // The path is escaped because characters such as & or < would break the XML.
                    vrt += "  <SimpleSource><SourceFilename relativeToVRT=\"0\">" +
                           QString::fromUtf8((const char*)CellFile(folder, name, c, r, "tmp")).toHtmlEscaped().toStdString() +
                           "</SourceFilename><SourceBand>" + std::to_string(band) +
                           "</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"" + w + "\" ySize=\"" + h +
                           "\"/><DstRect xOff=\"" + std::to_string(layout.x[size_t(c)]) + "\" yOff=\"" +
                           std::to_string(layout.y[size_t(r)]) + "\" xSize=\"" + w + "\" ySize=\"" + h +
                           "\"/></SimpleSource>\n";
                }
            vrt += " </VRTRasterBand>\n";
        }
        vrt += "</VRTDataset>\n";
        GDALDatasetH source = GDALOpen(vrt.c_str(), GA_ReadOnly);
        if (!source)
            return fail("不能读取图片");
        // The copy reads each row of cells once: a cache of a few strips
        // serves it, and the picture's size does not become memory.
        const GIntBig cacheMax = GDALGetCacheMax64();
        // Room for two rows of cells, at least 64 lines each, at 3 bytes a pixel: a width of 10000
        // with cells 1000 high gives 60,000,000 bytes. The limit belongs to the whole process, so
        // it is only ever lowered here and put back after the copy.
        const GIntBig strip = GIntBig(layout.width) * 3 * std::max(64, layout.heights[0]) * 2;
        if (cacheMax > strip)
            GDALSetCacheMax64(strip);
        GDALDatasetH from = source;
        const std::string paletted = part + ".pct.tif";
        if (EQUAL(GDALGetDriverShortName(driver), "GIF"))
            from = Paletted(source, paletted, thread);
        // FALSE turns strict mode off, so a driver may adapt what it cannot store exactly. A
        // cancel through ProgressQuit yields null like an error; the quit test below separates
        // them.
        GDALDatasetH copy =
            from ? GDALCreateCopy(driver, part.c_str(), from, FALSE, nullptr, ProgressQuit, thread) : nullptr;
        if (cacheMax > strip)
            GDALSetCacheMax64(cacheMax);
        ok = copy != nullptr;
        // Closing flushes the picture to disk, so it has to come before the rename. The source
        // datasets are closed after the copy that was read from them, and the palette file is
        // deleted once nothing holds it open.
        if (copy)
            GDALClose(copy);
        if (from && from != source)
            GDALClose(from);
        GDALClose(source);
        std::filesystem::remove(paletted, ec);
        if (!ok && !quit())
            reason = "写入图片失败";
    }

    // A quit that arrives after the last cell still discards the finished part file. The .aux.xml
    // is a side file GDAL may leave beside it.
    if (!ok || quit()) {
        std::filesystem::remove(part, ec);
        std::filesystem::remove(part + ".aux.xml", ec);
        return fail(reason);
    }
    // Replaces an existing picture in one step. Until here target has not been touched by the BMP,
    // GeoTIFF and GDAL routes.
    std::filesystem::rename(part, target, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return fail("不能写入图片文件");
    }
    std::filesystem::remove(part + ".aux.xml", ec);
    return 1;
}

// bench_transfile [folder] [parts]: each job of transfile beside GDAL doing
// the same in the same run, with the seconds of both:
//   a  CFileXls reading 100,000 rows × 5 columns of .xlsx and 65,000 rows of
//      .xls (open and every GetData) beside `ogr2ogr -f CSV` of the same
//      files; writing the .xlsx beside `ogr2ogr -f XLSX` of a CSV of the cells
//   b  the editor's CSV to KML of 100,000 places beside `ogr2ogr -f KML`
//   c  a 2,000 × 2,000 grid of "x,y,z" lines into a water-depth set beside
//      `gdal_translate -of GTiff` over GDAL's XYZ driver
//   d  merging two level-14 OruxMaps packages of 1,600 tiles each, half
//      overlapping, beside GDAL writing the same pixels as JPEG tiles into
//      MBTiles from a VRT of the two sources (megapixels a second)
// parts: any of "abcd" (default all).

#include "transfile/FileXls.h"
#include "transfile/LCKmlXls.h"
#include "transfile/SQLiteOruxmaps.h"
#include "transfile/TCOruxMapFiles.h"
#include "transfile/WaterDepth.h"

#include "geodex/Coordinate.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The seconds a program took; negative when it failed.
double Timed(const QString& program, const QStringList& args)
{
    // The program's errors reach the console, but its ordinary output is dropped so that it does
    // not break up the table of results.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // The clock starts before the launch, so the peer's time includes starting the process.
    const auto start = Clock::now();
    process.start(program, args);
    // The launch may take 30 seconds, the work itself any length of time. The order of the tests
    // matters, because the exit code means something only after the process has finished.
    if (!process.waitForStarted(30000) || !process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    return Since(start);
}

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The ratio is our time over the peer's, so 2 s beside 4 s prints 0.50 and less than 1 means ours
// was faster. A failed peer, passed as -1, prints a ratio of 0.00. The flush shows each row as
// soon as it is ready, even through a pipe.
void Row(const char* job, double ours, const char* peer, double theirs)
{
    std::printf("%-44s %8.3f s   %-34s %8.3f s   ratio %.2f\n", job, ours, peer, theirs, theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}

// The reading half works on the workbooks the writing half has just saved, so the two have to run
// in this order. Only the .xlsx write is timed; the .xls is made just to be read.
void WorkbookPart(const fs::path& folder)
{
    // The cells: a text, three numbers and a text.
    auto cell = [](int r, int c) -> _variant_t {
        // The same formulas are written out again for the CSV below and must stay in step with it.
        // Row 1000 gives 地点1000, 100.123, 30.0456, 1000 and 描述 23, since 1000 % 977 is 23.
        switch (c) {
        case 0: return CString("地点" + std::to_string(r));
        case 1: return 100.0 + r * 0.000123;
        case 2: return 30.0 + r * 0.0000456;
        case 3: return r;
        default: return CString("描述 " + std::to_string(r % 977));
        }
    };
    std::string csv = "name,lon,lat,n,note\n";
    for (int r = 0; r < 100000; ++r) {
        char line[160];
        std::snprintf(line, sizeof line, "地点%d,%.15g,%.15g,%d,描述 %d\n", r, 100.0 + r * 0.000123, 30.0 + r * 0.0000456, r, r % 977);
        csv += line;
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // ogr2ogr opens it.
    std::ofstream(folder / "cells.csv", std::ios::binary) << csv;

    auto start = Clock::now();
    {
        // The inner block destroys the workbook before the clock is read, so releasing it is part
        // of the measured time.
        CFileXls xls;
        xls.Open(nullptr);
        for (int r = 0; r < 100000; ++r)
            for (int c = 0; c < 5; ++c)
                xls.SetData(r, c, cell(r, c));
        xls.Save((folder / "ours.xlsx").c_str());
    }
    const double write = Since(start);
    // The peer also has to parse the CSV, whereas our side builds its cells in memory.
    const double gdalWrite = Timed("ogr2ogr", {"-f", "XLSX", Q(folder / "gdal.xlsx"), Q(folder / "cells.csv")});
    Row("write .xlsx 100,000 × 5 (CFileXls)", write, "ogr2ogr -f XLSX", gdalWrite);

    {
        CFileXls xls;
        xls.Open(nullptr);
        // Stops at 65,000 rows because a sheet in the .xls format holds no more than 65,536.
        for (int r = 0; r < 65000; ++r)
            for (int c = 0; c < 5; ++c)
                xls.SetData(r, c, cell(r, c));
        xls.Save((folder / "ours.xls").c_str());
    }
    for (const char* name : {"ours.xlsx", "ours.xls"}) {
        start = Clock::now();
        // Adding up the lengths gives every GetData result a use. The total itself is not
        // reported.
        size_t bytes = 0;
        {
            CFileXls xls;
            xls.Open((folder / name).c_str());
            const int rows = xls.GetRowCount(), cols = xls.GetColCount();
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    bytes += size_t(xls.GetData(r, c).GetLength());
        }
        const double read = Since(start);
        // The output name is the whole input name plus .csv, as in ours.xlsx.csv, so the two
        // workbooks do not write to the same file.
        const double gdal = Timed("ogr2ogr", {"-f", "CSV", Q(folder / (std::string(name) + ".csv")), Q(folder / name)});
        const std::string job = std::string("read ") + name + " (open and every GetData)";
        Row(job.c_str(), read, "ogr2ogr -f CSV", gdal);
        (void)bytes;
    }
}

// Writes the same places twice: without a header for CLCKmlXls, and with one for ogr2ogr, whose
// options pick the coordinate columns by name.
void EditorPart(const fs::path& folder)
{
    std::string csv;
    for (int r = 0; r < 100000; ++r) {
        char line[160];
        // Six decimals are kept, so row 1 reads 100.000123 and 30.000046. The altitude runs from 0
        // to 499 and starts over.
        std::snprintf(line, sizeof line, "地点%d,%.6f,%.6f,%d,描述 %d\n", r, 100.0 + r * 0.000123, 30.0 + r * 0.0000456, r % 500, r);
        csv += line;
    }
    std::ofstream(folder / "places.csv", std::ios::binary) << csv;
    std::ofstream(folder / "places_header.csv", std::ios::binary) << "name,lon,lat,alt,desc\n" << csv;
    const auto start = Clock::now();
    {
        // Covers reading the CSV, writing the KML and freeing the list, to match a peer that goes
        // from file to file.
        CLCKmlXls list;
        list.OpenCsv((folder / "places.csv").c_str());
        list.SaveKml("places", (folder / "ours.kml").c_str(), 0);
    }
    const double ours = Since(start);
    const double gdal = Timed("ogr2ogr", {"-f", "KML", Q(folder / "gdal.kml"), Q(folder / "places_header.csv"), "-oo", "X_POSSIBLE_NAMES=lon",
                                         "-oo", "Y_POSSIBLE_NAMES=lat"});
    Row("CSV to KML, 100,000 places (CLCKmlXls)", ours, "ogr2ogr -f KML", gdal);
}

void WaterDepthPart(const fs::path& folder)
{
    std::string text = "x,y,z\n";
    // Room for 24 bytes a line, 96 MB in all. The longest line, such as one with a negative depth,
    // takes 21 bytes with its newline, so the text does not have to be moved while it grows.
    text.reserve(2000u * 2000u * 24u);
    char line[64];
    for (int r = 0; r < 2000; ++r)
        for (int c = 0; c < 2000; ++c) {
            // x runs fastest, from 120.000 to 121.999, and y falls from 30.000 to 28.001, so the
            // points form a regular grid in row order from the north.
            std::snprintf(line, sizeof line, "%.3f,%.3f,%.2f\n", 120.0 + c * 0.001, 30.0 - r * 0.001, std::sin(r * 0.01) * std::cos(c * 0.01));
            text += line;
        }
    std::ofstream(folder / "grid.xyz", std::ios::binary) << text;
    const auto start = Clock::now();
    {
        // The file is read back inside the timed part because the peer reads it too.
        std::ifstream in(folder / "grid.xyz", std::ios::binary);
        // The extra brackets around the first iterator are needed: without them the line would
        // declare a function instead of a string.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CWaterDepth::DEPTH_SOURCE source;
        CWaterDepth::ParseSource(bytes, source);
        // The caller owns the set that MakeSet returns. It is deleted at once, inside the timing,
        // as only the building matters here.
        delete CWaterDepth::MakeSet(source, "grid");
    }
    const double ours = Since(start);
    const double gdal = Timed("gdal_translate", {"-q", "-of", "GTiff", Q(folder / "grid.xyz"), Q(folder / "grid.tif")});
    Row("2,000 × 2,000 x,y,z grid into a set", ours, "gdal_translate XYZ to GTiff", gdal);
}

// A package of cols × rows 512-pixel tiles at level 14 from world pixel
// (left, top), every tile a noisy picture; also the same pixels as one
// JPEG-compressed GeoTIFF for GDAL.
void MakePackage(const fs::path& folder, long long left, long long top, int cols, int rows, int seed)
{
    fs::create_directories(folder);
    CSQLiteOruxmaps db;
    db.Open((folder / "pkg.otrk2.xml").c_str(), true);
    // One transaction spans all the tiles, which spares SQLite a separate commit for each insert.
    db.Begin();
    // A fixed seed repeats the same random sequence on each run, and the two packages use
    // different seeds, so their overlapping tiles hold different pictures.
    std::mt19937 rng{unsigned(seed)};
    QImage tile(512, 512, QImage::Format_RGB32);
    for (int x = 0; x < cols; ++x)
        for (int y = 0; y < rows; ++y) {
            tile.fill(QColor(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
            QPainter p(&tile);
            // Each patch starts at 479 at most and is 32 pixels wide, so it ends by pixel 511 and
            // stays inside the tile.
            for (int k = 0; k < 20; ++k)
                p.fillRect(int(rng() % 480), int(rng() % 480), 32, 32, QColor(int(rng() % 256), 0, 0));
            // The painter must let go of the image before it is saved.
            p.end();
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // Encoded once for the package and once more below as a file for GDAL, from the same
            // image with the same default quality, so both sides decode equal pictures.
            tile.save(&buffer, "JPG");
            db.AddImage(x, y, 14, reinterpret_cast<const BYTE*>(bytes.constData()), int(bytes.size()));
            tile.save(QString::fromStdString((folder / ("t" + std::to_string(x) + "_" + std::to_string(y) + ".jpg")).string()), "JPG");
        }
    db.Commit();
    // The right and bottom edges lie one full package beyond the corner, 512 pixels a tile. Pixel
    // rows count downwards, so the top row gives the greatest latitude.
    const double minLon = CCoordinate::PixelToLongitude(double(left), 14), maxLon = CCoordinate::PixelToLongitude(double(left + 512 * cols), 14);
    const double maxLat = CCoordinate::PixelToLatitude(double(top), 14), minLat = CCoordinate::PixelToLatitude(double(top + 512 * rows), 14);
    char text[2048];
    // An outer calibration at level 0 wraps the real one at level 14. xMax and yMax are tile
    // counts, 40 and not 39, and 17 digits are enough to bring a double back exactly.
    std::snprintf(text, sizeof text,
                  "<OruxTracker><MapCalibration layers=\"true\" layerLevel=\"0\"><MapName><![CDATA[p%d]]></MapName>"
                  "<OruxTracker><MapCalibration layers=\"false\" layerLevel=\"14\"><MapName><![CDATA[p%d 14]]></MapName>"
                  "<MapChunks xMax=\"%d\" yMax=\"%d\" /><MapDimensions height=\"%d\" width=\"%d\" />"
                  "<MapBounds minLat=\"%.17g\" maxLat=\"%.17g\" minLon=\"%.17g\" maxLon=\"%.17g\" /></MapCalibration></OruxTracker>"
                  "</MapCalibration></OruxTracker>",
                  seed, seed, cols, rows, rows * 512, cols * 512, minLat, maxLat, minLon, maxLon);
    std::ofstream(folder / "pkg.otrk2.xml", std::ios::binary) << text;
    // The same pixels for GDAL: the tiles mosaicked in a VRT, in Web Mercator metres.
    const double world = 256.0 * (1 << 14), metres = 2 * 20037508.342789244;
    const double x0 = double(left) / world * metres - metres / 2, y0 = metres / 2 - double(top) / world * metres;
    const double size = metres / world;
    std::string vrt = "<VRTDataset rasterXSize=\"" + std::to_string(cols * 512) + "\" rasterYSize=\"" + std::to_string(rows * 512)
                    + "\"><SRS>EPSG:3857</SRS><GeoTransform>" + std::to_string(x0) + "," + std::to_string(size) + ",0,"
                    + std::to_string(y0) + ",0," + std::to_string(-size) + "</GeoTransform>";
    for (int band = 1; band <= 3; ++band) {
        vrt += "<VRTRasterBand dataType=\"Byte\" band=\"" + std::to_string(band) + "\">";
        // Each of the three bands lists every tile again and takes the matching colour band of its
        // JPEG. The file names are relative to the VRT, so both packages can use the same ones in
        // their own folders.
        for (int x = 0; x < cols; ++x)
            for (int y = 0; y < rows; ++y)
                vrt += "<SimpleSource><SourceFilename relativeToVRT=\"1\">t" + std::to_string(x) + "_" + std::to_string(y)
                     + ".jpg</SourceFilename><SourceBand>" + std::to_string(band)
                     + "</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"512\" ySize=\"512\"/><DstRect xOff=\"" + std::to_string(x * 512)
                     + "\" yOff=\"" + std::to_string(y * 512) + "\" xSize=\"512\" ySize=\"512\"/></SimpleSource>";
        vrt += "</VRTRasterBand>";
    }
    vrt += "</VRTDataset>";
    std::ofstream(folder / "pkg.vrt", std::ios::binary) << vrt;
}

void OruxPart(const fs::path& folder)
{
    // The second package starts 20 tiles to the right of the first, so columns 20 to 39 of the
    // first cover the same ground as columns 0 to 19 of the second.
    const long long left = 256LL * 13720, top = 256LL * 6700;
    MakePackage(folder / "a", left, top, 40, 40, 1);
    MakePackage(folder / "b", left + 512 * 20, top, 40, 40, 2);
    CTCOruxMapFiles tree;
    // Replaces the folder-opening callback with one that does nothing.
    tree.m_openFolder = [](const CString&) {};
    tree.AddFile((folder / "a" / "pkg.otrk2.xml").c_str());
    tree.AddFile((folder / "b" / "pkg.otrk2.xml").c_str());
    auto start = Clock::now();
    tree.Combine(nullptr, (folder / "out" / "merv.otrk2.xml").c_str());
    const double ours = Since(start);
    // The union is 60 × 40 tiles of 512 × 512 pixels, about 629.1 megapixels. The overlap counts
    // once, since the output holds it once.
    const double megapixels = 60.0 * 512 * 40 * 512 / 1e6;
    // GDAL: the two sources in one VRT, written as JPEG tiles into MBTiles.
    Timed("gdalbuildvrt", {"-q", Q(folder / "both.vrt"), Q(folder / "a" / "pkg.vrt"), Q(folder / "b" / "pkg.vrt")});
    const double gdal = Timed("gdal_translate", {"-q", "-of", "MBTILES", "-co", "TILE_FORMAT=JPEG", "-co", "ZOOM_LEVEL_STRATEGY=UPPER",
                                                 Q(folder / "both.vrt"), Q(folder / "gdal.mbtiles")});
    // These are rates, so here the higher figure is the faster side, unlike the seconds printed by
    // Row. A failed peer shows 0.0.
    std::printf("%-44s %8.1f Mpx/s   %-34s %8.1f Mpx/s\n", "merge two packages of 1,600 tiles", megapixels / ours,
                "gdal_translate VRT to MBTiles JPEG", gdal > 0 ? megapixels / gdal : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Set after QApplication, which may switch to the user's locale. A decimal comma would
    // otherwise spoil the CSV, grid and XML texts that snprintf writes.
    std::setlocale(LC_NUMERIC, "C");
    // Message boxes raised by the code under test are printed and answered with OK, so that the
    // run does not stop to wait for a click.
    SetMessageBoxAnswerer([](const MessageBoxRequest& request) {
        std::printf("  (message: %s)\n", request.text.GetString());
        return IDOK;
    });
    fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kelvar-bench-transfile";
    const std::string parts = argc > 2 ? argv[2] : "abcd";
    fs::create_directories(folder);
    // Each letter is looked up separately, so the parts run in the order a to d however they are
    // given: "da" runs a and then d. Each part writes its own input, so any of them can run alone.
    if (parts.find('a') != std::string::npos)
        WorkbookPart(folder);
    if (parts.find('b') != std::string::npos)
        EditorPart(folder);
    if (parts.find('c') != std::string::npos)
        WaterDepthPart(folder);
    if (parts.find('d') != std::string::npos)
        OruxPart(folder);
    return 0;
}

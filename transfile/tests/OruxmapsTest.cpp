// OruxMaps packages made by other programs (GDAL's JPEG driver, the sqlite3
// shell), listed and merged, the result checked by those programs again.

#include "transfile/DlgCombineOruxmap.h"
#include "transfile/SQLiteOruxmaps.h"
#include "transfile/TCOruxMapFiles.h"

#include "ToolRun.h"
#include "basekit/DlgProgress.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tool_run;
using testing_support::MakeTempFolder;
using testing_support::ReadFileBytes;
using testing_support::ScopedMessageBoxAnswers;

namespace {

// The calibration text and the queries below spell this level out as 14, so they have to change
// together with it.
constexpr int kLevel = 14;
// A place near Shanghai at level 14, on the 256-pixel grid.
constexpr long long kX = 256LL * 13720, kY = 256LL * 6700;

// Web Mercator, written here from its formulas.
double Lon(long long px, int level) { return double(px) / (256.0 * double(1LL << level)) * 360.0 - 180.0; }
// py counts down from the map's northern edge. At 0, n is pi and the latitude about 85.05 degrees;
// at half the world's height, 2097152 pixels at level 14, n is 0 and so is the latitude.
double Lat(long long py, int level)
{
    const double n = M_PI - 2.0 * M_PI * double(py) / (256.0 * double(1LL << level));
    return 180.0 / M_PI * std::atan(std::sinh(n));
}

// Seventeen significant digits bring a double back exactly, so the calibration holds the very
// bounds that Lon and Lat computed.
std::string Num(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

struct COLOUR {
    int r, g, b;
};

// A flat 512 × 512 JPEG by GDAL.
std::string FlatJpeg(const fs::path& folder, const std::string& name, COLOUR c)
{
    // GDAL's JPEG driver can only copy an existing image, not create one, so the colour is burnt
    // into a TIFF first and then translated.
    const fs::path tif = folder / (name + ".tif"), jpg = folder / (name + ".jpg");
    EXPECT_TRUE(tool_run::Run("gdal_create", {"-q", "-of", "GTiff", "-outsize", "512", "512", "-bands", "3", "-ot", "Byte", "-burn",
                                              QString::number(c.r), "-burn", QString::number(c.g), "-burn", QString::number(c.b), Q(tif)}));
    EXPECT_TRUE(tool_run::Run("gdal_translate", {"-q", "-of", "JPEG", Q(tif), Q(jpg)}));
    return jpg.string();
}

// A package as OruxMaps writes it: a calibration text with one layer and a
// database made by the sqlite3 shell, every chunk of the layer one colour.
fs::path MakePackage(const fs::path& folder, const std::string& name, long long left, long long top, int width, int height,
                     COLOUR colour)
{
    fs::create_directories(folder);
    const std::string jpg = FlatJpeg(folder, "tile", colour);
    // Rounds up to whole 512-pixel chunks: a width of 768 gives (768 + 511) / 512 = 2, and 256
    // gives 1. The stored tiles are always full size, so with a width of 256 half of the tile lies
    // outside the package and must not show in a merge.
    const int xMax = (width + 511) / 512, yMax = (height + 511) / 512;
    std::string sql = "CREATE TABLE tiles (x int, y int, z int, image blob, PRIMARY KEY (x,y,z));"
                      "CREATE INDEX IND on tiles (x,y,z);CREATE TABLE android_metadata (locale TEXT);"
                      "INSERT INTO android_metadata VALUES('zh_CN');";
    // readfile is a function of the sqlite3 shell, not of the library, which is why the database
    // is made by running that program.
    for (int x = 0; x < xMax; ++x)
        for (int y = 0; y < yMax; ++y)
            sql += "INSERT INTO tiles VALUES(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(kLevel)
                 + ",readfile('" + jpg + "'));";
    EXPECT_TRUE(tool_run::Run("sqlite3", {Q(folder / "OruxMapsImages.db"), QString::fromStdString(sql)}));
    // Bounds are the outer edges of the pixel box, left to left + width. The larger latitude
    // belongs to the top because pixel rows count downwards.
    const double minLon = Lon(left, kLevel), maxLon = Lon(left + width, kLevel);
    const double maxLat = Lat(top, kLevel), minLat = Lat(top + height, kLevel);
    // The outer calibration with layers="true" only names the package; the nested one with
    // layers="false" describes the level, its chunks, its size in pixels and its bounds.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                       "<OruxTracker xmlns:orux=\"http://oruxtracker.com/app/res/calibration\"\r\n versionCode=\"3.0\">\r\n"
                       "<MapCalibration layers=\"true\" layerLevel=\"0\">\r\n<MapName><![CDATA["
                     + name + "]]></MapName>\r\n<OruxTracker versionCode=\"2.1\">\r\n"
                       "<MapCalibration layers=\"false\" layerLevel=\"14\">\r\n<MapName><![CDATA["
                     + name + " 14]]></MapName>\r\n<MapChunks xMax=\"" + std::to_string(xMax) + "\" yMax=\"" + std::to_string(yMax)
                     + "\" datum=\"WGS84\" projection=\"Mercator\" img_height=\"512\" img_width=\"512\" file_name=\"" + name
                     + "\" />\r\n<MapDimensions height=\"" + std::to_string(height) + "\" width=\"" + std::to_string(width)
                     + "\" />\r\n<MapBounds minLat=\"" + Num(minLat) + "\" maxLat=\"" + Num(maxLat) + "\" minLon=\"" + Num(minLon)
                     + "\" maxLon=\"" + Num(maxLon) + "\" />\r\n</MapCalibration>\r\n</OruxTracker>\r\n</MapCalibration>\r\n</OruxTracker>\r\n";
    const fs::path calibration = folder / (name + ".otrk2.xml");
    // Binary mode keeps the \r\n line ends as written. The file lies beside OruxMapsImages.db, and
    // the path returned is what AddFile takes.
    std::ofstream(calibration, std::ios::binary) << text;
    return calibration;
}

// Trailing line ends are dropped so that results compare with plain literals. Columns of one row
// come back joined by "|", as in "14|14". MergedTile calls it for the side effect of its query.
std::string Sql(const fs::path& db, const std::string& query)
{
    std::string out;
    EXPECT_TRUE(tool_run::Run("sqlite3", {Q(db), QString::fromStdString(query)}, &out));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

QImage MergedTile(const fs::path& db, int x, int y, const fs::path& scratch)
{
    const fs::path file = scratch / ("t" + std::to_string(x) + "_" + std::to_string(y) + ".jpg");
    // The shell's writefile puts the blob on disk unchanged. Without such a row no file appears,
    // and both gdalinfo and the size check in ComparePixels fail.
    Sql(db, "SELECT writefile('" + file.string() + "', image) FROM tiles WHERE x=" + std::to_string(x) + " AND y="
                + std::to_string(y) + " AND z=14");
    // GDAL decodes it too.
    EXPECT_TRUE(tool_run::Run("gdalinfo", {"-stats", Q(file)})) << file;
    // One fixed pixel format, whatever the JPEG decoder delivers, before pixels are read one by
    // one.
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// Each channel may differ by the tolerance because JPEG is lossy. Any two test colours are at
// least 170 apart in some channel, so 24 cannot confuse them.
bool Near(QRgb pixel, COLOUR c, int tolerance = 24)
{
    return std::abs(qRed(pixel) - c.r) <= tolerance && std::abs(qGreen(pixel) - c.g) <= tolerance
        && std::abs(qBlue(pixel) - c.b) <= tolerance;
}

// The expected colour of a pixel; none within 8 pixels of an edge between
// colours, where JPEG rings.
using EXPECTATION = std::function<bool(int x, int y, COLOUR& c)>;

void ComparePixels(const QImage& tile, const EXPECTATION& expected, const char* what)
{
    ASSERT_EQ(tile.width(), 512) << what;
    int wrong = 0;
    // Every third pixel in both directions is enough for flat areas and looks at 171 * 171 points
    // instead of 262144.
    for (int y = 0; y < 512; y += 3)
        for (int x = 0; x < 512; x += 3) {
            COLOUR c{};
            // The order of the conditions matters: positions without an expectation are skipped
            // first, and wrong grows only for a real mismatch. The first four are printed, while
            // the total is checked after the loop.
            if (expected(x, y, c) && !Near(tile.pixel(x, y), c) && ++wrong < 5)
                ADD_FAILURE() << what << " pixel " << x << "," << y << " is " << std::hex << tile.pixel(x, y);
        }
    EXPECT_EQ(wrong, 0) << what;
}

// Swaps both global settings for private ones, with the cache in the test's folder. It must be
// declared before the dialog, which takes its output folder from these settings, and so it also
// outlives it.
struct ScopedSettings {
    CRegFile reg;
    COption option;
    CRegFile* previousReg;
    COption* previousOption;
    explicit ScopedSettings(const fs::path& cache) : previousReg(theRegFile), previousOption(theOption)
    {
        theRegFile = &reg;
        theOption = &option;
        // The path is stored with its closing slash; the dialog's folder then comes out as
        // cache/exp/.
        option.m_strCachePath = cache.string() + "/";
    }
    ~ScopedSettings()
    {
        // The body of the destructor runs before the members are destroyed, so the globals never
        // point at a dead reg or option.
        theRegFile = previousReg;
        theOption = previousOption;
    }
};

// Lets queued work run before the tests look at messages. Several rounds are made because handling
// one event can post another.
void DrainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Package colours are far apart, and white stands for places that no package covers.
const COLOUR kRed{220, 30, 30}, kBlue{30, 30, 220}, kGreen{30, 200, 60}, kWhite{255, 255, 255};

} // namespace

TEST(Oruxmaps, ScanReadsTheFileAndItsLayers)
{
    const auto records = CTCOruxMapFiles::ScanCalibration(
        "<OruxTracker><MapCalibration layers=\"true\" layerLevel=\"0\"><MapName><![CDATA[全图]]></MapName>"
        "<OruxTracker><MapCalibration layers=\"false\" layerLevel=\"13\"><MapName><![CDATA[L13]]></MapName>"
        "<MapChunks xMax=\"3\" yMax=\"2\" /><MapDimensions height=\"1000\" width=\"1400\" />"
        "<MapBounds minLat=\"30.5\" maxLat=\"31\" minLon=\"121\" maxLon=\"121.5\" /></MapCalibration></OruxTracker>"
        "<OruxTracker><MapCalibration layers=\"false\" layerLevel=\"14\"><MapName><![CDATA[L14]]></MapName>"
        "<MapChunks xMax=\"5\" /></MapCalibration></OruxTracker></MapCalibration></OruxTracker>");
    // The package itself comes first, followed by its layers in the order of the file.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name.str(), "全图");
    EXPECT_EQ(records[1].level, 13);
    EXPECT_EQ(records[1].xMax, 3);
    EXPECT_EQ(records[1].height, 1000);
    EXPECT_EQ(records[1].width, 1400);
    EXPECT_TRUE(records[1].bounds);
    EXPECT_EQ(records[1].maxLon, 121.5);
    // The scan stops at the missing yMax, keeping what came before it.
    EXPECT_EQ(records[2].name.str(), "L14");
    // The flag tells whether the four bounds were read; the second layer has none, since the scan
    // ended before reaching them.
    EXPECT_FALSE(records[2].bounds);
}

TEST(Oruxmaps, ListsAndMergesTwoPackagesTheLaterOneWinning)
{
    const fs::path folder = MakeTempFolder("orux_merge");
    // A: 768 × 512 red; B: 256 × 512 blue at its right, half a tile lower.
    const fs::path a = MakePackage(folder / "a", "pkgA", kX, kY, 768, 512, kRed);
    // Measured from the corner kX, kY, A covers x 0 to 768 and y 0 to 512, while B covers x 512 to
    // 768 and y 256 to 768. They overlap in a 256-pixel square, where B has to win because it was
    // added later.
    const fs::path b = MakePackage(folder / "b", "pkgB", kX + 512, kY + 256, 256, 512, kBlue);
    CTCOruxMapFiles tree;
    std::vector<CString> opened;
    // Replaces the opening of the result's folder, so that the test starts no outside program and
    // can count the calls.
    tree.m_openFolder = [&](const CString& f) { opened.push_back(f); };
    ASSERT_TRUE(tree.AddFile(a.c_str()));
    ASSERT_TRUE(tree.AddFile(b.c_str()));
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    // One layer and two tiles: a width of 768 needs two chunks and a height of 512 one. The second
    // package fits in a single tile.
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()).str(), "pkgA(1:2)");
    // Only the first seven characters are compared; the rest of the layer's text is left open
    // here.
    EXPECT_EQ(tree.GetItemText(tree.GetChildItem(tree.GetRootItem())).Left(7).str(), "pkgA 14");
    EXPECT_EQ(tree.GetItemText(tree.GetNextSiblingItem(tree.GetRootItem())).str(), "pkgB(1:1)");

    // The folder "out" does not exist yet, so the merge has to make it.
    const fs::path out = folder / "out" / "merv.otrk2.xml";
    ScopedMessageBoxAnswers answers;
    ASSERT_TRUE(tree.Combine(nullptr, out.c_str()));
    DrainEvents();
    ASSERT_EQ(answers.Asked().size(), 1u);
    const fs::path db = folder / "out" / "OruxMapsImages.db";
    const std::string count = Sql(db, "select count(*) from tiles");
    EXPECT_EQ(answers.Asked()[0].text.str(), "合并后总计" + count + "条记录");
    // The joined box is 768 by 768 pixels, which takes 2 * 2 chunks of 512. The message must give
    // the number of rows really stored.
    EXPECT_EQ(count, "4");
    ASSERT_EQ(opened.size(), 1u);

    // The database as OruxMaps reads it.
    EXPECT_EQ(Sql(db, "select locale from android_metadata"), "zh_CN");
    EXPECT_EQ(Sql(db, "select group_concat(name) from pragma_table_info('tiles')"), "x,y,z,image");
    // pk is a column's place in the primary key, 0 for none: the key is x, y, z in this order,
    // without the image.
    EXPECT_EQ(Sql(db, "select group_concat(pk) from pragma_table_info('tiles')"), "1,2,3,0");
    EXPECT_EQ(Sql(db, "select min(z), max(z) from tiles"), "14|14");
    EXPECT_EQ(Sql(db, "select group_concat(x || ',' || y, ' ') from (select x, y from tiles order by x, y)"), "0,0 0,1 1,0 1,1");

    // The calibration, read by libxml2's checker and by Python's own parser.
    EXPECT_TRUE(tool_run::Run("xmllint", {"--noout", Q(out)}));
    std::string json;
    // The script leaves out the outer calibration, whose layers is "true". An absent element or
    // attribute raises an exception, so the run fails and nothing is silently taken as 0.
    ASSERT_TRUE(tool_run::Run(Python(), {"-c", R"(
import sys, json, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
levels = []
for cal in root.iter('MapCalibration'):
    if cal.get('layers') != 'false':
        continue
    chunks = cal.find('MapChunks'); dims = cal.find('MapDimensions'); bounds = cal.find('MapBounds')
    levels.append({'level': int(cal.get('layerLevel')), 'name': cal.find('MapName').text,
                   'xMax': int(chunks.get('xMax')), 'yMax': int(chunks.get('yMax')),
                   'width': int(dims.get('width')), 'height': int(dims.get('height')),
                   'minLon': float(bounds.get('minLon')), 'maxLon': float(bounds.get('maxLon')),
                   'minLat': float(bounds.get('minLat')), 'maxLat': float(bounds.get('maxLat'))})
print(json.dumps(levels))
)", Q(out)}, &json));
    const QJsonArray levels = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
    ASSERT_EQ(levels.size(), 1);
    const QJsonObject level = levels[0].toObject();
    EXPECT_EQ(level["level"].toInt(), 14);
    // The level is named after the output file, without .otrk2.xml, and the level number.
    EXPECT_EQ(level["name"].toString().toStdString(), "merv 14");
    EXPECT_EQ(level["xMax"].toInt(), 2);
    EXPECT_EQ(level["yMax"].toInt(), 2);
    EXPECT_EQ(level["width"].toInt(), 768);
    // The height is that of the joined box, 256 + 512, and is not rounded up to the 1024 pixels of
    // its two rows of chunks.
    EXPECT_EQ(level["height"].toInt(), 768);
    // MapBounds are the grid's pixel corners: width and height pixels apart.
    EXPECT_NEAR(level["minLon"].toDouble(), Lon(kX, kLevel), 1e-9);
    EXPECT_NEAR(level["maxLon"].toDouble(), Lon(kX + 768, kLevel), 1e-9);
    EXPECT_NEAR(level["maxLat"].toDouble(), Lat(kY, kLevel), 1e-9);
    EXPECT_NEAR(level["minLat"].toDouble(), Lat(kY + 768, kLevel), 1e-9);
    const auto bytes = ReadFileBytes(out);
    const std::string text(bytes.begin(), bytes.end());
    // Searched in the raw bytes, because an XML parser turns \r\n into \n and would hide a change
    // in the line ends.
    EXPECT_NE(text.find("xmlns:orux=\"http://oruxtracker.com/app/res/calibration\"\r\n versionCode=\"3.0\">\r\n"), std::string::npos);

    // The pixels: A red, B blue over it where they meet, white beyond the box.
    auto expect = [](long long ox, long long oy) {
        // The offsets are captured by value, since the outer lambda's parameters are gone when the
        // returned one runs.
        return [ox, oy](int x, int y, COLOUR& c) {
            const long long gx = ox + x, gy = oy + y; // offset from the grid's corner
            auto near = [](long long v, long long edge) { return std::llabs(v - edge) < 9; };
            // Edges are left out along their whole length, even where the colour does not change
            // across them. That skips some good pixels but keeps the rule simple.
            if (near(gx, 512) || near(gx, 768) || near(gy, 256) || near(gy, 512) || near(gy, 768))
                return false;
            // The order settles the overlap. At 600,300 both packages have pixels and blue is
            // asked for before red. What remains at the end is the lower left part, x below 512
            // and y from 512, which neither package covers.
            if (gx >= 768 || gy >= 768)
                c = kWhite;
            else if (gx >= 512 && gy >= 256)
                c = kBlue;
            else if (gy < 512)
                c = kRed;
            else
                c = kWhite;
            return true;
        };
    };
    const fs::path scratch = MakeTempFolder("orux_tiles");
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            ComparePixels(MergedTile(db, x, y, scratch), expect(512LL * x, 512LL * y), ("tile " + std::to_string(x) + "," + std::to_string(y)).c_str());
}

TEST(Oruxmaps, APackageOffTheGridLandsOnItsPixels)
{
    const fs::path folder = MakeTempFolder("orux_offset");
    const fs::path a = MakePackage(folder / "a", "base", kX, kY, 512, 512, kRed);
    // An offset of 37 falls on no tile or JPEG block border, so the package cannot be placed by
    // copying whole tiles; it must be drawn at its pixel. With a size of 256 it ends at 293,
    // inside the first tile.
    const fs::path b = MakePackage(folder / "b", "shifted", kX + 37, kY + 37, 256, 256, kGreen);
    CTCOruxMapFiles tree;
    tree.m_openFolder = [](const CString&) {};
    ASSERT_TRUE(tree.AddFile(a.c_str()));
    ASSERT_TRUE(tree.AddFile(b.c_str()));
    const fs::path out = folder / "out" / "merv.otrk2.xml";
    ScopedMessageBoxAnswers answers;
    ASSERT_TRUE(tree.Combine(nullptr, out.c_str()));
    DrainEvents();
    const QImage tile = MergedTile(folder / "out" / "OruxMapsImages.db", 0, 0, MakeTempFolder("orux_offset_tiles"));
    ComparePixels(
        tile,
        [](int x, int y, COLOUR& c) {
            auto near = [](int v, int edge) { return std::abs(v - edge) < 9; };
            if (near(x, 37) || near(x, 293) || near(y, 37) || near(y, 293))
                return false;
            // Green strictly inside the shifted square, red elsewhere: the base fills the whole
            // tile, so no white is expected.
            c = x > 37 && x < 293 && y > 37 && y < 293 ? kGreen : kRed;
            return true;
        },
        "shifted package");
}

TEST(Oruxmaps, RefusalsWriteNothing)
{
    const fs::path folder = MakeTempFolder("orux_refuse");
    const fs::path a = MakePackage(folder / "a", "pkgA", kX, kY, 512, 512, kRed);
    const fs::path b = MakePackage(folder / "b", "pkgB", kX + 512, kY, 512, 512, kBlue);

    // Fewer than two packages.
    {
        CTCOruxMapFiles tree;
        ASSERT_TRUE(tree.AddFile(a.c_str()));
        ScopedMessageBoxAnswers answers;
        // Refused without a message and before the output folder is made.
        EXPECT_FALSE(tree.Combine(nullptr, (folder / "one" / "merv.otrk2.xml").c_str()));
        EXPECT_FALSE(fs::exists(folder / "one"));
        EXPECT_TRUE(answers.Asked().empty());
    }
    // An output folder that holds an input package.
    {
        CTCOruxMapFiles tree;
        ASSERT_TRUE(tree.AddFile(a.c_str()));
        ASSERT_TRUE(tree.AddFile(b.c_str()));
        // The merged database has the same file name as an input's, so writing into this folder
        // would destroy the input. Its bytes are kept to prove that it was left untouched.
        const auto before = ReadFileBytes(folder / "a" / "OruxMapsImages.db");
        ScopedMessageBoxAnswers answers;
        EXPECT_FALSE(tree.Combine(nullptr, (folder / "a" / "merv.otrk2.xml").c_str()));
        EXPECT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(ReadFileBytes(folder / "a" / "OruxMapsImages.db"), before);
        EXPECT_FALSE(fs::exists(folder / "a" / "merv.otrk2.xml"));
    }
    // A package without its database.
    {
        fs::create_directories(folder / "nodb");
        // Only the calibration is copied, without the database that belongs beside it.
        fs::copy_file(a, folder / "nodb" / "pkgA.otrk2.xml");
        CTCOruxMapFiles tree;
        ScopedMessageBoxAnswers answers;
        EXPECT_FALSE(tree.AddFile((folder / "nodb" / "pkgA.otrk2.xml").c_str()));
        EXPECT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(tree.topLevelItemCount(), 0);
        // SQLite creates a missing database when it opens one for writing, so this shows that
        // looking for it left no empty file behind.
        EXPECT_FALSE(fs::exists(folder / "nodb" / "OruxMapsImages.db"));
    }
    // A cancelled merge.
    {
        CTCOruxMapFiles tree;
        ASSERT_TRUE(tree.AddFile(a.c_str()));
        ASSERT_TRUE(tree.AddFile(b.c_str()));
        CDlgProgress progress("OruxMaps离线地图合并...");
        // The request to quit is set before the merge begins, so Combine meets it from the start
        // and must return false, leaving neither of its two files and showing no message.
        progress.m_thread.RequestQuit();
        ScopedMessageBoxAnswers answers;
        EXPECT_FALSE(tree.Combine(&progress, (folder / "cancel" / "merv.otrk2.xml").c_str()));
        DrainEvents();
        EXPECT_FALSE(fs::exists(folder / "cancel" / "merv.otrk2.xml"));
        EXPECT_FALSE(fs::exists(folder / "cancel" / "OruxMapsImages.db"));
        EXPECT_TRUE(answers.Asked().empty());
    }
}

TEST(Oruxmaps, DialogMergesOnItsWorkerIntoTheOutputFolder)
{
    const fs::path folder = MakeTempFolder("orux_dialog");
    // Has to stand before the dialog, whose output folder is derived from the cache path set here.
    ScopedSettings settings(folder / "cache");
    const fs::path a = MakePackage(folder / "a", "pkgA", kX, kY, 512, 512, kRed);
    const fs::path b = MakePackage(folder / "b", "pkgB", kX + 512, kY, 512, 512, kBlue);
    CDlgCombineOruxmap dialog;
    EXPECT_EQ(dialog.OutputFolder().str(), (folder / "cache" / "exp").string() + "/");
    EXPECT_TRUE(fs::is_directory(folder / "cache" / "exp"));
    // Set before Merge, so that the finished merge opens no real folder window.
    dialog.Tree()->m_openFolder = [](const CString&) {};
    ASSERT_TRUE(dialog.Tree()->AddFile(a.c_str()));
    ASSERT_TRUE(dialog.Tree()->AddFile(b.c_str()));
    ScopedMessageBoxAnswers answers;
    // The counts are checked right after the events are drained, so the worker must have finished
    // storing by then.
    dialog.Merge();
    DrainEvents();
    ASSERT_EQ(answers.Asked().size(), 1u);
    // Two packages of one tile each, side by side without overlap, give two rows.
    EXPECT_EQ(answers.Asked()[0].text.str(), "合并后总计2条记录");
    EXPECT_EQ(Sql(folder / "cache" / "exp" / "OruxMapsImages.db", "select count(*) from tiles"), "2");
}

TEST(Oruxmaps, AddImageStoresATileFileInItsPackage)
{
    const fs::path folder = MakeTempFolder("orux_addimage");
    fs::create_directories(folder / "pkg" / "12");
    const std::string jpg = FlatJpeg(folder, "flat", kRed);
    // The name ends in level, column and row, here 12, 0 and 0. The database is kept one folder
    // above the tile's, directly in pkg.
    fs::copy_file(jpg, folder / "pkg" / "12" / "a-12_0_0.jpg");
    fs::copy_file(jpg, folder / "pkg" / "12" / "a-12_1_0.jpg");
    fs::copy_file(jpg, folder / "pkg" / "12" / "a-bad.jpg");
    EXPECT_TRUE(CSQLiteOruxmaps::AddImage((folder / "pkg" / "12" / "a-12_0_0.jpg").c_str()));
    EXPECT_TRUE(CSQLiteOruxmaps::AddImage((folder / "pkg" / "12" / "a-12_1_0.jpg").c_str()));
    // Again: the database is kept, the tile replaced.
    EXPECT_TRUE(CSQLiteOruxmaps::AddImage((folder / "pkg" / "12" / "a-12_0_0.jpg").c_str()));
    EXPECT_FALSE(CSQLiteOruxmaps::AddImage((folder / "pkg" / "12" / "a-bad.jpg").c_str()));
    const fs::path db = folder / "pkg" / "OruxMapsImages.db";
    // The second file, a-12_1_0, is stored as x 1, y 0, z 12, which shows that the column comes
    // before the row in the name.
    EXPECT_EQ(Sql(db, "select group_concat(x || ',' || y || ',' || z, ' ') from (select * from tiles order by x)"), "0,0,12 1,0,12");
    CSQLiteOruxmaps package;
    // No file "x" exists: only the folder part of the path is used to find the database.
    ASSERT_EQ(package.OpenReadOnly((folder / "pkg" / "x").c_str()), 1);
    EXPECT_EQ(package.GetRecordCount(), 2);
    // The caller owns the image returned, so it goes into a unique_ptr. For a tile that is not
    // stored the result is null and there is nothing to free.
    std::unique_ptr<Gdiplus::Image> image(package.GetImage(1, 0, 12));
    ASSERT_TRUE(image);
    EXPECT_EQ(package.GetImage(5, 5, 12), nullptr);
}

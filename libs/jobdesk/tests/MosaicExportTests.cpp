// The mosaic export of a region against a tile server on 127.0.0.1: pictures
// whose pixels are the tiles at their places, pages, hollow parts, the
// graticule and the watermark, the probe, the free-space check, the world
// file and .prj read back by gdalinfo, stop and continue, and the route.

#include "jobdesk/StcWorkTileExport.h"

#include "assetlib/GDAL.h"
#include "geodex/Coordinate.h"
#include "opt/Option.h"
#include "paintkit/LargeBmp.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <sstream>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <set>
#include <thread>

using namespace tile_testing;
// The process environment, which the killing test copies for the child it starts.
extern char** environ;
namespace fs = std::filesystem;
using V = CVec2Temp<double>;

namespace {

// At this level the world is 4096 tiles, or 1048576 pixels, wide, so the pixel numbers in these
// tests have meaning at level 12 only.
constexpr int LEVEL = 12;

// The colour of world pixel (X, Y) of the generated tiles: each tile tells
// its place and each pixel its place in the tile.
QRgb Expected(long X, long Y)
{
    // For X 863600, Y 396850 the tile is (3373, 1550) and the place in it (112, 50), which gives
    // the colour (241, 24, 241). The next tile to the right adds 37 to red and 29 to blue, modulo
    // 256, so a tile put in its neighbour's place shows up as wrong pixels.
    const long tx = X / 256, ty = Y / 256, i = X % 256, j = Y % 256;
    return qRgb(int((tx * 37 + i) & 255), int((ty * 53 + j) & 255), int(((tx + ty) * 29 + (i ^ j)) & 255));
}

// Encodes a whole tile as PNG. The format is lossless, so the exported pixels can be compared
// exactly with Expected().
std::string GeneratedTile(long tx, long ty)
{
    QImage image(256, 256, QImage::Format_RGB32);
    // Each pixel is coloured by its world position, so the cache, the server and the checks all
    // rest on the same formula.
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i)
            image.setPixel(i, j, Expected(tx * 256 + i, ty * 256 + j));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Takes world pixels to degrees, so a region can be written in pixels and its picture's size known
// beforehand.
V At(double px, double py)
{
    return {CCoordinate::PixelToLongitude(px, LEVEL), CCoordinate::PixelToLatitude(py, LEVEL)};
}

using testing_support::WaitFor;

// Runs the gdalinfo program and parses its JSON. If the program can't be started or takes over a
// minute the object is empty, and callers notice it by the size of the arrays they read.
QJsonObject GdalInfo(const fs::path& file)
{
    QProcess p;
    p.start("gdalinfo", {"-json", QString::fromStdString(file.string())});
    if (!p.waitForFinished(60000))
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Pixels of a GeoTIFF through GDAL, as RGBA.
QImage ReadTiff(const fs::path& file)
{
    GDAL::LoadModule();
    GDAL::AllRegister();
    void* ds = GDAL::Open(file.string().c_str(), GA_ReadOnly);
    if (!ds)
        return {};
    const int w = GDAL::GetRasterXSize(ds), h = GDAL::GetRasterYSize(ds), bands = GDAL::GetRasterCount(ds);
    QImage out(w, h, QImage::Format_ARGB32);
    // The picture starts opaque: a file of three bands leaves the alpha bytes unwritten, and they
    // must then read as 255.
    out.fill(0xFF000000);
    // Band 3 (blue) goes to the first byte of a pixel, then green, red and alpha, which is how
    // ARGB32 lies in memory on a little-endian machine. The offsets in the call follow from it: 4
    // bytes between pixels, 1 byte between bands.
    int map[4] = {3, 2, 1, 4};
    GDAL::DatasetRasterIO(ds, GF_Read, 0, 0, w, h, out.bits(), w, h, GDT_Byte, std::min(bands, 4), map, 4,
                          int(out.bytesPerLine()), 1);
    GDAL::Close(ds);
    return out;
}

// Gives each test its own options, folder, cache and server, with the tiles of the region's box
// shared out between cache and server like a chessboard. The tests start jobs through Run(), or
// through Attach() and SetExport() when they need to step in, and compare the pictures with
// Expected(). Jobs get a plain pointer to m_mgr, so they must be gone before TearDown(); those
// local to a test body are.
class MosaicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The timeouts and theOption are shared by the whole process, so their old values are kept
        // for TearDown().
        GetWebTimeout(m_connect, m_total);
        // Every tile of the local server comes: a loaded machine only makes it slower.
        SetWebTimeout(30000, 60000);
        m_previous = theOption;
        // The jobs see changes made to m_option later in a test, because the global pointer leads
        // to it.
        theOption = &m_option;
        // Watermark and graticule are off by default, since either would change pixels that are
        // compared with the tiles.
        m_option.m_WaterMark.m_nMode = 0;
        m_option.m_Graticule.m_bInMosaic = 0;
        m_option.m_clrHollowFill = Gdiplus::Color(255, 10, 200, 30);
        m_dir = testing_support::MakeTempFolder("mosaic");
        // The server comes before the source, whose address is taken from it.
        m_server = std::make_unique<TestHttpServer>();
        m_source = Shared(WebServer(m_server->Base(), 14));
        fs::create_directories(m_dir / "cache");
        m_mgr = std::make_unique<CImageMgr>();
        m_mgr->m_nRetries = 0;
        m_mgr->OnInitialize((m_dir / "cache").string().c_str(), 3);
        // A quadrilateral near Beijing at level 12, about 3 x 3 tiles.
        m_region = {At(863600, 396850), At(864300, 396950), At(864200, 397500), At(863700, 397400)};
        // Tiles of the region's box: every other one cached, the rest on the server.
        m_first = CPoint(863600 / 256, 396850 / 256);
        // The box covers columns 3373 to 3376 and rows 1550 to 1552, 12 tiles. Integer division
        // gives the tile that holds the last pixel, so both ends are inclusive.
        m_last = CPoint(864300 / 256, 397500 / 256);
        CImageFile* file = m_mgr->GetImageFile(m_source.get());
        for (long ty = m_first.y; ty <= m_last.y; ++ty)
            for (long tx = m_first.x; tx <= m_last.x; ++tx) {
                const std::string png = GeneratedTile(tx, ty);
                // Tiles with an even sum of column and row go to the cache, the others to the
                // server: 6 of each here, two and two in each row. Tests that set the server's
                // answers anew must use the same parity.
                if ((tx + ty) % 2 == 0) {
                    file->AddImageData(m_source->TileKey(tx, ty, LEVEL), png.data(), int(png.size()), 1);
                    ++m_cached;
                } else {
                    // The path is level, column, row, as in "/12/3373/1550.png". The killing test
                    // takes the row back out of it.
                    m_server->Set("/" + std::to_string(LEVEL) + "/" + std::to_string(tx) + "/" + std::to_string(ty) +
                                      ".png",
                                  {200, png});
                    ++m_onServer;
                }
            }
    }
    void TearDown() override
    {
        // The manager is closed while theOption still points to this test's options.
        m_mgr.reset();
        theOption = m_previous;
        SetWebTimeout(m_connect, m_total);
    }
    // Gives a job what it needs before SetExport() or ContinueExport(). All jobs of a test share
    // one state folder, which is how a second job finds what a stopped one left.
    void Attach(CStcWorkTileExport& job)
    {
        job.SetImageMgr(m_mgr.get());
        job.SetServers({m_source});
        job.SetStateFolder((m_dir / "jobs").string().c_str());
    }
    // Exports the fixture's region and waits for the end. False means that the job was refused,
    // did not end in time or ended in another state than WS_DONE; GetMessage() tells more.
    bool Run(CStcWorkTileExport& job, const fs::path& path, int single = 1, int hollow = 0, CSize pages = {19, 27},
             int probe = 0)
    {
        // The arguments change order on the way: SetExport() takes the pages and the probe flag
        // before single and hollow.
        Attach(job);
        if (!job.SetExport(path.string().c_str(), m_region, LEVEL, pages, probe, single, 0, hollow, 0.0f))
            return false;
        // The state is read after the job has stopped running, since && evaluates the wait first.
        return WaitFor([&] { return !job.IsRunning(); }) && job.GetState() == WS_DONE;
    }
    // The picture's world pixels.
    void PictureBox(long& x0, long& y0, long& x1, long& y1) const
    {
        // The bounding box of m_region in world pixels, with the right and bottom ends exclusive:
        // 864300 - 863600 = 700 columns and 397500 - 396850 = 650 rows.
        x0 = 863600, y0 = 396850, x1 = 864300, y1 = 397500;
    }
    // Counts pixels of the picture that are not their tile's pixel.
    int Mismatches(const QImage& picture, long worldX, long worldY, int step = 7) const
    {
        // worldX and worldY are the world pixel at the picture's upper left. Step 7 looks at 100 x
        // 93 of the 700 x 650 pixels, step 1 at each of them. Alpha is masked off because formats
        // differ in it. A null image has no pixels and counts 0.
        int bad = 0;
        for (int y = 0; y < picture.height(); y += step)
            for (int x = 0; x < picture.width(); x += step)
                if ((picture.pixel(x, y) & 0xFFFFFF) != (Expected(worldX + x, worldY + y) & 0xFFFFFF))
                    ++bad;
        return bad;
    }

    COption m_option;
    // The global's former value, put back by TearDown().
    COption* m_previous = nullptr;
    int m_connect = 0, m_total = 0;
    fs::path m_dir;
    std::unique_ptr<TestHttpServer> m_server;
    MAPSERVER_PTR m_source;
    std::unique_ptr<CImageMgr> m_mgr;
    // Corners in degrees, so the same region can be exported at another level.
    std::vector<V> m_region;
    CPoint m_first, m_last;
    // What the jobs' counters are checked against: tiles put in the cache and tiles left to the
    // server.
    int m_cached = 0, m_onServer = 0;
};

} // namespace

TEST_F(MosaicTest, BmpAndTiffHoldTheTilesAtTheirPlacesAndMissingOnesAreFetchedOnce)
{
    long x0, y0, x1, y1;
    PictureBox(x0, y0, x1, y1);
    CStcWorkTileExport bmpJob;
    ASSERT_TRUE(Run(bmpJob, m_dir / "out.bmp")) << bmpJob.GetMessage().GetString();
    // Six tiles come from the cache and six from the server, and together they are the whole box.
    EXPECT_EQ(bmpJob.GetCached(), m_cached);
    EXPECT_EQ(bmpJob.GetDone(), m_onServer);
    EXPECT_EQ(bmpJob.GetFailed(), 0);
    EXPECT_EQ(int(m_server->Requests().size()), m_onServer) << "each missing tile fetched once";
    const QImage bmp((m_dir / "out.bmp").string().c_str());
    // The size is asserted first, because Mismatches() would find nothing wrong in a picture that
    // failed to load or was cut short.
    ASSERT_EQ(bmp.size(), QSize(int(x1 - x0), int(y1 - y0)));
    EXPECT_EQ(Mismatches(bmp, x0, y0, 1), 0);

    CStcWorkTileExport tifJob;
    ASSERT_TRUE(Run(tifJob, m_dir / "out.tif")) << tifJob.GetMessage().GetString();
    // The BMP job stored what it fetched, so the second job finds all 12 tiles through the same
    // manager and the server's count stays at 6.
    EXPECT_EQ(tifJob.GetCached(), m_cached + m_onServer) << "now all from the cache";
    EXPECT_EQ(int(m_server->Requests().size()), m_onServer);
    const QImage tif = ReadTiff(m_dir / "out.tif");
    ASSERT_EQ(tif.size(), bmp.size());
    EXPECT_EQ(Mismatches(tif, x0, y0, 1), 0);
    EXPECT_TRUE(fs::exists(m_dir / "out.tfw"));
    EXPECT_TRUE(fs::exists(m_dir / "out.prj"));
    // Tiled, as big pictures need.
    const QJsonObject info = GdalInfo(m_dir / "out.tif");
    const QJsonArray bands = info["bands"].toArray();
    ASSERT_EQ(bands.size(), 3);
    // A file written in strips would show a block as wide as the picture, 700, instead of 256.
    EXPECT_EQ(bands[0].toObject()["block"].toArray()[0].toInt(), 256);
    EXPECT_EQ(bands[0].toObject()["block"].toArray()[1].toInt(), 256);
}

TEST_F(MosaicTest, WorldFileAndPrjGiveTheRegionsCornersWithinHalfAPixel)
{
    CStcWorkTileExport job;
    ASSERT_TRUE(Run(job, m_dir / "geo.bmp")) << job.GetMessage().GetString();
    ASSERT_TRUE(fs::exists(m_dir / "geo.bmw"));
    ASSERT_TRUE(fs::exists(m_dir / "geo.bpw")) << "the name GDAL looks for";
    ASSERT_TRUE(fs::exists(m_dir / "geo.prj"));
    const QJsonObject info = GdalInfo(m_dir / "geo.bmp");
    const QJsonArray gt = info["geoTransform"].toArray();
    // An empty array also means that gdalinfo gave no answer, so the later indexing depends on
    // this assertion.
    ASSERT_EQ(gt.size(), 6) << "no georeference read";
    EXPECT_FALSE(info["coordinateSystem"].toObject()["wkt"].toString().isEmpty()) << "the .aux.xml's system";
    // Web Mercator metres of the region's corners.
    double west = 1e9, east = -1e9, north = -1e9, south = 1e9;
    // The box's sides come from different corners: the east side from the second, the south side
    // from the third. Its lower right is therefore no corner of the polygon.
    for (const V& p : m_region) {
        west = std::min(west, p.x), east = std::max(east, p.x);
        north = std::max(north, p.y), south = std::min(south, p.y);
    }
    // The spherical Mercator formulas, worked out here without the exporter's code. Latitude 0
    // gives tan(PI / 4) = 1 and so 0 metres.
    const double R = 6378137.0, PI = 3.14159265358979323846;
    auto mx = [&](double lon) { return lon * PI / 180 * R; };
    auto my = [&](double lat) { return R * std::log(std::tan(PI / 4 + lat * PI / 360)); };
    // Width of a pixel in metres, about 38.2 at level 12, so the corners may be off by about 19
    // metres.
    const double pixel = gt[1].toDouble();
    const QJsonObject corners = info["cornerCoordinates"].toObject();
    const QJsonArray ul = corners["upperLeft"].toArray(), lr = corners["lowerRight"].toArray();
    EXPECT_NEAR(ul[0].toDouble(), mx(west), pixel / 2);
    EXPECT_NEAR(ul[1].toDouble(), my(north), pixel / 2);
    EXPECT_NEAR(lr[0].toDouble(), mx(east), pixel / 2);
    EXPECT_NEAR(lr[1].toDouble(), my(south), pixel / 2);
}

// Another GIS program reads the picture's place from its world file and its
// system from the .prj beside it (GDAL from the .aux.xml): the four corners,
// taken to longitude/latitude, lie on the asked box within a pixel, for the
// Web Mercator pictures as for a geographic source's.
TEST_F(MosaicTest, CornersReadThroughWorldFileAndPrjLieOnTheAskedBox)
{
    struct Case {
        const char* name;
        const char* world;
        int scheme;
        int epsg; // the system other programs know it by
    } cases[] = {
        {"m.png", "pnw", 1, 3857}, {"m.jpg", "jpw", 1, 3857}, {"m.bmp", "bmw", 1, 3857},
        {"m.tif", "tfw", 1, 3857}, {"g.png", "pnw", 5, 4326},
    };
    double west = 1e9, east = -1e9, north = -1e9, south = 1e9;
    for (const V& p : m_region) {
        west = std::min(west, p.x), east = std::max(east, p.x);
        north = std::max(north, p.y), south = std::min(south, p.y);
    }
    GDALAllRegister();
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OSRImportFromEPSG(wgs84, 4326), OGRERR_NONE);
    // Without this, GDAL 3 and later take EPSG:4326 as latitude first, and x and y would come out
    // swapped below.
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy is changed, so that m_source keeps its own scheme for the other cases.
        MAPSERVER source = *m_source;
        source.coord = c.scheme;
        CStcWorkTileExport job;
        Attach(job);
        // Takes the place of the source that Attach() has just set, and so has to follow it.
        job.SetServers({Shared(source)});
        const fs::path out = m_dir / c.name;
        ASSERT_TRUE(job.SetExport(out.string().c_str(), m_region, LEVEL, {19, 27}, 0, 1, 0, 0, 0.0f));
        ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
        ASSERT_EQ(job.GetState(), WS_DONE) << job.GetMessage().GetString();

        GDALDatasetH ds = GDALOpen(out.string().c_str(), GA_ReadOnly);
        ASSERT_TRUE(ds);
        const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
        // The system GDAL itself takes for the picture.
        OGRSpatialReferenceH own = OSRClone(GDALGetSpatialRef(ds));
        // GIS programs find the world file by the names they know.
        double found[6] = {};
        const bool placed = GDALGetGeoTransform(ds, found) == CE_None;
        // own is a clone and found an array of this test, so both can be used after the dataset is
        // closed. The reference from GDALGetSpatialRef() belongs to the dataset.
        GDALClose(ds);
        ASSERT_TRUE(own);
        double gt[6];
        // A world file gives the centre of the upper left pixel. GDAL moves it by half a pixel, so
        // gt[0] and gt[3] are the picture's outer corner, just as in the transform GDAL found by
        // itself.
        ASSERT_TRUE(GDALReadWorldFile(out.string().c_str(), c.world, gt));
        EXPECT_TRUE(placed) << "GDAL found no world file beside " << c.name;
        for (int i = 0; placed && i < 6; ++i)
            EXPECT_DOUBLE_EQ(found[i], gt[i]) << i;
        std::ifstream in(fs::path(out).replace_extension(".prj"));
        const std::string prj((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(prj.empty());
        // OSRImportFromESRI() wants a list of lines ended by a null pointer; the whole text is
        // passed as a single line.
        char* lines[] = {const_cast<char*>(prj.c_str()), nullptr};
        OGRSpatialReferenceH fromPrj = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRImportFromESRI(fromPrj, lines), OGRERR_NONE);
        EXPECT_TRUE(OSRIsSame(fromPrj, own)) << "the .prj and the .aux.xml name one system";
        OGRSpatialReferenceH known = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRImportFromEPSG(known, c.epsg), OGRERR_NONE);
        // Being equal to each other is not enough: both files could name the same wrong system, so
        // the .prj is also held against the EPSG entry.
        EXPECT_TRUE(OSRIsSame(fromPrj, known)) << prj;
        OSRDestroySpatialReference(known);

        // One pixel in degrees, from each picture's own size. In longitude, 700 columns at level
        // 12 give 360 / 1048576 = 0.000343. In latitude it is an average, since Mercator rows
        // don't all cover the same number of degrees.
        const double lonPixel = (east - west) / w, latPixel = (north - south) / h;
        for (OGRSpatialReferenceH srs : {fromPrj, own}) {
            // Set before the transformation is made, which works with the systems as they are at
            // that moment.
            OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
            OGRCoordinateTransformationH toDegrees = OCTNewCoordinateTransformation(srs, wgs84);
            ASSERT_TRUE(toDegrees);
            double x[4], y[4];
            // Corners in the order upper left, upper right, lower left, lower right. Column w and
            // row h are the far edges of the last pixels, not their centres.
            const int col[4] = {0, w, 0, w}, row[4] = {0, 0, h, h};
            for (int i = 0; i < 4; ++i) {
                x[i] = gt[0] + col[i] * gt[1] + row[i] * gt[2];
                y[i] = gt[3] + col[i] * gt[4] + row[i] * gt[5];
            }
            // Works in place: x and y hold projected units before the call and degrees after it.
            ASSERT_TRUE(OCTTransform(toDegrees, 4, x, y, nullptr));
            OCTDestroyCoordinateTransformation(toDegrees);
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(x[i], col[i] ? east : west, lonPixel) << "corner " << i;
                EXPECT_NEAR(y[i], row[i] ? south : north, latPixel) << "corner " << i;
            }
        }
        OSRDestroySpatialReference(fromPrj);
        OSRDestroySpatialReference(own);
    }
    // Released last, because each case's transformations use it as their target.
    OSRDestroySpatialReference(wgs84);
}

TEST_F(MosaicTest, PagesSplitAsAsked)
{
    long x0, y0, x1, y1;
    PictureBox(x0, y0, x1, y1);
    CStcWorkTileExport job;
    // Pages of 1 x 2 tiles: 700 x 650 pixels give 3 columns and 2 rows.
    ASSERT_TRUE(Run(job, m_dir / "page.png", 0, 0, CSize(1, 2))) << job.GetMessage().GetString();
    const std::vector<CString> pictures = job.GetPictures();
    ASSERT_EQ(pictures.size(), 6u);
    // Page numbers begin at 1, while the indexes of the list begin at 0.
    EXPECT_EQ(pictures[0], CStcWorkTileExport::PagePath((m_dir / "page.png").string().c_str(), 1, 1));
    long top = 0;
    for (int row = 0; row < 2; ++row) {
        long left = 0;
        int height = 0;
        for (int col = 0; col < 3; ++col) {
            // The list runs row by row, so page (1, 2), counted from 0, is entry 1 * 3 + 2 = 5.
            const QImage page(pictures[size_t(row * 3 + col)].GetString());
            ASSERT_FALSE(page.isNull());
            // The last column takes what is left: 700 - 512 = 188 pixels. The last row likewise is
            // 650 - 512 = 138 high.
            EXPECT_EQ(page.width(), int(std::min(256L, (x1 - x0) - left)));
            EXPECT_EQ(page.height(), int(std::min(512L, (y1 - y0) - top)));
            // Pages are cut from the picture's corner, not at tile borders: the first begins at
            // world pixel 863600, which is 112 pixels into its tile. The pixels are checked at the
            // running offsets left and top.
            EXPECT_EQ(Mismatches(page, x0 + left, y0 + top), 0) << row << "," << col;
            EXPECT_TRUE(fs::exists(fs::path(pictures[size_t(row * 3 + col)].GetString()).replace_extension(".pnw")));
            left += page.width();
            height = page.height();
        }
        top += height;
    }
}

TEST_F(MosaicTest, HollowLeavesOutsideThePolygonTransparentOrFilled)
{
    long x0, y0, x1, y1;
    PictureBox(x0, y0, x1, y1);
    // Inside the quadrilateral, and the box's corner outside it.
    const QPoint inside(350, 325), outside(int(864290 - x0), int(396860 - y0));
    CStcWorkTileExport png;
    ASSERT_TRUE(Run(png, m_dir / "hollow.png", 1, 1)) << png.GetMessage().GetString();
    const QImage a((m_dir / "hollow.png").string().c_str());
    // The point outside is (690, 10). The polygon's top edge runs from row 0 at the left to row
    // 100 at the right, so it passes near row 98.6 here, well below the point.
    EXPECT_EQ(qAlpha(a.pixel(outside)), 0);
    EXPECT_EQ(a.pixel(inside), Expected(x0 + inside.x(), y0 + inside.y()) | 0xFF000000);
    CStcWorkTileExport bmp;
    ASSERT_TRUE(Run(bmp, m_dir / "hollow.bmp", 1, 1)) << bmp.GetMessage().GetString();
    const QImage b((m_dir / "hollow.bmp").string().c_str());
    // BMP is expected to show the fill colour that SetUp() put in the options, where PNG has
    // transparent pixels.
    EXPECT_EQ(b.pixel(outside) & 0xFFFFFF, qRgb(10, 200, 30) & 0xFFFFFF);
    EXPECT_EQ(b.pixel(inside) & 0xFFFFFF, Expected(x0 + inside.x(), y0 + inside.y()) & 0xFFFFFF);
    CStcWorkTileExport tif;
    ASSERT_TRUE(Run(tif, m_dir / "hollow.tif", 1, 1)) << tif.GetMessage().GetString();
    const QImage c = ReadTiff(m_dir / "hollow.tif");
    // Hollow adds an alpha band to the TIFF. Without one, ReadTiff() would leave 255 here.
    EXPECT_EQ(qAlpha(c.pixel(outside)), 0);
    EXPECT_EQ(qAlpha(c.pixel(inside)), 255);
}

TEST_F(MosaicTest, GraticuleAndWatermarkOnlyWhereTheOptionsAskForThem)
{
    long x0, y0, x1, y1;
    PictureBox(x0, y0, x1, y1);
    m_option.m_Graticule.m_bInMosaic = 1;
    m_option.m_Graticule.m_nColumns = 2;
    m_option.m_Graticule.m_nRows = 2;
    m_option.m_Graticule.m_nLineWidth = 2;
    m_option.m_Graticule.m_clrLine = Gdiplus::Color(255, 255, 0, 255);
    CStcWorkTileExport grid;
    ASSERT_TRUE(Run(grid, m_dir / "grid.png")) << grid.GetMessage().GetString();
    const QImage g((m_dir / "grid.png").string().c_str());
    // Two columns have one line between them, at 700 / 2 = 350.
    const int lineX = g.width() / 2;
    EXPECT_EQ(g.pixel(lineX, g.height() - 3) & 0xFFFFFF, qRgb(255, 0, 255) & 0xFFFFFF) << "the middle column line";
    // Forty pixels to the side, beyond the line's width of 2, the tile has to be unchanged.
    EXPECT_EQ(g.pixel(lineX + 40, g.height() - 3) & 0xFFFFFF, Expected(x0 + lineX + 40, y0 + g.height() - 3) & 0xFFFFFF);

    // The graticule goes off again, since its lines alone would change more than 50 pixels and
    // hide a missing watermark.
    m_option.m_Graticule.m_bInMosaic = 0;
    m_option.m_WaterMark.m_nMode = 1;
    m_option.m_WaterMark.m_bText = 1;
    m_option.m_WaterMark.m_bImage = 0;
    m_option.m_WaterMark.m_strText = "KELVAR WATERMARK";
    CStcWorkTileExport mark;
    ASSERT_TRUE(Run(mark, m_dir / "mark.png")) << mark.GetMessage().GetString();
    const QImage m((m_dir / "mark.png").string().c_str());
    EXPECT_GT(Mismatches(m, x0, y0, 1), 50) << "the watermark changed pixels";

    m_option.m_WaterMark.m_nMode = 0;
    CStcWorkTileExport plain;
    ASSERT_TRUE(Run(plain, m_dir / "plain.png")) << plain.GetMessage().GetString();
    // This picture comes from the same cache as the marked ones, so it also shows that the marks
    // were drawn on the pictures and not into the stored tiles.
    EXPECT_EQ(Mismatches(QImage((m_dir / "plain.png").string().c_str()), x0, y0, 1), 0);
}

TEST_F(MosaicTest, ProbeWritesNothingAndReportsTheCounts)
{
    CStcWorkTileExport job;
    ASSERT_TRUE(Run(job, m_dir / "probe.bmp", 1, 0, {19, 27}, 1)) << job.GetMessage().GetString();
    EXPECT_FALSE(fs::exists(m_dir / "probe.bmp"));
    EXPECT_FALSE(fs::exists(m_dir / "probe.bmw"));
    EXPECT_TRUE(m_server->Requests().empty()) << "a probe fetches nothing";
    const MOSAIC_REPORT report = job.GetReport();
    EXPECT_EQ(report.width, 700);
    EXPECT_EQ(report.height, 650);
    // A probe still looks into the cache: 12 tiles in all, 6 of them missing.
    EXPECT_EQ(report.tiles, m_cached + m_onServer);
    EXPECT_EQ(int(report.missing.size()), m_onServer);
    for (const CPoint& t : report.missing)
        EXPECT_EQ((t.x + t.y) % 2, 1) << "only the tiles left out of the cache";
    EXPECT_NE(job.GetMessage().Find("700×650"), -1) << job.GetMessage().GetString();
}

TEST_F(MosaicTest, ALargerPictureThanTheFreeSpaceStopsAtOnce)
{
    CStcWorkTileExport job;
    Attach(job);
    // Has to be set before SetExport(), which makes the check. The 700 x 650 pixels need 455000
    // bytes even at one byte each, more than the 100000 offered.
    job.SetFreeSpace([](const char*) { return ULONGLONG(100000); });
    // The refusal is the return value itself, so nothing has to be waited for.
    EXPECT_FALSE(job.SetExport((m_dir / "full.bmp").string().c_str(), m_region, LEVEL, CSize(19, 27), 0, 1, 0, 0, 0));
    EXPECT_EQ(job.GetMessage(), CString(LARGEBMP_DISK_FULL));
    EXPECT_FALSE(job.IsRunning());
    EXPECT_FALSE(fs::exists(m_dir / "full.bmp"));
    EXPECT_TRUE(m_server->Requests().empty());
}

// The files of a folder with their bytes.
std::map<std::string, std::vector<unsigned char>> FolderFiles(const fs::path& dir)
{
    // The map is ordered by name, so two snapshots are equal exactly when the same files hold the
    // same bytes. Subfolders are left out, and with them the folder that blocks a side file.
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = testing_support::ReadFileBytes(entry.path());
    return files;
}

TEST_F(MosaicTest, AWriteThatFailsEndsTheExportAsFailedWithTheReasonAndTheOldFilesStay)
{
    struct Case {
        const char* name;
        unsigned long long limit; // bytes a file may grow to; 0: no limit
        const char* blocked;      // a folder where this side file goes
        const char* message;      // what the job's message holds
    } cases[] = {
        {"full.png", 8 * 1024, nullptr, "File too large"},
        {"full.bmp", 8 * 1024, nullptr, "File too large"},
        {"full.jpg", 8 * 1024, nullptr, "File too large"},
        {"world.png", 0, "world.pnw", "world.pnw"},
        {"prj.bmp", 0, "prj.prj", "prj.prj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = testing_support::MakeTempFolder(std::string("failing-") + c.name);
        const fs::path out = dir / c.name;
        {
            // This export runs before any limit or obstacle exists, so the second one fails for
            // the case's reason alone.
            CStcWorkTileExport first; // the old files, and every tile in the cache
            ASSERT_TRUE(Run(first, out)) << first.GetMessage().GetString();
        }
        if (c.blocked) {
            // The old side file goes first, since a folder can't be made where a file has its
            // name. The folder gets a child so that it is not empty and can't simply be replaced
            // by a file.
            fs::remove(dir / c.blocked);
            fs::create_directories(dir / c.blocked / "in the way");
        }
        const auto before = FolderFiles(dir);
        // A full export leaves a picture, a world file and a .prj; where a side file was blocked,
        // one of the three is gone.
        ASSERT_GE(before.size(), c.blocked ? 2u : 3u);
        CStcWorkTileExport job;
        {
            std::unique_ptr<testing_support::ScopedFileSizeLimit> full;
            if (c.limit)
                full = std::make_unique<testing_support::ScopedFileSizeLimit>(c.limit);
            // The limit holds inside this block only, while job lives outside it, so its state and
            // message are read with the limit lifted.
            EXPECT_FALSE(Run(job, out));
        }
        // Run() also returns false for a job that is still running, so the state has to be checked
        // as well.
        EXPECT_EQ(job.GetState(), WS_FAILED);
        EXPECT_NE(job.GetMessage().Find(c.message), -1) << job.GetMessage().GetString();
        if (c.blocked) {
            // The picture is written before its side files: it is the new one.
            EXPECT_EQ(Mismatches(QImage(out.string().c_str()), 863600, 396850), 0);
        } else {
            EXPECT_EQ(FolderFiles(dir), before) << "the old files stay, and no temporary one is left";
        }
        // The name used for the picture while it is being written.
        EXPECT_FALSE(fs::exists(dir / (std::string(c.name) + ".part")));
    }
}

TEST_F(MosaicTest, PicturesBeyondTheirFormatsLimitAreRefused)
{
    CStcWorkTileExport job;
    Attach(job);
    // Level 17 over the same region: 22400 x 20800 pixels, too large for a JPG in memory.
    std::vector<V> big = m_region;
    // The region is in degrees, so the level alone sets the size: from 12 to 17 each side grows by
    // 2^5 = 32, 700 to 22400 and 650 to 20800. The export is refused before a job starts, and the
    // message speaks of BMP.
    EXPECT_FALSE(job.SetExport((m_dir / "big.jpg").string().c_str(), big, 17, CSize(19, 27), 0, 1, 0, 0, 0));
    EXPECT_NE(job.GetMessage().Find("BMP"), -1) << job.GetMessage().GetString();
    EXPECT_FALSE(fs::exists(m_dir / "big.jpg"));
}

TEST_F(MosaicTest, AStoppedExportContinuesInANewWindowWithoutFetchingTwice)
{
    long x0, y0, x1, y1;
    PictureBox(x0, y0, x1, y1);
    // Slow answers, so that the stop falls in the middle.
    CImageFile* file = m_mgr->GetImageFile(m_source.get());
    // The same six tiles that SetUp() gave the server, with the same pictures; the rest stay
    // cached.
    for (long ty = m_first.y; ty <= m_last.y; ++ty)
        for (long tx = m_first.x; tx <= m_last.x; ++tx)
            if ((tx + ty) % 2)
                m_server->Set("/" + std::to_string(LEVEL) + "/" + std::to_string(tx) + "/" + std::to_string(ty) + ".png",
                              {200, GeneratedTile(tx, ty), 150});
    (void)file;
    {
        CStcWorkTileExport job;
        Attach(job);
        ASSERT_TRUE(job.SetExport((m_dir / "part.bmp").string().c_str(), m_region, LEVEL, CSize(19, 27), 0, 1, 0, 0, 0));
        // Three of the 12 tiles show that work has begun, and cached ones count too.
        ASSERT_TRUE(WaitFor([&] { return job.GetDone() + job.GetCached() >= 3; }));
        job.Stop();
        // Stop() is followed by a wait, since the state and the saved file are checked after the
        // job has ended.
        ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
        EXPECT_EQ(job.GetState(), WS_STOPPED);
        EXPECT_TRUE(job.HasSavedState());
        EXPECT_FALSE(fs::exists(m_dir / "part.bmp")) << "a half picture never takes the user's name";
    }
    CStcWorkTileExport again;
    Attach(again);
    // No path, region or level is passed: they come from the state file. The manager, the server
    // and the folder are not passed here either, but were set by Attach().
    ASSERT_TRUE(again.ContinueExport()) << again.GetMessage().GetString();
    ASSERT_TRUE(WaitFor([&] { return !again.IsRunning(); }));
    ASSERT_EQ(again.GetState(), WS_DONE) << again.GetMessage().GetString();
    // A finished job takes its saved state away, so it can't be continued once more.
    EXPECT_FALSE(again.HasSavedState());
    EXPECT_EQ(again.GetDone() + again.GetCached() + again.GetFailed(), again.GetTotal());
    const std::vector<std::string> requests = m_server->Requests();
    // A set drops repeated paths, so equal sizes mean that no path was asked for twice across both
    // jobs.
    EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()).size(), requests.size()) << "no tile twice";
    const QImage bmp((m_dir / "part.bmp").string().c_str());
    ASSERT_EQ(bmp.size(), QSize(int(x1 - x0), int(y1 - y0)));
    EXPECT_EQ(Mismatches(bmp, x0, y0, 3), 0);
    EXPECT_FALSE(fs::exists(m_dir / "part.bmp.part"));
}

TEST_F(MosaicTest, AnExportWhoseProcessWasKilledContinuesFromItsStateFile)
{
    long x0, y0, x1, y1;
    PictureBox(x0, y0, x1, y1);
    // Slower answers for the server's tiles leave time to see a row written before the export is
    // over.
    for (long ty = m_first.y; ty <= m_last.y; ++ty)
        for (long tx = m_first.x; tx <= m_last.x; ++tx)
            if ((tx + ty) % 2)
                m_server->Set("/" + std::to_string(LEVEL) + "/" + std::to_string(tx) + "/" + std::to_string(ty) + ".png",
                              {200, GeneratedTile(tx, ty), 200});
    const fs::path out = m_dir / "killed.bmp";
    const fs::path state = m_dir / "jobs" / "tileexport.job";
    // The killed program: this test program again, running only the child's part.
    const std::string spec = "KELVAR_MOSAIC_CHILD=" + (m_dir / "cache").string() + "|" + (m_dir / "jobs").string() +
                             "|" + out.string() + "|" + m_server->Base();
    // These strings own the text that envp points to. The specification is added before the
    // pointers are taken, because growing the vector afterwards could move the strings.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(spec);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    // Both envp and argv have to end with a null pointer.
    envp.push_back(nullptr);
    // The filter keeps the child to its one test; without it the child would run this test too and
    // start further children.
    std::string self = fs::read_symlink("/proc/self/exe").string(), filter = "--gtest_filter=MosaicChildProcess.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // Killed once the file says a row of tiles is in the picture.
    const bool rowWritten = WaitFor([&] {
        // Read afresh on each try. While the file doesn't exist the text is empty and no row is
        // found.
        std::ifstream in(state);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        WORK_VALUES values;
        // "0" means that no row is written yet, and an absent key reads as empty; both keep the
        // wait going.
        return ParseWorkState(text.data(), text.size(), values) && values["row"] != "0" && !values["row"].empty();
    });
    // Killed and reaped before rowWritten is asserted, so a failed wait leaves no child behind.
    // After waitpid() the child can no longer change the state file or send requests.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(rowWritten);
    // The rows the file says are written; fetches in flight at the kill are lost.
    int rowsDone = 0;
    {
        std::ifstream in(state);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        WORK_VALUES values;
        ASSERT_TRUE(ParseWorkState(text.data(), text.size(), values));
        // Read again after the kill, because the child may have written more rows since the wait
        // ended.
        rowsDone = std::stoi(values["row"]);
        ASSERT_EQ(values["failed"], "0") << "the killed program lost tiles before it was killed";
    }
    // Requests from here on belong to the continued export.
    const size_t before = m_server->Requests().size();
    // The tiles of the written rows leave the cache: a job that began again
    // would have to fetch them, one that goes on never looks at them.
    CImageFile* file = m_mgr->GetImageFile(m_source.get());
    // With one row done, tile row 1550 is removed and rows 1551 and 1552 stay as they are.
    for (long ty = m_first.y; ty < m_first.y + rowsDone; ++ty)
        for (long tx = m_first.x; tx <= m_last.x; ++tx)
            file->RemoveImage(m_source->TileKey(tx, ty, LEVEL));

    CStcWorkTileExport again;
    Attach(again);
    ASSERT_TRUE(again.ContinueExport()) << again.GetMessage().GetString();
    ASSERT_TRUE(WaitFor([&] { return !again.IsRunning(); }));
    ASSERT_EQ(again.GetState(), WS_DONE) << again.GetMessage().GetString();
    // The finished export removes its state file.
    EXPECT_FALSE(fs::exists(state));
    // No tile of a written row is asked for again.
    const std::vector<std::string> requests = m_server->Requests();
    for (size_t i = before; i < requests.size(); ++i) {
        // From "/12/3374/1551.png" the part after the last slash is "1551.png", and stol() stops
        // at the dot, giving 1551.
        const long ty = std::stol(requests[i].substr(requests[i].rfind('/') + 1));
        EXPECT_GE(ty, m_first.y + rowsDone) << requests[i];
    }
    EXPECT_EQ(again.GetFailed(), 0);
    const QImage bmp(out.string().c_str());
    ASSERT_EQ(bmp.size(), QSize(int(x1 - x0), int(y1 - y0)));
    for (int y = 0; y < bmp.height(); y += 3) {
        // One picture row at a time, so a failure names the row. Tile row 1551 begins at world row
        // 397056, which is picture row 206; an error starting there points to the join between
        // kept and new rows.
        const int bad = Mismatches(bmp.copy(0, y, bmp.width(), 1), x0, y0 + y, 3);
        ASSERT_EQ(bad, 0) << "picture row " << y << " (tile row " << (y0 + y) / 256 << "), rows kept " << rowsDone;
    }
}

TEST_F(MosaicTest, ARouteTakesTheTilesNearItsLine)
{
    // A line along tile row 1551 (y 397100 to 397110), over columns 3373 to 3376.
    const std::vector<V> line = {At(863610, 397100), At(864290, 397110)};
    // At level 12 near latitude 40 a pixel is about 29.3 m: 20 km is about
    // 341 pixels a side, reaching rows 1549 to 1552 and columns 3372 to 3377.
    struct {
        // 0.001 km is one metre, about 0.03 of a pixel, so it must give the same tiles as a width
        // of 0.
        float widthKm;
        // The upper bound is the full block, 4 rows by 6 columns = 24. The lower one allows for
        // corner tiles that lie too far from the line.
        int minTiles, maxTiles;
    } rows[] = {{0.0f, 4, 4}, {0.001f, 4, 4}, {20.0f, 20, 24}};
    for (const auto& row : rows) {
        CStcWorkTileExport job;
        Attach(job);
        // The probe flag is 1, so the route is only counted and no picture is made. The last
        // argument marks the points as a line instead of a polygon.
        ASSERT_TRUE(job.SetExport((m_dir / "route.png").string().c_str(), line, LEVEL, CSize(19, 27), 1, 1, 0, 0,
                                  row.widthKm, 1))
            << job.GetMessage().GetString();
        ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
        const MOSAIC_REPORT report = job.GetReport();
        EXPECT_GE(report.tiles, row.minTiles) << row.widthKm;
        EXPECT_LE(report.tiles, row.maxTiles) << row.widthKm;
        // Whole tiles: the picture is a whole number of them.
        EXPECT_EQ(report.width % 256, 0);
        EXPECT_EQ(report.height % 256, 0);
        // The narrow routes stay within tile row 1551, world rows 397056 to 397311, which holds
        // both ends of the line.
        if (row.widthKm < 1) {
            EXPECT_EQ(report.height, 256) << "one row of tiles";
        }
    }
}

// The program killed in AnExportWhoseProcessWasKilledContinuesFromItsStateFile:
// runs only when that test starts this program for it.
TEST(MosaicChildProcess, ExportsUntilKilled)
{
    // Absent in an ordinary run of the tests, which then skips this one.
    const char* spec = std::getenv("KELVAR_MOSAIC_CHILD");
    if (!spec)
        GTEST_SKIP() << "started only by the killing test";
    std::vector<std::string> parts;
    std::stringstream in(spec);
    // The order is cache folder, state folder, picture, server address, as the killing test joins
    // them. None of them may contain the separator.
    for (std::string part; std::getline(in, part, '|');)
        parts.push_back(part);
    ASSERT_EQ(parts.size(), 4u);
    COption option;
    option.m_WaterMark.m_nMode = 0; // as the killing test's own options
    option.m_Graticule.m_bInMosaic = 0;
    COption* previous = theOption;
    theOption = &option;
    SetWebTimeout(30000, 60000);
    // Declared before the job, so it is destroyed after it.
    CImageMgr mgr;
    mgr.m_nRetries = 2;
    mgr.OnInitialize(parts[0].c_str(), 3);
    // Must stay the same as the fixture's m_region, since the parent checks the continued picture
    // against that box.
    const std::vector<V> region = {At(863600, 396850), At(864300, 396950), At(864200, 397500), At(863700, 397400)};
    CStcWorkTileExport job;
    job.SetImageMgr(&mgr);
    // Built like the fixture's m_source, so that the child finds the tiles the parent put in the
    // cache.
    job.SetServers({Shared(WebServer(parts[3], 14))});
    job.SetStateFolder(parts[1].c_str());
    ASSERT_TRUE(job.SetExport(parts[2].c_str(), region, LEVEL, CSize(19, 27), 0, 1, 0, 0, 0));
    // Normally the kill arrives during this loop. No event loop runs here, so the job has to make
    // its progress without one.
    while (job.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    theOption = previous;
}

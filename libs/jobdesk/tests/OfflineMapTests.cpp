/*
 * Runs offline map export jobs over a small tile cache and checks the written packages with
 * independent readers: the sqlite3 program, QImage and libxml2. The fixture fills the cache with
 * tiles whose colour follows from their position, so a pixel of a finished picture tells which
 * source tile landed there. Make runs one export to its end, and the sync tests then use its
 * packages as their input. A job is given its image manager, servers and state folder before
 * SetOfflineBound, which starts it, and the tests wait until it stops running before they look at
 * its files.
 */
#include "jobdesk/StcWorkOfflineMap.h"

#include "basekit/DialogEx.h"

#include "geodex/Coordinate.h"
#include "jobdesk/DlgOfflineMapSync.h"
#include "layerhub/MapServer.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QListWidget>
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace tile_testing;

namespace {

using testing_support::WaitFor;

// Runs the sqlite3 command-line program, which has to be on the path, and returns what it prints.
// Line ends are cut from the end only, so a single value compares directly and several rows stay
// separated by newlines. A failed run marks the test as failed but still returns the output there
// is.
std::string Sql(const fs::path& db, const std::string& query)
{
    QProcess process;
    // The query is passed as one argument without a shell, so its quotes, bars and parentheses
    // need no escaping.
    process.start("sqlite3", {QString::fromStdString(db.string()), QString::fromStdString(query)});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::string out = process.readAllStandardOutput().toStdString();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Gives the regular files below a folder as relative paths with forward slashes. Folders are left
// out, and the set makes the comparison independent of the order of the directory walk.
std::set<std::string> Files(const fs::path& folder)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out.insert(fs::relative(e.path(), folder).generic_string());
    return out;
}

// A colour of its own for every tile of a level.
QRgb TileColour(long x, long y, int level, int shade = 0)
{
    // Neighbours in a row differ by 53 or 147 in red and neighbours in a column by 71 or 129 in
    // green, well beyond the tolerance of Near. Tile 3372,1552 at level 12 gives (140, 212, 60).
    // Blue is 60 + shade, so shade must stay below 196.
    return qRgb(int((x * 53 + level * 17) % 200) + 20, int((y * 71 + shade) % 200) + 20, 60 + shade);
}

// Compares channel by channel with a margin, because the package pictures are JPEG files and do
// not return the exact colours of the PNG tiles.
bool Near(QRgb a, QRgb b, int tolerance = 20)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A missing attribute fails the test and reads as 0. xmlGetProp returns a copy that the caller has
// to free.
double Attribute(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    EXPECT_TRUE(value) << name;
    const double d = value ? std::strtod(reinterpret_cast<const char*>(value), nullptr) : 0;
    xmlFree(value);
    return d;
}

// Unlike Attribute, this gives an empty string for a missing attribute without failing, so the
// caller's comparison has to catch it.
std::string Text(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Walks the node, its following siblings and everything below them in document order. A match is
// added before its children are searched, so with nested elements of the same name the outer one
// comes first.
void Collect(xmlNode* node, const char* name, std::vector<xmlNode*>& out)
{
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            out.push_back(n);
        Collect(n->children, name, out);
    }
}

// Gives each test its own folder, cache, source and box. Jobs get a plain pointer to the image
// manager; they are local to the test bodies or to Make, so they are gone before the fixture
// releases it.
class OfflineMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = testing_support::MakeTempFolder("offlinemap");
        fs::create_directories(m_dir / "cache");
        m_mgr = std::make_unique<CImageMgr>();
        m_mgr->OnInitialize((m_dir / "cache").string().c_str(), 1);
        // With this set, jobs work from the cache alone, and a tile taken out of it stays missing.
        // The online test sets it back to 0.
        m_mgr->m_offline = 1;
        m_source = Shared(WebServer("http://127.0.0.1:9", 12));
        // A box from a tile's middle at level 12, five tiles across and three down.
        const double px0 = 3372.5 * 256, py0 = 1552.5 * 256;
        // The box runs from 3372.5 to 3376.5 in tile columns and from 1552.5 to 1554.5 in rows, so
        // a span of four by two tiles touches five by three. At level 11 the numbers halve to
        // 1686.25..1688.25 and 776.25..777.25, which touch three by two.
        m_lt = {CCoordinate::PixelToLongitude(px0, 12), CCoordinate::PixelToLatitude(py0, 12)};
        m_br = {CCoordinate::PixelToLongitude(px0 + 4 * 256, 12), CCoordinate::PixelToLatitude(py0 + 2 * 256, 12)};
        // A closed ring: the first corner is repeated at the end.
        m_rect = {m_lt, {m_br.x, m_lt.y}, m_br, {m_lt.x, m_br.y}, m_lt};
        Fill(0);
    }

    // Every tile of the box at levels 11 and 12 into the cache.
    void Fill(int shade)
    {
        // Stores 6 tiles for level 11 and 15 for level 12. Calling it again with another shade
        // puts new pictures under the same keys. A failed ASSERT leaves only this helper, not the
        // test that called it.
        CImageFile* file = m_mgr->GetImageFile(m_source.get());
        for (int level = 11; level <= 12; ++level) {
            CPoint first, last;
            ASSERT_TRUE(CStcWork::GetBoundTile(1, m_lt, m_br, level, first, last));
            for (long y = first.y; y <= last.y; ++y)
                for (long x = first.x; x <= last.x; ++x) {
                    const std::string png = PngTile(TileColour(x, y, level, shade));
                    ASSERT_TRUE(file->AddImageData(m_source->TileKey(x, y, level), png.data(), int(png.size()), 1));
                }
        }
    }

    // Has to run before SetOfflineBound. A test that needs another source or state folder sets it
    // again afterwards.
    void Attach(CStcWorkOfflineMap& job)
    {
        job.SetImageMgr(m_mgr.get());
        job.SetServers({m_source});
        job.SetStateFolder((m_dir / "jobs").string().c_str());
    }

    // Exports the box at levels 11 and 12 and returns once the job has ended. The last folder name
    // of the package path becomes the prefix of the file names in it.
    void Make(const fs::path& package, int flags)
    {
        CStcWorkOfflineMap job;
        Attach(job);
        // The levels are given high to low here and low to high in other tests; the job has to
        // accept both.
        ASSERT_TRUE(job.SetOfflineBound(flags, package.string().c_str(), m_rect, CPoint(12, 11), 90, 0.0f))
            << job.GetMessage().GetString();
        ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
        ASSERT_EQ(job.GetState(), WS_DONE) << job.GetMessage().GetString();
        EXPECT_EQ(job.GetFailed(), 0);
        // Together with the failure count of 0, this says that every planned package tile was
        // written.
        EXPECT_EQ(job.GetDone(), job.GetTotal());
    }

    fs::path m_dir;
    std::unique_ptr<CImageMgr> m_mgr;
    MAPSERVER_PTR m_source;
    CVec2Temp<double> m_lt, m_br;
    std::vector<CVec2Temp<double>> m_rect;
};

TEST_F(OfflineMapTest, MakesAnOruxMapsPackageWithItsDatabaseAndCalibration)
{
    const fs::path package = m_dir / "maps" / "西湖";
    {
        // What it will write, said before it starts.
        CStcWorkOfflineMap job;
        Attach(job);
        // A state folder of its own keeps this job apart from the real export below, which uses
        // "jobs".
        job.SetStateFolder((m_dir / "plan").string().c_str());
        ASSERT_TRUE(job.SetOfflineBound(CStcWorkOfflineMap::OM_DATABASE, (m_dir / "plan" / "p").string().c_str(), m_rect,
                                        CPoint(11, 12), 90, 0));
        // A package tile joins 2 x 2 source tiles, so the plan counts 3 x 2 = 6 for level 12 and 2
        // x 1 = 2 for level 11.
        EXPECT_NE(job.GetPlan().Find("共 8 个 512 像素瓦片"), -1) << job.GetPlan().GetString();
        EXPECT_NE(job.GetPlan().Find(" MB"), -1) << job.GetPlan().GetString();
        // This job is asked only for its plan, so it is closed instead of waited for.
        job.Close();
    }
    Make(package, CStcWorkOfflineMap::OM_DATABASE);

    // The grids: level 12 spans tiles 3372..3376 x 1552..1554 (5 x 3: 3 x 2
    // package tiles), level 11 1686..1688 x 776..777 (3 x 2: 2 x 1).
    const struct {
        int level;
        long tx0, ty0;
        int cols, rows;
    } grids[] = {{11, 1686, 776, 3, 2}, {12, 3372, 1552, 5, 3}};
    std::set<std::string> expected = {"西湖.otrk2.xml", "OruxMapsImages.db"};
    int chunks = 0;
    // Adding 1 before halving rounds an odd count up: 5 columns need 3 package tiles, and the last
    // of them is only half used. Over both levels chunks ends at 8.
    for (const auto& g : grids)
        for (int y = 0; y < (g.rows + 1) / 2; ++y)
            for (int x = 0; x < (g.cols + 1) / 2; ++x, ++chunks)
                expected.insert(std::to_string(g.level) + "/西湖-" + std::to_string(g.level) + "_" + std::to_string(x) +
                                "_" + std::to_string(y) + ".jpg");
    // The sets must be equal, so a file left over in the package fails the test just as a missing
    // one does.
    EXPECT_EQ(Files(package), expected);

    // The database as the sqlite3 program reads it: the tables, one row a tile.
    const fs::path db = package / "OruxMapsImages.db";
    EXPECT_EQ(Sql(db, "select name from sqlite_master where type='table' order by name"), "android_metadata\ntiles");
    EXPECT_EQ(Sql(db, "select locale from android_metadata"), "zh_CN");
    EXPECT_EQ(Sql(db, "select count(*) from tiles"), std::to_string(chunks));
    // The inner query sorts by level, row and column, and group_concat takes the rows as they come
    // from it.
    EXPECT_EQ(Sql(db, "select group_concat(z || ':' || x || ',' || y, ' ') from (select * from tiles order by z, y, x)"),
              "11:0,0 11:1,0 12:0,0 12:1,0 12:2,0 12:0,1 12:1,1 12:2,1");
    // The database holds the files' bytes.
    EXPECT_EQ(Sql(db, "select hex(image) = hex(readfile('" + (package / "12" / "西湖-12_1_1.jpg").string() +
                          "')) from tiles where x=1 and y=1 and z=12"),
              "1");

    // The pixels: every quarter of a package tile is its cached tile; the
    // right half of the last column is beyond the grid and white.
    for (const auto& g : grids) {
        for (int cy = 0; cy < (g.rows + 1) / 2; ++cy)
            for (int cx = 0; cx < (g.cols + 1) / 2; ++cx) {
                const QImage image(QString::fromStdString(
                    (package / std::to_string(g.level) /
                     ("西湖-" + std::to_string(g.level) + "_" + std::to_string(cx) + "_" + std::to_string(cy) + ".jpg"))
                        .string()));
                ASSERT_EQ(image.size(), QSize(512, 512));
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) {
                        // Quarter i of package column cx shows source column 2 * cx + i. At level
                        // 12 the right half of column 2 would be source column 5 of 5, so it is
                        // outside and white; the lower half of row 1 would be row 3 of 3 and is
                        // white too.
                        const bool inside = 2 * cx + i < g.cols && 2 * cy + j < g.rows;
                        const QRgb want = inside ? TileColour(g.tx0 + 2 * cx + i, g.ty0 + 2 * cy + j, g.level)
                                                 : qRgb(255, 255, 255);
                        // Samples the middle of each 256-pixel quarter, away from the seams where
                        // JPEG mixes neighbouring colours.
                        EXPECT_TRUE(Near(image.pixel(i * 256 + 128, j * 256 + 128), want))
                            << g.level << " " << cx << "," << cy << " quarter " << i << "," << j;
                    }
            }
    }

    // libxml2 reads the calibration: the namespace, one layer a level, the
    // bounds at the grid's pixel corners to the last digit.
    xmlDoc* doc = xmlReadFile((package / "西湖.otrk2.xml").c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_TRUE(doc);
    xmlNode* root = xmlDocGetRootElement(doc);
    ASSERT_TRUE(root);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "OruxTracker");
    ASSERT_TRUE(root->nsDef);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->nsDef->href), "http://oruxtracker.com/app/res/calibration");
    std::vector<xmlNode*> layers, bounds, chunkNodes, names;
    Collect(root, "MapCalibration", layers);
    Collect(root, "MapBounds", bounds);
    Collect(root, "MapChunks", chunkNodes);
    // There are three for two levels. The first in document order belongs to no single level, so
    // the entry for grids[k] is layers[k + 1].
    ASSERT_EQ(layers.size(), 3u);
    ASSERT_EQ(bounds.size(), 2u);
    ASSERT_EQ(chunkNodes.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        const auto& g = grids[k];
        EXPECT_EQ(Text(layers[k + 1], "layerLevel"), std::to_string(g.level));
        EXPECT_EQ(Text(chunkNodes[k], "file_name"), "西湖-" + std::to_string(g.level));
        EXPECT_EQ(Attribute(chunkNodes[k], "xMax"), (g.cols + 1) / 2);
        EXPECT_EQ(Attribute(chunkNodes[k], "yMax"), (g.rows + 1) / 2);
        // Compared without a margin, so the file must carry enough digits for strtod to return the
        // same double. The bounds follow the source tiles and not the padded pictures: level 12
        // ends at column 3372 + 5 = 3377, although three package tiles reach 3378.
        EXPECT_EQ(Attribute(bounds[k], "minLon"), CCoordinate::PixelToLongitude(g.tx0 * 256.0, g.level));
        EXPECT_EQ(Attribute(bounds[k], "maxLon"), CCoordinate::PixelToLongitude((g.tx0 + g.cols) * 256.0, g.level));
        // Pixel rows grow southwards, so the top row of the grid gives the largest latitude.
        EXPECT_EQ(Attribute(bounds[k], "maxLat"), CCoordinate::PixelToLatitude(g.ty0 * 256.0, g.level));
        EXPECT_EQ(Attribute(bounds[k], "minLat"), CCoordinate::PixelToLatitude((g.ty0 + g.rows) * 256.0, g.level));
    }
    xmlFreeDoc(doc);
}

// A second export overwrites its tiles in the database and the folders.
TEST_F(OfflineMapTest, ASecondExportOverwritesItsTiles)
{
    const fs::path package = m_dir / "again";
    Make(package, CStcWorkOfflineMap::OM_DATABASE);
    const fs::path db = package / "OruxMapsImages.db";
    const std::string before = Sql(db, "select hex(image) from tiles where x=0 and y=0 and z=12");
    // New pictures under the old keys: tile 3372,1552 goes from (140, 212, 60) to (140, 102, 150),
    // so an old picture left in place cannot pass for the new one.
    Fill(90);
    Make(package, CStcWorkOfflineMap::OM_DATABASE);
    // Still 8 rows and not 16: the second export replaces rows by tile position instead of adding
    // to them.
    EXPECT_EQ(Sql(db, "select count(*) from tiles"), "8");
    const std::string after = Sql(db, "select hex(image) from tiles where x=0 and y=0 and z=12");
    EXPECT_NE(before, after);
    const QImage image(QString::fromStdString((package / "12" / "again-12_0_0.jpg").string()));
    EXPECT_TRUE(Near(image.pixel(128, 128), TileColour(3372, 1552, 12, 90)));
}

TEST_F(OfflineMapTest, WithoutTheDatabaseOptionOnlyTheFilesAreWritten)
{
    const fs::path package = m_dir / "nodb";
    Make(package, 0);
    EXPECT_FALSE(fs::exists(package / "OruxMapsImages.db"));
    EXPECT_TRUE(fs::exists(package / "nodb.otrk2.xml"));
    EXPECT_TRUE(fs::exists(package / "11" / "nodb-11_1_0.jpg"));
}

TEST_F(OfflineMapTest, RefusesWhatItCannotMake)
{
    CStcWorkOfflineMap job;
    // One job serves all three attempts, so a refusal also has to leave it able to take another
    // SetOfflineBound.
    Attach(job);
    const fs::path package = m_dir / "bad";
    // A single point encloses no area.
    EXPECT_FALSE(job.SetOfflineBound(0, package.string().c_str(), {m_lt}, CPoint(11, 12), 90, 0));
    EXPECT_NE(job.GetMessage().Find("未识别有效区域"), -1);
    // The path ends in "..", which gives no usable name for the package.
    EXPECT_FALSE(job.SetOfflineBound(0, (m_dir.string() + "/..").c_str(), m_rect, CPoint(11, 12), 90, 0));
    EXPECT_NE(job.GetMessage().Find("名称无效"), -1);
    MAPSERVER baidu = WebServer("http://127.0.0.1:9", 14);
    // Only the coord value sets this source apart from one that would be accepted; the refusal is
    // recognised by the word for Mercator in the message.
    baidu.coord = 4;
    job.SetServers({Shared(baidu)});
    EXPECT_FALSE(job.SetOfflineBound(0, package.string().c_str(), m_rect, CPoint(11, 12), 90, 0));
    EXPECT_NE(job.GetMessage().Find("墨卡托"), -1);
    // The refusal comes before the calibration file is written.
    EXPECT_FALSE(fs::exists(package / "bad.otrk2.xml"));
}

// A missing tile leaves its quarter white; a package tile without any is
// not written and counts as failed.
TEST_F(OfflineMapTest, MissingTilesLeaveHolesAndAreCounted)
{
    CImageFile* file = m_mgr->GetImageFile(m_source.get());
    // Takes out the whole upper row, and the next removal takes the lower tile of column 1688.
    // Only 1686,777 and 1687,777 remain, so package tile 0_0 keeps its lower half and 1_0, which
    // covers column 1688 alone, has nothing left.
    for (long x = 1686; x <= 1688; ++x)
        file->RemoveImage(m_source->TileKey(x, 776, 11));
    file->RemoveImage(m_source->TileKey(1688, 777, 11));
    CStcWorkOfflineMap job;
    Attach(job);
    const fs::path package = m_dir / "holes";
    ASSERT_TRUE(job.SetOfflineBound(0, package.string().c_str(), m_rect, CPoint(11, 11), 90, 0));
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    // A package tile that could not be made is counted, but the job still ends as done.
    EXPECT_EQ(job.GetState(), WS_DONE);
    EXPECT_EQ(job.GetDone(), 1);
    EXPECT_EQ(job.GetFailed(), 1);
    EXPECT_TRUE(fs::exists(package / "11" / "holes-11_0_0.jpg"));
    EXPECT_FALSE(fs::exists(package / "11" / "holes-11_1_0.jpg"));
    const QImage image(QString::fromStdString((package / "11" / "holes-11_0_0.jpg").string()));
    // The point (128, 128) lies in the quarter of the removed tile 1686,776, and (128, 384) in
    // that of 1686,777, which was kept.
    EXPECT_TRUE(Near(image.pixel(128, 128), qRgb(255, 255, 255)));
    EXPECT_TRUE(Near(image.pixel(128, 384), TileColour(1686, 777, 11)));
}

// Online, the tiles the cache lacks are fetched from the source once each.
TEST_F(OfflineMapTest, OnlineTheMissingTilesAreFetched)
{
    // The timeouts are not held by the fixture, so the old values are kept here and put back on
    // the test's last line.
    int connect = 0, total = 0;
    GetWebTimeout(connect, total);
    SetWebTimeout(30000, 60000); // the local server answers every tile
    TestHttpServer server;
    TestHttpServer::Reply green;
    green.body = PngTile(qRgb(30, 200, 30));
    server.SetDefault(green);
    const MAPSERVER_PTR web = Shared(WebServer(server.Base(), 21));
    m_mgr->m_offline = 0;
    m_mgr->m_nRetries = 0;
    CStcWorkOfflineMap job;
    Attach(job);
    // Replaces the source that Attach has set. Fill stored its tiles under the fixture's source,
    // so all six level 11 tiles of this one are missing from the cache.
    job.SetServers({web});
    const fs::path package = m_dir / "online";
    ASSERT_TRUE(job.SetOfflineBound(0, package.string().c_str(), m_rect, CPoint(11, 11), 90, 0));
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_DONE) << job.GetMessage().GetString();
    EXPECT_EQ(job.GetDone(), 2);
    const auto requests = server.Requests();
    // A multiset ignores the order of the requests but keeps repeats, so a tile fetched twice
    // would fail the comparison.
    EXPECT_EQ(std::multiset<std::string>(requests.begin(), requests.end()),
              (std::multiset<std::string>{"/11/1686/776.png", "/11/1687/776.png", "/11/1688/776.png",
                                          "/11/1686/777.png", "/11/1687/777.png", "/11/1688/777.png"}));
    const QImage image(QString::fromStdString((package / "11" / "online-11_1_0.jpg").string()));
    // This point of package tile 1_0 belongs to source tile 1688,777.
    EXPECT_TRUE(Near(image.pixel(128, 384), qRgb(30, 200, 30)));
    SetWebTimeout(connect, total);
}

TEST_F(OfflineMapTest, SyncCopiesOnlyWhatIsMissingOrChanged)
{
    const fs::path source = m_dir / "orux";
    Make(source / "湖", CStcWorkOfflineMap::OM_DATABASE);
    // A folder with an ordinary file in it, which FindPackages must leave out of its list.
    fs::create_directories(source / "not a package");
    testing_support::WriteFileBytes(source / "not a package" / "a.txt", {'a'});
    EXPECT_EQ(CDlgOfflineMapSync::FindPackages(source.string().c_str()), std::vector<CString>{CString("湖")});

    const fs::path phone = m_dir / "phone";
    CDlgOfflineMapSync::SYNC_RESULT first;
    CDlgOfflineMapSync::SyncPackage(source.string().c_str(), phone.string().c_str(), "湖", first);
    // Ten files here: eight pictures, the database and the calibration. The second sync therefore
    // has to report 2 copied and 8 unchanged.
    const size_t files = Files(source / "湖").size();
    EXPECT_EQ(first.copied, int(files));
    EXPECT_EQ(first.unchanged, 0);
    EXPECT_EQ(Files(phone / "湖"), Files(source / "湖"));
    EXPECT_EQ(testing_support::ReadFileBytes(phone / "湖" / "OruxMapsImages.db"),
              testing_support::ReadFileBytes(source / "湖" / "OruxMapsImages.db"));

    // One tile made again, one removed on the phone: those two are copied.
    testing_support::WriteFileBytes(source / "湖" / "12" / "湖-12_0_0.jpg", {1, 2, 3});
    fs::remove(phone / "湖" / "11" / "湖-11_1_0.jpg");
    CDlgOfflineMapSync::SYNC_RESULT second;
    CDlgOfflineMapSync::SyncPackage(source.string().c_str(), phone.string().c_str(), "湖", second);
    EXPECT_EQ(second.copied, 2);
    EXPECT_EQ(second.unchanged, int(files) - 2);
    EXPECT_EQ(second.failed, 0);
    EXPECT_EQ(testing_support::ReadFileBytes(phone / "湖" / "12" / "湖-12_0_0.jpg"), (std::vector<unsigned char>{1, 2, 3}));

    // Nothing was touched since the second run, so a file copied by an earlier sync must now count
    // as unchanged.
    CDlgOfflineMapSync::SYNC_RESULT third;
    CDlgOfflineMapSync::SyncPackage(source.string().c_str(), phone.string().c_str(), "湖", third);
    EXPECT_EQ(third.copied, 0);
}

// The dialog: the packages of the offline map folder listed and ticked,
// the sync into the chosen folder with its result told.
TEST_F(OfflineMapTest, SyncDialogCopiesTheTickedPackages)
{
    const fs::path source = m_dir / "orux2";
    Make(source / "a", 0);
    Make(source / "b", 0);
    CRegFile reg;
    // The settings object is global, so it is swapped for a local one and put back at the end. The
    // dialog is declared after reg and is therefore destroyed before it.
    CRegFile* previous = theRegFile;
    theRegFile = &reg;
    // Both folders have to be set before the dialog is constructed, because its list is already
    // filled when the constructor returns.
    theRegFile->SetString("OruxPth", (source.string() + "/").c_str());
    const fs::path phone = m_dir / "phone2";
    theRegFile->SetString("OruxSyncPth", phone.string().c_str());
    CDlgOfflineMapSync dialog;
    auto* list = dialog.findChild<QListWidget*>(ControlName(CDlgOfflineMapSync::IDC_PACKAGES));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    // The second entry is package b, which must then be absent from the target folder.
    list->item(1)->setCheckState(Qt::Unchecked);
    // Has to be in place before Sync, which reports its result in a message box; the text is read
    // back from here.
    testing_support::ScopedMessageBoxAnswers answers;
    dialog.Sync();
    ASSERT_EQ(answers.Asked().size(), 1u);
    // Package a was made without the database, so the count is nine: eight pictures and the
    // calibration.
    EXPECT_EQ(answers.Asked()[0].text.str(), "同步完成: 复制 " + std::to_string(Files(source / "a").size()) +
                                                 " 个文件, 0 个文件未变");
    EXPECT_TRUE(fs::exists(phone / "a" / "a.otrk2.xml"));
    EXPECT_FALSE(fs::exists(phone / "b"));
    theRegFile = previous;
}

} // namespace

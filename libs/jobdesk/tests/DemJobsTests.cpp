// The elevation download against a web elevation service on 127.0.0.1, the
// elevation export from an SRTM tile made by gdal_translate, and the address
// download against a reverse-geocoding service on 127.0.0.1.

#include "jobdesk/DlgWorkDemExport.h"
#include "jobdesk/StcWorkAddrDown.h"
#include "jobdesk/StcWorkDemDown.h"
#include "jobdesk/StcWorkDemExport.h"
#include "jobdesk/StcWorkTileDown.h"

#include "geodex/Coordinate.h"
#include "jobdesk/tests/ElevationServer.h"
#include "layerhub/MapServer.h"
#include "terrainkit/SQLiteGoogleDEM.h"
#include "terrainkit/SRTM.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/TileGrid.h"
#include "tilestore/tests/TileTesting.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using elevation_testing::ElevationServer;
using elevation_testing::KnownHeight;
using V = CVec2Temp<double>;

using testing_support::WaitFor;

// Runs a command line tool to its end and returns what it printed. A tool that does not start,
// takes over two minutes or exits with an error gives a text beginning with "failed", which
// callers can test for or which simply does not match the value they expect.
std::string RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return "failed: " + process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

// A closed box, clockwise from its north-west corner: the first point is repeated at the end, so
// four corners give five points.
std::vector<V> Ring(double west, double north, double east, double south)
{
    return {{west, north}, {east, north}, {east, south}, {west, south}, {west, north}};
}

// ---------------------------------------------------------------- elevation download

class DemDown : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The timeouts are global to the process, so the old ones are kept here for TearDown to
        // put back.
        GetWebTimeout(m_connect, m_total);
        // Every service here answers: a loaded machine only makes it slower.
        SetWebTimeout(30000, 60000);
        m_dir = ts::MakeTempFolder("demdown");
        m_store = MakeStore();
    }
    void TearDown() override
    {
        // The store goes while the service it fetches from is still there, since m_service lives
        // until the fixture itself is destroyed.
        m_store.reset();
        SetWebTimeout(m_connect, m_total);
    }
    // A store on a database in the test's own folder. It starts empty, so the counts of positions
    // in the tests begin at zero, and its fetches go to the local service.
    std::unique_ptr<CSQLiteGoogleDEM> MakeStore()
    {
        auto store = std::make_unique<CSQLiteGoogleDEM>((m_dir / "webdem.db").string().c_str());
        store->SetServiceUrl(m_service.Address().c_str());
        store->SetWebFetch([](const char* url, char* buf, int size) { return GetWebData(url, buf, size); });
        return store;
    }
    // The jobs of one test share the store and the state folder. That is how a second job finds
    // the heights the first one fetched and the state it left behind. The step is in metres.
    void Attach(CStcWorkDemDown& job, double step = 1000)
    {
        job.SetStore(m_store.get());
        job.SetStateFolder((m_dir / "jobs").string().c_str());
        CStcWorkDemDown::SAMPLING s;
        s.step = step;
        job.SetSampling(s);
    }
    // The lines of the CSV as position -> height.
    static std::map<std::pair<std::string, std::string>, std::string> ReadCsv(const fs::path& path)
    {
        // The positions stay text, so a lookup needs the same seven decimals the file has. Two
        // lines for one position fall together into one row, which makes a row count equal to the
        // number of samples proof that no position is missing or doubled.
        std::map<std::pair<std::string, std::string>, std::string> rows;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            std::stringstream s(line);
            std::string a, b, c;
            std::getline(s, a, ',');
            std::getline(s, b, ',');
            std::getline(s, c, ',');
            rows[{a, b}] = c;
        }
        return rows;
    }

    int m_connect = 0, m_total = 0;
    fs::path m_dir;
    ElevationServer m_service;
    std::unique_ptr<CSQLiteGoogleDEM> m_store;
    // About 5 x 3 km in Beijing: 378 positions at 200 m.
    std::vector<V> m_region = Ring(116.30, 39.93, 116.36, 39.90);
};

} // namespace

// Runs GetSamples without a store or a service: first the number of positions or the refusal for a
// table of regions, then the exact places of a small grid.
TEST(DemSamples, Table)
{
    using S = CStcWorkDemDown::SAMPLING;
    // The degrees that 1000 m make at the equator, about 0.00898. The lattice lies on whole
    // multiples of this step, so regions written in units of d have counts that can be worked out
    // by hand.
    const double d = 1000 / 111319.49079327358;
    // A box from 10 to 13 steps across and 18 to 20 steps up has 4 * 3 = 12 positions, because
    // points on the edge count. The triangle with legs of 4 steps has 5 + 4 + 3 + 2 + 1 = 15. The
    // box between 0.1 and 0.9 of a step lies between the lattice lines and gets none, which is a
    // refusal and not an empty success.
    struct Row {
        const char* what;
        std::vector<V> points;
        S sampling;
        bool ok;
        size_t count;
    } rows[] = {
        {"grid of 3 x 2 cells", {{116, 40}, {116.3, 39.8}}, {90, TRUE, CPoint(3, 2), FALSE}, true, 6},
        {"a box on the lattice", Ring(10 * d, 20 * d, 13 * d, 18 * d), {1000, FALSE, {}, FALSE}, true, 4 * 3},
        {"two corners are their box", {{10 * d, 20 * d}, {13 * d, 18 * d}}, {1000, FALSE, {}, FALSE}, true, 12},
        // A right triangle: the lattice points on or under its diagonal.
        {"a triangle", {{0, 0}, {4 * d, 0}, {0, 4 * d}}, {1000, FALSE, {}, FALSE}, true, 15},
        {"too fine", Ring(100, 40, 110, 30), {10, FALSE, {}, FALSE}, false, 0},
        {"too many cells", {{0, 1}, {1, 0}}, {90, TRUE, CPoint(2000, 1000), FALSE}, false, 0},
        {"no lattice point", Ring(0.1 * d, 0.9 * d, 0.8 * d, 0.2 * d), {1000, FALSE, {}, FALSE}, false, 0},
        {"one point", {{116, 40}}, {1000, FALSE, {}, FALSE}, false, 0},
        {"off the globe", {{116, 40}, {200, 40}}, {1000, FALSE, {}, FALSE}, false, 0},
        {"no step", Ring(0, 1, 1, 0), {0, FALSE, {}, FALSE}, false, 0},
    };
    // The reason must be empty exactly when the call succeeds, and a refused region must leave no
    // samples behind.
    for (const Row& row : rows) {
        std::vector<V> samples;
        double step = 0;
        CString why;
        EXPECT_EQ(bool(CStcWorkDemDown::GetSamples(row.points, row.sampling, samples, step, why)), row.ok) << row.what;
        EXPECT_EQ(samples.size(), row.count) << row.what;
        EXPECT_EQ(why.IsEmpty(), row.ok) << row.what;
    }
    // The grid's positions are the cells' centres, north first.
    std::vector<V> samples;
    double step = 0;
    CString why;
    // 0.3 degrees over 3 columns and 0.2 over 2 rows make cells of 0.1. The first centre is 116 +
    // 0.05, 40 - 0.05; the sixth, last column of the last row, is 116 + 0.25, 40 - 0.15. The 90
    // given as step plays no part when cell counts are set.
    CStcWorkDemDown::GetSamples({{116, 40}, {116.3, 39.8}}, {90, TRUE, CPoint(3, 2), FALSE}, samples, step, why);
    EXPECT_NEAR(samples[0].x, 116.05, 1e-12);
    EXPECT_NEAR(samples[0].y, 39.95, 1e-12);
    EXPECT_NEAR(samples[5].x, 116.25, 1e-12);
    EXPECT_NEAR(samples[5].y, 39.85, 1e-12);
    EXPECT_NEAR(step, 0.1, 1e-12);
}

// Follows one download through its counters, the service, the store and the CSV, then repeats it
// to show that the store answers alone.
TEST_F(DemDown, FillsTheStoreWritesTheCsvAndFetchesNothingTwice)
{
    std::vector<V> samples;
    double step = 0;
    CString why;
    CStcWorkDemDown::SAMPLING s;
    // Must be the step given to Attach below, as the samples worked out here are what the job is
    // measured against.
    s.step = 250;
    ASSERT_TRUE(CStcWorkDemDown::GetSamples(m_region, s, samples, step, why));
    ASSERT_GT(samples.size(), 300u);

    // The blank in the folder name is part of the test. The folder is made beforehand, so the job
    // only has to write the file.
    const fs::path csv = m_dir / "out dir" / "heights.csv";
    fs::create_directories(csv.parent_path());
    CStcWorkDemDown job;
    Attach(job, 250);
    ASSERT_TRUE(job.SetDownload(csv.string().c_str(), m_region)) << job.GetMessage().GetString();
    // The total and the plan are known as soon as SetDownload returns; the fetching goes on after
    // that, hence the wait below.
    EXPECT_EQ(job.GetTotal(), int(samples.size()));
    EXPECT_NE(job.GetPlan().Find(std::to_string(samples.size()).c_str()), -1);
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_DONE) << job.GetMessage().GetString();
    EXPECT_EQ(job.GetDone(), int(samples.size()));
    EXPECT_EQ(job.GetFailed(), 0);
    EXPECT_EQ(m_service.Positions(), int(samples.size()));
    // A request carries up to 100 positions and the last one may be partly filled: 301 positions
    // would take (301 + 99) / 100 = 4 requests.
    EXPECT_EQ(m_service.Requests(), int((samples.size() + 99) / 100));
    EXPECT_EQ(m_store->GetCount(), int(samples.size()));
    EXPECT_FALSE(job.HasSavedState());

    // One CSV line a position, with the service's height.
    const auto rows = ReadCsv(csv);
    ASSERT_EQ(rows.size(), samples.size());
    for (const V& p : samples) {
        // The same rounding as in the CSV. An unrounded coordinate would not find its row.
        char lon[32], lat[32];
        std::snprintf(lon, sizeof lon, "%.7f", p.x);
        std::snprintf(lat, sizeof lat, "%.7f", p.y);
        auto it = rows.find({lon, lat});
        ASSERT_NE(it, rows.end()) << lon << "," << lat;
        // The service saw the position as the request wrote it.
        double h = 0;
        KnownHeight(std::atof(lon), std::atof(lat), h);
        // Leaves room for a height rounded to two decimals, which is off by up to 0.005.
        EXPECT_NEAR(std::atof(it->second.c_str()), h, 0.006);
    }

    // The same region again: every position is in the store already.
    CStcWorkDemDown again;
    Attach(again, 250);
    // Without a file name the job only fills the store and writes no CSV.
    ASSERT_TRUE(again.SetDownload(nullptr, m_region));
    ASSERT_TRUE(WaitFor([&] { return !again.IsRunning(); }));
    EXPECT_EQ(again.GetCached(), int(samples.size()));
    // Still the count of the first run, so the second one asked the service for nothing.
    EXPECT_EQ(m_service.Positions(), int(samples.size()));
}

// Covers both ways to take up a stopped job: ContinueDowndload in a new object, and SetDownload
// with continueLast set.
TEST_F(DemDown, AStoppedDownloadContinuesInANewWindowWithoutAskingTwice)
{
    // Holding the service back after 200 positions catches the job midway whatever the speed of
    // the machine; without it the job could finish before the stop.
    m_service.HoldAfter(200);
    CStcWorkDemDown job;
    Attach(job, 250);
    const fs::path csv = m_dir / "a.csv";
    ASSERT_TRUE(job.SetDownload(csv.string().c_str(), m_region));
    const int total = job.GetTotal();
    ASSERT_TRUE(WaitFor([&] { return job.GetDone() >= 200; }));
    // Stop comes before Release. The other way round, the freed requests could run on to the end
    // of the region before the job is told to stop.
    job.Stop();
    m_service.Release();
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_STOPPED);
    ASSERT_TRUE(job.HasSavedState());
    EXPECT_LT(m_service.Positions(), total);
    EXPECT_FALSE(fs::exists(csv)) << "the file comes at the end";

    CStcWorkDemDown next; // the window of a new start
    Attach(next, 90);     // the saved job's own sampling goes on
    ASSERT_TRUE(next.ContinueDowndload());
    ASSERT_TRUE(WaitFor([&] { return !next.IsRunning(); }));
    EXPECT_EQ(next.GetState(), WS_DONE) << next.GetMessage().GetString();
    // The new object was attached with a step of 90, so an equal total shows that the sampling
    // came from the saved state.
    EXPECT_EQ(next.GetTotal(), total);
    EXPECT_EQ(m_service.Positions(), total) << "no position asked twice";
    const auto asked = m_service.Asked();
    const std::set<std::pair<double, double>> distinct(asked.begin(), asked.end());
    // The count alone could hide a position asked twice in place of one left out. With as many
    // distinct positions as requests for them, and the total met, each was asked once.
    EXPECT_EQ(distinct.size(), asked.size());
    // The new object was never given a file name: the path comes from the saved state too, and the
    // file also has the positions that the stopped run fetched.
    EXPECT_EQ(ReadCsv(csv).size(), size_t(total));
    EXPECT_FALSE(next.ContinueDowndload()) << "nothing left to continue";

    // "续传上次" with a saved job continues it instead of the new region.
    CStcWorkDemDown first;
    Attach(first, 250);
    // The limit counts from the start of the service, so the positions already served are added to
    // let just 100 more through.
    m_service.HoldAfter(m_service.Positions() + 100);
    // A region far from the first, so that none of its positions are in the store yet and the job
    // has to wait for the service.
    ASSERT_TRUE(first.SetDownload(nullptr, Ring(100.3, 30.93, 100.345, 30.905)));
    ASSERT_TRUE(WaitFor([&] { return first.GetDone() >= 100; }));
    first.Stop();
    m_service.Release();
    ASSERT_TRUE(WaitFor([&] { return !first.IsRunning(); }));
    ASSERT_EQ(first.GetState(), WS_STOPPED);
    CStcWorkDemDown resumed;
    resumed.SetStore(m_store.get());
    resumed.SetStateFolder((m_dir / "jobs").string().c_str());
    CStcWorkDemDown::SAMPLING s;
    // Both this step and the region passed below differ from the saved job's, so using either of
    // them would show in the total or in the first point.
    s.step = 5000;
    s.continueLast = TRUE;
    resumed.SetSampling(s);
    ASSERT_TRUE(resumed.SetDownload(nullptr, Ring(0, 1, 1, 0)));
    EXPECT_EQ(resumed.GetTotal(), first.GetTotal());
    ASSERT_TRUE(WaitFor([&] { return !resumed.IsRunning(); }));
    // Compared exactly: the coordinate must come through the state file without losing a digit.
    EXPECT_EQ(resumed.GetPoints().front().x, 100.3);
}

// A dead service must not be asked for the whole region. The job ends itself after a run of
// failures, and what it saved is enough to begin again later.
TEST_F(DemDown, AFailingServiceEndsTheJobAndItsStateStays)
{
    m_service.FailWith(503);
    CStcWorkDemDown job;
    Attach(job, 100); // more batches than the streak
    ASSERT_TRUE(job.SetDownload(nullptr, m_region));
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_FAILED);
    // One request for each failure of the streak and none after it. This holds only while the
    // region needs at least that many batches, so a coarser step or a smaller region would break
    // the test.
    EXPECT_EQ(m_service.Requests(), CStcWorkDemDown::FAIL_STREAK) << "gives up after a streak of failures";
    EXPECT_NE(job.GetMessage().Find("高程服务"), -1) << job.GetMessage().GetString();
    EXPECT_TRUE(job.HasSavedState());
    EXPECT_EQ(m_store->GetCount(), 0);
    // Once the service answers again, a continue asks for everything.
    m_service.FailWith(0);
    CStcWorkDemDown next;
    Attach(next);
    ASSERT_TRUE(next.ContinueDowndload());
    ASSERT_TRUE(WaitFor([&] { return !next.IsRunning(); }));
    // Positions that failed before count as still to do, not as done or failed, so the continued
    // job reaches its full total.
    EXPECT_EQ(next.GetDone(), next.GetTotal());
    EXPECT_EQ(next.GetFailed(), 0);
}

// The refusal comes before anything is set going: no request is sent and no state is saved, and
// the message contains the key of the missing service.
TEST_F(DemDown, NoServiceStartsNothing)
{
    m_store->SetServiceUrl("");
    CStcWorkDemDown job;
    Attach(job);
    EXPECT_FALSE(job.SetDownload(nullptr, m_region));
    EXPECT_FALSE(job.IsRunning());
    EXPECT_NE(job.GetMessage().Find(CSQLiteGoogleDEM::SERVICE_KEY), -1);
    EXPECT_FALSE(job.HasSavedState());
    EXPECT_EQ(m_service.Requests(), 0);
}

// ---------------------------------------------------------------- elevation export

namespace {

// Samples along one side of a three arc second SRTM tile. 1200 intervals span the degree, and the
// samples at both ends lie on the whole degrees, which neighbouring tiles share.
constexpr int TILE = 1201;

// Heights from -50 to 2949. One column changes the value by 7 and one row by 3, modulo 3000, so an
// export that is off by a single cell is noticed. Column 7, row 11 has 49 + 33 - 50 = 32.
short TileHeight(int col, int row)
{
    return short((col * 7 + row * 3) % 3000 - 50);
}

// N39E116.hgt made by gdal_translate from a GeoTIFF of known heights.
const fs::path& SrtmFolder()
{
    // Built on the first call and then shared by the tests of the process, since making the tile
    // runs an outside tool. Tests must therefore leave the folder as it is.
    static const fs::path dem = [] {
        const fs::path root = ts::MakeTempFolder("demexport-src");
        fs::create_directories(root / "dem" / "srtm");
        GDALAllRegister();
        const fs::path tif = root / "source.tif";
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), tif.c_str(), TILE, TILE, 1, GDT_Int16, nullptr);
        const double step = 1.0 / (TILE - 1);
        // GDAL wants the outer corner of the first pixel, while SRTM samples sit on the degree
        // lines. Moving the origin out by half a step puts the centre of column 0 on 116 and that
        // of column 1200 on 117; without it the tile would be half a cell off.
        double gt[6] = {116 - step / 2, step, 0, 40 + step / 2, 0, -step};
        GDALSetGeoTransform(ds, gt);
        GDALSetProjection(ds, "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                              "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
        std::vector<short> data(size_t(TILE) * TILE);
        for (int r = 0; r < TILE; ++r)
            for (int c = 0; c < TILE; ++c)
                data[size_t(r) * TILE + size_t(c)] = TileHeight(c, r);
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, TILE, TILE, data.data(), TILE, TILE,
                               GDT_Int16, 0, 0),
                  CE_None);
        // Closing writes out what GDAL still holds in memory, so it has to come before
        // gdal_translate opens the file.
        GDALClose(ds);
        // An HGT file has no header. Its name tells where it lies, by the south-west corner of the
        // tile: 39 north, 116 east.
        const std::string out = RunTool("gdal_translate", {"-q", "-of", "SRTMHGT", QString::fromStdString(tif.string()),
                                                       QString::fromStdString((root / "dem" / "srtm" / "N39E116.hgt").string())});
        // An ASSERT cannot stand here, as it returns without a value and this function returns a
        // path.
        EXPECT_EQ(out.rfind("failed", 0), std::string::npos) << out;
        return root / "dem";
    }();
    return dem;
}

// The value of the pixel that holds a place, as GDAL's own tool prints it. The coordinates are in
// the file's own reference system, and the line end is cut so that the text can be compared with a
// number turned into text.
std::string LocationValue(const fs::path& file, double lon, double lat)
{
    std::string out = RunTool("gdallocationinfo", {"-valonly", "-geoloc", QString::fromStdString(file.string()),
                                               QString::number(lon, 'f', 10), QString::number(lat, 'f', 10)});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Gives each test a fresh folder and heights source over the one shared tile, and a reader that
// checks exported files through GDAL instead of the exporter's own code.
class DemExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ts::MakeTempFolder("demexport");
        m_srtm = std::make_unique<CSRTM>(SrtmFolder().string().c_str());
        m_srtm->m_nSource = 1;
    }
    // Another heights source can stand in for the fixture's. The state folder stays the same, so
    // jobs of one test can take up each other's extraction.
    void Attach(CStcWorkDemExport& job, CSRTM* srtm = nullptr)
    {
        job.SetSrtm(srtm ? srtm : m_srtm.get());
        job.SetStateFolder((m_dir / "jobs").string().c_str());
    }
    // Reads the exported grid through GDAL.
    static std::vector<float> ReadGrid(const fs::path& path, int& cols, int& rows, double gt[6],
                                       double* noData = nullptr)
    {
        // The values come row by row with the north first, for Surfer grids as well, whose files
        // begin in the south. A file that cannot be opened gives an empty result and leaves the
        // sizes as they were.
        GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
        if (!ds)
            return {};
        cols = GDALGetRasterXSize(ds);
        rows = GDALGetRasterYSize(ds);
        GDALGetGeoTransform(ds, gt);
        std::vector<float> v(size_t(cols) * size_t(rows));
        if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, cols, rows, v.data(), cols, rows, GDT_Float32, 0,
                         0) != CE_None)
            v.clear();
        if (noData)
            *noData = GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 1), nullptr);
        GDALClose(ds);
        return v;
    }

    fs::path m_dir;
    std::unique_ptr<CSRTM> m_srtm;
    // About 2.2 x 1.7 km inside the tile.
    const V m_lt{116.40, 39.62}, m_br{116.42, 39.605};
};

} // namespace

// Checks the exported grid against the source tile cell by cell in a few places, with GDAL reading
// both sides.
TEST_F(DemExport, GeoTiffValuesEqualWhatGdalReadsFromTheSrtmTile)
{
    const fs::path out = m_dir / "dem out.tif";
    CStcWorkDemExport job;
    Attach(job);
    job.SetOutput(out.string().c_str(), CStcWorkDemExport::METHOD_GEOTIFF);
    ASSERT_TRUE(job.SetExportBound(m_lt, m_br, 100.0f)) << job.GetMessage().GetString();
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    ASSERT_EQ(job.GetState(), WS_DONE) << job.GetMessage().GetString();
    int cols = 0, rows = 0;
    double gt[6];
    const std::vector<float> v = ReadGrid(out, cols, rows, gt);
    ASSERT_EQ(cols, job.GetColumns());
    ASSERT_EQ(rows, job.GetRows());
    // 100 m are about 0.000898 degrees, so 0.02 degrees hold 22.26 steps and get 23 columns. The
    // grid keeps its north-west corner and its exact step, and reaches a little past the east
    // edge.
    EXPECT_EQ(cols, int(std::ceil(0.02 / (100 / 111319.49079327358))));
    EXPECT_NEAR(gt[0], 116.40, 1e-9);
    EXPECT_NEAR(gt[3], 39.62, 1e-9);
    EXPECT_NEAR(gt[1], 100 / 111319.49079327358, 1e-12);
    const fs::path hgt = SrtmFolder() / "srtm" / "N39E116.hgt";
    // The four corners, where a wrong size or a flipped grid shows first, and two cells inside.
    for (auto [c, r] : {std::pair{0, 0}, {cols - 1, 0}, {0, rows - 1}, {cols - 1, rows - 1}, {cols / 2, rows / 3},
                        {7, 11}}) {
        // The centre of the cell, half a step in from its corner. On the corner itself rounding
        // could decide which source pixel is read.
        const double lon = gt[0] + (c + 0.5) * gt[1], lat = gt[3] + (r + 0.5) * gt[5];
        EXPECT_EQ(std::to_string(int(v[size_t(r) * cols + c])), LocationValue(hgt, lon, lat)) << c << "," << r;
        EXPECT_EQ(LocationValue(out, lon, lat), LocationValue(hgt, lon, lat)) << c << "," << r;
    }
    // The side files.
    EXPECT_TRUE(fs::exists(m_dir / "dem out.tfw"));
    EXPECT_TRUE(fs::exists(m_dir / "dem out.prj"));
    // The reference system has to be in the GeoTIFF itself as well, not just in the side file.
    const std::string info = RunTool("gdalinfo", {QString::fromStdString(out.string())});
    EXPECT_NE(info.find("Float32"), std::string::npos) << info;
    EXPECT_NE(info.find("4326"), std::string::npos) << info;
}

// The region is the north-west half of the box, so the first cell has to carry a height and the
// last one, in the south-east corner, the blank value.
TEST_F(DemExport, SurferGridReadsInGdalAndAPolygonLeavesTheRestEmpty)
{
    const fs::path out = m_dir / "grid.grd";
    CStcWorkDemExport job;
    Attach(job);
    job.SetOutput(out.string().c_str(), CStcWorkDemExport::METHOD_SURFER);
    // A triangle: the cells east of its diagonal have no data.
    ASSERT_TRUE(job.SetExportBound({m_lt, {m_br.x, m_lt.y}, {m_lt.x, m_br.y}}, 150.0f));
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    ASSERT_EQ(job.GetState(), WS_DONE) << job.GetMessage().GetString();
    const std::string info = RunTool("gdalinfo", {QString::fromStdString(out.string())});
    EXPECT_NE(info.find("GS7BG"), std::string::npos) << info;
    int cols = 0, rows = 0;
    double gt[6];
    double noData = 0;
    const std::vector<float> v = ReadGrid(out, cols, rows, gt, &noData);
    ASSERT_EQ(cols, job.GetColumns());
    ASSERT_EQ(rows, job.GetRows());
    const fs::path hgt = SrtmFolder() / "srtm" / "N39E116.hgt";
    EXPECT_EQ(std::to_string(int(v[0])), LocationValue(hgt, gt[0] + 0.5 * gt[1], gt[3] + 0.5 * gt[5]));
    // Surfer's own blank value stands for no data.
    EXPECT_FLOAT_EQ(v[size_t(rows - 1) * cols + size_t(cols - 1)], float(noData)) << "outside the triangle";
    // Surfer blanks cells with about 1.7e38, far from any height on earth.
    EXPECT_GT(noData, 1e37);
}

// A full run gives the expected grid. Its state is then turned back to look half done, one job
// finishes it, and another writes the finished extraction once more in a different format.
TEST_F(DemExport, AnExtractionCutShortContinuesAndTheLastOneIsUsedAgain)
{
    const fs::path first = m_dir / "first.tif";
    CStcWorkDemExport whole;
    Attach(whole);
    whole.SetOutput(first.string().c_str(), 0);
    ASSERT_TRUE(whole.SetExportBound(m_lt, m_br, 30.0f));
    ASSERT_TRUE(WaitFor([&] { return !whole.IsRunning(); }));
    int cols = 0, rows = 0;
    double gt[6];
    const std::vector<float> expected = ReadGrid(first, cols, rows, gt);
    ASSERT_FALSE(expected.empty());
    ASSERT_GT(rows, 10);

    // As a process killed halfway leaves it: the state says half the rows,
    // the heights file holds a few rows more (written after the last save).
    const fs::path state = m_dir / "jobs" / "demexport.job";
    std::ifstream in(state, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WORK_VALUES v;
    ASSERT_TRUE(ParseWorkState(text.data(), text.size(), v));
    const int half = rows / 2;
    // The first row still to be sampled. With 56 rows it becomes 28, and the rows 0 to 27 count as
    // done.
    v["next"] = std::to_string(half);
    std::string out = "KelvarJob\n";
    for (const auto& [key, value] : v)
        out += key + "=" + value + "\n";
    // The stream is a temporary that closes at the end of the statement, so the whole state is on
    // disk before another job reads it.
    std::ofstream(state, std::ios::binary | std::ios::trunc) << out;
    const fs::path heights = m_dir / "jobs" / "demexport.heights";
    // The heights are plain floats, row after row. For 56 rows the file is cut to 31: 28 that the
    // state vouches for and 3 that it does not know of.
    fs::resize_file(heights, size_t(half + 3) * size_t(cols) * sizeof(float));
    // The rows after the cut hold nonsense that must not survive.
    {
        // Opened for reading and writing together, which keeps the content; for writing alone the
        // good rows would be lost. The block closes the file before the next job opens it.
        std::fstream f(heights, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(half) * cols * 4);
        const std::vector<float> junk(size_t(cols) * 3, 12345.0f);
        f.write(reinterpret_cast<const char*>(junk.data()), std::streamsize(junk.size() * 4));
    }

    const fs::path second = m_dir / "second.tif";
    CStcWorkDemExport next; // the window of a new start
    Attach(next);
    // Continue finds the saved extraction and LoadRecent sets it going. The output is named in
    // between, as the new run writes to a file of its own.
    EXPECT_TRUE(next.Continue());
    next.SetOutput(second.string().c_str(), 0);
    ASSERT_TRUE(next.LoadRecent());
    EXPECT_EQ(next.GetCached(), half * cols) << "the rows done are not sampled again";
    ASSERT_TRUE(WaitFor([&] { return !next.IsRunning(); }));
    ASSERT_EQ(next.GetState(), WS_DONE) << next.GetMessage().GetString();
    // Done counts the cells sampled in this run and cached those taken over, so together they make
    // up the grid.
    EXPECT_EQ(next.GetDone(), (rows - half) * cols);
    // The junk of 12345 lies above the highest height of the tile, 2949, so a row of it that was
    // kept would show here.
    EXPECT_EQ(ReadGrid(second, cols, rows, gt), expected);

    // The finished extraction again, into the other kind of file, without
    // sampling (the heights source here has no tiles at all).
    CSRTM nothing((m_dir / "no dem").string().c_str());
    CStcWorkDemExport again;
    Attach(again, &nothing);
    ASSERT_TRUE(again.Continue());
    const fs::path third = m_dir / "third.grd";
    again.SetOutput(third.string().c_str(), CStcWorkDemExport::METHOD_SURFER);
    ASSERT_TRUE(again.LoadRecent());
    ASSERT_TRUE(WaitFor([&] { return !again.IsRunning(); }));
    ASSERT_EQ(again.GetState(), WS_DONE) << again.GetMessage().GetString();
    // No cell was sampled, so the heights can only have come from the saved extraction.
    EXPECT_EQ(again.GetDone(), 0);
    EXPECT_EQ(ReadGrid(third, cols, rows, gt), expected);
}

// Each case first exports successfully, then repeats the export over the same files with something
// that makes one of the writes fail.
TEST_F(DemExport, AWriteThatFailsEndsTheExportAsFailedWithTheReasonAndTheOldFilesStay)
{
    struct Case {
        const char* name;
        unsigned long long limit; // bytes a file may grow to; 0: no limit
        const char* blocked;      // a folder where this side file goes
        const char* message;
    } cases[] = {
        {"full.tif", 16 * 1024, nullptr, "Write error"}, // the heights fit, the tiled GeoTIFF does not
        {"world.tif", 0, "world.tfw", "world.tfw"},
        {"prj.tif", 0, "prj.prj", "prj.prj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = ts::MakeTempFolder(std::string("dem-failing-") + c.name);
        const fs::path out = dir / c.name;
        {
            CStcWorkDemExport first;
            Attach(first);
            first.SetOutput(out.string().c_str(), CStcWorkDemExport::METHOD_GEOTIFF);
            ASSERT_TRUE(first.SetExportBound(m_lt, m_br, 100.0f));
            ASSERT_TRUE(WaitFor([&] { return !first.IsRunning(); }));
            ASSERT_EQ(first.GetState(), WS_DONE) << first.GetMessage().GetString();
        }
        if (c.blocked) {
            fs::remove(dir / c.blocked);
            // A folder with something in it can neither be overwritten by a file nor be removed
            // like an empty one, so writing the side file is bound to fail.
            fs::create_directories(dir / c.blocked / "in the way");
        }
        // Name and bytes of the plain files the first export left: the image, its world file and
        // its projection, or two of them where a folder has taken a place. The job's state lies in
        // another folder and does not count.
        std::map<std::string, std::vector<unsigned char>> before;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                before[entry.path().filename().string()] = ts::ReadFileBytes(entry.path());
        ASSERT_GE(before.size(), c.blocked ? 2u : 3u);

        CStcWorkDemExport job;
        Attach(job);
        job.SetOutput(out.string().c_str(), CStcWorkDemExport::METHOD_GEOTIFF);
        {
            // The limit has to last until the job has ended, and to be gone before the results are
            // looked at, hence the block around the run.
            std::unique_ptr<ts::ScopedFileSizeLimit> full;
            if (c.limit)
                full = std::make_unique<ts::ScopedFileSizeLimit>(c.limit);
            // The start itself succeeds. The failure comes up during the run, so it is found in
            // the state and the message and not in the return value.
            ASSERT_TRUE(job.SetExportBound(m_lt, m_br, 100.0f));
            ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
        }
        EXPECT_EQ(job.GetState(), WS_FAILED);
        EXPECT_NE(job.GetMessage().Find(c.message), -1) << job.GetMessage().GetString();
        std::map<std::string, std::vector<unsigned char>> after;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                after[entry.path().filename().string()] = ts::ReadFileBytes(entry.path());
        if (!c.blocked) {
            EXPECT_EQ(after, before) << "the old files stay, and no temporary one is left";
        }
        // The new image is written under this name first; after a failure it must not be left
        // lying beside the old one.
        EXPECT_FALSE(fs::exists(dir / (std::string(c.name) + ".part")));
    }
}

TEST_F(DemExport, AStopEndsTheJobWithItsStateKept)
{
    CStcWorkDemExport job;
    Attach(job);
    job.SetOutput((m_dir / "stopped.tif").string().c_str(), 0);
    // 0.8 degrees at 30 m are about 2969 steps each way, nearly nine million cells, so the job is
    // still busy when the stop reaches it.
    ASSERT_TRUE(job.SetExportBound(V(116.1, 39.9), V(116.9, 39.1), 30.0f));
    job.Stop();
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    ASSERT_EQ(job.GetState(), WS_STOPPED);
    EXPECT_LT(job.GetDone(), job.GetTotal());
    EXPECT_TRUE(job.HasSavedState());
    // Just asks whether there is something to go on with; nothing is started by it.
    EXPECT_TRUE(job.Continue());
    EXPECT_FALSE(fs::exists(m_dir / "stopped.tif"));
}

TEST_F(DemExport, BadRequestsStartNothing)
{
    CStcWorkDemExport job;
    Attach(job);
    EXPECT_FALSE(job.SetExportBound(m_lt, m_br, 100.0f)) << "no output";
    job.SetOutput((m_dir / "x.tif").string().c_str(), 0);
    // 20 degrees at 10 m are over 220000 steps each way, some fifty thousand million cells.
    EXPECT_FALSE(job.SetExportBound(V(100, 40), V(120, 20), 10.0f)) << "too many cells";
    EXPECT_FALSE(job.SetExportBound(m_lt, m_lt, 100.0f)) << "no area";
    EXPECT_FALSE(job.SetExportBound(m_lt, m_br, 0.0f)) << "no step";
    EXPECT_FALSE(job.IsRunning());
    // The refused requests must not have left a state behind that could be continued.
    EXPECT_FALSE(job.Continue());
    EXPECT_FALSE(job.LoadRecent());
    // An output that cannot be written fails and says so.
    job.SetOutput((m_dir / "missing folder" / "x.tif").string().c_str(), 0);
    // A missing folder does not keep the job from starting. It fails when the file is written, and
    // the message has to name that file.
    ASSERT_TRUE(job.SetExportBound(m_lt, m_br, 200.0f));
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_FAILED);
    EXPECT_NE(job.GetMessage().Find("x.tif"), -1);
}

// ---------------------------------------------------------------- address download

namespace {

// A tile cache, a layer and a local service for the address job. The service answers with the path
// it was asked for, so a stored reply tells which request it came from.
class AddrDown : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetWebTimeout(m_connect, m_total);
        // Every service here answers: a loaded machine only makes it slower.
        SetWebTimeout(30000, 60000);
        m_dir = ts::MakeTempFolder("addrdown");
        fs::create_directories(m_dir / "cache");
        m_mgr = std::make_unique<CImageMgr>();
        // With no retries one tile means one request, which the counts in the tests depend on,
        // above all when the service fails.
        m_mgr->m_nRetries = 0;
        m_mgr->OnInitialize((m_dir / "cache").string().c_str(), 2);
        MAPSERVER layer = tile_testing::WebServer(m_server.Base(), 8);
        layer.address = 1;
        m_layer = tile_testing::Shared(layer);
        m_server.SetHandler([](const std::string& path) {
            return TestHttpServer::Reply{200, "{\"results\":[{\"formatted_address\":\"" + path + "\"}]}", 0,
                                         "application/json", ""};
        });
        // The job fills in the latitude, longitude and radius for each tile. The address belongs
        // to the class and not to m_mgr, so it would stay for later tests if TearDown did not
        // clear it.
        CImageMgr::SetAddressUrl((m_server.Base() + "/geocode?latlng={lat},{lon}&radius={radius}").c_str());
        // Two levels of a small polygon.
        m_region = {{116.30, 39.93}, {116.40, 39.95}, {116.42, 39.88}, {116.31, 39.86}};
    }
    void TearDown() override
    {
        CImageMgr::SetAddressUrl("");
        // The manager goes before the server and the layer, which the fixture keeps until it is
        // destroyed.
        m_mgr.reset();
        SetWebTimeout(m_connect, m_total);
    }
    void Attach(CStcWorkAddrDown& job)
    {
        job.SetImageMgr(m_mgr.get());
        job.SetLayer(m_layer);
        job.SetStateFolder((m_dir / "jobs").string().c_str());
    }
    // The keys the job should fill, worked out with the region tiles of the tile download. The
    // levels 12 and 13 are fixed here, so the tests must ask for the same two.
    std::vector<unsigned __int64> Keys() const
    {
        std::vector<unsigned __int64> keys;
        for (int level = 12; level <= 13; ++level)
            for (const CPoint& t : CStcWorkTileDown::GetRegionTiles(1, m_region, level))
                keys.push_back(m_layer->TileKey(t.x, t.y, level));
        return keys;
    }

    int m_connect = 0, m_total = 0;
    fs::path m_dir;
    TestHttpServer m_server;
    std::unique_ptr<CImageMgr> m_mgr;
    MAPSERVER_PTR m_layer;
    std::vector<V> m_region;
};

} // namespace

TEST_F(AddrDown, OneReplyATileKeptUnderItsKeyAndASecondRunFetchesNothing)
{
    const std::vector<unsigned __int64> keys = Keys();
    ASSERT_GT(keys.size(), 4u);
    CStcWorkAddrDown job;
    Attach(job);
    // The levels are given the wrong way round on purpose; the total has to be that of 12 to 13.
    ASSERT_TRUE(job.SetDownload(m_region, CPoint(13, 12))) << job.GetMessage().GetString();
    EXPECT_EQ(job.GetTotal(), int(keys.size()));
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_DONE) << job.GetMessage().GetString();
    EXPECT_EQ(job.GetDone(), int(keys.size()));
    const std::vector<std::string> requests = m_server.Requests();
    EXPECT_EQ(requests.size(), keys.size());
    // Together with the count above this rules out one tile asked twice in place of another.
    EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()).size(), keys.size()) << "one request a tile";

    // Each reply under its tile's key; the address asked is the tile's centre.
    CImageFile* file = m_mgr->GetImageFile(m_layer.get());
    ASSERT_NE(file, nullptr);
    const TILE_GRID& grid = GetTileGrid(1);
    for (int level = 12; level <= 13; ++level)
        for (const CPoint& t : CStcWorkTileDown::GetRegionTiles(1, m_region, level)) {
            std::vector<BYTE> data;
            ASSERT_TRUE(file->GetImageData(m_layer->TileKey(t.x, t.y, level), data));
            const std::string reply(data.begin(), data.end());
            char lat[32], lon[32];
            // Tiles are 256 pixels wide, so the centre of tile 3 is at pixel 3.5 * 256 = 896. Six
            // decimals, as in the request, because the text is searched for in the reply.
            std::snprintf(lat, sizeof lat, "%.6f", grid.pxToLat((t.y + 0.5) * 256, level));
            std::snprintf(lon, sizeof lon, "%.6f", grid.pxToLon((t.x + 0.5) * 256, level));
            EXPECT_NE(reply.find(std::string("latlng=") + lat + "," + lon), std::string::npos) << reply;
        }

    CStcWorkAddrDown again;
    Attach(again);
    ASSERT_TRUE(again.SetDownload(m_region, CPoint(12, 13)));
    ASSERT_TRUE(WaitFor([&] { return !again.IsRunning(); }));
    // Cached counts the tiles found in the store, here the whole region, and the server's list of
    // requests has not grown.
    EXPECT_EQ(again.GetCached(), int(keys.size()));
    EXPECT_EQ(m_server.Requests().size(), keys.size()) << "nothing fetched the second time";
}

// Errors must not be kept as if they were addresses. A stored error text would count as cached in
// the next run, and the tile would never be asked again.
TEST_F(AddrDown, AFailingServiceCountsFailedAndStoresNothing)
{
    m_server.SetHandler([](const std::string&) { return TestHttpServer::Reply{503, "busy", 0, "text/plain", ""}; });
    CStcWorkAddrDown job;
    Attach(job);
    ASSERT_TRUE(job.SetDownload(m_region, CPoint(12, 13)));
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    // The job goes through the whole region although no tile succeeds, and counts each of them as
    // failed.
    EXPECT_EQ(job.GetFailed(), int(Keys().size()));
    EXPECT_EQ(job.GetDone(), 0);
    for (unsigned __int64 key : Keys())
        EXPECT_FALSE(m_mgr->GetImageFile(m_layer.get())->HasImage(key));
}

TEST_F(AddrDown, AStoppedDownloadContinuesAndNoAddressStartsNothing)
{
    m_server.SetHandler([](const std::string& path) { return TestHttpServer::Reply{200, path, 30, "text/plain", ""}; });
    CStcWorkAddrDown job;
    Attach(job);
    ASSERT_TRUE(job.SetDownload(m_region, CPoint(12, 13)));
    // Waits for a few finished tiles, so that the saved state has something done to skip and the
    // stop does not come before the work begins.
    ASSERT_TRUE(WaitFor([&] { return job.GetDone() >= 3; }));
    job.Stop();
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    ASSERT_TRUE(job.HasSavedState());
    CStcWorkAddrDown next;
    Attach(next);
    ASSERT_TRUE(next.ContinueDowndload());
    ASSERT_TRUE(WaitFor([&] { return !next.IsRunning(); }));
    EXPECT_EQ(next.GetState(), WS_DONE);
    const std::vector<std::string> requests = m_server.Requests();
    // A request under way at the stop counts here too. Its reply must have been kept, or the
    // continued job would ask for that tile again and go over the number of tiles.
    EXPECT_EQ(requests.size(), Keys().size()) << "no tile asked twice";

    CImageMgr::SetAddressUrl("");
    CStcWorkAddrDown none;
    Attach(none);
    // Refused although the runs above have stored every tile of this region: the job does not
    // start on the cache alone.
    EXPECT_FALSE(none.SetDownload(m_region, CPoint(12, 13)));
    EXPECT_NE(none.GetMessage().Find(CImageMgr::ADDRESS_SERVICE_KEY), -1);
    EXPECT_FALSE(none.IsRunning());
    EXPECT_EQ(m_server.Requests().size(), requests.size());
}

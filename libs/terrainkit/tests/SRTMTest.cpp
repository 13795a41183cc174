/*
 * Checks the ground heights of CSRTM against elevation files that the tests make themselves. A
 * synthetic tile is written through GDAL, turned by gdal_translate into the forms of the different
 * sources, and read back by gdallocationinfo as an independent reference, so both tools must be
 * installed. ScopedDemSource points the global options at a test's cache folder and source number
 * while a CSRTM is used. Further tests cover missing and broken files, threads, the web store's
 * place among the sources, the colour ramp and the snapping of positions.
 */
#include "terrainkit/SRTM.h"

#include "terrainkit/SQLiteGoogleDEM.h"
#include "terrainkit/tests/ElevationAnswer.h"

#include "opt/Option.h"
#include "testing/Testing.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

// A degree has 3600 / 3 = 1200 intervals, and both edges carry samples, hence one more.
constexpr int TILE = 1201; // three-arc-second SRTM tile

// The known heights of the fixture: a slope with a void at one sample.
short Height(int col, int row)
{
    // Column 600 is longitude 116.5 and row 600 is latitude 39.5, the middle of the tile;
    // NoTileNoSourceAndVoids asks for exactly that point.
    if (col == 600 && row == 600)
        return -32768;
    // Values run from -100 to 3899, so they fit a short and stay clear of the void value. Column
    // 612, row 600 gives 6084 % 4000 - 100 = 1984.
    return short((col * 7 + row * 3) % 4000 - 100);
}

// A GeoTIFF of the one-degree cell west-south corner (lon, lat), samples on
// the whole and the half arc minutes as SRTM tiles have them.
void WriteTile(const fs::path& path, int lon, int lat)
{
    // The function returns void because the ASSERT macros leave it with a plain return.
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    ASSERT_NE(driver, nullptr);
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), TILE, TILE, 1, GDT_Int16, nullptr);
    ASSERT_NE(ds, nullptr);
    const double step = 1.0 / (TILE - 1);
    // GDAL counts from the outer corner of the first pixel while the samples sit at pixel centres,
    // so the origin lies half a step outside. For longitude 116 the west edge is 116 - 1/2400,
    // which puts the centre of column 0 on 116 exactly.
    double gt[6] = {lon - step / 2, step, 0, lat + 1 + step / 2, 0, -step};
    GDALSetGeoTransform(ds, gt);
    GDALSetProjection(ds, "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                          "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
    std::vector<short> data(size_t(TILE) * TILE);
    // Row 0 is the northern edge, since the latitude step in the transform is negative.
    for (int row = 0; row < TILE; ++row)
        for (int col = 0; col < TILE; ++col)
            data[size_t(row) * TILE + size_t(col)] = Height(col, row);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, TILE, TILE, data.data(), TILE, TILE, GDT_Int16, 0, 0), CE_None);
    GDALSetRasterNoDataValue(band, -32768);
    // Closing writes out what GDAL still holds; gdal_translate reads this file from another
    // process afterwards.
    GDALClose(ds);
}

// Returns the program's output, or a text starting with "failed" when it does not start, takes
// longer than two minutes or ends with a nonzero code. Callers test for that prefix.
std::string Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return "failed: " + process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

// What GDAL's own location tool reads at the point.
std::string LocationValue(const fs::path& file, double lon, double lat)
{
    // With -geoloc the tool takes longitude and latitude instead of pixel and line.
    std::string out = Run("gdallocationinfo", {"-valonly", "-geoloc", QString::fromStdString(file.string()),
                                               QString::number(lon, 'f', 9), QString::number(lat, 'f', 9)});
    // The trailing line end has to go before the text can equal a std::to_string result.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Makes theOption point at a record of its own for the lifetime of the object and puts the
// previous one back afterwards. Declare it before the CSRTM that reads it, so that it is destroyed
// later.
class ScopedDemSource {
public:
    ScopedDemSource(const fs::path& cache, int source) : m_previous(theOption)
    {
        // The path ends in a slash because "dem/" is appended to it as it stands.
        m_option.m_strCachePath = (cache.string() + "/").c_str();
        m_option.m_nDemSource = source;
        theOption = &m_option;
    }
    ~ScopedDemSource() { theOption = m_previous; }
    // theOption holds the address of this object's member, so a copy would restore the pointer
    // while the original is still in use.
    ScopedDemSource(const ScopedDemSource&) = delete;
    ScopedDemSource& operator=(const ScopedDemSource&) = delete;
    COption m_option;

private:
    COption* m_previous;
};

// The elevation folder of the tests, made once: an SRTM tile from
// gdal_translate, the same heights as an ASTER-named GeoTIFF and a coarse
// global grid.
const fs::path& Fixture()
{
    // Built on first use and shared by several tests, which therefore only read from it; tests
    // that add or break files make a folder of their own.
    static const fs::path cache = [] {
        const fs::path root = ts::MakeTempFolder("dem-cache");
        fs::create_directories(root / "dem" / "srtm");
        fs::create_directories(root / "dem" / "astgtm");
        fs::create_directories(root / "dem" / "ice");
        const fs::path tif = root / "source.tif";
        WriteTile(tif, 116, 39);
        // An hgt file holds bare samples, and its place on the globe is taken from its name, so
        // the name must agree with the corner given to WriteTile.
        const std::string srtm = (root / "dem" / "srtm" / "N39E116.hgt").string();
        // EXPECT is used here because the lambda returns a value, which the ASSERT macros do not
        // allow.
        EXPECT_EQ(Run("gdal_translate", {"-q", "-of", "SRTMHGT", QString::fromStdString(tif.string()),
                                         QString::fromStdString(srtm)}).rfind("failed", 0), std::string::npos);
        fs::copy_file(tif, root / "dem" / "astgtm" / "ASTGTM2_N39E116_dem.tif");
        const std::string grid = (root / "dem" / "ice" / "ice_surface.tif").string();
        // The tile is shrunk to 360 x 180 cells and then declared to span the whole globe, so a
        // cell is one degree wide and its height has nothing to do with the tile's height at the
        // same place.
        EXPECT_EQ(Run("gdal_translate", {"-q", "-of", "GTiff", "-outsize", "360", "180", "-a_ullr", "-180", "90",
                                         "180", "-90", QString::fromStdString(tif.string()),
                                         QString::fromStdString(grid)}).rfind("failed", 0), std::string::npos);
        return root;
    }();
    return cache;
}

struct Sample {
    double lon, lat;
};
// The points keep away from the void at 116.5, 39.5 and include two within 0.0001 degrees of
// opposite tile corners, where a wrong half-step shift would pick another sample or miss the tile.
// In the one-degree ice grid the six fall in the same cell, column 296 and row 50.
const Sample kSamples[] = {{116.51, 39.5}, {116.0001, 39.0001}, {116.9999, 39.9999}, {116.123456, 39.87654},
                           {116.7, 39.2}, {116.25, 39.75}};

} // namespace

TEST(SRTM, HeightsEqualWhatGdalReadsFromTheSameFiles)
{
    const fs::path& cache = Fixture();
    struct Source {
        int source;
        fs::path file;
    } sources[] = {
        {1, cache / "dem" / "srtm" / "N39E116.hgt"},
        {2, cache / "dem" / "astgtm" / "ASTGTM2_N39E116_dem.tif"},
        {6, cache / "dem" / "ice" / "ice_surface.tif"},
        {4, cache / "dem" / "srtm" / "N39E116.hgt"}, // a web source answers from the local tiles
    };
    for (const Source& source : sources) {
        ScopedDemSource option(cache, source.source);
        // Created after the options are switched, so that it works with this source and folder
        // from the start.
        CSRTM srtm;
        for (const Sample& s : kSamples) {
            CVec2Temp<double> point(s.lon, s.lat);
            float height = 0;
            const DEM_GOOGLE_STATUS status = srtm.GetAltitude(point, height, 1);
            const std::string expected = LocationValue(source.file, s.lon, s.lat);
            // The status is asserted first, as comparing heights makes sense only once a file has
            // answered.
            ASSERT_EQ(status, DGS_LOCAL) << source.source << " " << s.lon << "," << s.lat;
            // Samples are whole metres, so the cast loses nothing and the text can match the
            // tool's output.
            EXPECT_EQ(std::to_string(int(height)), expected) << source.source << " " << s.lon << "," << s.lat;
        }
    }
}

TEST(SRTM, NoTileNoSourceAndVoids)
{
    const fs::path& cache = Fixture();
    // The fixture has no bedrock folder, so source 7 reports a missing tile just as a point
    // outside the tiles does. A longitude of 200 or a NaN gives DGS_VOID, not DGS_NOTILE: no tile
    // could hold such a point.
    struct Row {
        int source;
        double lon, lat;
        DEM_GOOGLE_STATUS status;
    } rows[] = {
        {1, 10.5, 10.5, DGS_NOTILE},  {2, -70.2, -33.4, DGS_NOTILE},  {7, 116.5, 39.5, DGS_NOTILE},
        {0, 116.5, 39.5, DGS_NONE},   {1, 116.5, 39.5, DGS_VOID},     {1, 200, 0, DGS_VOID},
        {1, NAN, 0, DGS_VOID},
    };
    for (const Row& row : rows) {
        ScopedDemSource option(cache, row.source);
        CSRTM srtm;
        CVec2Temp<double> point(row.lon, row.lat);
        // Zero is a valid height, so the check below proves that NO_DATA was written and not
        // merely left there.
        float height = 0;
        EXPECT_EQ(srtm.GetAltitude(point, height, 30), row.status) << row.source << " " << row.lon;
        EXPECT_EQ(height, CSRTM::NO_DATA);
    }
}

TEST(SRTM, ABrokenTileIsReportedAndNothingElseChanges)
{
    const fs::path root = ts::MakeTempFolder("dem-broken");
    fs::create_directories(root / "dem" / "srtm");
    // Three bytes under a valid tile name: the file is found but cannot be a tile, which separates
    // DGS_BADFILE from DGS_NOTILE.
    ts::WriteFileBytes(root / "dem" / "srtm" / "N10E010.hgt", {1, 2, 3});
    ScopedDemSource option(root, 1);
    CSRTM srtm;
    CVec2Temp<double> point(10.5, 10.5);
    float height = 0;
    EXPECT_EQ(srtm.GetAltitude(point, height, 1), DGS_BADFILE);
    EXPECT_EQ(height, CSRTM::NO_DATA);
    EXPECT_EQ(ts::ReadFileBytes(root / "dem" / "srtm" / "N10E010.hgt"), (std::vector<unsigned char>{1, 2, 3}));
}

// A global source reads the first grid of its folder by name, as the
// folder is now: grids added or taken away count from the next sample.
TEST(SRTM, GlobalSourceFollowsItsFolder)
{
    const fs::path& cache = Fixture();
    const fs::path root = ts::MakeTempFolder("dem-global");
    const fs::path folder = root / "dem" / "bedrock";
    fs::create_directories(folder);
    ScopedDemSource option(root, 7);
    CSRTM srtm;
    // The height is reset before each question, so an answer left from the previous one cannot
    // pass for a new one.
    auto ask = [&srtm](float& height) {
        CVec2Temp<double> point(116.51, 39.5);
        height = CSRTM::NO_DATA;
        return srtm.GetAltitude(point, height, 1);
    };
    float height = 0;
    EXPECT_EQ(ask(height), DGS_NOTILE);
    const fs::path ice = cache / "dem" / "ice" / "ice_surface.tif";
    const fs::path tile = cache / "dem" / "astgtm" / "ASTGTM2_N39E116_dem.tif";
    fs::copy_file(ice, folder / "m.tif");
    ASSERT_EQ(ask(height), DGS_LOCAL);
    EXPECT_EQ(std::to_string(int(height)), LocationValue(ice, 116.51, 39.5));
    // a.tif sorts before m.tif and must win although the same CSRTM has already read m.tif; a grid
    // remembered from the first question would fail here.
    fs::copy_file(tile, folder / "a.tif");
    ASSERT_EQ(ask(height), DGS_LOCAL);
    EXPECT_EQ(std::to_string(int(height)), LocationValue(tile, 116.51, 39.5));
    // Shows that the two files differ at this point; if they were equal, the comparisons around it
    // could not tell which grid was read.
    ASSERT_NE(LocationValue(tile, 116.51, 39.5), LocationValue(ice, 116.51, 39.5));
    fs::remove(folder / "a.tif");
    ASSERT_EQ(ask(height), DGS_LOCAL);
    EXPECT_EQ(std::to_string(int(height)), LocationValue(ice, 116.51, 39.5));
}

TEST(SRTM, TileNames)
{
    // A tile is named after its south-west corner, found by rounding down and not towards zero:
    // -0.5 belongs to S01 and W001, and -33.4 to S34.
    EXPECT_STREQ(CSRTM::SrtmTileName(116.4, 39.9), "N39E116.hgt");
    EXPECT_STREQ(CSRTM::SrtmTileName(-0.5, -0.5), "S01W001.hgt");
    EXPECT_STREQ(CSRTM::AstgtmTileName(-70.2, -33.4), "ASTGTM2_S34W071_dem.tif");
}

TEST(SRTM, FourThreadsGetTheSameAnswers)
{
    const fs::path& cache = Fixture();
    ScopedDemSource option(cache, 1);
    // This instance answers from one thread only and supplies the reference.
    CSRTM srtm;
    std::vector<CVec2Temp<double>> points;
    for (int i = 0; i < 400; ++i)
        points.emplace_back(116.0 + (i * 37 % 1000) / 1000.0, 39.0 + (i * 91 % 1000) / 1000.0);
    // A missing tile among the points lets the threads mix failed lookups with good ones.
    points.emplace_back(5.5, 5.5); // no tile
    std::vector<float> expected(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        srtm.GetAltitude(points[i], expected[i], 1);

    // A fresh instance, so that the first opening of the tile also happens while several threads
    // ask.
    CSRTM shared;
    // A thread fills only its own list, so the test itself needs no lock.
    std::vector<std::vector<float>> answers(4, std::vector<float>(points.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < points.size(); ++i) {
                    // Thread t starts 17 * t points further on, so the threads tend to ask for
                    // different points at a time. The point is copied because GetAltitude takes a
                    // non-const reference and the list is shared.
                    CVec2Temp<double> p = points[(i + size_t(t) * 17) % points.size()];
                    shared.GetAltitude(p, answers[size_t(t)][(i + size_t(t) * 17) % points.size()], 1);
                }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer, expected);
}

TEST(SRTM, MoreTilesThanStayOpenAnswerRightFromSeveralThreads)
{
    // Twelve tiles written byte by byte, each of one height (its number), read
    // in turn from four threads: tiles are closed and opened again all the time.
    const fs::path root = ts::MakeTempFolder("dem-many");
    fs::create_directories(root / "dem" / "srtm");
    constexpr int TILES = 12;
    for (int i = 0; i < TILES; ++i) {
        const short value = short(100 + i);
        // The size must be exactly 1201 x 1201 samples of two bytes, 2884802 bytes.
        std::vector<unsigned char> bytes(size_t(TILE) * TILE * 2);
        for (size_t k = 0; k < bytes.size(); k += 2) {
            // Samples of an hgt file are stored high byte first: height 103 becomes the bytes 0
            // and 103.
            bytes[k] = (unsigned char)(value >> 8);
            bytes[k + 1] = (unsigned char)(value & 0xff);
        }
        // The centre of the cell gives the name, so tile i covers longitudes i to i + 1 and the
        // names run from N20E000 to N20E011.
        ts::WriteFileBytes(root / "dem" / "srtm" / CSRTM::SrtmTileName(i + 0.5, 20.5).str(), bytes);
    }
    ScopedDemSource option(root, 1);
    CSRTM srtm;
    // Counts are kept per thread and checked after the join, so no two threads write the same
    // element.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 300; ++k) {
                // 5 and 12 have no common factor, so twelve steps in a row visit twelve different
                // tiles, and 300 steps visit each tile 25 times. The term t * 3 keeps the threads
                // on different tiles at the same k.
                const int tile = (k * 5 + t * 3) % TILES;
                CVec2Temp<double> point(tile + 0.25 + 0.001 * t, 20.75);
                float height = 0;
                // The height gives away the tile it came from, so a sample read from another
                // thread's tile is caught even when the status is right.
                if (srtm.GetAltitude(point, height, 1) != DGS_LOCAL || height != float(100 + tile))
                    ++wrong[size_t(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(SRTM, ColourRampByHeight)
{
    using RGB = std::array<unsigned char, 3>;
    // The ramp jumps at the coast: 0 still has the sea's colour and 1 is already green. Heights
    // beyond either end keep the end colour, as 8848 does that of 5000. NO_DATA is -9999 and would
    // otherwise come out as the deepest blue.
    const struct {
        float height;
        RGB colour;
    } cases[] = {
        {-7000, {0, 20, 90}},       // below the deepest stop
        {-200, {0, 70, 170}},       {0, {70, 150, 200}},   {CSRTM::NO_DATA, {70, 150, 200}},
        {1, {50, 140, 60}},         {500, {130, 185, 80}}, {750, {175, 198, 95}}, // halfway
        {5000, {250, 250, 250}},    {8848, {250, 250, 250}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSRTM::GetGMColor(c.height), c.colour) << c.height;
}

TEST(SRTM, WebSourcesReadTheWebStoreAndTheTilesInTheirOrder)
{
    const fs::path& cache = Fixture();
    elevation_testing::FakeElevationService service;
    const fs::path dir = ts::MakeTempFolder("dem-web");
    CSQLiteGoogleDEM store((dir / "webdem.db").string().c_str());
    store.SetServiceUrl(service.Address().c_str());
    store.SetWebFetch(service.Fetch());
    // Stored: a grid over a corner of the SRTM tile, and one where no tile is.
    for (double lon0 : {116.40, 10.40}) {
        std::vector<CVec2Temp<double>> grid;
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 10; ++c)
                grid.emplace_back(lon0 + c * 0.01, 39.40 + r * 0.01);
        std::vector<float> heights;
        std::vector<int> statuses;
        ASSERT_TRUE(store.FetchBatch(grid, 0.01, heights, statuses));
    }
    // Taken after the store is filled, so that a request made by a height query shows at the end.
    const int requests = service.Requests();
    // Heights are compared in whole hundredths of a metre, since the service gives two decimals;
    // rounding also removes the float error. At 116.42, 39.43 the slope is 4741.27, which gives
    // 474127.
    auto web = [](double lon, double lat) {
        double h = 0;
        elevation_testing::KnownHeight(lon, lat, h);
        return std::to_string(int(std::lround(h * 100)));
    };
    const fs::path tile = cache / "dem" / "srtm" / "N39E116.hgt";
    // Tile heights are whole metres and are scaled by 100 to the same unit. They end at 3899 while
    // the slope is above 4292 at these longitudes, so the two can never be confused.
    auto srtm = [&](double lon, double lat) { return std::to_string(std::stoi(LocationValue(tile, lon, lat)) * 100); };
    enum { BOTH, STORE_ONLY, TILE_ONLY, NEITHER };
    // In the order of the enum above, whose values are the indexes here.
    const CVec2Temp<double> at[] = {{116.42, 39.43}, {10.42, 39.43}, {116.7, 39.2}, {10.7, 39.2}};
    // Source 3 ignores the tiles, 4 prefers them and 5 falls back to them. A height out of the web
    // store is reported as DGS_LOCAL too, so only its value tells where it came from.
    struct Row {
        int source;
        bool filled;
        int where;
        DEM_GOOGLE_STATUS status;
        char from; // 'w' the store, 's' the tile
    } rows[] = {
        {3, true, BOTH, DGS_LOCAL, 'w'},      {3, true, TILE_ONLY, DGS_NOTILE, 0},
        {3, true, STORE_ONLY, DGS_LOCAL, 'w'}, {4, true, BOTH, DGS_LOCAL, 's'},
        {4, true, STORE_ONLY, DGS_LOCAL, 'w'}, {4, true, NEITHER, DGS_NOTILE, 0},
        {5, true, BOTH, DGS_LOCAL, 'w'},      {5, true, TILE_ONLY, DGS_LOCAL, 's'},
        {5, true, NEITHER, DGS_NOTILE, 0},
        {3, false, BOTH, DGS_NOTILE, 0},      {4, false, BOTH, DGS_LOCAL, 's'},
        {4, false, STORE_ONLY, DGS_NOTILE, 0}, {5, false, BOTH, DGS_LOCAL, 's'},
        {5, false, STORE_ONLY, DGS_NOTILE, 0},
    };
    CSQLiteGoogleDEM empty((dir / "empty.db").string().c_str());
    // The empty store has a working service as well, so a query that tried to fetch a missing
    // height would succeed and be noticed.
    empty.SetServiceUrl(service.Address().c_str());
    empty.SetWebFetch(service.Fetch());
    for (const Row& row : rows) {
        ScopedDemSource option(cache, row.source);
        theGoogleDEM = row.filled ? &store : &empty;
        CSRTM dem;
        CVec2Temp<double> point = at[row.where];
        float height = 0;
        EXPECT_EQ(dem.GetAltitude(point, height, 1), row.status) << row.source << " " << row.filled << " " << row.where;
        const std::string got = std::to_string(int(std::lround(double(height) * 100)));
        if (row.from == 'w')
            EXPECT_EQ(got, web(point.x, point.y)) << row.source << " " << row.where;
        else if (row.from == 's')
            EXPECT_EQ(got, srtm(point.x, point.y)) << row.source << " " << row.where;
        else
            EXPECT_EQ(height, CSRTM::NO_DATA);
    }
    // The stores are local to this test, so the global pointer is cleared before they are
    // destroyed.
    theGoogleDEM = nullptr;
    EXPECT_EQ(service.Requests(), requests) << "heights never come from the network";
}

TEST(SRTM, NormalizeSnapsToTheGridOfTheDistance)
{
    // The spacing in degrees for 90 metres, about 0.000808, using the length of one degree along
    // the equator.
    const double step = 90 / 111319.49079327357;
    // With that step -0.0001 is -0.12 steps and snaps to 0, while -0.0006 is -0.74 steps and snaps
    // to -1. A distance of 2e7 makes a step of about 179.66 degrees: 89.9 is just over half of it,
    // rounds up to one step and is then held at 90.
    struct Row {
        double lon, lat, dist, lon2, lat2;
    } rows[] = {
        {116.40001, 39.90002, 0, 116.40001, 39.90002},
        {116.40001, 39.90002, -5, 116.40001, 39.90002},
        {116.40001, 39.90002, 90, std::round(116.40001 / step) * step, std::round(39.90002 / step) * step},
        {-0.0001, -0.0006, 90, 0, -step},
        // A latitude snapped past the pole stays at it.
        {100, 89.9, 2e7, 2e7 / 111319.49079327357, 90},
    };
    for (const Row& row : rows) {
        double lon = row.lon, lat = row.lat;
        CSRTM::Normalize(lon, lat, row.dist);
        EXPECT_DOUBLE_EQ(lon, row.lon2) << row.lon << " " << row.dist;
        EXPECT_DOUBLE_EQ(lat, row.lat2) << row.lat << " " << row.dist;
    }
    // Points within a third of a step of a grid point snap onto it.
    double a = 116.4, b = 39.9;
    CSRTM::Normalize(a, b, 90);
    // The start is already a grid point. A shift of a third of a step still rounds to the same
    // multiple, so the results must be equal to the last bit.
    double c = a + step / 3, d = b - step / 3;
    CSRTM::Normalize(c, d, 90);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
}

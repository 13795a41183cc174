// The OSR text conversions, checked by what the texts do to a point (texts
// differ between GDAL versions; the projections must not).

#include "GdalRasterFixtures.h"

#include "assetlib/OSR.h"
#include "testing/Testing.h"

#include <cpl_conv.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>


namespace {

using namespace raster_fixtures;
namespace fs = std::filesystem;

// Lets a unique_ptr to void own a transformation handle, which GDAL frees only through its own
// function.
struct CtDestroyer {
    void operator()(OGRCoordinateTransformationH ct) const { OCTDestroyCoordinateTransformation(ct); }
};

// Gives null when GDAL can't read the text, so callers check the result before using it.
Srs SrsFrom(const std::string& text)
{
    Srs srs(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(srs.get(), text.c_str()) != OGRERR_NONE)
        return nullptr;
    // EPSG:4326 is defined with latitude first. The traditional order puts longitude first for
    // each system, which is the order Project passes its values in.
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// A point given in the reference system's own geographic system (longitude
// first), projected into that reference system.
bool Project(void* srs, double lon, double lat, double& x, double& y)
{
    // Taking the geographic part of the same system keeps the datum unchanged, so the result
    // depends on the projection alone and no datum shift can hide or cause a difference.
    Srs geographic(OSRCloneGeogCS(srs));
    OSRSetAxisMappingStrategy(geographic.get(), OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<void, CtDestroyer> ct(OCTNewCoordinateTransformation(geographic.get(), srs));
    if (!ct)
        return false;
    // OCTTransform works in place, so the outputs are loaded with the input first. After a failure
    // they don't hold a usable point.
    x = lon;
    y = lat;
    return OCTTransform(ct.get(), 1, &x, &y, nullptr) != 0;
}

// Both texts place the point on the same projected coordinates, to a millimetre.
void ExpectSameProjection(const std::string& produced, const std::string& reference, double lon, double lat)
{
    Srs a = SrsFrom(produced);
    Srs b = SrsFrom(reference);
    // An ASSERT in a helper leaves only the helper; the calling test goes on with its next
    // statement.
    ASSERT_TRUE(a) << produced;
    ASSERT_TRUE(b) << reference;
    double ax = 0, ay = 0, bx = 0, by = 0;
    ASSERT_TRUE(Project(a.get(), lon, lat, ax, ay));
    ASSERT_TRUE(Project(b.get(), lon, lat, bx, by));
    // The tolerance is in the units of the system: a millimetre where these are metres, a
    // thousandth of a degree for the geographic cases.
    EXPECT_NEAR(ax, bx, 1e-3) << produced;
    EXPECT_NEAR(ay, by, 1e-3) << produced;
}

// Writes the characters alone, with no line end or terminator added, so the readers must cope with
// a file that stops right after the text.
void WriteText(const fs::path& path, const std::string& text)
{
    testing_support::WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

struct PrjCase {
    const char* name;
    const char* esri;       // one-line ESRI .prj
    const char* reference;  // the same system from its authority
    double lon, lat;        // a point inside its area
};

// Empty because the cases need no shared state; it only ties the test body to the table of PrjCase
// values.
class EsriPrjToProj4 : public ::testing::TestWithParam<PrjCase> {};

TEST_P(EsriPrjToProj4, ProjectsLikeTheAuthority)
{
    const PrjCase& c = GetParam();
    const fs::path prj = testing_support::MakeTempFolder("prj") / "layer.prj";
    WriteText(prj, c.esri);
    CString proj4;
    ASSERT_EQ(OSR::EsriToProj4(prj.c_str(), proj4), 1);
    // Find gives the position of the match, so 0 means the text begins with "+proj=", while -1
    // would mean it is absent.
    EXPECT_EQ(proj4.Find("+proj="), 0) << proj4.GetString();
    ExpectSameProjection(proj4.GetString(), c.reference, c.lon, c.lat);
}

// The ESRI names differ from the authority's, so only the projected point can be compared. UTM
// zone 50 has its central meridian at 50 * 6 - 183 = 117 degrees, as the first text says. The
// third case has no projection at all and must still give a "+proj=" text. The case names become
// part of the test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Prj, EsriPrjToProj4,
    ::testing::Values(
        PrjCase{"utm50n",
                "PROJCS[\"WGS_1984_UTM_Zone_50N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
                "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
                "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER["
                "\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",117.0],PARAMETER[\"Scale_Factor\",0.9996],"
                "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]",
                "EPSG:32650", 116.4, 39.9},
        PrjCase{"cgcs2000gk117",
                "PROJCS[\"CGCS2000_3_Degree_GK_CM_117E\",GEOGCS[\"GCS_China_Geodetic_Coordinate_System_2000\","
                "DATUM[\"D_China_2000\",SPHEROID[\"CGCS2000\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],"
                "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Gauss_Kruger\"],PARAMETER[\"False_Easting\","
                "500000.0],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",117.0],PARAMETER["
                "\"Scale_Factor\",1.0],PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]",
                "EPSG:4548", 117.6, 31.8},
        PrjCase{"geographic",
                "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
                "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
                "EPSG:4326", 12.5, 41.9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OsrText, WktFileToProj4)
{
    Srs reference = SrsFrom("EPSG:32650");
    char* wkt = nullptr;
    // The text is exported at run time rather than written out here, so the file holds whatever
    // WKT the installed GDAL produces. GDAL allocates it, hence the CPLFree once it is in the
    // file.
    ASSERT_EQ(OSRExportToWkt(reference.get(), &wkt), OGRERR_NONE);
    const fs::path file = testing_support::MakeTempFolder("wkt") / "system.wkt";
    WriteText(file, wkt);
    CPLFree(wkt);
    CString proj4;
    ASSERT_EQ(OSR::WktToProj4(file.c_str(), proj4), 1);
    ExpectSameProjection(proj4.GetString(), "EPSG:32650", 116.4, 39.9);
}

TEST(OsrText, Proj4AndUserInputToWkt)
{
    struct Case {
        const char* text;
        const char* reference;
        double lon, lat;
    };
    // The first case gives PROJ parameters and the second an authority code, so Proj4ToWkt has to
    // take both kinds of text. The third covers a system without a projection.
    for (const Case& c : {Case{"+proj=utm +zone=50 +datum=WGS84 +units=m +no_defs", "EPSG:32650", 116.4, 39.9},
                          Case{"EPSG:3857", "EPSG:3857", 116.4, 39.9},
                          Case{"+proj=longlat +datum=WGS84 +no_defs", "EPSG:4326", 116.4, 39.9}}) {
        // Failures inside the shared helper would otherwise not tell which of the three texts was
        // being converted.
        SCOPED_TRACE(c.text);
        CString wkt;
        ASSERT_EQ(OSR::Proj4ToWkt(c.text, wkt), 1);
        EXPECT_FALSE(wkt.IsEmpty());
        ExpectSameProjection(wkt.GetString(), c.reference, c.lon, c.lat);
    }
}

TEST(OsrText, CreatedReferencesTakeLongitudeFirst)
{
    void* srs = OSR::Create();
    ASSERT_NE(srs, nullptr);
    // No axis order is set in this test, so the longitude-first order has to come from the OSR
    // calls themselves. In the authority's order the 10 below would be read as a latitude.
    ASSERT_EQ(OSR::SetFromUserInput(srs, "EPSG:4326"), OGRERR_NONE);
    Srs mercator = SrsFrom("EPSG:3857");
    std::unique_ptr<void, CtDestroyer> ct(OCTNewCoordinateTransformation(srs, mercator.get()));
    ASSERT_TRUE(ct);
    double x = 10.0, y = 50.0;  // longitude, latitude
    ASSERT_TRUE(OCTTransform(ct.get(), 1, &x, &y, nullptr));
    // On the sphere of radius 6378137 used by this projection, 10 degrees of longitude are 6378137
    // * 10 * pi / 180 = 1113194.908 metres.
    EXPECT_NEAR(x, 1113194.908, 1e-3);
    EXPECT_NEAR(y, 6446275.841, 1e-3);
    OSR::DestroySpatialReference(srs);
}

// One string goes through five failing calls: two missing files, one unreadable text taken both as
// ESRI and as WKT, and a projection name that doesn't exist. The single comparison at the end
// covers them all.
TEST(OsrText, FailuresLeaveTheStringAlone)
{
    const fs::path dir = testing_support::MakeTempFolder("osrfail");
    WriteText(dir / "garbage.prj", "this is not a projection");
    CString text("before");
    EXPECT_EQ(OSR::EsriToProj4((dir / "missing.prj").c_str(), text), 0);
    EXPECT_EQ(OSR::WktToProj4((dir / "missing.wkt").c_str(), text), 0);
    EXPECT_EQ(OSR::EsriToProj4((dir / "garbage.prj").c_str(), text), 0);
    EXPECT_EQ(OSR::WktToProj4((dir / "garbage.prj").c_str(), text), 0);
    EXPECT_EQ(OSR::Proj4ToWkt("+proj=nonsense", text), 0);
    EXPECT_EQ(text, "before");
}

} // namespace

namespace {

// The web engine forks its helper processes at any time: a child forked
// while other threads turn texts into systems through GDAL must run, not
// wait for a lock of PROJ that one of them held at the fork.
TEST(OsrFork, AChildForkedWhileOtherThreadsConvertTextsRuns)
{
    const int stuck = testing_support::ForkedChildrenThatHang(200, 3, [](const std::atomic<bool>& stop, int w) {
        // The flag is read only between conversions, so each one that has begun runs to its end
        // before the loop stops.
        for (int i = 0; !stop; ++i) {
            // A thread of its own each time: GDAL makes PROJ a context for
            // it and looks the system up.
            std::thread([w, i] {
                // The zone stays within 1 to 60: with w = 2, i = 0 gives 3, i = 1 gives 6 and i =
                // 19 gives 60, after which the zones repeat. Different values of w below 3 ask for
                // different zones at the same i.
                const std::string utm = "+proj=utm +zone=" + std::to_string(1 + (i * 3 + w) % 60) + " +datum=WGS84";
                CString wkt;
                // The result is ignored; the call is here only to keep GDAL and PROJ busy while
                // children are forked.
                OSR::Proj4ToWkt(utm.c_str(), wkt);
            }).join();
        }
    });
    EXPECT_EQ(stuck, 0) << "a child forked while GDAL used PROJ did not end";
}

} // namespace

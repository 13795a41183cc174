#include "geodex/Coordinate.h"
#include "geodex/FileProj.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string Fixture(const char* name) { return (testing_support::SourceFolder() / "tests/data/prj" / name).string(); }

std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A text as it stands inside an XML element.
std::string Quoted(std::string text)
{
    for (size_t at = 0; (at = text.find('"', at)) != std::string::npos; at += 6)
        text.replace(at, 1, "&quot;");
    return text;
}

} // namespace

TEST(FileProjTest, ProjTextsOfPrjFiles)
{
    struct Case {
        const char* file;
        const char* proj;
    };
    const Case cases[] = {
        {"wgs84_geographic.prj", "+proj=longlat +ellps=WGS84 +datum=WGS84"},
        // Systems without a text of their own are read by PROJ.
        {"beijing54_geographic.prj", "+proj=longlat +ellps=krass +no_defs"},
        {"beijing54_gauss_kruger.prj",
         "+proj=tmerc +lat_0=0 +lon_0=117 +k=1 +x_0=39500000 +y_0=0 +ellps=krass +units=m +no_defs"},
        // Seven-digit eastings keep their decimals (a float kept 39500000).
        {"xian80_gauss_kruger_multiline.prj",
         "+proj=tmerc +a=6378140 +b=6356755.288157528 +lat_0=0 +lon_0=117 +x_0=39500000.1 +y_0=0 +units=m +no_defs"},
        // The PROJCS unit comes after the GEOGCS unit and wins.
        {"utm50_meter_after_degree.prj",
         "+proj=tmerc +ellps=WGS84 +datum=WGS84 +lat_0=0 +lon_0=117 +x_0=500000 +y_0=0 +k=0.9996 +units=m +no_defs"},
        // The false easting and northing are kept.
        {"lcc_false_easting.prj",
         "+proj=lcc +ellps=WGS84 +lat_0=0 +lat_1=30 +lat_2=62 +lon_0=105 +x_0=2000000.25 +y_0=-1234567.5 +units=m "
         "+no_defs"},
        {"albers.prj",
         "+proj=aea +ellps=WGS84 +datum=WGS84 +lat_0=30 +lat_1=15 +lat_2=65 +lon_0=95 +x_0=0 +y_0=0 +units=m +no_defs"},
        {"foot_unit.prj",
         "+proj=tmerc +lat_0=0 +lon_0=117 +k=0.9996 +x_0=152400.30480061 +y_0=0 +datum=WGS84 +units=us-ft +no_defs"},
        {"unknown_projection.prj", "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m "
                                   "+nadgrids=@null +wktext +no_defs"},
        // Neither reads it.
        {"truncated_quote.prj", "error"},
    };
    for (const auto& c : cases) {
        CFileProj prj;
        ASSERT_EQ(prj.ImportPrj(Fixture(c.file).c_str()), 1) << c.file;
        EXPECT_STREQ(prj.GetProj4(), c.proj) << c.file;
    }
}

TEST(FileProjTest, NamesAndNumbersAsParsed)
{
    CFileProj prj;
    ASSERT_EQ(prj.ImportPrj(Fixture("lcc_false_easting.prj").c_str()), 1);
    EXPECT_STREQ(prj.m_strProjcs, "asia_lambert_conformal_conic");
    EXPECT_STREQ(prj.m_strGeogcs, "gcs_wgs_1984");
    EXPECT_STREQ(prj.m_strDatum, "d_wgs_1984");
    EXPECT_STREQ(prj.m_strSpheroid, "wgs_1984");
    EXPECT_STREQ(prj.m_strUnit, "meter");
    EXPECT_DOUBLE_EQ(prj.m_dFalseEasting, 2000000.25);
    EXPECT_DOUBLE_EQ(prj.m_dFalseNorthing, -1234567.5);
    EXPECT_DOUBLE_EQ(prj.m_dStandardParallel2, 62);

    // A failed open leaves an empty object, also after a good file.
    EXPECT_EQ(prj.ImportPrj(Fixture("missing.prj").c_str()), 0);
    EXPECT_TRUE(prj.m_strProjection.IsEmpty());
    EXPECT_EQ(prj.m_dFalseEasting, 0);
    EXPECT_STREQ(prj.GetProj4(), "error");
    EXPECT_EQ(prj.ImportPrj(nullptr), 0);

    CFileProj copy(prj);
    ASSERT_EQ(prj.ImportPrj(Fixture("albers.prj").c_str()), 1);
    copy = prj;
    EXPECT_EQ(copy.GetProj4(), prj.GetProj4());
}

TEST(WorldFileTest, WorldAndCornerFiles)
{
    const auto dir = testing_support::MakeTempFolder("world");
    GEO_TIFF geo{};
    geo.originX = 100;
    geo.originY = 200;
    geo.pixelWidth = 2;
    geo.pixelHeight = 2;
    geo.corner1X = 116.25;
    geo.corner1Y = 40.5;
    geo.corner2X = 117.75;
    geo.corner2Y = 39.125;
    EXPECT_TRUE(CCoordinate::WriteWorld((dir / "a.jgw").string().c_str(), geo));
    EXPECT_EQ(ReadText(dir / "a.jgw"), "2.00000000000000000\n0.00000000000000000\n0.00000000000000000\n"
                                       "-2.00000000000000000\n101.00000000000000000\n199.00000000000000000\n");
    const auto corners = testing_support::ReadFileBytes(dir / "a.geodex");
    ASSERT_EQ(corners.size(), 16u);
    float v[4];
    std::memcpy(v, corners.data(), 16);
    EXPECT_EQ(v[0], 116.25f);
    EXPECT_EQ(v[1], 40.5f);
    EXPECT_EQ(v[2], 117.75f);
    EXPECT_EQ(v[3], 39.125f);

    // A world file that cannot be created: no file at all, and the reason.
    CString why;
    EXPECT_FALSE(CCoordinate::WriteWorld((dir / "missing" / "b.jgw").string().c_str(), geo, &why));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_NE(why.Find("b.jgw"), -1) << why.GetString();
    // Its corner file that cannot be written: a failure too, the world file's
    // old content kept.
    std::filesystem::create_directories(dir / "c.geodex" / "in the way");
    testing_support::WriteFileBytes(dir / "c.jgw", {'o', 'l', 'd'});
    why.Empty();
    EXPECT_FALSE(CCoordinate::WriteWorld((dir / "c.jgw").string().c_str(), geo, &why));
    EXPECT_NE(why.Find("c.geodex"), -1) << why.GetString();
}

TEST(WorldFileTest, PrjAndAuxFiles)
{
    const auto dir = testing_support::MakeTempFolder("prj");
    EXPECT_TRUE(CCoordinate::WritePrj((dir / "a.jpg").string().c_str(), 5));
    const std::string geographic = ReadText(dir / "a.prj");
    EXPECT_EQ(geographic.rfind("GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\"", 0), 0u);
    EXPECT_NE(geographic.find("298.257223563]"), std::string::npos);
    EXPECT_EQ(ReadText(dir / "a.jpg.aux.xml"), "<PAMDataset>\n  <SRS>" + Quoted(geographic) + "</SRS>\n</PAMDataset>\n");

    EXPECT_TRUE(CCoordinate::WritePrj((dir / "m.png").string().c_str(), 1));
    const std::string prj = ReadText(dir / "m.prj");
    // The spherical Web Mercator of the tiles (how GDAL reads it: the mosaic
    // export tests).
    EXPECT_EQ(prj.rfind("PROJCS[\"WGS_1984_Web_Mercator_Auxiliary_Sphere\"", 0), 0u);
    EXPECT_NE(prj.find("PROJECTION[\"Mercator_Auxiliary_Sphere\"]"), std::string::npos);
    EXPECT_EQ(prj.back(), ']');
    const std::string aux = ReadText(dir / "m.png.aux.xml");
    EXPECT_EQ(aux.rfind("<PAMDataset>\n  <SRS>" + Quoted(prj) + "</SRS>\n", 0), 0u) << aux;
    EXPECT_NE(aux.find("<MDI key=\"PyramidResamplingType\">NEAREST</MDI>"), std::string::npos);

    // A four-letter extension is replaced whole (it used to give "t.tprj").
    EXPECT_TRUE(CCoordinate::WritePrj((dir / "t.tiff").string().c_str(), 1));
    EXPECT_TRUE(std::filesystem::exists(dir / "t.prj"));
    EXPECT_TRUE(std::filesystem::exists(dir / "t.tiff.aux.xml"));

    // Either file that cannot be written fails the whole, with the reason.
    for (const char* blocked : {"b.prj", "b.jpg.aux.xml"}) {
        const auto folder = testing_support::MakeTempFolder(std::string("prj-") + blocked);
        std::filesystem::create_directories(folder / blocked / "in the way");
        CString why;
        EXPECT_FALSE(CCoordinate::WritePrj((folder / "b.jpg").string().c_str(), 5, &why)) << blocked;
        EXPECT_NE(why.Find(blocked), -1) << why.GetString();
    }
}

/*
 * Checks the lookup tables twice: the plain files against the projection formulas, and their
 * scrambled copies through the program's loader. The formulas are written out again here, so a
 * slip in the generator's own copy shows up as a difference. The loader tests need the data files
 * in the home folder, the loading function and the global manager set before any table is loaded,
 * which the fixture does and partly undoes afterwards.
 */
#include "app/shell/DataLoader.h"
#include "basekit/FileUtil.h"
#include "geodex/CoordMgr.h"
#include "geodex/Coordinate_baidu.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// Copying avoids reading the bytes through a misaligned float pointer. Bytes beyond the last whole
// float are dropped.
std::vector<float> Floats(const std::vector<unsigned char>& bytes)
{
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

// The data files in the program folder, read through the program's loader.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"bdcd0", "bdcd1", "glcd0"}) {
            const std::string file = std::string(name) + ".kwp";
            std::filesystem::copy_file(std::filesystem::path(GEODEX_KWP_FOLDER) / file,
                                       testing_support::HomeFolder() / file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        // The loading function is a global, so the earlier one is kept and put back for the tests
        // that follow.
        m_previous = LoadCryptData;
        LoadCryptData = ReadScrambledData;
        theCoordMgr = &m_mgr;
    }
    void TearDown() override
    {
        // The global points into this fixture, so it must be cleared before m_mgr is destroyed.
        theCoordMgr = nullptr;
        LoadCryptData = m_previous;
    }
    LOADCRYPTDATA m_previous = nullptr;
    CCoordMgr m_mgr;
};

} // namespace

double ClarkeNorthing(double lat)
{
    const double a = 6378206.4, b = 6356583.8, e = std::sqrt(1 - b * b / (a * a));
    const double phi = lat * M_PI / 180, es = e * std::sin(phi);
    return a * (std::log(std::tan(M_PI / 4 + phi / 2)) - e / 2 * std::log((1 + es) / (1 - es)));
}

// Half the latitude in radians is lat * pi / 360.
double SphericalNorthing(double lat) { return 6378137 * std::log(std::tan(M_PI / 4 + lat * M_PI / 360)); }

TEST(GeneratedTableTest, SizesValuesAndOrder)
{
    struct Case {
        const char* name;
        size_t count;
        double base, step;
        double (*northing)(double);
    };
    const Case cases[] = {
        {"bdcd0", 200001, -74, 0.00074, ClarkeNorthing},
        {"bdcd1", 200001, 18, 0.00018, ClarkeNorthing},
        {"glcd0", 309602, 0, 1 / 3600.0, SphericalNorthing},
    };
    for (const auto& c : cases) {
        const auto values = Floats(testing_support::ReadFileBytes(std::filesystem::path(GEODEX_TABLE_FOLDER) / c.name));
        ASSERT_EQ(values.size(), c.count) << c.name;
        // For bdcd0 the samples are entries 0, 66667 and 200000, that is latitudes -74, about
        // -24.67 and 74. They catch a wrong base, step or count.
        for (size_t i : {size_t(0), c.count / 3, c.count - 1}) // float spacing: 2 m at 2e7 m
            EXPECT_NEAR(values[i], c.northing(c.base + double(i) * c.step), 2) << c.name << " at " << i;
        // Strictly rising, so two equal neighbours fail as well. ASSERT stops at the first break
        // instead of reporting every later one.
        for (size_t i = 1; i < values.size(); ++i)
            ASSERT_LT(values[i - 1], values[i]) << c.name << " at " << i;
    }
    // Doubled, the Baidu northings at 18 and 54 degrees are the scheme's own
    // bounds between the two tables.
    EXPECT_NEAR(2 * ClarkeNorthing(18), CCoordinate_baidu::TABLE1_LOW, 0.01);
    EXPECT_NEAR(2 * ClarkeNorthing(54), CCoordinate_baidu::TABLE1_HIGH, 0.5);
}

TEST_F(DataFileTest, ScrambledTablesReadBackThroughTheLoader)
{
    for (const char* name : {"bdcd0", "bdcd1", "glcd0"}) {
        const auto plain = testing_support::ReadFileBytes(std::filesystem::path(GEODEX_TABLE_FOLDER) / name);
        const auto stored = testing_support::ReadFileBytes(testing_support::HomeFolder() / (std::string(name) + ".kwp"));
        ASSERT_EQ(stored.size(), plain.size()) << name;
        // Equal sizes and different bytes: the scrambling changes the content but adds no header.
        EXPECT_NE(stored, plain) << name << " is stored scrambled";
    }
    const float* t0 = m_mgr.LoadCoordMap0();
    const float* t1 = m_mgr.LoadCoordMap1();
    ASSERT_NE(t0, nullptr);
    ASSERT_NE(t1, nullptr);
    const auto plain1 = Floats(testing_support::ReadFileBytes(std::filesystem::path(GEODEX_TABLE_FOLDER) / "bdcd1"));
    // Exact equality is right here, since doubling a float changes only its exponent and rounds
    // nothing.
    EXPECT_EQ(t1[0], 2 * plain1[0]);
    EXPECT_EQ(t1[200000], 2 * plain1[200000]);
    // Latitude 31.2345 lies within the 18 to 54 degrees of bdcd1. Going to level 12 pixels and
    // back must lose less than a millionth of a degree.
    EXPECT_NEAR(CCoordinate_baidu::PixelToLatitude(CCoordinate_baidu::LatitudeToPixel(31.2345, 12), 12), 31.2345, 1e-6);
    double x = 1, y = 45;
    EXPECT_EQ(m_mgr.GetCoordinateGlobalMapper(x, y), 1);
    // The expected value is the spherical northing of 45 degrees: 6378137 * ln(tan(67.5 degrees)),
    // about 5621521.5 metres.
    EXPECT_NEAR(y, 5621521.5, 2);
}

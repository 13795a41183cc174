#include "planview/DILines.h"
#include "planview/tests/ScopedOption.h"

#include "geodex/Math.h"
#include "terrainkit/SRTM.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using V2 = CVec2Temp<double>;

constexpr int TILE = 1201;

// An SRTM tile N00E000 written byte by byte (big-endian samples from the
// north-west corner): the height is the sample's column, so it grows by one
// metre every three arc seconds eastwards.
fs::path WriteEquatorTile()
{
    const fs::path dem = ts::MakeTempFolder("lines-dem");
    fs::create_directories(dem / "srtm");
    std::vector<unsigned char> bytes;
    bytes.reserve(size_t(TILE) * TILE * 2);
    for (int row = 0; row < TILE; ++row)
        for (int col = 0; col < TILE; ++col) {
            bytes.push_back((unsigned char)(col >> 8));
            bytes.push_back((unsigned char)(col & 0xff));
        }
    ts::WriteFileBytes(dem / "srtm" / "N00E000.hgt", bytes);
    return dem;
}

// The column of the sample nearest to a longitude of the tile.
float ColumnOf(double lon)
{
    return float(std::floor(lon * (TILE - 1) + 0.5));
}

class ScopedSrtm {
public:
    explicit ScopedSrtm(const fs::path& folder) : m_option("lines-dem-option"), m_srtm(folder.c_str())
    {
        theOption->m_nDemSource = 1;
        m_previous = theSrtm;
        theSrtm = &m_srtm;
    }
    ~ScopedSrtm() { theSrtm = m_previous; }
    ScopedSrtm(const ScopedSrtm&) = delete;
    ScopedSrtm& operator=(const ScopedSrtm&) = delete;

private:
    ScopedOption m_option;
    CSRTM m_srtm;
    CSRTM* m_previous = nullptr;
};

} // namespace

TEST(LinesElevation, AddPointTakesTheGroundHeightForNoData)
{
    ScopedSrtm srtm(WriteEquatorTile());
    std::vector<V2> two{{0.1, 0.5}, {0.2, 0.5}};
    std::vector<float> heights{1, 2};
    CDILines line(two, &heights, "l");
    line.AddPoint(V2(0.3, 0.5), CSRTM::NO_DATA);
    line.AddPoint(V2(0.4, 0.5), 55);
    EXPECT_EQ(line.m_vAltitudes, (std::vector<float>{1, 2, ColumnOf(0.3), 55}));
    // A point without a tile keeps the no-data height.
    line.AddPoint(V2(5.5, 5.5), CSRTM::NO_DATA);
    EXPECT_EQ(line.m_vAltitudes.back(), CSRTM::NO_DATA);

    line.UpdateElevation();
    ASSERT_EQ(line.m_vAltitudes.size(), 5u);
    EXPECT_EQ(line.m_vAltitudes[0], ColumnOf(0.1));
    EXPECT_EQ(line.m_vAltitudes[3], ColumnOf(0.4));
}

TEST(LinesElevation, ProfileEveryStepKilometres)
{
    ScopedSrtm srtm(WriteEquatorTile());
    std::vector<V2> vertices{{0.1, 0.5}, {0.2, 0.5}, {0.2, 0.52}};
    CDILines line(vertices, nullptr, "p");
    struct Row {
        float step;
        size_t first;  // samples between the first two vertices
    } rows[] = {{1, 11}, {2.5f, 4}, {0, 0}, {-1, 0}};
    const double leg = CMath::CalculateDistance(0.1, 0.5, 0.2, 0.5);
    ASSERT_GT(leg, 11);
    ASSERT_LT(leg, 12);
    for (const Row& row : rows) {
        std::vector<D3DXVECTOR3> out;
        line.GetAltitudeByLine(out, row.step);
        ASSERT_GE(out.size(), 3u + row.first) << row.step;
        EXPECT_FLOAT_EQ(out[0].x, 0.1f);
        EXPECT_EQ(out[0].z, ColumnOf(0.1));
        // The samples of the first leg lie step km apart on it, each with its height.
        for (size_t i = 1; i <= row.first; ++i) {
            EXPECT_NEAR(out[i].y, 0.5, 1e-4);
            EXPECT_NEAR(CMath::CalculateDistance(out[i - 1].x, out[i - 1].y, out[i].x, out[i].y), row.step, 0.01);
            EXPECT_EQ(out[i].z, ColumnOf(out[i].x)) << i;
        }
        EXPECT_FLOAT_EQ(out[row.first + 1].x, 0.2f);
        EXPECT_FLOAT_EQ(out.back().y, 0.52f);
        if (row.step <= 0) {
            EXPECT_EQ(out.size(), 3u);
        }
    }
    CDILines empty;
    std::vector<D3DXVECTOR3> none;
    empty.GetAltitudeByLine(none, 1);
    EXPECT_TRUE(none.empty());
}

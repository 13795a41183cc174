// The elevation section over a DEM tile the test writes: the samples take
// the tile's heights, the plot draws them where their heights are, and the
// summary gives the line's length and its lowest and highest point.

#include "fieldcalc/DlgSection.h"

#include "geodex/Math.h"
#include "planview/DILines.h"
#include "planview/DIText.h"
#include "terrainkit/SRTM.h"
#include "testing/Testing.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using V2 = CVec2Temp<double>;

constexpr int TILE = 1201;

// SRTM tile N00E000 whose height is the sample's column: one metre more
// every three arc seconds eastwards.
fs::path WriteEquatorTile()
{
    const fs::path dem = ts::MakeTempFolder("section-dem");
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

float DemHeight(double lon) { return float(std::floor(lon * (TILE - 1) + 0.5)); }

class Section : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_srtm = std::make_unique<CSRTM>(WriteEquatorTile().c_str());
        m_previous = theSrtm;
        theSrtm = m_srtm.get();
    }
    void TearDown() override { theSrtm = m_previous; }

    std::unique_ptr<CSRTM> m_srtm;
    CSRTM* m_previous = nullptr;
};

bool IsCurveColour(QRgb c) { return qBlue(c) > 150 && qRed(c) < 80 && qGreen(c) < 160; }

} // namespace

TEST_F(Section, HeightsLengthAndExtremesAreTheLines)
{
    // West to east and back a little: the highest point is the middle vertex.
    std::vector<V2> vertices{{0.10, 0.5}, {0.40, 0.5}, {0.25, 0.6}};
    CDILines line(vertices, nullptr, "剖面线");
    CDlgSection dialog;
    dialog.resize(800, 400);
    dialog.SetLines(&line);

    const auto& samples = dialog.GetSamples();
    ASSERT_GE(samples.size(), size_t(CDlgSection::SAMPLES / 2));
    ASSERT_LE(samples.size(), size_t(CDlgSection::SAMPLES * 2));
    for (const auto& s : samples)
        ASSERT_EQ(s.metres, DemHeight(s.lon)) << s.lon;

    const double length = CMath::CalculateDistance(0.10, 0.5, 0.40, 0.5) + CMath::CalculateDistance(0.40, 0.5, 0.25, 0.6);
    EXPECT_NEAR(dialog.GetLength(), length, 1e-9);
    EXPECT_NEAR(samples.back().km, length, length * 1e-3);
    ASSERT_GE(dialog.GetLowest(), 0);
    EXPECT_EQ(samples[size_t(dialog.GetLowest())].metres, DemHeight(0.10));
    EXPECT_EQ(samples[size_t(dialog.GetHighest())].metres, DemHeight(0.40));
    EXPECT_NEAR(samples[size_t(dialog.GetHighest())].lon, 0.40, 1e-6);
    EXPECT_NE(dialog.GetSummary().Find("最低: 120 米"), -1) << dialog.GetSummary().GetString();
    EXPECT_NE(dialog.GetSummary().Find("最高: 480 米"), -1) << dialog.GetSummary().GetString();

    // The drawn curve passes through every sample at its height.
    const QImage picture = dialog.GetPlot()->grab().toImage();
    const QRectF area = dialog.PlotArea();
    const double metresPerPixel = (dialog.GetAxisTop() - dialog.GetAxisBottom()) / area.height();
    for (size_t i = 0; i < samples.size(); i += 7) {
        const QPointF at = dialog.PointOf(i);
        const double drawn = dialog.GetAxisBottom() + (area.bottom() - at.y()) * metresPerPixel;
        EXPECT_NEAR(drawn, samples[i].metres, 1e-3) << i;
        bool found = false;
        for (int dx = -1; dx <= 1 && !found; ++dx)
            for (int dy = -1; dy <= 1 && !found; ++dy)
                found = IsCurveColour(picture.pixel(int(std::lround(at.x())) + dx, int(std::lround(at.y())) + dy));
        EXPECT_TRUE(found) << "sample " << i << " at " << at.x() << "," << at.y();
    }
}

TEST_F(Section, OtherItemsEmptyTheWindow)
{
    std::vector<V2> vertices{{0.10, 0.5}, {0.20, 0.5}};
    CDILines line(vertices, nullptr, "l");
    CDIText text(V2(0.1, 0.5), "t", "t");
    CDlgSection dialog;
    dialog.SetLines(&line);
    EXPECT_FALSE(dialog.GetSamples().empty());
    dialog.SetLines(&text);
    EXPECT_TRUE(dialog.GetSamples().empty());
    EXPECT_EQ(dialog.GetLowest(), -1);
    dialog.SetLines(nullptr);
    EXPECT_TRUE(dialog.GetSamples().empty());
}

// The 3D orbit: its step, the line's points as the propagator gives them
// around an injected present, the icon, a record without motion, and the
// point's travel in a second.

#include "SpherendTestSupport.h"

#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"
#include "spherend/3DOrbit.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstring>

using namespace DirectX;

namespace {

constexpr double DEG = M_PI / 180;

// A satellite of 15.5 revolutions a day on a low, nearly circular orbit.
void Fill(CTLE& tle)
{
    tle.m_nCatalog = 25544;
    tle.m_strName = "TEST SAT";
    tle.m_dInclination = 51.64 * DEG;
    tle.m_dRaan = 120.0 * DEG;
    tle.m_dEccentricity = 0.0006;
    tle.m_dArgPerigee = 80.0 * DEG;
    tle.m_dMeanAnomaly = 30.0 * DEG;
    tle.m_dMeanMotion = 15.5 * 2 * M_PI / 1440;
    tle.m_dEpoch = 26350.5;
    tle.m_dEpochJD = CSGP_Time::Julian_Date_of_Epoch(tle.m_dEpoch);
    tle.m_nColor = int(0xffff8000);
}

struct LineVertex {
    float x, y, z;
    std::uint32_t colour;
};

D3DXVECTOR3 Position(const CTLE& tle, double date)
{
    CSGP sgp;
    sgp.CloneTLE(&tle);
    sgp.Calculate_Pos(date);
    D3DXVECTOR3 p;
    sgp.GetECEF(p);
    return p;
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

class Orbit3D : public SpherendTest {};

TEST_F(Orbit3D, LineCoversOneRevolutionFromAThirdBeforeNow)
{
    C3DOrbit orbit;
    Fill(orbit);
    const double now = orbit.m_dEpochJD + 0.25;
    orbit.m_clock = [now] { return now; };
    EXPECT_NEAR(orbit.StepDays() * 86400, 15.48, 0.01);
    EXPECT_NEAR(C3DOrbit::BEFORE * orbit.StepDays() * 1440, 31.0, 0.1); // minutes before now
    orbit.LoadLines();
    ASSERT_NE(orbit.m_pLineVB, nullptr);
    ASSERT_EQ(orbit.m_pLineVB->GetSize(), 360u * 16u);
    std::vector<LineVertex> line(360);
    void* data = nullptr;
    orbit.m_pLineVB->Lock(0, 0, &data, D3DLOCK_READONLY);
    std::memcpy(line.data(), data, line.size() * sizeof(LineVertex));
    orbit.m_pLineVB->Unlock();
    const double step = orbit.StepDays();
    // The date advances by one step a point.
    std::vector<double> dates(360);
    double date = now - 120 * step;
    for (double& d : dates) {
        d = date;
        date += step;
    }
    EXPECT_NEAR(dates[120], now, 1e-6); // within a tenth of a second
    for (int i : {0, 1, 120, 359}) {
        const D3DXVECTOR3 expected = Position(orbit, dates[size_t(i)]);
        EXPECT_LT(Distance(D3DXVECTOR3(line[size_t(i)].x, line[size_t(i)].y, line[size_t(i)].z), expected), 0.01f) << i;
        EXPECT_EQ(line[size_t(i)].colour, 0xffff8000u);
    }
    // The icon is not there: no sprite.
    EXPECT_EQ(orbit.m_pIcon, nullptr);
}

TEST_F(Orbit3D, RunMovesThePointByOneSecondOfTravel)
{
    C3DOrbit orbit;
    Fill(orbit);
    double now = orbit.m_dEpochJD + 0.25;
    orbit.m_clock = [&now] { return now; };
    orbit.LoadLines();
    orbit.Run();
    const D3DXVECTOR3 first = orbit.m_vPosition;
    EXPECT_LT(Distance(first, Position(orbit, now)), 0.01f);
    now += 1.0 / 86400;
    orbit.Run();
    const float travel = Distance(first, orbit.m_vPosition);
    EXPECT_NEAR(travel, Distance(Position(orbit, now - 1.0 / 86400), Position(orbit, now)), 0.01f);
    EXPECT_GT(travel, 6.5f); // km in a second on a low orbit, over the turning ground
    EXPECT_LT(travel, 8.5f);
    EXPECT_FLOAT_EQ(orbit.m_matPosition._41, orbit.m_vPosition.x);
}

TEST_F(Orbit3D, IconIsLoadedAndARecordWithoutMotionHasNoLine)
{
    const auto folder = testing_support::MakeTempFolder("orbit-icon");
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::yellow);
    ASSERT_TRUE(icon.save(QString::fromStdString((folder / "sat1.png").string())));
    C3DOrbit orbit;
    Fill(orbit);
    orbit.m_strIconPath = (folder / "sat1.png").c_str();
    orbit.LoadLines();
    EXPECT_NE(orbit.m_pIcon, nullptr);
    EXPECT_NE(orbit.m_pLineVB, nullptr);

    C3DOrbit still;
    Fill(still);
    still.m_dMeanMotion = 0;
    still.LoadLines();
    EXPECT_EQ(still.StepDays(), 0);
    EXPECT_EQ(still.m_pLineVB, nullptr);
    still.Run(); // nothing to move
    EXPECT_EQ(still.m_vPosition.x, 0);
    still.Render();
}

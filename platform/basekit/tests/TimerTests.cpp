#include "basekit/Timer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct FakeClock {
    std::uint64_t now = 1000;
    CTimer::Clock Get()
    {
        return [this] { return now; };
    }
};

} // namespace

TEST(TimerTest, PlaybackTimeRunsOnlyWhileSwitchedOnAndScalesWithSpeed)
{
    FakeClock clock;
    CTimer timer(clock.Get());
    CTimer::DRAW_ITEM_RUN& run = timer.m_drawItemRun;
    EXPECT_FALSE(run.Go());
    clock.now += 500;
    EXPECT_EQ(run.GetTime(), 0u) << "off: no time passes";

    run.Switch();
    EXPECT_EQ(run.m_nRunning, 1);
    clock.now += 1000;
    EXPECT_TRUE(run.Go());
    EXPECT_EQ(run.GetTime(), 1000u);

    run.m_fSpeed *= 1.5f; // command 32904 writes it directly
    clock.now += 1000;
    EXPECT_EQ(run.GetTime(), 2500u);

    run.Switch(); // pause keeps the time
    clock.now += 5000;
    EXPECT_FALSE(run.Go());
    EXPECT_EQ(run.GetTime(), 2500u);

    run.Switch();
    run.m_fSpeed = 1.0f;
    clock.now += 100;
    EXPECT_EQ(run.GetTime(), 2600u);

    run.Stop();
    EXPECT_EQ(run.m_nRunning, 0);
    clock.now += 100;
    EXPECT_EQ(run.GetTime(), 0u);
}

TEST(TimerTest, ARunningFlagSetDirectlyStartsCountingFromTheNextLook)
{
    FakeClock clock;
    CTimer timer(clock.Get());
    clock.now += 700;
    timer.m_drawItemRun.m_nRunning = 1;
    EXPECT_TRUE(timer.m_drawItemRun.Go());
    EXPECT_EQ(timer.m_drawItemRun.GetTime(), 0u);
    clock.now += 40;
    EXPECT_EQ(timer.m_drawItemRun.GetTime(), 40u);
}

TEST(TimerTest, TheGlobalStartsNull)
{
    EXPECT_EQ(theTimer, nullptr);
}

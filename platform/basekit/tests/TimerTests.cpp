/*
 * Drives the playback clock with a hand-moved time source, so elapsed times can be compared
 * exactly and no test sleeps. Playback time grows by real time multiplied by the speed, and only
 * while the running flag is set. Each test moves the fake clock, acts on the run state and reads
 * the total back, so the order of those steps decides the expected number.
 */
#include "basekit/Timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace {

// The returned function reads this object through its pointer, so the clock must outlive the
// timer; the tests declare it first.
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

    // The 1000 ms already read stay as they are and only later time is scaled: 1000 + 1000 * 1.5 =
    // 2500.
    run.m_fSpeed *= 1.5f; // written directly
    clock.now += 1000;
    EXPECT_EQ(run.GetTime(), 2500u);

    run.Switch(); // pause keeps the time
    clock.now += 5000;
    EXPECT_FALSE(run.Go());
    EXPECT_EQ(run.GetTime(), 2500u);

    // The 5000 ms of the pause add nothing: 2500 + 100 at normal speed gives 2600.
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
    // The 700 ms before the flag was set must not count; the first Go() only marks the starting
    // point.
    timer.m_drawItemRun.m_nRunning = 1;
    EXPECT_TRUE(timer.m_drawItemRun.Go());
    EXPECT_EQ(timer.m_drawItemRun.GetTime(), 0u);
    clock.now += 40;
    EXPECT_EQ(timer.m_drawItemRun.GetTime(), 40u);
}

TEST(TimerTest, StartAndPauseSayWhatTheyWantWhateverTheStateIs)
{
    FakeClock clock;
    CTimer timer(clock.Get());
    CTimer::DRAW_ITEM_RUN& run = timer.m_drawItemRun;
    // The steps share one run and build on each other, so each expected time depends on the rows
    // before it.
    struct Step {
        void (CTimer::DRAW_ITEM_RUN::*action)();
        int running;
        std::uint64_t time; // after 1000 ms more
    } const steps[] = {
        {&CTimer::DRAW_ITEM_RUN::Pause, 0, 0},    // pause while off stays off
        {&CTimer::DRAW_ITEM_RUN::Start, 1, 1000},
        {&CTimer::DRAW_ITEM_RUN::Start, 1, 2000}, // a second start neither stops nor restarts
        {&CTimer::DRAW_ITEM_RUN::Pause, 0, 2000},
        {&CTimer::DRAW_ITEM_RUN::Pause, 0, 2000},
        {&CTimer::DRAW_ITEM_RUN::Start, 1, 3000}, // on from where it was paused
        {&CTimer::DRAW_ITEM_RUN::Stop, 0, 0},
        {&CTimer::DRAW_ITEM_RUN::Start, 1, 1000}, // after a stop, from the start time
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        (run.*steps[i].action)();
        EXPECT_EQ(run.m_nRunning, steps[i].running) << "step " << i;
        clock.now += 1000;
        EXPECT_EQ(run.GetTime(), steps[i].time) << "step " << i;
    }
}

TEST(TimerTest, ASpeedChangeCountsFromTheChangeOn)
{
    // Covers the floor of 0.000001 as well: a speed at or just above it does not drop below.
    struct Row {
        void (CTimer::DRAW_ITEM_RUN::*change)();
        float from, to;
    } const rows[] = {
        {&CTimer::DRAW_ITEM_RUN::Faster, 1.0f, 1.5f},
        {&CTimer::DRAW_ITEM_RUN::Slower, 1.0f, 0.5f},
        {&CTimer::DRAW_ITEM_RUN::Slower, 0.000001f, 0.000001f},
        {&CTimer::DRAW_ITEM_RUN::Slower, 0.0000015f, 0.000001f},
        {&CTimer::DRAW_ITEM_RUN::NormalSpeed, 4.0f, 1.0f},
    };
    for (const Row& row : rows) {
        FakeClock clock;
        CTimer timer(clock.Get());
        CTimer::DRAW_ITEM_RUN& run = timer.m_drawItemRun;
        run.m_fSpeed = row.from;
        run.Start();
        // Nobody looks at the clock for a second before the change.
        clock.now += 1000;
        (run.*row.change)();
        EXPECT_FLOAT_EQ(run.m_fSpeed, row.to);
        clock.now += 1000;
        // The second before the change counts at the old speed, the one after at the new: Faster
        // gives 1000 + 1500 = 2500. At the tiny speeds the sum is cut to 0.
        EXPECT_EQ(run.GetTime(), std::uint64_t(1000.0 * row.from + 1000.0 * row.to)) << row.from << " -> " << row.to;
    }
}

TEST(TimerTest, TheGlobalStartsNull)
{
    EXPECT_EQ(theTimer, nullptr);
}

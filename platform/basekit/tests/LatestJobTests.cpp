// The latest-build job: the work off the interface thread, the take on it,
// a newer build stopping and dropping an older one, and Close dropping what
// is still queued.

#include "basekit/LatestJob.h"

#include "testing/Gate.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <thread>
#include <vector>

using testing_support::Gate;
using testing_support::WaitFor;

namespace {

// Until the worker has ended, without turning the event loop: what it
// posted stays queued.
bool WorkerEnded(CLatestJob& job)
{
    Gate never;
    never.WaitOr([&] { return !job.Thread().IsRunning(); });
    return !job.Thread().IsRunning();
}

} // namespace

TEST(LatestJob, TheWorkRunsOffTheContextsThreadAndTheTakeOnIt)
{
    QObject context;
    CLatestJob job("LatestJobTest");
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> workOff{false};
    bool takeOn = false;
    int takes = 0;
    job.Start(
        &context,
        [&](const CLatestJob::STOP&) {
            workOff = std::this_thread::get_id() != ui;
            return true;
        },
        [&] {
            takeOn = std::this_thread::get_id() == ui;
            ++takes;
        });
    EXPECT_TRUE(job.IsBusy());
    ASSERT_TRUE(WaitFor([&] { return !job.IsBusy(); }));
    EXPECT_TRUE(workOff);
    EXPECT_TRUE(takeOn);
    EXPECT_EQ(takes, 1);
}

// A newer build asks the running one to stop and waits for it; a result the
// older one posted before the newer build started is dropped as well. Only
// the newer one's take runs.
TEST(LatestJob, ANewerBuildStopsTheRunningOneAndDropsWhatAnOlderOnePosted)
{
    QObject context;
    CLatestJob job("LatestJobTest");
    std::vector<int> taken;
    std::atomic<bool> stopSeen{false};
    Gate holding;
    job.Start(
        &context,
        [&](const CLatestJob::STOP& stop) {
            holding.Open();
            Gate never;
            stopSeen = !never.WaitOr(stop);
            return !stopSeen;
        },
        [&] { taken.push_back(1); });
    ASSERT_TRUE(holding.Wait());

    // The second finishes and posts before the third starts.
    job.Start(&context, [](const CLatestJob::STOP&) { return true; }, [&] { taken.push_back(2); });
    EXPECT_TRUE(stopSeen);
    ASSERT_TRUE(WorkerEnded(job));
    Gate go;
    job.Start(
        &context, [&](const CLatestJob::STOP& stop) { return go.WaitOr(stop); }, [&] { taken.push_back(3); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(taken.empty());
    EXPECT_TRUE(job.IsBusy());
    go.Open();
    ASSERT_TRUE(WaitFor([&] { return !job.IsBusy(); }));
    EXPECT_EQ(taken, std::vector<int>{3});
}

// Close drops a result still queued; a build that came to nothing ends
// without a take. Neither is busy afterwards.
TEST(LatestJob, CloseDropsAQueuedResultAndNothingEndsWithoutATake)
{
    QObject context;
    CLatestJob job("LatestJobTest");
    int takes = 0;
    job.Start(&context, [](const CLatestJob::STOP&) { return true; }, [&] { ++takes; });
    ASSERT_TRUE(WorkerEnded(job));
    job.Close();
    EXPECT_FALSE(job.IsBusy());
    QCoreApplication::processEvents();
    EXPECT_EQ(takes, 0);

    job.Start(&context, [](const CLatestJob::STOP&) { return false; }, [&] { ++takes; });
    ASSERT_TRUE(WaitFor([&] { return !job.IsBusy(); }));
    EXPECT_EQ(takes, 0);
}

// Destroyed with a result queued: the take never runs.
TEST(LatestJob, AResultQueuedWhenTheJobGoesIsNeverTaken)
{
    QObject context;
    int takes = 0;
    {
        CLatestJob job("LatestJobTest");
        job.Start(&context, [](const CLatestJob::STOP&) { return true; }, [&] { ++takes; });
        ASSERT_TRUE(WorkerEnded(job));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(takes, 0);
}

/*
 * Checks that the lock can be entered again by its owner, counts its holds, shuts out other
 * threads and is released by CSingleLock's destructor. The threads report through atomics, because
 * the main thread reads some of them before the join.
 */
#include "win/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(CCriticalSectionTest, ReentersOnTheSameThread)
{
    CCriticalSection cs;
    CSingleLock outer(&cs, TRUE);
    {
        CSingleLock inner(&cs, TRUE);
        EXPECT_TRUE(inner.IsLocked());
    }
    EXPECT_TRUE(outer.IsLocked());
}

TEST(CCriticalSectionTest, ExcludesAnotherThread)
{
    CCriticalSection cs;
    std::atomic<bool> otherGotIt{false};
    std::atomic<bool> otherTried{false};
    std::atomic<bool> tried{false};
    cs.Lock();
    cs.Lock(); // held twice: one Unlock must not free it
    std::thread t([&] {
        otherTried = !cs.TryLock();
        tried = true;
        CSingleLock lock(&cs, TRUE);
        otherGotIt = true;
    });
    // The other thread must have tried while both holds stand, however late
    // a loaded machine starts it.
    while (!tried)
        std::this_thread::yield();
    cs.Unlock();
    // Gives the waiting thread time to get in wrongly after the first Unlock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherGotIt);
    cs.Unlock();
    t.join();
    EXPECT_TRUE(otherTried);
    EXPECT_TRUE(otherGotIt);
}

TEST(CCriticalSectionTest, SingleLockReleasesOnScopeExit)
{
    CCriticalSection cs;
    {
        CSingleLock lock(&cs, TRUE);
    }
    std::atomic<bool> free{false};
    // Another thread must try, since this one could re-enter the lock even if it were still held.
    std::thread t([&] {
        free = cs.TryLock();
        if (free)
            cs.Unlock();
    });
    t.join();
    EXPECT_TRUE(free);
}

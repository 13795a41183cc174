/*
 * Runs real threads through start, quit request, close and restart, and checks the events they
 * wait on and the message boxes they raise. A procedure normally reports ready, works until the
 * quit is requested, then announces its exit; CloseThread makes the request and waits up to its
 * time-out. Results cross threads in atomics that are read after a close or a bounded wait. The
 * last tests also need the GUI thread's event loop, which they turn by hand to control when a box
 * can appear.
 */
#include "basekit/ThreadEx.h"
#include "basekit/Trace.h"
#include "testing/Testing.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

using testing_support::ThreadNames;

// A well-behaved thread with its object and its results in one place. The procedure uses this
// struct through a raw pointer, so it must outlive the thread.
struct Worker {
    CThreadEx thread;
    std::atomic<int> passes{0};
    std::atomic<bool> sawQuit{false};

    static UINT Proc(LPVOID param)
    {
        auto* self = static_cast<Worker*>(param);
        self->thread.ReportReady();
        while (!self->thread.IsRequestQuited(5))
            ++self->passes;
        // Set before the exit is announced, so a successful CloseThread guarantees that the test
        // sees it.
        self->sawQuit = true;
        self->thread.OnThreadExit();
        return 0;
    }
};

} // namespace

TEST(ThreadExTest, StartsReadyNamedAndQuitsWithinTheTimeOut)
{
    Worker w;
    ASSERT_TRUE(w.thread.StartThread("LoadMapImage", &Worker::Proc, &w, THREAD_PRIORITY_NORMAL));
    EXPECT_TRUE(w.thread.IsRunning());
    EXPECT_TRUE(ThreadNames().count("LoadMapImage"));
    EXPECT_FALSE(w.thread.GetQuitEvent()->IsSignaled());

    EXPECT_TRUE(w.thread.CloseThread(3000));
    EXPECT_TRUE(w.sawQuit);
    EXPECT_FALSE(w.thread.IsRunning());
    EXPECT_FALSE(ThreadNames().count("LoadMapImage"));
}

TEST(ThreadExTest, LongNamesAreCutToWhatTheKernelKeepsAndLowPriorityRuns)
{
    Worker w;
    ASSERT_TRUE(w.thread.StartThread("DrawItemUpdatePoints", &Worker::Proc, &w, THREAD_PRIORITY_LOWEST));
    // Linux keeps 15 characters of a thread name plus the terminator, so the 20 of
    // "DrawItemUpdatePoints" end after the P.
    EXPECT_TRUE(ThreadNames().count("DrawItemUpdateP"));
    EXPECT_TRUE(w.thread.CloseThread(3000));
}

TEST(ThreadExTest, QuitEventCanBeWaitedOnWithAnotherEvent)
{
    CThreadEx thread;
    CEvent work; // auto-reset
    std::atomic<int> woken{0};
    std::atomic<int> result{-1};
    ASSERT_TRUE(thread.StartThread("LoadDrawItem", [&]() -> UINT {
        thread.ReportReady();
        for (;;) {
            // The quit event stands first, so WAIT_OBJECT_0 means quit and any other result counts
            // as work.
            const DWORD r = WaitForMultipleObjects({thread.GetQuitEvent(), &work}, INFINITE);
            if (r == WAIT_OBJECT_0) {
                result = 0;
                break;
            }
            ++woken;
        }
        thread.OnThreadExit();
        return 0;
    }));
    work.SetEvent();
    // Polls for about a second at least before giving up, and goes on as soon as the worker has
    // woken.
    for (int i = 0; i < 200 && woken == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(work.IsSignaled()) << "auto-reset: consumed by the wait";
    EXPECT_TRUE(thread.CloseThread(3000));
    EXPECT_EQ(result, 0);
}

TEST(ThreadExTest, AProcedureThatIgnoresTheQuitIsLeftAfterTheTimeOut)
{
    LogToStderr(false);
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    {
        auto thread = std::make_unique<CThreadEx>();
        // The procedure needs the address of its own object, which it still uses after the failed
        // close.
        CThreadEx* t = thread.get();
        ASSERT_TRUE(thread->StartThread("Stubborn", [&, t]() -> UINT {
            t->ReportReady();
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Still asks its object after the close gave up on it.
            EXPECT_TRUE(t->IsRequestQuited(0));
            t->OnThreadExit();
            finished = true;
            return 0;
        }));
        const auto before = std::chrono::steady_clock::now();
        // The procedure never looks at the quit until released, so 50 ms run out and the close
        // returns false with the thread still running.
        EXPECT_FALSE(thread->CloseThread(50));
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_TRUE(thread->IsRunning());
        EXPECT_FALSE(thread->StartThread("Second", [] { return 0u; })) << "one thread an object";
        // Releases the procedure while this thread is already blocked in the destructor. The flag
        // lives outside the block, so it is still there when the helper sets it.
        std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release = true;
        }).detach();
        // Destroying the object waits for the procedure instead of pulling
        // the object away under it.
    }
    // True right after the block only if the destructor waited for the procedure to end.
    EXPECT_TRUE(finished);
    LogToStderr(true);
}

TEST(ThreadExTest, RestartsAfterAClose)
{
    Worker w;
    for (int round = 0; round < 3; ++round) {
        // Cleared each round, or the true left by the round before would hide a worker that never
        // saw its quit.
        w.sawQuit = false;
        ASSERT_TRUE(w.thread.StartThread("OrbitCalcThread", &Worker::Proc, &w));
        EXPECT_TRUE(w.thread.CloseThread(INFINITE));
        EXPECT_TRUE(w.sawQuit);
    }
}

TEST(ThreadExTest, ProcedureThatEndsWithoutReportingStillReturns)
{
    CThreadEx thread;
    // The procedure ends without ReportReady, so StartThread must not depend on that report alone
    // to return.
    EXPECT_TRUE(thread.StartThread("Quick", [] { return 0u; }));
    EXPECT_TRUE(thread.CloseThread(3000));
    EXPECT_FALSE(thread.IsRunning());
}

TEST(EventTest, ManualResetStaysAndAutoResetIsConsumedOnce)
{
    // The arguments are initial state and manual reset: both events start unsignaled, and only the
    // first stays set after a wait.
    CEvent manual(FALSE, TRUE), automatic;
    EXPECT_EQ(WaitForSingleObject(&manual, 0), WAIT_TIMEOUT);
    manual.SetEvent();
    automatic.SetEvent();
    EXPECT_EQ(WaitForSingleObject(&manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(&manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(&automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(&automatic, 10), WAIT_TIMEOUT);
    // The automatic event was used up above, so the wait for either one reports index 1, the
    // manual event.
    CEvent* both[] = {&automatic, &manual};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
}

// A worker's question waits for the user, but not past its owner's close: a
// GUI thread that closes the worker without running its events is not waited
// on in turn, and the question given up is never shown.
TEST(ThreadExTest, AWorkersQuestionGivesWayToItsClose)
{
    MessageBoxAnswerer previous = SetMessageBoxAnswerer({}); // the real box
    std::atomic<int> answer{0};
    CEvent asking(FALSE, TRUE);
    CThreadEx thread;
    ASSERT_TRUE(thread.StartThread("asks", [&]() -> UINT {
        thread.ReportReady();
        asking.SetEvent();
        answer = AfxMessageBox("继续下载吗?", MB_YESNO);
        return 0;
    }));
    // Makes sure the worker has reached its question before the close begins.
    ASSERT_TRUE(asking.Lock(10000));
    EXPECT_TRUE(thread.CloseThread(20000));
    // IDNO is what the worker gets for a question that was given up, not a user's choice.
    EXPECT_EQ(answer, IDNO);
    // A box still queued would open now that events run.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    SetMessageBoxAnswerer(std::move(previous));
}

// A worker's plain message has one answer: the worker goes on at once, and
// the GUI thread shows it when it next runs its events.
TEST(ThreadExTest, AWorkersMessageDoesNotHoldTheWorker)
{
    MessageBoxAnswerer previous = SetMessageBoxAnswerer({});
    std::atomic<int> answer{0};
    CThreadEx thread;
    ASSERT_TRUE(thread.StartThread("tells", [&]() -> UINT {
        thread.ReportReady();
        answer = AfxMessageBox("下载完成", MB_OK | MB_ICONINFORMATION);
        return 0;
    }));
    // No events have run yet, so the worker can only finish if the message did not wait to be
    // shown.
    EXPECT_TRUE(thread.CloseThread(20000));
    EXPECT_EQ(answer, IDOK);
    QString shown;
    QTimer poll;
    // The box is modal and holds processEvents in its own loop. The timer still fires inside that
    // loop, notes the text and accepts the box so that control returns here.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    poll.start(10);
    for (int i = 0; i < 1000 && shown.isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(shown, QString::fromUtf8("下载完成"));
    SetMessageBoxAnswerer(std::move(previous));
}

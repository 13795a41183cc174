/*
 * Runs a procedure on its own thread and lets the owner wait for its start, ask it to quit and
 * wait for its end. Both sides work on one shared State: setting ready or ended wakes an owner
 * waiting in StartThread or CloseThread, while the quit event is something the procedure has to
 * look at itself. The object can start another thread only after ended is set and the old thread
 * is joined.
 */
#include "basekit/ThreadEx.h"

#include "win/MessageBox.h"

#include "basekit/Trace.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Shared by the object and its thread, so the thread may outlive a close.
struct CThreadEx::State {
    CEvent quit{FALSE, TRUE};
    std::mutex lock;
    std::condition_variable changed;
    bool ready = false;
    bool ended = true; // the procedure has returned (or none was started)
    // May turn false before ended turns true, since OnThreadExit clears it while the procedure is
    // still returning. Waits and restarts therefore go by ended.
    std::atomic<bool> running{false};
    CString name;
};

namespace {

constexpr int kLowestNice = 10;
constexpr DWORD kStartWaitMs = 10000;

void NameThisThread(const CString& name)
{
    // The kernel keeps 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), name.Left(15).GetString());
}

void LowerThisThread(int priority)
{
    // On Linux the nice value belongs to a single thread, so the call names this thread's id.
    // Every negative priority gets the same nice value.
    if (priority < 0)
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kLowestNice);
}

} // namespace

CThreadEx::CThreadEx() : m_state(std::make_shared<State>()) {}

bool CThreadEx::HasEnded() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->ended;
}

CThreadEx::~CThreadEx()
{
    if (m_thread.joinable()) {
        m_state->quit.SetEvent();
        if (!HasEnded())
            AfxTraceTime("thread %s: waiting for its end before its owner goes", m_state->name.GetString());
        // This join has no time limit: a procedure that ignores the quit request holds the
        // destructor here.
        m_thread.join();
    }
}

void CThreadEx::Collect()
{
    // Joining only after ended is set keeps this short, as the thread then has just its last
    // statements to run.
    if (m_thread.joinable() && HasEnded())
        m_thread.join();
}

BOOL CThreadEx::StartThread(const char* name, THREADPROC proc, LPVOID param, int priority)
{
    if (!proc)
        return FALSE;
    return StartThread(name, [proc, param] { return proc(param); }, priority);
}

BOOL CThreadEx::StartThread(const char* name, std::function<UINT()> proc, int priority)
{
    if (!proc)
        return FALSE;
    {
        std::lock_guard guard(m_state->lock);
        if (!m_state->ended)
            return FALSE;
    }
    Collect();
    if (m_thread.joinable())
        return FALSE;

    std::shared_ptr<State> state = m_state;
    // Has to come before the new thread starts: a request left over from the last close would make
    // the new procedure quit at once.
    state->quit.ResetEvent();
    {
        std::lock_guard guard(state->lock);
        state->name = name ? name : "";
        state->ready = false;
        // Cleared before the thread exists; otherwise the wait below could take the previous run's
        // end for this one's.
        state->ended = false;
        state->running = true;
    }
    try {
        m_thread = std::thread([state, proc = std::move(proc), priority, name = state->name] {
            NameThisThread(name);
            LowerThisThread(priority);
            // A question to the user gives way to the owner's close.
            SetThreadQuitCheck([state] { return state->quit.Lock(0) != FALSE; });
            proc();
            state->running = false;
            std::lock_guard guard(state->lock);
            state->ended = true;
            state->changed.notify_all();
        });
    } catch (const std::system_error& e) {
        AfxTraceTime("thread %s: cannot start (%s)", name ? name : "", e.what());
        std::lock_guard guard(state->lock);
        state->running = false;
        state->ended = true;
        return FALSE;
    }

    // The wait also ends on ended, so a procedure that returns without reporting ready does not
    // hold the caller for the full time. After a time-out the thread goes on running and the
    // result is still TRUE.
    std::unique_lock guard(state->lock);
    if (!state->changed.wait_for(guard, std::chrono::milliseconds(kStartWaitMs),
                                 [&] { return state->ready || state->ended; }))
        AfxTraceTime("thread %s: no ready report within %u ms", state->name.GetString(), kStartWaitMs);
    return TRUE;
}

void CThreadEx::ReportReady()
{
    std::lock_guard guard(m_state->lock);
    m_state->ready = true;
    m_state->changed.notify_all();
}

void CThreadEx::OnThreadExit()
{
    m_state->running = false;
}

BOOL CThreadEx::IsRequestQuited(DWORD ms)
{
    // Manual-reset: the wait does not consume the request.
    return m_state->quit.Lock(ms);
}

void CThreadEx::RequestQuit()
{
    m_state->quit.SetEvent();
}

BOOL CThreadEx::CloseThread(DWORD ms)
{
    RequestQuit();
    std::unique_lock guard(m_state->lock);
    const auto ended = [&] { return m_state->ended; };
    if (ms == INFINITE)
        m_state->changed.wait(guard, ended);
    else if (!m_state->changed.wait_for(guard, std::chrono::milliseconds(ms), ended)) {
        AfxTraceTime("thread %s: did not quit within %u ms, left to end on its own", m_state->name.GetString(), ms);
        return FALSE;
    }
    // Collect calls HasEnded, which takes the same mutex; holding it here would lock this thread
    // against itself.
    guard.unlock();
    Collect();
    return TRUE;
}

BOOL CThreadEx::IsRunning() const
{
    return m_state->running;
}

CEvent* CThreadEx::GetQuitEvent() const
{
    return &m_state->quit;
}

CString CThreadEx::GetName() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->name;
}

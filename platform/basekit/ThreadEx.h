#pragma once
// CThreadEx: a named worker thread with a quit request.
//
// The procedure calls ReportReady first (StartThread returns once it has),
// polls IsRequestQuited, and calls OnThreadExit last. CloseThread requests the
// quit and waits up to its time-out; a procedure that is still running then
// is left to finish on its own (logged). The object itself never goes away
// under its procedure: its destructor waits until the procedure has ended.
// An owner whose procedure uses its other members closes the thread in its
// own destructor, before those members go.

#include "basekit/Event.h"
#include "win/String.h"
#include "win/Types.h"

#include <functional>
#include <memory>
#include <thread>

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_LOWEST = -2;

class CThreadEx {
public:
    using THREADPROC = UINT (*)(LPVOID param);

    CThreadEx();
    virtual ~CThreadEx();
    CThreadEx(const CThreadEx&) = delete;
    CThreadEx& operator=(const CThreadEx&) = delete;

    // name: the thread's name (the system shows the first 15 bytes); priority
    // 0 normal, -2 lowest. Non-zero once the procedure reported ready (or
    // already ended); zero when a thread of this object still runs or none
    // could be started.
    BOOL StartThread(const char* name, THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL);
    BOOL StartThread(const char* name, std::function<UINT()> proc, int priority = THREAD_PRIORITY_NORMAL);

    // Called by the procedure.
    void ReportReady();
    void OnThreadExit();
    // Waits up to ms for a quit request; non-zero once one was made.
    BOOL IsRequestQuited(DWORD ms = 0);

    void RequestQuit();
    // Requests the quit and waits up to ms (INFINITE or -1: no limit).
    // Non-zero when the procedure ended within the time.
    BOOL CloseThread(DWORD ms = 3000);
    BOOL IsRunning() const;

    // Manual-reset: stays signalled once a quit was requested, so a procedure
    // can wait on it together with its own events.
    CEvent* GetQuitEvent() const;
    CString GetName() const;

private:
    struct State;
    void Collect();
    bool HasEnded() const;

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

#pragma once
// CLatestJob: what a window shows, built on a named worker so that the
// window keeps repainting meanwhile. Each Start supersedes the build before
// it: that one is asked to stop and waited for, and what it gave is dropped.
// The latest build's result is put in place on the context object's thread
// by the take given with it, unless a newer build or Close came first. The
// window shows its old picture, or says it is loading, while IsBusy.

#include "basekit/ThreadEx.h"

#include <functional>
#include <memory>

class QObject;

class CLatestJob {
public:
    using STOP = std::function<bool()>;
    // On the worker; true when it finished (false: stopped, or nothing came
    // of it). It needs nothing of the window.
    using WORK = std::function<bool(const STOP& stop)>;
    // On the context object's thread, after a work that finished.
    using TAKE = std::function<void()>;

    explicit CLatestJob(const char* name);
    // Closes: the owner's members that the take uses may go after it.
    ~CLatestJob();
    CLatestJob(const CLatestJob&) = delete;
    CLatestJob& operator=(const CLatestJob&) = delete;

    // Called on the context object's thread. When no worker can be started
    // both run here before Start returns.
    void Start(QObject* context, WORK work, TAKE take);
    // Stops the build still running, waits for the worker and drops its
    // result: no longer busy.
    void Close();
    // From Start until the latest build's result was taken (or it came to
    // nothing), or until Close.
    bool IsBusy() const { return m_state->busy; }
    // The worker, whose quit event a build's stop reads.
    CThreadEx& Thread() { return m_thread; }

private:
    // Shared with the queued takes, which may arrive after the job went.
    struct STATE {
        unsigned request = 0;
        bool busy = false;
    };
    CString m_name;
    CThreadEx m_thread;
    std::shared_ptr<STATE> m_state;
};

#pragma once
// CStcWork: a long job over a region that runs on its own thread, shows its
// progress through counters, can be paused, continued and stopped, and keeps
// its state in a file of the cache folder as it goes, so that a job stopped
// by the user or ended by a crash continues where it was.

#include "basekit/ThreadEx.h"
#include "numerix/Vec.h"
#include "win/Rect.h"
#include "win/String.h"
#include "win/Types.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

enum WORK_STATE : int {
    WS_IDLE = 0,    // nothing started yet
    WS_RUNNING = 1,
    WS_PAUSED = 2,
    WS_DONE = 3,    // finished every step
    WS_STOPPED = 4, // stopped by the user; its state file is kept
    WS_FAILED = 5,  // could not go on (see GetMessage)
};

using WORK_VALUES = std::map<std::string, std::string>;

// The values of a state file ("KelvarJob" on the first line, then
// key=value lines); FALSE when the bytes are no state file.
BOOL ParseWorkState(const char* data, size_t size, WORK_VALUES& values);
// "lon,lat;lon,lat;..." and back; FALSE for a point that is no finite
// longitude/latitude or for more than MAX_WORK_POINTS points.
constexpr size_t MAX_WORK_POINTS = 100000;
BOOL ParseWorkPoints(const std::string& text, std::vector<CVec2Temp<double>>& points);
std::string FormatWorkPoints(const std::vector<CVec2Temp<double>>& points);

class CStcWork {
public:
    explicit CStcWork(int kind);
    virtual ~CStcWork();
    CStcWork(const CStcWork&) = delete;
    CStcWork& operator=(const CStcWork&) = delete;

    int Kind() const { return m_nKind; }
    BOOL IsRunning() const { return m_thread.IsRunning(); }
    int GetState() const;

    // Pause holds the job after its current step; Resume lets a paused job go
    // on, or starts a stopped (or crashed) job again from its state file.
    // Stop asks the job to end after its current step and returns at once.
    void Pause();
    BOOL Resume();
    void Stop();
    // Stops and waits for the job thread (owners call it before they go).
    void Close();

    // Steps of the job: all, done, taken from the cache, failed.
    int GetTotal() const { return m_nTotal; }
    int GetDone() const { return m_nDone; }
    int GetCached() const { return m_nCached; }
    int GetFailed() const { return m_nFailed; }
    int GetLeft() const;
    float GetProgress() const;
    // What the job will do, said before it starts ("共 ... 个瓦片").
    CString GetPlan() const;
    // The end or the failure of the job in words; empty while it runs well.
    CString GetMessage() const;

    // The folder of the state files (default: "jobs" in the cache folder).
    void SetStateFolder(const char* folder);
    CString GetStatePath() const;
    // Non-zero when a state file of an unfinished job of this kind exists.
    BOOL HasSavedState() const;

    // The tiles under the box lt-br (longitude/latitude, any corners) at the
    // pixel level of a scheme: first is the smallest tile column and row,
    // last the largest. FALSE when a corner is no finite coordinate.
    static BOOL GetBoundTile(int scheme, const CVec2Temp<double>& lt, const CVec2Temp<double>& br, int level,
                             CPoint& first, CPoint& last);

protected:
    // The job itself, on the job thread; returns WS_DONE, WS_STOPPED or WS_FAILED.
    virtual int Run() = 0;
    // Starts the job from its saved state (Resume of a stopped job).
    virtual BOOL ContinueSaved() = 0;

    BOOL StartJob(const char* threadName);
    // Waits while paused; FALSE once a stop was asked.
    BOOL WaitWhilePaused();
    // Waits up to ms unless a stop was asked (FALSE then).
    BOOL Sleep(DWORD ms);
    BOOL IsStopAsked();

    BOOL SaveState(const WORK_VALUES& values);
    BOOL LoadState(WORK_VALUES& values) const;
    void ClearState();
    virtual const char* StateName() const = 0;

    void SetPlan(const CString& plan);
    void SetMessage(const CString& message);
    void ResetCounts(int total);

    std::atomic<int> m_nTotal{0}, m_nDone{0}, m_nCached{0}, m_nFailed{0};

private:
    int m_nKind;
    std::atomic<int> m_nState{WS_IDLE};
    std::atomic<bool> m_bPaused{false};
    CString m_strFolder;
    mutable std::mutex m_textLock;
    CString m_strPlan, m_strMessage;
    CThreadEx m_thread;
};

#pragma once
// CBoundaryOfflineQuery: the boundary query of the script source answered on
// this machine, for when no web service is set up. It searches the boundary
// library's level databases ("data/wap%d.dat" of the program folder) for
// every area whose name contains the text and answers with all their rings
// in the layout of the script page's reply, through the page's own contract:
// a query is started, then its result is polled.
//
// The search runs on a worker; a new query ends the one before, whose result
// is dropped.

#include "win/String.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class CBoundaryOfflineQuery {
public:
    static constexpr const char* THREAD_NAME = "BoundaryOffline";
    static constexpr const char* SELECT_AREAS = "SELECT name,dat FROM ap WHERE instr(name,?1)>0 ORDER BY id";

    // programFolder: where "data/" is (null: the options' program folder).
    explicit CBoundaryOfflineQuery(const char* programFolder = nullptr);
    ~CBoundaryOfflineQuery();
    CBoundaryOfflineQuery(const CBoundaryOfflineQuery&) = delete;
    CBoundaryOfflineQuery& operator=(const CBoundaryOfflineQuery&) = delete;

    // 1 when the search started; 0 for an empty name.
    int QueryPolygon(const char* name);
    // As the script page's: 0 while the search runs (or none was started);
    // 1 when it ended, with the reply text, empty when nothing matched.
    int QueryPolygonResult(CString& result);

    // The reply for the name from the databases of the folder; empty when no
    // area matches. stop (may be null) ends the search early.
    static CString BuildReply(const char* programFolder, const char* name, const std::atomic<bool>* stop);

private:
    void StopWorker();

    CString m_strFolder;
    std::mutex m_lock; // the result and its state
    bool m_bDone = false;
    CString m_strResult;
    std::atomic<bool> m_bStop{false};
    std::thread m_worker;
};

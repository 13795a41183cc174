/*
 * Searches the level databases for areas by name on a worker thread and keeps the reply text until
 * it is polled. QueryPolygon ends the previous worker, clears the stored reply and starts the
 * next; the worker runs BuildReply and publishes its text under m_lock, where QueryPolygonResult
 * takes it. m_worker itself has no lock, so calls that start or stop a search must not overlap.
 */
#include "app/panels/BoundaryOfflineQuery.h"

#include "app/panels/AdminPolyAdo.h"

#include "basekit/Ado.h"
#include "basekit/FileUtil.h"
#include "opt/Option.h"

#include <pthread.h>

#include <cstring>
#include <filesystem>
#include <string>

CBoundaryOfflineQuery::CBoundaryOfflineQuery(const char* programFolder)
    : m_strFolder(programFolder ? CString(programFolder)
                                : (theOption ? theOption->m_strExePath : GetProgramFolder()))
{
}

CBoundaryOfflineQuery::~CBoundaryOfflineQuery() { StopWorker(); }

void CBoundaryOfflineQuery::StopWorker()
{
    m_bStop = true;
    if (m_worker.joinable())
        m_worker.join();
    // Lowered only after the join, so the old worker cannot miss the flag and the next one does
    // not start with it raised.
    m_bStop = false;
}

int CBoundaryOfflineQuery::QueryPolygon(const char* name)
{
    if (!name || !*name)
        return 0;
    // Joining before the reset keeps an old search from publishing over it; m_lock is not held
    // here, as the worker may need it to finish.
    StopWorker();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bDone = false;
        m_strResult.Empty();
    }
    m_worker = std::thread([this, folder = m_strFolder, text = CString(name)] {
        pthread_setname_np(pthread_self(), THREAD_NAME);
        CString reply = BuildReply(folder, text, &m_bStop);
        // A stopped search comes back empty, which must not pass for a finished one without
        // matches.
        if (m_bStop)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        m_strResult = std::move(reply);
        m_bDone = true;
    });
    return 1;
}

int CBoundaryOfflineQuery::QueryPolygonResult(CString& result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bDone)
        return 0;
    result = m_strResult;
    // A reply is handed out once; later polls give 0 until another search ends.
    m_bDone = false;
    m_strResult.Empty();
    return 1;
}

CString CBoundaryOfflineQuery::BuildReply(const char* programFolder, const char* name, const std::atomic<bool>* stop)
{
    std::string body;
    int count = 0;
    char number[64];
    for (int level = 0; level < CAdminPolyAdo::LEVELS; ++level) {
        const CString path = CAdminPolyAdo::LevelDatabasePath(programFolder, level);
        std::error_code ec;
        // A missing level is left out; none is made here.
        if (!std::filesystem::is_regular_file(path.str(), ec))
            continue;
        CAdo ado;
        if (!ado.OpenAdo(path, FALSE))
            continue;
        CAdoStatement* select = ado.Prepare(SELECT_AREAS);
        if (!select || !select->BindText(1, name, int(std::strlen(name))))
            continue;
        while (select->Step()) {
            if (stop && *stop)
                return CString();
            size_t size = 0;
            const BYTE* blob = select->GetBlob(1, size);
            ADMIN_RINGS rings;
            if (!CAdminPolyAdo::ReadBlob(blob, size, rings))
                continue;
            for (const auto& ring : rings) {
                // A ring of three points becomes "3:x,y;x,y;x,y;", where nine digits are enough to
                // give back a float exactly.
                std::snprintf(number, sizeof number, "%d:", int(ring.size()));
                body += number;
                for (const Gdiplus::PointF& p : ring) {
                    std::snprintf(number, sizeof number, "%.9g,%.9g;", double(p.X), double(p.Y));
                    body += number;
                }
                ++count;
            }
        }
        select->Reset();
    }
    if (count == 0)
        return CString();
    // The prefix counts rings, not areas: a single area with two rings gives "2;".
    std::snprintf(number, sizeof number, "%d;", count);
    return CString(number + body);
}

#include "basekit/LatestJob.h"

#include <QMetaObject>
#include <QObject>

CLatestJob::CLatestJob(const char* name) : m_name(name ? name : ""), m_state(std::make_shared<STATE>()) {}

CLatestJob::~CLatestJob()
{
    Close();
}

void CLatestJob::Close()
{
    // A take already queued finds a newer request number and does nothing.
    ++m_state->request;
    m_state->busy = false;
    m_thread.CloseThread(INFINITE);
}

void CLatestJob::Start(QObject* context, WORK work, TAKE take)
{
    Close();
    const unsigned request = m_state->request;
    m_state->busy = true;
    std::weak_ptr<STATE> state = m_state;
    auto finish = [state, request, take](bool finished) {
        auto alive = state.lock();
        if (!alive || alive->request != request)
            return;
        alive->busy = false;
        if (finished && take)
            take();
    };
    const bool started = context && m_thread.StartThread(m_name.GetString(), [this, context, work, finish]() -> UINT {
        m_thread.ReportReady();
        const STOP stop = [this] { return m_thread.IsRequestQuited(0) != 0; };
        const bool finished = work && work(stop);
        // A stopped build belongs to a newer one or to Close: nothing to say.
        if (!stop())
            QMetaObject::invokeMethod(context, [finish, finished] { finish(finished); }, Qt::QueuedConnection);
        m_thread.OnThreadExit();
        return 0;
    });
    if (!started)
        finish(work && work({}));
}

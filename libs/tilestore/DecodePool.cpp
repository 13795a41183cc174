/*
 * Runs queued jobs on a fixed set of threads. Push and the workers use the front of one deque, so
 * the latest job starts first. Jobs run outside m_mutex, which guards the queue, the running count
 * and the quit flag.
 */
#include "tilestore/DecodePool.h"

#include <algorithm>

CDecodePool::CDecodePool(int threads)
{
    const int count = threads < 1 ? DefaultThreads() : threads;
    m_threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
                    if (m_quit)
                        return;
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                    // Counted under the same lock as the removal, so GetPendingCount cannot miss a
                    // job between waiting and running.
                    ++m_running;
                }
                job();
                job = nullptr; // what it holds goes before it stops counting
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_running;
            }
        });
}

CDecodePool::~CDecodePool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_jobs.clear();
    }
    // Every idle worker must wake to see m_quit, or join would wait forever.
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void CDecodePool::Push(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_front(std::move(job));
    }
    m_wake.notify_one();
}

int CDecodePool::GetPendingCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_jobs.size()) + m_running;
}

int CDecodePool::DefaultThreads()
{
    // This may return 0 when the count is unknown; the clamp makes that 1.
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 4u));
}

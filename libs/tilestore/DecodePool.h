#pragma once
// A few threads, one a core up to four, that read tiles from the cache files
// and decode them. Apart from the download workers, whose fetches wait on the
// network and the sources' request rates: a view's cached tiles decode in
// parallel however many fetches are under way.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CDecodePool {
public:
    // threads < 1 takes DefaultThreads().
    explicit CDecodePool(int threads = 0);
    // Jobs not begun are dropped; running ones finish first.
    ~CDecodePool();
    CDecodePool(const CDecodePool&) = delete;
    CDecodePool& operator=(const CDecodePool&) = delete;

    // Newest first: the tiles of the view the user looks at now come first.
    void Push(std::function<void()> job);
    // Jobs waiting or running.
    int GetPendingCount();
    int GetThreadCount() const { return int(m_threads.size()); }
    // The machine's cores, at most four (decoding gains little past that
    // while the window thread also wants a core); at least one.
    static int DefaultThreads();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    int m_running = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

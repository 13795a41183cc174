#pragma once
// A gate one thread opens once and another waits at: a test holds a worker
// at a hook until the interface thread has shown what it must.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace testing_support {

class Gate {
public:
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool IsOpen()
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    // False when it stayed shut: the other side never came.
    bool Wait()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
    }
    // Until open, or false once quit says so (asked between short waits):
    // a worker held here lets a stop request through.
    bool WaitOr(const std::function<bool()>& quit)
    {
        std::unique_lock lock(m_mutex);
        while (!m_open) {
            if (quit())
                return false;
            m_changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace testing_support

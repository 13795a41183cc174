#include "basekit/Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// All events share one lock and one condition, as the kernel serialises its
// objects: a wait on several events then needs no per-waiter bookkeeping.
struct EventHub {
    std::mutex lock;
    std::condition_variable changed;
};

EventHub& Hub()
{
    // Never destroyed: a worker may still wait on it while the process exits,
    // and destroying a condition with waiters blocks the exit for good.
    static EventHub* hub = new EventHub;
    return *hub;
}

} // namespace

CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset) : m_manualReset(manualReset), m_signaled(initiallyOwn) {}

CEvent::~CEvent() = default;

BOOL CEvent::SetEvent()
{
    EventHub& h = Hub();
    {
        std::lock_guard guard(h.lock);
        m_signaled = true;
    }
    h.changed.notify_all();
    return TRUE;
}

BOOL CEvent::ResetEvent()
{
    std::lock_guard guard(Hub().lock);
    m_signaled = false;
    return TRUE;
}

bool CEvent::IsSignaled() const
{
    std::lock_guard guard(Hub().lock);
    return m_signaled;
}

BOOL CEvent::Lock(DWORD ms)
{
    CEvent* self = this;
    return WaitForMultipleObjects(1, &self, FALSE, ms) == WAIT_OBJECT_0;
}

DWORD WaitForMultipleObjects(DWORD count, CEvent* const* events, BOOL waitAll, DWORD ms)
{
    if (count == 0 || !events)
        return WAIT_FAILED;
    for (DWORD i = 0; i < count; ++i)
        if (!events[i])
            return WAIT_FAILED;
    EventHub& h = Hub();
    std::unique_lock guard(h.lock);
    // Returns the index that ends the wait, or -1 to wait on.
    auto ready = [&]() -> long {
        if (waitAll) {
            for (DWORD i = 0; i < count; ++i)
                if (!events[i]->m_signaled)
                    return -1;
            for (DWORD i = 0; i < count; ++i)
                if (!events[i]->m_manualReset)
                    events[i]->m_signaled = false;
            return long(count - 1);
        }
        for (DWORD i = 0; i < count; ++i)
            if (events[i]->m_signaled) {
                if (!events[i]->m_manualReset)
                    events[i]->m_signaled = false;
                return long(i);
            }
        return -1;
    };
    long index = ready();
    if (index < 0 && ms != 0) {
        if (ms == INFINITE) {
            h.changed.wait(guard, [&] { return (index = ready()) >= 0; });
        } else {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            h.changed.wait_until(guard, until, [&] { return (index = ready()) >= 0; });
        }
    }
    return index < 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0 + DWORD(index);
}

DWORD WaitForMultipleObjects(std::initializer_list<CEvent*> events, DWORD ms)
{
    const std::vector<CEvent*> list(events);
    return WaitForMultipleObjects(DWORD(list.size()), list.data(), FALSE, ms);
}

DWORD WaitForSingleObject(CEvent* event, DWORD ms) { return WaitForMultipleObjects(1, &event, FALSE, ms); }

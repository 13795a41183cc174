#pragma once
// CCriticalSection is re-entrant, as on Windows: the system locks one again on
// the thread that already holds it.

#include "win/Types.h"

#include <mutex>

class CSyncObject {
public:
    virtual ~CSyncObject() = default;
    virtual BOOL Lock() = 0;
    virtual BOOL Unlock() = 0;
};

class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    BOOL Lock() override
    {
        m_mutex.lock();
        return TRUE;
    }
    BOOL Unlock() override
    {
        m_mutex.unlock();
        return TRUE;
    }
    bool TryLock() { return m_mutex.try_lock(); }

    // For std::lock_guard and std::unique_lock.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a lock for its scope; releases it on destruction if still held.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE) : m_object(object)
    {
        if (initialLock)
            Lock();
    }
    ~CSingleLock() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    BOOL Lock()
    {
        if (!m_locked && m_object)
            m_locked = m_object->Lock();
        return m_locked;
    }
    BOOL Unlock()
    {
        if (m_locked && m_object) {
            m_object->Unlock();
            m_locked = FALSE;
        }
        return TRUE;
    }
    BOOL IsLocked() const { return m_locked; }

private:
    CSyncObject* m_object;
    BOOL m_locked = FALSE;
};

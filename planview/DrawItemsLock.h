#pragma once
// The lock under which the 2D map's update and playback workers walk the
// vertices of its items. The map registers its own lock when it is made and
// removes it when it goes; the editors of the vertices (the vertex list, the
// geometric construction, the design bar) change vertices under it.

#include "win/CriticalSection.h"

class CDrawItemsLock {
public:
    // Null removes it. Returns the previous one.
    static CCriticalSection* Register(CCriticalSection* lock);
    static CCriticalSection* Get();
};

// Holds the registered lock for its life (nothing when none is registered).
class CDrawItemsGuard {
public:
    CDrawItemsGuard() : m_lock(CDrawItemsLock::Get())
    {
        if (m_lock)
            m_lock->lock();
    }
    ~CDrawItemsGuard()
    {
        if (m_lock)
            m_lock->unlock();
    }
    CDrawItemsGuard(const CDrawItemsGuard&) = delete;
    CDrawItemsGuard& operator=(const CDrawItemsGuard&) = delete;

private:
    CCriticalSection* m_lock;
};

#pragma once
// CEvent: a Windows event (auto-reset or manual-reset), and the waits that
// take several of them at once, as the workers wait on their quit event
// together with an event of their own.

#include "win/CriticalSection.h"
#include "win/Types.h"

#include <initializer_list>

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

class CEvent : public CSyncObject {
public:
    explicit CEvent(BOOL initiallyOwn = FALSE, BOOL manualReset = FALSE);
    ~CEvent() override;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    BOOL SetEvent();
    BOOL ResetEvent();
    // Non-zero when signalled (an auto-reset event is consumed).
    BOOL Lock(DWORD ms);
    BOOL Lock() override { return Lock(INFINITE); }
    BOOL Unlock() override { return TRUE; }
    // Looks without consuming.
    bool IsSignaled() const;

private:
    friend DWORD WaitForMultipleObjects(DWORD, CEvent* const*, BOOL, DWORD);
    bool m_manualReset;
    bool m_signaled;
};

// WAIT_OBJECT_0 + index of the first signalled event (waitAll: of the last
// one taken), or WAIT_TIMEOUT; an auto-reset event that ends the wait is reset.
DWORD WaitForMultipleObjects(DWORD count, CEvent* const* events, BOOL waitAll, DWORD ms);
DWORD WaitForMultipleObjects(std::initializer_list<CEvent*> events, DWORD ms);
DWORD WaitForSingleObject(CEvent* event, DWORD ms);

/*
 * Keeps one process-wide lock pointer in an atomic, swapped by Register and read by Get.
 */
#include "planview/DrawItemsLock.h"

#include <atomic>

namespace {
std::atomic<CCriticalSection*> registered{nullptr};
}

CCriticalSection* CDrawItemsLock::Register(CCriticalSection* lock) { return registered.exchange(lock); }

CCriticalSection* CDrawItemsLock::Get() { return registered.load(); }

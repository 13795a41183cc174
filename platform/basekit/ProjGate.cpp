#include "basekit/ProjGate.h"

#include <pthread.h>

namespace {

// Writers first: readers come all the time from the map's workers, and a
// fork must not wait behind them for good.
pthread_rwlock_t* ForkGate()
{
    static pthread_rwlock_t* gate = [] {
        static pthread_rwlock_t lock;
        static pthread_rwlockattr_t attr;
        pthread_rwlockattr_init(&attr);
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock, &attr);
        // The child is one thread under another id than the writer that
        // forked: it starts with a fresh gate instead of unlocking.
        pthread_atfork([] { pthread_rwlock_wrlock(&lock); }, [] { pthread_rwlock_unlock(&lock); },
                       [] { pthread_rwlock_init(&lock, &attr); });
        return &lock;
    }();
    return gate;
}

} // namespace

ProjGate::ProjGate() { pthread_rwlock_rdlock(ForkGate()); }

ProjGate::~ProjGate() { pthread_rwlock_unlock(ForkGate()); }

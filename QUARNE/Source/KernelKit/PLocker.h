#pragma once
// PLocker is the lock that shared objects own and hand to other subsystems: a
// re-entrant shared_mutex that can be reserved to one thread. An owner
// reserves it while it tears itself down; from then on AutoLock on other
// threads locks nothing, and owners test IsReservedToOtherThread() to return
// without effect. AutoLock holds a PLocker for a scope.
#include "PThread.h"
#include "shared_mutex.h"

#include <atomic>

class PLocker : public shared_mutex
{
public:
    PLocker() = default;

    // Reserves the lock to one thread; 0 lifts the reservation. The system
    // only ever reserves it to the calling thread just before tear-down.
    void AllowLockingForOneThread(pthread_t thread) { m_allowedThread.store(thread); }
    // The reserved thread, 0 when every thread may lock.
    pthread_t AllowedThread() const { return m_allowedThread.load(); }
    // Whether the lock is reserved to a thread other than the caller.
    // An unreserved lock costs one load here: the common case on every add
    // to an event list.
    bool IsReservedToOtherThread() const
    {
        const pthread_t allowed = m_allowedThread.load(std::memory_order_acquire);
        return allowed != 0 && !pthread_equal(allowed, PThread::FindCurrent());
    }

private:
    // Written by the tearing-down owner while other threads test it.
    std::atomic<pthread_t> m_allowedThread{0};
};

// Holds a PLocker for a scope. Locks nothing for a null locker or one that is
// reserved to another thread: the guarded code then runs unguarded, so owners
// that must not run it on such a thread test their own lock result instead.
class AutoLock
{
public:
    explicit AutoLock(PLocker* locker)
    {
        if (locker != nullptr && !locker->IsReservedToOtherThread())
        {
            locker->lock();
            m_locker = locker;
        }
    }
    ~AutoLock()
    {
        if (m_locker != nullptr)
            m_locker->unlock();
    }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

    // Whether the scope holds the lock.
    bool IsLocked() const { return m_locker != nullptr; }

private:
    PLocker* m_locker = nullptr;
};

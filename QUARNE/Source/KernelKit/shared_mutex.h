#pragma once
// The framework's exclusive lock, re-entrant for the holding thread: a thread
// that already holds it may lock again, and every lock is matched by one
// unlock. Nothing takes it shared; the name is the framework's.
// Any thread may use it; it must be released by the thread that took it.
// It satisfies the standard Lockable requirements (std::lock_guard works).
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class shared_mutex
{
public:
    shared_mutex() = default;
    ~shared_mutex() = default;
    shared_mutex(const shared_mutex&) = delete;
    shared_mutex& operator=(const shared_mutex&) = delete;

    // Blocks until the calling thread holds the lock; returns at once when it
    // already does.
    void lock();
    // Releases one level of holding; the last release wakes every waiter.
    void unlock();
    // Never blocks: true when it took a free lock, false when the lock is held
    // (by any thread, the caller included) or its internal mutex is busy.
    bool try_lock();

    // Whether the calling thread holds the lock.
    bool IsHeldByCurrentThread() const;

private:
    static constexpr uint32_t kHeldBit = 0x80000000u;

    std::mutex m_mutex;              // guards m_state
    std::condition_variable m_freed; // waiters for the lock's release
    uint32_t m_state = 0;            // kHeldBit while held
    // Owner and count are read without m_mutex on the re-entry path of lock()
    // and the fast path of unlock(), hence atomic. Owner 0 means free.
    std::atomic<pthread_t> m_owner{0};
    std::atomic<int32_t> m_count{0};
};

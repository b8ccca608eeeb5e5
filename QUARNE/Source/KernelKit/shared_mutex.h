#pragma once
// The framework's exclusive lock, re-entrant for the holding thread: a thread
// that already holds it may lock again, and every lock is matched by one
// unlock. Nothing takes it shared; the name is the framework's.
// Any thread may use it; it must be released by the thread that took it.
// It satisfies the standard Lockable requirements (std::lock_guard works).
//
// Taking a free lock and releasing one that nobody waits for are one atomic
// compare-and-swap each: the internal mutex and the condition variable are
// touched only when a thread has to wait.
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
    void lock()
    {
        const pthread_t self = CurrentThread();
        // Only this thread can have stored itself as owner, so the test needs
        // no ordering.
        if (m_owner.load(std::memory_order_relaxed) == self)
        {
            // The count is read and written by the owner only.
            m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
        uint32_t expected = 0;
        if (!m_state.compare_exchange_strong(expected, kHeldBit, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            LockSlow();
        m_owner.store(self, std::memory_order_relaxed);
        m_count.store(1, std::memory_order_relaxed);
    }

    // Releases one level of holding; the last release wakes every waiter.
    void unlock()
    {
        const int32_t count = m_count.load(std::memory_order_relaxed);
        if (count >= 2)
        {
            m_count.store(count - 1, std::memory_order_relaxed);
            return;
        }
        m_owner.store(0, std::memory_order_relaxed);
        m_count.store(0, std::memory_order_relaxed);
        uint32_t expected = kHeldBit;
        // Nobody waits: the object is not touched after this exchange, so a
        // thread that takes the lock next may destroy it at once.
        if (!m_state.compare_exchange_strong(expected, 0, std::memory_order_release,
                                             std::memory_order_relaxed))
            UnlockSlow();
    }

    // Never blocks: true when it took a free lock, false when the lock is held
    // (by any thread, the caller included).
    bool try_lock();

    // Whether the calling thread holds the lock.
    bool IsHeldByCurrentThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == CurrentThread();
    }

private:
    // What the owner field holds: any value unique to each running thread
    // will do, since it is only compared with itself. On x86-64 Linux that
    // is the thread pointer, one register read instead of a library call on
    // every add to an event list.
    static pthread_t CurrentThread()
    {
#if defined(__x86_64__) && defined(__linux__)
        return reinterpret_cast<pthread_t>(__builtin_thread_pointer());
#else
        return pthread_self();
#endif
    }

    // State word: kHeldBit while held; the low bits count the threads that
    // wait (or are about to) on m_freed.
    static constexpr uint32_t kHeldBit = 0x80000000u;

    void LockSlow();
    void UnlockSlow();

    std::mutex m_mutex;              // serialises waiting and waking
    std::condition_variable m_freed; // waiters for the lock's release
    std::atomic<uint32_t> m_state{0};
    // Owner and count are only meaningful to the holding thread: the re-entry
    // test compares the owner with the caller, which matches only when the
    // caller stored itself. Owner 0 means free.
    std::atomic<pthread_t> m_owner{0};
    std::atomic<int32_t> m_count{0};
};

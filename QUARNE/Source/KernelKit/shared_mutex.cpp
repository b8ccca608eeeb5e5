#include "shared_mutex.h"

// A thread that finds the lock held registers as a waiter in the state word
// while it holds m_mutex, and sleeps on m_freed. A releaser that sees waiters
// frees the lock and notifies under m_mutex, so a registered waiter cannot
// miss the wake-up (it registered and went to sleep without releasing
// m_mutex in between), and nobody can take and destroy the lock before the
// releaser has let go of m_mutex.
void shared_mutex::LockSlow()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    bool registered = false;
    uint32_t state = m_state.load(std::memory_order_relaxed);
    for (;;)
    {
        if ((state & kHeldBit) == 0)
        {
            const uint32_t taken = (state | kHeldBit) - (registered ? 1u : 0u);
            if (m_state.compare_exchange_weak(state, taken, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return;
            continue;
        }
        if (!registered)
        {
            // The waiter bits cannot overflow into the held bit: there are
            // far fewer threads than 2^31.
            if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_relaxed,
                                              std::memory_order_relaxed))
                registered = true;
            continue;
        }
        m_freed.wait(guard);
        state = m_state.load(std::memory_order_relaxed);
    }
}

void shared_mutex::UnlockSlow()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_state.fetch_and(~kHeldBit, std::memory_order_release);
    // Notified under the mutex: a woken waiter may take the lock, release it
    // and destroy this object as soon as it can run, so nothing may touch the
    // object after the mutex is released.
    m_freed.notify_all();
}

bool shared_mutex::try_lock()
{
    uint32_t state = m_state.load(std::memory_order_relaxed);
    do
    {
        if ((state & kHeldBit) != 0)
            return false;
    } while (!m_state.compare_exchange_weak(state, state | kHeldBit, std::memory_order_acquire,
                                            std::memory_order_relaxed));
    // Recorded like lock() does, so that the same thread may lock it again
    // without waiting for itself.
    m_owner.store(CurrentThread(), std::memory_order_relaxed);
    m_count.store(1, std::memory_order_relaxed);
    return true;
}

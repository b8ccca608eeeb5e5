#include "shared_mutex.h"

void shared_mutex::lock()
{
    const pthread_t self = pthread_self();
    // Only this thread can have stored itself as owner, so the test needs no
    // mutex.
    if (m_owner.load() == self)
    {
        m_count.fetch_add(1);
        return;
    }
    std::unique_lock<std::mutex> guard(m_mutex);
    m_freed.wait(guard, [this] { return (m_state & kHeldBit) == 0; });
    m_state = kHeldBit;
    m_owner.store(self);
    m_count.store(1);
}

void shared_mutex::unlock()
{
    if (m_count.load() >= 2)
    {
        m_count.fetch_sub(1);
        return;
    }
    m_owner.store(0);
    m_count.store(0);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_state = 0;
    // Notified under the mutex: a woken waiter may take the lock, release it
    // and destroy this object as soon as it can run, so nothing may touch the
    // object after the mutex is released.
    m_freed.notify_all();
}

bool shared_mutex::try_lock()
{
    std::unique_lock<std::mutex> guard(m_mutex, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    if (m_state != 0)
        return false;
    m_state = kHeldBit;
    // Recorded like lock() does, so that the same thread may lock it again
    // without waiting for itself.
    m_owner.store(pthread_self());
    m_count.store(1);
    return true;
}

bool shared_mutex::IsHeldByCurrentThread() const
{
    return m_owner.load() == pthread_self();
}

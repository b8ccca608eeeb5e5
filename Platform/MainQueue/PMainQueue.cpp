// The main dispatch queue: a locked deque plus an eventfd that mirrors
// "tasks are waiting", so that an event loop (ours, or a host's run loop)
// can sleep on the descriptor beside its display connection.
#include "PMainQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace
{
// Depth of Drain calls on this thread; tasks see themselves on the main
// queue while it is above 0.
thread_local int t_drainDepth = 0;

void SetReadable(int fd)
{
    if (fd < 0)
        return;
    const uint64_t one = 1;
    ssize_t written = write(fd, &one, sizeof one);
    (void)written; // A full counter is still readable.
}

void ClearReadable(int fd)
{
    if (fd < 0)
        return;
    uint64_t value = 0;
    ssize_t got = read(fd, &value, sizeof value);
    (void)got; // EAGAIN: it was not readable.
}
} // namespace

PMainQueue& PMainQueue::Main()
{
    // Destroyed with the module: a plug-in unloaded by its host must not
    // leave its queue (and its eventfd) behind. Our threads are joined by
    // then.
    static PMainQueue queue;
    return queue;
}

PMainQueue::PMainQueue()
{
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PMainQueue::~PMainQueue()
{
    if (m_fd >= 0)
        close(m_fd);
}

void PMainQueue::Submit(std::function<void()> task)
{
    if (!task)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_tasks.empty())
        SetReadable(m_fd);
    m_tasks.push_back(std::move(task));
}

int PMainQueue::Drain()
{
    size_t count;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        count = m_tasks.size();
    }
    int ran = 0;
    ++t_drainDepth;
    // One task at a time, taken under the lock: a nested drain inside a
    // task takes the next ones, and this loop stops when the queue it saw
    // is used up.
    for (; count > 0; --count)
    {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_tasks.empty())
                break;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            if (m_tasks.empty())
                ClearReadable(m_fd);
        }
        task();
        ++ran;
    }
    --t_drainDepth;
    return ran;
}

size_t PMainQueue::Pending() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tasks.size();
}

void PMainQueue::SetMainThread(pthread_t thread)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mainThread = thread;
    m_hasMainThread = true;
}

bool PMainQueue::HasMainThread() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hasMainThread;
}

bool PMainQueue::IsMainQueue() const
{
    if (t_drainDepth > 0)
        return true;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hasMainThread && pthread_equal(m_mainThread, pthread_self()) != 0;
}

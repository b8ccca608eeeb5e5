// The application's task queue over the process's main queue.
#include "PTaskQueue.h"

#include "PLog.h"
#include "PMainQueue.h"

#include <chrono>
#include <memory>

void PCompletionSemaphore::Signal()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_count;
        m_signalled = true;
    }
    m_condition.notify_one();
}

void PCompletionSemaphore::Wait()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_condition.wait(guard, [this] { return m_count > 0 && m_signalled; });
    --m_count;
}

bool PCompletionSemaphore::WaitFor(int64_t timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_condition.wait_for(guard, std::chrono::microseconds(timeout),
                              [this] { return m_count > 0 && m_signalled; }))
        return false;
    --m_count;
    return true;
}

PTaskQueue::PTaskQueue(PApplication* owner, pthread_t mainThread)
    : m_owner(owner), m_mainThread(mainThread)
{
    // Queued work runs where the application's thread drains the queue;
    // the two must be the same thread.
    PMainQueue::Main().SetMainThread(mainThread);
}

bool PTaskQueue::IsMainThread() const
{
    return pthread_equal(m_mainThread.load(), pthread_self()) != 0;
}

void PTaskQueue::SetMainThread(pthread_t thread)
{
    m_mainThread.store(thread);
    PMainQueue::Main().SetMainThread(thread);
}

int PTaskQueue::AddTask(std::function<void()> task, bool async)
{
    if (!m_active.load() || !task)
        return -1;
    if (IsMainThread())
    {
        task();
        return 0;
    }
    if (async)
    {
        PMainQueue::Main().Submit(std::move(task));
        return 0;
    }
    // Shared with the queued block: after a timed-out wait the block may
    // still run and signal a semaphore nobody waits on any more.
    auto semaphore = std::make_shared<PCompletionSemaphore>();
    PMainQueue::Main().Submit(
        [task = std::move(task), semaphore]
        {
            task();
            semaphore->Signal();
        });
    if (semaphore->WaitFor(m_syncTimeout))
        return 0;
    m_timeouts.fetch_add(1);
    print_log_message_full(kLogToConsole, nullptr, 0,
                           "PTaskQueue: a main-thread task did not run within %lld ms; "
                           "the caller goes on without it",
                           static_cast<long long>(m_syncTimeout / 1000));
    return -1;
}

bool p_is_main_queue()
{
    return PMainQueue::Main().IsMainQueue();
}

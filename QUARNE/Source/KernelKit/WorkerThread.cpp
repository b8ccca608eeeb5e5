#include "WorkerThread.h"

#include "KernelErrors.h"
#include "PThread.h"

#include <atomic>

// Shared by the owner and the thread, freed by whichever lets go last.
struct WorkerThreadToken
{
    WorkerThread* owner = nullptr;
    std::mutex mutex; // guards stop, detached, finished and thread
    bool stop = false;
    // True while nobody waits for the end: the thread must then not touch the
    // owner, which may be gone.
    bool detached = true;
    bool finished = false; // the loop has ended
    std::function<bool(WorkerThreadToken*)> work;
    std::atomic<int32_t> references{0};
    pthread_t thread{}; // the worker thread, set by itself before its first call
};

namespace
{

constexpr int kBackgroundLevel = 7;
constexpr int kNormalLevel = 10;

} // namespace

void WorkerThread::Semaphore::Signal()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_count;
    m_signalled = true;
    // Notified under the mutex: the waiter may destroy the semaphore as soon
    // as it gets the mutex back.
    m_condition.notify_one();
}

void WorkerThread::Semaphore::Wait()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    m_condition.wait(guard, [this] { return m_count > 0 && m_signalled; });
    if (--m_count == 0)
        m_signalled = false;
}

WorkerThread::WorkerThread(std::function<bool(WorkerThreadToken*)> fn, const char* name,
                           bool background)
    : m_name(name)
{
    if (!fn)
    {
        m_status = P_BAD_VALUE;
        return;
    }
    auto* token = new WorkerThreadToken;
    token->owner = this;
    token->work = std::move(fn);
    // The thread's reference is counted before it starts: an owner that lets
    // go at once must not free the token under a thread that has not yet run.
    token->references.store(2);
    m_token = token;

    const char* threadName = m_name.Length() > 0 ? m_name.String() : "worker_thread";
    // The thread object is discarded once started; the thread frees itself.
    PThread thread(threadName, worker_thread_processor_thread,
                   background ? kBackgroundLevel : kNormalLevel, token);
    if (thread.Resume() != P_OK)
    {
        token->finished = true;
        token->references.store(1);
        m_status = P_ERROR;
    }
}

WorkerThread::~WorkerThread()
{
    if (m_token != nullptr)
        Stop();
}

void WorkerThread::Release(WorkerThreadToken* token)
{
    if (token->references.fetch_sub(1) == 1)
        delete token;
}

int WorkerThread::worker_thread_processor_thread(void* argument)
{
    auto* token = static_cast<WorkerThreadToken*>(argument);
    {
        std::lock_guard<std::mutex> guard(token->mutex);
        token->thread = PThread::FindCurrent();
    }
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard(token->mutex);
            if (token->stop)
                break;
        }
        if (!token->work(token))
            break;
    }
    {
        // Marking the end and testing for a waiter under one lock: an owner
        // that starts waiting afterwards sees finished and does not wait, one
        // that waits already is signalled. The end is never lost.
        std::lock_guard<std::mutex> guard(token->mutex);
        token->finished = true;
        if (!token->detached)
            token->owner->m_semaphore.Signal();
    }
    Release(token);
    return 0;
}

void WorkerThread::Stop()
{
    if (m_token == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(m_token->mutex);
        if (m_token->stop)
            return;
        m_token->stop = true;
        m_token->detached = true;
    }
    Release(m_token);
    m_token = nullptr;
}

void WorkerThread::StopAndWaitForTermination()
{
    if (m_token == nullptr)
        return;
    bool wait = false;
    {
        std::lock_guard<std::mutex> guard(m_token->mutex);
        if (m_token->stop)
            return;
        m_token->stop = true;
        wait = !m_token->finished && !pthread_equal(m_token->thread, PThread::FindCurrent());
        m_token->detached = !wait;
    }
    if (wait)
        m_semaphore.Wait();
    Release(m_token);
    m_token = nullptr;
}

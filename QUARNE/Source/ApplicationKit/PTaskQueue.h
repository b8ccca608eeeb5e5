#pragma once
// PTaskQueue: hands work to the application's main thread. Created and owned
// by PApplication; AddTask may be called from any thread. Work runs at once
// on the main thread, else it is queued on the main queue (PMainQueue) and,
// on request, waited for.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class PApplication;

// Counting completion semaphore: Signal adds one and sets the flag; Wait
// takes one once the count is above 0 and the flag is set.
class PCompletionSemaphore
{
public:
    void Signal();
    void Wait();
    // Waits at most timeout microseconds; false when it timed out.
    bool WaitFor(int64_t timeout);

private:
    std::mutex m_lock;
    std::condition_variable m_condition;
    int m_count = 0;
    bool m_signalled = false;
};

class PTaskQueue
{
public:
    // A waiting caller gives up after this long (and logs): a main thread
    // that waits for the caller, or that does not pump, must not hang the
    // host for good.
    static constexpr int64_t kSyncTimeout = 5000000;

    // mainThread: the application's main thread (the thread that built it).
    PTaskQueue(PApplication* owner, pthread_t mainThread);
    ~PTaskQueue() = default;

    // Runs the task at once on the main thread; elsewhere queues it, and
    // without async waits until it ran (at most kSyncTimeout). Drops the
    // task when the queue is inactive. Returns 0, or -1 when the task was
    // dropped or the wait timed out (the task may still run later).
    int AddTask(std::function<void()> task, bool async);

    bool IsActive() const { return m_active.load(); }
    void SetActive(bool active) { m_active.store(active); }
    bool IsMainThread() const;
    PApplication* Owner() const { return m_owner; }
    pthread_t MainThread() const { return m_mainThread.load(); }
    // A plug-in's main thread is the host's UI thread, which may differ from
    // the thread that built the application: the first editor opening moves
    // it there (and the main queue with it).
    void SetMainThread(pthread_t thread);
    // How many sync waits timed out (for diagnostics and tests).
    int CountTimeouts() const { return m_timeouts.load(); }
    void SetSyncTimeoutForTesting(int64_t microseconds) { m_syncTimeout = microseconds; }

private:
    PApplication* m_owner;
    std::atomic<pthread_t> m_mainThread;
    std::atomic<bool> m_active{true};
    std::atomic<int> m_timeouts{0};
    int64_t m_syncTimeout = kSyncTimeout;
};

// True when the caller runs on the main queue (the main thread, or a thread
// draining the main queue).
bool p_is_main_queue();

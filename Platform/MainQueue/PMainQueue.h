#pragma once
// PMainQueue: the process's main-thread dispatch queue. A serial first-in
// first-out queue of tasks that the main thread runs when it drains the
// queue (its event loop, or a host's run loop watching Fd()). Submit may be
// called from any thread; Drain runs on the calling thread, which counts as
// the main queue while it drains.
#include <pthread.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class PMainQueue
{
public:
    // The process-wide queue.
    static PMainQueue& Main();

    PMainQueue();
    ~PMainQueue();
    PMainQueue(const PMainQueue&) = delete;
    PMainQueue& operator=(const PMainQueue&) = delete;

    // An eventfd that is readable exactly while tasks wait; -1 when the
    // kernel refused one (then callers must poll Pending()).
    int Fd() const { return m_fd; }
    // Queues a task (an empty one is ignored). Any thread.
    void Submit(std::function<void()> task);
    // Runs the tasks that wait when it is called, in order, on the calling
    // thread; tasks submitted meanwhile wait for the next call, so a task
    // that submits itself cannot keep a drain running. Nested drains (a task
    // running a modal loop) carry on with the queue. Returns how many ran.
    int Drain();
    size_t Pending() const;

    // The thread that owns the main queue (the application's thread).
    void SetMainThread(pthread_t thread);
    bool HasMainThread() const;
    // True on the registered main thread and on a thread while it drains.
    bool IsMainQueue() const;

private:
    mutable std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
    int m_fd = -1;
    bool m_hasMainThread = false;
    pthread_t m_mainThread{};
};

#pragma once
// TimerThread runs timed tasks on one thread of its own: one-shot or
// repeating callbacks identified by a 32-bit id (the system uses
// four-character codes: 'help' for help pop-ups, 'over' and 'ove2' for hover
// effects).
//
// Any thread may make requests, a task's own callback included: every
// request is queued as a transaction and applied by the timer thread between
// passes, so callers never touch the task list. The thread sleeps between
// passes for a resolution that adapts to the shortest interval among its
// tasks; it is only ever lowered.
//
// Lock order: the task lock before the transaction mutex, never the reverse.
// Requests take only the transaction mutex, so they may be made while
// holding the task lock.
#include "PLocker.h"
#include "PThread.h"
#include "TArray.h"
#include "TList.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// One task. Its fields belong to the timer thread once the task was handed
// over; callers keep the pointer only as a handle for their requests.
struct timer_data
{
    uint32_t id = 0;
    // Called with the number of earlier calls; true keeps the task.
    std::function<bool(int)> callable;
    // Used instead of the callable when set.
    bool (*callback)(void* userData, int callIndex) = nullptr;
    void* userData = nullptr;
    // p_system_time() microseconds of the next call; 0 means halted.
    int64_t dueTime = 0;
    // Microseconds from creation to the first call.
    int64_t delay = 0;
    // Microseconds between calls; 0 means one-shot.
    int64_t repeatInterval = 0;
    // 0 unlimited, -1 halt after every call, n > 0 at most n calls.
    int32_t repeatLimit = 0;
    int32_t callsMade = 0;
    // When false the task is not added while a task with the same id is
    // present.
    bool allowDuplicate = false;
};

class TimerThread
{
public:
    // One queued request. The type numbers are those of the requests below.
    struct TimerTransaction
    {
        int32_t type;
        timer_data* task;
        int32_t id;
        int64_t value;
    };
    enum : int32_t
    {
        kAddTask = 0,
        kCancelTask = 1,
        kCancelTasks = 2,
        kRestartTask = 3,
        kRestartTasks = 4,
        kHaltTask = 5,
        kHaltTasks = 6,
        kSetRepeatTimeOfTask = 7,
        kSetRepeatTimeOfTasks = 8,
    };

    // The coarsest resolution, and the answer while the task list is
    // reserved to another thread.
    static constexpr int64_t kMaxResolution = 1024000;
    // CancelTasks with this id removes every task.
    static constexpr unsigned kAllTasks = 0xFFFFFFFFu;

    // Starts the thread "HelpTimer" (level 7 when background, else 10);
    // resolution is the first sleep between passes, in microseconds (at
    // least 1000).
    TimerThread(bool background, long long resolution);
    // Stops the thread, waiting for the pass in progress, and frees every
    // task, also those whose requests were never applied. Must not be called
    // from a task's callback: return true from the on-empty callback instead.
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    // Queues a new task, first due after delay microseconds, and returns its
    // handle. A handle must not be used after its task was cancelled or ran
    // to its end. A task refused as a duplicate keeps a valid handle until
    // it is cancelled or the timer is destroyed.
    timer_data* Execute(std::function<bool(int)> fn, unsigned id, long long delay, long long repeat,
                        int limit, bool allowDuplicate);
    timer_data* Execute(bool (*callback)(void*, int), void* userData, unsigned id, long long delay,
                        long long repeat, int limit, bool allowDuplicate);

    void CancelTask(void* task);
    // kAllTasks removes every task.
    void CancelTasks(unsigned id);
    // The task becomes due one repeat interval (or its delay, for a one-shot
    // task) after the moment of the request.
    void RestartTask(void* task);
    void RestartTasks(unsigned id);
    void HaltTask(void* task);
    void HaltTasks(unsigned id);
    void SetRepeatTime(void* task, long long us);
    void SetRepeatTime(unsigned id, long long us);

    // Called on the timer thread when a pass ends with no tasks; returning
    // true destroys this object and ends the thread.
    void OnEmptyTimerQueue(std::function<bool(TimerThread*)> fn);

    // Returns after the task-list work of a pass in progress (at once while
    // the task lock is reserved to another thread).
    void WaitForTaskCompletion();

    // Whether a task with the id is in the list; the first one is stored in
    // out when out is not null. The caller holds TaskLocker().
    bool HasTask_NoLock(unsigned id, timer_data** out);
    // The resolution the tasks need, capped at kMaxResolution; kMaxResolution
    // while the task lock is reserved to another thread.
    int64_t FindSmallestResolution(bool withDelays);
    // The same; the caller holds TaskLocker().
    int64_t FindSmallestResolution_NoLock(bool withDelays);
    // 1 below 2; else the nearer of the powers of two p <= n < 2p, 2p on a
    // tie.
    static int FindNearestPowerOfTwo(int n);

    // The lock held while the task list is changed or scanned; an owner may
    // reserve it to one thread, and the timer thread then skips its list
    // work.
    PLocker* TaskLocker() { return &m_taskLock; }
    // The current sleep between passes, in microseconds.
    int64_t Resolution() const { return m_resolution.load(); }

private:
    static int timer_thread(void* argument);

    void Queue(int32_t type, timer_data* task, uint32_t id, int64_t value);
    timer_data* Add(timer_data* task, unsigned id, long long delay, long long repeat, int limit,
                    bool allowDuplicate);
    // Applies the queued transactions; the caller holds the task lock.
    void AddRemoveTimerTasks();
    void Apply(const TimerTransaction& transaction, TList<timer_data*>& doomed);
    void RunTask(timer_data* task, int64_t now);
    // Sleeps for us microseconds or until the destructor stops the thread.
    void Sleep(int64_t us);

    std::atomic<int64_t> m_resolution;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_finished{false};
    TObjectList<timer_data*> m_tasks;
    PLocker m_taskLock;
    PThread m_thread;
    std::function<bool(TimerThread*)> m_onEmpty;
    std::mutex m_transactionMutex;
    TArray<TimerTransaction> m_transactions;
    // Tasks refused as duplicates: kept so that their handles stay valid,
    // freed when cancelled or at destruction. Guarded by the task lock.
    TObjectList<timer_data*> m_refused;
    // Lets the destructor cut a sleep short.
    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    bool m_started = false;
};

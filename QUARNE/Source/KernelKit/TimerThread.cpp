/*
 * Runs timed callbacks on one thread of its own. Requests to add, cancel, restart, halt or re-time
 * tasks are only queued, under the transaction mutex; the thread applies them in order while it
 * holds the task lock, so it alone changes the task list. A pass applies the queue, collects the
 * due tasks, calls them with no lock held, applies the queue again for whatever the callbacks
 * asked, then sleeps for the current resolution. Destruction clears the running flag, wakes the
 * sleeper and joins the thread, except when the on-empty callback has the thread destroy its own
 * object.
 */
#include "TimerThread.h"

#include "PSystemTime.h"

#include <chrono>
#include <climits>
#include <utility>

namespace
{

constexpr int kBackgroundLevel = 7;
constexpr int kNormalLevel = 10;
constexpr int kFirstTransactionCapacity = 16;
// The finest resolution the adaptation ever asks for; a finer (or zero)
// resolution from the constructor would only make the thread spin.
constexpr int64_t kMinResolution = 1000;

bool IsPowerOfTwoMilliseconds(int64_t us)
{
    if (us <= 0 || us % 1000 != 0)
        return false;
    const int64_t ms = us / 1000;
    // A power of two has a single bit set, so clearing its lowest bit leaves zero: 16 & 15 is 0,
    // while 12 & 11 is 8.
    return (ms & (ms - 1)) == 0;
}

// The sleep a task's time value needs: the value itself when it is a
// power-of-two number of milliseconds, else about an eighth of it, rounded to
// a power-of-two number of milliseconds.
int64_t ResolutionNeededFor(int64_t us)
{
    if (IsPowerOfTwoMilliseconds(us))
        return us;
    // Dividing by 8000 takes the eighth and converts to milliseconds in one step. 100000 us gives
    // 12, a tie between 8 and 16 that goes up, so the answer is 16000 us. Values under 8000 us
    // that get here give 0, which becomes 1 ms.
    int64_t eighth = us / 8000;
    if (eighth > INT_MAX)
        eighth = INT_MAX;
    return static_cast<int64_t>(TimerThread::FindNearestPowerOfTwo(static_cast<int>(eighth))) *
           1000;
}

} // namespace

TimerThread::TimerThread(bool background, long long resolution)
    : m_resolution(resolution < kMinResolution ? kMinResolution : resolution),
      m_thread("HelpTimer", timer_thread, background ? kBackgroundLevel : kNormalLevel, this)
{
    m_transactions.setsize(kFirstTransactionCapacity);
    // Started from the body, not the initializer list, because the new thread uses members
    // declared after m_thread, which must be constructed first.
    m_started = m_thread.Resume() == 0;
    if (!m_started)
    {
        m_running = false;
        m_finished = true;
    }
}

TimerThread::~TimerThread()
{
    // On the timer thread itself only the on-empty callback destroys the
    // object, after the loop is over: there is nothing to wait for.
    const bool onTimerThread = m_started && pthread_equal(m_thread.ID(), PThread::FindCurrent());
    {
        // The flag changes under the sleep mutex so that Sleep cannot test it, find it true and
        // begin waiting after the notification has already gone out.
        std::lock_guard<std::mutex> guard(m_sleepMutex);
        m_running = false;
    }
    m_wake.notify_all();
    if (m_started && !onTimerThread)
        m_thread.WaitFor(nullptr);

    // Tasks whose Execute was never applied are owned by their request.
    for (const TimerTransaction& transaction : m_transactions)
    {
        // Other request types carry a handle to a task that a list may own, so deleting through
        // them could free a task twice.
        if (transaction.type == kAddTask)
            delete transaction.task;
    }
    m_transactions.MakeEmpty();
    // m_tasks and m_refused delete the rest.
}

timer_data* TimerThread::Add(timer_data* task, unsigned id, long long delay, long long repeat,
                             int limit, bool allowDuplicate)
{
    task->id = id;
    task->delay = delay;
    task->repeatInterval = repeat;
    task->repeatLimit = limit;
    task->allowDuplicate = allowDuplicate;
    // The delay counts from the request, not from the moment the timer thread applies it. Queuing
    // does not wake the thread, so a new task is first seen when the current sleep ends.
    task->dueTime = p_system_time() + delay;
    Queue(kAddTask, task, id, 0);
    return task;
}

timer_data* TimerThread::Execute(std::function<bool(int)> fn, unsigned id, long long delay,
                                 long long repeat, int limit, bool allowDuplicate)
{
    auto* task = new timer_data;
    task->callable = std::move(fn);
    return Add(task, id, delay, repeat, limit, allowDuplicate);
}

timer_data* TimerThread::Execute(bool (*callback)(void*, int), void* userData, unsigned id,
                                 long long delay, long long repeat, int limit, bool allowDuplicate)
{
    auto* task = new timer_data;
    task->callback = callback;
    task->userData = userData;
    return Add(task, id, delay, repeat, limit, allowDuplicate);
}

// Requests are kept in arrival order, so an add followed by a cancel of the same handle takes
// effect in that order.
void TimerThread::Queue(int32_t type, timer_data* task, uint32_t id, int64_t value)
{
    std::lock_guard<std::mutex> guard(m_transactionMutex);
    m_transactions.AddItem(TimerTransaction{type, task, static_cast<int32_t>(id), value});
}

void TimerThread::CancelTask(void* task)
{
    Queue(kCancelTask, static_cast<timer_data*>(task), 0, 0);
}

void TimerThread::CancelTasks(unsigned id)
{
    Queue(kCancelTasks, nullptr, id, 0);
}

void TimerThread::RestartTask(void* task)
{
    // The time is taken here, so time spent in the queue does not push the new due time back.
    Queue(kRestartTask, static_cast<timer_data*>(task), 0, p_system_time());
}

void TimerThread::RestartTasks(unsigned id)
{
    Queue(kRestartTasks, nullptr, id, p_system_time());
}

void TimerThread::HaltTask(void* task)
{
    Queue(kHaltTask, static_cast<timer_data*>(task), 0, 0);
}

void TimerThread::HaltTasks(unsigned id)
{
    Queue(kHaltTasks, nullptr, id, 0);
}

void TimerThread::SetRepeatTime(void* task, long long us)
{
    Queue(kSetRepeatTimeOfTask, static_cast<timer_data*>(task), 0, us);
}

void TimerThread::SetRepeatTime(unsigned id, long long us)
{
    Queue(kSetRepeatTimeOfTasks, nullptr, id, us);
}

void TimerThread::OnEmptyTimerQueue(std::function<bool(TimerThread*)> fn)
{
    std::lock_guard<std::mutex> guard(m_transactionMutex);
    m_onEmpty = std::move(fn);
}

void TimerThread::WaitForTaskCompletion()
{
    // Taking and dropping the lock serves only as a barrier against list work. Callbacks run
    // without this lock, so one may still be running when this returns.
    if (m_taskLock.IsReservedToOtherThread())
        return;
    m_taskLock.lock();
    m_taskLock.unlock();
}

bool TimerThread::HasTask_NoLock(unsigned id, timer_data** out)
{
    for (timer_data* task : m_tasks)
    {
        if (task->id == id)
        {
            if (out != nullptr)
                *out = task;
            return true;
        }
    }
    return false;
}

int64_t TimerThread::FindSmallestResolution(bool withDelays)
{
    if (m_taskLock.IsReservedToOtherThread())
        return kMaxResolution;
    std::lock_guard<PLocker> guard(m_taskLock);
    return FindSmallestResolution_NoLock(withDelays);
}

// With withDelays, a task's delay counts for as long as the task is listed, even after its first
// call. Without it, one-shot tasks have no influence on the result.
int64_t TimerThread::FindSmallestResolution_NoLock(bool withDelays)
{
    int64_t result = kMaxResolution;
    for (const timer_data* task : m_tasks)
    {
        if (withDelays && task->delay > 0)
        {
            const int64_t need = ResolutionNeededFor(task->delay);
            if (need < result)
                result = need;
        }
        if (task->repeatInterval != 0)
        {
            const int64_t need = ResolutionNeededFor(task->repeatInterval);
            if (need < result)
                result = need;
        }
    }
    return result < kMaxResolution ? result : kMaxResolution;
}

int TimerThread::FindNearestPowerOfTwo(int n)
{
    if (n < 2)
        return 1;
    // 64-bit arithmetic keeps the doubling from overflowing: for n = INT_MAX, below stops at 2^30
    // and above is 2^31.
    int64_t below = 1;
    while (below * 2 <= n)
        below *= 2;
    const int64_t above = below * 2;
    const int64_t nearer = (above - n <= n - below) ? above : below;
    // 2^31 does not fit the result; the power below it is the nearest that
    // does.
    return nearer > INT_MAX ? static_cast<int>(below) : static_cast<int>(nearer);
}

void TimerThread::AddRemoveTimerTasks()
{
    // Removed tasks are deleted after the transaction mutex is released:
    // destroying a callable may run code that makes requests of its own.
    TList<timer_data*> doomed;
    {
        // Holding the mutex for the whole batch means a request made meanwhile lands in the
        // emptied queue and waits for the next call.
        std::lock_guard<std::mutex> guard(m_transactionMutex);
        for (const TimerTransaction& transaction : m_transactions)
            Apply(transaction, doomed);
        m_transactions.MakeEmpty();
    }
    for (timer_data* task : doomed)
        delete task;

    // An empty list answers kMaxResolution, so a larger resolution given to the constructor drops
    // to that value on the first application.
    const int64_t needed = FindSmallestResolution_NoLock(true);
    if (needed < m_resolution.load())
        m_resolution.store(needed);
}

void TimerThread::Apply(const TimerTransaction& transaction, TList<timer_data*>& doomed)
{
    // Requests name tasks by handle; a handle is only looked up, never
    // followed, until it is found in a list, so a request for a task that is
    // already gone does nothing.
    timer_data* task = transaction.task;
    // Undoes the signed cast made in Queue: kAllTasks is stored as -1 and comes back as
    // 0xFFFFFFFF.
    const uint32_t id = static_cast<uint32_t>(transaction.id);
    const bool taskListed = task != nullptr && m_tasks.HasItem(task);
    switch (transaction.type)
    {
    case kAddTask:
        // The newcomer's flag decides, not that of the task already listed. A refused task never
        // runs: it is not moved to m_tasks even after the task that blocked it has gone.
        if (!task->allowDuplicate && HasTask_NoLock(task->id, nullptr))
            m_refused.AddItem(task);
        else
            m_tasks.AddItem(task);
        break;
    case kCancelTask:
        // The base-class RemoveItem hands back the pointer, which goes to doomed so that the
        // deletion can wait until the mutex is released.
        if (taskListed)
            doomed.AddItem(m_tasks.TList<timer_data*>::RemoveItem(m_tasks.IndexOf(task)));
        else if (task != nullptr && m_refused.HasItem(task))
            doomed.AddItem(m_refused.TList<timer_data*>::RemoveItem(m_refused.IndexOf(task)));
        break;
    case kCancelTasks:
        for (TObjectList<timer_data*>* list : {&m_tasks, &m_refused})
        {
            // Walks backwards so that a removal does not shift items still to be visited.
            for (int i = list->CountItems() - 1; i >= 0; i--)
            {
                if (id == kAllTasks || list->ItemAtFast(i)->id == id)
                    doomed.AddItem(list->TList<timer_data*>::RemoveItem(i));
            }
        }
        break;
    case kRestartTask:
    case kRestartTasks:
    case kHaltTask:
    case kHaltTasks:
    case kSetRepeatTimeOfTask:
    case kSetRepeatTimeOfTasks:
    {
        // Only m_tasks is searched below, so these requests have no effect on refused tasks.
        const bool byId = transaction.type == kRestartTasks || transaction.type == kHaltTasks ||
                          transaction.type == kSetRepeatTimeOfTasks;
        for (timer_data* listed : m_tasks)
        {
            if (byId ? listed->id != id : listed != task)
                continue;
            if (transaction.type == kRestartTask || transaction.type == kRestartTasks)
            {
                // A request made at 5000000 with a repeat interval of 20000 gives 5020000; a
                // one-shot task with a delay of 300000 gives 5300000. The nonzero due time also
                // revives a halted task, but callsMade is not reset.
                listed->dueTime =
                    transaction.value +
                    (listed->repeatInterval != 0 ? listed->repeatInterval : listed->delay);
            }
            else if (transaction.type == kHaltTask || transaction.type == kHaltTasks)
            {
                listed->dueTime = 0;
            }
            else
            {
                // The due time already set stays, so the new interval counts from the next call
                // on. An interval of 0 makes the task end after that call.
                listed->repeatInterval = transaction.value;
            }
        }
        break;
    }
    default:
        break;
    }
}

void TimerThread::RunTask(timer_data* task, int64_t now)
{
    // The callback gets the count before this call, while the limit test below sees it after: with
    // a limit of 3 the indexes are 0, 1 and 2, and the third call ends the task.
    const int callIndex = task->callsMade++;
    bool keep;
    if (task->callback != nullptr)
        keep = task->callback(task->userData, callIndex);
    else if (task->callable)
        keep = task->callable(callIndex);
    else
        keep = false;

    bool ended;
    if (!keep || task->repeatInterval == 0)
    {
        ended = true;
    }
    else if (task->repeatLimit == -1)
    {
        // The task stays listed but idle until it is restarted. A restart requested inside the
        // callback still works, because it is applied after this line.
        task->dueTime = 0;
        ended = false;
    }
    else if (task->repeatLimit == 0 || task->callsMade < task->repeatLimit)
    {
        // Counted from the start of the pass rather than from the old due time, so a late task
        // does not make up missed calls with a burst.
        task->dueTime = now + task->repeatInterval;
        ended = false;
    }
    else
    {
        ended = true;
    }
    if (ended)
    {
        // Halted at once, so that it cannot run again in a pass whose list
        // work is skipped before the cancel is applied.
        task->dueTime = 0;
        // Queued because the task lock is not held here. It follows any request the callback made
        // for this task, so a restart made there does not save a task that has ended.
        Queue(kCancelTask, task, 0, 0);
    }
}

void TimerThread::Sleep(int64_t us)
{
    const int64_t until = p_system_time() + us;
    std::unique_lock<std::mutex> guard(m_sleepMutex);
    while (m_running.load())
    {
        // Recomputed on each turn, since a condition variable can wake early without a
        // notification.
        const int64_t left = until - p_system_time();
        if (left <= 0)
            break;
        m_wake.wait_for(guard, std::chrono::microseconds(left));
    }
}

int TimerThread::timer_thread(void* argument)
{
    auto* self = static_cast<TimerThread*>(argument);
    PThread::SetCurrentName("timerthread");
    TList<timer_data*> due;
    while (self->m_running.load())
    {
        const int64_t now = p_system_time();
        if (!self->m_taskLock.IsReservedToOtherThread())
        {
            due.MakeEmpty();
            self->m_taskLock.lock();
            self->AddRemoveTimerTasks();
            // Due tasks are copied out first, so the callbacks run outside the lock and do not
            // block other threads that need the list.
            for (timer_data* task : self->m_tasks)
            {
                if (task->dueTime != 0 && task->dueTime <= now)
                    due.AddItem(task);
            }
            self->m_taskLock.unlock();
            // Only this thread deletes tasks, so the collected ones live on
            // while the callbacks run without the lock.
            for (timer_data* task : due)
            {
                if (task->dueTime != 0 && task->dueTime <= now)
                    self->RunTask(task, now);
            }
        }
        // Applies what the callbacks requested and the cancels from RunTask, so ended tasks are
        // gone before the empty test and the resolution fits the new tasks before the sleep.
        if (!self->m_taskLock.IsReservedToOtherThread())
        {
            std::lock_guard<PLocker> guard(self->m_taskLock);
            self->AddRemoveTimerTasks();
        }
        if (!self->m_running.load())
            break;
        // Read without the lock because this thread is the one that changes the list.
        if (self->m_tasks.CountItems() == 0)
        {
            std::function<bool(TimerThread*)> onEmpty;
            {
                // Copied under the mutex but called outside it, so the callback can make requests
                // or replace itself without deadlock.
                std::lock_guard<std::mutex> guard(self->m_transactionMutex);
                onEmpty = self->m_onEmpty;
            }
            if (onEmpty && onEmpty(self))
            {
                // The destructor recognises this thread and does not join it. Nothing may touch
                // self afterwards, hence the direct return.
                delete self;
                return 0;
            }
            if (!self->m_running.load())
                break;
        }
        self->Sleep(self->m_resolution.load());
    }
    // The object still exists here: the loop ends this way when the destructor has cleared
    // m_running, and that destructor is waiting to join this thread.
    self->m_finished = true;
    return 0;
}

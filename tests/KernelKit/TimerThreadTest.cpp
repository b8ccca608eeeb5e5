/*
 * Checks how a TimerThread runs, repeats, halts, restarts and cancels tasks, and how it ends.
 * Tests hand tasks to the timer through Execute; the timer's own thread applies the requests and
 * makes the calls, so results are polled with WaitUntil before they are checked. Probe links the
 * two threads: its callable records time and index under a mutex, and a sentinel inside the
 * callable expires once the task is deleted. Times are in microseconds. Measured spans are
 * compared with lower bounds only, so a slow machine does not fail them.
 */
#include "TimerThread.h"

#include "PSystemTime.h"
#include "ThreadSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

using cantivo_test::WaitUntil;

namespace
{

constexpr unsigned kId = 0x74657374; // 'test'

// Records the moment of every call of a task and keeps a sentinel alive for
// as long as the task record lives, so tests see when the timer deleted it.
struct Probe
{
    // Guards times and indexes, which the timer's thread writes while the test's thread reads
    // them.
    std::mutex mutex;
    std::vector<int64_t> times;
    std::vector<int> indexes;
    std::shared_ptr<int> sentinel = std::make_shared<int>(0);
    // Must stay declared after sentinel, from which it is initialised.
    std::weak_ptr<int> alive = sentinel;

    // The callable for Execute; it holds the sentinel, the probe no longer.
    std::function<bool(int)> Task(bool keep = true)
    {
        // Moved, not copied: a reference left in the probe would keep Deleted() false for good. A
        // second call of Task() would therefore hold an empty sentinel, so use one probe per task.
        std::shared_ptr<int> held = std::move(sentinel);
        // The callable keeps a plain pointer to the probe, so the probe has to outlive every call.
        // That is why tests declare probes before the timer, which is then destroyed first.
        return [this, held, keep](int index)
        {
            std::lock_guard<std::mutex> guard(mutex);
            times.push_back(p_system_time());
            indexes.push_back(index);
            return keep;
        };
    }
    int Calls()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return static_cast<int>(times.size());
    }
    int64_t TimeOf(int call)
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Calls count from 0; at() throws for one not recorded yet.
        return times.at(static_cast<size_t>(call));
    }
    std::vector<int> Indexes()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return indexes;
    }
    bool Deleted() const { return alive.expired(); }
};

bool HasTask(TimerThread& timer, unsigned id)
{
    // HasTask_NoLock leaves the locking to its caller, and the timer's thread may be changing the
    // list.
    AutoLock lock(timer.TaskLocker());
    return timer.HasTask_NoLock(id, nullptr);
}

} // namespace

TEST(TimerThreadTest, FindNearestPowerOfTwo)
{
    // A tie goes up: 3 lies midway between 2 and 4 and gives 4, 1536 gives 2048. Otherwise the
    // nearer one wins: 37 is 5 away from 32 but 27 from 64. Zero and negative input give 1, and
    // INT_MAX gives 1 << 30, the largest power of two an int can hold.
    const struct
    {
        int n;
        int expected;
    } cases[] = {{-5, 1},
                 {0, 1},
                 {1, 1},
                 {2, 2},
                 {3, 4},
                 {5, 4},
                 {6, 8},
                 {12, 16},
                 {62, 64},
                 {37, 32},
                 {1000, 1024},
                 {1536, 2048},
                 {INT_MAX, 1 << 30}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(TimerThread::FindNearestPowerOfTwo(c.n), c.expected);
    }
}

TEST(TimerThreadTest, OneShotRunsOnceThenIsDeleted)
{
    Probe probe;
    TimerThread timer(false, 2000);
    const int64_t start = p_system_time();
    // After the id come the delay, the interval, the limit and whether a duplicate id is allowed.
    // The callable returns true, so it is the interval of 0 that ends the task after one call.
    timer.Execute(probe.Task(), kId, 20000, 0, 0, true);
    // Waits for the deletion, not the first call, so the count checked next is final.
    ASSERT_TRUE(WaitUntil([&] { return probe.Deleted(); }));
    EXPECT_EQ(probe.Calls(), 1);
    EXPECT_EQ(probe.Indexes().at(0), 0);
    EXPECT_GE(probe.TimeOf(0) - start, 20000);
    EXPECT_FALSE(HasTask(timer, kId));
}

TEST(TimerThreadTest, LimitedRepeatRunsLimitTimesAnIntervalApart)
{
    Probe probe;
    TimerThread timer(false, 2000);
    const int64_t start = p_system_time();
    // A positive limit is the total number of calls. The callable asks to be kept each time, so
    // only the limit of 3 ends the task.
    timer.Execute(probe.Task(), kId, 0, 64000, 3, true);
    ASSERT_TRUE(WaitUntil([&] { return probe.Deleted(); }));
    ASSERT_EQ(probe.Calls(), 3);
    EXPECT_EQ(probe.Indexes(), (std::vector<int>{0, 1, 2}));
    // Each call's pass starts no earlier than the previous pass plus the
    // interval.
    EXPECT_GE(probe.TimeOf(1) - start, 64000);
    EXPECT_GE(probe.TimeOf(2) - start, 128000);
}

TEST(TimerThreadTest, HaltAfterEveryCallWaitsForRestart)
{
    Probe probe;
    TimerThread timer(false, 2000);
    // A limit of -1 halts the task after each call but keeps it in the list.
    timer.Execute(probe.Task(), kId, 0, 30000, -1, true);
    ASSERT_TRUE(WaitUntil([&] { return probe.Calls() == 1; }));
    // More than three intervals of 30000, enough for a task still repeating to show itself.
    p_snooze(100000);
    EXPECT_EQ(probe.Calls(), 1) << "a halted task ran again";

    const int64_t restart = p_system_time();
    timer.RestartTasks(kId);
    ASSERT_TRUE(WaitUntil([&] { return probe.Calls() == 2; }));
    // A restart counts a full interval from the request; it does not call at once.
    EXPECT_GE(probe.TimeOf(1) - restart, 30000);
    EXPECT_FALSE(probe.Deleted());
}

TEST(TimerThreadTest, RequestsByHandleAndById)
{
    Probe probe;
    TimerThread timer(false, 2000);
    timer_data* task = timer.Execute(probe.Task(), kId, 0, 10000, 0, true);
    ASSERT_TRUE(WaitUntil([&] { return probe.Calls() >= 2; }));

    timer.HaltTasks(kId);
    timer.WaitForTaskCompletion();
    // A halted task stays in the list with a dueTime of 0. Only when that shows is the call count
    // taken as the baseline.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            AutoLock lock(timer.TaskLocker());
            timer_data* found = nullptr;
            return timer.HasTask_NoLock(kId, &found) && found == task && found->dueTime == 0;
        }));
    const int callsWhenHalted = probe.Calls();
    // Six of the old intervals of 10000.
    p_snooze(60000);
    EXPECT_EQ(probe.Calls(), callsWhenHalted);

    // A new interval, then a restart of this one task: its next call comes
    // one new interval after the request.
    timer.SetRepeatTime(task, 80000);
    const int64_t restart = p_system_time();
    timer.RestartTask(task);
    ASSERT_TRUE(WaitUntil([&] { return probe.Calls() == callsWhenHalted + 1; }));
    EXPECT_GE(probe.TimeOf(callsWhenHalted) - restart, 80000);

    timer.HaltTask(task);
    timer.CancelTask(task);
    // With a limit of 0 and a callable returning true the task has no end of its own, so the
    // deletion comes from the cancel.
    ASSERT_TRUE(WaitUntil([&] { return probe.Deleted(); }));
}

TEST(TimerThreadTest, CallbackReturningFalseIsNeverCalledAgain)
{
    TimerThread timer(false, 2000);
    struct Counter
    {
        std::atomic<int> calls{0};
    } counter;
    auto callback = [](void* userData, int)
    {
        static_cast<Counter*>(userData)->calls++;
        return false;
    };
    timer.Execute(callback, &counter, kId, 0, 5000, 0, true);
    ASSERT_TRUE(WaitUntil([&] { return counter.calls.load() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !HasTask(timer, kId); }));
    // Six intervals in which a task wrongly kept would be called again.
    p_snooze(30000);
    EXPECT_EQ(counter.calls.load(), 1);

    // A task with neither a callable nor a callback is simply cancelled.
    timer.Execute(std::function<bool(int)>(), 2, 0, 5000, 0, true);
    timer.Execute(nullptr, nullptr, 3, 0, 5000, 0, true);
    // Both have an interval and no limit, so they leave the list only because there is nothing to
    // call.
    ASSERT_TRUE(WaitUntil([&] { return !HasTask(timer, 2) && !HasTask(timer, 3); }));
}

TEST(TimerThreadTest, DuplicateIdIsRefusedButItsHandleStaysValid)
{
    Probe first, refused, allowed;
    TimerThread timer(false, 2000);
    timer.Execute(first.Task(), kId, 0, 10000, 0, false);
    timer_data* refusedHandle = timer.Execute(refused.Task(), kId, 0, 10000, 0, false);
    timer.Execute(allowed.Task(), kId, 0, 10000, 0, true);
    // Three calls of each neighbour give the refused task several passes in which it could wrongly
    // run.
    ASSERT_TRUE(WaitUntil([&] { return first.Calls() >= 3 && allowed.Calls() >= 3; }));
    EXPECT_EQ(refused.Calls(), 0);
    // The timer still owns the refused record, which is what keeps refusedHandle usable below.
    EXPECT_FALSE(refused.Deleted());

    // Requests on the refused handle are harmless; a cancel frees it.
    timer.RestartTask(refusedHandle);
    timer.HaltTask(refusedHandle);
    timer.CancelTask(refusedHandle);
    ASSERT_TRUE(WaitUntil([&] { return refused.Deleted(); }));
    EXPECT_EQ(refused.Calls(), 0);
}

TEST(TimerThreadTest, CancelTasksAllRemovesEveryTask)
{
    Probe a, b, c;
    TimerThread timer(false, 2000);
    timer.Execute(a.Task(), 1, 0, 10000, 0, true);
    // Not due for five seconds, so this covers cancelling a task that is still waiting for its
    // first call.
    timer.Execute(b.Task(), 2, 5000000, 0, 0, true);
    timer.Execute(c.Task(), 3, 0, 10000, -1, true);
    timer.CancelTasks(2);
    ASSERT_TRUE(WaitUntil([&] { return b.Deleted(); }));
    EXPECT_FALSE(a.Deleted());
    timer.CancelTasks(TimerThread::kAllTasks);
    ASSERT_TRUE(WaitUntil([&] { return a.Deleted() && c.Deleted(); }));
}

TEST(TimerThreadTest, RequestsFromInsideCallbacks)
{
    Probe added, victim, self;
    TimerThread timer(false, 2000);
    const unsigned kSelf = 0x73656c66; // 'self'
    timer_data* victimHandle = timer.Execute(victim.Task(), 2, 5000000, 0, 0, true);
    timer.Execute(
        [&, held = std::move(self.sentinel)](int index)
        {
            {
                // The lock is released before the requests below, so the probe's mutex is not held
                // while calling into the timer.
                std::lock_guard<std::mutex> guard(self.mutex);
                self.indexes.push_back(index);
                self.times.push_back(p_system_time());
            }
            if (index == 0)
            {
                timer.Execute(added.Task(), 3, 0, 0, 0, true);
                timer.CancelTask(victimHandle);
                // Has to precede the restart, which would otherwise count the old interval of
                // 1000.
                timer.SetRepeatTime(kSelf, 20000);
                timer.RestartTasks(kSelf);
            }
            else
            {
                // Cancelling its own id while asking to be kept: the cancel
                // wins before the next pass.
                timer.CancelTasks(kSelf);
            }
            return true;
        },
        kSelf, 0, 1000, 0, true);
    ASSERT_TRUE(WaitUntil([&] { return self.Deleted(); }));
    EXPECT_EQ(self.Calls(), 2);
    // The restart, applied after the new interval, set the second call one
    // new interval after the first.
    EXPECT_GE(self.TimeOf(1) - self.TimeOf(0), 20000);
    ASSERT_TRUE(WaitUntil([&] { return added.Deleted(); }));
    EXPECT_EQ(added.Calls(), 1);
    EXPECT_TRUE(victim.Deleted());
    EXPECT_EQ(victim.Calls(), 0);
}

TEST(TimerThreadTest, ResolutionAdaptsToTheShortestNeed)
{
    struct Case
    {
        const char* name;
        long long delay;
        long long repeat;
        int64_t expected; // with delays
        // Result when delays are ignored. The 500 ms delay has no interval, so nothing is left to
        // narrow the maximum.
        int64_t withoutDelays;
    };
    const Case cases[] = {
        {"64 ms interval", 0, 64000, 64000, 64000},
        {"300 ms interval", 0, 300000, 32000, 32000},
        {"500 ms delay", 500000, 0, 64000, TimerThread::kMaxResolution},
        {"10 ms interval", 0, 10000, 1000, 1000},
    };
    // One timer per case, all waiting for their first pass at once.
    std::vector<std::unique_ptr<TimerThread>> timers;
    for (const Case& c : cases)
    {
        // Starts at the coarsest resolution, so a smaller value must come from the task.
        timers.push_back(std::make_unique<TimerThread>(true, TimerThread::kMaxResolution));
        timer_data* task =
            timers.back()->Execute([](int) { return true; }, kId, c.delay, c.repeat, 0, true);
        // Halted, so that it stays in the list whatever the pass timing.
        timers.back()->HaltTask(task);
    }
    for (size_t i = 0; i < timers.size(); i++)
    {
        SCOPED_TRACE(cases[i].name);
        TimerThread& timer = *timers[i];
        // The resolution can reflect the task only once the request has been applied to the list.
        ASSERT_TRUE(WaitUntil([&] { return HasTask(timer, kId); }));
        EXPECT_EQ(timer.Resolution(), cases[i].expected);
        EXPECT_EQ(timer.FindSmallestResolution(true), cases[i].expected);
        EXPECT_EQ(timer.FindSmallestResolution(false), cases[i].withoutDelays);
    }
}

TEST(TimerThreadTest, ResolutionIsOnlyLoweredAndNeverBelowAMillisecond)
{
    TimerThread zero(false, 0);
    EXPECT_EQ(zero.Resolution(), 1000);

    TimerThread timer(false, 4000);
    timer.Execute([](int) { return true; }, kId, 0, 512000, -1, true);
    ASSERT_TRUE(WaitUntil([&] { return HasTask(timer, kId); }));
    // The task alone would allow 512000, but the timer keeps the finer 4000 it was built with.
    EXPECT_EQ(timer.FindSmallestResolution(true), 512000);
    EXPECT_EQ(timer.Resolution(), 4000);
}

TEST(TimerThreadTest, ReservedTaskLockStopsTheListWork)
{
    Probe probe;
    TimerThread timer(false, 2000);
    // From here only this thread can take the task lock, so the timer's thread cannot apply the
    // request that follows.
    timer.TaskLocker()->AllowLockingForOneThread(PThread::FindCurrent());
    timer.Execute(probe.Task(), kId, 0, 0, 0, true);
    std::atomic<int64_t> seenFromOtherThread{0};
    PThread other([&] { seenFromOtherThread = timer.FindSmallestResolution(true); });
    other.WaitFor(nullptr);
    // A thread that cannot get the lock receives the maximum as a fallback. Starting from 0 shows
    // that the value was really stored.
    EXPECT_EQ(seenFromOtherThread.load(), TimerThread::kMaxResolution);
    // Room for about 25 passes at a resolution of 2000.
    p_snooze(50000);
    EXPECT_EQ(probe.Calls(), 0);

    // Passing 0 lifts the reservation. The queued request was kept, so the task now runs.
    timer.TaskLocker()->AllowLockingForOneThread(0);
    ASSERT_TRUE(WaitUntil([&] { return probe.Deleted(); }));
    EXPECT_EQ(probe.Calls(), 1);
}

TEST(TimerThreadTest, RequestsWhileHoldingTheTaskLockDoNotDeadlock)
{
    // Declared before the timer: its thread uses it until the timer is gone.
    std::atomic<int> calls{0};
    TimerThread timer(false, 1000);
    // A task that makes requests from its callback on every pass.
    timer.Execute(
        [&](int)
        {
            calls++;
            timer.SetRepeatTime(kId, 1000);
            timer.HaltTasks(0x6f746872); // 'othr': no such task
            return true;
        },
        kId, 0, 1000, 0, true);
    for (int round = 0; round < 50; round++)
    {
        // Requests are made with the list locked. If one waited for the timer's thread while that
        // thread waited for this lock, neither could go on.
        AutoLock lock(timer.TaskLocker());
        timer.HasTask_NoLock(kId, nullptr);
        timer.Execute([](int) { return false; }, 7, 0, 0, 0, true);
        timer.RestartTasks(kId);
        timer.FindSmallestResolution(true); // re-entrant for the holder
    }
    // Further calls show that the timer's thread is still making passes.
    ASSERT_TRUE(WaitUntil([&] { return calls.load() >= 3; }));
}

TEST(TimerThreadTest, OnEmptyCallbackReturningTrueDestroysTheTimer)
{
    // Allocated with new because the timer destroys itself once the callback returns true; the
    // test must not delete it.
    auto* timer = new TimerThread(false, 2000);
    Probe refused;
    std::atomic<bool> asked{false};
    // Refused as a duplicate, the second task stays with the timer until the
    // timer itself is destroyed.
    timer->Execute([](int) { return false; }, kId, 0, 0, 0, false);
    timer->Execute(refused.Task(), kId, 0, 0, 0, false);
    timer->OnEmptyTimerQueue(
        [&](TimerThread* t)
        {
            EXPECT_EQ(t, timer);
            asked = true;
            return true;
        });
    // The timer can no longer be touched here, so the release of its refused task is the sign that
    // it is gone. It also shows that a refused task does not keep the queue from counting as
    // empty.
    ASSERT_TRUE(WaitUntil([&] { return refused.Deleted(); }));
    EXPECT_TRUE(asked.load());
    EXPECT_EQ(refused.Calls(), 0);
}

TEST(TimerThreadTest, OnEmptyCallbackReturningFalseKeepsItRunning)
{
    std::atomic<int> asked{0};
    Probe probe;
    TimerThread timer(false, 2000);
    timer.OnEmptyTimerQueue(
        [&](TimerThread*)
        {
            asked++;
            return false;
        });
    // A second call shows that the question is repeated while the queue stays empty.
    ASSERT_TRUE(WaitUntil([&] { return asked.load() >= 2; }));
    timer.Execute(probe.Task(), kId, 0, 0, 0, true);
    ASSERT_TRUE(WaitUntil([&] { return probe.Deleted(); }));
    EXPECT_EQ(probe.Calls(), 1);
}

TEST(TimerThreadTest, DestructionWaitsForThePassInProgress)
{
    auto timer = std::make_unique<TimerThread>(false, TimerThread::kMaxResolution);
    std::atomic<bool> entered{false}, left{false};
    timer->Execute(
        [&](int)
        {
            entered = true;
            p_snooze(50000);
            left = true;
            return true;
        },
        kId, 0, 0, 0, true);
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }, 5000000));
    // Called while the callback is still in its 50000 sleep. Returning early would let the
    // callback write to locals of a finished test.
    timer.reset();
    EXPECT_TRUE(left.load());
}

TEST(TimerThreadTest, DestructionFreesTasksThatNeverRan)
{
    Probe listed, pending;
    {
        TimerThread timer(false, 2000);
        timer.Execute(listed.Task(), 1, 5000000, 0, 0, true);
        // The first task must be in the list before the reservation below, or both would be
        // destroyed as queued requests.
        ASSERT_TRUE(WaitUntil([&] { return HasTask(timer, 1); }));
        // While the list is reserved to this thread the timer applies
        // nothing: this task's request is still queued at destruction.
        timer.TaskLocker()->AllowLockingForOneThread(PThread::FindCurrent());
        timer.Execute(pending.Task(), 2, 0, 0, 0, true);
    }
    EXPECT_TRUE(listed.Deleted());
    EXPECT_TRUE(pending.Deleted());
    // Destruction frees the tasks without running them, even the second, which had no delay.
    EXPECT_EQ(listed.Calls() + pending.Calls(), 0);
}

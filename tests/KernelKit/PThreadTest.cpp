#include "PThread.h"
#include "KernelErrors.h"
#include "PSystemTime.h"
#include "ThreadSupport.h"
#include "WorkerThread.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using cantivo_test::FinishesWithin;

namespace
{

std::string CurrentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

int CurrentNice()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

int ProcessNice()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
}

// What a thread saw of itself, filled in by its entry function.
struct Observed
{
    pthread_t self{};
    std::string name;
    void* argument = nullptr;
    int nice = 0;
    int policy = -1;
    int priority = -1;
};

int Observe(void* argument)
{
    auto* observed = static_cast<Observed*>(argument);
    observed->self = PThread::FindCurrent();
    observed->name = CurrentThreadName();
    observed->argument = argument;
    observed->nice = CurrentNice();
    sched_param param{};
    pthread_getschedparam(pthread_self(), &observed->policy, &param);
    observed->priority = param.sched_priority;
    return 0;
}

Observed RunObserved(const char* name, int level)
{
    Observed observed;
    PThread thread(name, Observe, level, &observed);
    EXPECT_EQ(P_OK, thread.Resume());
    EXPECT_EQ(0, thread.WaitFor(nullptr));
    EXPECT_TRUE(pthread_equal(thread.ID(), observed.self));
    return observed;
}

int SleepForever(void*)
{
    for (;;)
        p_snooze(1000);
}

TEST(PThread, MissingNameOrEntryLeavesAFailedObject)
{
    PThread noEntry("worker", nullptr, 10, nullptr);
    PThread noName(nullptr, Observe, 10, nullptr);
    PThread emptyFn{std::function<void()>()};
    for (PThread* thread : {&noEntry, &noName, &emptyFn})
    {
        EXPECT_EQ(P_BAD_VALUE, thread->InitCheck());
        EXPECT_EQ(P_THREAD_FAILED, thread->Resume());
        EXPECT_EQ(-1, thread->WaitFor(nullptr));
        EXPECT_EQ(P_THREAD_FAILED, thread->Kill());
    }
}

TEST(PThread, RunsTheEntryWithItsArgumentNameAndJoins)
{
    Observed observed;
    PThread thread("observer", Observe, 10, &observed);
    EXPECT_EQ(P_OK, thread.InitCheck());
    EXPECT_EQ(-1, thread.WaitFor(nullptr)); // not started yet
    ASSERT_EQ(P_OK, thread.Resume());
    EXPECT_EQ(0, thread.WaitFor(nullptr));
    EXPECT_EQ(-1, thread.WaitFor(nullptr)); // already joined
    EXPECT_EQ(&observed, observed.argument);
    EXPECT_TRUE(pthread_equal(thread.ID(), observed.self));
    EXPECT_FALSE(pthread_equal(PThread::FindCurrent(), observed.self));
    EXPECT_EQ("observer", observed.name);
}

// The object keeps 31 bytes of the name, the kernel 15, never half a UTF-8
// character.
TEST(PThread, NamesAreCutForTheObjectAndTheKernel)
{
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    PThread thread(forty.c_str(), Observe, 10, nullptr);
    EXPECT_EQ(forty.substr(0, 31), thread.Name());

    EXPECT_EQ(forty.substr(0, 15), RunObserved(forty.c_str(), 10).name);
    // "é" takes bytes 14 and 15: the kernel name stops before it.
    EXPECT_EQ("abcdefghijklmn", RunObserved("abcdefghijklmn\xC3\xA9xyz", 10).name);

    std::string named;
    std::thread(
        [&]
        {
            PThread::SetCurrentName(nullptr);
            named = CurrentThreadName();
        })
        .join();
    EXPECT_EQ("noname", named);
}

TEST(PThread, CallableRunsAtOnceAndMayOutliveItsObject)
{
    std::promise<pthread_t> ran;
    std::future<pthread_t> result = ran.get_future();
    PThread thread([&ran] { ran.set_value(PThread::FindCurrent()); });
    EXPECT_EQ(P_OK, thread.InitCheck());
    EXPECT_TRUE(pthread_equal(thread.ID(), result.get()));
    EXPECT_EQ(0, thread.WaitFor(nullptr));

    // Deleting the object while its thread still runs leaves the thread with
    // its own copy of the callable.
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    auto* early = new PThread(
        [gate = release->get_future().share(), finished]
        {
            gate.wait();
            finished->set_value();
        });
    delete early;
    release->set_value();
    EXPECT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(10)));
}

// A thread that deletes its own object and goes on for a while, as a looper
// that quits itself does.
struct SelfDeleting
{
    PThread* thread = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};

int DeleteOwnObjectThenLinger(void* argument)
{
    auto* state = static_cast<SelfDeleting*>(argument);
    while (!state->started.load())
        usleep(1000);
    delete state->thread;
    usleep(50000);
    state->finished = true;
    return 0;
}

TEST(PThread, ThreadsLeftAreWaitedForAndOrphansJoined)
{
    SelfDeleting orphan;
    orphan.thread = new PThread("orphan", DeleteOwnObjectThenLinger, 10, &orphan);
    ASSERT_EQ(P_OK, orphan.thread->Resume());
    orphan.started = true;

    // An owned thread that runs on is waited for, not joined: its owner
    // still can.
    std::atomic<bool> release{false};
    PThread owned([&release] {
        while (!release.load())
            usleep(1000);
    });
    ASSERT_EQ(P_OK, owned.InitCheck());
    EXPECT_GE(PThread::JoinThreadsLeft(100000), 1);
    // The orphan ended and was joined within the wait.
    EXPECT_TRUE(orphan.finished.load());
    release = true;
    EXPECT_EQ(0, owned.WaitFor(nullptr));
}

TEST(PThread, KillRefusesFailedObjectsAndMarksTheKilled)
{
    PThread neverStarted("idle", SleepForever, 10, nullptr);
    EXPECT_EQ(P_OK, neverStarted.Kill());
    EXPECT_EQ(P_THREAD_KILLED, neverStarted.InitCheck());
    EXPECT_EQ(P_THREAD_FAILED, neverStarted.Kill());
    EXPECT_EQ(P_THREAD_FAILED, neverStarted.Resume());
}

TEST(PThread, KillCancelsASleepingThread)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's runtime trips over the stale stack marks that
    // a cancelled thread's unwinding leaves behind.
    GTEST_SKIP() << "thread cancellation is not supported under the address sanitizer";
#endif
    PThread thread("sleeper", SleepForever, 10, nullptr);
    ASSERT_EQ(P_OK, thread.Resume());
    EXPECT_EQ(P_OK, thread.Kill());
    EXPECT_EQ(P_THREAD_KILLED, thread.InitCheck());
    EXPECT_EQ(0, thread.WaitFor(nullptr)); // it did end
    EXPECT_EQ(P_THREAD_FAILED, thread.Kill());
}

TEST(PThread, QuantizePriorityStepsThroughTheRange)
{
    struct Case
    {
        int level, low, high, expected;
    };
    const Case cases[] = {
        {-3, 0, 100, 0},    {5, 0, 100, 0},     {6, 0, 100, 25},  {7, 0, 100, 25},
        {8, 0, 100, 50},    {10, 0, 100, 50},   {11, 0, 100, 62}, {12, 0, 100, 62},
        {15, 0, 100, 62},   {16, 0, 100, 75},   {50, 0, 100, 75}, {110, 0, 100, 75},
        {111, 0, 100, 100}, {120, 0, 100, 100}, {10, 20, 47, 33}, {12, 10, 3, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.level << " in " << c.low << ".." << c.high);
        EXPECT_EQ(c.expected, quantize_priority(c.level, c.low, c.high));
    }
}

TEST(PThread, LevelsMapOntoLinuxSchedulingInOrder)
{
    const int rrMax = sched_get_priority_max(SCHED_RR);
    struct Case
    {
        int level, policy, priority, niceOffset;
    };
    const Case cases[] = {
        {120, SCHED_RR, rrMax, 0}, {110, SCHED_RR, rrMax < 48 ? rrMax - 2 : 47, 0},
        {119, SCHED_OTHER, 0, 0},  {20, SCHED_OTHER, 0, -5},
        {15, SCHED_OTHER, 0, -5},  {16, SCHED_OTHER, 0, 0},
        {10, SCHED_OTHER, 0, 0},   {9, SCHED_OTHER, 0, 10},
        {7, SCHED_OTHER, 0, 10},   {0, SCHED_OTHER, 0, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        const PThreadScheduling scheduling = p_thread_scheduling(c.level);
        EXPECT_EQ(c.policy, scheduling.policy);
        EXPECT_EQ(c.priority, scheduling.priority);
        EXPECT_EQ(c.niceOffset, scheduling.niceOffset);
    }
}

TEST(PThread, ThreadsRunAtTheirLevelOrNormallyWhenRefused)
{
    const int base = ProcessNice();
    // Raising the nice value is always allowed.
    EXPECT_EQ(std::min(base + 10, 19), RunObserved("background", 7).nice);
    EXPECT_EQ(SCHED_OTHER, RunObserved("background", 7).policy);

    // Real time needs rights a test run may not have; either way it runs.
    const Observed realTime = RunObserved("realtime", 120);
    if (realTime.policy == SCHED_RR)
        EXPECT_EQ(sched_get_priority_max(SCHED_RR), realTime.priority);
    else
        EXPECT_EQ(SCHED_OTHER, realTime.policy);
}

TEST(Async, RunsTheCallableOnceOnAThreadOfItsOwn)
{
    std::promise<Observed> ran;
    std::future<Observed> result = ran.get_future();
    ASSERT_EQ(P_OK, Async(
                        [&ran]
                        {
                            Observed observed;
                            Observe(&observed);
                            ran.set_value(observed);
                        }));
    const Observed observed = result.get();
    EXPECT_EQ("async", observed.name);
    EXPECT_FALSE(pthread_equal(PThread::FindCurrent(), observed.self));

    EXPECT_EQ(P_BAD_VALUE, Async(std::function<void()>()));
}

// A work callable that counts its calls and can be held inside a call.
struct Work
{
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool inCall = false;
    bool hold = false;
    int callsBeforeFalse = -1; // return false on this call; -1 never
    std::string threadName;
    int nice = 0;

    bool Call()
    {
        std::unique_lock<std::mutex> guard(mutex);
        inCall = true;
        ++calls;
        threadName = CurrentThreadName();
        nice = CurrentNice();
        changed.notify_all();
        changed.wait(guard, [this] { return !hold; });
        inCall = false;
        return calls != callsBeforeFalse;
    }
    void WaitForCalls(int count)
    {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [&] { return calls >= count; });
    }
    void SetHold(bool value)
    {
        std::lock_guard<std::mutex> guard(mutex);
        hold = value;
        changed.notify_all();
    }
    int Calls()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
};

std::function<bool(WorkerThreadToken*)> Calling(const std::shared_ptr<Work>& work)
{
    return [work](WorkerThreadToken*) { return work->Call(); };
}

TEST(WorkerThread, StopAndWaitReturnsAfterTheCurrentCallAndTheLoopEnded)
{
    auto work = std::make_shared<Work>();
    work->SetHold(true);
    WorkerThread worker(Calling(work), "scanner", false);
    EXPECT_EQ(P_OK, worker.InitCheck());
    work->WaitForCalls(1);

    std::atomic<bool> returned{false};
    std::thread releaser(
        [&]
        {
            p_snooze(30000);
            // Still held in its call: the owner must still be waiting.
            EXPECT_FALSE(returned.load());
            work->SetHold(false);
        });
    worker.StopAndWaitForTermination();
    returned = true;
    releaser.join();
    const int calls = work->Calls();
    {
        std::lock_guard<std::mutex> guard(work->mutex);
        EXPECT_FALSE(work->inCall);
        EXPECT_EQ("scanner", work->threadName);
    }
    p_snooze(20000);
    EXPECT_EQ(calls, work->Calls()); // the loop is over
}

TEST(WorkerThread, StopReturnsAtOnceAndTheThreadFinishesAlone)
{
    auto work = std::make_shared<Work>();
    work->SetHold(true);
    {
        WorkerThread worker(Calling(work), "", true);
        work->WaitForCalls(1);
        worker.Stop(); // returns although the call is held
        worker.Stop();
    } // the owner is gone before the thread ends
    work->SetHold(false);
    p_snooze(20000);
    EXPECT_EQ(1, work->Calls());
    std::lock_guard<std::mutex> guard(work->mutex);
    EXPECT_EQ("worker_thread", work->threadName);
    EXPECT_EQ(std::min(ProcessNice() + 10, 19), work->nice);
}

// The owner letting go at once must not free the token before the thread
// has run (the address sanitizer build sees a use after free), and the token
// must still be freed once both let go: each token holds a copy of the
// callable, so when all are gone only the test shares the work.
TEST(WorkerThread, StopRightAfterConstructionIsSafe)
{
    auto work = std::make_shared<Work>();
    for (int i = 0; i < 100; ++i)
    {
        WorkerThread stopped(Calling(work), "quick", false);
        stopped.Stop();
        WorkerThread destroyed(Calling(work), "quick", false);
    }
    auto waited = std::make_shared<Work>();
    for (int i = 0; i < 100; ++i)
    {
        WorkerThread worker(Calling(waited), "quick", false);
        worker.StopAndWaitForTermination();
    }
    // Stopped threads end on their own, and a waited-for one releases its
    // reference just after signalling the end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((work.use_count() > 1 || waited.use_count() > 1) &&
           std::chrono::steady_clock::now() < deadline)
        p_snooze(1000);
    EXPECT_EQ(1, work.use_count());
    EXPECT_EQ(1, waited.use_count());
}

// A loop that ended on its own still lets the owner wait for its end, and
// the owner's own thread may stop it from inside a call.
TEST(WorkerThread, WaitingNeverHangs)
{
    auto work = std::make_shared<Work>();
    work->callsBeforeFalse = 3;
    auto worker = std::make_shared<WorkerThread>(Calling(work), "ends", false);
    // The waiting thread starts while the worker lives, so it cannot reuse
    // the worker's thread identifier.
    EXPECT_TRUE(FinishesWithin(
        [worker, work]
        {
            work->WaitForCalls(3);
            p_snooze(10000);
            worker->StopAndWaitForTermination();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(3, work->Calls());

    auto self = std::make_shared<std::promise<WorkerThread*>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto owner = std::make_shared<WorkerThread>(
        [self = self->get_future().share(), calls](WorkerThreadToken*)
        {
            self.get()->StopAndWaitForTermination();
            ++*calls; // after the call, so the test sees everything it did
            return true;
        },
        "selfstop", false);
    self->set_value(owner.get());
    EXPECT_TRUE(FinishesWithin(
        [owner, calls]
        {
            while (calls->load() == 0)
                p_snooze(1000);
            p_snooze(20000);
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(1, calls->load());
}

TEST(WorkerThread, EmptyCallableStartsNothing)
{
    WorkerThread worker(std::function<bool(WorkerThreadToken*)>(), "none", false);
    EXPECT_EQ(P_BAD_VALUE, worker.InitCheck());
    worker.Stop();
    worker.StopAndWaitForTermination();
}

} // namespace

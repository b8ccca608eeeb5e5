/*
 * Checks where and when a task queue runs its tasks: at once if the caller is on the main thread,
 * otherwise through PMainQueue. The fixture makes the test's own thread the main one, so a task
 * posted by a worker thread waits until the test calls Drain(). Workers hand their results back
 * through atomics, or through plain variables read after join(). The last test exercises the
 * counting semaphore alone, without an application.
 */
#include "PTaskQueue.h"

#include "PApplication.h"
#include "PMainQueue.h"
#include "PSystemTime.h"
#include "TestSupport.h"
#include "ThreadSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using cantivo_test::TempHome;

namespace
{

// An application built on the test's thread, which is then its main thread;
// the main queue is drained by the test itself.
class PTaskQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The main queue is shared between tests, so tasks left by an earlier one are cleared
        // here; they would otherwise add to the counts Drain() returns.
        PMainQueue::Main().Drain();
        m_app = std::make_unique<PApplication>(PApplication::kSignature, false);
        ASSERT_NE(m_app->TaskQueue(), nullptr);
    }
    void TearDown() override
    {
        // Leftover tasks run while the application still exists, hence before the reset.
        PMainQueue::Main().Drain();
        m_app.reset();
    }
    PTaskQueue* Queue() { return m_app->TaskQueue(); }

    // Declared ahead of m_app, so it is set up before the application and outlives it.
    TempHome m_home;
    std::unique_ptr<PApplication> m_app;
};

TEST_F(PTaskQueueTest, OnTheMainThreadTasksRunAtOnceWhateverAsyncSays)
{
    for (bool async : {true, false})
    {
        SCOPED_TRACE(async);
        bool ran = false;
        // The task captures a local by reference, which holds only because it runs inside AddTask.
        EXPECT_EQ(Queue()->AddTask([&] { ran = true; }, async), 0);
        EXPECT_TRUE(ran);
        EXPECT_EQ(PMainQueue::Main().Pending(), 0u);
    }
    EXPECT_TRUE(p_is_main_queue());
}

TEST_F(PTaskQueueTest, AsyncFromAnotherThreadRunsLaterInOrder)
{
    // The tasks share ownership of the vector, so it lives as long as a queued task may still
    // write to it.
    auto order = std::make_shared<std::vector<int>>();
    std::thread other(
        [&]
        {
            for (int i = 0; i < 5; ++i)
                Queue()->AddTask([order, i] { order->push_back(i); }, true);
        });
    // This thread is blocked here and cannot drain, so the worker gets through its five calls only
    // because async calls do not wait.
    other.join();
    // Nothing ran yet: the main thread has not drained.
    EXPECT_TRUE(order->empty());
    EXPECT_EQ(PMainQueue::Main().Drain(), 5);
    EXPECT_EQ(*order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(PTaskQueueTest, SyncFromAnotherThreadReturnsAfterTheTaskRanOnTheMainThread)
{
    std::atomic<bool> returned{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> ranBeforeReturn{false};
    // Starts at 1, which is neither the success value 0 nor the failure value -1, so an unset
    // result shows up.
    std::atomic<int> result{1};
    const pthread_t main = pthread_self();
    std::thread other(
        [&]
        {
            result =
                Queue()->AddTask([&] { ranOnMain = pthread_equal(main, pthread_self()); }, false);
            // Taken right after AddTask returns: it is true only if the task had already run by
            // then.
            ranBeforeReturn = ranOnMain.load();
            returned = true;
        });
    const int64_t deadline = p_system_time() + 5000000;
    // The worker is blocked until its task runs here, so this thread must pump before it joins.
    // The deadline, 5000000 microseconds, keeps the loop from spinning for ever.
    while (!returned && p_system_time() < deadline)
    {
        PMainQueue::Main().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    other.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_TRUE(ranBeforeReturn.load());
    EXPECT_EQ(Queue()->CountTimeouts(), 0);
}

TEST_F(PTaskQueueTest, InactiveQueueDropsTasksAndReturnsAtOnce)
{
    Queue()->SetActive(false);
    bool ranHere = false;
    // Even on the main thread, where an active queue would run the task at once, an inactive one
    // refuses it with -1.
    EXPECT_EQ(Queue()->AddTask([&] { ranHere = true; }, false), -1);
    EXPECT_FALSE(ranHere);
    auto ran = std::make_shared<std::atomic<int>>(0);
    std::thread other(
        [&]
        {
            // A sync task would wait for good if it were queued; it returns.
            Queue()->AddTask([ran] { ++*ran; }, false);
            Queue()->AddTask([ran] { ++*ran; }, true);
        });
    other.join();
    // Nothing was queued and nothing ran, so the tasks were dropped and not merely put off.
    EXPECT_EQ(PMainQueue::Main().Drain(), 0);
    EXPECT_EQ(ran->load(), 0);
}

TEST_F(PTaskQueueTest, SyncWaitGivesUpWhenTheMainThreadDoesNotPump)
{
    // The cap is 5 s; a short one keeps the test quick.
    Queue()->SetSyncTimeoutForTesting(50000);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    int result = 0;
    int64_t waited = 0;
    std::thread other(
        [&]
        {
            const int64_t start = p_system_time();
            result = Queue()->AddTask([ran] { *ran = true; }, false);
            waited = p_system_time() - start;
        });
    // Joining without draining is what forces the timeout: the worker's wait runs its full 50000
    // microseconds.
    other.join();
    EXPECT_EQ(result, -1);
    EXPECT_GE(waited, 50000);
    EXPECT_EQ(Queue()->CountTimeouts(), 1);
    EXPECT_FALSE(ran->load());
    // The abandoned task still runs later without touching freed memory.
    EXPECT_EQ(PMainQueue::Main().Drain(), 1);
    EXPECT_TRUE(ran->load());
    EXPECT_EQ(PTaskQueue::kSyncTimeout, 5000000);
}

TEST(PCompletionSemaphoreTest, CountsSignalsAndTimesOut)
{
    // The count goes 0, so the first wait times out; two signals make it 2; WaitFor and Wait take
    // one each; the next wait finds 0 again. A mere flag would lose a signal and leave Wait()
    // blocked.
    PCompletionSemaphore semaphore;
    EXPECT_FALSE(semaphore.WaitFor(1000));
    semaphore.Signal();
    semaphore.Signal();
    EXPECT_TRUE(semaphore.WaitFor(1000));
    semaphore.Wait();
    EXPECT_FALSE(semaphore.WaitFor(1000));
    std::thread signaller([&] { semaphore.Signal(); });
    semaphore.Wait();
    signaller.join();
}

} // namespace

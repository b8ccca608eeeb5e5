/*
 * Checks a task queue by its observable state: the descriptor's readability, the pending count,
 * the number a drain returns and the order in which tasks leave their marks. The tests build
 * queues of their own, so no task left over from one test can reach the next. Tasks are submitted
 * from one or several threads and run inside Drain, on whichever thread calls it; the cases cover
 * tasks that submit or drain again while they run.
 */
#include "PMainQueue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

bool Readable(int fd)
{
    // The zero timeout makes poll return at once, so this samples the present state and an idle
    // queue cannot block the test.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(PMainQueueTest, FdIsReadableExactlyWhileTasksWait)
{
    PMainQueue queue;
    ASSERT_GE(queue.Fd(), 0);
    EXPECT_FALSE(Readable(queue.Fd()));
    int ran = 0;
    queue.Submit([&] { ++ran; });
    queue.Submit([&] { ++ran; });
    EXPECT_TRUE(Readable(queue.Fd()));
    EXPECT_EQ(queue.Pending(), 2u);
    EXPECT_EQ(queue.Drain(), 2);
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(Readable(queue.Fd()));
    // An empty task is refused, so it cannot leave the descriptor readable.
    queue.Submit(std::function<void()>());
    EXPECT_FALSE(Readable(queue.Fd()));
    EXPECT_EQ(queue.Drain(), 0);
}

TEST(PMainQueueTest, TasksFromManyThreadsRunFirstInFirstOut)
{
    PMainQueue queue;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // Needs no lock: the tasks that append run only in this thread's drains, while the submitting
    // threads merely capture a reference.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kPerThread; ++i)
                    queue.Submit([&seen, t, i] { seen[t].push_back(i); });
            });
    int ran = 0;
    // Draining while the others submit: each thread's tasks keep their order.
    while (ran < kThreads * kPerThread)
        ran += queue.Drain();
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_EQ(seen[t].size(), size_t(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
    EXPECT_FALSE(Readable(queue.Fd()));
}

TEST(PMainQueueTest, DrainRunsOnlyWhatWaitedAndNestedDrainsGoOn)
{
    PMainQueue queue;
    // A task that submits itself again does not keep one drain running.
    std::function<void()> again;
    int repeats = 0;
    again = [&]
    {
        ++repeats;
        queue.Submit(again);
    };
    queue.Submit(again);
    EXPECT_EQ(queue.Drain(), 1);
    EXPECT_EQ(queue.Drain(), 1);
    EXPECT_EQ(repeats, 2);
    EXPECT_TRUE(Readable(queue.Fd()));
    queue.Drain(); // leaves one behind
    PMainQueue nested;
    std::vector<int> order;
    nested.Submit(
        [&]
        {
            order.push_back(1);
            // A modal loop inside a task drains the rest.
            nested.Drain();
            order.push_back(4);
        });
    nested.Submit([&] { order.push_back(2); });
    nested.Submit([&] { order.push_back(3); });
    // The outer drain counts just the task it ran itself. The inner one took 2 and 3, so the
    // result is 1 although three tasks ran.
    EXPECT_EQ(nested.Drain(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(nested.Pending(), 0u);
    EXPECT_FALSE(Readable(nested.Fd()));
}

TEST(PMainQueueTest, MainQueueTestFollowsTheRegisteredThreadAndDraining)
{
    PMainQueue queue;
    EXPECT_FALSE(queue.IsMainQueue());
    queue.SetMainThread(pthread_self());
    EXPECT_TRUE(queue.IsMainQueue());
    // The -1 start values tell "never recorded" from a recorded 0.
    std::atomic<int> otherThread{-1};
    std::atomic<int> insideTask{-1};
    // Runs on the other thread, which is not the registered one, so a 1 here can come only from
    // the draining.
    queue.Submit([&] { insideTask = queue.IsMainQueue() ? 1 : 0; });
    std::thread other(
        [&]
        {
            otherThread = queue.IsMainQueue() ? 1 : 0;
            queue.Drain(); // a thread that drains counts while it drains
        });
    other.join();
    EXPECT_EQ(otherThread.load(), 0);
    EXPECT_EQ(insideTask.load(), 1);
}

} // namespace

#include "PLocker.h"
#include "PSystemTime.h"
#include "ThreadSupport.h"
#include "shared_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

using cantivo_test::FinishesWithin;

namespace
{

bool TryLockFromOtherThread(shared_mutex& mutex)
{
    bool taken = false;
    std::thread(
        [&]
        {
            taken = mutex.try_lock();
            if (taken)
                mutex.unlock();
        })
        .join();
    return taken;
}

TEST(SharedMutex, ReentryNeedsAsManyUnlocksAndBlocksOthersUntilTheLast)
{
    shared_mutex mutex;
    mutex.lock();
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.IsHeldByCurrentThread());

    std::atomic<bool> acquired{false};
    std::thread other(
        [&]
        {
            mutex.lock();
            acquired = true;
            mutex.unlock();
        });
    mutex.unlock();
    mutex.unlock();
    // The other thread had time to get in if the lock were wrongly free.
    p_snooze(50000);
    EXPECT_FALSE(acquired.load());
    mutex.unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_FALSE(mutex.IsHeldByCurrentThread());
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST(SharedMutex, TryLockTakesOnlyAFreeLock)
{
    shared_mutex mutex;
    EXPECT_TRUE(mutex.try_lock());
    EXPECT_FALSE(mutex.try_lock());
    EXPECT_FALSE(TryLockFromOtherThread(mutex));
    mutex.unlock();
    EXPECT_TRUE(TryLockFromOtherThread(mutex));

    mutex.lock();
    EXPECT_FALSE(TryLockFromOtherThread(mutex));
    mutex.unlock();
}

// A lock taken by try_lock knows its owner, so the same thread may lock it
// again instead of waiting for itself forever.
TEST(SharedMutex, LockAfterTryLockOnTheSameThreadDoesNotDeadlock)
{
    auto mutex = std::make_shared<shared_mutex>();
    ASSERT_TRUE(FinishesWithin(
        [mutex]
        {
            ASSERT_TRUE(mutex->try_lock());
            mutex->lock();
            mutex->unlock();
            EXPECT_TRUE(mutex->IsHeldByCurrentThread());
            mutex->unlock();
        },
        std::chrono::seconds(10)));
    EXPECT_TRUE(TryLockFromOtherThread(*mutex));
}

// Counting with a plain int under the lock, re-entered on every step, loses
// no increment; the thread sanitizer build also checks the hand-over.
TEST(SharedMutex, ExcludesOtherThreadsWhileReentered)
{
    shared_mutex mutex;
    int counter = 0;
    constexpr int kThreads = 4;
    constexpr int kSteps = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < kSteps; ++i)
                {
                    std::lock_guard<shared_mutex> outer(mutex);
                    std::lock_guard<shared_mutex> inner(mutex);
                    const int seen = counter;
                    counter = seen + 1;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(kThreads * kSteps, counter);
}

// A waiter may destroy the lock as soon as it got and released it; the
// releasing thread must not touch the object afterwards. The lock lives in
// storage of the test's own, which the waiter overwrites with a pattern right
// after destroying the lock: a write by the releaser after the hand-over
// breaks the pattern (and the address sanitizer build also sees a read).
TEST(SharedMutex, WaiterMayDestroyTheLockRightAfterTheHandOver)
{
    constexpr unsigned char kPattern = 0xA5;
    int broken = 0;
    for (int round = 0; round < 200; ++round)
    {
        alignas(shared_mutex) unsigned char storage[sizeof(shared_mutex)];
        auto* mutex = new (storage) shared_mutex;
        mutex->lock();
        std::thread waiter(
            [mutex, &storage]
            {
                mutex->lock();
                mutex->unlock();
                mutex->~shared_mutex();
                std::memset(storage, kPattern, sizeof(storage));
            });
        // Every other round the waiter is already asleep in the slow path.
        if (round % 2 == 0)
            p_snooze(1000);
        mutex->unlock();
        waiter.join();
        for (unsigned char byte : storage)
        {
            if (byte != kPattern)
            {
                broken++;
                break;
            }
        }
    }
    EXPECT_EQ(broken, 0);
}

// Many threads hand the lock around, each also re-entering it and trying it
// from time to time: nobody is lost asleep (the test ends) and the count kept
// under the lock is exact.
TEST(SharedMutex, HandOverUnderContentionLosesNoWakeUp)
{
    auto mutex = std::make_shared<shared_mutex>();
    auto counter = std::make_shared<int>(0);
    constexpr int kThreads = 8;
    constexpr int kSteps = 5000;
    ASSERT_TRUE(FinishesWithin(
        [mutex, counter]
        {
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back(
                    [&mutex, &counter, t]
                    {
                        for (int i = 0; i < kSteps; ++i)
                        {
                            const bool tried = (i + t) % 7 == 0 && mutex->try_lock();
                            if (!tried)
                                mutex->lock();
                            mutex->lock();
                            ++*counter;
                            mutex->unlock();
                            mutex->unlock();
                        }
                    });
            for (auto& thread : threads)
                thread.join();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(*counter, kThreads * kSteps);
    EXPECT_TRUE(TryLockFromOtherThread(*mutex));
}

TEST(PLocker, AutoLockLocksAndReleasesForItsScope)
{
    PLocker locker;
    {
        AutoLock outer(&locker);
        AutoLock inner(&locker); // re-entrant
        EXPECT_TRUE(outer.IsLocked());
        EXPECT_TRUE(inner.IsLocked());
        EXPECT_FALSE(TryLockFromOtherThread(locker));
    }
    EXPECT_TRUE(TryLockFromOtherThread(locker));

    AutoLock none(nullptr);
    EXPECT_FALSE(none.IsLocked());
}

TEST(PLocker, ReservationLetsOnlyTheReservedThreadLock)
{
    PLocker locker;
    EXPECT_EQ(pthread_t{0}, locker.AllowedThread());
    EXPECT_FALSE(locker.IsReservedToOtherThread());
    locker.AllowLockingForOneThread(PThread::FindCurrent());
    EXPECT_FALSE(locker.IsReservedToOtherThread());

    // The reserved thread locks normally and keeps holding while another
    // thread opens and closes a scope that locks nothing.
    AutoLock reserved(&locker);
    ASSERT_TRUE(reserved.IsLocked());
    bool otherLocked = true;
    bool otherSeesReservation = false;
    std::thread(
        [&]
        {
            otherSeesReservation = locker.IsReservedToOtherThread();
            AutoLock other(&locker);
            otherLocked = other.IsLocked();
        })
        .join();
    EXPECT_TRUE(otherSeesReservation);
    EXPECT_FALSE(otherLocked);
    // The other scope's end released nothing.
    EXPECT_TRUE(locker.IsHeldByCurrentThread());
    EXPECT_FALSE(TryLockFromOtherThread(locker));
}

TEST(PLocker, ReservationToAnotherThreadSkipsLockingHere)
{
    PLocker locker;
    pthread_t reservedThread{};
    std::thread([&] { reservedThread = PThread::FindCurrent(); }).join();
    locker.AllowLockingForOneThread(reservedThread);
    {
        AutoLock skipped(&locker);
        EXPECT_FALSE(skipped.IsLocked());
        EXPECT_FALSE(locker.IsHeldByCurrentThread());
    }
    locker.AllowLockingForOneThread(0);
    AutoLock again(&locker);
    EXPECT_TRUE(again.IsLocked());
}

} // namespace

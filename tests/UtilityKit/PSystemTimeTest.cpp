/*
 * Checks the microsecond clock and the sleeps built on it against the system's monotonic clock.
 * Elapsed time is measured with p_system_time itself, so the first test ties that clock to
 * CLOCK_MONOTONIC and the sleep tests build on it. Lower bounds on sleeping are exact, while upper
 * bounds are loose or absent, because a loaded machine may wake a thread late.
 */
#include "PSystemTime.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

namespace
{

// Whole microseconds, rounded down: 1 s and 2500 ns give 1000002.
int64_t MonotonicMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

TEST(PSystemTime, IsTheMonotonicClockInMicroseconds)
{
    for (int i = 0; i < 100; ++i)
    {
        const int64_t before = MonotonicMicros();
        const int64_t now = p_system_time();
        const int64_t after = MonotonicMicros();
        // Equality is allowed because all three readings can fall within one microsecond.
        ASSERT_LE(before, now);
        ASSERT_LE(now, after);
    }
}

TEST(PSystemTime, SleepsNeverReturnEarly)
{
    for (int64_t us : {int64_t{1}, int64_t{37}, int64_t{1000}, int64_t{15000}})
    {
        SCOPED_TRACE(us);
        const int64_t start = p_system_time();
        p_snooze(us);
        EXPECT_GE(p_system_time() - start, us);

        const int64_t deadline = p_system_time() + us;
        p_snooze_until(deadline);
        EXPECT_GE(p_system_time(), deadline);
    }
}

// These would hang, or wrap into a sleep of years, if the past or an absurd
// length were not handled. Each runs on a thread of its own, so one that
// sleeps fails the case instead of hanging the test.
TEST(PSystemTime, PastDeadlinesAndNonPositiveLengthsReturn)
{
    struct Case
    {
        const char* name;
        void (*call)();
    };
    const Case cases[] = {
        {"p_snooze(0)", [] { p_snooze(0); }},
        {"p_snooze(-1)", [] { p_snooze(-1); }},
        {"p_snooze(INT64_MIN)", [] { p_snooze(INT64_MIN); }},
        {"p_snooze_until(0)", [] { p_snooze_until(0); }},
        {"p_snooze_until(now)", [] { p_snooze_until(p_system_time()); }},
        {"p_snooze_until(INT64_MIN)", [] { p_snooze_until(INT64_MIN); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The thread is detached and may outlive this iteration, so it shares ownership of the
        // promise and copies the function pointer instead of referring to locals.
        auto returned = std::make_shared<std::promise<void>>();
        std::future<void> done = returned->get_future();
        std::thread(
            [call = c.call, returned]
            {
                call();
                returned->set_value();
            })
            .detach();
        EXPECT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(2)));
    }
}

void IgnoreSignal(int) {}

// A signal interrupts clock_nanosleep; the sleep must carry on to its end.
TEST(PSystemTime, SleepContinuesAfterASignal)
{
    struct sigaction action = {};
    struct sigaction old = {};
    action.sa_handler = IgnoreSignal; // no SA_RESTART: the sleep sees EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old));

    constexpr int64_t kSleep = 100000;
    std::atomic<bool> done{false};
    std::atomic<int64_t> slept{0};
    std::thread sleeper(
        [&]
        {
            const int64_t start = p_system_time();
            p_snooze(kSleep);
            // Stored before done, so the final check finds the measured length once the loop below
            // has ended.
            slept = p_system_time() - start;
            done = true;
        });
    const pthread_t handle = sleeper.native_handle();
    // One signal about every 2 ms gives up to some 50 interruptions in the 100 ms sleep. The
    // handle stays valid even if the thread has just finished, since it is not joined until after
    // the loop.
    while (!done)
    {
        pthread_kill(handle, SIGUSR1);
        p_snooze(2000);
    }
    sleeper.join();
    // Restored only after the join: a late SIGUSR1 reaching the sleeper under the default action
    // would end the process.
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(slept.load(), kSleep);
}

TEST(PSystemTime, DebugSystemTimeCountsSecondsFromItsFirstCall)
{
    ResetDebugSystemTime();
    // The first call after a reset sets the origin, so it gives exactly 0; 10000 microseconds
    // later the result is at least 0.01.
    EXPECT_EQ(0.0, DebugSystemTime());
    p_snooze(10000);
    EXPECT_GE(DebugSystemTime(), 0.01);
    ResetDebugSystemTime();
    EXPECT_EQ(0.0, DebugSystemTime());
}

} // namespace

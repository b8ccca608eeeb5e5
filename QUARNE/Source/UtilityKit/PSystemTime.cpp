#include "PSystemTime.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <limits>

namespace
{

constexpr int64_t kNanosPerMicro = 1000;
constexpr int64_t kNanosPerSecond = 1000000000;

int64_t MonotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

// Sleeps until the monotonic clock reads at least deadline nanoseconds.
// clock_nanosleep with an absolute deadline resumes correctly after a signal:
// the loop simply asks again for the same deadline.
void SleepUntilNanos(int64_t deadline)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline / kNanosPerSecond);
    ts.tv_nsec = static_cast<long>(deadline % kNanosPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
    {
    }
}

// The deadline now + us in nanoseconds, saturated so that an absurdly long
// sleep waits "forever" instead of wrapping into the past.
int64_t DeadlineAfter(int64_t nowNanos, int64_t us)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (us > (kMax - nowNanos) / kNanosPerMicro)
        return kMax;
    return nowNanos + us * kNanosPerMicro;
}

// Zero point of DebugSystemTime; -1 when not set.
std::atomic<int64_t> gDebugZero{-1};

} // namespace

int64_t p_system_time()
{
    return MonotonicNanos() / kNanosPerMicro;
}

void p_snooze(int64_t us)
{
    if (us <= 0)
        return;
    SleepUntilNanos(DeadlineAfter(MonotonicNanos(), us));
}

void p_snooze_until(int64_t t)
{
    if (p_system_time() >= t)
        return;
    // Sleeping to exactly t microseconds makes p_system_time() read t or later
    // on return, never earlier.
    SleepUntilNanos(DeadlineAfter(0, t));
}

double DebugSystemTime()
{
    const int64_t now = p_system_time();
    int64_t zero = gDebugZero.load();
    if (zero < 0)
    {
        // Only one caller sets the zero point; the others measure from it.
        if (gDebugZero.compare_exchange_strong(zero, now))
            return 0.0;
    }
    return static_cast<double>(now - zero) / 1000000.0;
}

void ResetDebugSystemTime()
{
    gDebugZero.store(-1);
}

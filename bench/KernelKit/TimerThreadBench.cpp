// Jitter of a 10 ms repeating task. The timer sleeps a resolution between
// passes (1 ms for a 10 ms task), and a repeating task's next call is due one
// interval after the start of the pass that ran it, so intervals run a little
// over 10 ms; the counters show by how much and how unevenly.
#include "TimerThread.h"

#include "PSystemTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace
{

constexpr int64_t kInterval = 10000;

void BM_TimerJitter10ms(benchmark::State& state)
{
    const int calls = static_cast<int>(state.range(0));
    std::vector<int64_t> intervals;
    for (auto _ : state)
    {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<int64_t> times;
        times.reserve(static_cast<size_t>(calls));
        TimerThread timer(false, TimerThread::kMaxResolution);
        timer.Execute(
            [&](int index)
            {
                std::lock_guard<std::mutex> guard(mutex);
                times.push_back(p_system_time());
                if (index + 1 == calls)
                    done.notify_one();
                return true;
            },
            0x6A697472 /* 'jitr' */, 0, kInterval, calls, true);
        std::unique_lock<std::mutex> guard(mutex);
        done.wait(guard, [&] { return static_cast<int>(times.size()) == calls; });
        for (size_t i = 1; i < times.size(); i++)
            intervals.push_back(times[i] - times[i - 1]);
    }

    double sum = 0;
    double deviationSum = 0;
    double deviationSquares = 0;
    int64_t worst = 0;
    for (int64_t interval : intervals)
    {
        const double deviation = static_cast<double>(interval - kInterval);
        sum += static_cast<double>(interval);
        deviationSum += std::fabs(deviation);
        deviationSquares += deviation * deviation;
        worst = std::max<int64_t>(worst, std::llabs(interval - kInterval));
    }
    const double n = intervals.empty() ? 1.0 : static_cast<double>(intervals.size());
    state.counters["interval_mean_us"] = sum / n;
    state.counters["jitter_mean_abs_us"] = deviationSum / n;
    state.counters["jitter_rms_us"] = std::sqrt(deviationSquares / n);
    state.counters["jitter_max_us"] = static_cast<double>(worst);
}
// The first call waits for the timer's first pass at the coarse resolution
// only when the request misses it; the intervals after it are what counts.
BENCHMARK(BM_TimerJitter10ms)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

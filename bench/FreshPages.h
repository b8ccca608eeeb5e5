#pragma once
// Fresh pages: minor page faults of this process (every thread), the first
// touch of memory the kernel had not given it yet. On a virtual machine each
// costs tens of microseconds, so the benchmarks report them beside the time.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

namespace bench_pages
{
inline long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Reports the pages counted per iteration as "fresh_pages".
inline void Report(benchmark::State& state, long pages)
{
    state.counters["fresh_pages"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
}
} // namespace bench_pages

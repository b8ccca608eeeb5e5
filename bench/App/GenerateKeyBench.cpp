// Key press to new state, as the user feels it through a host: the built
// bundle is loaded, set up and its editor view attached to a frame with a
// run loop; each iteration presses G (Generate Melody) through the view and
// polls getState until the state differs from the one before the key. The
// time from the key to the first changed state is the measure (manual
// time); goal: under 5 ms for the default melody. The state is asked for
// every 100 us, as a host polls, so that the polls do not crowd out the
// window thread that does the key's work. Fresh pages are counted from the
// key until 30 ms after the new state, so that work done after the state is
// readable counts too; goal: under 10 a press after the first.
//
// Run the Release tree: build/bench/AppBench --benchmark_filter=GenerateKey
#include "BundleSession.h"
#include "BundleSupport.h"
#include "TimerFrame.h"
#include "VST3ABI.h"
#include "../FreshPages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace vst3;

namespace
{

void BM_GenerateKeyToNewState(benchmark::State& state)
{
    bundle_bench::BenchHome home;
    const std::string path = bundle_bench::BundleModulePath();
    if (!std::filesystem::exists(path))
    {
        state.SkipWithError(("no bundle at " + path + " (build the Cantivo target)").c_str());
        return;
    }
    // The frame outlives the session, which detaches the view from it.
    bundle_bench::TimerFrame frame;
    bundle_bench::BundleSession session;
    const std::string error = session.Open(path);
    IPlugView* view = error.empty() ? session.OpenView(&frame) : nullptr;
    if (view == nullptr)
    {
        state.SkipWithError(error.empty() ? "the plug-in opened no editor view" : error.c_str());
        return;
    }
    IComponent* component = session.component;
    frame.RunTimersOnce();

    int64_t polls = 0;
    bool timedOut = false;
    // Fresh pages from the key to the new state, the first press apart (it
    // makes what later presses reuse).
    long pages = 0;
    long firstPages = 0;
    bool first = true;
    for (auto _ : state)
    {
        const long faultsBefore = bench_pages::MinorFaults();
        const double seconds = bundle_bench::KeyToNewState(view, component, u'g', &polls);
        timedOut = seconds < 0.0;
        state.SetIterationTime(timedOut ? 5.0 : seconds);
        // Work the key left for after the state (the player's song) is
        // counted with it: the pages are read once the window is idle again.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const long faults = bench_pages::MinorFaults() - faultsBefore;
        if (first)
            firstPages = faults;
        else
            pages += faults;
        first = false;
        if (timedOut)
            break;
    }
    if (timedOut)
        state.SkipWithError("the state did not change within 5 s of the key");
    state.counters["polls"] =
        benchmark::Counter(static_cast<double>(polls), benchmark::Counter::kAvgIterations);
    state.counters["fresh_pages_first"] = static_cast<double>(firstPages);
    state.counters["fresh_pages"] =
        state.iterations() > 1 ? static_cast<double>(pages) / static_cast<double>(state.iterations() - 1)
                               : 0.0;
}
BENCHMARK(BM_GenerateKeyToNewState)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

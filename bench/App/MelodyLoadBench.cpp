// A long melody loaded as a host loads it, at 16 to 1,024 bars (4/4):
// - the Melody Editor's state record read on its own (a fresh context), the
//   floor the load is measured against;
// - setState through the built bundle with the editor open (a fresh
//   session, module included, per iteration; only setState is timed): goal
//   within 5 times the record's read at 1,024 bars and at most 2.2 times per
//   doubling from 256 to 1,024 bars;
// - the editor attached (createView and attached) to a session whose state
//   was set before it had an editor: goal under 100 ms at 1,024 bars;
// - G (Generate Melody) through the view on the loaded melody, key to new
//   state: goal under 5 ms up to 256 bars and linear beyond.
// Fresh pages (minor faults of the process) are counted over the timed span
// only. The melodies are generated once per length from a fixed seed.
//
// Run the Release tree, pinned:
//   taskset -c 3 build/bench/AppBench --benchmark_filter=MelodyLoad
#include "../FreshPages.h"
#include "BundleSession.h"
#include "BundleSupport.h"
#include "LongMelody.h"
#include "TimerFrame.h"
#include "VST3ABI.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vst3;

namespace
{
using long_melody::LongMelody;
using long_melody::MelodyOfBars;
using bundle_bench::StateOf;

tresult SetState(IComponent* component, const std::vector<uint8_t>& bytes)
{
    bundle_bench::MemoryStream stream;
    stream.bytes = bytes;
    return component->setState(&stream);
}

// The built bundle's module path; false (the benchmark skipped) when it is
// not built.
bool BundleThere(benchmark::State& state, std::string* path)
{
    *path = bundle_bench::BundleModulePath();
    if (std::filesystem::exists(*path))
        return true;
    state.SkipWithError(("no bundle at " + *path + " (build the Cantivo target)").c_str());
    return false;
}

// The melody lengths every benchmark here runs, in bars.
void MelodyLengths(benchmark::internal::Benchmark* benchmark)
{
    for (const int bars : {16, 64, 256, 512, 1024})
        benchmark->Arg(bars);
}

void Counters(benchmark::State& state, const LongMelody& melody, long pages)
{
    state.counters["record_bytes"] = static_cast<double>(melody.record.size());
    bench_pages::Report(state, pages);
}

// The record read into a fresh context, which a panel-less editor keeps.
void BM_MelodyLoadRecordRead(benchmark::State& state)
{
    const LongMelody& melody = MelodyOfBars(static_cast<int>(state.range(0)));
    long pages = 0;
    int result = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto root = std::make_unique<Context>(nullptr, "app");
        auto players = std::make_unique<RTSongRendererHandler>();
        auto context = std::make_unique<MelodyEditorContext>(root.get(), players.get());
        PBuffer record(melody.record.data(), static_cast<int>(melody.record.size()));
        const long before = bench_pages::MinorFaults();
        state.ResumeTiming();
        result = context->UnflattenMelody(record);
        state.PauseTiming();
        pages += bench_pages::MinorFaults() - before;
        context.reset();
        players.reset();
        root.reset();
        state.ResumeTiming();
    }
    if (result != 0)
        state.SkipWithError("the record was refused");
    Counters(state, melody, pages);
}
BENCHMARK(BM_MelodyLoadRecordRead)
    ->Apply(MelodyLengths)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// One fresh session per iteration (the module loaded and set up, as a host
// has it when it loads a project): prepare runs untimed and answers an error
// text (empty: none); only step is timed, with its fresh pages. Skipped with
// lost when a step failed or the plug-in did not keep the melody.
using SessionStep = std::function<bool(bundle_bench::BundleSession&, bundle_bench::TimerFrame&)>;
void TimeStepInFreshSessions(
    benchmark::State& state, const LongMelody& melody,
    const std::function<std::string(bundle_bench::BundleSession&, bundle_bench::TimerFrame&)>&
        prepare,
    const SessionStep& step, const char* lost)
{
    bundle_bench::BenchHome home;
    std::string path;
    if (!BundleThere(state, &path))
        return;
    long pages = 0;
    bool loaded = true;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The frame outlives the session, which detaches the view from it.
        auto frame = std::make_unique<bundle_bench::TimerFrame>();
        auto session = std::make_unique<bundle_bench::BundleSession>();
        std::string error = session->Open(path);
        if (error.empty())
            error = prepare(*session, *frame);
        if (!error.empty())
        {
            state.SkipWithError(error.c_str());
            return;
        }
        const long before = bench_pages::MinorFaults();
        state.ResumeTiming();
        const bool done = step(*session, *frame);
        state.PauseTiming();
        pages += bench_pages::MinorFaults() - before;
        loaded = loaded && done && StateOf(session->component).size() > melody.record.size();
        session.reset();
        state.ResumeTiming();
    }
    if (!loaded)
        state.SkipWithError(lost);
    Counters(state, melody, pages);
}

// setState with the editor open.
void BM_MelodyLoadSetStateWithEditor(benchmark::State& state)
{
    const LongMelody& melody = MelodyOfBars(static_cast<int>(state.range(0)));
    bundle_bench::MemoryStream stream;
    TimeStepInFreshSessions(
        state, melody,
        [&](bundle_bench::BundleSession& session, bundle_bench::TimerFrame& frame)
        {
            if (session.OpenView(&frame) == nullptr)
                return std::string("the plug-in opened no editor view");
            stream.bytes = melody.state;
            stream.pos = 0;
            return std::string();
        },
        [&](bundle_bench::BundleSession& session, bundle_bench::TimerFrame&)
        { return session.component->setState(&stream) == kResultOk; },
        "setState refused the melody or did not keep it");
}
BENCHMARK(BM_MelodyLoadSetStateWithEditor)
    ->Apply(MelodyLengths)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// The state set while there is no editor, then the editor attached: the
// editor is built and reads the kept state inside attached().
void BM_MelodyLoadAttachWithState(benchmark::State& state)
{
    const LongMelody& melody = MelodyOfBars(static_cast<int>(state.range(0)));
    TimeStepInFreshSessions(
        state, melody,
        [&](bundle_bench::BundleSession& session, bundle_bench::TimerFrame&)
        {
            return SetState(session.component, melody.state) == kResultOk
                       ? std::string()
                       : std::string("setState refused the melody");
        },
        [](bundle_bench::BundleSession& session, bundle_bench::TimerFrame& frame)
        { return session.OpenView(&frame) != nullptr; },
        "no view, or the editor lost the melody");
}
BENCHMARK(BM_MelodyLoadAttachWithState)
    ->Apply(MelodyLengths)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// G on the loaded melody, from the key to the first changed state, as
// GenerateKeyBench measures it on the default melody; a new melody keeps the
// loaded length. Pages are counted up to 30 ms after the new state, so that
// the player's song built after it counts too; the first press apart.
void BM_MelodyLoadGenerateKey(benchmark::State& state)
{
    bundle_bench::BenchHome home;
    std::string path;
    if (!BundleThere(state, &path))
        return;
    const LongMelody& melody = MelodyOfBars(static_cast<int>(state.range(0)));
    bundle_bench::TimerFrame frame;
    bundle_bench::BundleSession session;
    const std::string error = session.Open(path);
    IPlugView* view = error.empty() ? session.OpenView(&frame) : nullptr;
    if (view == nullptr || SetState(session.component, melody.state) != kResultOk)
    {
        state.SkipWithError(!error.empty() ? error.c_str() : "no view, or the melody was refused");
        return;
    }
    IComponent* component = session.component;
    frame.RunTimersOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    bool timedOut = false;
    long pages = 0;
    bool first = true;
    for (auto _ : state)
    {
        const long faultsBefore = bench_pages::MinorFaults();
        const double seconds = bundle_bench::KeyToNewState(view, component, u'g');
        timedOut = seconds < 0.0;
        state.SetIterationTime(timedOut ? 5.0 : seconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (!first)
            pages += bench_pages::MinorFaults() - faultsBefore;
        first = false;
        if (timedOut)
            break;
    }
    if (timedOut)
        state.SkipWithError("the state did not change within 5 s of the key");
    state.counters["state_bytes"] = static_cast<double>(StateOf(component).size());
    state.counters["fresh_pages"] =
        state.iterations() > 1
            ? static_cast<double>(pages) / static_cast<double>(state.iterations() - 1)
            : 0.0;
}
BENCHMARK(BM_MelodyLoadGenerateKey)
    ->Apply(MelodyLengths)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);

} // namespace

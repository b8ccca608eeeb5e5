// The three rhythm generators the melody generator calls, as note-list cores
// and as work functions on a phrase instance, over 4 and 256 bars. The
// Subdivision core must allocate nothing beyond the notes it appends: its
// "allocs" counter (allocations per run, counted by the replaced allocation
// functions of ChordBench.cpp) reads 0 on a list whose storage is reserved.
#include "ModernRandomRhythm.h"
#include "NoteList.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "ProbabilisticRhythm.h"
#include "SubdivisionRhythm.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

extern std::atomic<long long> chord_bench_allocations;

namespace
{

struct Generator
{
    explicit Generator(void (*init)(PhraseDef*))
    {
        init(&def);
        for (int i = 0; i < def.controller->CountRows(); i++)
            def.controller->rows.ItemAt(i).rnd =
                rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678};
    }
    PhraseDef def;
};

// A list of the given length with room for more notes than any core makes.
NoteList ReservedList(int bars)
{
    NoteList list(bars * 1024);
    list.notes.SetSize(bars * 32 + 300);
    list.notes.MakeEmpty();
    return list;
}

template <class Run> void RunCore(benchmark::State& state, Run run)
{
    const int bars = static_cast<int>(state.range(0));
    NoteList list = ReservedList(bars);
    long long allocations = 0;
    for (auto _ : state)
    {
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        run(list);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(list.notes.Items());
    }
    state.counters["notes"] = list.CountNotes();
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_SubdivisionCore(benchmark::State& state)
{
    Generator g(InitializeSubdivisionGenerator);
    g.def.controller->SetValue("mode", 0.0f);
    // As many cuts as the note-list core allows.
    g.def.controller->SetValue("numsub", static_cast<float>(kMaxSubdivisionCuts));
    RunCore(state, [&](NoteList& list) { subdivision_generator_function(g.def.controller, list); });
}
BENCHMARK(BM_SubdivisionCore)->Arg(4)->Arg(256);

void BM_ProbabilisticCore(benchmark::State& state)
{
    Generator g(InitializeProbabilisticRhythmGenerator);
    const int notes = static_cast<int>(state.range(0)) * 5;
    RunCore(state, [&](NoteList& list)
            { probabilistic_generator_function(g.def.controller, list, 4, notes, 1, 0.65f, 2); });
}
BENCHMARK(BM_ProbabilisticCore)->Arg(4)->Arg(256);

void BM_ModernRandomCore(benchmark::State& state)
{
    Generator g(InitializeModernRandomRhythmGenerator);
    const int notes = static_cast<int>(state.range(0)) * 5;
    RunCore(
        state, [&](NoteList& list)
        { modern_random_rhythm_generator_function(g.def.controller, list, notes, 0.0f, 1, 1, 2); });
}
// 200 and 800 bars: 1,000 and 4,000 notes, the time should grow about
// four-fold.
BENCHMARK(BM_ModernRandomCore)->Arg(4)->Arg(200)->Arg(800);

// Work functions: the instance's rhythm list over the controller's rhythm
// length (allocating, as phrase generation does).
void RunWork(benchmark::State& state, void (*init)(PhraseDef*), const char* key, float value)
{
    const int bars = static_cast<int>(state.range(0));
    Generator g(init);
    g.def.controller->rhythm_length = bars * 1024;
    if (key != nullptr)
        g.def.controller->SetValue(key, value);
    PhraseInstance inst(&g.def);
    PhraseController* c = inst.def.controller;
    for (auto _ : state)
    {
        c->Apply2(&inst, nullptr);
        benchmark::DoNotOptimize(inst.def.rhythmList.events.Items());
    }
    state.counters["notes"] = inst.def.rhythmList.CountEvents();
}

// One cut per bar, so the work grows with the bars (the row's own range
// stops at 32 cuts); checked by the notes made.
void BM_SubdivisionWork(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    RunWork(state, InitializeSubdivisionGenerator, "numsub", static_cast<float>(bars));
    if (state.counters["notes"] != static_cast<double>(bars + 1))
        state.SkipWithError("the cuts did not follow the bars");
}
BENCHMARK(BM_SubdivisionWork)->Arg(4)->Arg(256);

void BM_ProbabilisticWork(benchmark::State& state)
{
    RunWork(state, InitializeProbabilisticRhythmGenerator, nullptr, 0.0f);
}
BENCHMARK(BM_ProbabilisticWork)->Arg(4)->Arg(256);

void BM_ModernRandomWork(benchmark::State& state)
{
    RunWork(state, InitializeModernRandomRhythmGenerator, nullptr, 0.0f);
}
BENCHMARK(BM_ModernRandomWork)->Arg(4)->Arg(256);

} // namespace

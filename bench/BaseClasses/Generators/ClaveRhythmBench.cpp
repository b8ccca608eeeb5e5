// The Clave, Euclidean and Modern Rhythm work functions over 256 and 512
// bars at their finest grids. "per_note" is the time per written note: at
// 512 bars it must stay within 1.5 times that at 256 (no quadratic inserts).
#include "ClaveRhythm.h"
#include "EuclideanRhythm.h"
#include "ModernRhythm.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>

namespace
{

void RunWork(benchmark::State& state, void (*init)(PhraseDef*),
             std::initializer_list<std::pair<int, float>> values)
{
    const int bars = static_cast<int>(state.range(0));
    PhraseDef def;
    init(&def);
    for (int i = 0; i < def.controller->CountRows(); i++)
        def.controller->rows.ItemAt(i).rnd = rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678};
    def.controller->rhythm_length = bars * 1024;
    for (const auto& v : values)
        def.controller->rows.ItemAt(v.first).value = v.second;
    PhraseInstance inst(&def);
    PhraseController* c = inst.def.controller;
    for (auto _ : state)
    {
        c->Apply2(&inst, nullptr);
        benchmark::DoNotOptimize(inst.def.rhythmList.events.Items());
    }
    const double notes = inst.def.rhythmList.CountEvents();
    state.counters["notes"] = notes;
    state.counters["per_note"] = benchmark::Counter(
        notes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Random type, removals and additions, a new pattern every two bars.
void BM_ClaveRhythmWork(benchmark::State& state)
{
    RunWork(state, InitializeClaveRhythmGenerator, {{0, 2.0f}, {1, 5.0f}, {2, 4.0f}, {3, 1.0f}});
}
BENCHMARK(BM_ClaveRhythmWork)->Arg(256)->Arg(512);

// A note on every 1/16T step.
void BM_EuclideanRhythmWork(benchmark::State& state)
{
    RunWork(state, InitializeEuclideanRhythmGenerator, {{0, 1.0f}, {1, 1.0f}, {4, 5.0f}});
}
BENCHMARK(BM_EuclideanRhythmWork)->Arg(256)->Arg(512);

// Every group divided on its own, complex: mostly 16ths and 8ths.
void BM_ModernRhythmWork(benchmark::State& state)
{
    RunWork(state, InitializeModernRhythmGenerator, {{0, 4.0f}, {1, 3.0f}, {3, 2.0f}});
}
BENCHMARK(BM_ModernRhythmWork)->Arg(256)->Arg(512);

} // namespace

// Modern Irregular Rhythm, Modern Rhythm Patterns, Generic Rhythm and
// Polyrhythm work functions over 256 and 512 bars at their finest grids.
// "per_note" is the time per written note: at 512 bars it must stay within
// 1.5 times that at 256 (no quadratic inserts or searches).
#include "GenericRhythm.h"
#include "ModernIrregularRhythm.h"
#include "ModernRhythmPatterns.h"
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
        def.controller->rows.ItemAt(i).rnd =
            rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678};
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

// 1/32 base division, lengths 1 and 2 divisions, a long note in the middle,
// lengths drawn per note.
void BM_ModernIrregularRhythmWork(benchmark::State& state)
{
    RunWork(state, InitializeModernIrregularRhythmGenerator,
            {{0, 0.0f}, {1, 3.0f}, {2, 2.0f}, {4, 1.0f}});
}
BENCHMARK(BM_ModernIrregularRhythmWork)->Arg(256)->Arg(512);

// Complex 16th-note cells.
void BM_ModernRhythmPatternsWork(benchmark::State& state)
{
    RunWork(state, InitializeModernRhythmPatternsGenerator, {{0, 1.0f}, {1, 1.0f}});
}
BENCHMARK(BM_ModernRhythmPatternsWork)->Arg(256)->Arg(512);

// Four events a beat on the 1/32 grid, three stress levels.
void BM_GenericRhythmWork(benchmark::State& state)
{
    RunWork(state, InitializeOriginalRhythmGenerator, {{0, 4.0f}, {1, 3.0f}, {2, 2.0f}});
}
BENCHMARK(BM_GenericRhythmWork)->Arg(256)->Arg(512);

// 8 against 7 against 5 in every beat: dense streams, many pulses dropped.
void BM_PolyrhythmWork(benchmark::State& state)
{
    RunWork(state, InitializeDenseRhythmGenerator, {{0, 8.0f}, {1, 7.0f}, {2, 5.0f}, {3, 1.0f}});
}
BENCHMARK(BM_PolyrhythmWork)->Arg(256)->Arg(512);

} // namespace

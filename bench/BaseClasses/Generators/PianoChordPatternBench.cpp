// "Piano Chord Pattern Generator" over 64 and 128 bars of sixteenths (1,024
// and 2,048 events). A 64-bar run should fit a 16 ms editor frame, and the
// "per_note" time at 128 bars stay within 1.5 times the 64-bar figure (the
// appends, the doubling walk and the sort must not go quadratic).
// Arguments: bars, mode (0 block chords, 8 the default arpeggio), bass row.
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "PianoChordPattern.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void BM_PianoChordPattern(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    PhraseDef def;
    InitializePianoChordPatternGenerator(&def);
    def.length = bars * 1024;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    c->SetValue(0, 384.0f);
    c->SetValue(2, static_cast<float>(state.range(1)));
    c->SetValue(11, static_cast<float>(state.range(2)));
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(bars * 1024);
    for (int tick = 0; tick < bars * 1024; tick += 64)
        rhythm.AddEvent(PhraseNoteEvent(tick, 64, 60, tick % 1024 == 0 ? -1 : -3));

    long long notes = 0;
    for (auto _ : state)
    {
        c->Apply2(inst.get(), nullptr);
        notes = inst->def.noteList.CountEvents();
        benchmark::DoNotOptimize(inst->def.noteList.events.Items());
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(notes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_PianoChordPattern)
    ->Args({64, 8, -10})
    ->Args({128, 8, -10})
    ->Args({64, 0, -1})
    ->Args({128, 0, -1})
    ->Args({64, 8, -27})
    ->Args({128, 8, -27})
    ->Unit(benchmark::kMillisecond);

} // namespace

// "Fingerpicking Generator" on 64 and 128 bars of sixteenths (1,024 and 2,048
// rhythm notes), initial rows in 4/4, and on the typed pattern "6 53 4 21"
// that adds a note on every second event. Each run should stay within a
// 16 ms editor frame; "per_note" at 128 bars within 1.5 times the 64-bar
// figure (the bass walk, the insertion of added notes and the sustain must
// not go quadratic).
#include "FingerPicking.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void BM_FingerPicking(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    const bool custom = state.range(1) != 0;
    PhraseDef def;
    InitializeFingerPicking(&def);
    def.length = bars * 1024;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    for (int i = 0; i < c->CountRows(); i++)
        c->rows.ItemAt(i).rnd = rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678u};
    if (custom)
        c->rows.ItemAt(4).format = "6 53 4 21";
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(bars * 1024);
    for (int tick = 0; tick < bars * 1024; tick += 64)
        rhythm.AddEvent(PhraseNoteEvent(tick, 64, 60, -2));
    controller_parameters bag;

    long long notes = 0;
    for (auto _ : state)
    {
        c->Apply2(inst.get(), &bag);
        notes = inst->def.noteList.CountEvents();
        benchmark::DoNotOptimize(inst->def.noteList.events.Items());
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(notes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_FingerPicking)
    ->Args({64, 0})
    ->Args({128, 0})
    ->Args({64, 1})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

// "Generic Generator" over 32, 128, 256 and 512 bars of a rhythm on every
// 32nd note (1,024 to 16,384 events), its default rows. The "per_note"
// counter is the time per written note; it should stay about the same at
// every length (the event picks, repetition marks and the notes repetitions
// play must not go quadratic).
#include "GenericGenerator.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void BM_GenericGenerator(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    PhraseDef def;
    InitializeGenericGenerator(&def);
    def.length = bars * 1024;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    c->rows.ItemAt(0).rnd = rnd_context{0x1234u, 0x5678u};
    // Some of both repetition kinds, so both passes do work.
    c->SetValue(3, 20.0f);
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(bars * 1024);
    for (int tick = 0; tick < bars * 1024; tick += 32)
        rhythm.AddEvent(PhraseNoteEvent(tick, 32, 60, tick % 256 == 0 ? -1 : -3));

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
BENCHMARK(BM_GenericGenerator)
    ->Arg(32)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond);

} // namespace

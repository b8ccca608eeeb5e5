// "Modern Chord Pattern Generator" on 64 and 128 bars of sixteenths (1,024
// and 2,048 events): every event a chord of all ten tones and bass in three
// octaves, the bass stretched to the next event.
// Each run must fit a 16 ms editor frame; the "per_note" counter (time per
// written note) at 128 bars should stay within 1.5 times the 64-bar figure.
#include "ModernChordPattern.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void BM_ModernChordPattern(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    PhraseDef def;
    InitializeModernChordsGenerator(&def);
    def.length = bars * 1024;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    for (int i = 0; i < c->CountRows(); i++)
        c->rows.ItemAt(i).rnd = rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678u};
    c->SetValue(0, 2.0f);
    c->SetValue(1, 1023.0f);
    c->SetValue(4, 2.0f);
    c->SetValue(6, 7.0f);
    c->SetValue(7, 1.0f);
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(bars * 1024);
    for (int tick = 0; tick < bars * 1024; tick += 64)
        rhythm.AddEvent(PhraseNoteEvent(tick, 64, 60, tick % 256 == 0 ? -1 : -3));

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
BENCHMARK(BM_ModernChordPattern)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace

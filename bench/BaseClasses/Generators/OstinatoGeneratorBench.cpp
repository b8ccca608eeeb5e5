// "Ostinato Generator" on 64 and 128 bars of sixteenths (1,024 and 2,048
// notes) with a pattern length of the whole phrase, so every note takes part
// in the change marks, and with the default 8 quarters. Each run should stay
// within a 16 ms editor frame; "per_note" at 128 bars within 1.5 times the
// 64-bar figure.
#include "OstinatoGenerator.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

std::unique_ptr<PhraseInstance> MakePhrase(int length, int notes, int step)
{
    PhraseDef def;
    InitializeOstinatoGenerator(&def);
    def.length = length;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    for (int i = 0; i < c->CountRows(); i++)
        c->rows.ItemAt(i).rnd = rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678u};
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(length);
    for (int i = 0; i < notes; i++)
        rhythm.AddEvent(PhraseNoteEvent(i * step, step, 60, -2));
    return inst;
}

void BM_OstinatoGenerator(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    auto inst = MakePhrase(bars * 1024, bars * 16, 64);
    PhraseController* c = inst->def.controller;
    // Row ranges stop at 32 quarters and 32 changes; the work function reads
    // whatever the row holds.
    if (state.range(1) != 0)
    {
        c->SetValue(2, static_cast<float>(bars * 4));
        c->SetValue(4, static_cast<float>(bars * 8));
    }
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
BENCHMARK(BM_OstinatoGenerator)
    ->Args({64, 0})
    ->Args({128, 0})
    ->Args({64, 1})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

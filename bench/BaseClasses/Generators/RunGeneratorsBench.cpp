// The piano and dyads runs on 64 and 128 bars of sixteenths (1,024 and
// 2,048 events), and the Phrase Container over 16 sections, reusing its
// kept sections against a rebuild. A 64-bar run should fit one 16 ms
// editor frame; "per_note" at 128 bars should stay within 1.5 times that at
// 64 bars.
#include "PhraseContainer.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RunGenerators.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void RunOnSixteenths(benchmark::State& state, void (*init)(PhraseDef*),
                     std::initializer_list<std::pair<int, float>> rows)
{
    const int bars = static_cast<int>(state.range(0));
    PhraseDef def;
    init(&def);
    def.length = bars * 1024;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    for (auto [row, value] : rows)
        c->SetValue(row, value);
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(bars * 1024);
    for (int tick = 0; tick < bars * 1024; tick += 64)
        rhythm.AddEvent(PhraseNoteEvent(tick, 64, 60, -1));
    controller_parameters bag;
    bag.SetupAsDefault();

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

void BM_PianoRun(benchmark::State& state)
{
    // 3-1 breakups up and down without end: three notes on most events.
    RunOnSixteenths(state, InitializePianoRunGenerator, {{0, 3.0f}, {1, 4.0f}, {2, 40.0f}});
}
BENCHMARK(BM_PianoRun)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_DyadsRun(benchmark::State& state)
{
    RunOnSixteenths(state, InitializeDyadsRunGenerator, {{2, 12.0f}});
}
BENCHMARK(BM_DyadsRun)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

// Sixteen 4-beat sections of four phrases; Arg 1 keeps the seed (reuse),
// Arg 0 renews it before every run (rebuild).
void BM_PhraseContainer(benchmark::State& state)
{
    const bool reuse = state.range(0) != 0;
    PhraseDef def;
    InitializePhraseContainer(&def);
    def.length = 16 * 1024;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    c->SetValue(0, 3.0f);
    c->subphrase_defs = std::make_unique<TObjectList<PhraseDef*>>();
    for (int p = 0; p < 4; p++)
    {
        auto* section = new PhraseDef();
        section->length = 1024;
        section->noteList.MakeEmpty(1024);
        for (int t = 0; t < 1024; t += 64)
            section->noteList.AddEvent(PhraseNoteEvent(t, 64, static_cast<short>(60 + p), -1));
        c->subphrase_defs->AddItem(section);
    }
    controller_parameters bag;
    bag.SetupAsDefault();
    uint64_t seed = 1;
    for (auto _ : state)
    {
        if (!reuse)
            c->rows.ItemAt(1).rnd = rnd_context{seed++, 0x5678u};
        c->Apply2(inst.get(), &bag);
        benchmark::DoNotOptimize(inst->def.noteList.events.Items());
    }
}
BENCHMARK(BM_PhraseContainer)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

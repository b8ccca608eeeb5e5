// "Bass Generator" on 64 and 128 bars of sixteenths (1,024 and 2,048 notes)
// moving Up and Up-Down over the four default bass notes, and the joins of
// 1,000 uneven notes onto 4 allowed notes. Each run should stay within a
// 16 ms editor frame; "per_note" at 128 bars within 1.5 times the 64-bar
// figure (the joins would go quadratic with a scan per join).
#include "BassGenerator.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

std::unique_ptr<PhraseInstance> MakePhrase(int length, int notes, int step)
{
    PhraseDef def;
    InitializeBassGenerator(&def);
    def.length = length;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    for (int i = 0; i < c->CountRows(); i++)
        c->rows.ItemAt(i).rnd = rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678u};
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(length);
    for (int i = 0; i < notes; i++)
        rhythm.AddEvent(PhraseNoteEvent(i * step, step - 8 * (i % 3), 60, -2));
    return inst;
}

void Run(benchmark::State& state, PhraseInstance* inst)
{
    long long notes = 0;
    for (auto _ : state)
    {
        inst->def.controller->Apply2(inst, nullptr);
        notes = inst->def.noteList.CountEvents();
        benchmark::DoNotOptimize(inst->def.noteList.events.Items());
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(notes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_BassGenerator(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    auto inst = MakePhrase(bars * 1024, bars * 16, 64);
    inst->def.controller->SetValue(1, static_cast<float>(state.range(1)));
    Run(state, inst.get());
}
BENCHMARK(BM_BassGenerator)
    ->Args({64, 0})
    ->Args({128, 0})
    ->Args({64, 2})
    ->Args({128, 2})
    ->Unit(benchmark::kMillisecond);

void BM_BassJoin1000(benchmark::State& state)
{
    std::vector<int> lengths(1000);
    for (int i = 0; i < 1000; i++)
        lengths[static_cast<size_t>(i)] = 32 * (1 + (i * 7919) % 8);
    std::vector<int> groups(1000);
    for (auto _ : state)
    {
        JoinEvents(1000, lengths.data(), 4, groups.data());
        benchmark::DoNotOptimize(groups.data());
    }
}
BENCHMARK(BM_BassJoin1000)->Unit(benchmark::kMillisecond);

} // namespace

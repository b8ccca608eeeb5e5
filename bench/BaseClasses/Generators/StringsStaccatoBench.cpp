// "Strings Staccato Generator" over 64 and 128 bars at twelve voices and
// density High (the densest patterns). It writes its own rhythm, so the bar
// count sets the work. Each run should stay within a 16 ms editor frame;
// "per_note" at 128 bars within 1.5 times the 64-bar figure.
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "StringsStaccato.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void BM_StringsStaccato(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    PhraseDef def;
    InitializeStringStaccatoGenerator(&def);
    def.length = bars * 1024;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    c->rows.ItemAt(0).rnd = rnd_context{0x1234u, 0x5678u};
    c->SetValue(0, 12.0f);
    c->SetValue(1, 5.0f);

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
BENCHMARK(BM_StringsStaccato)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace

// "Rhythm Lab" as a work function on a phrase instance: rhythm length, the
// combined rhythm's length change and its pick into the rhythm list, over 4
// and 64 bars with the generator's default rows.
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RhythmLab.h"
#include "SuperRhythm.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_RhythmLabWork(benchmark::State& state)
{
    PhraseDef def;
    InitializeSuperRhythmGenerator(&def);
    def.length = static_cast<int>(state.range(0)) * 1024;
    PhraseInstance inst(&def);
    PhraseController* c = inst.def.controller;
    c->super_rhythm->rnd = rnd_context{0x1234, 0x5678};
    c->super_rhythm->rhythmOperators[0] = 1;
    c->super_rhythm->noteLimit = static_cast<int>(state.range(0)) * 6;
    for (auto _ : state)
    {
        c->Apply2(&inst, nullptr);
        benchmark::DoNotOptimize(inst.def.rhythmList.events.Items());
    }
    state.counters["notes"] = inst.def.rhythmList.CountEvents();
}
BENCHMARK(BM_RhythmLabWork)->Arg(4)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

// Schillinger's Interference, Smooth Rhythm and Retro Rhythm as work
// functions on a phrase instance at their finest grid, over 256 and 512
// bars. "s/note" is the time per written note: at 512 bars it should stay
// within 1.5 times the figure at 256 bars (a walk over the list per insert
// would double it).
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RetroRhythm.h"
#include "SchillingerRhythm.h"
#include "SmoothRhythm.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

struct Generator
{
    Generator(void (*init)(PhraseDef*), int bars)
    {
        PhraseDef def;
        init(&def);
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->rhythm_length = bars * 1024;
        for (int i = 0; i < c->CountRows(); i++)
            c->rows.ItemAt(i).rnd = rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678};
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

void Run(benchmark::State& state, Generator& g)
{
    for (auto _ : state)
    {
        g.c->Apply2(g.inst.get(), nullptr);
        benchmark::DoNotOptimize(g.inst->def.rhythmList.events.Items());
    }
    const int notes = g.inst->def.rhythmList.CountEvents();
    state.counters["notes"] = notes;
    // Seconds per note, shown with its SI prefix (n for nanoseconds).
    state.counters["s/note"] =
        benchmark::Counter(static_cast<double>(notes) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SchillingerWork(benchmark::State& state)
{
    // 1/64 steps with pulses of 1 and 2: a note on every step.
    Generator g(InitializeSchillingerGenerator, static_cast<int>(state.range(0)));
    g.c->SetValue("pulsewidth", 4.0f);
    g.c->SetValue("duration1", 1.0f);
    g.c->SetValue("duration2", 2.0f);
    Run(state, g);
}
BENCHMARK(BM_SchillingerWork)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_SmoothWork(benchmark::State& state)
{
    // 1/32 to 1/16: the shortest notes the generator writes.
    Generator g(InitializeSmoothRhythmGenerator, static_cast<int>(state.range(0)));
    g.c->SetValue("smallestdur", 0.0f);
    g.c->SetValue("longestdur", 0.0f);
    Run(state, g);
}
BENCHMARK(BM_SmoothWork)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_RetroWork(benchmark::State& state)
{
    // Every pattern enabled: up to two notes a beat, half of them written
    // out of order and checked against the notes already there.
    Generator g(InitializeBassRhythmGenerator, static_cast<int>(state.range(0)));
    Run(state, g);
}
BENCHMARK(BM_RetroWork)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

} // namespace

// The combined rhythm generator's pick: "1/4 and 1/8 and 1/16 accented in
// 4/4" keeping half of its notes, over 64 bars (the editor's case, which must
// fit one 16 ms frame) and over 256 and 512 bars. The pick walks the running
// weight sum from the start for every draw, as stored seeds require, so its
// time per note grows with the length; the "per_note_ns" counter shows it.
// A second case combines three rows by union and intersection first.
#include "PhraseNoteList.h"
#include "SuperRhythm.h"

#include <benchmark/benchmark.h>

namespace
{

SuperRhythm HalfOfTheSixteenths(int bars)
{
    SuperRhythm r;
    r.SetupRhythmFromPreset(0, "1/4 and 1/8 and 1/16 accented in 4/4", 0);
    r.SetLength(bars * 1024);
    r.noteLimit = bars * 8; // half of the 16 notes of each bar
    r.expectedness = 0.8f;
    r.rnd = rnd_context{0x1234, 0x5678};
    return r;
}

void Run(benchmark::State& state, SuperRhythm& r)
{
    PhraseNoteList out;
    for (auto _ : state)
    {
        r.Generate(out);
        benchmark::DoNotOptimize(out.events.Items());
    }
    state.counters["notes"] = out.CountEvents();
    state.counters["per_note_ns"] = benchmark::Counter(
        static_cast<double>(out.CountEvents()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SuperRhythmGenerateHalf(benchmark::State& state)
{
    SuperRhythm r = HalfOfTheSixteenths(static_cast<int>(state.range(0)));
    Run(state, r);
}
BENCHMARK(BM_SuperRhythmGenerateHalf)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_SuperRhythmGenerateThreeRows(benchmark::State& state)
{
    SuperRhythm r = HalfOfTheSixteenths(static_cast<int>(state.range(0)));
    r.SetupRhythmFromPreset(1, "1/8T accented in 1/4", 0);
    r.SetupRhythmFromPreset(2, "1/16", 0);
    r.rhythmOperators[0] = 1;
    r.accentOperators[0] = 1;
    r.rhythmOperators[1] = 4;
    Run(state, r);
}
BENCHMARK(BM_SuperRhythmGenerateThreeRows)->Arg(64)->Unit(benchmark::kMillisecond);

// Growing the rows bar by bar, as a phrase being lengthened does.
void BM_SuperRhythmSetLength(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        SuperRhythm r;
        for (int bar = 1; bar <= bars; bar++)
            r.SetLength(bar * 1024);
        benchmark::DoNotOptimize(r.baseRhythms[0].events.Items());
    }
}
BENCHMARK(BM_SuperRhythmSetLength)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

// Controller curves on the audio thread's path: a 1,000-point curve rendered
// into a list over one bar, and the sampling that rendering caches. The event
// list itself is measured in Phrases/EventListBench.cpp.
#include "MIDICCCurve.h"
#include "TAMIDIEventList.h"

#include <benchmark/benchmark.h>

namespace
{

// 1,000 points over four bars of 4/4 (4096 ticks), rising and falling.
void FillCurve(MIDICCCurve& curve, EventDensity density)
{
    curve.SetDensity(density);
    for (int i = 0; i < 1000; i++)
    {
        const float phase = static_cast<float>(i % 100) / 100.0f;
        curve.AddPoint(i * 4096 / 1000, i % 200 < 100 ? phase : 1.0f - phase, 1.0f,
                       kCurveExponential, false);
    }
}

void BM_RenderCurveOverBar(benchmark::State& state)
{
    MIDICCCurve curve(7);
    FillCurve(curve, static_cast<EventDensity>(state.range(0)));
    TAMIDIEventList list;
    int rendered = 0;
    for (auto _ : state)
    {
        list.Clear();
        curve.RenderMIDI(0, 1024, 2048, &list);
        rendered = list.CountEvents();
    }
    state.counters["events"] = rendered;
}

void BM_UpdateCachedMIDI(benchmark::State& state)
{
    MIDICCCurve curve(7);
    FillCurve(curve, static_cast<EventDensity>(state.range(0)));
    for (auto _ : state)
    {
        curve.InvalidateCachedMIDI();
        curve.UpdateCachedMIDI(0);
        benchmark::DoNotOptimize(curve.CachedMIDI().Items());
    }
    state.counters["samples"] = curve.CachedMIDI().CountItems();
}

// The first sampling of a 2-tick grid over 2^22 ticks whose long segment
// repeats its value for most grid ticks (a steep exponent towards a tiny
// value): the render path's worst grid walk.
void BM_UpdateCachedMIDILongRepeatingGrid(benchmark::State& state)
{
    MIDICCCurve curve(7);
    curve.SetDensity(1);
    curve.AddPoint(0, 0.9f, 1.0f, kCurveExponential, false);
    curve.AddPoint(73984, 0.0f, 12.9f, kCurveExponential, false);
    curve.AddPoint(1 << 22, 1.0e-40f, 1.0f, kCurveExponential, false);
    for (auto _ : state)
    {
        curve.InvalidateCachedMIDI();
        curve.UpdateCachedMIDI(0);
        benchmark::DoNotOptimize(curve.CachedMIDI().Items());
    }
    state.counters["samples"] = curve.CachedMIDI().CountItems();
}

} // namespace

// Densities: 16 automatic, 18 automatic high, 3 an 8-tick grid, 128 events.
BENCHMARK(BM_RenderCurveOverBar)->Arg(16)->Arg(18)->Arg(3)->Arg(128);
BENCHMARK(BM_UpdateCachedMIDI)->Arg(16)->Arg(18)->Arg(3)->Arg(128);
BENCHMARK(BM_UpdateCachedMIDILongRepeatingGrid)->Unit(benchmark::kMillisecond);

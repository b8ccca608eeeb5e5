// The rendered event list and controller curves on the audio thread's path:
// adding 10,000 events in and out of tick order against std::vector, a
// 1,000-point curve rendered into a list over one bar, and the sampling that
// rendering caches.
#include "MIDICCCurve.h"
#include "TAMIDIEventList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{

constexpr int kEvents = 10000;
const NoteExtraInfo kPlain(NoteOnOffEvent::kNoExtraInfo);

std::vector<int> Ticks(bool ordered)
{
    std::vector<int> ticks(kEvents);
    std::mt19937 random(42);
    for (int i = 0; i < kEvents; i++)
        ticks[i] = ordered ? i * 8 : static_cast<int>(random() % (kEvents * 8));
    return ticks;
}

void AddEvents(benchmark::State& state, bool ordered)
{
    const std::vector<int> ticks = Ticks(ordered);
    TAMIDIEventList list;
    for (auto _ : state)
    {
        list.Clear();
        for (int i = 0; i < kEvents; i++)
            list.AddEvent(ticks[i], 0, 0xB0, static_cast<uint8_t>(i & 0x7F), 7, kPlain, 0);
        benchmark::DoNotOptimize(list.EventAt(0));
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_AddEventInOrder(benchmark::State& state)
{
    AddEvents(state, true);
}
void BM_AddEventOutOfOrder(benchmark::State& state)
{
    AddEvents(state, false);
}

void VectorEvents(benchmark::State& state, bool ordered)
{
    const std::vector<int> ticks = Ticks(ordered);
    std::vector<NoteOnOffEvent> events;
    for (auto _ : state)
    {
        events.clear();
        for (int i = 0; i < kEvents; i++)
        {
            NoteOnOffEvent event;
            event.time = ticks[i];
            event.status = 0xB0;
            event.data1 = 7;
            if (ordered)
            {
                events.push_back(event);
            }
            else
            {
                auto at = std::upper_bound(events.begin(), events.end(), event,
                                           [](const NoteOnOffEvent& a, const NoteOnOffEvent& b)
                                           { return a.time < b.time; });
                events.insert(at, event);
            }
        }
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_VectorPushBack(benchmark::State& state)
{
    VectorEvents(state, true);
}
void BM_VectorSortedInsert(benchmark::State& state)
{
    VectorEvents(state, false);
}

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

} // namespace

BENCHMARK(BM_AddEventInOrder);
BENCHMARK(BM_VectorPushBack);
BENCHMARK(BM_AddEventOutOfOrder);
BENCHMARK(BM_VectorSortedInsert);
// Densities: 16 automatic, 18 automatic high, 3 an 8-tick grid, 128 events.
BENCHMARK(BM_RenderCurveOverBar)->Arg(16)->Arg(18)->Arg(3)->Arg(128);
BENCHMARK(BM_UpdateCachedMIDI)->Arg(16)->Arg(18)->Arg(3)->Arg(128);

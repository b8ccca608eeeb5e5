// The sequencer's pool on the plug-in path: all 1024 slots filled with events
// scheduled out of time order, then drained in one pull as a host block does.
#include "RTSequencer.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

void Nothing(rt_event*) {}

void BM_FillPoolOutOfOrderAndDrain(benchmark::State& state)
{
    uint64_t clock = 0;
    RTSequencer seq;
    seq.SetTimeSource(&clock);
    seq.SetVSTMode(true);
    TList<rt_event*> out;
    RTSequencer::PrepareEventList(&out);
    int drained = 0;
    for (auto _ : state)
    {
        // 7919 is odd, so i * 7919 mod 1024 visits every time once.
        for (int i = 0; i < RTSequencer::kPoolSize; i++)
            seq.AddEvent(static_cast<uint64_t>((i * 7919) % RTSequencer::kPoolSize), true, Nothing,
                         nullptr, 0x90, static_cast<uint8_t>(i & 15), static_cast<uint8_t>(i & 127),
                         100, 0);
        seq.GetCurrentEventsAndRemove(0, RTSequencer::kPoolSize, &out);
        drained = out.CountItems();
        seq.ReleaseEvents(&out);
    }
    state.counters["drained"] = drained;
    state.counters["dropped"] = static_cast<double>(seq.DroppedEventCount());
    state.SetItemsProcessed(state.iterations() * RTSequencer::kPoolSize);
}
BENCHMARK(BM_FillPoolOutOfOrderAndDrain)->Unit(benchmark::kMicrosecond);

} // namespace

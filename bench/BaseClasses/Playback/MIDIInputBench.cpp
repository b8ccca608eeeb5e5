// ProcessMIDIShortMessage per event, the part of live input that runs on the
// host's audio thread: held keys, the recording's staging and the copy into
// the worker's ring. Read items_per_second (events) and the drop counters
// (0 expected: between batches the worker drains its ring and the take is
// folded, as the timer and the control side do at real input rates).
#include "MIDIInput.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

namespace
{

constexpr int kBatch = 1024;

void DrainBetweenBatches(benchmark::State& state, RTMidiEventHandler& handler, uint64_t target)
{
    state.PauseTiming();
    while (handler.Processor().ProcessedEvents() + handler.Processor().DroppedEvents() < target)
    {
    }
    int count = 0;
    int* events = nullptr;
    handler.CopyRecordedEventsAndRestart(&count, &events); // folds and empties the take
    free(events);
    state.ResumeTiming();
}

void RunInput(benchmark::State& state, bool recording)
{
    RTMidiEventHandler handler;
    if (recording)
        handler.StartRecording(nullptr, false, 0, 0);
    uint64_t sent = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; i++)
        {
            const int key = 36 + (i & 31);
            // Note-on, then its note-off as a velocity-0 note-on.
            const int message = 0x90 | (key << 8) | ((i & 1) != 0 ? 0 : (100 << 16));
            ProcessMIDIShortMessage(message, -1, &handler);
        }
        sent += kBatch;
        DrainBetweenBatches(state, handler, sent);
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    state.counters["queue_dropped"] = static_cast<double>(handler.Processor().DroppedEvents());
    state.counters["record_dropped"] = static_cast<double>(handler.DroppedRecordedEvents());
    handler.StopRecording();
}

void BM_ProcessMIDIShortMessage(benchmark::State& state)
{
    RunInput(state, false);
}
BENCHMARK(BM_ProcessMIDIShortMessage);

void BM_ProcessMIDIShortMessageRecording(benchmark::State& state)
{
    RunInput(state, true);
}
BENCHMARK(BM_ProcessMIDIShortMessageRecording);

// Transport messages end before the worker: the floor of the input path.
void BM_ProcessMIDIShortMessageTransport(benchmark::State& state)
{
    RTMidiEventHandler handler;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; i++)
            ProcessMIDIShortMessage(0xF8, -1, &handler);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(BM_ProcessMIDIShortMessageTransport);

} // namespace

// The rendered event list against std::vector, 10,000 events a pass.
//
// Bounds (read the ratios off one run; the baselines are in this file):
// - BM_AddEventInOrder within 3x of BM_VectorPushBack;
// - BM_AddEventOutOfOrder within 3x of BM_VectorInsertAtUpperBound.
// Both add under the list's lock, held by the caller for the pass, as the
// renderers do; BM_AddEventInOrderLockingEach shows what an add costs when it
// takes the uncontended lock itself. The list is reserved beforehand, as the
// control side does for the audio thread, and the vector keeps its capacity
// across passes.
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

// The same fields AddEvent fills.
NoteOnOffEvent ControlChange(int time, int i)
{
    NoteOnOffEvent event;
    event.status = 0xB0;
    event.data1 = 7;
    event.data2 = static_cast<uint8_t>(i & 0x7F);
    event.time = time;
    event.length = 0;
    event.trackID = 0;
    event.extra = kPlain;
    return event;
}

void AddEvents(benchmark::State& state, bool ordered, bool callerLocks)
{
    const std::vector<int> ticks = Ticks(ordered);
    TAMIDIEventList list;
    list.Reserve(kEvents);
    for (auto _ : state)
    {
        list.Clear();
        if (callerLocks)
            list.Lock();
        for (int i = 0; i < kEvents; i++)
            list.AddEvent(ticks[i], 0, 0xB0, static_cast<uint8_t>(i & 0x7F), 7, kPlain, 0);
        if (callerLocks)
            list.Unlock();
        benchmark::DoNotOptimize(list.EventAt(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_AddEventInOrder(benchmark::State& state)
{
    AddEvents(state, true, true);
}
void BM_AddEventInOrderLockingEach(benchmark::State& state)
{
    AddEvents(state, true, false);
}
void BM_AddEventOutOfOrder(benchmark::State& state)
{
    AddEvents(state, false, true);
}

void BM_VectorPushBack(benchmark::State& state)
{
    const std::vector<int> ticks = Ticks(true);
    std::vector<NoteOnOffEvent> events;
    events.reserve(kEvents);
    for (auto _ : state)
    {
        events.clear();
        for (int i = 0; i < kEvents; i++)
            events.push_back(ControlChange(ticks[i], i));
        benchmark::DoNotOptimize(events.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_VectorInsertAtUpperBound(benchmark::State& state)
{
    const std::vector<int> ticks = Ticks(false);
    std::vector<NoteOnOffEvent> events;
    events.reserve(kEvents);
    for (auto _ : state)
    {
        events.clear();
        for (int i = 0; i < kEvents; i++)
        {
            const NoteOnOffEvent event = ControlChange(ticks[i], i);
            auto at = std::upper_bound(events.begin(), events.end(), event,
                                       [](const NoteOnOffEvent& a, const NoteOnOffEvent& b)
                                       { return a.time < b.time; });
            events.insert(at, event);
        }
        benchmark::DoNotOptimize(events.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// An uncontended lock and unlock, and a try that finds the lock free.
void BM_LockUnlock(benchmark::State& state)
{
    TAMIDIEventList list;
    for (auto _ : state)
    {
        list.Lock();
        list.Unlock();
    }
}
void BM_TryLockUnlock(benchmark::State& state)
{
    TAMIDIEventList list;
    for (auto _ : state)
    {
        if (list.TryLock())
            list.Unlock();
    }
}

} // namespace

BENCHMARK(BM_VectorPushBack);
BENCHMARK(BM_AddEventInOrder);
BENCHMARK(BM_AddEventInOrderLockingEach);
BENCHMARK(BM_VectorInsertAtUpperBound);
BENCHMARK(BM_AddEventOutOfOrder);
BENCHMARK(BM_LockUnlock);
BENCHMARK(BM_TryLockUnlock);

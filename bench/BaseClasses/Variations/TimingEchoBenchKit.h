#pragma once
// Shared runs of the timing and echo benchmarks: one work function on a
// 1,000-note phrase and on a track range of 256 phrases x 16 notes, the list
// restored outside the timing, allocations counted by this program's
// counting allocator (ChordBench.cpp).
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

extern std::atomic<long long> chord_bench_allocations;

namespace timing_echo_bench
{
constexpr int kPhraseNotes = 1000;
constexpr int kRangePhrases = 256;
constexpr int kNotesPerRangePhrase = 16;
constexpr int kStep = 64;

// count notes, chordSize at a time on one grid start, kStep * chordSize apart.
inline PhraseNoteList MakeNotes(int count, int chordSize)
{
    PhraseNoteList notes;
    const int length = (count / chordSize + 1) * kStep * chordSize;
    notes.MakeEmpty(length);
    for (int i = 0; i < count; i++)
    {
        const int start = (i / chordSize) * kStep * chordSize;
        const short pitch = static_cast<short>(48 + (i * 7) % 36);
        notes.AddEvent(PhraseNoteEvent(start, kStep * chordSize - 16, pitch, -2));
    }
    return notes;
}

inline void Record(benchmark::State& state, long long allocations)
{
    state.counters["allocs_per_run"] = benchmark::Counter(static_cast<double>(allocations) /
                                                          static_cast<double>(state.iterations()));
}

inline void RunOnPhrase(benchmark::State& state, PhraseController* c, int chordSize)
{
    const PhraseNoteList notes = MakeNotes(kPhraseNotes, chordSize);
    PhraseInstance instance(nullptr);
    instance.SetLength(notes.phraseLength);
    controller_parameters bag;
    c->flags &= ~PCF_TRACK_CALL;
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        instance.renderedNotes = notes;
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c->work(c, &instance, &bag);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(instance.renderedNotes.CountEvents());
    }
    Record(state, allocations);
}

inline void RunOnRange(benchmark::State& state, PhraseController* c, int chordSize)
{
    const PhraseNoteList notes = MakeNotes(kNotesPerRangePhrase, chordSize);
    const int phraseLength = kNotesPerRangePhrase * kStep;
    std::vector<std::unique_ptr<PhraseInstance>> owned;
    TList<PhraseInstance*> list;
    for (int i = 0; i < kRangePhrases; i++)
    {
        owned.push_back(std::make_unique<PhraseInstance>(nullptr));
        owned.back()->SetLength(phraseLength);
        owned.back()->SetPosition(i * phraseLength);
        list.AddItem(owned.back().get());
    }
    track_range range;
    range.phrases = &list;
    range.start = 0;
    range.end = kRangePhrases * phraseLength;
    controller_parameters bag;
    c->flags |= PCF_TRACK_CALL;
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& instance : owned)
            instance->renderedNotes = notes;
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c->work(c, AsInstanceArgument(&range), &bag);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(owned.back()->renderedNotes.CountEvents());
    }
    c->flags &= ~PCF_TRACK_CALL;
    Record(state, allocations);
}
} // namespace timing_echo_bench

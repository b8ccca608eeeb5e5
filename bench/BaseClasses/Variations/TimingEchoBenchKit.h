#pragma once
// Shared runs of the timing and echo benchmarks: one work function on a
// 1,000-note phrase (or another count) and on a track range of 256 phrases x 16 notes, the list
// restored outside the timing, allocations counted by this program's
// counting allocator (ChordBench.cpp).
#include "VariationBenchRunner.h"

namespace timing_echo_bench
{
using variation_bench::kNotesPerRangePhrase;
using variation_bench::kPhraseNotes;
using variation_bench::kStep;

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

inline void RunOnPhrase(benchmark::State& state, PhraseController* c, int chordSize,
                        int count = kPhraseNotes)
{
    const PhraseNoteList notes = MakeNotes(count, chordSize);
    PhraseInstance instance(nullptr);
    instance.SetLength(notes.phraseLength);
    controller_parameters bag;
    variation_bench::TimePhraseRuns(state, c, instance, notes, bag);
}

inline void RunOnRange(benchmark::State& state, PhraseController* c, int chordSize)
{
    controller_parameters bag;
    variation_bench::TimeRangeRuns(state, c, MakeNotes(kNotesPerRangePhrase, chordSize),
                                   kNotesPerRangePhrase * kStep, bag);
}
} // namespace timing_echo_bench

// Note selection modificators on a 1,000-note phrase, and the track-capable
// ones over a range of 256 phrases of 16 notes; joining over chords also on
// 1,000 and 4,000 notes, to show that its time grows with the phrase alone.
// Allocations per run come from the counting allocator of this program
// (ChordBench.cpp).
#include "NoteSelection.h"
#include "BasicChord.h"
#include "VariationBenchRunner.h"

#include <memory>

namespace
{
using variation_bench::Entry;

const Entry kEntries[] = {
    {"RemoveNote/All", InitializeRemoveNote, {{0, 0}}},
    {"RemoveNote/RandomNotes", InitializeRemoveNote, {{0, 7}, {1, 99}}},
    {"RemoveNote/RandomTimes", InitializeRemoveNote, {{0, 8}, {1, 99}}},
    {"DoubleNote/All", InitializeNoteDoubler, {{0, 0}}},
    {"DoubleNote/RandomNotes", InitializeNoteDoubler, {{0, 7}, {1, 32}}},
    {"JoinNotes", InitializeNoteJoiner, {{2, 50}}},
    {"JoinNotes/Chords", InitializeNoteJoiner, {{1, 1}}},
    {"SwapChordNotes", InitializeNoteSwapper, {{0, 2}}},
    {"PermuteChordNotes", InitializeNotePermuter, {}},
    {"RemoveShortNotes", InitializeRemoveShortNotes, {{0, 100}, {1, 1}}},
};

// Chord-relative notes every 64 ticks with rendered pitches that repeat in
// pairs (so joins happen); every fourth start a two-note chord.
PhraseNoteList MakeNotes(int count, int length)
{
    const int step = length / count;
    PhraseNoteList list;
    int start = 0;
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent note(start, (i % 3 == 0) ? step / 2 : step, 60, -1);
        note.flags = kNoteChord;
        note.noteValue = static_cast<signed char>(i % 4);
        note.renderedNote = static_cast<short>(60 + (i / 2) % 3);
        list.AddEvent(note);
        if (i % 4 != 3)
            start += step;
    }
    list.phraseLength = length;
    return list;
}

// A major chord on every bar over length ticks.
controller_parameters MakeBagOver(int length)
{
    controller_parameters bag;
    for (int i = 0; i * 1024 < length; i++)
    {
        auto* chord = new BasicChord();
        chord->SetTo("Major", 0, 4, 7);
        chord->position = i * 1024;
        chord->length = 1024;
        bag.AddChord(chord);
    }
    return bag;
}

controller_parameters MakeBag()
{
    return MakeBagOver(64 * 1024);
}

void BM_JoinNotesOverChords(benchmark::State& state)
{
    const Entry entry = {"JoinNotes/Chords", InitializeNoteJoiner, {{1, 1}}};
    std::unique_ptr<PhraseController> c = variation_bench::Make(entry);
    const int count = static_cast<int>(state.range(0));
    const int length = count * variation_bench::kStep;
    const PhraseNoteList notes = MakeNotes(count, length);
    PhraseInstance instance(nullptr);
    instance.SetLength(length);
    controller_parameters bag = MakeBagOver(length);
    variation_bench::TimePhraseRuns(state, c.get(), instance, notes, bag);
}
BENCHMARK(BM_JoinNotesOverChords)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

const bool kRegistered =
    variation_bench::RegisterAll("BM_NoteSelection/", kEntries, MakeNotes, MakeBag);
} // namespace

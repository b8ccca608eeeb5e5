// Chord-note filters on a 1,000-note phrase, and the track-capable
// ones over a range of 256 phrases of 16 notes. Allocations per run come from
// the counting allocator of this program (ChordBench.cpp).
#include "ChordNoteFilters.h"
#include "VariationBenchRunner.h"

namespace
{
using variation_bench::Entry;
using variation_bench::kStep;

const Entry kEntries[] = {
    {"ShowHide/Hide", InitIgnoreChordNotesVariation, {{0, 1}}},
    {"ExtractNotes/Defaults", InitExtractNotesVariation, {}},
    {"ExtractNotes/FourCodes", InitExtractNotesVariation, {{0, 150}, {1, 131}, {2, 60}, {3, 128}}},
};

// Every kind of note in turn (chord indexes 0-3, scale degrees, absolute,
// bass) every 64 ticks; every fourth start a two-note chord.
PhraseNoteList MakeNotes(int count, int length)
{
    PhraseNoteList list;
    int start = 0;
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent note(start, kStep, static_cast<short>(60 + i % 12), -1);
        switch (i % 4)
        {
        case 0:
            note.InitAsChordNote(start, kStep, i % 5, 0, 0, 0);
            break;
        case 1:
            note.InitAsScaleNote(start, kStep, i % 7, 0, 0);
            break;
        case 3:
            note.flags = kNoteBass;
            break;
        default:
            break;
        }
        note.renderedNote = static_cast<short>(60 + i % 12);
        list.AddEvent(note);
        if (i % 4 != 3)
            start += kStep;
    }
    list.phraseLength = length;
    return list;
}

const bool kRegistered = variation_bench::RegisterAll("BM_ChordNoteFilters/", kEntries, MakeNotes);
} // namespace

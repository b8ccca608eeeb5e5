// Length and density variations on a 1,000-note phrase, and the track-capable
// ones over a range of 256 phrases of 16 notes. Allocations per run come from
// the counting allocator of this program (ChordBench.cpp).
#include "LengthVariations.h"
#include "VariationBenchRunner.h"

namespace
{
using variation_bench::Entry;
using variation_bench::kStep;

const Entry kEntries[] = {
    {"AdjustV2/Equal", InitAdjustNoteLengthsControllerV2, {{0, 0}, {1, 0.3f}}},
    {"AdjustV2/Offset", InitAdjustNoteLengthsControllerV2, {{0, 2}, {1, 0.7f}}},
    {"Adjust/Sustain", InitAdjustNoteLengthsController, {{0, 0}}},
    {"Adjust/SustainMax1/4", InitAdjustNoteLengthsController, {{0, 4}}},
    {"Adjust/Shortest", InitAdjustNoteLengthsController, {{0, 5}}},
    {"Adjust/Fixed", InitAdjustNoteLengthsController, {{0, 9}}},
    {"Rests", InitRestsController, {{0, 8}, {1, 8}}},
    {"Rests/Restart", InitRestsController, {{0, 4}, {1, 4}, {2, 1}}},
    {"MakeMonophonic/Highest", InitMakeMonophonicController, {{0, 1}}},
    {"MakeMonophonic/Random", InitMakeMonophonicController, {{0, 2}}},
    {"SimplifyPhrase/1", InitSimplifyPhrase, {{0, 1}}},
    {"SimplifyPhrase/20", InitSimplifyPhrase, {{0, 20}}},
};

// Absolute notes every 64 ticks with pitches that come back (so sustains
// find their next note); every fourth start a two-note chord.
PhraseNoteList MakeNotes(int count, int length)
{
    PhraseNoteList list;
    int start = 0;
    for (int i = 0; i < count; i++)
    {
        list.AddEvent(PhraseNoteEvent(start, (i % 3 == 0) ? kStep / 2 : kStep,
                                      static_cast<short>(60 + (i * 5) % 12), -1));
        if (i % 4 != 3)
            start += kStep;
    }
    list.phraseLength = length;
    return list;
}

const bool kRegistered = variation_bench::RegisterAll("BM_LengthVariations/", kEntries, MakeNotes);
} // namespace

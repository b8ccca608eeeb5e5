// Phrase form modificators on a 1,000-note phrase, and the track-capable ones
// over a range of 256 phrases of 16 notes. Allocations per run come from the
// counting allocator of this program (ChordBench.cpp).
#include "PhraseForm.h"
#include "VariationBenchRunner.h"

namespace
{
using variation_bench::Entry;
constexpr uint32_t kXnot = 0x586E6F74; // 'Xnot'

const Entry kEntries[] = {
    {"Double", InitializeDouble, {}},
    {"Triple", InitializeTriple, {}},
    {"HMirror", InitializeHMirror, {}},
    {"VMirror", InitializeVMirror, {}},
    {"Delay", InitializeDelay, {{0, 50.0f}}},
    {"Rotate", InitializeRotate, {{0, 25.0f}}},
    {"Slice", InitializeSlicer, {{0, 8.0f}}},
    {"Rerhythmize", InitializeRerhythmizer, {{0, 4.0f}}},
    {"ConnectingNotes", InitializeInsertConnectingNotes, {{0, 8.0f}}},
    {"ConnectionToNext", InitializeInsertLeadInNotes, {{0, 4.0f}}},
};

// Notes every 64 ticks, 96 long, every fourth start a two-note chord.
PhraseNoteList MakeNotes(int count, int length)
{
    const int step = length / count;
    PhraseNoteList list;
    int start = 0;
    for (int i = 0; i < count; i++)
    {
        const auto pitch = static_cast<short>(48 + (i * 7) % 36);
        list.AddEvent(PhraseNoteEvent(start, step * 3 / 2, pitch, -1));
        if (i % 4 != 3)
            start += step;
    }
    list.phraseLength = length;
    return list;
}

// The note the connecting variations lead to.
controller_parameters MakeBag()
{
    controller_parameters params;
    params.AddInt32(kXnot, 72);
    return params;
}

const bool kRegistered =
    variation_bench::RegisterAll("BM_PhraseForm/", kEntries, MakeNotes, MakeBag);
} // namespace

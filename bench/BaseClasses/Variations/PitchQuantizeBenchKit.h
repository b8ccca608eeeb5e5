#pragma once
// Notes and parameters of the pitch and quantize variation benchmarks, which
// run through Apply2 on the shared variation runner.
#include "VariationBenchRunner.h"

namespace pitch_quantize_bench
{
using variation_bench::Entry;

// Chord notes (indexes 0 to 2), scale and absolute notes every 60 ticks,
// rendered over four octaves, slightly off the grid.
inline PhraseNoteList MakeNotes(int count, int)
{
    PhraseNoteList list;
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent note(i * 60 + (i % 5), 50, 60, 100);
        const int kind = i % 3;
        note.flags = kind == 0 ? kNoteChord : (kind == 1 ? kNoteScale : kNoteAbsolute);
        note.noteValue = static_cast<signed char>(kind == 2 ? 40 + i % 48 : i % 3);
        note.renderedNote = static_cast<short>(40 + (i * 7) % 48);
        list.AddEvent(note);
    }
    return list;
}

inline controller_parameters DefaultBag()
{
    controller_parameters bag;
    bag.SetupAsDefault();
    return bag;
}

template <size_t N> bool RegisterAll(const char* prefix, const Entry (&entries)[N])
{
    return variation_bench::RegisterAll(prefix, entries, MakeNotes, DefaultBag, true);
}
} // namespace pitch_quantize_bench

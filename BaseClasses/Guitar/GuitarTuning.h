#pragma once
// guitar_tuning: the strings of a guitar-like instrument and the MIDI note of
// each open string, plus the built-in list of tunings. Plain value; the list
// is built once, on the first call, by whoever calls first (no lock).
#include "GuitarFingering.h"
#include "PString.h"
#include "TArray.h"

class UIspec;

struct guitar_tuning
{
    static constexpr int kMaxStrings = 12;

    PString name;                     // empty in the default set-up
    signed char string_count = 0;     // 0..12
    signed char notes[kMaxStrings]{}; // open-string MIDI notes; beyond string_count meaningless
    signed char capo = 0;             // capo fret, 0 none; GetNote ignores it

    // Open-string note plus fret, in 8 bits as stored.
    signed char GetNote(int string, int fret) const;
    // A muted position (fret below 1) sounds its open string.
    signed char GetNote(const guitar_note& position) const;
    // Fret that plays note on string, or -1 when the note is below the open
    // string or the fret is not below fret_limit.
    signed char GetFretForNote(int string, int note, int fret_limit) const;
    // "Tuning: 6 strings: 40 45 ... " and "  Capo: n" when a capo is set.
    PString Dump() const;

    // The 51 built-in entries: 47 tunings and four headings (string count 0,
    // names beginning with "-"). Tuning names end in their open-string note
    // names, e.g. "Standard Tuning (E2 A2 D3 G3 B3 E4)".
    static const TArray<guitar_tuning>& GetTunings();

    // Settings control of the capo field.
    static UIspec capo_ui;

private:
    // The note of a string, 0 for a string outside the twelve.
    int OpenNote(int string) const;
};

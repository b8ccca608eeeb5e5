#pragma once
// guitar_state: the working memory of the phrase fingering, filled from a
// track's set-up before that track's notes are fingered. Plain value, no lock;
// global_guitar_state belongs to whoever fingers a phrase.
#include "GuitarTuning.h"

struct guitar_state : guitar_tuning
{
    signed char from_fret = 0;
    signed char to_fret = 24;
    signed char max_frets_strech = 3;
    signed char max_fingers_needed = 4;
    signed char max_fret_jump = 3;    // fret distance allowed from the previous note
    signed char window_size = 8;      // note starts per window, look-back included
    signed char look_back = 2;        // decided note starts that enter a window's cost
    signed char look_ahead = 2;       // note starts at a window's end not committed
    guitar_note strings[kMaxStrings]; // note sounding on each string
    signed char last_fret = -1;       // most recently started note, -1 none
    signed char last_string = -1;

    // Standard tuning, every string silent: {-1, -1, -1, 0}.
    guitar_state();

    // "[X 3 ]": per string up to string_count, "X " when silent or the fret.
    PString DumpShort() const;
    // "String 0: [0:X note:-1] | " per string.
    PString Dump() const;
};

extern guitar_state global_guitar_state;

// DumpShort() and Dump() of global_guitar_state, two blanks between.
PString GuitarStateDump();

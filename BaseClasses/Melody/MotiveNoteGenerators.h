#pragma once
// Motive note generators: pitches (scale indexes and chromatic offsets) for a
// motive whose rhythm already exists, either by random steps and leaps steered
// by the motive's MelodyOptions, or by following a melody formula literally.
// Both reset the options' working context from its stored seed first, so the
// same options and rhythm give the same pitches. Callers own the notes and
// options; no shared state.
#include "MelodyEditorSettings.h"
#include "PString.h"

class NoteList;

// Melody formula letters, one per movement from a note to the next.
extern const char* const FORMULA_SAME;            // "r"
extern const char* const FORMULA_RETURN;          // "R"
extern const char* const FORMULA_STEP_UP;         // "u"
extern const char* const FORMULA_STEP_DOWN;       // "d"
extern const char* const FORMULA_LEAP_UP;         // "U"
extern const char* const FORMULA_LEAP_DOWN;       // "D"
extern const char* const FORMULA_LEAP_UP_SMALL;   // "s"
extern const char* const FORMULA_LEAP_DOWN_SMALL; // "S"

// Pitches for the notes (sorted by start) from the options; position is the
// melody time of the motive's start for chord and bar look-ups. Writes only
// note and semitone of each note; returns the formula of what it produced
// (its last letter removed). Sets the options' message.
PString generate_melody(NoteList& notes, MelodyOptions& options, int position);

// Pitches that follow the formula; only leap sizes are drawn. 0 when every
// note got a pitch, -1 when the formula stopped early (a letter other than
// r R u d U D, "R" first, or too few letters); later notes keep their pitches.
int generate_melody_for_formula(PString formula, NoteList& notes, MelodyOptions& options,
                                int position);

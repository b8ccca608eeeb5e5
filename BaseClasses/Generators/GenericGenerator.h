#pragma once
// "Generic Generator": turns the definition's rhythm into full chords,
// partial chords and single "other" notes, some events repeating the notes
// of the event one or two before. Notes are written in relative form and
// get their pitches when the phrase is rendered.
#include "PhraseNoteEvent.h"
#include "RhythmEvents.h"
#include "TArray.h"

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;
struct rnd_context;

void InitializeGenericGenerator(PhraseDef* def);

void generic_generator_function(PhraseController* c, PhraseInstance* inst,
                                controller_parameters* bag);

// The three steps on the event array, run in this order. The plain int
// argument is kept for callers that pass a count; it is not read. A null rnd
// draws from the process-wide generator.

// Marks events as repeating the event two before (-2, shares second_last of
// events 2..n-1) and then one before (-1, last of events 1..n-1).
void generic_assign_repetitions(rnd_context* rnd, TArray<pg_event>& events, int, float last,
                                float second_last);

// Gives every original event its polyphony: full chords (100) for a share
// full, one other note (0) for a share other, the rest partial chords drawn
// from the allowed mask (bit k: k + 1 notes), at most chord_size notes.
void generic_assign_polyphony(rnd_context* rnd, TArray<pg_event>& events, int, float full,
                              float other, int allowed, int chord_size);

// Fills the note arrays of the original events from the chord and other
// entries; an event takes at most pg_event::kMaxNotes notes.
void generic_assign_notes(rnd_context* rnd, TArray<pg_event>& events, int,
                          TArray<PhraseNoteEvent>& chord_notes,
                          TArray<PhraseNoteEvent>& other_notes, int chord_size);

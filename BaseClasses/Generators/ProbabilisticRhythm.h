#pragma once
// "Probabilistic Rhythm": equal slots weighted by a metric accent pattern
// mixed with a random number; the heaviest slots are taken until there are
// enough notes, and a taken slot's weight gives its stress. Draws come from
// a copy of the random context of row 2 ("randomness").
#include "TArray.h"

class NoteList;
class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;
struct rnd_context;

void InitializeProbabilisticRhythmGenerator(PhraseDef* def);

// The work function: fills the instance's rhythm list with levels 255, 254,
// 253 for strong, medium and weak, and default note lengths.
void probabilistic_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                             controller_parameters* bag);
// The note-list core for the melody generator: at most noteCount notes on
// the division's grid over list.length, sorted and legato, stress -1, -2,
// -3 in the velocity field; a length of 0 or less leaves the list untouched.
void probabilistic_generator_function(PhraseController* c, NoteList& list, int beats, int noteCount,
                                      int division, float expectedness, int stressMode);

// Slot length in ticks of a division index (clamped into 0..7).
int probabilistic_slot_length(int division);
// The weight of every slot: max(length / slot length, 1) entries, the
// pattern mixed with one draw each, slot 0 at 2.0. Expectedness above 0.96
// counts as 0.96. Returns the slot length.
int probabilistic_slot_weights(int length, int beats, int division, float expectedness,
                               rnd_context* ctx, TArray<float>& weights);

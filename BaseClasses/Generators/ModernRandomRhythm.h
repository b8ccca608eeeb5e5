#pragma once
// "Modern Random Rhythm": a pattern of sixteenth-note cells with notes spread
// evenly, the remaining rests placed where notes crowd, optionally rotated
// and shuffled, then repeated over the rhythm length. Draws come from a copy
// of the random context of row 0 ("density").
#include "TArray.h"

#include <cstdint>

class NoteList;
class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;
struct rnd_context;

// Cell values of the pattern: a sixteenth of rest, a sixteenth note, an
// eighth note (takes 128 ticks, sounds 96).
inline constexpr int8_t kCellRest = 0;
inline constexpr int8_t kCellSixteenth = 1;
inline constexpr int8_t kCellEighth = 2;

void InitializeModernRandomRhythmGenerator(PhraseDef* def);

// The work function: a pattern of one bar of 4/4 (or two) repeated over the
// rhythm length, level 255.
void modern_random_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                             controller_parameters* bag);
// The note-list core for the melody generator: a pattern over the whole
// list length; noteCount 0 means one note, a negative one takes the count
// from density and wide. A length of 0 or less leaves the list untouched.
void modern_random_rhythm_generator_function(PhraseController* c, NoteList& list, int noteCount,
                                             float density, int wide, int sixteenths, int shuffles);

// The shared algorithm: the pattern of cells cells with notes note cells of
// value cellValue (1 or 2), shuffled shuffles times, drawing from ctx.
void modern_random_pattern(int cells, int notes, int cellValue, int shuffles, rnd_context* ctx,
                           TArray<int8_t>& pattern);

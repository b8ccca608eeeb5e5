#pragma once
// "Clave Rhythm": 8th notes from a two-bar son clave (2:3 or 3:2) with some
// clave notes removed and some other slots added, repeated or rebuilt every
// two bars. Draws come from a copy of row 0's stored random context.
#include "TArray.h"
#include "rnd_context.h"

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

// Slot values of a 16-slot pattern (one slot per 8th of two 4/4 bars).
inline constexpr int kClaveSlotEmpty = 0;
inline constexpr int kClaveSlotClave = 1;
inline constexpr int kClaveSlotAdded = 2;
inline constexpr int kClaveSlots = 16;

void InitializeClaveRhythmGenerator(PhraseDef* def);

void clave_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                     controller_parameters* bag);

// type 0..1 (2 Random), remove and add 0..4 (5 Random); values outside the
// menus are held to them. Empties removed and added and fills them with the
// slots removed and added.
TArray<int> GenerateNewClavePattern(int type, int remove, int add, rnd_context& rnd,
                                    TArray<int>& removed, TArray<int>& added);
// The given clave slots removed, add new notes added.
TArray<int> GenerateClavePatternSameClaveNotes(int type, TArray<int>& removed, int add,
                                               rnd_context& rnd);
// remove clave notes newly removed, the given added slots set.
TArray<int> GenerateClavePatternSameAddedNonClaveNotes(int type, int remove, TArray<int>& added,
                                                       rnd_context& rnd);

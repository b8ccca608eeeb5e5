#pragma once
// "Modern Rhythm": groups of three 16ths after optional 8th lead-ins,
// reshaped by random complexity operations, optionally divided into 1+2 or
// 2+1, one note per group. Draws come from a copy of row 0's random context.
#include "TArray.h"

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeModernRhythmGenerator(PhraseDef* def);

void modern_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);

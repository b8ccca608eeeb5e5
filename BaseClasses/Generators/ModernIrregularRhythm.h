#pragma once
// "Modern Irregular Rhythm": note lengths drawn from a set of multiples of a
// base division strung together until the rhythm is full, with an optional
// long note at the beginning, middle or end. Draws come from a copy of the
// random context of row 0 ("division").
class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeModernIrregularRhythmGenerator(PhraseDef* def);

// The work function: replaces the rhythm list of the instance's definition.
void modern_irregular_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                                controller_parameters* bag);

#pragma once
// "Modern Rhythm Patterns": short built-in rhythm cells strung together into
// a one- or two-bar pattern that repeats over the rhythm length. Draws come
// from a copy of the random context of row 0 ("complexity").
class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeModernRhythmPatternsGenerator(PhraseDef* def);

// The work function: replaces the rhythm list of the instance's definition.
void modern_rhythm_patterns_generator_function(PhraseController* c, PhraseInstance* inst,
                                               controller_parameters* bag);

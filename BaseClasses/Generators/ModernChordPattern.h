#pragma once
// Modern Chord Pattern generator: splits the phrase's rhythm into chord
// events (long ones by default) and single bass notes (short ones), the
// chord-and-bass figures of modern accompaniment. Notes are chord-relative;
// draws come from a copy of row 0's seed, so a seed repeats its figure.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeModernChordsGenerator(PhraseDef* def);

void modern_chords_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);

#pragma once
// Chord Generator: a block chord on every event of the phrase's rhythm, one
// note per entry of the row's note selection (chord notes by default) and
// optionally the chord's bass in up to four lower octaves. The notes stay
// relative; the chord and scale in force give them pitches when rendered.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeChordGenerator(PhraseDef* def);

void chord_generator_function(PhraseController* c, PhraseInstance* inst,
                              controller_parameters* bag);

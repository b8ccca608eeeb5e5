#pragma once
// The melody generators: "Motive Generator" (the Melody Editor's
// definition), "Random Melody Generator", "Melody Generator" and "Melody
// Generator v2", their parameter sets and work functions. The last two give
// each rhythm note its allowed notes and let the melody-line search choose
// the pitches.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeMelodyEditor(PhraseDef* def);
void InitializeRandomMelodyGenerator(PhraseDef* def);
void InitializeMelodyGenerator(PhraseDef* def);
void InitializeBetterMelodyGenerator(PhraseDef* def);

void melody_editor_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void random_melody_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);
void melody_generator_function(PhraseController* c, PhraseInstance* inst,
                               controller_parameters* bag);
void better_melody_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);

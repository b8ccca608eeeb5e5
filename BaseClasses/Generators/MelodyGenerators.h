#pragma once
// The melody generators' parameter sets: "Motive Generator" (the Melody
// Editor's definition), "Random Melody Generator", "Melody Generator" and
// "Melody Generator v2". Their work functions come with the melody engine;
// until then they leave the instance's notes as they are.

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

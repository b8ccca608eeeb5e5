#pragma once
// Piano Run and Dyads Run generators: the set-up names the controller; the rows and the work
// function that turns the rhythm into notes are still to come, and until
// then the work function leaves the notes as they are.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializePianoRunGenerator(PhraseDef* def);
void InitializeDyadsRunGenerator(PhraseDef* def);

void piano_run_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void dyads_run_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);

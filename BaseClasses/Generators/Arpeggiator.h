#pragma once
// Arpeggiator: the set-up names the controller; the rows and the work
// function that turns the rhythm into notes are still to come, and until
// then the work function leaves the notes as they are.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeArpeggioGenerator(PhraseDef* def);

void arpeggio_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);

#pragma once
// Phrase Container and Phrase Morpher: the set-up names the controller; the rows and the work
// function that turns the rhythm into notes are still to come, and until
// then the work function leaves the notes as they are.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializePhraseContainer(PhraseDef* def);
void InitializePhraseMorpher(PhraseDef* def);

void phrase_container_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void phrase_morpher_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);

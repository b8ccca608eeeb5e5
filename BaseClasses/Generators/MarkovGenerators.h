#pragma once
// The Markov generators' parameter sets: "MIDI Transformer" (a learnt
// MarkovState) and "Markov Melody Generator" (transition weights between the
// last two notes and the next). Their work functions come with the Markov
// engine; until then they leave the instance's notes as they are.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeMarkovGenerator(PhraseDef* def);
void InitializeMarkovMelodyGenerator(PhraseDef* def);

void markov_generator_function(PhraseController* c, PhraseInstance* inst,
                               controller_parameters* bag);
void markov_melody_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);

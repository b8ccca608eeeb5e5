#include "MarkovGenerators.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializeMarkovGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "MIDI Transformer";
    c->work = markov_generator_function;
}

void InitializeMarkovMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Markov Melody Generator";
    c->flags = 0x40;
    c->work = markov_melody_generator_function;
}

void markov_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void markov_melody_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}

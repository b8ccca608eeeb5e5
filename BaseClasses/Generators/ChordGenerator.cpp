#include "ChordGenerator.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializeChordGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Chord Generator";
    c->work = chord_generator_function;
}

void chord_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}

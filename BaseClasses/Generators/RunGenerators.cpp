#include "RunGenerators.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializePianoRunGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Piano Run Generator";
    c->flags = 0xC0;
    c->work = piano_run_generator_function;
}

void InitializeDyadsRunGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Dyads Run Generator";
    c->flags = 0xC0;
    c->work = dyads_run_generator_function;
}

void piano_run_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void dyads_run_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}

#include "BassGenerator.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializeBassGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Bass Generator";
    c->work = bass_generator_function;
}

void bass_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}

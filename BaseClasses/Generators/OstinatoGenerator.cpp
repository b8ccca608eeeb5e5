#include "OstinatoGenerator.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializeOstinatoGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Ostinato Generator";
    c->work = ostinato_generator_function;
}

void ostinato_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}

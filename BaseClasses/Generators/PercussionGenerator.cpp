#include "PercussionGenerator.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializePercussionGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Percussion Generator";
    c->flags = 0x1020000;
    c->work = percussion_generator_function;
}

void percussion_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}

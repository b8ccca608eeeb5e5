#include "StringsStaccato.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializeStringStaccatoGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Strings Staccato Generator";
    c->work = staccato_generator_function;
}

void staccato_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}

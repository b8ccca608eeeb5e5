#include "StrumPattern.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializeStrumPatternGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Strum Pattern Generator";
    c->work = strum_pattern_generator_function;
}

void strum_pattern_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}

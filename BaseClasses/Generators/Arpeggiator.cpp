#include "Arpeggiator.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializeArpeggioGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Arpeggiator";
    c->work = arpeggio_generator_function;
}

void arpeggio_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
